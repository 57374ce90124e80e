// What road tests and the benchmark ask of the stand-in through its environment, beside the game script.
#pragma once

// UNITY_STANDIN_HOLD names an event: loading the library sets the event of that name + "-holding" and then
// waits (at most a minute) for the named one, so a test chooses when the host process starts up.
void HoldWhileLoadingIfAsked();

// UNITY_STANDIN_ENTRY_STAMP names a file: UnityMain2 appends the performance counter at its entry.
void StampEntryIfAsked();
