// The benchmark's baseline: a program that does nothing but hand its arguments to the engine.
#include "../unity_player.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int showMode)
{
    return UnityMain2(instance, nullptr, arguments, showMode);
}
