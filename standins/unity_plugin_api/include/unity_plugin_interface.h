// The engine's native plugin interface: registry, graphics and Direct3D 11 records, GUIDs and enums.
#pragma once

#include <cstdint>

// Engine callbacks and plugin entry points use the engine's calling convention (a no-op on x64).
#define UNITY_INTERFACE_API __stdcall
#define UNITY_INTERFACE_EXPORT __declspec(dllexport)

struct ID3D11Device;

// A 16-byte interface GUID, passed by value with the high half first.
struct UnityInterfaceGUID {
    std::uint64_t high;
    std::uint64_t low;
};

inline bool operator==(const UnityInterfaceGUID& a, const UnityInterfaceGUID& b)
{
    return a.high == b.high && a.low == b.low;
}

// Base of every interface record that GetInterface hands out.
struct IUnityInterface {};

// The registry handed to UnityPluginLoad.
struct IUnityInterfaces {
    IUnityInterface*(UNITY_INTERFACE_API* GetInterface)(UnityInterfaceGUID guid);
};

enum UnityGfxRenderer : int {
    kUnityGfxRendererD3D11 = 2,
    kUnityGfxRendererNull = 4,
};

enum UnityGfxDeviceEventType : int {
    kUnityGfxDeviceEventInitialize = 0,
    kUnityGfxDeviceEventShutdown = 1,
    kUnityGfxDeviceEventBeforeReset = 2,
    kUnityGfxDeviceEventAfterReset = 3,
};

typedef void(UNITY_INTERFACE_API* IUnityGraphicsDeviceEventCallback)(UnityGfxDeviceEventType eventType);

// The function that GetRenderEventFunc returns; the engine calls it on its render thread.
typedef void(UNITY_INTERFACE_API* UnityRenderingEvent)(int eventId);

constexpr UnityInterfaceGUID IUnityGraphics_GUID{0x7CBA0A9CA4DDB544ULL, 0x8C5AD4926EB17B11ULL};

struct IUnityGraphics : IUnityInterface {
    UnityGfxRenderer(UNITY_INTERFACE_API* GetRenderer)();
    void(UNITY_INTERFACE_API* RegisterDeviceEventCallback)(IUnityGraphicsDeviceEventCallback callback);
    void(UNITY_INTERFACE_API* UnregisterDeviceEventCallback)(IUnityGraphicsDeviceEventCallback callback);
};

constexpr UnityInterfaceGUID IUnityGraphicsD3D11_GUID{0xAAB37EF87A87D748ULL, 0xBF76967F07EFB177ULL};

struct IUnityGraphicsD3D11 : IUnityInterface {
    ID3D11Device*(UNITY_INTERFACE_API* GetDevice)();
};

// The three entry points every plugin exports.
typedef void(UNITY_INTERFACE_API* UnityPluginLoadFunc)(IUnityInterfaces* interfaces);
typedef void(UNITY_INTERFACE_API* UnityPluginUnloadFunc)();
typedef UnityRenderingEvent(UNITY_INTERFACE_API* GetRenderEventFuncFunc)();
