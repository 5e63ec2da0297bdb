/*
 * Checks the MOXTime functions against the system clocks, allowing for stamps that are cut to 32
 * bits and therefore wrap.
 */
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include "MOXTime.h"

namespace {

TEST(Clocks, MicrosecondsAreTheMonotonicClockTruncatedTo32Bits) {
  // The reference is read first, so the unsigned difference is a small elapsed time. A reference
  // of 0xFFFFFFF0 and a stamp of 0x10 still give 32.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t reference = uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
  const uint32_t now = MOXTimeGetUS(MOXTimeAlloc());
  // Unsigned 32-bit difference: right across a wrap of the stamp as well.
  EXPECT_LT(uint32_t(now - uint32_t(reference)), 1000000u);
}

TEST(Clocks, MillisecondsAreWallClockTruncatedTo32Bits) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  const uint64_t reference = uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u;
  const uint32_t now = MOXTimeGetMS();
  EXPECT_LT(uint32_t(now - uint32_t(reference)), 1000u);
}

TEST(Clocks, SleepLastsAtLeastTheGivenTime) {
  // Null is what MOXTimeAlloc returns as well.
  const uint32_t before = MOXTimeGetUS(nullptr);
  MOXTimeSleepMS(20);
  EXPECT_GE(uint32_t(MOXTimeGetUS(nullptr) - before), 20000u);
}

TEST(Clocks, TimeObjectIsNullAndFreeingItIsHarmless) {
  SMOXTime* time = MOXTimeAlloc();
  EXPECT_EQ(time, nullptr);
  MOXTimeFree(time);
}

}  // namespace
