/*
 * Times each thread separately by filing wall-clock microseconds under its kernel thread id, so
 * Start, Stop and ResultUS belong on the same thread.
 */
#include "Stopwatch.h"

#include <sys/time.h>

#include "OSFuncs.h"
#include "ThreadBlock.h"

uint64_t CStopwatch::GetTime() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

void CStopwatch::Start() {
  const uint64_t now = GetTime();
  CThreadBlock lock;
  m_startTimes[OS::getThreadId()] = now;
}

void CStopwatch::Stop() {
  // Read before locking, so waiting for the lock does not lengthen the result.
  const uint64_t now = GetTime();
  CThreadBlock lock;
  m_stopTimes[OS::getThreadId()] = now;
}

uint64_t CStopwatch::CurrentUS() {
  const uint64_t now = GetTime();
  CThreadBlock lock;
  return now - m_startTimes[OS::getThreadId()];
}

uint64_t CStopwatch::ResultUS() {
  CThreadBlock lock;
  const uint64_t id = OS::getThreadId();
  // Start at 5000000 and stop at 5000250 give 250.
  return m_stopTimes[id] - m_startTimes[id];
}
