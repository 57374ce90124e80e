// System clock and processor count from POSIX.
#include "portability_system.h"

#include <time.h>
#include <unistd.h>

namespace portability {

// The wall clock is read as seconds and nanoseconds since 1970. The 1601-to-1970 gap in seconds is
// added before scaling by 10,000,000, and then tv_nsec / 100 adds the sub-second part in 100 ns
// units.
std::uint64_t system_time_as_file_time() {
  constexpr std::uint64_t seconds_from_1601_to_1970 = 11644473600ull;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(now.tv_sec) + seconds_from_1601_to_1970) * 10000000ull +
         static_cast<std::uint64_t>(now.tv_nsec) / 100;
}

std::uint32_t logical_processor_count() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, so any count that is not positive falls back to 1. This keeps
  // the at-least-one promise.
  return count > 0 ? static_cast<std::uint32_t>(count) : 1;
}

}  // namespace portability
