// Memory groups made and removed through the control-group file systems.
#include "memory_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace memory_test {
namespace {

// The folder of the calling process's group in the hierarchy that has the memory controller, and
// whether that hierarchy is version 1; empty when there is none.
std::pair<std::string, bool> own_group_folder() {
  // Each line reads id:controllers:path. A version 1 memory hierarchy names memory in the middle
  // field, while the version 2 line has an empty controller list.
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (controllers == "memory") return {"/sys/fs/cgroup/memory" + group, true};
    // On version 2 the group qualifies only when its cgroup.subtree_control lists memory, that is,
    // when it offers the controller to child groups.
    if (controllers.empty()) {
      std::ifstream offered("/sys/fs/cgroup" + group + "/cgroup.subtree_control");
      std::string controller;
      while (offered >> controller) {
        if (controller == "memory") return {"/sys/fs/cgroup" + group, false};
      }
    }
  }
  return {};
}

// Plain system calls only: a forked child of a threaded process may call nothing else.
bool write_file(const char* path, const std::string& text) {
  // There is no O_CREAT, because control files already exist and a missing one must count as
  // failure.
  const int file = open(path, O_WRONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // A short write and a failed close both make the result false.
  return close(file) == 0 && written;
}

std::uint64_t read_number(const std::string& path) {
  std::ifstream file(path);
  std::uint64_t value = 0;
  file >> value;
  return value;
}

}  // namespace

std::optional<memory_group> memory_group::make(std::uint64_t limit_bytes, std::string& why_not) {
  const auto [parent, version_1] = own_group_folder();
  if (parent.empty()) {
    why_not = "no memory control group controller is offered to this process";
    return std::nullopt;
  }
  // The pid plus a counter shared by all calls keeps folder names distinct between processes and
  // between groups made by one process.
  static std::atomic<unsigned> made{0};
  const std::string folder = parent + "/memory_test_" + std::to_string(getpid()) + "_" + std::to_string(made++);
  if (mkdir(folder.c_str(), 0755) != 0) {
    why_not = "cannot make a memory group under " + parent + ": " + std::strerror(errno);
    return std::nullopt;
  }
  memory_group group(folder, version_1);
  // Version 2 lets no process into a group whose parent holds processes of its own.
  const run_result entered = group.run({"/bin/true"});
  // A trial run of /bin/true shows whether a process can really be moved in, before any caller
  // relies on the group.
  if (!entered.exited || entered.code != 0) {
    why_not = "cannot move a process into the memory group " + folder;
    return std::nullopt;
  }
  // A limit of 0 writes nothing, so the group has no limit of its own. Version 1 and version 2
  // name the limit file differently.
  if (limit_bytes != 0 &&
      !write_file((folder + (version_1 ? "/memory.limit_in_bytes" : "/memory.max")).c_str(),
                  std::to_string(limit_bytes))) {
    why_not = "cannot limit the memory group " + folder;
    return std::nullopt;
  }
  return group;
}

// Clearing the moved-from folder keeps its destructor from removing the group that this object now
// owns.
memory_group::memory_group(memory_group&& other) noexcept
    : folder_(std::move(other.folder_)), version_1_(other.version_1_) {
  other.folder_.clear();
}

memory_group::~memory_group() {
  // An empty folder marks a moved-from object. The rmdir result is ignored.
  if (!folder_.empty()) rmdir(folder_.c_str());
}

bool memory_group::enter() const {
  // Writing 0 to cgroup.procs moves the writing process itself.
  return write_file((folder_ + "/cgroup.procs").c_str(), "0");
}

run_result memory_group::run(const std::vector<std::string>& words) const {
  run_result result;
  // The file is unlinked right after mkstemp, so only the open descriptor keeps it and no name is
  // left in /tmp.
  char output_name[] = "/tmp/memory_group_output_XXXXXX";
  const int output = mkstemp(output_name);
  if (output < 0) return result;
  unlink(output_name);
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // argv and these strings are built before fork because the child may only make plain system
  // calls.
  const std::string procs = folder_ + "/cgroup.procs";
  const std::string self = "0";
  const pid_t child = fork();
  if (child == 0) {
    // The child joins the group before exec, so the program is charged to it. Exit code 126 marks
    // a failed move and 127 a failed exec.
    if (!write_file(procs.c_str(), self)) _exit(126);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork or a failed wait returns the default result, with exited false and code 0.
  if (child < 0 || waitpid(child, &status, 0) != child) {
    close(output);
    return result;
  }
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  std::ostringstream text;
  char buffer[4096];
  // Parent and child share the file offset through the duplicated descriptor, so the file is
  // rewound before what the child wrote is read back.
  lseek(output, 0, SEEK_SET);
  for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) text.write(buffer, got);
  close(output);
  result.output = text.str();
  return result;
}

std::uint64_t memory_group::peak_bytes() const {
  // Version 1 and version 2 name the peak file differently. read_number yields 0 when the file
  // cannot be read.
  return read_number(folder_ + (version_1_ ? "/memory.max_usage_in_bytes" : "/memory.peak"));
}

}  // namespace memory_test
