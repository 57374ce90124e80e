// A call's thread count as its steps see it, and how many of its threads a step's buffers let it use.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "codec_call_threads.h"
#include "codec_memory_budget.h"
#include "portability_memory.h"
#include "portability_system.h"

namespace {

using namespace texture_codec;

TEST(CallThreads, EachCallingThreadSeesItsOwnCallsCount) {
  const std::uint32_t processors = portability::logical_processor_count();
  EXPECT_EQ(threads_for_call(), processors);
  {
    const call_threads outer(3);
    EXPECT_EQ(threads_for_call(), 3u);
    std::uint32_t elsewhere = 0;
    std::thread([&] { elsewhere = threads_for_call(); }).join();
    EXPECT_EQ(elsewhere, processors);
    {
      const call_threads inner(0);
      EXPECT_EQ(threads_for_call(), 1u);
    }
    EXPECT_EQ(threads_for_call(), 3u);
  }
  EXPECT_EQ(threads_for_call(), processors);
}

// The most a step may add now, as the memory rule weighs it, headroom included.
std::uint64_t largest_step_that_fits() {
  std::uint64_t fitting = 0;
  std::uint64_t too_much = portability::physical_memory_available();
  while (too_much - fitting > 1) {
    const std::uint64_t middle = fitting + (too_much - fitting) / 2;
    (fits_in_memory(middle) ? fitting : too_much) = middle;
  }
  return fitting;
}

// Measured against what this process may use now; the buffers are only weighed, never allocated.
TEST(CallThreads, FewerThreadsWhereTheirBuffersWouldNotFit) {
  const std::uint64_t available = largest_step_that_fits();
  const std::uint64_t buffers = available / 64;
  const call_threads given(8);
  struct room_case {
    const char* label;
    std::uint64_t shared, per_thread, pieces;
    std::uint32_t threads;
  };
  for (const room_case& room : {
           room_case{"plenty", 0, buffers, 100, 8},
           room_case{"fewer pieces than threads", 0, buffers, 5, 5},
           room_case{"room for three", available - 3 * buffers - buffers / 2, buffers, 100, 3},
           room_case{"room for one", available - buffers - buffers / 2, buffers, 100, 1},
           room_case{"room for none", available - buffers / 2, buffers, 100, 0},
           room_case{"eight threads' bytes past 2^64", 0, std::uint64_t{1} << 62, 100, 0},
       }) {
    EXPECT_EQ(threads_that_fit(room.shared, room.per_thread, room.pieces), room.threads) << room.label;
  }
}

}  // namespace
