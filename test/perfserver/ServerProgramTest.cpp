// MOXPerfServer run as a program: command line, banner, device report, platform checks and
// shutdown, each run in private namespaces with the scope-services stand-in and fixture files
// at the paths the server reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FakeGui.h"
#include "MOXTime.h"
#include "OSFuncs.h"
#include "PerfServerTestUtil.h"
#include "ScopeCores.h"
#include "ScopeServicesScenario.h"

namespace {

using Lines = std::vector<std::string>;
using Words = std::vector<uint32_t>;

const Words c_auAllEntries = {0,     1,     30001, 30020, 30030, 30040, 50000, 20001,
                              25000, 25001, 27000, 35000, 35010, 40000, 60000};

Words Without(Words entries, const Words& drop) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](uint32_t e) { return std::find(drop.begin(), drop.end(), e) != drop.end(); }),
                entries.end());
  return entries;
}

Json::Value BlockCore(const Words& entries = Without(c_auAllEntries, {35000})) {
  return perftest::LaterFamilyCore(entries);
}

// An earlier-family core whose version and revision texts agree.
Json::Value EqualTexts() {
  Json::Value s = BlockCore(c_auAllEntries);
  s["info"]["coreName"] = "VYXF";
  s["info"]["coreRevision"] = 0x01020304;
  return s;
}

constexpr char kOSLine[] = "Linux version 9.9.9-fixture #1 SMP";

struct SFixture {
  const char* version = "Linux version 9.9.9-fixture #1 SMP\nsecond line\n";
  const char* systrace = nullptr;  // content of debugs/mox/gpu_tracing_on; null: no file
  moxtest::NamespaceLayout::Shm shm = moxtest::NamespaceLayout::Shm::fresh;
};

struct SRun {
  moxtest::ChildResult child;
  std::string banner;  // the four banner lines
  std::string body;    // everything after them but the serving part
  std::string serving;
  Lines calls;         // the stand-in's calls
};

std::string Describe(const SRun& run) {
  return "exit " + std::to_string(run.child.exitCode) + " signal " + std::to_string(run.child.signal) +
         "\n--- stdout\n" + run.child.out + "--- stderr\n" + run.child.err;
}

// Runs the server with the stand-in found by its plain name (LD_LIBRARY_PATH) unless the
// arguments name a driver.
SRun RunServer(const std::vector<std::string>& args, const Json::Value& scenario = BlockCore(), const SFixture& f = {},
               moxtest::ChildOptions opts = {}) {
  moxtest::TempDir dir;
  dir.write("version", f.version);
  const std::string sys = dir.file("sys");
  dir.write("empty", "");
  moxtest::NamespaceLayout layout = perftest::PrivateLayout();
  layout.shm = f.shm;
  layout.binds = {{dir.file("version"), "/proc/version"}};
  // A folder of the test over /sys/kernel: the Systrace switch exists only when the row has it.
  if (mkdir(sys.c_str(), 0755) == 0 && f.systrace) {
    mkdir((sys + "/debugs").c_str(), 0755);
    mkdir((sys + "/debugs/mox").c_str(), 0755);
    dir.write("sys/debugs/mox/gpu_tracing_on", f.systrace);
  }
  layout.binds.push_back({sys, "/sys/kernel"});
  const moxss::SScenarioFiles files = moxss::Write(dir, scenario);
  opts.setEnv["MOXSS_SCENARIO"] = files.scenario;
  opts.setEnv["LD_LIBRARY_PATH"] = moxss::StandInDir();
  std::vector<std::string> argv{MOX_PERFSERVER};
  argv.insert(argv.end(), args.begin(), args.end());
  // A run that is not told otherwise quits at its first tick.
  const bool timed = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--qat", 0) == 0; });
  if (!timed) argv.push_back("--qat=0.000001");
  SRun run;
  run.child = moxtest::runChildInNamespaces(argv, layout, opts);
  EXPECT_EQ(moxtest::namespaceFailure(run.child), "")
      << "the server's namespaces could not be made (the test needs root or unprivileged user namespaces)";
  size_t end = 0;
  for (int i = 0; i < 4 && end != std::string::npos; ++i) {
    end = run.child.out.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  run.banner = run.child.out.substr(0, end);
  run.body = end == std::string::npos ? "" : run.child.out.substr(end);
  // The serving part (listener address, wait message, status lines) is kept apart.
  static const std::regex serving(
      R"((This server is [^\n]*\n|Writing to [^\n]*\n)(Waiting for connection \(press q to quit\)\.\.\.\n)?(  \r[^\n]*?,T(u  |U   ))*)");
  std::smatch m;
  if (std::regex_search(run.body, m, serving)) {
    run.serving = m.str();
    run.body = m.prefix().str() + m.suffix().str();
  }
  run.calls = moxss::Calls(files.log);
  return run;
}

bool ExitedWith(const SRun& run, int code) { return run.child.exited && run.child.exitCode == code; }

std::string ProcessorLine() { return "* Processor count:    " + std::to_string(OS::getCPUCount()) + "\n"; }

size_t IndexOf(const Lines& lines, const std::string& line) {
  return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST(ServerProgram, BannerGivesNameOSAndBothTimes) {
  moxtest::ChildOptions opts;
  opts.setEnv["TZ"] = "MOX-2";  // two hours east of UTC, without a time-zone database
  const SRun run = RunServer({"--disable-hwperf"}, BlockCore(), {}, opts);
  ASSERT_TRUE(ExitedWith(run, 0)) << Describe(run);
  const std::string date =
      R"(([A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} (\d{2}):(\d{2}):(\d{2}) ([+-]\d{4})) \((\d{2}):(\d{2}):(\d{2})\)\n)";
  const std::regex banner(
      "MOXPerfServerDeveloper v14\\.143 64-bits - Build 17\\.1@4676419\\.\n"
      "\\* OS:                 " +
      std::string(kOSLine) +
      "\n"
      "\\* Time \\(local\\):       " +
      date + "\\* Time \\(UTC\\):         " + date);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.banner, m, banner)) << run.banner;
  // Each line's own clock reading matches its date text; local is UTC + 2 h.
  for (int at : {2, 10}) {
    EXPECT_EQ(m[at].str(), m[at + 4].str());
    EXPECT_EQ(m[at + 1].str(), m[at + 5].str());
    EXPECT_EQ(m[at + 2].str(), m[at + 6].str());
  }
  EXPECT_EQ(m[5].str(), "+0200");
  EXPECT_EQ(m[13].str(), "+0000");
  EXPECT_EQ((std::stoi(m[10].str()) + 2) % 24, std::stoi(m[2].str()));
}

TEST(ServerProgram, HelpAndRefusedOptionsEndTheRun) {
  const std::string usage =
      "\nCommand line options\n"
      " -h                    Show this help text.\n"
      " /?                    Show this help text.\n"
      " --disable-hwperf      Disables HWPerf data collection. Useful when an app is using MOXScope.\n"
      " --group=N             Group to switch the hardware to (do not change if not set).\n"
      " --periodic=N          Enable/disable periodic timing events (1).\n"
      " --graphics=N          Enable/disable timing events (1).\n"
      " --qat=N               Time, in seconds, after which to auto-quit (-1.0).\n"
      " --port=N              Network port to use (6520).\n"
      " --sendto=\"N\"          File name or port to send data (use networking if not set).\n"
      " -t=N                  Time, in milliseconds, between counter updates (5).\n"
      " -c=N                  Time, in milliseconds, between CPU Load updates (1).\n"
      " --pid                 Gather CPU usage data of relevant programs.\n"
      " --pid=N,M             Gather CPU usage data of relevant programs, in addition track the specified PIDs.\n"
      " --nopid               Disable gathering of per-PID data.\n"
      "Run-time key-presses\n"
      " h                     Show this help text.\n"
      " m                     Send a Mark.\n"
      " q                     Quit.\n";
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string body;
  } cases[] = {
      {{"-h"}, 0, usage},
      {{"/?", "--port=1"}, 0, usage},
      {{"-h", "-t=600"}, 1, "Invalid millisecond value (600), range is 0..500\n"},
      {{"--sendto"}, 1, "Invalid value for: --sendto\n"},
      {{"--periodic=2"}, 1, "Invalid periodic value (2), range is 0..1\n"},
      {{"-c=501"}, 1, "Invalid millisecond value (501), range is 1..500\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const SRun run = RunServer(c.args);
    EXPECT_TRUE(ExitedWith(run, c.exit)) << Describe(run);
    EXPECT_EQ(run.body, c.body);
    // Nothing was connected.
    EXPECT_EQ(run.calls, Lines{});
  }
}

TEST(ServerProgram, DeviceReportAndGpuSettingsAtStartUp) {
  const auto withResults = [](Json::Value s, uint32_t result) {
    for (const char* entry : {"50000", "60000"}) s["results"][entry] = result;
    return s;
  };
  const std::string device = "* Device Variant:     Moxcore ZYNAGMP2\n* Device Series:      Moxcore Gaxf\n";
  const std::string end = ProcessorLine() + "\nQuit!\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    Json::Value scenario;
    std::string body;
    Lines startCalls;  // calls after the information queries, up to the shutdown's
  } cases[] = {
      {"blocks, default library",
       {},
       BlockCore(),
       "* DRIVER BUILD:       build 17\n" + device + end,
       {"50000 0x60b", "60000 8: 0 1 5 6 23 24 26 27"}},
      {"driver named",
       {"--driver=" + std::string(moxss::StandInPath()), "--periodic=0"},
       BlockCore(),
       "* DRIVER BUILD:       build 17\n" + device + end,
       {"50000 0x60a", "60000 8: 0 1 5 6 23 24 26 27"}},
      {"group numbers only",
       {"--graphics=0"},
       BlockCore(Without(c_auAllEntries, {35000, 35010})),
       "* DRIVER BUILD:       build 17\n" + device + end,
       {"40000 0", "50000 0x609", "60000 8: 0 1 5 6 23 24 26 27"}},
      {"group chosen",
       {"-group=1", "--periodic=0", "--graphics=0"},
       BlockCore(Without(c_auAllEntries, {35000, 35010})),
       "* DRIVER BUILD:       build 17\n" + device + end,
       {"40000 1", "50000 0x0", "60000 8: 0 1 5 6 23 24 26 27"}},
      {"group out of range",
       {"--group=99"},
       BlockCore(Without(c_auAllEntries, {35000, 35010})),
       "* DRIVER BUILD:       build 17\n" + device + "Invalid group: 99\n" + end,
       {"50000 0x60b", "60000 8: 0 1 5 6 23 24 26 27"}},
      {"equal texts",
       {},
       EqualTexts(),
       "* Driver build:       build 17\n* Device Variant:     Moxcore VYXFMP2\n* Device Series:      Moxcore Gaxb\n" +
           end,
       {}},
      {"settings refused",
       {},
       withResults(BlockCore(), 0),
       "* DRIVER BUILD:       build 17\n" + device +
           "Failed to enable timing.\nFailed to set default custom counters\n" + ProcessorLine() +
           "Failed to disable custom counters\nFailed to disable timing.\n\nQuit!\n",
       {"50000 0x60b", "60000 8: 0 1 5 6 23 24 26 27"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SRun run = RunServer(c.args, c.scenario);
    EXPECT_TRUE(ExitedWith(run, 0)) << Describe(run);
    EXPECT_EQ(run.body, c.body);
    const Lines& calls = run.calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "0 3");
    // The start-up settings, in order, right after the queries and the first discard of
    // identification; then shutdown: custom counters off, timing off, discard, close.
    const size_t first = c.startCalls.empty() ? 0 : IndexOf(calls, c.startCalls.front());
    if (!c.startCalls.empty()) {
      ASSERT_LT(first, calls.size());
      EXPECT_EQ(
          Lines(calls.begin() + long(first), calls.begin() + long(std::min(calls.size(), first + c.startCalls.size()))),
          c.startCalls);
    }
    // The last switch-off: a core without custom counters also sends an empty list at start-up.
    const size_t off = calls.size() - 1 - IndexOf(Lines(calls.rbegin(), calls.rend()), "60000 0: null");
    ASSERT_LT(off, calls.size());
    ASSERT_GE(calls.size(), off + 3);
    EXPECT_EQ(calls[off + 1], "50000 0x0");
    EXPECT_EQ(calls[off + 2].rfind("25001 discard", 0), 0u) << calls[off + 2];
    EXPECT_EQ(calls.back(), "1");
  }
}

TEST(ServerProgram, FailedGpuConnectionsLeaveTheServerRunning) {
  const auto with = [](const char* member, const Json::Value& value) {
    Json::Value s = BlockCore();
    s[member] = value;
    return s;
  };
  Json::Value noName = BlockCore();
  noName["info"].removeMember("coreName");
  const struct {
    const char* name;
    std::vector<std::string> args;
    Json::Value scenario;
    const char* error;  // null: no connection attempted
  } cases[] = {
      {"no library", {"--driver=/nonexistent/libMOXScopeServices.so"}, BlockCore(), "driver support not found"},
      {"no open entry", {}, with("entries", moxss::Array(Without(c_auAllEntries, {0}))), "driver support insufficient"},
      {"no connection", {}, with("connection", false), "driver support initialisation failed"},
      {"no core name", {}, noName, "driver support query info failed"},
      {"disabled", {"--disable-hwperf"}, BlockCore(), nullptr},
      {"disabled, short form", {"-disable-hwperf"}, BlockCore(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SRun run = RunServer(c.args, c.scenario);
    EXPECT_TRUE(ExitedWith(run, 0)) << Describe(run);
    const std::string error =
        c.error ? "Error: failed to initialise services connection (" + std::string(c.error) + ").\n" : "";
    EXPECT_EQ(run.body, error + "* Not connected to Moxcore driver.\n" + ProcessorLine() + "\nQuit!\n");
    if (!c.error) {
      EXPECT_EQ(run.calls, Lines{});
    }
    // Nothing of the GPU is touched at shutdown.
    EXPECT_EQ(IndexOf(run.calls, "50000 0x0"), run.calls.size());
  }
}

TEST(ServerProgram, PlatformChecks) {
  const struct {
    const char* name;
    SFixture fixture;
    bool dropNice;  // the server may not raise its priority
    std::string body;
  } cases[] = {
      {"systrace on", {nullptr, "1"}, false, "Warning: Systrace is enabled.\n"},
      {"systrace empty", {nullptr, ""}, false, "Warning: Systrace is enabled.\n"},
      {"systrace off", {nullptr, "0\n"}, false, ""},
      {"no systrace", {}, false, ""},
      {"priority refused", {}, true, "Failed to set process priority (may need to be super-user).\n"},
  };
  // Not root: a user namespace cannot raise priority either.
  const bool root = geteuid() == 0;
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fixture.version) c.fixture.version = SFixture().version;
    moxtest::ChildOptions opts;
    if (c.dropNice) {
      // Gone from the bounding set, the capability is not regained at exec even by root.
      opts.inChild = [] {
        if (prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0) != 0) _exit(124);
      };
    }
    const SRun run = RunServer({"--disable-hwperf"}, BlockCore(), c.fixture, opts);
    EXPECT_TRUE(ExitedWith(run, 0)) << Describe(run);
    const std::string priority =
        root || c.dropNice ? "" : "Failed to set process priority (may need to be super-user).\n";
    EXPECT_EQ(run.body, "* Not connected to Moxcore driver.\n" + ProcessorLine() + c.body + priority + "\nQuit!\n");
  }
  // A version file that gives no line.
  SFixture empty;
  empty.version = "";
  const SRun run = RunServer({"--disable-hwperf"}, BlockCore(), empty);
  EXPECT_NE(run.banner.find("\n* OS:                 Linux\n"), std::string::npos) << run.banner;
}

TEST(ServerProgram, ShutdownLeavesNothingInSharedMemory) {
  // This test's process holds the namespaces, so that /dev/shm can be read after the server.
  PERFTEST_ENTER(perftest::PrivateLayout());
  moxtest::TempDir dir;
  const moxss::SScenarioFiles files = moxss::Write(dir, BlockCore());
  moxtest::ChildOptions opts;
  opts.setEnv["MOXSS_SCENARIO"] = files.scenario;
  opts.setEnv["LD_LIBRARY_PATH"] = moxss::StandInDir();
  const moxtest::ChildResult child = moxtest::runChild({MOX_PERFSERVER, "--qat=0.000001"}, opts);
  EXPECT_TRUE(child.exited && child.exitCode == 0) << child.out << child.err;
  EXPECT_EQ(child.out.find("AppLib server 2 initialisation failed"), std::string::npos) << child.out;
  EXPECT_EQ(perftest::SharedMemoryObjects(), std::vector<std::string>{});
}

TEST(ServerProgram, ReadOnlySharedMemoryLeavesOutInApplicationClients) {
  SFixture f;
  f.shm = moxtest::NamespaceLayout::Shm::readOnly;
  const SRun run = RunServer({}, BlockCore(), f);
  EXPECT_TRUE(ExitedWith(run, 0)) << Describe(run);
  EXPECT_NE(run.body.find("Moxcore Gaxf\nAppLib server 2 initialisation failed\n" + ProcessorLine()), std::string::npos)
      << run.body;
  EXPECT_EQ(run.body.substr(run.body.size() - 7), "\nQuit!\n");
}

}  // namespace

// ---- Serving: file mode, keys on a terminal, signals ---------------------------------------------

namespace {

using perftest::SBlock;

TEST(ServerProgram, FileModeWritesTheStreamWithoutSocketBlocks) {
  moxtest::TempDir out;
  const std::string path = out.file("out.bin");
  // The server stamps its blocks with the system's monotonic clock, which this process reads too:
  // its start lies between these two readings.
  const uint32_t before = MOXTimeGetUS(nullptr);
  const SRun run = RunServer({"--sendto=" + path, "--qat=2.5"});
  const uint32_t after = MOXTimeGetUS(nullptr);
  ASSERT_TRUE(ExitedWith(run, 0)) << Describe(run);
  EXPECT_EQ(run.serving.find("Writing to \"" + path + "\"\n"), 0u) << run.serving;
  EXPECT_EQ(run.body.find("Waiting for connection"), run.body.rfind("Waiting for connection"));
  const std::string bytes = out.read("out.bin");
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x0e\0\0\0", 4));
  std::vector<SBlock> blocks;
  EXPECT_TRUE(perftest::DecodeBlocks(bytes, 4, blocks)) << "the file does not end on a block";
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks[0].id, 178u);
  for (const SBlock& b : blocks) {
    for (uint32_t socketOnly : {36u, 32u, 48u, 96u, 100u, 144u}) EXPECT_NE(b.id, socketOnly);
  }
  // The run quit by itself at the first tick 2.5 s or more after its start, by its own clock. Every
  // tick leaves its time in a clock block, so the last one is the quitting tick and the one before it
  // the last tick below 2.5 s. The start itself is not in the stream: it comes after `before` and
  // no later than the first tick, however long that tick is in coming.
  const std::vector<SBlock> clocks = perftest::WithId(blocks, 188);
  ASSERT_GE(clocks.size(), 2u);
  const uint32_t first = clocks.front().Word(0), last = clocks.back().Word(0);
  const uint32_t beforeLast = clocks[clocks.size() - 2].Word(0);
  for (const SBlock& c : clocks) EXPECT_LE(c.Word(0) - before, after - before) << "a clock outside the run";
  EXPECT_GE(last - before, 2500000u) << "quit before 2.5 s";
  EXPECT_LT(beforeLast - first, 2500000u) << "ticked on past 2.5 s";
  EXPECT_FALSE(perftest::WithId(blocks, 199).empty());
}

TEST(ServerProgram, AnOutputFileThatCannotBeOpenedFailsTheRun) {
  const std::string path = "/nonexistent-folder/out.bin";
  const SRun run = RunServer({"--sendto=" + path});
  EXPECT_TRUE(ExitedWith(run, 1)) << Describe(run);
  EXPECT_NE(run.body.find("Failed to open \"" + path + "\"\n"), std::string::npos) << run.body;
  EXPECT_EQ(run.body.substr(run.body.size() - 7), "\nQuit!\n");
}

// The server on a pseudo-terminal of the test, in the test's namespaces.
class CTerminalRun {
 public:
  CTerminalRun(const std::vector<std::string>& args, const std::string& scenario) {
    termios t{};
    t.c_iflag = ICRNL;
    t.c_oflag = 0;  // no output processing: the text arrives as written
    t.c_cflag = CS8 | CREAD;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_cc[VMIN] = 1;
    t.c_cc[VINTR] = 3;
    t.c_cc[VERASE] = 127;
    t.c_cc[VEOF] = 4;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    m_initial = t;
    std::vector<std::string> argv{MOX_PERFSERVER};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = forkpty(&m_master, nullptr, &m_initial, nullptr);
    if (m_pid == 0) {
      setenv("MOXSS_SCENARIO", scenario.c_str(), 1);
      setenv("LD_LIBRARY_PATH", moxss::StandInDir(), 1);
      std::vector<char*> raw;
      for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    if (m_pid > 0) m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
  }
  ~CTerminalRun() {
    if (m_pid > 0 && !m_ended) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_slave >= 0) close(m_slave);
    if (m_master >= 0) close(m_master);
  }

  bool started() const { return m_pid > 0 && m_master >= 0 && m_slave >= 0; }
  pid_t pid() const { return m_pid; }
  const std::string& output() const { return m_output; }
  bool Type(const std::string& keys) { return write(m_master, keys.data(), keys.size()) == ssize_t(keys.size()); }

  // Reads the terminal until the text has appeared after position from (20 s at most).
  bool WaitFor(const std::string& text, size_t from = 0) {
    for (int i = 0; i < 200; ++i) {
      if (m_output.find(text, from) != std::string::npos) return true;
      Read(100);
    }
    return m_output.find(text, from) != std::string::npos;
  }
  // Waits for the end of the run (20 s at most); its exit status, or -1.
  int Wait() {
    for (int i = 0; i < 200 && !m_ended; ++i) {
      Read(100);
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_ended = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    while (Read(0)) {
    }
    return m_ended ? m_status : -1;
  }
  // The terminal's attributes now, as the slave side has them.
  bool Attributes(termios& t) const { return tcgetattr(m_slave, &t) == 0; }
  const termios& initial() const { return m_initial; }

 private:
  bool Read(int ms) {
    pollfd p{m_master, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char buffer[4096];
    const ssize_t n = read(m_master, buffer, sizeof buffer);
    if (n <= 0) return false;
    m_output.append(buffer, size_t(n));
    return true;
  }

  termios m_initial{};
  int m_master = -1;
  int m_slave = -1;
  pid_t m_pid = -1;
  bool m_ended = false;
  int m_status = -1;
  std::string m_output;
};

TEST(ServerProgram, KeysOnTheTerminalHelpMarkAndQuit) {
  PERFTEST_ENTER(perftest::PrivateLayout());
  moxtest::TempDir dir;
  const moxss::SScenarioFiles files = moxss::Write(dir, BlockCore());
  CTerminalRun run({"--disable-hwperf"}, files.scenario);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitFor("Waiting for connection (press q to quit)...\n")) << run.output();
  // The status line while waiting: rate, no GPU data, no clients, no GUI.
  ASSERT_TRUE(run.WaitFor(",Tu  ")) << run.output();
  const std::regex waiting(R"(  \r[ \d]{3}\.\dps \[GPU data unavailable!\] : 00/00,Tu  )");
  EXPECT_TRUE(std::regex_search(run.output(), waiting)) << run.output();

  size_t from = run.output().size();
  ASSERT_TRUE(run.Type("h"));
  ASSERT_TRUE(run.WaitFor("Run-time key-presses\n h                     Show this help text.\n", from)) << run.output();

  perftest::CFakeGui gui;
  ASSERT_TRUE(gui.Connect(6520));
  uint32_t version = 0;
  ASSERT_TRUE(gui.Version(version));
  std::vector<SBlock> blocks;
  ASSERT_TRUE(gui.Until(48, blocks));
  from = run.output().size();
  ASSERT_TRUE(run.WaitFor(",TU   ", from)) << run.output();
  // Both presses reach the server before one tick reads them: one mark.
  ASSERT_TRUE(run.Type("mm"));
  std::vector<SBlock> marks;
  ASSERT_TRUE(gui.Until(184, marks));
  ASSERT_TRUE(run.Type("M"));
  ASSERT_TRUE(gui.Until(184, marks));
  ASSERT_TRUE(run.Type("q"));
  // Everything up to the server's end of the connection.
  for (SBlock b; gui.Next(b);) marks.push_back(b);
  gui.Close();
  EXPECT_EQ(run.Wait(), 0) << run.output();
  std::vector<std::string> texts;
  for (const SBlock& b : perftest::WithId(marks, 184)) texts.push_back(b.payload.substr(4));
  EXPECT_EQ(texts, (std::vector<std::string>{"mark 0", "mark 1"}));
  // Quit ends the connection and the program without waiting again.
  const std::string& out = run.output();
  EXPECT_EQ(out.find("Waiting for connection"), out.rfind("Waiting for connection"));
  EXPECT_NE(out.find("MOXTune connected.\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 7), "\nQuit!\n") << out;
  termios after{};
  ASSERT_TRUE(run.Attributes(after));
  EXPECT_EQ(after.c_lflag, run.initial().c_lflag);
  EXPECT_EQ(after.c_iflag, run.initial().c_iflag);
  EXPECT_EQ(after.c_oflag, run.initial().c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], run.initial().c_cc[VMIN]);
}

TEST(ServerProgram, TerminationSignalEndsTheRunLikeQuit) {
  PERFTEST_ENTER(perftest::PrivateLayout());
  moxtest::TempDir dir;
  const moxss::SScenarioFiles files = moxss::Write(dir, BlockCore());
  CTerminalRun run({}, files.scenario);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitFor("Waiting for connection (press q to quit)...\n")) << run.output();
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  EXPECT_EQ(run.Wait(), 0) << run.output();
  const std::string& out = run.output();
  EXPECT_EQ(out.substr(out.size() - 7), "\nQuit!\n") << out;
  // The GPU is switched off as at every shutdown.
  const Lines calls = moxss::Calls(files.log);
  EXPECT_NE(IndexOf(calls, "50000 0x0"), calls.size());
}

}  // namespace
