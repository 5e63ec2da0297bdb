// Re-entrant mutex: a plain pthread mutex plus the owner's kernel thread id and nesting depth.
// The count and owner are atomic so hasLock() can be asked without taking the mutex.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

class CriticalSection {
 public:
  // Holds the lock for its scope; a null section makes it do nothing.
  class Locker {
   public:
    explicit Locker(CriticalSection* section) : m_section(section) {
      if (m_section) m_section->lock();
    }
    ~Locker() {
      if (m_section) m_section->unlock();
    }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

   private:
    CriticalSection* m_section;
  };

  // Constant-initialised, so a process-wide section is usable before its unit's
  // dynamic initialisers run.
  constexpr CriticalSection()
      : m_handle(PTHREAD_MUTEX_INITIALIZER), m_lockCount(0), m_owner(0xFFFFFFFFFFFFFFFFull) {}
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void lock();
  // The caller is trusted to be the owner.
  void unlock();
  bool hasLock() const;
  // Atomic changes of the nesting depth; both return the new depth. Raising the depth from 0
  // makes the caller the owner.
  int addLock(unsigned n);
  int subLock(unsigned n);
  pthread_mutex_t* handle() { return &m_handle; }

 private:
  pthread_mutex_t m_handle;
  std::atomic<int32_t> m_lockCount;
  std::atomic<uint64_t> m_owner;
};
