// The result queue between the render thread and the game's thread.
#include "bounded_queue.h"

#include <gtest/gtest.h>

// The eighth push brings the size to 8 and drops 1, leaving 2 to 8 oldest first.
TEST(BoundedQueue, EighthPushWithoutPopDropsTheOldest)
{
    BoundedQueue<int> queue;
    for (int i = 1; i <= 8; ++i)
        queue.Push(i);
    for (int expected = 2; expected <= 8; ++expected) {
        int item = 0;
        ASSERT_TRUE(queue.TryPop(&item));
        EXPECT_EQ(item, expected);
    }
    int untouched = 42;
    // A failed pop must leave the caller's value as it was; the getters' empty returns rely on
    // this.
    EXPECT_FALSE(queue.TryPop(&untouched));
    EXPECT_EQ(untouched, 42);
}

// After popping 1, pushing 3 to 9 reaches size 8 at the push of 9, which drops 2 and leaves 3 to
// 9.
TEST(BoundedQueue, PopsInterleavedWithPushesKeepOrder)
{
    BoundedQueue<int> queue;
    queue.Push(1);
    queue.Push(2);
    int item = 0;
    ASSERT_TRUE(queue.TryPop(&item));
    EXPECT_EQ(item, 1);
    for (int i = 3; i <= 9; ++i)
        queue.Push(i);
    std::vector<int> rest;
    while (queue.TryPop(&item))
        rest.push_back(item);
    EXPECT_EQ(rest, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
}
