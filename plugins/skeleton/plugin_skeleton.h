// The skeleton's process-wide state, and the two things each plugin supplies to it.
#pragma once

#include "unity_plugin_interface.h"

#include <cstddef>

class RenderAPI;

extern IUnityInterfaces* g_UnityInterfaces;
extern IUnityGraphics* g_UnityGraphics;

// Supplied by each plugin: a new RenderAPI_D3D11.
RenderAPI* CreateRenderApi();
// Supplied by each plugin: which operation RenderEventEntry calls for a render event.
void ForwardRenderEvent(RenderAPI& renderApi, int eventId);

// The renderer object for the length of one call from an export or a render event, or null when there is
// none. While a use lives no device event can create or delete the object; other uses go on beside it.
class RenderApiUse {
public:
    RenderApiUse();
    ~RenderApiUse();
    RenderApiUse(const RenderApiUse&) = delete;
    RenderApiUse& operator=(const RenderApiUse&) = delete;

    explicit operator bool() const { return renderApi_ != nullptr; }
    RenderAPI* operator->() const { return renderApi_; }
    RenderAPI& operator*() const { return *renderApi_; }

private:
    std::size_t gateCounter_;
    RenderAPI* renderApi_;
};
