// Call records and the trace writer inside one process: the test process records into a trace
// file of its own (configuration in a fresh working directory) and reads back what it wrote.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "OSFuncs.h"
#include "ThreadBlock.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "TraceFileEnvironment.h"
#include "TraceReader.h"
#include "TraceRecordManager.h"
#include "trace/egl/Tracker.h"

using moxtest::ByteCursor;
using moxtest::TempDir;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace {

// Records calls through CTraceBlock into the process's one trace file, then parses that file and
// compares ids, payloads and offsets. The usual path is to note the file position, let scoped
// blocks commit as they are destroyed, and hand that position to recordsSince. The last writer's
// thread id, the compression setting, the global lock and the open file are shared by all tests.
// Tests therefore call claimWriter when a thread-switch record would disturb the expected bytes,
// and reopen the file with a new header after ending it with a footer.
constexpr unsigned short kThreadSwitch = 1;
constexpr unsigned short kBracket = 2;
constexpr unsigned short kGlClear = 2016;
constexpr unsigned short kGlFinish = 2045;
constexpr unsigned short kGlFlush = 2046;

// Registered during static initialization, so the environment is in place before the tests run.
// GoogleTest owns the object and deletes it.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new moxtest::TraceFileEnvironment("unit.moxtrace"));

uint64_t position() { return CTraceConfig::getTraceFilePosition(); }

std::vector<uint8_t> fileBytes() {
  std::vector<uint8_t> bytes;
  TraceReader::readFile("unit.moxtrace", bytes);
  return bytes;
}

// The records written since the file position from.
std::vector<TraceRecord> recordsSince(uint64_t from) {
  std::vector<TraceRecord> out;
  std::string error;
  const std::vector<uint8_t> bytes = fileBytes();
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(TraceReader::parseRecords(bytes, from, bytes.size(), out, nullptr, nullptr, error)) << error;
  return out;
}

std::vector<uint16_t> idsOf(const std::vector<TraceRecord>& records) {
  std::vector<uint16_t> ids;
  for (const TraceRecord& r : records) ids.push_back(r.id);
  return ids;
}

// Gives 0 when the payload is not exactly 8 bytes, so a malformed switch record fails the
// comparison with a real thread id.
uint64_t switchTarget(const TraceRecord& r) {
  uint64_t tid = 0;
  if (r.payload.size() == 8) std::memcpy(&tid, r.payload.data(), 8);
  return tid;
}

// The next record of this thread needs no thread-switch record.
void claimWriter() { CTraceConfig::setLastThreadId(OS::getThreadId()); }

// True when another thread can take the global lock right now.
bool lockIsFree() {
  // The probe needs a thread of its own: records nest, so the holder can take the lock again and a
  // try from the calling thread would prove nothing. The join makes the result ready before it is
  // read.
  bool free = false;
  std::thread([&] {
    if (pthread_mutex_trylock(CThreadBlock::m_mutex.handle()) == 0) {
      free = true;
      pthread_mutex_unlock(CThreadBlock::m_mutex.handle());
    }
  }).join();
  return free;
}

// The same seed gives the same bytes, so a failure can be repeated. The state wraps at 32 bits and
// its top byte is used, since the low bits of such a generator repeat after short periods.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// ---------------------------------------------------------------------------------------------

TEST(CallRecord, EmptyRecordIsSixBytesAndValuesFollowTheId) {
  claimWriter();
  const uint64_t from = position();
  { CTraceBlock finish(kGlFinish); }
  {
    CTraceBlock clear(kGlClear);
    clear.AppendValue(uint32_t(0));
    clear.AppendValue(uint32_t(0x4100));
    const unsigned char raw[3] = {9, 8, 7};
    clear.AppendValue(3, raw);
    // The block size counts the 2-byte id and the payload, 13 bytes here, but not the 4-byte size
    // word in front of them.
    EXPECT_EQ(2u + 4u + 4u + 3u, clear.getBlockSize());
  }
  const std::vector<uint8_t> bytes = fileBytes();
  ASSERT_EQ(from + 6 + 6 + 11, bytes.size());
  // The size word counts the payload alone, 0 and then 11, and numbers are little-endian: 2045 is
  // 0x07FD and stands as FD 07, 2016 is 0x07E0 and stands as E0 07.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0xFD, 0x07, 11, 0, 0, 0, 0xE0, 0x07, 0, 0, 0, 0, 0x00, 0x41, 0, 0, 9,
                                  8, 7}),
            std::vector<uint8_t>(bytes.begin() + from, bytes.end()));
}

TEST(CallRecord, ThreadSwitchPrecedesEveryChangeOfWriterOnly) {
  const uint64_t self = OS::getThreadId();
  // No thread here has id 0, so the first record must be preceded by a switch.
  CTraceConfig::setLastThreadId(0);
  const uint64_t from = position();
  { CTraceBlock a(kGlFinish); }
  { CTraceBlock b(kGlFlush); }
  uint64_t other = 0;
  std::thread([&] {
    other = OS::getThreadId();
    CTraceBlock c(kGlFinish);
  }).join();
  { CTraceBlock d(kGlFlush); }
  // The overrides: a forced switch for the same thread, and records attributed elsewhere.
  CTraceBlock::m_overRideFirstProc = true;
  { CTraceBlock e(kGlFinish); }
  // The flag serves one record: writing the forced switch clears it.
  EXPECT_FALSE(CTraceBlock::m_overRideFirstProc);
  // Two records are attributed to 42, but just the first needs a switch, as the second finds 42
  // already the last writer.
  CTraceBlock::m_threadIdOverRide = 42;
  { CTraceBlock f(kGlFinish); }
  { CTraceBlock g(kGlFinish); }
  // Zero turns the override off. The next record belongs to this thread again and needs a switch
  // back from 42.
  CTraceBlock::m_threadIdOverRide = 0;
  { CTraceBlock h(kGlFlush); }

  const std::vector<TraceRecord> r = recordsSince(from);
  // The switches stand at indexes 0, 3, 5, 7, 9 and 12: the first record, the other thread, the
  // return, the forced one, thread 42 and the return from it. Records b and g follow their own
  // writer and have none.
  ASSERT_EQ((std::vector<uint16_t>{1, kGlFinish, kGlFlush, 1, kGlFinish, 1, kGlFlush, 1, kGlFinish, 1, kGlFinish,
                                   kGlFinish, 1, kGlFlush}),
            idsOf(r));
  EXPECT_EQ(self, switchTarget(r[0]));
  EXPECT_EQ(other, switchTarget(r[3]));
  EXPECT_NE(self, other);
  EXPECT_EQ(self, switchTarget(r[5]));
  EXPECT_EQ(self, switchTarget(r[7]));
  EXPECT_EQ(42u, switchTarget(r[9]));
  EXPECT_EQ(self, switchTarget(r[12]));
  // 4 bytes of size word, 2 of id and 8 of thread id.
  EXPECT_EQ(14u, r[1].offset - r[0].offset) << "a thread switch is 14 bytes";
}

TEST(CallRecord, DataBlocksStandWhereTheyWereAppended) {
  CTraceConfig::setUseCompression(false);
  claimWriter();
  const uint64_t from = position();
  // Declared outside the record's scope because AppendData may keep just a reference; the bytes
  // must stay valid until the record commits.
  const char block[5] = {'a', 'b', 'c', 'd', 'e'};
  {
    CTraceBlock b(kGlClear);
    b.AppendValue(uint32_t(0x11111111));
    b.AppendData(sizeof block, block, true);  // compression is off: written as it is
    EXPECT_EQ(2u + 4u + 5u, b.getBlockSize());
    b.AppendValue(uint16_t(0x2222));
    b.AppendData(0, block, false);  // nothing at all
    b.AppendData(7, nullptr, false);  // takes a place, writes nothing
    // Neither the empty block nor the null one adds to the size, even though the null one was
    // given a length of 7.
    EXPECT_EQ(2u + 4u + 5u + 2u, b.getBlockSize());
    b.AppendData(sizeof block, block, false);
    b.AppendValue(uint8_t(0x33));
  }
  const std::vector<TraceRecord> r = recordsSince(from);
  ASSERT_EQ(1u, r.size());
  // The payload is 4 + 5 + 2 + 5 + 1 = 17 bytes, with values and blocks in the order of the append
  // calls.
  EXPECT_EQ((std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 'a', 'b', 'c', 'd', 'e', 0x22, 0x22, 'a', 'b', 'c', 'd', 'e',
                                  0x33}),
            r[0].payload);
}

TEST(CallRecord, CompressedBlocksInflateToTheirBytesAndTheSizeWordIsTheirs) {
  CTraceConfig::setUseCompression(true);
  const std::vector<uint8_t> zeros(65536, 0);
  const std::vector<uint8_t> text(1000, 'x');
  // Noise hardly shrinks, so the compressed output stays about as long as the input of 2109497
  // bytes.
  const std::vector<uint8_t> big = noise(2 * 1024 * 1024 + 12345, 3);  // output in several pieces
  struct Case {
    const char* name;
    const void* data;
    unsigned size;
    size_t expectedSize;
  } cases[] = {
      {"null", nullptr, 500, 0},
      {"zeros", zeros.data(), unsigned(zeros.size()), zeros.size()},
      {"text", text.data(), unsigned(text.size()), text.size()},
      {"noise", big.data(), unsigned(big.size()), big.size()},
  };
  // Records that also go out as a stream cannot be patched afterwards: their size word must be
  // right from the start.
  for (const bool streaming : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (streaming ? " streaming" : ""));
    // Set before the record is opened, so the whole record is built in the mode under test.
    CTraceConfig::getData()->m_sendingOverNetwork = streaming;
    claimWriter();
    const uint64_t from = position();
    {
      CTraceBlock b(kGlClear);
      b.AppendValue(uint32_t(0xA5A5A5A5));
      b.AppendData(c.size, c.data, true);
      b.AppendValue(uint32_t(0x5A5A5A5A));
    }
    const std::vector<TraceRecord> r = recordsSince(from);
    ASSERT_EQ(1u, r.size());
    std::vector<uint8_t> data;
    size_t used = 0;
    // Offset 4 skips the leading 0xA5A5A5A5. The call reports how many payload bytes the stream
    // took, which locates the value behind it.
    ASSERT_TRUE(TraceReader::inflateAt(r[0].payload, 4, data, used));
    ASSERT_EQ(c.expectedSize, data.size());
    if (c.data) {
      EXPECT_EQ(0, std::memcmp(c.data, data.data(), data.size()));
    } else {
      EXPECT_EQ(8u, used) << "the stream of nothing";
    }
    // Ties the size word to the compressed length: the null case has 4 + 8 + 4 = 16 payload bytes,
    // whatever length was passed with the null pointer.
    ASSERT_EQ(4 + used + 4, r[0].payload.size());
    uint32_t tail = 0;
    std::memcpy(&tail, &r[0].payload[4 + used], 4);
    EXPECT_EQ(0x5A5A5A5Au, tail);
  }
  // Both settings are global to the process, so they are put back for the tests that follow.
  CTraceConfig::getData()->m_sendingOverNetwork = false;
  CTraceConfig::setUseCompression(false);
}

TEST(CallRecord, RecordOpenedInsideARecordIsEmptyAndReturnsItsLockLevel) {
  ASSERT_TRUE(lockIsFree());
  claimWriter();
  const uint64_t from = position();
  {
    CTraceBlock outer(kGlClear);
    outer.AppendValue(uint32_t(1));
    {
      CTraceBlock inner(kGlFinish);
      // A block opened while this thread already has one open is recursive: it ignores its
      // appends, keeps size 0 and writes no record.
      EXPECT_TRUE(inner.IsCallRecursive());
      EXPECT_EQ(0u, inner.getBlockSize());
      inner.AppendValue(uint32_t(99));
      inner.AppendData(4, "abcd", false);
      EXPECT_EQ(0u, inner.getBlockSize());
    }
    EXPECT_FALSE(outer.IsCallRecursive());
    EXPECT_TRUE(CThreadBlock::m_mutex.hasLock());
    // The inner block gave back its own level alone. If it released the lock completely, another
    // thread could commit in the middle of the outer record.
    EXPECT_FALSE(lockIsFree());
    outer.AppendValue(uint32_t(2));
  }
  EXPECT_FALSE(CThreadBlock::m_mutex.hasLock());
  EXPECT_TRUE(lockIsFree());
  const std::vector<TraceRecord> r = recordsSince(from);
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(kGlClear, r[0].id);
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}), r[0].payload);
}

// A record whose size word cannot hold its length is dropped whole rather than written with a
// size that misplaces every later record. The blocks are only referenced, so none is read.
TEST(CallRecord, RecordLongerThanItsSizeWordIsDropped) {
  claimWriter();
  const uint64_t from = position();
  static const char somewhere[1] = {0};
  // Capture must start before the block's scope ends, because the message is printed when the
  // destructor tries to commit.
  testing::internal::CaptureStdout();
  {
    CTraceBlock b(kGlClear);
    b.AppendData(0xFFFFFFF0u, somewhere, false);
    // Each length fits 32 bits but the sum does not: 0xFFFFFFF0 + 0x100 = 0x1000000F0. Cut to 32
    // bits it would be 0xF0, a believable small size, so the total has to be checked without
    // wrapping.
    b.AppendData(0x100u, somewhere, false);
    b.AppendValue(uint32_t(1));
  }
  { CTraceBlock next(kGlFinish); }
  EXPECT_EQ("ERROR: Dropped the record of call 2016: out of memory or larger than 4 GiB\n",
            testing::internal::GetCapturedStdout());
  // Dropping a record must release the lock like a commit does, or other threads would wait
  // forever.
  EXPECT_TRUE(lockIsFree());
  EXPECT_EQ((std::vector<uint16_t>{kGlFinish}), idsOf(recordsSince(from)));
}

TEST(CallRecord, FlushCommitsOnceAndCancelWritesNothing) {
  claimWriter();
  const uint64_t from = position();
  {
    CTraceBlock b(kGlFinish);
    // Commits at once and gives up the lock, although the block object lives on until the end of
    // its scope.
    b.flush();
    EXPECT_FALSE(CThreadBlock::m_mutex.hasLock());
    EXPECT_EQ(from + 6, position());
    // The block is empty after the first flush, so neither this call nor the destructor writes the
    // record again.
    b.flush();
    EXPECT_EQ(0u, b.getBlockSize());
  }
  {
    CTraceBlock c(kGlClear);
    c.AppendValue(uint32_t(5));
    // Discards the record and releases the lock; the destructor then has nothing to commit.
    c.cancel();
    EXPECT_FALSE(CThreadBlock::m_mutex.hasLock());
  }
  {
    CTraceBlock d(kGlClear);
    d.AppendValue(uint32_t(5));
    // Starts the record over under a new id: the 5 appended before is gone and the payload holds
    // the 6 alone.
    d.ClearBlock(kGlFlush);
    d.AppendValue(uint16_t(6));
  }
  EXPECT_TRUE(lockIsFree());
  const std::vector<TraceRecord> r = recordsSince(from);
  ASSERT_EQ((std::vector<uint16_t>{kGlFinish, kGlFlush}), idsOf(r));
  EXPECT_EQ((std::vector<uint8_t>{6, 0}), r[1].payload);
}

TEST(TraceWriter, ReopenedTraceStartsWithHeaderAndThreadSwitch) {
  CTraceRecordManager& mgr = *CTraceRecordManager::Instance();
  { CTraceBlock before(kGlFinish); }
  mgr.TraceClose(false);
  EXPECT_FALSE(mgr.IsFileOpen());
  // With no file open the seek reports failure with a nonzero result, and the position reads as 0.
  EXPECT_EQ(1, mgr.SeekTo(0, SEEK_SET));
  EXPECT_EQ(0u, mgr.GetFilePosition());
  { CTraceBlock lost(kGlFinish); }  // no file: nothing to write to

  ASSERT_TRUE(mgr.TraceOpen());
  // The header has to follow the open and come before any record, because the reader parses the
  // file from its header on.
  ASSERT_TRUE(mgr.WriteFileHeader());
  { CTraceBlock after(kGlFlush); }
  EXPECT_EQ(0, mgr.SeekTo(0, SEEK_END));

  TraceReader reader;
  ASSERT_TRUE(reader.parse(fileBytes())) << reader.error();
  // The switch is there although the same thread wrote last in the old file: a new file must name
  // its first writer itself. The record made while no file was open left no trace.
  ASSERT_EQ((std::vector<uint16_t>{kThreadSwitch, kGlFlush}), idsOf(reader.records()));
  EXPECT_EQ(OS::getThreadId(), switchTarget(reader.records()[0]));
  EXPECT_EQ(reader.header().size + 14 + 6, mgr.GetBytesWritten());
  EXPECT_FALSE(reader.hasFooter());

  ASSERT_TRUE(mgr.WriteFileFooter(0));
  ASSERT_TRUE(reader.parse(fileBytes())) << reader.error();
  EXPECT_TRUE(reader.hasFooter());
  // Leave a fresh trace for the tests that follow.
  ASSERT_TRUE(mgr.TraceOpen());
  // Needed because records committed after a footer are not written, which would leave later tests
  // with nothing to read back.
  ASSERT_TRUE(mgr.WriteFileHeader());
}

// Without EGL objects a thread's state is its bound API (eglBindAPI, 1030).
TEST(TraceWriter, SnapshotBracketsAreEmptyRecordsAndEachThreadWritesItsStateOnce) {
  constexpr unsigned short kBindApi = 1030;
  CTraceRecordManager& mgr = *CTraceRecordManager::Instance();
  claimWriter();
  uint64_t from = position();
  mgr.saveState();
  mgr.saveThreadState();  // this thread's state went out with the snapshot
  EXPECT_EQ((std::vector<uint16_t>{kBracket, kBindApi, kBracket}), idsOf(recordsSince(from)));
  for (const TraceRecord& r : recordsSince(from)) {
    if (r.id == kBracket) {
      EXPECT_TRUE(r.payload.empty());
    }
  }

  // Another thread's state goes out once per snapshot, the second snapshot included.
  for (int snapshot = 1; snapshot <= 2; ++snapshot) {
    // Taken before the position is noted, so the snapshot's own records stay out of the range
    // compared below.
    if (snapshot == 2) mgr.saveState();
    from = position();
    std::thread([&] {
      mgr.saveThreadState();
      mgr.saveThreadState();
    }).join();
    EXPECT_EQ((std::vector<uint16_t>{kThreadSwitch, kBracket, kBindApi, kBracket}), idsOf(recordsSince(from)))
        << "snapshot " << snapshot;
  }
}

// The footer comes from whichever thread's call ends the frame window, while other threads may
// be committing records; it must land between records and stay the last bytes of its file.
TEST(TraceWriter, FooterEndsItsFileWhileOtherThreadsGoOnCommitting) {
  CTraceConfig::setUseCompression(false);
  const uint64_t from = position();
  const std::vector<uint8_t> big(64 * 1024, 0x5C);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    // The writer's calls were all decided for this file.
    CTraceBlock::setDecidedFile(CTraceConfig::getTraceFileSerial());
    // The count rises after flush returns, so it covers records that were handled, including those
    // the footer caused to be dropped.
    while (!stop.load()) {
      CTraceBlock b(kGlClear);
      b.AppendValue(uint32_t(1));
      b.AppendData(unsigned(big.size()), big.data(), false);
      b.AppendValue(uint32_t(2));
      b.AppendData(unsigned(big.size()), big.data(), false);
      b.flush();
      ++written;
      std::this_thread::yield();
    }
  });
  while (written.load() < 3) std::this_thread::yield();
  for (int i = 0; i < 20; ++i) {
    // Repeated calls still succeed but must not add a second footer or move the first.
    ASSERT_TRUE(CTraceRecordManager::Instance()->WriteFileFooter(0));
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  // Three more commits are awaited after the last footer call, so some records surely arrive when
  // the file has already ended.
  const int before = written.load();
  while (written.load() < before + 3) std::this_thread::yield();
  stop = true;
  writer.join();

  // Whole records, then one footer that ends the file.
  const std::vector<uint8_t> bytes = fileBytes();
  std::vector<TraceRecord> records;
  bool footer = false;
  std::string error;
  ASSERT_TRUE(TraceReader::parseRecords(bytes, from, bytes.size(), records, &footer, nullptr, error)) << error;
  EXPECT_TRUE(footer);
  size_t clears = 0;
  for (const TraceRecord& r : records) {
    // Switch records are allowed because the writer thread was not the last one to write when it
    // started.
    ASSERT_TRUE(r.id == kGlClear || r.id == kThreadSwitch) << "id " << r.id << " at " << r.offset;
    if (r.id == kGlClear) {
      // Each record holds 4 + 65536 + 4 + 65536 = 131080 bytes; a footer landing inside one would
      // break this length or the parse.
      ASSERT_EQ(4 + big.size() + 4 + big.size(), r.payload.size());
      ++clears;
    }
  }
  EXPECT_GE(clears, 3u);
  EXPECT_LT(clears, size_t(written.load())) << "records committed after the footer were written";

  // Leave a fresh trace for the tests that follow.
  ASSERT_TRUE(CTraceRecordManager::Instance()->TraceOpen());
  ASSERT_TRUE(CTraceRecordManager::Instance()->WriteFileHeader());
}

// A call decided while one file was open may commit after another has replaced it: its record
// belongs to neither. The next decision is for the new file.
TEST(TraceWriter, RecordDecidedForAReplacedFileIsDropped) {
  CTraceRecordManager& mgr = *CTraceRecordManager::Instance();
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  auto waitFor = [&](int s) {
    std::unique_lock<std::mutex> lock(m);
    // Comparing with >= lets a thread that arrives after the notification pass without waiting.
    cv.wait(lock, [&] { return step >= s; });
  };
  auto advance = [&](int s) {
    std::lock_guard<std::mutex> lock(m);
    step = s;
    cv.notify_all();
  };
  std::thread caller([&] {
    // The caller decides for the old file and signals 1; the main thread replaces the file and
    // signals 2; only then does the caller commit its stale record.
    CTraceBlock::setDecidedFile(CTraceConfig::getTraceFileSerial());
    advance(1);
    waitFor(2);
    { CTraceBlock stale(kGlFinish); }
    // Without a new decision the next record would still count as one for the replaced file and be
    // dropped too.
    CTraceBlock::setDecidedFile(CTraceConfig::getTraceFileSerial());
    { CTraceBlock fresh(kGlFlush); }
  });
  waitFor(1);
  // Read while the caller waits for step 2 and before the reopening, so it is the same serial the
  // caller decided for.
  const uint32_t oldFile = CTraceConfig::getTraceFileSerial();
  ASSERT_TRUE(mgr.TraceOpen());
  ASSERT_TRUE(mgr.WriteFileHeader());
  EXPECT_NE(oldFile, CTraceConfig::getTraceFileSerial());
  const uint64_t from = position();
  advance(2);
  caller.join();
  EXPECT_EQ((std::vector<uint16_t>{kThreadSwitch, kGlFlush}), idsOf(recordsSince(from)));
}

TEST(TraceWriter, StateTrackersNeedACurrentContext) {
  EXPECT_EQ(nullptr, egl::GetTracker().getCurrentContext());
  testing::internal::CaptureStdout();
  // Each getter prints its own two lines and returns null; the expected text relies on the ES 2
  // call coming first.
  EXPECT_EQ(nullptr, egl::GetEs2State());
  EXPECT_EQ(nullptr, egl::GetEs1State());
  EXPECT_EQ(
      "Failed to retrieve the OpenGL ES 2 state as there is no current context (we may crash)\n"
      "This can occur if an OpenGL ES call is made on a thread without a current context or the EGL calls aren't "
      "going through MOXTrace's libEGL\n"
      "Failed to retrieve the OpenGL ES 1 state as there is no current context (we may crash)\n"
      "This can occur if an OpenGL ES call is made on a thread without a current context or the EGL calls aren't "
      "going through MOXTrace's libEGL\n",
      testing::internal::GetCapturedStdout());
}

TEST(TraceWriter, HostCalledAndSucceededNeedsAllThree) {
  // Counts through all eight combinations. For example, 6 is binary 110: the host is called and
  // the call succeeded, but checkError is off, so the result is false.
  for (int bits = 0; bits < 8; ++bits) {
    CTraceConfig::SFunctionConfig config;
    config.checkError = bits & 1;
    config.hostCalling = bits & 2;
    EXPECT_EQ(bits == 7, HostCalledAndSucceeded(config, bits & 4)) << bits;
  }
}

// A finishing library frees the calling thread's buffer only; live threads keep theirs until
// they exit (the key's destructor). Run under AddressSanitizer this catches a freed buffer
// that is still in use.
TEST(ThreadBlocks, FinishingFreesOnlyTheCallingThreadsBuffer) {
  { CTraceBlock mine(kGlFinish); }
  // The buffer hangs on a thread-specific key and exists once the thread has made a record.
  ASSERT_NE(nullptr, pthread_getspecific(g_ThreadTraceBlockKey));

  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::atomic<int> waiting{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      { CTraceBlock first(kGlFlush); }
      ++waiting;
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return go; });
      // Unlocking first lets the four threads record side by side instead of one after another
      // under this mutex.
      lock.unlock();
      for (int k = 0; k < 20; ++k) {
        CTraceBlock again(kGlClear);
        again.AppendValue(uint32_t(k));
      }
    });
  }
  // Threads that come and go while the library finishes.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      for (int k = 0; k < 50; ++k) {
        CTraceBlock brief(kGlFinish);
      }
    });
  while (waiting.load() < 4) std::this_thread::yield();
  // Kept for a pointer comparison only; the buffer is freed below and must not be dereferenced
  // through it.
  STraceBlockImpl* const mineBefore = static_cast<STraceBlockImpl*>(pthread_getspecific(g_ThreadTraceBlockKey));

  FreeCallingThreadTraceBlock();
  EXPECT_EQ(nullptr, pthread_getspecific(g_ThreadTraceBlockKey));
  // Not compared with null, since the brief threads may still be recording and can set this shared
  // pointer to a buffer of their own.
  EXPECT_NE(mineBefore, g_pThreadTraceBlock);

  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the mutex, so a thread between checking the flag and going to sleep cannot miss
    // the wake-up.
    go = true;
  }
  cv.notify_all();
  for (auto& t : threads) t.join();
  EXPECT_EQ(nullptr, g_pThreadTraceBlock) << "an exiting thread left the pointer on its freed buffer";

  // The calling thread gets a new buffer with its next record.
  claimWriter();
  const uint64_t from = position();
  { CTraceBlock later(kGlFinish); }
  EXPECT_NE(nullptr, pthread_getspecific(g_ThreadTraceBlockKey));
  EXPECT_EQ((std::vector<uint16_t>{kGlFinish}), idsOf(recordsSince(from)));
}

}  // namespace
