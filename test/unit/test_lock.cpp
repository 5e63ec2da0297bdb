// The re-entrant critical section and the global lock guard.
#include <gtest/gtest.h>
#include <errno.h>
#include <pthread.h>

#include <thread>
#include <vector>

#include "CriticalSection.h"
#include "Thread.h"
#include "ThreadBlock.h"

namespace {

// Whether another thread could take the underlying mutex right now.
bool mutexFreeForOthers(CriticalSection& section) {
  bool free = false;
  std::thread t([&] {
    int rc = pthread_mutex_trylock(section.handle());
    free = rc == 0;
    if (rc == 0) pthread_mutex_unlock(section.handle());
  });
  t.join();
  return free;
}

bool otherThreadHasLock(CriticalSection& section) {
  bool has = true;
  std::thread t([&] { has = section.hasLock(); });
  t.join();
  return has;
}

TEST(CriticalSection, ReentrantForTheOwnerAndFreeOnlyAfterTheLastLevel) {
  CriticalSection section;
  EXPECT_FALSE(section.hasLock());
  EXPECT_TRUE(mutexFreeForOthers(section));

  section.lock();
  section.lock();
  section.lock();
  EXPECT_TRUE(section.hasLock());
  EXPECT_FALSE(otherThreadHasLock(section));
  EXPECT_FALSE(mutexFreeForOthers(section));

  section.unlock();
  section.unlock();
  EXPECT_TRUE(section.hasLock());
  EXPECT_FALSE(mutexFreeForOthers(section));

  section.unlock();
  EXPECT_FALSE(section.hasLock());
  EXPECT_TRUE(mutexFreeForOthers(section));
}

TEST(CriticalSection, LockerHoldsForItsScopeAndIgnoresNull) {
  CriticalSection section;
  {
    CriticalSection::Locker outer(&section);
    {
      CriticalSection::Locker inner(&section);
      EXPECT_TRUE(section.hasLock());
    }
    EXPECT_TRUE(section.hasLock());
    CriticalSection::Locker none(nullptr);
  }
  EXPECT_FALSE(section.hasLock());
  EXPECT_TRUE(mutexFreeForOthers(section));
}

TEST(CriticalSection, AddAndSubLockReturnTheNewDepth) {
  CriticalSection section;
  section.lock();
  EXPECT_EQ(section.addLock(2), 3);
  EXPECT_EQ(section.subLock(1), 2);
  EXPECT_EQ(section.subLock(1), 1);
  EXPECT_TRUE(section.hasLock());
  section.unlock();
  EXPECT_FALSE(section.hasLock());
  EXPECT_TRUE(mutexFreeForOthers(section));
}

TEST(CriticalSection, SecondThreadWaitsUntilTheOwnerReleasesEveryLevel) {
  CriticalSection section;
  section.lock();
  section.lock();
  std::atomic<int> stage(0);
  std::thread other([&] {
    stage.store(1);
    section.lock();  // blocks until both levels are gone
    stage.store(2);
    EXPECT_TRUE(section.hasLock());
    section.unlock();
  });
  while (stage.load() == 0) Thread::yield();
  section.unlock();
  Thread::sleep(10);
  // Still held at one level: the other thread cannot have entered.
  EXPECT_EQ(stage.load(), 1);
  section.unlock();
  other.join();
  EXPECT_EQ(stage.load(), 2);
  EXPECT_FALSE(section.hasLock());
}

TEST(CriticalSection, ExcludesOtherThreadsUnderContention) {
  CriticalSection section;
  long counter = 0;  // deliberately not atomic
  const int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CriticalSection::Locker outer(&section);
        CriticalSection::Locker inner(&section);
        long v = counter;
        counter = v + 1;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  EXPECT_FALSE(section.hasLock());
}

TEST(CThreadBlock, GuardAndStaticsShareTheGlobalLock) {
  EXPECT_FALSE(CThreadBlock::m_mutex.hasLock());
  {
    CThreadBlock guard;
    EXPECT_TRUE(CThreadBlock::m_mutex.hasLock());
    CThreadBlock::lock();
    {
      CThreadBlock nested;
      EXPECT_FALSE(mutexFreeForOthers(CThreadBlock::m_mutex));
    }
    CThreadBlock::unlock();
    EXPECT_TRUE(CThreadBlock::m_mutex.hasLock());
  }
  EXPECT_FALSE(CThreadBlock::m_mutex.hasLock());
  EXPECT_TRUE(mutexFreeForOthers(CThreadBlock::m_mutex));
}

}  // namespace
