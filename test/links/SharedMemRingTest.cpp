// Both ends of a shared-memory link inside one process, on private object names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataPathHL.h"
#include "DataPathSharedMem.h"
#include "ShmTestUtil.h"

using namespace shmtest;

namespace {

std::string name(const std::string& base, uint32_t number, const char* letter, uint32_t index,
                 char suffix) {
  char out[kSharedMemNameSize];
  bufMakeName(out, base.c_str(), number, letter, index, suffix);
  return out;
}

// Whether someone holds the mutex of a buffer object, probed through a mapping of our own.
bool mutexHeld(const std::string& objectName) {
  CMutex probe;
  if (!bufOpenOrCreateMutex(probe, false, objectName.c_str())) return false;
  const bool free = bufLockMutex(probe, false);
  bufUnlockMutex(probe);
  bufDestMutex(probe);
  return !free;
}

TEST(SharedMemNames, FollowBaseNumberGroupIndexAndKind) {
  const std::string base = kSharedMemBaseName;
  EXPECT_EQ(name(base, 0, "N", 0, 'd'), "/MOXPerfServerVsAppLib0N0d");
  EXPECT_EQ(name(base, 0, "N", 0, 'm'), "/MOXPerfServerVsAppLib0N0m");
  EXPECT_EQ(name(base, 1, "U", 0, 'd'), "/MOXPerfServerVsAppLib1U0d");
  EXPECT_EQ(name(base, 12, "D", 2, 'm'), "/MOXPerfServerVsAppLib12D2m");
  EXPECT_EQ(name(base, 3, "U", 13, 'd'), "/MOXPerfServerVsAppLib3U3d");
  const std::string longBase(600, 'x');
  EXPECT_EQ(name(longBase, 7, "D", 1, 'd'), std::string(501, 'x') + "7D1d");
  // Never beyond the name buffer.
  EXPECT_EQ(name(longBase, 4294967295u, "D", 1, 'd'), std::string(501, 'x') + "4294967295");
}

TEST(SharedMemLink, ClientCreatesSixBuffersAndRemovesThemOnClose) {
  const std::string base = uniqueBase("objects");
  ShmSweeper sweep(base);
  std::vector<std::string> expected;
  {
    LocalPair pair;
    ASSERT_TRUE(pair.herd.initialise(base.c_str()));
    EXPECT_EQ(shmSize(base + "0N0d"), 256);
    EXPECT_EQ(shmSize(base + "0N0m"), 48);
    ASSERT_TRUE(pair.client.DataOpenClient(base.c_str()));
    ASSERT_EQ(pair.client.DataOpenClientTryAccept(), 1u);
    EXPECT_EQ(pair.client.connection(), 1u);
    for (const char* group : {"U", "D"})
      for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shmSize(name(base, 1, group, i, 'd')), 32768) << group << i;
        EXPECT_EQ(shmSize(name(base, 1, group, i, 'm')), 48) << group << i;
      }
    pair.herd.shutdown();
    EXPECT_FALSE(shmExists(base + "0N0d"));
    EXPECT_FALSE(shmExists(base + "0N0m"));
    // The server only opens: closing its end removes nothing.
    {
      CDataPathSharedMem server(nullptr);
      ASSERT_TRUE(server.DataOpenServer(base.c_str(), 1));
      EXPECT_TRUE(server.DataOpenServerTryAccept());
    }
    EXPECT_EQ(listShm(base).size(), 12u);
    EXPECT_EQ(pair.client.DataOpenClientTryAccept(), 2u);
  }
  EXPECT_TRUE(listShm(base).empty());
}

TEST(SharedMemLink, HandshakeNeedsAnOfferAndOneClaimPerOffer) {
  const std::string base = uniqueBase("claim");
  ShmSweeper sweep(base);
  {
    CDataPathSharedMem lonely(nullptr);
    ASSERT_TRUE(lonely.DataOpenClient(base.c_str()));
    EXPECT_EQ(lonely.DataOpenClientTryAccept(), 0u);  // no server
    EXPECT_TRUE(listShm(base).empty());
  }
  LocalPair pair;
  ASSERT_TRUE(pair.herd.initialise(base.c_str()));
  CDataPathSharedMem first(nullptr), second(nullptr);
  first.DataOpenClient(base.c_str());
  second.DataOpenClient(base.c_str());
  EXPECT_EQ(first.DataOpenClientTryAccept(), 1u);
  EXPECT_EQ(second.DataOpenClientTryAccept(), 0u);  // offer already claimed
  EXPECT_EQ(second.connection(), 0u);
  EXPECT_EQ(first.connection(), 1u);
  EXPECT_EQ(first.DataOpenClientTryAccept(), 1u);  // no answer yet
}

TEST(SharedMemLink, EmptyNameCreatesNothing) {
  CDataPathHerdSharedMem2 herd(nullptr);
  EXPECT_FALSE(herd.initialise(""));
  EXPECT_FALSE(herd.initialise(nullptr));
  EXPECT_FALSE(shmExists("0N0d"));
  EXPECT_FALSE(shmExists("0N0m"));
  EXPECT_EQ(herd.poll(), nullptr);
  herd.shutdown();
}

TEST(SharedMemLink, UnopenedPathRefusesTraffic) {
  CDataPathSharedMem path(nullptr);
  char buf[4];
  uint32_t got = 9;
  EXPECT_TRUE(path.DataSendBytes(buf, 0));
  EXPECT_FALSE(path.DataSendBytes(buf, 4));
  EXPECT_EQ(path.DataReceiveData(buf, 4, &got), 0u);
  EXPECT_EQ(path.DataOpenClientTryAccept(), 0u);
  EXPECT_TRUE(path.DataSendFlush());
}

TEST(SharedMemRing, FullBufferChangesHandsOnlyWhenTheNextByteComes) {
  const std::string base = uniqueBase("handover");
  ShmSweeper sweep(base);
  LocalPair pair;
  ASSERT_TRUE(pair.connect(base));
  const std::string u0 = name(base, 1, "U", 0, 'm'), u1 = name(base, 1, "U", 1, 'm');

  // Raw read of an empty ring.
  std::vector<char> in(2 * kSharedMemPayloadSize);
  uint32_t got = 77;
  EXPECT_EQ(pair.server->DataReceiveData(in.data(), 16, &got), 1u);
  EXPECT_EQ(got, 0u);

  // The greeting took the first bytes of buffer 0; fill exactly what is left.
  const uint32_t room = kSharedMemPayloadSize - kSharedMemGreetingSize;
  const std::string first = pattern(0, room);
  ASSERT_TRUE(pair.client.DataSendBytes(first.data(), room));
  EXPECT_TRUE(mutexHeld(u0));  // a full buffer stays with the writer
  EXPECT_FALSE(mutexHeld(u1));

  // The reader empties buffer 0 but cannot move on while the writer holds it.
  EXPECT_EQ(pair.server->DataReceiveData(in.data(), 40000, &got), 2u);
  EXPECT_EQ(got, room);
  EXPECT_EQ(difference(std::string(in.data(), got), first), "");
  EXPECT_EQ(pair.server->DataReceiveData(in.data(), 40000, &got), 1u);
  EXPECT_EQ(got, 0u);

  ASSERT_TRUE(pair.client.DataSendBytes("z", 1));
  EXPECT_FALSE(mutexHeld(u0));  // released for the reader
  EXPECT_TRUE(mutexHeld(u1));
  EXPECT_EQ(pair.server->DataReceiveData(in.data(), 40000, &got), 2u);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(in[0], 'z');
  EXPECT_TRUE(mutexHeld(u0));  // now the reader's, until it finishes buffer 1
  EXPECT_EQ(pair.client.bytesSent(), kSharedMemPayloadSize + 1);
  EXPECT_EQ(pair.server->bytesReceived(), kSharedMemPayloadSize + 1);  // greeting included
}

TEST(SharedMemRing, StreamsSurviveManyTurnsOfTheRingInBothDirections) {
  const std::string base = uniqueBase("stream");
  ShmSweeper sweep(base);
  LocalPair pair;
  ASSERT_TRUE(pair.connect(base));
  struct Direction {
    CDataPathSharedMem* writer;
    CDataPathSharedMem* reader;
  } directions[] = {{&pair.client, pair.server.get()}, {pair.server.get(), &pair.client}};
  for (const Direction& d : directions) {
    const uint32_t total = 20 * kSharedMemPayloadSize + 12345;
    const std::string data = pattern(0, total);
    std::string received;
    uint32_t written = 0;
    std::vector<char> in(50000);
    const uint32_t chunks[] = {1, 4093, 32760, 9, 30000, 12345};
    size_t step = 0;
    while (received.size() < total) {
      // One thread plays both ends: the writer stays within a buffer of the reader, so it
      // never has to wait for a buffer that only this thread could release.
      const uint32_t n = std::min(chunks[step % 6], total - written);
      if (n > 0 && written - received.size() + n <= kSharedMemPayloadSize) {
        ASSERT_TRUE(d.writer->DataSendBytes(data.data() + written, n));
        written += n;
        ++step;
      }
      uint32_t got = 0;
      const uint32_t r = d.reader->DataReceiveData(in.data(), static_cast<uint32_t>(in.size()), &got);
      ASSERT_NE(r, 0u);
      ASSERT_LE(got, kSharedMemPayloadSize);  // one buffer per raw read at most
      received.append(in.data(), got);
    }
    EXPECT_EQ(difference(received, data), "");
  }
}

TEST(SharedMemRing, ExactReadsAndFramedBlocksCrossBufferBoundaries) {
  const std::string base = uniqueBase("exact");
  ShmSweeper sweep(base);
  LocalPair pair;
  ASSERT_TRUE(pair.connect(base));
  // A block larger than one buffer but within the ring, read exactly on the other side.
  const std::string payload = pattern(3, 50000);
  ASSERT_TRUE(DataPathSend1uintNbytes(pair.client, eRcCounterValues, 99, payload.data(),
                                      static_cast<uint32_t>(payload.size())));
  uint32_t id = 0;
  std::string got;
  ASSERT_TRUE(readBlock(*pair.server, id, got, 5000));
  EXPECT_EQ(id, uint32_t(eRcCounterValues));
  ASSERT_EQ(got.size(), 50004u);
  EXPECT_EQ(difference(got.substr(4), payload), "");

  // Exact raw-transport read (no count pointer) spanning buffers completes at once.
  const std::string more = pattern(0, kSharedMemPayloadSize + 100);
  ASSERT_TRUE(pair.server->DataSendBytes(more.data(), static_cast<uint32_t>(more.size())));
  std::vector<char> in(more.size());
  EXPECT_EQ(pair.client.DataReceiveData(in.data(), static_cast<uint32_t>(in.size()), nullptr), 2u);
  EXPECT_EQ(difference(std::string(in.begin(), in.end()), more), "");
}

}  // namespace
