// The in-application performance client against a test peer in this process, over the real
// shared-memory transport and the fixed server name (hence the rendezvous lock).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PerfPeer.h"
#include "trace/links/DataPath.h"
#include "trace/links/DataPathSharedMem.h"
#include "trace/links/MOXTime.h"
#include "trace/links/TQBComms.h"

using perfpeer::CPerfPeer;
using perfpeer::readText;
using perfpeer::readU32;
using perfpeer::SClient;

namespace {

// Objects of the fixed base name under /dev/shm that carry connection `number`.
std::vector<std::string> connectionObjects(uint32_t number) {
  std::vector<std::string> found;
  const std::string prefix = std::string(kSharedMemBaseName + 1) + std::to_string(number);
  for (const char* letter : {"U", "D"})
    for (int i = 0; i < 3; ++i)
      for (const char* suffix : {"d", "m"}) {
        const std::string name = "/dev/shm/" + prefix + letter + std::to_string(i) + suffix;
        if (access(name.c_str(), F_OK) == 0) found.push_back(name);
      }
  return found;
}

// Repeats the call until it succeeds; the number of calls it took (0: never within the time).
template <class F>
int callsUntil(F call, int limit = 2000) {
  for (int i = 1; i <= limit; ++i) {
    if (call()) return i;
    usleep(500);
  }
  return 0;
}

bool isOwn(const SClient& c) { return c.pid == static_cast<uint32_t>(getpid()); }

// The blocks of one id a client sent.
std::vector<std::string> blocksOf(const SClient& c, uint32_t id) {
  std::vector<std::string> out;
  for (const auto& b : c.blocks)
    if (b.id == id) out.push_back(b.payload);
  return out;
}

// A connected handle and its client index at the peer.
struct Connected {
  STQBCommsData* handle = nullptr;
  int client = -1;
};

Connected connect(CPerfPeer& peer, const char* name, int known = 0) {
  Connected c;
  c.handle = qplInitialise(name, static_cast<uint32_t>(strlen(name)));
  if (!c.handle) return c;
  if (!callsUntil([&] { return qplSendMark(c.handle, "m", 1); })) return c;
  int seen = 0;
  c.client = peer.waitForClient([&](const SClient& cl) { return isOwn(cl) && seen++ >= known; });
  return c;
}

// Sends, then runs client calls until `done` holds at the peer.
template <class Done>
bool pump(CPerfPeer& peer, STQBCommsData* h, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    qplSendFlush(h);
    uint32_t index, length;
    const char* data;
    (void)qplLibraryDirtyGetFirst(h, &index, &length, &data);
    if (done(peer.clients())) return true;
    usleep(500);
  }
  return false;
}

}  // namespace

TEST(QplClient, WithoutServerAnswersAtOnceAndLeavesNothing) {
  STQBCommsData* h = qplInitialise("app", 3);
  ASSERT_NE(nullptr, h);
  const uint32_t start = MOXTimeGetMS();
  EXPECT_FALSE(qplSendMark(h, "x", 1));
  EXPECT_FALSE(qplSendProcessingEnd(h));
  uint32_t flag = 7;
  qplWaitForConnection(&h, &flag, 1, 0);
  EXPECT_EQ(0u, flag);
  EXPECT_LT(MOXTimeGetMS() - start, 1000u);
  // Nothing to fetch; the library and counters wait for a server.
  uint32_t index = 0, length = 0;
  const char* data = nullptr;
  EXPECT_FALSE(qplLibraryDirtyGetFirst(h, &index, &length, &data));
  const uint32_t value = 1;
  STQBCommsLibraryItem item{"i", 1, 4, const_cast<char*>(reinterpret_cast<const char*>(&value)), 4};
  EXPECT_TRUE(qplLibraryCreate(h, &item, 1));
  EXPECT_FALSE(qplLibraryCreate(h, &item, 1));  // once only
  qplShutdown(h);
  EXPECT_TRUE(connectionObjects(1).empty());
  qplShutdown(nullptr);
}

TEST(QplClient, HandshakeHelloLibraryAndCounterNames) {
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  STQBCommsData* h = qplInitialise("MyApp", 5);
  ASSERT_NE(nullptr, h);
  // Claim and greeting out at the initialisation, the greeting back on a later call.
  EXPECT_FALSE(h->connected);
  // The greeting opens the client's first buffer (after the two offset words); the reader
  // leaves the bytes in place.
  char greeting[6] = {};
  auto* shared = dynamic_cast<CDataPathSharedMem*>(h->path);
  ASSERT_NE(nullptr, shared);
  const std::string up = std::string("/dev/shm/") + (kSharedMemBaseName + 1) +
                         std::to_string(shared->connection()) + "U0d";
  if (FILE* f = fopen(up.c_str(), "rb")) {
    EXPECT_EQ(0, fseek(f, kSharedMemHeaderSize, SEEK_SET));
    EXPECT_EQ(5u, fread(greeting, 1, 5, f));
    fclose(f);
  }
  EXPECT_STREQ("HELLO", greeting);
  const uint32_t before = qplGetTimeUS(h);
  ASSERT_GE(callsUntil([&] { return qplSendMark(h, "hello mark", 10); }), 1);
  const uint32_t after = qplGetTimeUS(h);
  const int client = peer.waitForClient(isOwn);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return !all[client].blocks.empty(); }));
  SClient c = peer.clients()[client];
  EXPECT_EQ(kTQBCommsProtocolVersion, c.version);
  // The mark is its time, then the text, its length that of the block.
  ASSERT_EQ(184u, c.blocks[0].id);
  ASSERT_EQ(4u + 10u, c.blocks[0].payload.size());
  EXPECT_LE(readU32(c.blocks[0].payload, 0) - before, after - before);
  EXPECT_EQ("hello mark", c.blocks[0].payload.substr(4));

  // Before any library: 80 and a 132 with no counters.
  peer.sendHello(client);
  ASSERT_TRUE(pump(peer, h, [&](const std::vector<SClient>& all) { return !blocksOf(all[client], 132).empty(); }));
  c = peer.clients()[client];
  EXPECT_EQ("MyApp", c.name);
  ASSERT_EQ(1u, blocksOf(c, 80).size());
  size_t at = 0;
  const std::string reply = blocksOf(c, 80)[0];
  EXPECT_EQ("MyApp", readText(reply, at));
  EXPECT_EQ("MOXScopeDeveloper v14.143", readText(reply, at));
  EXPECT_TRUE(blocksOf(c, 100).empty());
  ASSERT_EQ(8u, blocksOf(c, 132)[0].size());
  EXPECT_EQ(0u, readU32(blocksOf(c, 132)[0], 4));

  // A library and counters: the next hello republishes all three.
  const uint32_t one = 1;
  const char text[] = "0\nA\nB";
  STQBCommsLibraryItem items[2] = {{"first", 5, 4, const_cast<char*>(reinterpret_cast<const char*>(&one)), 4},
                                   {"choice", 6, 3, const_cast<char*>(text), 5}};
  EXPECT_TRUE(qplLibraryCreate(h, items, 2));
  STQBCommsCounter counters[2] = {{"calls", 5}, {"bytes", 5}};
  EXPECT_TRUE(qplCountersCreate(h, counters, 2));
  const uint32_t values[2] = {7, 9};
  EXPECT_TRUE(qplCountersUpdate(h, values));
  peer.sendHello(client);
  ASSERT_TRUE(pump(peer, h, [&](const std::vector<SClient>& all) { return blocksOf(all[client], 80).size() == 2; }));
  ASSERT_TRUE(pump(peer, h, [&](const std::vector<SClient>& all) { return blocksOf(all[client], 132).size() == 3; }));
  c = peer.clients()[client];
  // Sent at creation (connected) and after the hello.
  ASSERT_EQ(2u, blocksOf(c, 100).size());
  const std::string library = blocksOf(c, 100)[1];
  ASSERT_EQ(4u + (5 + 4 + 12) + (6 + 5 + 12), library.size());
  at = 4;
  EXPECT_EQ(2u, readU32(library, 0));
  EXPECT_EQ("first", readText(library, at));
  EXPECT_EQ(4u, readU32(library, at));
  at += 4;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&one), 4), readText(library, at));
  EXPECT_EQ("choice", readText(library, at));
  EXPECT_EQ(3u, readU32(library, at));
  at += 4;
  EXPECT_EQ("0\nA\nB", readText(library, at));
  const std::string names = blocksOf(c, 132).back();
  at = 8;
  EXPECT_EQ(2u, readU32(names, 4));
  EXPECT_EQ("calls", readText(names, at));
  EXPECT_EQ("bytes", readText(names, at));
  const std::string update = blocksOf(c, 136).at(0);
  ASSERT_EQ(12u, update.size());
  EXPECT_EQ(7u, readU32(update, 4));
  EXPECT_EQ(9u, readU32(update, 8));

  // Shut-down announces the end and removes the six buffers and six mutexes.
  EXPECT_EQ(12u, connectionObjects(1 + client).size());
  qplShutdown(h);
  EXPECT_TRUE(connectionObjects(1 + client).empty());
  EXPECT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return all[client].closed; }));
}

TEST(QplClient, ItemChangesComeOutLastInFirstOutAndBadBlocksKeepTheStreamInStep) {
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  Connected c = connect(peer, "items");
  ASSERT_GE(c.client, 0);
  std::vector<uint32_t> values(5, 0);
  std::vector<STQBCommsLibraryItem> items;
  for (uint32_t& v : values) items.push_back({"v", 1, 4, reinterpret_cast<char*>(&v), 4});
  ASSERT_TRUE(qplLibraryCreate(c.handle, items.data(), 5));

  // Item 3 twice before the fetch (the second wins, one entry), then item 1, then an index
  // beyond the library and a block too short for an index; then item 4.
  peer.sendItem(c.client, 3, "abcd");
  peer.sendItem(c.client, 3, "wxyz");
  peer.sendItem(c.client, 1, "12345678");
  peer.sendItem(c.client, 99, "junk-junk");
  peer.sendRaw(c.client, CPerfPeer::block(112, "ab"));
  peer.sendItem(c.client, 4, "tail");
  ASSERT_TRUE(peer.waitSent());
  // Each call takes in one block; the two bad ones answer false.
  std::vector<bool> answers;
  for (int i = 0; i < 6; ++i) answers.push_back(qplSendMark(c.handle, "m", 1));
  EXPECT_EQ((std::vector<bool>{true, true, true, false, false, true}), answers);
  struct Got {
    uint32_t index;
    std::string data;
    bool operator==(const Got& o) const { return index == o.index && data == o.data; }
  };
  std::vector<Got> got;
  uint32_t index = 0, length = 0;
  const char* data = nullptr;
  while (got.size() < 4 && qplLibraryDirtyGetFirst(c.handle, &index, &length, &data))
    got.push_back({index, std::string(data, length)});
  EXPECT_TRUE((got == std::vector<Got>{{4, "tail"}, {1, "12345678"}, {3, "wxyz"}}));
  EXPECT_TRUE(qplSendMark(c.handle, "still", 5));
  qplShutdown(c.handle);
}

namespace {

int lastOwnClient(CPerfPeer& peer) {
  const std::vector<SClient> all = peer.clients();
  for (int i = static_cast<int>(all.size()) - 1; i >= 0; --i)
    if (isOwn(all[i]) && all[i].ready) return i;
  return -1;
}

int ownClients(const std::vector<SClient>& all) {
  int own = 0;
  for (const auto& cl : all) own += isOwn(cl) && cl.ready;
  return own;
}

}  // namespace

TEST(QplClient, ServerCloseAndStalledBlockGiveAFreshConnection) {
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  Connected c = connect(peer, "fresh");
  ASSERT_GE(c.client, 0);

  // The server's 144: the handle drops the path and claims a new connection.
  peer.sendClosed(c.client);
  ASSERT_TRUE(peer.waitSent());
  ASSERT_TRUE(callsUntil([&] { return qplSendMark(c.handle, "again", 5); }));
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return ownClients(all) == 2; }));
  EXPECT_NE(c.client, lastOwnClient(peer));

  // A 112 header whose bytes never come: the call returns after the wait limit, the handle
  // counts the link as closed and connects afresh.
  std::vector<uint32_t> values(2, 0);
  STQBCommsLibraryItem items[2] = {{"a", 1, 4, reinterpret_cast<char*>(&values[0]), 4},
                                   {"b", 1, 4, reinterpret_cast<char*>(&values[1]), 4}};
  ASSERT_TRUE(qplLibraryCreate(c.handle, items, 2));
  peer.sendRaw(lastOwnClient(peer), CPerfPeer::u32(DataPathBlockDescriptionPack(eRcLibraryItemData, 8)));
  ASSERT_TRUE(peer.waitSent());
  const uint32_t start = MOXTimeGetMS();
  uint32_t index, length;
  const char* data;
  EXPECT_FALSE(qplLibraryDirtyGetFirst(c.handle, &index, &length, &data));
  EXPECT_GE(MOXTimeGetMS() - start, kDataPathWaitLimitMS - 100);
  EXPECT_FALSE(c.handle->connected);
  ASSERT_TRUE(callsUntil([&] { return qplSendMark(c.handle, "third", 5); }));
  EXPECT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return ownClients(all) == 3; }));

  // A write offset beyond the buffer in the server-to-client ring (only the greeting went
  // down it, so the first buffer is the current one): the path is broken for good, and the
  // handle connects afresh instead of keeping it; its counter values resume there.
  auto* shared = dynamic_cast<CDataPathSharedMem*>(c.handle->path);
  ASSERT_NE(nullptr, shared);
  const std::string down = std::string("/dev/shm/") + (kSharedMemBaseName + 1) +
                           std::to_string(shared->connection()) + "D0d";
  FILE* f = fopen(down.c_str(), "r+b");
  ASSERT_NE(nullptr, f);
  const uint32_t badOffset = kSharedMemPayloadSize + 4;
  EXPECT_EQ(0, fseek(f, 4, SEEK_SET));
  EXPECT_EQ(1u, fwrite(&badOffset, sizeof badOffset, 1, f));
  fclose(f);
  const STQBCommsCounter counter{"frames", 6};
  EXPECT_TRUE(qplCountersCreate(c.handle, &counter, 1));
  const uint32_t value = 77;
  ASSERT_TRUE(callsUntil([&] { return qplCountersUpdate(c.handle, &value); }, 20000));
  EXPECT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) {
    if (ownClients(all) != 4) return false;
    const int last = lastOwnClient(peer);
    return last >= 0 && blocksOf(all[last], 136).size() == 1 && readU32(blocksOf(all[last], 136)[0], 4) == value;
  }));
  qplShutdown(c.handle);
}

TEST(QplClient, ForkedChildLeavesTheParentsConnectionAlone) {
  CPerfPeer peer;
  ASSERT_TRUE(peer.started());
  Connected c = connect(peer, "parent");
  ASSERT_GE(c.client, 0);
  const uint32_t counts[1] = {5};
  STQBCommsCounter counter{"n", 1};
  ASSERT_TRUE(qplCountersCreate(c.handle, &counter, 1));
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    // The inherited handle goes as a rebuilt configuration would drop it; the child then
    // connects on its own.
    qplShutdown(c.handle);
    STQBCommsData* own = qplInitialise("child", 5);
    const bool ok = own && callsUntil([&] { return qplSendMark(own, "child", 5); });
    qplShutdown(own);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(12u, connectionObjects(1 + c.client).size());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(qplCountersUpdate(c.handle, counts));
  ASSERT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) { return blocksOf(all[c.client], 136).size() == 3; }));
  const SClient parent = peer.clients()[c.client];
  EXPECT_FALSE(parent.closed);
  for (const std::string& update : blocksOf(parent, 136)) {
    ASSERT_EQ(8u, update.size());
    EXPECT_EQ(5u, readU32(update, 4));
  }
  EXPECT_TRUE(peer.waitFor([&](const std::vector<SClient>& all) {
    for (const auto& cl : all)
      if (cl.pid == static_cast<uint32_t>(child) && cl.closed && !blocksOf(cl, 184).empty()) return true;
    return false;
  }));
  qplShutdown(c.handle);
}

TEST(QplClient, TheTwelveFunctionsAreExportedUnmangled) {
  moxtest::ChildResult nm = moxtest::runChild({"/usr/bin/nm", "-D", "--defined-only", MOX_LIBRARY});
  ASSERT_EQ(0, nm.exitCode) << nm.err;
  for (const char* name : {"qplInitialise", "qplShutdown", "qplWaitForConnection", "qplSendMark",
                           "qplSendProcessingBegin", "qplSendProcessingEnd", "qplLibraryCreate",
                           "qplLibraryDirtyGetFirst", "qplCountersCreate", "qplCountersUpdate", "qplSendFlush",
                           "qplGetTimeUS"})
    EXPECT_NE(std::string::npos, nm.out.find(std::string(" T ") + name + "\n")) << name;
}
