/*
 * Reads the system clocks into 32-bit stamps and sleeps; the microsecond stamp falls back to
 * wall-clock time when the monotonic clock cannot be read.
 */
#include "MOXTime.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

struct SMOXTime {};

uint32_t MOXTimeGetMS() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  // Unsigned arithmetic wraps the product modulo 2^32, which subtracting stamps tolerates.
  return static_cast<uint32_t>(tv.tv_sec) * 1000u + static_cast<uint32_t>(tv.tv_usec / 1000);
}

uint32_t MOXTimeGetUS(SMOXTime*) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0)
    return static_cast<uint32_t>(ts.tv_sec) * 1000000u + static_cast<uint32_t>(ts.tv_nsec / 1000);
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(tv.tv_sec) * 1000000u + static_cast<uint32_t>(tv.tv_usec);
}

SMOXTime* MOXTimeAlloc() { return nullptr; }

void MOXTimeFree(SMOXTime* time) { delete time; }

void MOXTimeSleepMS(uint32_t ms) { usleep(ms * 1000u); }
