// The engine entry points shared by every plugin: device events drive the one renderer object.
#include "plugin_skeleton.h"

#include "d3d11_steps.h"
#include "object_gate.h"
#include "render_api.h"

#include <memory>
#include <utility>

IUnityInterfaces* g_UnityInterfaces = nullptr;
IUnityGraphics* g_UnityGraphics = nullptr;

namespace {

// Non-null only between a Direct3D 11 Initialize event and the next Shutdown. Deliberately not a smart
// pointer: an object the engine never shut down is left alone when the library is freed, because its
// device may be gone by then.
RenderAPI* g_RenderApi = nullptr;

// Guards g_RenderApi's life. Exports and render events hold it shared, so they never wait for each other;
// device events hold it exclusive, so they wait only for the calls in progress, each short. No export,
// render event or device event enters it while it already holds it.
ObjectGate g_RenderApiGate;

class ExclusiveRenderApiHold {
public:
    ExclusiveRenderApiHold() { g_RenderApiGate.EnterExclusive(); }
    ~ExclusiveRenderApiHold() { g_RenderApiGate.LeaveExclusive(); }
    ExclusiveRenderApiHold(const ExclusiveRenderApiHold&) = delete;
    ExclusiveRenderApiHold& operator=(const ExclusiveRenderApiHold&) = delete;
};

// The object hears Shutdown and releases its Direct3D objects; only then is it deleted.
void RetireRenderApi()
{
    const std::unique_ptr<RenderAPI> retired(std::exchange(g_RenderApi, nullptr));
    if (retired)
        retired->HandleDeviceEvent(kUnityGfxDeviceEventShutdown, g_UnityInterfaces);
}

// A missing graphics interface or device counts as a renderer that is not Direct3D 11.
bool RendersWithD3D11()
{
    return g_UnityGraphics && g_UnityGraphics->GetRenderer() == kUnityGfxRendererD3D11 &&
           GetD3D11Device(g_UnityInterfaces) != nullptr;
}

void UNITY_INTERFACE_API HandleGraphicsDeviceEvent(UnityGfxDeviceEventType eventType)
{
    const ExclusiveRenderApiHold hold;
    try {
        if (eventType == kUnityGfxDeviceEventInitialize) {
            // An Initialize without a Shutdown between retires the earlier object as a Shutdown would,
            // so nothing that it created outlives it.
            RetireRenderApi();
            if (RendersWithD3D11()) {
                std::unique_ptr<RenderAPI> created(CreateRenderApi());
                created->HandleDeviceEvent(eventType, g_UnityInterfaces);
                // Published only now: no call ever finds an object whose Initialize has not run.
                g_RenderApi = created.release();
            }
        } else if (eventType == kUnityGfxDeviceEventShutdown) {
            RetireRenderApi();
        } else if (g_RenderApi) {
            g_RenderApi->HandleDeviceEvent(eventType, g_UnityInterfaces);
        }
    } catch (...) {
        // Nothing crosses back into the engine; a failed allocation leaves the plugin without an object.
    }
}

void UNITY_INTERFACE_API RenderEventEntry(int eventId)
{
    try {
        const RenderApiUse renderApi;
        if (renderApi)
            ForwardRenderEvent(*renderApi, eventId);
    } catch (...) {
    }
}

} // namespace

RenderApiUse::RenderApiUse() : gateCounter_(g_RenderApiGate.EnterShared()), renderApi_(g_RenderApi)
{
}

RenderApiUse::~RenderApiUse()
{
    g_RenderApiGate.LeaveShared(gateCounter_);
}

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
