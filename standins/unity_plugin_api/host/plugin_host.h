// A stand-in engine that hosts native rendering plugins on a real Direct3D 11 device.
//
// Usage, from a test or demo that plays both the engine and the game:
//
//   PluginHost host;                                     // hardware D3D11 device, render thread, interfaces
//   HostedPlugin& plugin = host.Load(L"FrameTally.dll"); // LoadLibrary + UnityPluginLoad on this thread
//   HostScene scene(host.Device(), 64, 64);              // optional: targets, depth buffer, one triangle
//   host.RunOnRenderThread([&](ID3D11DeviceContext& context) { scene.Draw(context); });
//   plugin.IssueRenderEvent(0);                          // render thread calls GetRenderEventFunc()'s result
//   host.PresentFrame();                                 // waits until the GPU has finished the frame
//   auto getter = plugin.Export<double()>("GetLastGpuFrameTime");
//   double seconds = getter();                           // the calling thread plays the game's thread
//   host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);  // every registered callback, on the render thread
//   plugin.Unload();                                     // UnityPluginUnload; the library stays mapped
//
// Only one PluginHost may exist at a time: the interface records are plain function pointers.
// HostOptions can report another renderer, or serve a given device (a double, or none) in place of the
// hardware one. Every call that runs plugin code on the render thread waits for it to finish.
// When the host ends it does what the engine does when it quits: every plugin still registered hears a
// Shutdown, and the GPU finishes its work, before the device goes.
#pragma once

#include "render_thread.h"
#include "unity_plugin_interface.h"

#include <d3d11.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

struct HostOptions {
    UnityGfxRenderer renderer = kUnityGfxRendererD3D11;
    // Empty: create a hardware device. A value (null included) is served as it is and never released.
    std::optional<ID3D11Device*> device;
};

// Options that serve `device` (a double, or a seam over a real device) with the Direct3D 11 renderer.
HostOptions Serving(ID3D11Device* device);

class HardwareDevice;
class PluginHost;

// One loaded plugin library. Owned by its host; the library is freed when the host ends.
class HostedPlugin {
public:
    HostedPlugin(PluginHost& host, const std::wstring& path);
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    // Calls the plugin's render-event function with the id on the render thread and waits.
    void IssueRenderEvent(int eventId);
    // UnityPluginUnload on the calling thread.
    void Unload();

    UnityRenderingEvent RenderEventFunc() const { return renderEvent_; }
    HMODULE Module() const { return module_.get(); }

    // An export by name; throws std::runtime_error when the library lacks it.
    template <class Signature>
    Signature* Export(const char* name) const
    {
        // Through void*: a FARPROC has no real signature of its own.
        return reinterpret_cast<Signature*>(reinterpret_cast<void*>(ExportAddress(name)));
    }

private:
    FARPROC ExportAddress(const char* name) const;

    struct LibraryFree {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };

    PluginHost& host_;
    std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFree> module_;
    UnityRenderingEvent renderEvent_ = nullptr;
};

class PluginHost {
public:
    explicit PluginHost(HostOptions options = {});
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads a plugin library and calls its UnityPluginLoad on the calling thread.
    HostedPlugin& Load(const std::wstring& path);

    // Delivers a device event to every registered callback, on the render thread.
    void SendDeviceEvent(UnityGfxDeviceEventType eventType);
    // What GetRenderer reports from now on.
    void SetRenderer(UnityGfxRenderer renderer);
    // Test seam: from now on runs on the asking thread at every GetDevice call, before the device is returned.
    void SetGetDeviceHook(std::function<void()> hook);

    // Runs a task with the device's immediate context on the render thread and waits for it.
    void RunOnRenderThread(const std::function<void(ID3D11DeviceContext&)>& task);
    // Ends a frame as Present with a frame latency of one would: on the render thread, waits until the GPU
    // has finished everything submitted so far. Needs a device that supports event queries.
    void PresentFrame();
    // Queues a task on the render thread without waiting.
    std::future<void> PostToRenderThread(std::function<void()> task);

    // The served device (null when the options serve none) and its immediate context.
    ID3D11Device* Device() const { return device_; }
    ID3D11DeviceContext* ImmediateContext() const { return context_.Get(); }
    IUnityInterfaces* Interfaces();
    std::size_t RegisteredCallbackCount() const;

private:
    friend class HostedPlugin;
    static IUnityInterface* UNITY_INTERFACE_API GetInterface(UnityInterfaceGUID guid);
    static UnityGfxRenderer UNITY_INTERFACE_API GetRenderer();
    static void UNITY_INTERFACE_API RegisterDeviceEventCallback(IUnityGraphicsDeviceEventCallback callback);
    static void UNITY_INTERFACE_API UnregisterDeviceEventCallback(IUnityGraphicsDeviceEventCallback callback);
    static ID3D11Device* UNITY_INTERFACE_API GetDevice();

    std::unique_ptr<HardwareDevice> ownedDevice_;
    ID3D11Device* device_ = nullptr;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context_;
    Microsoft::WRL::ComPtr<ID3D11Query> frameDone_;
    std::atomic<UnityGfxRenderer> renderer_;
    std::function<void()> onGetDevice_;
    mutable std::mutex callbacksMutex_;
    std::vector<IUnityGraphicsDeviceEventCallback> callbacks_;
    std::vector<std::unique_ptr<HostedPlugin>> plugins_;
    // Declared last: it stops before the plugins are freed and the device is released.
    std::unique_ptr<RenderThread> renderThread_;
};

// A Win32 or COM failure of the host, with its code in the message.
std::runtime_error HostError(const std::string& what, long code);
