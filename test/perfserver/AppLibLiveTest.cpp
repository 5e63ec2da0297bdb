// The relay over the real shared-memory transport, with the server made and ticked in-process
// and the clients' ends in this process too, each case in private namespaces (its own /dev/shm
// for the fixed rendezvous name).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AppLibRelay.h"
#include "DataPathSharedMem.h"
#include "FakeGui.h"
#include "InProcessServer.h"
#include "PerfServerTestUtil.h"
#include "RecordingSink.h"
#include "ScriptedClient.h"
#include "Server.h"

namespace {

using perftest::Header;
using perftest::Le32;
using perftest::SBlock;

// Steps a real server and its clients by turns, mostly within one thread, so a test can look at
// the server's client list between any two steps. A client claims a connection under the fixed
// name, has its greeting answered during a serving pass, and sends the word 14 and a process id to
// reach state 3; after that it can send blocks. Clients get no answer unless the test runs
// AppLibServeClients or a tick, which is why waiting goes through ServeUntil. The link log is
// emptied each time it is taken, so a test can compare exactly the lines of its last steps.
bool SendWord(CDataPath& path, uint32_t v) { return path.DataSendBytes(reinterpret_cast<const char*>(&v), 4); }

// The description with id and size goes first, so the receiver knows how many bytes follow. An
// empty payload, as block 90 has below, is a description followed by a send of zero bytes.
bool SendBlock(CDataPath& path, uint32_t id, const std::string& payload) {
  return DataPathSendBlockDescription(path, ERcIdentifier(id), uint32_t(payload.size())) &&
         path.DataSendBytes(payload.data(), uint32_t(payload.size()));
}

class AppLibLive : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before anything touches shared memory, so that the fixed name resolves in this test's
    // own /dev/shm.
    PERFTEST_ENTER(perftest::PrivateLayout());
    g_quit = false;
    TakeLinkLog();
  }
  // Also runs after a test that has released the server itself, so a second Release must do no
  // harm.
  void TearDown() override { m_made.Release(); }

  void Start(std::vector<std::string> extra = {}) {
    // Put in front, so the options a test passes follow it.
    extra.insert(extra.begin(), "--disable-hwperf");
    m_server = m_made.Create(extra, "Linux");
    // A failed ASSERT leaves only this method, so callers wrap Start in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_NE(m_server, nullptr) << TakeLinkLog();
    ASSERT_EQ(m_server->acceptorCount, 1u);
    TakeLinkLog();
  }

  // A client claims a connection at the fixed name; the greeting is written, not yet answered.
  std::unique_ptr<CDataPathSharedMem> Claim() {
    std::unique_ptr<CDataPathSharedMem> client(new CDataPathSharedMem(nullptr));
    EXPECT_TRUE(client->DataOpenClient(kSharedMemBaseName));
    // Still pending because no serving pass has run since the claim.
    EXPECT_EQ(client->DataOpenClientTryAccept(), kDataPathPending);
    return client;
  }

  // Serves clients (as the tick's steps do) until the condition holds.
  template <class Done>
  bool ServeUntil(Done done) {
    for (int i = 0; i < 2000; ++i) {
      // Serves before it asks, so the condition sees the effect of this very pass. The result is
      // false both when serving fails and when 2000 passes of at least 1 ms each were not enough.
      if (!AppLibServeClients(m_server)) return false;
      if (done()) return true;
      usleep(1000);
    }
    return false;
  }

  // A client connected and past its opening (state 3).
  std::unique_ptr<CDataPathSharedMem> Connected(uint32_t pid) {
    std::unique_ptr<CDataPathSharedMem> client = Claim();
    uint32_t state = kDataPathPending;
    // Any answer but pending ends the wait, a failure too; the state is kept so that the next line
    // can tell them apart.
    EXPECT_TRUE(ServeUntil([&] { return (state = client->DataOpenClientTryAccept()) != kDataPathPending; }));
    EXPECT_EQ(state, kDataPathDone);
    EXPECT_TRUE(SendWord(*client, 14) && SendWord(*client, pid));
    // Looks only at the head of the list, where the newest client stands; older clients may
    // already be in state 3.
    EXPECT_TRUE(ServeUntil([&] { return m_server->clients && m_server->clients->state == 3; }));
    return client;
  }

  perftest::CInProcessServer m_made;
  // Belongs to m_made and dangles once that is released.
  SServer* m_server = nullptr;
};

TEST_F(AppLibLive, WrongGreetingIsNeverServedAndShutdownClosesEveryClient) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::unique_ptr<CDataPathSharedMem> good = Connected(uint32_t(getpid()));
  EXPECT_EQ(TakeLinkLog(), "\nConnection attempt on 1\nAn AppLib connected.\n");

  // The second client's greeting is changed in its buffer before the server reads it.
  std::unique_ptr<CDataPathSharedMem> bad = Claim();
  char name[kSharedMemNameSize];
  bufMakeName(name, kSharedMemBaseName, bad->connection(), "U", 0, 'd');
  // Opened without O_CREAT, so a wrongly built name fails here instead of making a new, unrelated
  // object.
  const int fd = shm_open(name, O_RDWR, 0);
  ASSERT_GE(fd, 0) << name;
  char* mapped = static_cast<char*>(mmap(nullptr, kSharedMemBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  ASSERT_EQ(std::string(mapped + kSharedMemHeaderSize, 5), "HELLO");
  // The same length as "HELLO", so only the text is wrong and the sizes recorded for the buffer
  // still fit.
  memcpy(mapped + kSharedMemHeaderSize, "HOWDY", 5);
  munmap(mapped, kSharedMemBufferSize);
  // Ids start at 0, so a next id of 2 means that the second client has been listed as number 1.
  ASSERT_TRUE(ServeUntil([&] { return m_server->nextClientId == 2; }));
  // Further passes must neither let the client in nor report it again: the exact log below holds
  // "Connection error" once.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(AppLibServeClients(m_server));
    EXPECT_EQ(bad->DataOpenClientTryAccept(), kDataPathPending);
  }
  EXPECT_EQ(m_server->clients->id, 1u);
  EXPECT_EQ(m_server->clients->state, 0u);
  EXPECT_EQ(TakeLinkLog(), "\nConnection attempt on 2\nAn AppLib connected.\nConnection error\n");

  // Shutdown tells every listed client that the server closes.
  m_made.Release();
  m_server = nullptr;
  EXPECT_NE(TakeLinkLog().find("Closing MOXScope connections... done.\n"), std::string::npos);
  uint32_t word = 0;
  uint32_t got = kDataPathPending;
  // The good client reads the farewell after the server is gone, from the buffer it still has
  // mapped.
  for (int i = 0; i < 1000 && got == kDataPathPending; ++i) got = good->DataReceiveBytes(reinterpret_cast<char*>(&word), 4);
  ASSERT_EQ(got, kDataPathDone);
  EXPECT_EQ(word, DataPathBlockDescriptionPack(eRcClosed, 0));
  // Both client ends go before the directory is checked, since it must be empty only when neither
  // side is left.
  good.reset();
  bad.reset();
  EXPECT_EQ(perftest::SharedMemoryObjects(), std::vector<std::string>{});
}

// The clients' processes are looked at on the next pass.
void ForceLivenessCheck(SServer* s) { s->lastLivenessCheck = MOXTimeGetUS(s->time) - 1000000u; }

bool Listed(const SServer* s, uint32_t id) {
  for (const SAppLibClient* c = s->clients; c; c = c->next)
    if (c->id == id) return true;
  return false;
}

// Whether any object of the connection is still in /dev/shm.
bool ObjectsLeft(uint32_t connection) {
  // Skips the leading slash, which belongs to the name given to shm_open but is not part of the
  // directory entry. The length test then demands exactly three more characters, such as "U0d", so
  // connection 1 does not match an object of connection 10.
  const std::string prefix = std::string(kSharedMemBaseName + 1) + std::to_string(connection);
  for (const std::string& name : perftest::SharedMemoryObjects())
    if (name.size() == prefix.size() + 3 && name.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

TEST_F(AppLibLive, OnlyAClientWhoseOwnProcessEndedIsDropped) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct SCase {
    const char* what;
    bool ownProcess;  // the client's own (child) process, or this living process giving an id
    bool foreignId;   // the id given is that of another process, which never had the link
    bool dropped;
  } cases[] = {
      {"the process that made the connection ended", true, false, true},
      {"a living process", false, false, false},
      {"an id of a process that never had the connection, which ended", false, true, false},
  };
  for (const SCase& t : cases) {
    SCOPED_TRACE(t.what);
    TakeLinkLog();
    perftest::SChildClient child;
    std::unique_ptr<CDataPathSharedMem> here;
    uint32_t connection = 0;
    if (t.ownProcess) {
      ASSERT_TRUE(child.Fork(""));
      // The child waits for answers while it connects, so the server has to be served in the
      // meantime.
      ASSERT_TRUE(ServeUntil([&] { return child.Reported(); }));
      ASSERT_TRUE(ServeUntil([&] { return m_server->clients && m_server->clients->state == 3; }));
      connection = child.connection;
    } else {
      if (t.foreignId) {
        // This process merely lends its id. It is alive when the client names it and ends later,
        // while the connection itself is held by the test's process.
        child.pid = fork();
        if (child.pid == 0) {
          pause();
          _exit(0);
        }
      }
      here = Connected(t.foreignId ? uint32_t(child.pid) : uint32_t(getpid()));
      connection = here->connection();
    }
    // Taken while the client of this case is at the head; clients kept from earlier cases stand
    // behind it.
    const uint32_t id = m_server->clients->id;
    if (t.ownProcess) {
      child.End(true);
    } else if (child.pid > 0) {
      kill(child.pid, SIGKILL);
      // Reaped at once, because a killed but unreaped child still counts as an existing process.
      waitpid(child.pid, nullptr, 0);
    }
    for (int pass = 0; pass < 3; ++pass) {
      // Each pass is made due for a check, so a client that should stay has to survive three of
      // them.
      ForceLivenessCheck(m_server);
      ASSERT_TRUE(AppLibServeClients(m_server));
    }
    EXPECT_EQ(Listed(m_server, id), !t.dropped);
    // A dropped client's process can no longer remove its objects, so the server must; those of a
    // client that stays must be untouched.
    EXPECT_EQ(ObjectsLeft(connection), !t.dropped);
    EXPECT_EQ(TakeLinkLog().find("An AppLib disconnected.\n") != std::string::npos, t.dropped);
  }
}

TEST_F(AppLibLive, FileModeKeepsTheSocketOnlyBlocksOut) {
  moxtest::TempDir dir;
  const std::string path = dir.file("out.bin");
  ASSERT_NO_FATAL_FAILURE(Start({"--sendto=" + path, "-c=500"}));
  ASSERT_TRUE(ServerWaitForConnection(m_server));
  // One tick before the client arrives, so the file link is already connected when its blocks come
  // in.
  ASSERT_TRUE(ServerTick(m_server, SKeys{}));
  ASSERT_TRUE(m_server->connected);
  std::unique_ptr<CDataPathSharedMem> client = Connected(uint32_t(getpid()));
  const std::string library(5000, 'L');
  ASSERT_TRUE(SendBlock(*client, 80, "app") && SendBlock(*client, 100, library) && SendBlock(*client, 132, "names") &&
              SendBlock(*client, 136, Le32(1)) && SendBlock(*client, 184, "mark") && SendBlock(*client, 185, "b") &&
              SendBlock(*client, 186, "e") && SendBlock(*client, 90, ""));
  // Full ticks rather than serving passes alone, until the client has left the list.
  for (int i = 0; i < 2000 && m_server->clients; ++i) ASSERT_TRUE(ServerTick(m_server, SKeys{}));
  EXPECT_EQ(m_server->clients, nullptr);
  // What is still cached must reach the file before it is read back.
  ASSERT_TRUE(m_server->sendLink->DataSendFlush());
  ServerEndConnection(m_server);
  const std::string bytes = dir.read("out.bin");
  std::vector<SBlock> blocks;
  // The blocks begin 4 bytes into the file.
  ASSERT_TRUE(perftest::DecodeBlocks(bytes, 4, blocks));
  const std::vector<uint32_t> ids = perftest::Ids(blocks);
  for (uint32_t id : {128u, 132u, 136u, 140u, 142u, 160u, 185u, 186u, 80u})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  // The library was sent as 100 and the client did leave, yet the library blocks (96, 100) and the
  // notice of leaving (144), which a connected GUI receives, must not be in the file.
  for (uint32_t id : {96u, 100u, 144u}) EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  const std::vector<SBlock> mark = perftest::WithId(blocks, 160);
  ASSERT_EQ(mark.size(), 1u);
  // The client's 184 is written as 160 with the client's id in front: four zero bytes, then
  // "mark".
  EXPECT_EQ(mark[0].payload, Le32(0) + "mark");
  EXPECT_NE(TakeLinkLog().find("An AppLib disconnected.\n"), std::string::npos);
}

}  // namespace
