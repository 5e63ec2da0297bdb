// Per-thread timing of driver calls in microseconds.
#pragma once

#include <cstdint>
#include <map>

class CStopwatch {
 public:
  CStopwatch() = default;
  ~CStopwatch() = default;

  // Wall-clock time (gettimeofday) in microseconds.
  static uint64_t GetTime();
  // Stores the calling thread's start and stop times.
  void Start();
  void Stop();
  // Now minus the calling thread's start time; a thread that never started counts from 0.
  uint64_t CurrentUS();
  // The calling thread's stop time minus its start time.
  uint64_t ResultUS();

 private:
  // By kernel thread id; guarded by the global lock.
  std::map<uint64_t, uint64_t> m_startTimes;
  std::map<uint64_t, uint64_t> m_stopTimes;
};
