// kelm's start-up when something fails after it chose to forward: the pipe name counts as another copy's (a
// stand-in for the first-instance check that Wine lacks), and from then on every allocation fails. The
// forwarding launch ends with exit code 0; 100 means start-up came back to where wWinMain starts the engine.
#include "launcher_startup.h"
#include "single_instance_pipe.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_AllocationsFail{false};

LONG WINAPI PackagedInstall(UINT32* length, PWSTR)
{
    *length = 64;
    return ERROR_INSUFFICIENT_BUFFER;
}

HANDLE WINAPI NameOfAnotherCopy(LPCWSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPSECURITY_ATTRIBUTES)
{
    g_AllocationsFail = true;
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

} // namespace

void* operator new(std::size_t size)
{
    void* block = g_AllocationsFail ? nullptr : std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

int main()
{
    // A packaged install skips the update framework, which this probe does not need.
    g_QueryCurrentPackage = PackagedInstall;
    g_CreateNamedPipe = NameOfAnotherCopy;
    wchar_t noArguments[] = L"";
    wchar_t* arguments = noArguments;
    try {
        SetupLauncher(&arguments);
    } catch (...) {
    }
    return 100;
}
