// Scoped guard of the single process-wide re-entrant lock.
#pragma once

#include "CriticalSection.h"

class CThreadBlock {
 public:
  CThreadBlock() { lock(); }
  ~CThreadBlock() { unlock(); }
  CThreadBlock(const CThreadBlock&) = delete;
  CThreadBlock& operator=(const CThreadBlock&) = delete;

  static void lock();
  static void unlock();

  // The global lock; defined with the other process-wide objects in load order.
  static CriticalSection m_mutex;
};
