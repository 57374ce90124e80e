// The process's memory left from sysconf, the control groups and the resource limits, less what is held.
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

// A number of bytes the file begins with; "max" (version 2) and a missing file give `otherwise`.
std::uint64_t read_bytes(const std::string& path, std::uint64_t otherwise) {
  std::ifstream file(path);
  std::uint64_t bytes = 0;
  return file >> bytes ? bytes : otherwise;
}

// The value of `key` in a memory.stat file, 0 when it is missing.
std::uint64_t stat_value(const std::string& path, const std::string& key) {
  std::ifstream stat(path);
  std::string name;
  for (std::uint64_t value = 0; stat >> name >> value;) {
    if (name == key) return value;
  }
  return 0;
}

// The files of one hierarchy's memory controller: a group's limit, what it holds, and, within that,
// the file pages it would reclaim before it ran short (inactive page cache).
struct group_files {
  const char* root;
  const char* limit;
  const char* usage;
  const char* reclaimable;
};

constexpr group_files version_1{"/sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes",
                                "total_inactive_file"};
constexpr group_files version_2{"/sys/fs/cgroup", "memory.max", "memory.current", "inactive_file"};

std::uint64_t group_room(const group_files& files, const std::string& folder) {
  const std::uint64_t limit = read_bytes(folder + "/" + files.limit, unlimited);
  if (limit == unlimited) return unlimited;
  const std::uint64_t usage = read_bytes(folder + "/" + files.usage, 0);
  const std::uint64_t reclaimable = std::min(usage, stat_value(folder + "/memory.stat", files.reclaimable));
  const std::uint64_t held = usage - reclaimable;
  return limit > held ? limit - held : 0;
}

// The least room left in the group or in any group above it: each limit less what its group holds.
std::uint64_t group_left(const group_files& files, std::string group) {
  const std::string root = files.root;
  std::uint64_t left = group_room(files, root);
  while (!group.empty() && group != "/") {
    left = std::min(left, group_room(files, root + group));
    group.erase(group.rfind('/'));
  }
  return left;
}

// /proc/self/cgroup names the process's group in each hierarchy: "0::path" for version 2,
// "N:memory:path" for version 1's memory controller.
std::uint64_t control_group_left() {
  std::ifstream groups("/proc/self/cgroup");
  std::uint64_t left = unlimited;
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (controllers.empty()) {
      left = std::min(left, group_left(version_2, group));
    } else if (controllers == "memory") {
      left = std::min(left, group_left(version_1, group));
    }
  }
  return left;
}

// Bytes the process maps or holds, from statm's pages: its address space (field 0), what is resident
// (1), its private writable data (5).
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
  const std::uint64_t installed = installed_memory();
  const std::uint64_t resident = mapped_bytes(1);
  const std::uint64_t available =
      std::min({installed > resident ? installed - resident : 0, control_group_left(),
                resource_left(RLIMIT_AS, 0), resource_left(RLIMIT_DATA, 5)});
  return std::max<std::uint64_t>(available, 1);
}

}  // namespace portability
