// Shared pointer, growable array, scoped holder, thread-local pointers and the thread wrapper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "DynArray.h"
#include "OSFuncs.h"
#include "SharedPtr.h"
#include "Thread.h"
#include "ThreadLocalPointer.h"
#include "TraceScopedPtr.h"

namespace {

// Counts its own destructions so ownership rules can be observed.
struct STracked {
  explicit STracked(int* destroyed) : m_destroyed(destroyed) {}
  ~STracked() { ++*m_destroyed; }
  int* m_destroyed;
};

TEST(SharedPtr, NullPointerIsEmptyAndCopiesWithoutCount) {
  SharedPtr<STracked> empty(nullptr);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.get(), nullptr);
  EXPECT_EQ(empty.useCount(), 0);
  SharedPtr<STracked> copy(empty);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.useCount(), 0);
  copy.release();
  empty.release();
  EXPECT_TRUE(empty.empty());
}

TEST(SharedPtr, LastOwnerDeletesTheObject) {
  int destroyed = 0;
  STracked* object = new STracked(&destroyed);
  SharedPtr<STracked> first(object);
  EXPECT_EQ(first.useCount(), 1);
  {
    SharedPtr<STracked> second(first);
    EXPECT_EQ(second.get(), object);
    EXPECT_EQ(first.useCount(), 2);
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(first.useCount(), 1);
  first.release();
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(first.empty());
  first.release();  // releasing an empty pointer does nothing
  EXPECT_EQ(destroyed, 1);
}

TEST(SharedPtr, AssignmentBetweenCoOwnersKeepsTheCount) {
  int destroyed = 0;
  SharedPtr<STracked> a(new STracked(&destroyed));
  SharedPtr<STracked> b(a);
  ASSERT_EQ(a.useCount(), 2);
  b = a;
  EXPECT_EQ(a.useCount(), 2);
  a = a;
  EXPECT_EQ(a.useCount(), 2);
  EXPECT_EQ(destroyed, 0);
}

TEST(SharedPtr, AssignmentReleasesTheOldObjectAndSharesTheNew) {
  int destroyedOld = 0, destroyedNew = 0;
  SharedPtr<STracked> target(new STracked(&destroyedOld));
  SharedPtr<STracked> source(new STracked(&destroyedNew));
  target = source;
  EXPECT_EQ(destroyedOld, 1);
  EXPECT_EQ(destroyedNew, 0);
  EXPECT_EQ(source.useCount(), 2);
  EXPECT_EQ(target.get(), source.get());

  SharedPtr<STracked> empty;
  target = empty;  // giving up the share leaves the other owner alone
  EXPECT_TRUE(target.empty());
  EXPECT_EQ(source.useCount(), 1);
  EXPECT_EQ(destroyedNew, 0);
}

TEST(SharedPtr, ByteBufferIsFreedAsArray) {
  // Under the address sanitizer a single-object delete of this buffer is reported.
  int destroyed = 0;
  {
    SharedPtr<unsigned char> buffer(new unsigned char[4096]);
    buffer.get()[4095] = 7;
    SharedPtr<unsigned char> other(buffer);
    EXPECT_EQ(other.get()[4095], 7);
    SharedPtr<STracked> single(new STracked(&destroyed));
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(DynArray, IndexReachesTheOwnersElements) {
  DynArray<int> array;
  EXPECT_EQ(array.m_data, nullptr);
  EXPECT_EQ(array.m_count, 0u);
  EXPECT_EQ(array.m_capacity, 0u);
  array.m_data = new int[4];
  array.m_capacity = 4;
  for (unsigned i = 0; i < 4; ++i) array[i] = static_cast<int>(i * 10);
  array.m_count = 4;
  EXPECT_EQ(array.m_data[3], 30);
  const DynArray<int>& constView = array;
  EXPECT_EQ(constView[2], 20);
  // The destructor frees the array (the leak checker would report it otherwise).
}

struct SCounted {
  explicit SCounted(int* destroyed) : m_destroyed(destroyed) {}
  virtual ~SCounted() { ++*m_destroyed; }
  int* m_destroyed;
};
struct SDerivedCounted : SCounted {
  SDerivedCounted(int* destroyed, int* derivedDestroyed) : SCounted(destroyed), m_derived(derivedDestroyed) {}
  ~SDerivedCounted() override { ++*m_derived; }
  int* m_derived;
};

TEST(TraceScopedPtr, ResetReplacesAndDestructorDeletes) {
  int destroyed = 0, derivedDestroyed = 0;
  {
    TraceScopedPtr<SCounted> holder;
    EXPECT_EQ(holder.get(), nullptr);
    SCounted* first = new SCounted(&destroyed);
    holder.reset(first);
    EXPECT_EQ(holder.get(), first);
    holder.reset(first);  // storing the held object again keeps it
    EXPECT_EQ(destroyed, 0);
    holder.reset(new SDerivedCounted(&destroyed, &derivedDestroyed));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(derivedDestroyed, 0);
  }
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(derivedDestroyed, 1);  // deleted through the virtual destructor
}

TEST(TraceScopedPtr, ReadingAnEmptyHolderReportsAndYieldsNull) {
  TraceScopedPtr<SCounted> holder;
  testing::internal::CaptureStdout();
  SCounted* p = holder.operator->();
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(out, "Error refering empty TraceScopedPtr\n");

  int destroyed = 0;
  holder.reset(new SCounted(&destroyed));
  testing::internal::CaptureStdout();
  EXPECT_EQ(holder->m_destroyed, &destroyed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---- thread-local core ----

// Records which values were disposed of, in order.
struct SRecordingCleanUp : internal::CleanUp {
  std::vector<void*>* log;
  explicit SRecordingCleanUp(std::vector<void*>* l) : log(l) {}
  void operator()(void* value) override { log->push_back(value); }
};

template <class F>
void onNewThread(F f) {
  std::thread t(f);
  t.join();
}

TEST(ThreadLocal, GetWithoutAnythingSetCreatesNoMap) {
  onNewThread([] {
    int owner = 0;
    EXPECT_EQ(internal::get(&owner), nullptr);
    EXPECT_EQ(internal::os::getValue(), nullptr);
  });
}

TEST(ThreadLocal, SetRulesForEntries) {
  onNewThread([] {
    std::vector<void*> log;
    SRecordingCleanUp cleanUp(&log);
    int owner = 0, v1 = 1, v2 = 2;

    // Both null on a missing entry: only the (empty) map appears.
    internal::set(&owner, nullptr, nullptr, true);
    EXPECT_NE(internal::os::getValue(), nullptr);
    EXPECT_EQ(internal::get(&owner), nullptr);

    internal::set(&owner, &v1, &cleanUp, true);
    EXPECT_EQ(internal::get(&owner), &v1);
    // Without disposeOld the old value is not handed to its clean-up.
    internal::set(&owner, &v2, &cleanUp, false);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(internal::get(&owner), &v2);
    // With disposeOld it is.
    internal::set(&owner, &v1, &cleanUp, true);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], &v2);
    // A clean-up without a value keeps the entry.
    internal::set(&owner, nullptr, &cleanUp, true);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(internal::get(&owner), nullptr);
    // Both null removes it; its value (null) is still handed over first.
    internal::set(&owner, nullptr, nullptr, true);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], nullptr);
    internal::set(&owner, nullptr, nullptr, true);
    EXPECT_EQ(log.size(), 3u);  // no entry any more, nothing to dispose of
  });
}

TEST(ThreadLocal, ThreadExitDisposesEveryValueInOwnerOrder) {
  std::vector<void*> log;
  SRecordingCleanUp cleanUp(&log);
  char owners[4];
  int values[4];
  onNewThread([&] {
    // Inserted out of order; the exit clean-up walks owners in ascending address order.
    const int order[4] = {2, 0, 3, 1};
    for (int i : order) internal::set(&owners[i], &values[i], &cleanUp, true);
  });
  ASSERT_EQ(log.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(log[i], &values[i]) << i;
}

TEST(ThreadLocalPointer, ValuesArePerThread) {
  int destroyed = 0;
  ThreadLocalPointer<STracked> pointer;
  STracked* mine = new STracked(&destroyed);
  pointer.reset(mine);
  STracked* seenThere = mine;
  STracked* theirs = nullptr;
  onNewThread([&] {
    seenThere = pointer.get();
    theirs = new STracked(&destroyed);
    pointer.reset(theirs);
    EXPECT_EQ(pointer.get(), theirs);
  });
  EXPECT_EQ(seenThere, nullptr);
  EXPECT_EQ(destroyed, 1);  // the other thread's value went with it
  EXPECT_EQ(pointer.get(), mine);
}

TEST(ThreadLocalPointer, ResetDeletesTheOldValueOnlyWhenItChanges) {
  int destroyedA = 0, destroyedB = 0;
  {
    ThreadLocalPointer<STracked> pointer;
    EXPECT_EQ(pointer.get(), nullptr);
    STracked* a = new STracked(&destroyedA);
    pointer.reset(a);
    pointer.reset(a);
    EXPECT_EQ(destroyedA, 0);
    EXPECT_EQ(pointer.get(), a);
    pointer.reset(new STracked(&destroyedB));
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(destroyedB, 0);
  }
  // The destructor deletes the calling thread's value.
  EXPECT_EQ(destroyedB, 1);
}

TEST(ThreadLocalPointer, ManyPointersOnManyThreadsAreAllCleanedUp) {
  std::atomic<int> destroyed(0);
  struct SValue {
    std::atomic<int>* counter;
    ~SValue() { ++*counter; }
  };
  const int kThreads = 8, kPointers = 5;
  {
    std::vector<ThreadLocalPointer<SValue>*> pointers;
    for (int i = 0; i < kPointers; ++i) pointers.push_back(new ThreadLocalPointer<SValue>);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (ThreadLocalPointer<SValue>* p : pointers) {
          if (!p->get()) p->reset(new SValue{&destroyed});
        }
        for (ThreadLocalPointer<SValue>* p : pointers) EXPECT_NE(p->get(), nullptr);
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(destroyed.load(), kThreads * kPointers);
    for (ThreadLocalPointer<SValue>* p : pointers) delete p;
  }
}

// ---- thread wrapper ----

class CPollingThread : public Thread {
 public:
  std::atomic<uint64_t> m_seenId{0};
  std::atomic<int> m_loops{0};
  void run() override {
    m_seenId.store(Thread::threadId());
    while (!stopRequested()) {
      ++m_loops;
      Thread::yield();
    }
  }
};

TEST(Thread, StartRunsOnANewKernelThreadUntilStopped) {
  CPollingThread thread;
  EXPECT_EQ(thread.getThreadId(), Thread::NO_ID);
  EXPECT_FALSE(thread.isRunning());
  ASSERT_TRUE(thread.start());
  // start() returns once the new thread has published its id.
  EXPECT_NE(thread.getThreadId(), Thread::NO_ID);
  EXPECT_NE(thread.getThreadId(), Thread::threadId());
  EXPECT_TRUE(thread.isRunning());
  EXPECT_FALSE(thread.start());  // one at a time
  thread.wait();
  EXPECT_EQ(thread.m_seenId.load(), thread.getThreadId());
  EXPECT_FALSE(thread.isRunning());

  // A stopped thread object can run again.
  ASSERT_TRUE(thread.start());
  EXPECT_NE(thread.getThreadId(), Thread::NO_ID);
  thread.stop();
  thread.wait();
  EXPECT_EQ(thread.m_seenId.load(), thread.getThreadId());
}

TEST(Thread, KernelThreadIds) {
  // gtest runs the tests on the main thread, whose kernel id is the process id.
  EXPECT_EQ(Thread::threadId(), static_cast<uint64_t>(getpid()));
  EXPECT_EQ(Thread::threadId(), OS::getThreadId());
  uint64_t other = 0;
  onNewThread([&] { other = Thread::threadId(); });
  EXPECT_NE(other, Thread::threadId());
  EXPECT_NE(other, 0u);
}

TEST(Thread, SleepIntervalSplitsMilliseconds) {
  struct SCase {
    unsigned long ms;
    time_t sec;
    long nsec;
  } cases[] = {
      {0, 0, 0}, {1, 0, 1000000}, {999, 0, 999000000}, {1000, 1, 0}, {1500, 1, 500000000}, {61001, 61, 1000000},
  };
  for (const SCase& c : cases) {
    timespec ts = Thread::sleepInterval(c.ms);
    EXPECT_EQ(ts.tv_sec, c.sec) << c.ms;
    EXPECT_EQ(ts.tv_nsec, c.nsec) << c.ms;
  }
}

TEST(Thread, SleepWaitsAtLeastTheInterval) {
  timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  Thread::sleep(20);
  clock_gettime(CLOCK_MONOTONIC, &after);
  long long elapsedNs = (after.tv_sec - before.tv_sec) * 1000000000LL + (after.tv_nsec - before.tv_nsec);
  EXPECT_GE(elapsedNs, 20000000LL);
}

}  // namespace
