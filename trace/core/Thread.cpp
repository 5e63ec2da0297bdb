/*
 * Runs a subclass's run() on a POSIX thread. start() launches function() and yields until that
 * sets m_started. Stopping is cooperative: stop() and wait() set a flag that run() has to poll.
 */
#include "Thread.h"

#include "OSFuncs.h"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

Thread::Thread() : m_handle(nullptr), m_started(0), m_threadId(NO_ID), m_stopRequested(false) {}

Thread::~Thread() { delete m_handle; }

bool Thread::start() {
  if (m_handle && isRunning()) return false;
  if (m_handle) {
    // The previous thread has ended; joining reclaims its resources before the handle goes.
    pthread_join(*m_handle, nullptr);
    delete m_handle;
    m_handle = nullptr;
  }
  // Reset before creation, because the new thread writes the id and started flag itself and a
  // later reset could erase them.
  m_threadId = NO_ID;
  m_stopRequested.store(false);
  m_started.store(0);
  pthread_t* handle = new pthread_t;
  if (pthread_create(handle, nullptr, &Thread::function, this) != 0) {
    std::puts("Thread creation failed.");
    delete handle;
    return false;
  }
  m_handle = handle;
  while (m_started.load() == 0) yield();
  return true;
}

void Thread::stop() { m_stopRequested.store(true); }

void Thread::wait() {
  if (!m_handle) return;
  m_stopRequested.store(true);
  // Blocks until run() returns, so a thread must not wait on itself.
  pthread_join(*m_handle, nullptr);
  delete m_handle;
  m_handle = nullptr;
}

bool Thread::isRunning() const {
  if (!m_handle) return false;
  return pthread_kill(*m_handle, 0) != ESRCH;
}

void* Thread::function(void* self) {
  Thread* thread = static_cast<Thread*>(self);
  thread->m_threadId = threadId();
  // Set after the id, so getThreadId() is valid once start() returns true.
  thread->m_started.store(1);
  thread->run();
  return nullptr;
}

uint64_t Thread::threadId() { return OS::getThreadId(); }

timespec Thread::sleepInterval(unsigned long ms) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  // 1500 ms gives 1 s and 500000000 ns, keeping tv_nsec below one billion as nanosleep requires.
  ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000UL);
  return ts;
}

void Thread::sleep(unsigned long ms) {
  timespec req = sleepInterval(ms);
  timespec rem;
  // A signal must not cut the wait short.
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void Thread::yield() { sched_yield(); }
