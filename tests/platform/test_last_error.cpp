/*
 * Checks that the last-error value is per thread: a new thread reads zero, and its own setting
 * leaves the caller's value unchanged.
 */
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zeph;

TEST(LastError, EachThreadHasItsOwn)
{
    sys::setLastError(8195);
    uint32_t seenThere = 1, leftThere = 0;
    std::thread([&] {
        seenThere = sys::lastError();
        sys::setLastError(5);
        leftThere = sys::lastError();
    }).join();
    EXPECT_EQ(seenThere, 0u);
    EXPECT_EQ(leftThere, 5u);
    EXPECT_EQ(sys::lastError(), 8195u);
    sys::setLastError(0);
}
