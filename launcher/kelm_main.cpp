// Process entry of kelm, and the constants that graphics drivers and the Direct3D 12 runtime read from it.
#include "launcher_startup.h"
#include "unity_player.h"

#include <windows.h>

extern "C" {
// Hybrid-graphics drivers pick the high-performance GPU for programs that export these as 1.
__declspec(dllexport) DWORD NvOptimusEnablement = 1;
__declspec(dllexport) DWORD AmdPowerXpressRequestHighPerformance = 1;
// The Direct3D 12 runtime version, loaded from this folder beside the executable.
__declspec(dllexport) extern const UINT D3D12SDKVersion = 611;
__declspec(dllexport) extern const char* const D3D12SDKPath = ".\\D3D12\\";
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int showMode)
{
    try {
        SetupLauncher(&arguments);
    } catch (...) {
        // Out of memory on a normal launch: the engine still starts, with the line that stands. Forwarding and
        // lifecycle launches end inside start-up whatever fails there, so none reaches this point.
    }
    return UnityMain2(instance, nullptr, arguments, showMode);
}
