// How much memory the process may make resident, in the manner of GlobalMemoryStatusEx and a job's limit.
#pragma once

#include <cstdint>

namespace portability {

// The physical memory installed, or less where the process's control group or its address-space and
// data limits allow less: for those limits, what the process has not taken yet. Never 0.
std::uint64_t physical_memory_available();

}  // namespace portability
