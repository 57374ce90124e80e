// The abstract renderer behind every plugin: slot 0 the destructor, slot 1 device events, then the
// plugin's own operations, which each plugin lists in its render_api_operations.h.
#pragma once

#include "render_api_operations.h"

struct IUnityInterfaces;

class RenderAPI {
public:
    virtual ~RenderAPI() {}
    virtual void HandleDeviceEvent(int eventType, IUnityInterfaces* interfaces) = 0;
    RENDER_API_OPERATIONS
};
