// A link between this process and a peer process on private object names: the peer's
// failures (stopping, stalling, scribbling on shared offsets) must end as broken links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataPathHL.h"
#include "DataPathSharedMem.h"
#include "PeerProcess.h"
#include "RecordingSink.h"
#include "ShmTestUtil.h"

using namespace shmtest;

namespace {

std::string objectName(const std::string& base, const char* group, uint32_t index) {
  char out[kSharedMemNameSize];
  bufMakeName(out, base.c_str(), 1, group, index, 'd');
  return out;
}

// This process is the client (it creates the objects); the peer serves connection 1.
struct ClientSide {
  std::string base;
  CDataPathHerdSharedMem2 herd{nullptr};
  CDataPathSharedMem client{nullptr};
  ~ClientSide() { herd.shutdown(); }
  bool claim(const std::string& baseName) {
    base = baseName;
    return herd.initialise(base.c_str()) && client.DataOpenClient(base.c_str()) &&
           client.DataOpenClientTryAccept() == kDataPathPending;
  }
  bool finish() {
    uint32_t state = kDataPathPending;
    waitFor([&] { return (state = client.DataOpenClientTryAccept()) != kDataPathPending; }, 10000);
    herd.shutdown();
    return state == kDataPathDone;
  }
};

// Collects raw reads until `count` bytes arrived or nothing more comes for a while.
std::string drain(CDataPath& path, size_t count, int timeoutMs) {
  std::string got;
  std::vector<char> in(kSharedMemPayloadSize);
  waitFor([&] {
    uint32_t n = 0;
    if (path.DataReceiveBytes(in.data(), static_cast<uint32_t>(in.size()), &n) == kDataPathFailed)
      return true;
    got.append(in.data(), n);
    return got.size() >= count;
  }, timeoutMs);
  return got;
}

TEST(SharedMemPeer, WriterFillsTwoBuffersWithoutWaitingThenWaitsForTheThird) {
  // The reader in this process reads late (the writer's wait ends when it does) or never
  // (the wait ends at its limit and the link is reported broken; the peer carries on).
  for (const bool readerReads : {true, false}) {
    SCOPED_TRACE(readerReads ? "late reader" : "no reader");
    const std::string base = uniqueBase("fill");
    ShmSweeper sweep(base);
    ClientSide side;
    ASSERT_TRUE(side.claim(base));
    PeerProcess peer({"serve", base, "1", "fill"});
    ASSERT_TRUE(side.finish());
    // Buffers 0 and 1 hold 65,520 bytes; the greeting took the first 5 of them.
    EXPECT_EQ(2 * kSharedMemPayloadSize, 65520u);
    const uint32_t twoBuffers = 2 * kSharedMemPayloadSize - kSharedMemGreetingSize;
    if (readerReads) {
      usleep(300 * 1000);
      EXPECT_EQ(difference(drain(side.client, twoBuffers + 1, 10000), pattern(0, twoBuffers + 1)), "");
      peer.wait();
      EXPECT_TRUE(peer.said("fill=1"));
      EXPECT_TRUE(peer.said("extra=1"));
    } else {
      const moxtest::ChildResult& r = peer.wait();
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_TRUE(peer.said("fill=1"));
      EXPECT_TRUE(peer.said("extra=0"));
      EXPECT_TRUE(peer.said("again=0"));  // a broken link fails at once from then on
      EXPECT_NE(r.out.find("Connection error\n"), std::string::npos);
      // What was written before the wait is all there, and nothing after it.
      EXPECT_EQ(difference(drain(side.client, twoBuffers + 1, 500), pattern(0, twoBuffers)), "");
    }
    EXPECT_EQ(peer.wait().exitCode, 0);
  }
}

TEST(SharedMemPeer, ExactReadOfBytesThatNeverComeEndsAsBrokenLink) {
  struct Case {
    uint32_t written;  // by the peer, which then stays without writing more
    uint32_t asked;    // exact read in this process
  } cases[] = {
      {3, 8},  // bytes missing in the current buffer
      // the writer keeps buffer 0 (full after the greeting and these bytes)
      {kSharedMemPayloadSize - kSharedMemGreetingSize, kSharedMemPayloadSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.written << " of " << c.asked);
    const std::string base = uniqueBase("exact");
    ShmSweeper sweep(base);
    moxtest::TempDir dir;
    ClientSide side;
    ASSERT_TRUE(side.claim(base));
    PeerProcess peer({"serve", base, "1", "write-then-wait", std::to_string(c.written), dir.file("done")});
    DoneSignal done(dir);
    ASSERT_TRUE(side.finish());
    TakeLinkLog();
    std::vector<char> in(c.asked);
    uint32_t result = kDataPathPending;
    ASSERT_TRUE(waitFor([&] {
      return (result = side.client.DataReceiveData(in.data(), c.asked, nullptr)) != kDataPathPending;
    }, 15000));
    EXPECT_EQ(result, kDataPathFailed);
    EXPECT_EQ(difference(std::string(in.data(), c.written), pattern(0, c.written)), "");
    EXPECT_NE(TakeLinkLog().find("Connection error\n"), std::string::npos);
    uint32_t got = 5;
    EXPECT_EQ(side.client.DataReceiveData(in.data(), 1, &got), kDataPathFailed);
    EXPECT_EQ(got, 0u);
    done.raise();
    EXPECT_EQ(peer.wait().exitCode, 0);
    EXPECT_TRUE(peer.said("wrote=1"));
  }
}

TEST(SharedMemPeer, DiscardingAnnouncedBytesThatNeverComeGivesUp) {
  const std::string base = uniqueBase("discard");
  ShmSweeper sweep(base);
  moxtest::TempDir dir;
  ClientSide side;
  ASSERT_TRUE(side.claim(base));
  PeerProcess peer({"serve", base, "1", "partial-block", dir.file("done")});
  DoneSignal done(dir);
  ASSERT_TRUE(side.finish());
  uint32_t word = 0;
  ASSERT_EQ(readExact(side.client, reinterpret_cast<char*>(&word), 4, 10000), kDataPathDone);
  EXPECT_EQ(word, DataPathBlockDescriptionPack(eRcMark, 100));
  EXPECT_FALSE(DataPathDiscardBytes(side.client, 100));
  done.raise();
  EXPECT_EQ(peer.wait().exitCode, 0);
  EXPECT_TRUE(peer.said("wrote=1"));
}

TEST(SharedMemPeer, OffsetsCorruptedByAnotherProcessBreakTheLinkWithoutStrayCopies) {
  struct Case {
    uint32_t readOffset;
    uint32_t writeOffset;
    bool valid;
  } cases[] = {
      {0, 40000, false},
      {10, 5, false},
      {40000, 40000, false},
      {0xFFFFFFFF, 0xFFFFFFFF, false},
      {0, kSharedMemPayloadSize + 1, false},
      {5, 100, true},  // in order and in bounds: read as data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "read " << c.readOffset << " write " << c.writeOffset);
    const std::string base = uniqueBase("corrupt");
    ShmSweeper sweep(base);
    LocalPair pair;
    ASSERT_TRUE(pair.connect(base));
    const std::string sent = pattern(0, 100);
    ASSERT_TRUE(pair.server->DataSendBytes(sent.data(), 100));
    ASSERT_TRUE(pair.client.DataSendBytes(sent.data(), 100));
    for (const char* group : {"D", "U"}) {
      PeerProcess peer({"corrupt", objectName(base, group, 0), std::to_string(c.readOffset),
                        std::to_string(c.writeOffset)});
      ASSERT_EQ(peer.wait().exitCode, 0) << peer.wait().out;
    }
    TakeLinkLog();
    // Reader: the client reads "D".
    std::vector<char> in(2 * kSharedMemBufferSize);
    uint32_t got = 0;
    const uint32_t r = pair.client.DataReceiveData(in.data(), static_cast<uint32_t>(in.size()), &got);
    // Writer: the client writes "U".
    const bool wrote = pair.client.DataSendBytes(sent.data(), 100);
    if (c.valid) {
      EXPECT_EQ(r, kDataPathDone);
      // Payload bytes 5..99: the greeting took 0..4, so these are the first 95 sent.
      EXPECT_EQ(std::string(in.data(), got), sent.substr(0, 95));
      EXPECT_TRUE(wrote);
      continue;
    }
    EXPECT_EQ(r, kDataPathFailed);
    EXPECT_EQ(got, 0u);
    EXPECT_NE(TakeLinkLog().find("Connection error\n"), std::string::npos);
    // The server's own write offset was scribbled on as well.
    EXPECT_EQ(pair.server->DataSendBytes(sent.data(), 1), c.writeOffset <= kSharedMemPayloadSize);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(pair.client.DataReceiveData(in.data(), 4, nullptr), kDataPathFailed);
  }
}

}  // namespace
