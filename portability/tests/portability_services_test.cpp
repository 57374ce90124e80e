// Files by UTF-16 name, wide output, threads, clock and processor count on the real system.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "memory_group.h"
#include "portability_file.h"
#include "portability_memory.h"
#include "portability_print.h"
#include "portability_system.h"
#include "portability_text.h"
#include "portability_thread.h"

namespace {

using namespace portability;

std::u16string temp_name(const std::string& leaf) {
  const std::string path = (std::filesystem::temp_directory_path() / leaf).string();
  // The temp path is built in UTF-8 and returned as UTF-16, the form the file functions take.
  return utf8_to_utf16(path.data(), path.size());
}

TEST(OpenFile, WritesAndReadsANonAsciiName) {
  // The leaf holds two- and three-byte UTF-8 sequences, so the name is not plain ASCII.
  const std::u16string name = temp_name("portability_\xC3\xA9t\xC3\xA9_\xE2\x82\xAC.bin");
  {
    file_handle out = open_file(name, "wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite("abcdef", 1, 6, out.get()), 6u);
    // close_file takes the handle by move, and its result is checked before the file is looked for
    // on disk and reopened.
    EXPECT_TRUE(close_file(std::move(out)));
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(utf16_to_utf8(name))));

  file_handle in = open_file(name, "rb");
  ASSERT_TRUE(in);
  // bytes_left counts from the current position to the end: 6 at the start, and 4 after two bytes
  // are read.
  EXPECT_EQ(bytes_left(in.get()), 6u);
  char first[2] = {};
  ASSERT_EQ(std::fread(first, 1, 2, in.get()), 2u);
  EXPECT_EQ(bytes_left(in.get()), 4u);
  char tail[8] = {};
  // read_at at offset 3 returns the 3 remaining bytes and at offset 6, the end, returns 0. The
  // check after it shows that the stream position stays at 2.
  EXPECT_EQ(read_at(in.get(), 3, tail, sizeof tail), 3);
  EXPECT_STREQ(tail, "def");
  EXPECT_EQ(read_at(in.get(), 6, tail, sizeof tail), 0);
  EXPECT_EQ(bytes_left(in.get()), 4u);
  // The handle is released before the file is removed.
  in.reset();
  std::filesystem::remove(std::filesystem::u8path(utf16_to_utf8(name)));
}

TEST(OpenFile, MissingFileOrAFolderGivesNoHandle) {
  EXPECT_FALSE(open_file(temp_name("portability_no_such_dir/x.bin"), "rb"));
  const std::string folder = std::filesystem::temp_directory_path().string();
  // The temp folder exists, so this case checks that a folder is refused, not just a missing path.
  EXPECT_FALSE(open_file(utf8_to_utf16(folder.data(), folder.size()), "rb"));
}

TEST(PrintWide, FormatsEachDirectiveAsUtf8) {
  // printf and print_wide share one stdout stream, so the captured text must begin with "narrow ".
  testing::internal::CaptureStdout();
  std::printf("narrow ");
  // 4000000000 is above INT_MAX and only prints correctly through %u. %x is not a supported
  // directive and must come out unchanged.
  print_wide(u"ERROR: '%s' %d %u %c 100%% %x\n", u"\u00E9t\u00E9.astc", -3, 4000000000u, int{u'z'});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "narrow ERROR: '\xC3\xA9t\xC3\xA9.astc' -3 4000000000 z 100% %x\n");
}

std::uint32_t count_up(void* argument) {
  static_cast<std::atomic<int>*>(argument)->fetch_add(1);
  return 0;
}

TEST(CreateThread, RunsEveryThreadBeforeItsWaitReturns) {
  std::atomic<int> runs{0};
  std::vector<thread_handle> threads;
  for (int i = 0; i < 8; ++i) {
    threads.push_back(create_thread(count_up, &runs));
    ASSERT_TRUE(threads.back().started());
  }
  for (thread_handle& thread : threads) thread.wait();
  EXPECT_EQ(runs.load(), 8);
  // released holds a thread that may still be running. Assigning an empty handle waits for it, so
  // the count is 9 with no wait() call.
  thread_handle released = create_thread(count_up, &runs);
  released = thread_handle();  // releasing waits for the thread
  EXPECT_EQ(runs.load(), 9);
}

TEST(SystemClock, CountsFrom1601InHundredNanoseconds) {
  const auto unix_now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  // Dividing by 1e7 turns 100 ns units into seconds, and subtracting the 1601-to-1970 gap must
  // land within 5 s of Unix time.
  const double seconds = static_cast<double>(system_time_as_file_time()) / 1e7;
  EXPECT_NEAR(seconds - 11644473600.0, static_cast<double>(unix_now), 5.0);
}

TEST(ProcessorCount, IsAtLeastOne) {
  EXPECT_GE(logical_processor_count(), 1u);
}

// Limits the child's address space to what it maps now and 256 MiB more, and tells whether the
// allowance then comes to that room alone.
int allowance_under_an_address_space_limit() {
  const std::uint64_t before = physical_memory_available();
  std::uint64_t mapped = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  // The first field of statm is the total mapped size in pages.
  if (!statm || std::fscanf(statm, "%lu", &mapped) != 1) return 2;
  std::fclose(statm);
  const std::uint64_t room = std::uint64_t{256} << 20;
  // The soft limit is the current mapping in bytes plus 256 MiB, and the hard limit stays
  // unlimited.
  const rlimit limit{mapped * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
  const std::uint64_t after = physical_memory_available();
  // The test passes only when the allowance is at most the 256 MiB room, more than half of it, and
  // below the value before the limit.
  return after <= room && after > room / 2 && after < before ? 0 : 1;
}

// The allowance is never more than the machine has, and an address-space limit counts only what
// the process has not mapped yet. The limit is set in a child, which the test's own process outlives.
TEST(PhysicalMemory, AnAddressSpaceLimitLeavesOnlyItsUntakenPart) {
  const std::uint64_t installed =
      static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_LE(physical_memory_available(), installed);
  // EXPECT_EXIT runs the call in a child process, so the limit never reaches the test process.
  // _Exit passes the code on without running destructors.
  EXPECT_EXIT(std::_Exit(allowance_under_an_address_space_limit()), testing::ExitedWithCode(0), "");
}

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// In the group: what is left falls as the process makes memory resident, but not as it fills the
// page cache, which the group reclaims before it runs short. Exit code 0 when both hold.
int room_in_a_group(const memory_test::memory_group& group, const std::string& file_name) {
  // Codes 2, 4, 8 and 16 each mark one failed check. The last three are separate bits, so several
  // failures can show together.
  if (!group.enter()) return 2;
  const std::uint64_t at_start = physical_memory_available();
  const std::unique_ptr<char[]> block(new char[128 * mebibyte]);
  // memset makes every page of the block resident, which allocation alone need not do.
  std::memset(block.get(), 1, 128 * mebibyte);
  const std::uint64_t after_touching = physical_memory_available();
  // Writing the block grows the page cache charged to the group.
  std::ofstream(file_name, std::ios::binary).write(block.get(), 128 * mebibyte);
  const std::uint64_t after_writing = physical_memory_available();
  std::printf("left %llu MiB, %llu after touching 128 MiB, %llu after writing them to a file\n",
              static_cast<unsigned long long>(at_start / mebibyte),
              static_cast<unsigned long long>(after_touching / mebibyte),
              static_cast<unsigned long long>(after_writing / mebibyte));
  // The group limit is 512 MiB, and the range of 448 to 512 MiB allows for what the child already
  // holds.
  const bool starts_below_limit = at_start < 512 * mebibyte && at_start > 448 * mebibyte;
  const std::uint64_t taken = at_start - after_touching;
  // Touching 128 MiB must take between 120 and 136 MiB of room.
  const bool counts_resident = taken > 120 * mebibyte && taken < 136 * mebibyte;
  // The cache growth may lower the room by less than 32 MiB.
  const bool ignores_cache = after_touching - after_writing < 32 * mebibyte;
  return (starts_below_limit ? 0 : 4) | (counts_resident ? 0 : 8) | (ignores_cache ? 0 : 16);
}

TEST(PhysicalMemory, AMemoryGroupLeavesItsLimitLessWhatTheGroupHolds) {
  std::string why_not;
  const std::optional<memory_test::memory_group> group = memory_test::memory_group::make(512 * mebibyte, why_not);
  // With no usable memory controller, or no right to make a group, the test is skipped with the
  // reason.
  if (!group) GTEST_SKIP() << why_not;
  const std::string file_name = (std::filesystem::current_path() / "room_in_a_group.bin").string();
  EXPECT_EXIT(std::_Exit(room_in_a_group(*group, file_name)), testing::ExitedWithCode(0), "");
  std::filesystem::remove(file_name);
}

}  // namespace
