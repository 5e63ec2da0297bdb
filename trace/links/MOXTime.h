// Time stamps and sleeps of the performance links. Stamps are 32-bit and wrap; users
// only ever subtract them in unsigned 32-bit arithmetic.
#pragma once

#include <cstdint>

// Opaque time object. No state is kept: MOXTimeAlloc hands out null.
struct SMOXTime;

// Wall-clock milliseconds, truncated to 32 bits (wraps about every 49.7 days).
uint32_t MOXTimeGetMS();
// Monotonic microseconds, truncated to 32 bits (wraps about every 71.6 minutes).
// The object is not looked at and may be null (it is what MOXTimeAlloc returns).
uint32_t MOXTimeGetUS(SMOXTime* time);
SMOXTime* MOXTimeAlloc();
void MOXTimeFree(SMOXTime* time);
void MOXTimeSleepMS(uint32_t ms);
