// The engine entry points shared by every plugin: device events drive the one renderer object.
#include "plugin_skeleton.h"

#include "d3d11_steps.h"
#include "render_api.h"

IUnityInterfaces* g_UnityInterfaces = nullptr;
IUnityGraphics* g_UnityGraphics = nullptr;
RenderAPI* g_RenderApi = nullptr;

namespace {

void DeleteRenderApi()
{
    delete g_RenderApi;
    g_RenderApi = nullptr;
}

// A missing graphics interface or device counts as a renderer that is not Direct3D 11.
bool RendersWithD3D11()
{
    return g_UnityGraphics && g_UnityGraphics->GetRenderer() == kUnityGfxRendererD3D11 &&
           GetD3D11Device(g_UnityInterfaces) != nullptr;
}

void UNITY_INTERFACE_API HandleGraphicsDeviceEvent(UnityGfxDeviceEventType eventType)
{
    try {
        if (eventType == kUnityGfxDeviceEventInitialize) {
            // An Initialize without a Shutdown between retires the earlier object as a Shutdown would,
            // so nothing that it created outlives it.
            if (g_RenderApi) {
                g_RenderApi->HandleDeviceEvent(kUnityGfxDeviceEventShutdown, g_UnityInterfaces);
                DeleteRenderApi();
            }
            if (RendersWithD3D11())
                g_RenderApi = CreateRenderApi();
        }
        if (g_RenderApi)
            g_RenderApi->HandleDeviceEvent(eventType, g_UnityInterfaces);
        if (eventType == kUnityGfxDeviceEventShutdown)
            DeleteRenderApi();
    } catch (...) {
        // Nothing crosses back into the engine; a failed allocation leaves the plugin without an object.
    }
}

void UNITY_INTERFACE_API RenderEventEntry(int eventId)
{
    try {
        if (g_RenderApi)
            ForwardRenderEvent(*g_RenderApi, eventId);
    } catch (...) {
    }
}

} // namespace

extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API UnityPluginLoad(IUnityInterfaces* interfaces)
{
    g_UnityInterfaces = interfaces;
    if (!interfaces)
        return;
    g_UnityGraphics = static_cast<IUnityGraphics*>(interfaces->GetInterface(IUnityGraphics_GUID));
    if (!g_UnityGraphics)
        return;
    g_UnityGraphics->RegisterDeviceEventCallback(HandleGraphicsDeviceEvent);
    HandleGraphicsDeviceEvent(kUnityGfxDeviceEventInitialize);
}

extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API UnityPluginUnload()
{
    if (g_UnityGraphics)
        g_UnityGraphics->UnregisterDeviceEventCallback(HandleGraphicsDeviceEvent);
}

extern "C" UNITY_INTERFACE_EXPORT UnityRenderingEvent UNITY_INTERFACE_API GetRenderEventFunc()
{
    return RenderEventEntry;
}
