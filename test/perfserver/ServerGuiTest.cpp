// The server's GUI connection and tick run in-process against the scope-services stand-in,
// with the tests' own GUI on a TCP connection: every tick is run by the test, so each
// delivery of the stand-in is forwarded to a known connection state.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "FakeGui.h"
#include "InProcessServer.h"
#include "OSFuncs.h"
#include "PerfServerTestUtil.h"
#include "RecordingSink.h"
#include "ScopeCores.h"
#include "ScopeServicesScenario.h"
#include "Server.h"

namespace {

using perftest::CFakeGui;
using perftest::Header;
using perftest::Le32;
using perftest::SBlock;
using perftest::WithId;
using Words = std::vector<uint32_t>;

constexpr char kOSText[] = "Linux version 9.9.9-fixture #1 SMP";
constexpr uint16_t kPort = 6520;

// Timing tags of the packets below.
constexpr uint32_t kTagFrame = 0x200000, kTagPid = 0x300000, kTagTimer = 0x900000, kTagListCount = 0xB00000;
constexpr uint32_t kTagRate = 0xD00000, kTagCpuLow = 0xE00000, kTagCpuHigh = 0xE00001, kTagClockGpu = 0xF00000;

const Words c_auAllEntries = {0,     1,     30001, 30020, 30030, 30040, 50000, 20001,
                              25000, 25001, 27000, 35010, 40000, 60000};

// A later-family core with counter blocks, three packet types (frame/pid/timer, clock, list)
// and the third timing stream.
Json::Value StreamCore(const Words& entries = c_auAllEntries) {
  Json::Value s = perftest::LaterFamilyCore(entries);
  Json::Value& info = s["info"];
  info["capabilities"] = 9;
  info["tagLists"] = Json::Value(Json::arrayValue);
  info["tagLists"].append(moxss::Array({kTagFrame, kTagPid, kTagTimer}));
  info["tagLists"].append(moxss::Array({kTagRate, kTagCpuLow, kTagCpuHigh, kTagClockGpu}));
  info["tagLists"].append(moxss::Array({kTagListCount}));
  return s;
}

// The first argument of a process as /proc has it.
std::string CommandName(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.substr(0, all.find('\0'));
}

std::string Text(const SBlock& b, size_t at, size_t n) { return b.payload.substr(at, n); }

class ServerGui : public testing::Test {
 protected:
  void SetUp() override {
    PERFTEST_ENTER(perftest::PrivateLayout());
    g_quit = false;
    TakeLinkLog();
  }
  void TearDown() override {
    m_made.Release();
    g_quit = false;
  }

  void Start(const Json::Value& scenario, std::vector<std::string> extra = {}) {
    m_standInLog = moxss::Use(m_dir, scenario);
    extra.insert(extra.begin(), "--driver=" + std::string(moxss::StandInPath()));
    m_server = m_made.Create(extra, kOSText);
    ASSERT_NE(m_server, nullptr) << TakeLinkLog();
  }

  // Opens the listener, connects the GUI and runs the handshake; the GUI has read nothing.
  void Connect(CFakeGui& gui) {
    ASSERT_TRUE(ServerWaitForConnection(m_server));
    ASSERT_TRUE(gui.Connect(kPort));
    for (int i = 0; i < 2000 && !m_server->connected; ++i) {
      ASSERT_TRUE(ServerOnConnect(m_server, MOXTimeGetUS(nullptr)));
      if (!m_server->connected) usleep(1000);
    }
    ASSERT_TRUE(m_server->connected);
    Flush();
  }

  // The handshake as the GUI reads it, after the version word.
  std::vector<SBlock> Handshake(CFakeGui& gui, uint32_t last = 48) {
    uint32_t version = 0;
    EXPECT_TRUE(gui.Version(version));
    EXPECT_EQ(version, 14u);
    std::vector<SBlock> blocks;
    EXPECT_TRUE(gui.Until(last, blocks));
    return blocks;
  }

  void Flush() {
    // The write cache may hold a wrapped run: two flushes write it all.
    ASSERT_TRUE(m_server->sendLink->DataSendFlush());
    ASSERT_TRUE(m_server->sendLink->DataSendFlush());
  }

  // Runs n ticks that must keep the connection, then writes out what they sent.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(ServerTick(m_server, SKeys{}));
    Flush();
  }

  // The blocks of ticks: up to the n-th block 188, then whatever follows shortly.
  std::vector<SBlock> TickBlocks(CFakeGui& gui, int n = 1) {
    std::vector<SBlock> blocks;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(gui.Until(188, blocks));
    for (const SBlock& b : gui.Drain(100)) blocks.push_back(b);
    return blocks;
  }

  moxtest::TempDir m_dir;
  std::string m_standInLog;
  perftest::CInProcessServer m_made;
  SServer* m_server = nullptr;
};

// 182 payloads of the GUI's blocks, as {n, type, words...}.
std::vector<Words> Packets(const std::vector<SBlock>& blocks) {
  std::vector<Words> out;
  for (const SBlock& b : WithId(blocks, 182)) {
    Words w;
    for (size_t at = 0; at < b.payload.size(); at += 4) w.push_back(b.Word(at));
    out.push_back(w);
  }
  return out;
}

Words Array(const SBlock& b) {
  Words w;
  for (uint32_t i = 0; i < b.Word(0); ++i) w.push_back(b.Word(4 + 4 * i));
  return w;
}

TEST_F(ServerGui, HandshakeStreamsAndASecondGui) {
  const uint32_t other = uint32_t(getppid());
  const std::string otherName = CommandName(other);
  ASSERT_FALSE(otherName.empty());
  // Clock sample: rate 1 MHz, CPU 7 s (in ns), GPU timer 0xF0000000; then timer packets that
  // wrap once; a list of three tags; packets that are dropped.
  const uint64_t cpuNs = 7000000000ull;
  Json::Value first = moxss::Delivery({
      moxss::Packet(1, {1000000, uint32_t(cpuNs), uint32_t(cpuNs >> 32), 0xF0000000u}),
      moxss::Packet(0, {1, other, 0xF0000010u}),
      moxss::Packet(0, {2, 0, 0x20u}),
      moxss::Packet(2, {3, kTagFrame, kTagPid, kTagTimer}),
      moxss::Packet(7, {1, 2, 3}),  // no such type
      moxss::Packet(0, {4, 5}),     // fewer words than its type has tags
  });
  first["raw"] = moxss::Array({9, 0, 1, 2});  // announces nine words, brings two
  // A list whose count is not its length less one changes nothing.
  const Json::Value badList = moxss::Delivery({moxss::Packet(2, {7, 1, 2})});
  const Json::Value third = moxss::Delivery({moxss::Packet(0, {5, 0, 0x30u})});
  Json::Value scenario = StreamCore();
  scenario["streams"]["0x3000"].append(Json::Value(Json::objectValue));
  scenario["streams"]["0x3000"].append(first);
  scenario["streams"]["0x1000"].append(Json::Value(Json::objectValue));
  scenario["streams"]["0x1000"].append(Json::Value(Json::objectValue));
  scenario["streams"]["0x1000"].append(badList);
  scenario["streams"]["0x2000"].append(Json::Value(Json::objectValue));
  scenario["streams"]["0x2000"].append(Json::Value(Json::objectValue));
  scenario["streams"]["0x2000"].append(Json::Value(Json::objectValue));
  scenario["streams"]["0x2000"].append(third);
  Start(scenario, {"--pid=1"});
  const uint32_t self = uint32_t(getpid());

  CFakeGui gui;
  Connect(gui);
  std::vector<SBlock> hs = Handshake(gui);
  std::vector<uint32_t> ids = perftest::Ids(hs);
  // pid 1 has a command name too; the set is in ascending order.
  const std::vector<uint32_t> expectedIds = {178, 142, 142, 181, 181, 181, 36, 188, 199, 224, 232, 32, 48};
  ASSERT_EQ(ids, expectedIds);
  // Block 178, field by field.
  const SBlock& init = hs[0];
  const CDataFromMOXScope* scope = m_server->scope;
  const Words head = {1, 16, 0x01020305, 2, scope->m_counterGenHW->GetGroupNum(), 8, scope->m_flags, 3};
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(init.Word(4 * i), head[i]) << "word " << i;
  EXPECT_NE(scope->m_flags & MOXSCOPEEX_FLAG_CAP_BIT3, 0u);
  const Words blocks = {10000, 2, 4, 11000, 1, 3, 12000, 1, 2};
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(init.Word(88 + 4 * i), blocks[i]) << "block word " << i;
  std::vector<std::string> texts;
  size_t at = 88 + 36;
  for (size_t i = 0; i < 8; ++i) {
    texts.push_back(Text(init, at, init.Word(56 + 4 * i)));
    at += texts.back().size();
  }
  EXPECT_EQ(at, init.payload.size());
  EXPECT_EQ(init.length, init.payload.size());
  EXPECT_EQ(texts[0], "build 17");
  EXPECT_EQ(texts[1], "ZYN4.40.2.30");
  EXPECT_EQ(texts[2], "1.2.3.4");
  EXPECT_EQ(texts[3], kOSText);
  EXPECT_EQ(texts[4], "MOXPerfServerDeveloper v14.143");
  EXPECT_EQ(texts[5], "17.1@4676419");
  const std::regex date(R"([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} (\d{2}):(\d{2}):(\d{2}) [+-]\d{4})");
  for (int t : {6, 7}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(texts[size_t(t)], m, date)) << texts[size_t(t)];
    const uint32_t hourWord = t == 6 ? 32 : 44;  // local, then UTC hour, minute, second
    for (int part = 0; part < 3; ++part)
      EXPECT_EQ(init.Word(hourWord + 4 * size_t(part)), uint32_t(std::stoi(m[part + 1].str())));
  }
  // The processes: pid 1, then the server itself.
  EXPECT_EQ(hs[1].Word(0), 1u);
  EXPECT_EQ(Text(hs[1], 8, hs[1].Word(4)), CommandName(1));
  EXPECT_EQ(hs[2].Word(0), self);
  EXPECT_EQ(Text(hs[2], 8, hs[2].Word(4)), CommandName(self));
  EXPECT_EQ(hs[2].length, 8 + CommandName(self).size());
  EXPECT_EQ(Array(hs[3]), (Words{kTagFrame, kTagPid, kTagTimer}));
  EXPECT_EQ(Array(hs[4]), (Words{kTagRate, kTagCpuLow, kTagCpuHigh, kTagClockGpu}));
  EXPECT_EQ(Array(hs[5]), (Words{kTagListCount}));
  EXPECT_EQ(hs[6].length, 3u);  // periodic | graphics << 1
  uint32_t counterCount = 0;
  const uint32_t* counters = scope->MOXScopeExGetCountersArray(counterCount);
  EXPECT_EQ(Array(hs[8]), Words(counters, counters + counterCount));
  EXPECT_EQ(Array(hs[9]), Words{});
  EXPECT_EQ(hs[10].payload.size(), 20u);
  EXPECT_EQ(hs[10].Word(16), 0u);  // no clock sample yet
  EXPECT_EQ(hs[11].length, 5u);
  EXPECT_EQ(hs[12].Word(0), 1u);
  EXPECT_NE(TakeLinkLog().find("MOXTune connected.\n"), std::string::npos);

  // Tick 1: empty deliveries; tick 2: the packets on stream 0x3000; tick 3: the bad list.
  Tick(3);
  const std::vector<SBlock> ticks = TickBlocks(gui, 3);
  EXPECT_EQ(WithId(ticks, 188).size(), 3u);
  // Each read of a stream: 236 {stream, 0}; streams in ascending order.
  Words pairs;
  for (const SBlock& b : WithId(ticks, 236)) pairs.push_back(b.Word(0));
  EXPECT_EQ(pairs, (Words{0x1000, 0x2000, 0x3000, 0x1000, 0x2000, 0x3000, 0x1000, 0x2000, 0x3000}));
  const std::vector<Words> expected = {{4, 1, 1000000, uint32_t(cpuNs), uint32_t(cpuNs >> 32), 0xF0000000u},
                                       {3, 0, 1, other, 0xF0000010u},
                                       {3, 0, 2, 0, 0x20u},
                                       {4, 2, 3, kTagFrame, kTagPid, kTagTimer},
                                       {3, 2, 7, 1, 2}};
  EXPECT_EQ(Packets(ticks), expected);
  // The process newly seen in the timing data is announced once, right after its packet.
  const std::vector<SBlock> announced = WithId(ticks, 142);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].Word(0), other);
  EXPECT_EQ(Text(announced[0], 8, announced[0].Word(4)), otherName);
  for (size_t i = 1; i < ticks.size(); ++i) {
    if (ticks[i].id == 142) { EXPECT_EQ(ticks[i - 1].Word(12), other); }
  }
  for (const SBlock& b : WithId(ticks, 193)) EXPECT_EQ(b.length, 16 + 8 * OS::getCPUCount());
  for (const SBlock& b : WithId(ticks, 194)) EXPECT_EQ(b.length, 16u);
  // Every packet counts, forwarded or not (six whole ones and the list), the cut-short one not.
  EXPECT_EQ(scope->m_packetCount, 7u);

  // The GUI leaves: the next tick ends the connection.
  gui.Close();
  TakeLinkLog();
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) ended = !ServerTick(m_server, SKeys{});
  ASSERT_TRUE(ended);
  EXPECT_NE(TakeLinkLog().find("\nConnection closed.\n"), std::string::npos);
  ServerEndConnection(m_server);
  EXPECT_EQ(m_server->listener, nullptr);
  EXPECT_EQ(m_server->sendLink, nullptr);

  // A second GUI: the new timing list and the clock re-based over the wrap, worked out here:
  // d = ((2^32 - 0xF0000000) mod 2^32 + 0 * 2^32) * 256 cycles at 1 MHz.
  CFakeGui second;
  Connect(second);
  hs = Handshake(second);
  ASSERT_EQ(WithId(hs, 224).size(), 1u);
  ASSERT_EQ(WithId(hs, 232).size(), 1u);
  EXPECT_EQ(Array(WithId(hs, 224)[0]), (Words{kTagFrame, kTagPid, kTagTimer}));
  const SBlock clock = WithId(hs, 232)[0];
  const uint64_t cycles = (0x100000000ull - 0xF0000000ull) * 256;
  const uint64_t rebased = 7000000ull + uint64_t(std::floor(double(cycles) * 1000000.0 / 1000000.0));
  EXPECT_EQ(clock.Word64(0), rebased);
  EXPECT_EQ(clock.Word64(8), 0u);
  EXPECT_EQ(clock.Word(16), 1000000u);
  // The other process is in the set now.
  EXPECT_EQ(WithId(hs, 142).size(), 3u);
  // Marks are numbered from 0 again on a new connection; several in one tick send one.
  SKeys keys;
  keys.mark = true;
  ASSERT_TRUE(ServerTick(m_server, keys));
  ASSERT_TRUE(ServerTick(m_server, keys));
  Flush();
  const std::vector<SBlock> marks = WithId(TickBlocks(second, 2), 184);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].payload.substr(4), "mark 0");
  EXPECT_EQ(marks[1].payload.substr(4), "mark 1");
  EXPECT_EQ(marks[0].length, 10u);
}

TEST_F(ServerGui, AStreamAnnouncingAHugePacketIsNotWalkedPastItsEnd) {
  Json::Value huge;
  huge["raw"] = moxss::Array({0xFFFFFFFFu, 0, 1, 2});
  Json::Value scenario = StreamCore();
  scenario["streams"]["0x1000"].append(huge);
  scenario["streams"]["0x1000"].append(moxss::Delivery({moxss::Packet(0, {1, 0, 2})}));
  Start(scenario);
  CFakeGui gui;
  Connect(gui);
  Handshake(gui);
  // The announced count wraps a 32-bit test to 1: such a walk takes the packet and fails the
  // tick or reads beyond the buffer.
  Tick(2);
  const std::vector<SBlock> ticks = TickBlocks(gui, 2);
  EXPECT_EQ(Packets(ticks), (std::vector<Words>{{3, 0, 1, 0, 2}}));
  EXPECT_EQ(m_server->scope->m_packetCount, 1u);
}

TEST_F(ServerGui, LegacyRecordsAndPacketReads) {
  const uint32_t other = uint32_t(getppid());
  Json::Value record;
  const char* names[] = {"event", "pid", "word8", "type", "progress", "word20", "time"};
  const Words values = {11, other, 13, 14, 0xFFFFFFFFu, 16, 17};
  for (size_t i = 0; i < 7; ++i) record[names[i]] = Json::UInt(values[i]);
  Words counters;
  for (uint32_t i = 0; i < 16; ++i) counters.push_back(100 + i);
  record["counters"] = moxss::Array(counters);
  record["extra"] = moxss::Array({0xAA, 0xBB});
  Json::Value bare;
  bare["pid"] = other;
  bare["time"] = 5;
  Json::Value read;
  read["records"].append(record);
  read["records"].append(bare);
  Json::Value scenario = StreamCore({0, 1, 30001, 30020, 30030, 30040, 50000, 20001, 35010, 40000, 60000});
  scenario["recordReads"].append(Json::Value(Json::objectValue));  // the discard at start-up
  scenario["recordReads"].append(read);
  Start(scenario);
  CFakeGui gui;
  Connect(gui);
  const std::vector<SBlock> hs = Handshake(gui);
  // One 181 with the seven tags that describe a record; the timing list of the older services.
  const std::vector<SBlock> tags = WithId(hs, 181);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(Array(tags[0]), (Words{0x200000, 0x300000, 0x400000, 0x500000, 0x600000, 0x700000, 0x800000}));
  ASSERT_EQ(WithId(hs, 224).size(), 1u);
  EXPECT_EQ(Array(WithId(hs, 224)[0]), (Words{5300, 2, 0, 1}));

  Tick();
  const std::vector<SBlock> ticks = TickBlocks(gui);
  Words full = {25, 0};
  full.insert(full.end(), values.begin(), values.end());
  full.insert(full.end(), counters.begin(), counters.end());
  full.insert(full.end(), {0xAA, 0xBB});
  Words zero = {25, 0, 0, other, 0, 0, 0, 0, 5};
  zero.resize(zero.size() + 16 + 2, 0);
  EXPECT_EQ(Packets(ticks), (std::vector<Words>{full, zero}));
  for (const SBlock& b : WithId(ticks, 182)) EXPECT_EQ(b.length, (16u + 11) * 4);
  ASSERT_EQ(WithId(ticks, 142).size(), 1u);
  EXPECT_EQ(WithId(ticks, 142)[0].Word(0), other);
  EXPECT_EQ(m_server->scope->m_packetCount, 2u);
}

TEST_F(ServerGui, PacketReadsAreForwardedAndTimingDataIsDroppedWithoutAGui) {
  Json::Value scenario = StreamCore({0, 1, 30001, 30020, 30030, 30040, 50000, 20001, 25000, 35010, 40000, 60000});
  const uint32_t other = uint32_t(getppid());
  scenario["packetReads"].append(moxss::Delivery({moxss::Packet(0, {1, other, 7})}));
  scenario["packetReads"].append(moxss::Delivery({moxss::Packet(0, {2, 0, 8}), moxss::Packet(1, {1, 2})}));
  Start(scenario);
  // Not connected: read and dropped, the process id still joins the set.
  ASSERT_TRUE(ServerTick(m_server, SKeys{}));
  uint32_t count = 0;
  const uint32_t* pids = PidSetGet(m_server->pids, count);
  EXPECT_NE(std::find(pids, pids + count, other), pids + count);
  EXPECT_EQ(m_server->scope->m_packetCount, 1u);

  CFakeGui gui;
  Connect(gui);
  const std::vector<SBlock> hs = Handshake(gui);
  EXPECT_EQ(WithId(hs, 142).size(), 2u);
  Tick();
  EXPECT_EQ(Packets(TickBlocks(gui)), (std::vector<Words>{{3, 0, 2, 0, 8}}));
  EXPECT_EQ(m_server->scope->m_packetCount, 3u);
}

TEST_F(ServerGui, WithoutAGpuTheHandshakeCarriesNoDeviceData) {
  Start(StreamCore(), {"--disable-hwperf", "-t=7", "-c=3"});
  CFakeGui gui;
  Connect(gui);
  const std::vector<SBlock> hs = Handshake(gui);
  EXPECT_EQ(perftest::Ids(hs), (std::vector<uint32_t>{178, 142, 32, 48}));
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(hs[0].Word(4 * i), 0u) << "word " << i;
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(hs[0].Word(56 + 4 * i), 0u) << "text " << i;
  EXPECT_EQ(hs[2].length, 7u);
  EXPECT_EQ(hs[3].Word(0), 3u);
  Tick(2);
  const std::vector<SBlock> ticks = TickBlocks(gui, 2);
  EXPECT_EQ(Packets(ticks), std::vector<Words>{});
}

// One GUI command per row, sent in pieces (one tick after each); then, when the connection is
// to stay, a probe (select group 0) that must be answered by 199.
struct SCommandCase {
  const char* name;
  std::vector<std::string> pieces;
  bool kept;
  size_t replies;               // 199 blocks the command itself draws
  const char* message;          // in the server's log, or empty
  const char* standInCall;      // the stand-in's last 50000 call, or empty
  int counterPeriodMs;          // -1: unchecked
  int cpuPeriodMs;              // -1: unchecked
  bool quits;
};

std::string IdList(uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += Le32(i % 4);
  return s;
}

TEST_F(ServerGui, GuiCommands) {
  const std::string probe = Header(4, 0);
  const SCommandCase cases[] = {
      {"group 1", {Header(4, 1)}, true, 1, "", "", -1, -1, false},
      {"group out of range", {Header(4, 999)}, true, 0, "Invalid group: 999\n", "", -1, -1, false},
      {"periodic off", {Header(8, 0)}, true, 0, "", "50000 0x60a", -1, -1, false},
      {"graphics off", {Header(12, 7)}, true, 0, "", "50000 0x609", -1, -1, false},
      {"graphics on", {Header(12, 1)}, true, 0, "", "50000 0x60b", -1, -1, false},
      {"counter period", {Header(20, 250)}, true, 0, "", "", 250, -1, false},
      {"pacing off", {Header(20, 0)}, true, 0, "", "", 0, -1, false},
      {"quit 0", {Header(24, 0)}, true, 0, "", "", -1, -1, false},
      {"quit 1", {Header(24, 1)}, true, 0, "", "", -1, -1, true},
      {"cpu period", {Header(48, 4) + Le32(9)}, true, 0, "", "", -1, 9, false},
      {"cpu period, short", {Header(48, 3) + "abc"}, true, 0, "", "", -1, 1, false},
      {"cpu period, payload in two ticks", {Header(48, 4) + "\x0b", std::string("\0\0\0", 3)}, true, 0, "", "", -1, 11,
       false},
      {"selection of 1,024", {Header(208, 4096) + IdList(1024)}, true, 1, "", "", -1, -1, false},
      {"selection of 2", {Header(208, 8) + IdList(2)}, true, 1, "", "", -1, -1, false},
      {"selection of 1,025", {Header(208, 4100) + IdList(1025)}, false, 0, "", "", -1, -1, false},
      {"selection not in words", {Header(208, 6) + "abcdef"}, false, 0, "", "", -1, -1, false},
      {"unknown block", {Header(77, 5) + "hello"}, true, 0, "", "", -1, -1, false},
      {"no block", {Header(0, 0)}, true, 0, "", "", -1, -1, false},
      {"unknown block, empty", {Header(77, 0)}, true, 0, "", "", -1, -1, false},
      {"cpu period, empty", {Header(48, 0)}, true, 0, "", "", -1, 1, false},
      {"header in two ticks", {Header(20, 42).substr(0, 2), Header(20, 42).substr(2)}, true, 0, "", "", 42, -1, false},
      {"client data without a client", {Header(112, 12) + Le32(3) + "datadata"}, true, 0, "", "", -1, -1, false},
      {"client data too short", {Header(112, 4) + Le32(3)}, false, 0, "", "", -1, -1, false},
  };
  for (const SCommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(StreamCore());
    CFakeGui gui;
    Connect(gui);
    Handshake(gui);
    TakeLinkLog();
    std::vector<SBlock> blocks;
    bool kept = true;
    for (const std::string& piece : c.pieces) {
      ASSERT_TRUE(gui.Send(piece));
      usleep(20000);  // lets the piece arrive before the tick
      kept = ServerTick(m_server, SKeys{});
      if (!kept) break;
      Flush();
      EXPECT_TRUE(gui.Until(188, blocks));
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(g_quit, c.quits);
    if (*c.message) { EXPECT_NE(TakeLinkLog().find(c.message), std::string::npos); }
    if (*c.standInCall) {
      const std::vector<std::string> calls = moxss::Calls(m_standInLog);
      std::string last;
      for (const std::string& call : calls)
        if (call.rfind("50000 ", 0) == 0) last = call;
      EXPECT_EQ(last, c.standInCall);
    }
    if (c.counterPeriodMs >= 0) { EXPECT_EQ(m_server->options.counterPeriodMs, uint32_t(c.counterPeriodMs)); }
    if (c.cpuPeriodMs >= 0) { EXPECT_EQ(m_server->options.cpuPeriodMs, uint32_t(c.cpuPeriodMs)); }
    if (kept) {
      ASSERT_TRUE(gui.Send(probe));
      usleep(20000);
      EXPECT_TRUE(ServerTick(m_server, SKeys{}));
      Flush();
      EXPECT_TRUE(gui.Until(188, blocks));
      EXPECT_EQ(WithId(blocks, 199).size(), c.replies + 1);
    }
    gui.Close();  // else the server's close waits for the GUI to close its side
    m_made.Release();
    m_server = nullptr;
    g_quit = false;
  }
}

TEST_F(ServerGui, ACounterPeriodBeyondTheCommandLinesRangeIsClamped) {
  Start(StreamCore());
  CFakeGui gui;
  Connect(gui);
  Handshake(gui);
  // Read without a tick: taken as given, the tick's pacing would sleep for up to one such
  // period (over an hour here, the period in microseconds overflowing 32 bits).
  ASSERT_TRUE(gui.Send(Header(20, 0xFFFFFF) + Header(20, 501)));
  for (int i = 0; i < 100 && m_server->guiBlockId == 0 && m_server->options.counterPeriodMs == 5; ++i) {
    ASSERT_TRUE(ServerReadGUIBlocks(m_server));
    usleep(10000);
  }
  EXPECT_EQ(m_server->options.counterPeriodMs, 500u);
  ASSERT_TRUE(gui.Send(Header(20, 499)));
  for (int i = 0; i < 100 && m_server->options.counterPeriodMs != 499; ++i) {
    ASSERT_TRUE(ServerReadGUIBlocks(m_server));
    usleep(10000);
  }
  EXPECT_EQ(m_server->options.counterPeriodMs, 499u);
}

TEST_F(ServerGui, PresenceWhileWaitingAtMostOncePerWindow) {
  // The host name of this namespace has six characters.
  ASSERT_EQ(sethostname("board1", 6), 0);
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(6522);
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Start(StreamCore(), {"--disable-hwperf"});
  ASSERT_TRUE(ServerWaitForConnection(m_server));
  // {now, sent}: the window is now / 800,000 µs; the last broadcast starts at 0.
  const struct {
    uint32_t now;
    bool sent;
  } ticks[] = {{100000, false}, {1000000, true}, {1300000, false}, {1599999, false}, {1600000, true},
               {1700000, false}, {2400000, true}, {0xFFFFFFFFu, true}, {0xFFFF0000u, false}};
  std::vector<uint32_t> expected;
  for (const auto& t : ticks) {
    ASSERT_TRUE(ServerOnConnect(m_server, t.now));
    if (t.sent) expected.push_back(t.now);
  }
  size_t got = 0;
  std::string packet;
  for (;;) {
    pollfd p{udp, POLLIN, 0};
    if (poll(&p, 1, got < expected.size() ? 5000 : 300) != 1) break;
    char buffer[2048];
    const ssize_t n = recv(udp, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    packet.assign(buffer, size_t(n));
    ++got;
  }
  EXPECT_EQ(got, expected.size());
  EXPECT_EQ(packet, std::string("process\0MOXPerfServerDeveloper v14.143\0host\0board1\0", 51));
  // Connected: the tick polls no more and nothing is broadcast.
  CFakeGui gui;
  ASSERT_TRUE(gui.Connect(kPort));
  for (int i = 0; i < 2000 && !m_server->connected; ++i) {
    ASSERT_TRUE(ServerOnConnect(m_server, 5000000));
    usleep(1000);
  }
  ASSERT_TRUE(m_server->connected);
  ASSERT_TRUE(ServerTick(m_server, SKeys{}));
  pollfd p{udp, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0);
  close(udp);
}

TEST(PresencePacket, LengthsAndBytes) {
  const struct {
    const char* host;
    std::string bytes;
  } cases[] = {
      {nullptr, std::string("process\0MOXPerfServerDeveloper v14.143\0", 39)},
      {"", std::string("process\0MOXPerfServerDeveloper v14.143\0", 39)},
      {"board1", std::string("process\0MOXPerfServerDeveloper v14.143\0host\0board1\0", 51)},
  };
  for (const auto& c : cases) {
    char packet[1024];
    const uint32_t n = ServerBuildPresencePacket(packet, c.host);
    EXPECT_EQ(std::string(packet, n), c.bytes);
  }
  // A name longer than the room left is cut to 979 bytes and its terminator: 1,024 in all.
  const std::string name(1000, 'n');
  char packet[1024];
  EXPECT_EQ(ServerBuildPresencePacket(packet, name.c_str()), 1024u);
  EXPECT_EQ(std::string(packet + 44, 979), name.substr(0, 979));
  EXPECT_EQ(packet[1023], '\0');
}

TEST(Pacing, SleepsToTheNextSlotAndNeverLongerThanAPeriod) {
  const struct {
    uint32_t periodMs, slot, t;
    uint32_t sleep, slotAfter;
  } cases[] = {
      {5, 0, 1000, 4000, 1},       // first tick: to the end of slot 0
      {5, 1, 5200, 4800, 2},       // on time: to the start of slot 2
      {5, 2, 17000, 0, 3},         // overran into slot 3: at once, realigned
      {5, 3, 17000, 3000, 4},      // the tick after an overrun
      {5, 9, 1000, 5000, 10},      // the clock is behind the slot: at most one period
      {0, 7, 123456, 0, 7},        // pacing off
      {500, 0, 499999, 1, 1},      // the largest period
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.periodMs << " ms, slot " << c.slot << ", t " << c.t);
    SServer s;
    s.options.counterPeriodMs = c.periodMs;
    s.paceSlot = c.slot;
    EXPECT_EQ(ServerPaceDelay(&s, c.t), c.sleep);
    EXPECT_EQ(s.paceSlot, c.slotAfter);
  }
}

}  // namespace
