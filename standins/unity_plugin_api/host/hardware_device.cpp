// A hardware Direct3D 11 device that waits, at its end, for the threads it started.
#include "hardware_device.h"

#include "plugin_host.h"

#include <tlhelp32.h>

#include <algorithm>

namespace {

// A device whose thread has not ended by then is left to end with the process.
constexpr DWORD kThreadEndTimeoutMs = 10000;

std::vector<DWORD> ThreadIdsOfThisProcess()
{
    std::vector<DWORD> ids;
    const HANDLE made = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (made == INVALID_HANDLE_VALUE)
        throw HostError("CreateToolhelp32Snapshot", static_cast<long>(GetLastError()));
    const OwnedHandle snapshot(made);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ids.push_back(entry.th32ThreadID);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

HardwareDevice::HardwareDevice(D3D_FEATURE_LEVEL level)
{
    const std::vector<DWORD> before = ThreadIdsOfThisProcess();
    const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                         device_.GetAddressOf(), nullptr, nullptr);
    if (FAILED(hr))
        throw HostError("D3D11CreateDevice", hr);
    std::vector<DWORD> started;
    const std::vector<DWORD> after = ThreadIdsOfThisProcess();
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(started));
    for (DWORD id : started) {
        OwnedHandle thread(OpenThread(SYNCHRONIZE, FALSE, id));
        if (thread)
            threads_.push_back(std::move(thread));
    }
}

HardwareDevice::~HardwareDevice()
{
    // Only the last reference ends the device, and with it its threads.
    if (device_.Detach()->Release() != 0)
        return;
    for (const OwnedHandle& thread : threads_)
        WaitForSingleObject(thread.get(), kThreadEndTimeoutMs);
}
