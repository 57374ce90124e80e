// The stand-in engine: device, interface records, device-event callbacks and plugin libraries.
#include "plugin_host.h"

#include "hardware_device.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// The one live host, read by the static entry points plugins call; the interface records hold
// plain function pointers, so these entry points have no other way to reach it.
PluginHost* g_host = nullptr;

// Filled by each host constructor and handed to plugins by address, so a pointer a plugin keeps
// stays valid from one host to the next.
IUnityInterfaces g_interfaces{};
IUnityGraphics g_graphics{};
IUnityGraphicsD3D11 g_graphicsD3D11{};

} // namespace

// Appends the code as eight hex digits: ("LoadLibraryW", 126) gives "LoadLibraryW failed:
// 0x0000007e".
std::runtime_error HostError(const std::string& what, long code)
{
    char text[32];
    std::snprintf(text, sizeof text, " failed: 0x%08lx", static_cast<unsigned long>(code));
    return std::runtime_error(what + text);
}

// Sets the optional even for a null device, so the host then creates no hardware device and serves
// null.
HostOptions Serving(ID3D11Device* device)
{
    HostOptions options;
    options.device = device;
    return options;
}

PluginHost::PluginHost(HostOptions options) : renderer_(options.renderer)
{
    // Checked first, so a second host throws before it touches the shared records or g_host.
    if (g_host)
        throw std::logic_error("only one PluginHost may exist at a time");
    if (options.device) {
        device_ = *options.device;
    } else {
        ownedDevice_ = std::make_unique<HardwareDevice>();
        device_ = ownedDevice_->Get();
    }
    // A served null device leaves context_ empty; RunOnRenderThread and PresentFrame then throw.
    if (device_)
        device_->GetImmediateContext(context_.GetAddressOf());
    g_interfaces.GetInterface = &PluginHost::GetInterface;
    g_graphics.GetRenderer = &PluginHost::GetRenderer;
    g_graphics.RegisterDeviceEventCallback = &PluginHost::RegisterDeviceEventCallback;
    g_graphics.UnregisterDeviceEventCallback = &PluginHost::UnregisterDeviceEventCallback;
    g_graphicsD3D11.GetDevice = &PluginHost::GetDevice;
    renderThread_ = std::make_unique<RenderThread>();
    // Set last: if an earlier step throws, g_host stays null and a later host can still be made.
    g_host = this;
}

PluginHost::~PluginHost()
{
    // Under Wine a process that ends while a device works, or while a device's thread is still ending, is
    // killed by a segmentation fault after main has returned. So the plugins let go of what they made from
    // the device, a device of our own is drained, and its end waits for its thread (HardwareDevice).
    try {
        // Shutdown goes out before the final wait so plugins release their device objects first;
        // only a device the host made itself is drained, and a served one is left as it is.
        SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        if (ownedDevice_)
            PresentFrame();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plugin host: ending the device: %s\n", error.what());
    }
    // Joined before g_host is cleared, so queued tasks that call back into the entry points still
    // find the host; member destruction then frees the plugins and, last, the owned device.
    renderThread_.reset();
    g_host = nullptr;
}

HostedPlugin& PluginHost::Load(const std::wstring& path)
{
    // Each plugin sits behind its own pointer, so references returned earlier stay valid as the
    // vector grows. If the HostedPlugin constructor throws, nothing is added.
    plugins_.push_back(std::make_unique<HostedPlugin>(*this, path));
    return *plugins_.back();
}

void PluginHost::SendDeviceEvent(UnityGfxDeviceEventType eventType)
{
    // Copied under the lock and called outside it: a callback that registers or unregisters from
    // the render thread would otherwise wait forever on the mutex held here. Changes made during
    // delivery take effect at the next event.
    std::vector<IUnityGraphicsDeviceEventCallback> callbacks;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        callbacks = callbacks_;
    }
    // Capturing by reference holds because Run waits for the task to finish.
    renderThread_->Run([&] {
        for (IUnityGraphicsDeviceEventCallback callback : callbacks)
            callback(eventType);
    });
}

void PluginHost::SetRenderer(UnityGfxRenderer renderer)
{
    renderer_ = renderer;
}

void PluginHost::SetGetDeviceHook(std::function<void()> hook)
{
    onGetDevice_ = std::move(hook);
}

void PluginHost::RunOnRenderThread(const std::function<void(ID3D11DeviceContext&)>& task)
{
    if (!context_)
        throw std::logic_error("the host serves no device");
    renderThread_->Run([&] { task(*context_.Get()); });
}

void PluginHost::PresentFrame()
{
    // The event query is made on first use and then reused. End marks all work submitted so far,
    // and GetData with flags 0 flushes and returns S_FALSE until the GPU has reached it.
    RunOnRenderThread([this](ID3D11DeviceContext& context) {
        if (!frameDone_) {
            const D3D11_QUERY_DESC description{D3D11_QUERY_EVENT, 0};
            HRESULT hr = device_->CreateQuery(&description, frameDone_.GetAddressOf());
            if (FAILED(hr))
                throw HostError("CreateQuery event", hr);
        }
        context.End(frameDone_.Get());
        BOOL done = FALSE;
        HRESULT hr;
        while ((hr = context.GetData(frameDone_.Get(), &done, sizeof done, 0)) == S_FALSE)
            std::this_thread::yield();
        // An exception thrown inside the task reaches the caller through Run.
        if (FAILED(hr))
            throw HostError("GetData event", hr);
    });
}

std::future<void> PluginHost::PostToRenderThread(std::function<void()> task)
{
    return renderThread_->Post(std::move(task));
}

IUnityInterfaces* PluginHost::Interfaces()
{
    return &g_interfaces;
}

std::size_t PluginHost::RegisteredCallbackCount() const
{
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    return callbacks_.size();
}

// Any GUID but the two graphics interfaces gets null.
IUnityInterface* UNITY_INTERFACE_API PluginHost::GetInterface(UnityInterfaceGUID guid)
{
    if (guid == IUnityGraphics_GUID)
        return &g_graphics;
    if (guid == IUnityGraphicsD3D11_GUID)
        return &g_graphicsD3D11;
    return nullptr;
}

UnityGfxRenderer UNITY_INTERFACE_API PluginHost::GetRenderer()
{
    // These entry points read g_host directly, so plugins may call them only while a host exists.
    return g_host->renderer_;
}

void UNITY_INTERFACE_API PluginHost::RegisterDeviceEventCallback(IUnityGraphicsDeviceEventCallback callback)
{
    std::lock_guard<std::mutex> lock(g_host->callbacksMutex_);
    // Duplicates are kept, so a callback registered twice is called twice per event.
    g_host->callbacks_.push_back(callback);
}

void UNITY_INTERFACE_API PluginHost::UnregisterDeviceEventCallback(IUnityGraphicsDeviceEventCallback callback)
{
    std::lock_guard<std::mutex> lock(g_host->callbacksMutex_);
    auto& callbacks = g_host->callbacks_;
    // Removes every copy of the callback; one that was never registered leaves the list unchanged.
    callbacks.erase(std::remove(callbacks.begin(), callbacks.end(), callback), callbacks.end());
}

ID3D11Device* UNITY_INTERFACE_API PluginHost::GetDevice()
{
    // The hook runs on the thread asking for the device, before the device is returned.
    if (g_host->onGetDevice_)
        g_host->onGetDevice_();
    return g_host->device_;
}

HostedPlugin::HostedPlugin(PluginHost& host, const std::wstring& path)
    : host_(host), module_(LoadLibraryW(path.c_str()))
{
    // GetLastError is read at once, before any other call can overwrite it.
    if (!module_)
        throw HostError("LoadLibraryW", static_cast<long>(GetLastError()));
    // GetRenderEventFunc is called before UnityPluginLoad. If either export is missing, the throw
    // destroys the already-built module_, which frees the library.
    renderEvent_ = Export<UnityRenderingEvent UNITY_INTERFACE_API()>("GetRenderEventFunc")();
    Export<void UNITY_INTERFACE_API(IUnityInterfaces*)>("UnityPluginLoad")(host_.Interfaces());
}

void HostedPlugin::IssueRenderEvent(int eventId)
{
    // eventId is captured by reference; Run waits, so the argument outlives the task.
    host_.renderThread_->Run([&] { renderEvent_(eventId); });
}

void HostedPlugin::Unload()
{
    // The library stays loaded until this HostedPlugin is destroyed with its host.
    Export<void UNITY_INTERFACE_API()>("UnityPluginUnload")();
}

FARPROC HostedPlugin::ExportAddress(const char* name) const
{
    FARPROC address = GetProcAddress(module_.get(), name);
    if (!address)
        throw std::runtime_error(std::string("plugin has no export ") + name);
    return address;
}
