/*
 * Nests one pthread mutex by counting levels: the outermost lock() takes it, and the unlock() that
 * brings the count to 0 releases it.
 */
#include "CriticalSection.h"

#include "Thread.h"

CriticalSection::~CriticalSection() { pthread_mutex_destroy(&m_handle); }

void CriticalSection::lock() {
  // Only the owner that already holds a level may skip the mutex.
  if (m_owner.load() != Thread::threadId() || m_lockCount.load() == 0) {
    pthread_mutex_lock(&m_handle);
  }
  addLock(1);
}

void CriticalSection::unlock() {
  // After two nested lock() calls the first unlock() leaves 1 and returns here.
  if (subLock(1) != 0) return;
  // Cleared while the mutex is held; after the release this store could erase the next owner's id.
  m_owner.store(Thread::NO_ID);
  pthread_mutex_unlock(&m_handle);
}

bool CriticalSection::hasLock() const {
  return m_lockCount.load() > 0 && m_owner.load() == Thread::threadId();
}

int CriticalSection::addLock(unsigned n) {
  uint64_t previousOwner = m_owner.load();
  int32_t before = m_lockCount.fetch_add(static_cast<int32_t>(n));
  if (before == 0) m_owner.compare_exchange_strong(previousOwner, Thread::threadId());
  return before + static_cast<int32_t>(n);
}

int CriticalSection::subLock(unsigned n) {
  return m_lockCount.fetch_sub(static_cast<int32_t>(n)) - static_cast<int32_t>(n);
}
