// Thin wrapper of a POSIX thread, and the kernel-thread-id, sleep and yield helpers.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

class Thread {
 public:
  static constexpr uint64_t NO_ID = 0xFFFFFFFFFFFFFFFFull;

  Thread();
  // Frees the handle; it neither stops nor joins a running thread.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts run() on a new thread; false when one is still running or creation failed.
  virtual bool start();
  // Asks run() to return; run() polls stopRequested().
  virtual void stop();
  virtual void run() = 0;

  // Requests a stop and joins the thread when one was started.
  void wait();
  bool isRunning() const;
  uint64_t getThreadId() const { return m_threadId; }
  bool stopRequested() const { return m_stopRequested.load(); }

  // The caller's kernel thread id (gettid), not its pthread handle.
  static uint64_t threadId();
  static void sleep(unsigned long ms);
  static void yield();
  // The interval sleep() waits for ms milliseconds.
  static timespec sleepInterval(unsigned long ms);

 protected:
  static void* function(void* self);

  pthread_t* m_handle;
  std::atomic<int32_t> m_started;
  uint64_t m_threadId;
  std::atomic<bool> m_stopRequested;
};
