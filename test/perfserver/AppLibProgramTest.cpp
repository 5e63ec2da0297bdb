// The server program between an application using the in-application client and the tests'
// GUI, all three processes in the test's private namespaces (network and /dev/shm).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DataPathSharedMem.h"
#include "FakeGui.h"
#include "PerfServerTestUtil.h"
#include "ScriptedClient.h"

namespace {

using perftest::CFakeGui;
using perftest::ConnectClient;
using perftest::SChildClient;
using perftest::SendBytes;
using perftest::Header;
using perftest::Le32;
using perftest::SBlock;
using perftest::WithId;

// A program in the background, its standard output and error going to a file.
class CBackground {
 public:
  CBackground(const std::vector<std::string>& argv, const std::string& output) : m_output(output) {
    fflush(stdout);
    m_pid = fork();
    if (m_pid == 0) {
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> raw;
      for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
  }
  ~CBackground() {
    if (m_pid > 0 && !m_ended) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  pid_t pid() const { return m_pid; }
  std::string Output() const {
    std::ifstream in(m_output);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Waits until the output holds the text (20 s at most).
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 2000; ++i) {
      if (Output().find(text) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }
  // Waits for the end (20 s at most); the exit status, or -1.
  int Wait() {
    for (int i = 0; i < 2000 && !m_ended; ++i) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_ended = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else {
        usleep(10000);
      }
    }
    return m_ended ? m_status : -1;
  }

 private:
  std::string m_output;
  pid_t m_pid = -1;
  bool m_ended = false;
  int m_status = -1;
};

// Reads blocks until one of that id whose first word is `first`; all that came on the way.
bool UntilFor(CFakeGui& gui, uint32_t id, uint32_t first, std::vector<SBlock>& out) {
  for (;;) {
    SBlock b;
    if (!gui.Next(b)) return false;
    out.push_back(b);
    if (b.id == id && b.Word(0) == first) return true;
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool WaitForCount(const CBackground& program, const std::string& what, size_t n) {
  for (int i = 0; i < 2000; ++i) {
    if (Count(program.Output(), what) >= n) return true;
    usleep(10000);
  }
  return false;
}

// The GUI connects and reads the handshake.
void Connect(CFakeGui& gui) {
  ASSERT_TRUE(gui.Connect(6520));
  uint32_t version = 0;
  ASSERT_TRUE(gui.Version(version));
  EXPECT_EQ(version, 14u);
  std::vector<SBlock> handshake;
  ASSERT_TRUE(gui.Until(48, handshake));
}

std::string Text(const SBlock& b) { return b.payload; }

// Reads blocks into `out` until `done` holds. The server's own blocks keep coming, so the bound
// is a generous time, not a quiet link.
template <class Done>
bool ReadUntil(CFakeGui& gui, std::vector<SBlock>& out, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    SBlock b;
    if (std::chrono::steady_clock::now() > deadline || !gui.Next(b)) return false;
    out.push_back(b);
  }
  return true;
}

// The names of one connection's twelve objects, as the directory lists them.
std::vector<std::string> ConnectionObjects(uint32_t connection) {
  std::vector<std::string> names;
  for (const char* group : {"U", "D"})
    for (uint32_t i = 0; i < 3; ++i)
      for (char suffix : {'d', 'm'}) {
        char name[kSharedMemNameSize];
        bufMakeName(name, kSharedMemBaseName, connection, group, i, suffix);
        names.push_back(name + 1);
      }
  return names;
}

TEST(AppLibProgram, ApplicationClientThroughTheServerToTwoGuis) {
  PERFTEST_ENTER(perftest::PrivateLayout());
  moxtest::TempDir dir;
  CBackground server({MOX_PERFSERVER, "--disable-hwperf", "-c=20"}, dir.file("server.out"));
  ASSERT_GT(server.pid(), 0);
  ASSERT_TRUE(server.WaitFor("Waiting for connection")) << server.Output();
  CBackground app({MOX_QPL_APP, dir.path()}, dir.file("app.out"));
  ASSERT_GT(app.pid(), 0);
  const uint32_t appPid = uint32_t(app.pid());
  // The client is served before any GUI exists; what it publishes meanwhile goes nowhere.
  ASSERT_TRUE(app.WaitFor("connected 1\n")) << app.Output() << server.Output();
  ASSERT_TRUE(server.WaitFor("An AppLib connected.\n")) << server.Output();

  // The first GUI: the client is announced (140, 142) and, asked again, publishes anew.
  CFakeGui gui;
  ASSERT_NO_FATAL_FAILURE(Connect(gui)) << server.Output();
  std::vector<SBlock> blocks;
  ASSERT_TRUE(gui.Until(140, blocks));
  EXPECT_EQ(blocks.back().payload, Le32(0) + Le32(appPid));
  ASSERT_TRUE(gui.Until(132, blocks));
  const std::vector<SBlock> named = WithId(blocks, 142);
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(named.back().Word(0), appPid);
  EXPECT_NE(Text(named.back()).find("perfserver_qpl_app"), std::string::npos);
  const std::vector<SBlock> hello = WithId(blocks, 80);
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0].Word(0), 0u);
  EXPECT_EQ(hello[0].payload.substr(4, 10), Le32(6) + "qplapp");
  // The library: its total, then pieces adding up to it, the items' names among them.
  const std::vector<SBlock> begin = WithId(blocks, 96);
  ASSERT_EQ(begin.size(), 1u);
  std::string library;
  for (const SBlock& b : WithId(blocks, 100)) {
    EXPECT_EQ(b.Word(0), 0u);
    library += b.payload.substr(4);
  }
  EXPECT_EQ(library.size(), begin[0].Word(4));
  EXPECT_NE(library.find("exposure"), std::string::npos);
  EXPECT_EQ(WithId(blocks, 128).size(), 1u);
  EXPECT_NE(Text(WithId(blocks, 132).back()).find("frames"), std::string::npos);
  // The client's process is sampled.
  ASSERT_TRUE(UntilFor(gui, 194, appPid, blocks));

  // The GUI changes item 1; the application sees it and answers with a mark (160), a processing
  // interval and counter values.
  const std::string change = Le32(0) + Le32(1) + "slow";
  ASSERT_TRUE(gui.Send(Header(112, uint32_t(change.size())) + change));
  blocks.clear();
  ASSERT_TRUE(gui.Until(160, blocks));
  // Connection number, the application's time, the text.
  EXPECT_EQ(blocks.back().payload.substr(8), "changed 1=slow");
  EXPECT_EQ(blocks.back().Word(0), 0u);
  ASSERT_TRUE(gui.Until(136, blocks));
  for (uint32_t id : {185u, 186u}) {
    ASSERT_EQ(WithId(blocks, id).size(), 1u) << id;
    EXPECT_EQ(WithId(blocks, id)[0].Word(0), 0u);
  }
  EXPECT_EQ(blocks.back().Word(0), 0u);
  EXPECT_EQ(blocks.back().length, 4u + 12u);  // id, time, two counters
  EXPECT_TRUE(app.WaitFor("changed 1 slow\n")) << app.Output();

  // The GUI leaves and another one comes: the client stays and is announced again. The next
  // GUI connects once the server waits again (one meanwhile would be dropped with the listener).
  gui.Close();
  ASSERT_TRUE(WaitForCount(server, "Waiting for connection", 2)) << server.Output();
  CFakeGui second;
  ASSERT_NO_FATAL_FAILURE(Connect(second)) << server.Output();
  blocks.clear();
  ASSERT_TRUE(second.Until(140, blocks));
  EXPECT_EQ(blocks.back().payload, Le32(0) + Le32(appPid));
  ASSERT_TRUE(second.Until(80, blocks));
  ASSERT_TRUE(second.Until(132, blocks));

  // The application ends its client: the GUI learns that client 0 has gone.
  dir.write("done", "");
  EXPECT_EQ(app.Wait(), 0);
  EXPECT_NE(app.Output().find("end\n"), std::string::npos) << app.Output();
  ASSERT_TRUE(UntilFor(second, 144, 0, blocks));
  EXPECT_EQ(blocks.back().length, 4u);
  ASSERT_TRUE(server.WaitFor("An AppLib disconnected.\n")) << server.Output();

  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.Wait(), 0);
  const std::string out = server.Output();
  EXPECT_EQ(Count(out, "MOXTune connected.\n"), 2u) << out;
  EXPECT_EQ(out.find("An AppLib connected.\n"), out.rfind("An AppLib connected.\n"));
  EXPECT_EQ(perftest::SharedMemoryObjects(), std::vector<std::string>{});
}

TEST(AppLibProgram, ClientsWhoseProcessEndedAreDroppedAndTheLivingOneStays) {
  PERFTEST_ENTER(perftest::PrivateLayout());
  moxtest::TempDir dir;
  CBackground server({MOX_PERFSERVER, "--disable-hwperf", "-c=20"}, dir.file("server.out"));
  ASSERT_GT(server.pid(), 0);
  ASSERT_TRUE(server.WaitFor("Waiting for connection")) << server.Output();
  CFakeGui gui;
  ASSERT_NO_FATAL_FAILURE(Connect(gui)) << server.Output();

  // The living client is this process.
  CDataPathSharedMem living(nullptr);
  ASSERT_TRUE(ConnectClient(living)) << server.Output();
  // One is killed in the middle of a block (half of a counter-value block is out), the other
  // sends a whole mark and then exits without saying goodbye.
  SChildClient killed, exits;
  ASSERT_TRUE(killed.Start(Header(136, 8) + Le32(1)));
  ASSERT_TRUE(exits.Start(Header(184, 7) + Le32(5) + "bye"));

  // Each is announced with its process id: the server knows every client's process.
  std::vector<SBlock> blocks;
  auto idOf = [&](pid_t pid, uint32_t& id) {
    for (const SBlock& b : WithId(blocks, 140))
      if (b.Word(4) == uint32_t(pid)) {
        id = b.Word(0);
        return true;
      }
    return false;
  };
  uint32_t livingId = 0, killedId = 0, exitsId = 0;
  ASSERT_TRUE(ReadUntil(gui, blocks, [&] {
    return idOf(getpid(), livingId) && idOf(killed.pid, killedId) && idOf(exits.pid, exitsId);
  })) << server.Output();
  ASSERT_TRUE(ReadUntil(gui, blocks, [&] { return !WithId(blocks, 160).empty(); })) << server.Output();
  EXPECT_EQ(WithId(blocks, 160)[0].payload, Le32(exitsId) + Le32(5) + "bye");

  killed.End(true);
  exits.End(false);
  // Both are dropped as if they had sent 144: the GUI is told, the line printed, and their
  // objects, which nobody else would remove, are gone; the living client's stay.
  blocks.clear();
  ASSERT_TRUE(ReadUntil(gui, blocks, [&] { return WithId(blocks, 144).size() >= 2; })) << server.Output();
  std::vector<uint32_t> closed;
  for (const SBlock& b : WithId(blocks, 144)) closed.push_back(b.Word(0));
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<uint32_t>{std::min(killedId, exitsId), std::max(killedId, exitsId)}));
  ASSERT_TRUE(WaitForCount(server, "An AppLib disconnected.\n", 2)) << server.Output();
  std::vector<std::string> expected = ConnectionObjects(living.connection());
  expected.push_back(std::string(kSharedMemBaseName + 1) + "0N0d");
  expected.push_back(std::string(kSharedMemBaseName + 1) + "0N0m");
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> present = perftest::SharedMemoryObjects();
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, expected);

  // The living client is still relayed.
  ASSERT_TRUE(SendBytes(living, Header(184, 9) + Le32(7) + "alive"));
  blocks.clear();
  ASSERT_TRUE(ReadUntil(gui, blocks, [&] { return !blocks.empty() && blocks.back().id == 160; })) << server.Output();
  EXPECT_EQ(blocks.back().payload, Le32(livingId) + Le32(7) + "alive");
  for (const SBlock& b : WithId(blocks, 144)) EXPECT_NE(b.Word(0), livingId);

  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_EQ(Count(server.Output(), "An AppLib disconnected.\n"), 2u) << server.Output();
}

}  // namespace
