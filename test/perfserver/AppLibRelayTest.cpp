// The relay of in-application clients, in-process over in-memory paths: what a client's stream
// becomes at the GUI, what makes the server drop a client, and the GUI's block 112 on its way
// back to a client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AppLibRelay.h"
#include "FakeGui.h"
#include "FakePath.h"
#include "RecordingSink.h"
#include "Server.h"

namespace {

using perftest::Header;
using perftest::Le32;
using perftest::SBlock;

// No process has this id, so an announcement carries no command name (block 142).
constexpr uint32_t kNoProcess = 999999999;

std::string Pattern(size_t n, size_t from = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((from + i) % 251);
  return s;
}

std::string Block(uint32_t id, const std::string& payload) { return Header(id, uint32_t(payload.size())) + payload; }

// A client's opening: version word and process id.
std::string Opening(uint32_t version = 14, uint32_t pid = kNoProcess) { return Le32(version) + Le32(pid); }

// The GUI's view of a relayed block: {client id, bytes}.
SBlock Relay(uint32_t id, uint32_t client, const std::string& bytes) {
  SBlock b;
  b.id = id;
  b.payload = Le32(client) + bytes;
  b.length = uint32_t(b.payload.size());
  return b;
}

std::string Describe(const std::vector<SBlock>& blocks) {
  std::string out;
  for (const SBlock& b : blocks) out += std::to_string(b.id) + "[" + std::to_string(b.payload.size()) + "] ";
  return out;
}

bool Same(const std::vector<SBlock>& got, const std::vector<SBlock>& want) {
  if (got.size() != want.size()) return false;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i].id != want[i].id || got[i].length != want[i].length || got[i].payload != want[i].payload) return false;
  return true;
}

// A server record with in-memory GUI links and no acceptor.
class AppLibRelay : public testing::Test {
 protected:
  void SetUp() override {
    TakeLinkLog();
    m_server.pids = PidSetCreate();
    m_server.log = nullptr;
  }
  void TearDown() override {
    while (m_server.clients) AppLibDisconnect(&m_server, m_server.clients);
    PidSetFree(m_server.pids);
  }

  // GUI connected through a socket (both links) or a file (sendLink only).
  void ConnectGui(bool socket = true) {
    m_server.connected = true;
    m_server.connectionCount += 1;
    m_server.sendLink = &m_gui;
    m_server.guiLink = socket ? &m_gui : nullptr;
  }
  // A fresh record and GUI between the cases of a table.
  void Reset() {
    TearDown();
    m_server = SServer();
    m_gui.chunks.clear();
    m_gui.sends.clear();
    m_gui.sendsBeforeFailure = -1;
    SetUp();
  }
  void EndGui() {
    m_server.connected = false;
    m_server.sendLink = m_server.guiLink = nullptr;
  }

  FakePath* AddClient(std::deque<std::string> chunks) {
    FakePath* link = new FakePath;
    link->chunks = std::move(chunks);
    EXPECT_NE(AppLibAdd(&m_server, link), nullptr);
    return link;
  }

  // Serves as the tick does until every client has read all it was given (or went).
  void Serve(const std::vector<FakePath*>& links, bool expectGuiKept = true) {
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(AppLibServeClients(&m_server), expectGuiKept);
      bool pending = false;
      for (const SAppLibClient* c = m_server.clients; c; c = c->next)
        for (FakePath* l : links)
          if (c->link == l && !l->chunks.empty()) pending = true;
      if (!pending) return;
    }
    FAIL() << "the clients' streams were not read";
  }

  std::vector<SBlock> GuiBlocks() {
    std::vector<SBlock> blocks;
    EXPECT_TRUE(perftest::DecodeBlocks(m_gui.sent(), 0, blocks));
    m_gui.sends.clear();
    return blocks;
  }

  size_t ClientCount() const {
    size_t n = 0;
    for (const SAppLibClient* c = m_server.clients; c; c = c->next) ++n;
    return n;
  }

  SServer m_server;
  FakePath m_gui;
};

TEST_F(AppLibRelay, ClientBlocksAsTheGuiReceivesThem) {
  const std::string big = Pattern(40000);
  const std::string names = Pattern(20000, 7);
  const std::string full = Pattern(kAppLibMaxBlock, 3);
  const struct {
    const char* name;
    std::deque<std::string> stream;  // after the opening; one entry per receive
    bool socket;                     // GUI on a socket (else a file)
    std::vector<SBlock> gui;         // after the announcement (140)
    const char* log;                 // expected in the log ("" none)
    bool dropped;
  } cases[] = {
      {"whole blocks under their own ids",
       {Block(80, "app") + Block(136, full) + Block(185, Le32(5) + "work") + Block(186, Le32(6))},
       true,
       {Relay(80, 0, "app"), Relay(136, 0, full), Relay(185, 0, Le32(5) + "work"), Relay(186, 0, Le32(6))},
       "",
       false},
      {"a client's mark becomes 160", {Block(184, Le32(9) + "mark")}, true, {Relay(160, 0, Le32(9) + "mark")}, "", false},
      {"library in pieces after its total",
       {Block(100, big)},
       true,
       {Relay(96, 0, Le32(40000)), Relay(100, 0, big.substr(0, 16384)), Relay(100, 0, big.substr(16384, 16384)),
        Relay(100, 0, big.substr(32768))},
       "",
       false},
      {"pieces as they arrive",
       {Header(132, 20000) + names.substr(0, 100), "", names.substr(100, 5), names.substr(105)},
       true,
       {Relay(128, 0, Le32(20000)), Relay(132, 0, names.substr(0, 100)), Relay(132, 0, names.substr(100, 5)),
        Relay(132, 0, names.substr(105, 16384)), Relay(132, 0, names.substr(105 + 16384))},
       "",
       false},
      {"a whole block split across receives",
       {Header(136, 8), "ab", "", "cdefgh"},
       true,
       {Relay(136, 0, "abcdefgh")},
       "",
       false},
      {"a file gets no library", {Block(100, "lib") + Block(132, "cn") + Block(80, "x")}, false,
       {Relay(128, 0, Le32(2)), Relay(132, 0, "cn"), Relay(80, 0, "x")}, "", false},
      {"a whole block above the limit",
       {Block(136, full + "x")},
       true,
       {Relay(144, 0, "")},
       "AppLib data error.\n",
       true},
      {"an identifier not accepted", {Block(90, "zz")}, true, {Relay(144, 0, "")}, "", true},
      {"a server-only identifier", {Block(64, "")}, true, {Relay(144, 0, "")}, "", true},
      {"a file learns nothing of a drop", {Block(90, "")}, false, {}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    ConnectGui(c.socket);
    std::deque<std::string> stream = c.stream;
    stream.push_front(Opening());
    FakePath* link = AddClient(stream);
    Serve({link});
    std::vector<SBlock> blocks = GuiBlocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].id, 140u);
    EXPECT_EQ(blocks[0].payload, Le32(0) + Le32(kNoProcess));
    blocks.erase(blocks.begin());
    EXPECT_TRUE(Same(blocks, c.gui)) << Describe(blocks) << "\nwanted " << Describe(c.gui);
    const std::string log = TakeLinkLog();
    EXPECT_EQ(ClientCount(), c.dropped ? 0u : 1u);
    if (*c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("An AppLib disconnected.\n") != std::string::npos, c.dropped) << log;
  }
}

TEST_F(AppLibRelay, OpeningRefusalsDropTheClient) {
  const struct {
    const char* name;
    std::deque<std::string> stream;
    bool failReceive;
    const char* log;
  } cases[] = {
      {"version 13", {Opening(13)}, false, "AppLib protocol error: incompatible version.\n"},
      {"broken before the version", {}, true, "AppLib protocol error.\n"},
      {"broken before the process id", {Le32(14)}, true, "AppLib data receive error.\n"},
      {"broken between blocks", {Opening()}, true, "AppLib data receive error.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectGui();
    FakePath* link = AddClient(c.stream);
    Serve({link});
    if (c.failReceive) {
      link->failReceive = true;
      ASSERT_TRUE(AppLibServeClients(&m_server));
    }
    EXPECT_EQ(ClientCount(), 0u);
    EXPECT_EQ(TakeLinkLog(), "An AppLib connected.\n" + std::string(c.log) + "An AppLib disconnected.\n");
    const std::vector<SBlock> blocks = GuiBlocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().id, 144u);
    EXPECT_EQ(blocks.back().payload, Le32(m_server.nextClientId - 1));
    EndGui();
  }
}

TEST_F(AppLibRelay, BlocksWithoutAGuiAreDroppedAndClientsAnnouncedNewestFirst) {
  // Two clients publish before any GUI: everything is read, nothing goes anywhere.
  FakePath* first = AddClient({Opening(14, kNoProcess) + Block(80, "one") + Block(100, Pattern(30000))});
  FakePath* second = AddClient({Opening(14, uint32_t(getpid())) + Block(136, "vals")});
  Serve({first, second});
  EXPECT_EQ(m_gui.sends.size(), 0u);
  EXPECT_TRUE(first->sends.empty());
  uint32_t count = 0;
  const uint32_t* pids = PidSetGet(m_server.pids, count);
  EXPECT_EQ(std::vector<uint32_t>(pids, pids + count), (std::vector<uint32_t>{uint32_t(getpid()), kNoProcess}));

  // A GUI connects: the newest client first, each asked to publish again (64, length 0).
  ConnectGui();
  ASSERT_TRUE(AppLibServeClients(&m_server));
  std::vector<SBlock> blocks = GuiBlocks();
  ASSERT_EQ(perftest::Ids(blocks), (std::vector<uint32_t>{140, 142, 140}));
  EXPECT_EQ(blocks[0].payload, Le32(1) + Le32(uint32_t(getpid())));
  EXPECT_EQ(blocks[1].Word(0), uint32_t(getpid()));
  EXPECT_EQ(blocks[2].payload, Le32(0) + Le32(kNoProcess));
  EXPECT_EQ(first->sent(), Header(64, 0));
  EXPECT_EQ(second->sent(), Header(64, 0));
  // Announced once per connection.
  ASSERT_TRUE(AppLibServeClients(&m_server));
  EXPECT_TRUE(GuiBlocks().empty());

  // A block whose header came before the GUI left is not finished on the next GUI.
  second->chunks.push_back(Header(185, 6) + "ab");
  ASSERT_TRUE(AppLibServeClients(&m_server));
  EndGui();
  ConnectGui();
  second->chunks.push_back("cdef" + Block(186, "end"));
  Serve({second});
  blocks = GuiBlocks();
  EXPECT_EQ(perftest::Ids(blocks), (std::vector<uint32_t>{140, 142, 186, 140}));
  EXPECT_EQ(second->sent(), Header(64, 0) + Header(64, 0));
}

TEST_F(AppLibRelay, FailedWritesEndTheGuiOrDropTheClient) {
  // The GUI refuses the announcement: the tick fails, the client stays.
  ConnectGui();
  FakePath* link = AddClient({Opening() + Block(80, "a")});
  m_gui.sendsBeforeFailure = 0;
  ASSERT_FALSE(AppLibServeClients(&m_server));
  EXPECT_EQ(ClientCount(), 1u);
  // The client refuses its hello request: it is dropped, and the GUI told.
  m_gui.sendsBeforeFailure = -1;
  ConnectGui();
  link->sendsBeforeFailure = 0;
  ASSERT_TRUE(AppLibServeClients(&m_server));
  EXPECT_EQ(ClientCount(), 0u);
  EXPECT_EQ(perftest::Ids(GuiBlocks()), (std::vector<uint32_t>{144}));
}

TEST_F(AppLibRelay, GuiBlock112ReachesTheAddressedClient) {
  const std::string big = Pattern(40000);
  const struct {
    const char* name;
    uint32_t length;                 // of the GUI's block
    std::deque<std::string> gui;     // after the description word
    uint32_t to;                     // client id addressed
    bool kept;                       // the GUI connection
    std::string second;              // what client 1 receives
    bool secondDropped;
    bool clientFails;                // client 1's link refuses writes
  } cases[] = {
      {"to a client, in pieces", 4 + 7, {Le32(1) + "abc", "", "defg"}, 1, true, Header(112, 7) + "abcdefg", false, false},
      {"a large payload", 4 + 40000, {Le32(1) + big}, 1, true, Header(112, 40000) + big, false, false},
      {"to nobody", 4 + 4, {Le32(7) + "wxyz"}, 7, true, "", false, false},
      {"no payload", 4, {Le32(1)}, 1, false, "", false, false},
      {"less than a word of payload", 4 + 3, {Le32(1) + "xyz"}, 1, false, "", false, false},
      {"to a client that refuses it", 4 + 4, {Le32(1) + "wxyz"}, 1, true, "", true, true},
      // A GUI that stops half-way through the payload: the wait ends after the links' bound,
      // with the GUI connection and the client whose stream is cut.
      {"the GUI stalls", 4 + 10, {Le32(1) + "abcd"}, 1, false, "", true, false},
      {"the GUI stalls before the id", 4 + 10, {"\1"}, 1, false, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectGui();
    FakePath* zero = AddClient({Opening()});
    FakePath* one = AddClient({Opening()});
    Serve({zero, one});
    zero->sends.clear();
    one->sends.clear();
    GuiBlocks();
    TakeLinkLog();
    if (c.clientFails) one->sendsBeforeFailure = 0;
    m_gui.chunks = c.gui;
    EXPECT_EQ(AppLibRelayFromGUI(&m_server, 112, c.length), c.kept);
    // A dropped client's link is gone with it.
    if (!c.secondDropped) {
      EXPECT_EQ(one->sent(), c.second);
    }
    EXPECT_TRUE(zero->sends.empty());
    EXPECT_EQ(ClientCount(), c.secondDropped ? 1u : 2u);
    if (c.secondDropped) {
      EXPECT_EQ(m_server.clients->id, 0u);
      EXPECT_EQ(TakeLinkLog(), "An AppLib disconnected.\n");
    }
    // A kept GUI connection has had its block read to the end.
    if (c.kept) {
      EXPECT_TRUE(m_gui.chunks.empty());
    }
    Reset();
  }
}

}  // namespace
