// A memory control group of the test's own, below the group the test runs in, for running processes
// under a memory limit: version 1's memory controller, or version 2 where it offers one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace memory_test {

// How a process run in a group ended, and what it printed to standard output and error.
struct run_result {
  bool exited = false;  // false: ended by a signal (the group's OOM killer sends SIGKILL)
  int code = 0;         // the exit code, or the signal
  std::string output;
};

class memory_group {
 public:
  // A new group, limited to `limit_bytes` (0: no limit of its own), or nothing with the reason in
  // `why_not`: no memory controller, or no right to make a group.
  static std::optional<memory_group> make(std::uint64_t limit_bytes, std::string& why_not);

  memory_group(memory_group&& other) noexcept;
  memory_group& operator=(memory_group&&) = delete;
  ~memory_group();

  // Runs `words` (a program and its arguments) in the group and waits for it.
  run_result run(const std::vector<std::string>& words) const;

  // The most the group has held since it was made.
  std::uint64_t peak_bytes() const;

  // Moves the calling process into the group; its memory is charged there from now on.
  bool enter() const;

 private:
  memory_group(std::string folder, bool version_1) : folder_(std::move(folder)), version_1_(version_1) {}

  std::string folder_;
  bool version_1_;
};

}  // namespace memory_test
