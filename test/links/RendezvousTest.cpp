// The server's acceptor on the fixed rendezvous name with real client processes. Every
// test here uses the one name, so CTest runs them one at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "DataPathHL.h"
#include "DataPathSharedMem.h"
#include "PeerProcess.h"
#include "RecordingSink.h"
#include "ShmTestUtil.h"

using namespace shmtest;

namespace {

const std::string kBase = kSharedMemBaseName;

// Copies the four bytes of each value as they lie in memory, so expected payloads have the same
// byte order as the words the peer sends raw.
std::string u32s(std::initializer_list<uint32_t> values) {
  std::string s;
  for (uint32_t v : values) s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}

// Two groups, three indexes and two kinds give 12 names. For connection 1 they run from the base
// plus "1U0d" to the base plus "1D2m".
std::vector<std::string> connectionObjects(uint32_t connection) {
  std::vector<std::string> names;
  for (const char* group : {"U", "D"})
    for (int i = 0; i < 3; ++i)
      for (const char* kind : {"d", "m"})
        names.push_back(kBase + std::to_string(connection) + group + std::to_string(i) + kind);
  return names;
}

class Rendezvous : public testing::Test {
 protected:
  // Drops messages left by an earlier test in the same process, because the tests compare the log
  // with exact text.
  void SetUp() override { TakeLinkLog(); }
  ShmSweeper m_sweep{kBase};
};

// Accepts connections until `count` greeted paths exist.
bool acceptClients(CDataPathHerdSharedMem2& herd, std::vector<std::unique_ptr<CDataPath>>& paths,
                   size_t count) {
  // Runs parallel to `paths`: both grow together, so `paths` must be empty on entry or the indexes
  // below would not match.
  std::vector<bool> greeted;
  return waitFor([&] {
    // The pointer from poll() goes straight into a unique_ptr, so the caller's vector owns the
    // path even if the wait later times out.
    if (CDataPath* p = herd.poll()) {
      paths.emplace_back(p);
      greeted.push_back(false);
    }
    size_t done = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      // Greeting can take several passes, so a path is asked again until it accepts, and not after
      // that.
      if (!greeted[i]) greeted[i] = paths[i]->DataOpenServerTryAccept();
      done += greeted[i];
    }
    return done == count;
  }, 15000);
}

TEST_F(Rendezvous, ClientProcessExchangesFramedBlocksWithTheServer) {
  CDataPathHerdSharedMem2 herd(nullptr);
  ASSERT_TRUE(herd.initialise(kSharedMemBaseName));
  EXPECT_EQ(shmSize(kBase + "0N0d"), 256);
  EXPECT_EQ(shmSize(kBase + "0N0m"), 48);
  PeerProcess peer({"e2e-client"});
  std::vector<std::unique_ptr<CDataPath>> paths;
  ASSERT_TRUE(acceptClients(herd, paths, 1));
  CDataPath& server = *paths[0];
  EXPECT_EQ(TakeLinkLog(), "\nConnection attempt on 1\n");
  for (const std::string& name : connectionObjects(1)) EXPECT_TRUE(shmExists(name)) << name;

  // The client sends two bare words, 14 and its process id, ahead of its first framed block. They
  // have no header, so they are read as 8 raw bytes before readBlock is used.
  char raw[8];
  ASSERT_EQ(readExact(server, raw, 8, 10000), kDataPathDone);
  uint32_t version, pid;
  memcpy(&version, raw, 4);
  memcpy(&pid, raw + 4, 4);
  EXPECT_EQ(version, 14u);

  uint32_t id = 0;
  std::string payload;
  ASSERT_TRUE(readBlock(server, id, payload, 10000));
  EXPECT_EQ(id, uint32_t(eRcHelloReply));
  // Each string travels behind its own length: 8 for "peer-app", then 25 for the longer text.
  EXPECT_EQ(payload, u32s({8}) + "peer-app" + u32s({25}) + "MOXScopeDeveloper v14.143");
  ASSERT_TRUE(readBlock(server, id, payload, 10000));
  EXPECT_EQ(id, uint32_t(eRcProcessLoad));
  EXPECT_EQ(payload, u32s({1, 2, 3, 4}));
  ASSERT_TRUE(readBlock(server, id, payload, 10000));  // spans several turns of the ring
  EXPECT_EQ(id, uint32_t(eRcCounterValues));
  // The payload is the word 77 and 200,000 pattern bytes, 200,004 in all. On a mismatch,
  // difference() gives the sizes and the first differing byte instead of dumping both strings.
  EXPECT_EQ(difference(payload, u32s({77}) + pattern(0, 200000)), "");

  ASSERT_TRUE(DataPathSendBlockDescription(server, eRcHelloRequest, 0));
  ASSERT_TRUE(DataPathSend1uintNbytes(server, eRcLibraryItemData, 3, "\x01\x02\x03\x04", 4));
  ASSERT_TRUE(readBlock(server, id, payload, 10000));
  EXPECT_EQ(id, uint32_t(eRcMark));
  // The client sends back the whole payload it received, the word 3 and four bytes, behind a new
  // word 0. Hence 0 and 3 come before the data.
  EXPECT_EQ(payload, u32s({0, 3}) + "\x01\x02\x03\x04");
  ASSERT_TRUE(readBlock(server, id, payload, 10000));
  EXPECT_EQ(id, uint32_t(eRcClosed));
  EXPECT_TRUE(payload.empty());

  // The client's path is destroyed before its process exits, so its objects can be expected gone
  // only after this wait.
  const moxtest::ChildResult& r = peer.wait();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(peer.said("pid=" + std::to_string(pid)));
  EXPECT_TRUE(peer.said("connection=1"));
  EXPECT_TRUE(peer.said("echoed=1"));
  // The client removed what it created; the rendezvous is the server's.
  for (const std::string& name : connectionObjects(1)) EXPECT_FALSE(shmExists(name)) << name;
  EXPECT_TRUE(shmExists(kBase + "0N0d"));
  paths.clear();
  herd.shutdown();
  EXPECT_TRUE(listShm(kBase).empty());
}

TEST_F(Rendezvous, RacingClientsGetOneConnectionEach) {
  CDataPathHerdSharedMem2 herd(nullptr);
  ASSERT_TRUE(herd.initialise(kSharedMemBaseName));
  PeerProcess first({"race-client"});
  PeerProcess second({"race-client"});
  std::vector<std::unique_ptr<CDataPath>> paths;
  ASSERT_TRUE(acceptClients(herd, paths, 2));
  std::vector<uint32_t> pids;
  for (auto& path : paths) {
    uint32_t pid = 0;
    // Paths are in the order the server accepted them, which need not be the order the processes
    // were started. The id read here tells that two different clients are connected.
    ASSERT_EQ(readExact(*path, reinterpret_cast<char*>(&pid), 4, 10000), kDataPathDone);
    pids.push_back(pid);
    // A race client exits with 0 only after it receives this block, so it must be sent before the
    // waits below.
    EXPECT_TRUE(DataPathSendBlockDescription(*path, eRcClosed, 0));
  }
  EXPECT_NE(pids[0], pids[1]);
  EXPECT_EQ(first.wait().exitCode, 0) << first.wait().out;
  EXPECT_EQ(second.wait().exitCode, 0) << second.wait().out;
  // Comparing two bools with != is true when exactly one of them is. Either client may win number
  // 1, but not both, and the same holds for number 2.
  EXPECT_TRUE(first.said("connection=1") != second.said("connection=1"));
  EXPECT_TRUE(first.said("connection=2") != second.said("connection=2"));
  paths.clear();
  herd.shutdown();
  EXPECT_TRUE(listShm(kBase).empty());
}

TEST_F(Rendezvous, ClaimWithoutBuffersIsSkippedAndTheNextNumberOffered) {
  CDataPathHerdSharedMem2 herd(nullptr);
  ASSERT_TRUE(herd.initialise(kSharedMemBaseName));
  // A client that claims the offer and then fails to create its buffers.
  CSharedMemBuf rendezvous;
  // Maps the server's existing rendezvous object, whose first word holds the connection number on
  // offer.
  ASSERT_TRUE(bufOpenOrCreate(rendezvous, kSharedMemRendezvousSize, false, kSharedMemBaseName, 0, "N", 0));
  uint32_t word = 0;
  memcpy(&word, rendezvous.data, 4);
  EXPECT_EQ(word, 1u);
  // Writing zero claims the offer. The next poll() tries to open the buffers of connection 1,
  // finds none, returns no path and writes 2 as the new offer.
  memset(rendezvous.data, 0, 4);
  EXPECT_EQ(herd.poll(), nullptr);
  EXPECT_EQ(TakeLinkLog(), "\nConnection attempt on 1\nMem open error.\n");
  memcpy(&word, rendezvous.data, 4);
  EXPECT_EQ(word, 2u);
  EXPECT_EQ(herd.poll(), nullptr);  // offer pending: nothing to do
  bufDest(rendezvous);

  PeerProcess client({"race-client"});
  std::vector<std::unique_ptr<CDataPath>> paths;
  ASSERT_TRUE(acceptClients(herd, paths, 1));
  uint32_t pid = 0;
  ASSERT_EQ(readExact(*paths[0], reinterpret_cast<char*>(&pid), 4, 10000), kDataPathDone);
  EXPECT_TRUE(DataPathSendBlockDescription(*paths[0], eRcClosed, 0));
  EXPECT_EQ(client.wait().exitCode, 0) << client.wait().out;
  // Number 1 was used up by the failed claim, so the first real client gets 2.
  EXPECT_TRUE(client.said("connection=2"));
  paths.clear();
  herd.shutdown();
}

TEST_F(Rendezvous, StaleObjectsOfAnEarlierRunAreReplaced) {
  for (const char* suffix : {"0N0d", "0N0m"}) {
    const int fd = shm_open((kBase + suffix).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Seven bytes match neither the 256-byte data object nor the 48-byte mutex object of a fresh
    // rendezvous.
    ASSERT_EQ(ftruncate(fd, 7), 0);
    close(fd);
  }
  // The server runs in a child process here, so its messages are looked for in the child's
  // standard output and not in TakeLinkLog().
  PeerProcess server({"herd-init"});
  const moxtest::ChildResult& r = server.wait();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(server.said("initialised=1"));
  // One line for each of the two stale objects.
  size_t lines = 0;
  for (size_t at = r.out.find("Cleaned up after previous run.\n"); at != std::string::npos;
       at = r.out.find("Cleaned up after previous run.\n", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << r.out;
  // The child shuts its herd down before it exits, so the replacements must be gone as well.
  EXPECT_TRUE(listShm(kBase).empty());
}

}  // namespace
