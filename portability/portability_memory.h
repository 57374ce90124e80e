// How much more memory the process may make resident, in the manner of GlobalMemoryStatusEx and a job's limit.
#pragma once

#include <cstdint>

namespace portability {

// The physical memory the process may still make resident: the memory installed less what the process
// holds, each memory control group's limit (its own and those above it) less what that group holds
// beyond the page cache it would reclaim first, and what the address-space and data limits leave;
// the least of these. Never 0.
std::uint64_t physical_memory_available();

}  // namespace portability
