// For tests in which a broken plugin faults: the process ends at once with the fault's code, instead of
// waiting for a debugger to attach, as Wine's does.
#pragma once

void EndProcessOnUnhandledFault();
