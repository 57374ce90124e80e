// System clock and processor count.
#pragma once

#include <cstdint>

namespace portability {

// Like GetSystemTimeAsFileTime: the system's wall clock in 100-nanosecond units since
// 1601-01-01 UTC. Not monotonic.
std::uint64_t system_time_as_file_time();

// Like GetSystemInfo's dwNumberOfProcessors: the logical processors the system reports, at least 1.
std::uint32_t logical_processor_count();

}  // namespace portability
