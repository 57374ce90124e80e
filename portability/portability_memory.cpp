// The process's memory allowance from sysconf, the control groups and the resource limits.
#include "portability_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace portability {
namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

std::uint64_t installed_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return unlimited;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// A limit file holds a number of bytes, or "max" (version 2) for none.
std::uint64_t read_limit(const std::string& path) {
  std::ifstream file(path);
  std::uint64_t limit = 0;
  return file >> limit ? limit : unlimited;
}

// The smallest limit of the group and of every group above it, in the hierarchy mounted at `root`.
std::uint64_t group_limit(const std::string& root, std::string group, const char* file_name) {
  std::uint64_t limit = read_limit(root + "/" + file_name);
  while (!group.empty() && group != "/") {
    limit = std::min(limit, read_limit(root + group + "/" + file_name));
    group.erase(group.rfind('/'));
  }
  return limit;
}

// /proc/self/cgroup names the process's group in each hierarchy: "0::path" for version 2,
// "N:memory:path" for version 1's memory controller.
std::uint64_t control_group_limit() {
  std::ifstream groups("/proc/self/cgroup");
  std::uint64_t limit = unlimited;
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (controllers.empty()) {
      limit = std::min(limit, group_limit("/sys/fs/cgroup", group, "memory.max"));
    } else if (controllers == "memory") {
      limit = std::min(limit, group_limit("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes"));
    }
  }
  return limit;
}

// Bytes of address space (first) and of private writable data (third) the process maps already, from statm's pages.
std::uint64_t mapped_bytes(int field) {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t values[7] = {};
  for (std::uint64_t& value : values) statm >> value;
  return values[field] * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t resource_left(int resource, int statm_field) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  const std::uint64_t used = mapped_bytes(statm_field);
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

std::uint64_t physical_memory_available() {
  const std::uint64_t available = std::min({installed_memory(), control_group_limit(),
                                            resource_left(RLIMIT_AS, 0), resource_left(RLIMIT_DATA, 5)});
  return std::max<std::uint64_t>(available, 1);
}

}  // namespace portability
