// A hardware Direct3D 11 device whose last release waits for the threads that came with it to end.
//
// Under Wine a device has a thread of its own, which ends only after the device has gone. A process
// that ends while such a thread is still ending is killed by a segmentation fault: the Wine server
// signals the ending thread, whose Wine state is already gone. Waiting for it keeps the end clean.
#pragma once

#include <d3d11.h>
#include <windows.h>
#include <wrl/client.h>

#include <memory>
#include <type_traits>
#include <vector>

struct HandleClose {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

class HardwareDevice {
public:
    // Throws std::runtime_error with the HRESULT when no device of that level can be made.
    explicit HardwareDevice(D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0);
    ~HardwareDevice();
    HardwareDevice(const HardwareDevice&) = delete;
    HardwareDevice& operator=(const HardwareDevice&) = delete;

    ID3D11Device* Get() const { return device_.Get(); }

private:
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    // The threads of this process that appeared while the device was made.
    std::vector<OwnedHandle> threads_;
};
