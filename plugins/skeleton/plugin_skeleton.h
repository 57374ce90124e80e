// The skeleton's process-wide state, and the two things each plugin supplies to it.
#pragma once

#include "unity_plugin_interface.h"

class RenderAPI;

extern IUnityInterfaces* g_UnityInterfaces;
extern IUnityGraphics* g_UnityGraphics;
// Non-null only between a Direct3D 11 Initialize event and the next Shutdown.
extern RenderAPI* g_RenderApi;

// Supplied by each plugin: a new RenderAPI_D3D11.
RenderAPI* CreateRenderApi();
// Supplied by each plugin: which operation RenderEventEntry calls for a render event.
void ForwardRenderEvent(RenderAPI& renderApi, int eventId);
