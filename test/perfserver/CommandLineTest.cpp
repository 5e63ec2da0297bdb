// The command line and the options ServerCreate takes from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "PerfServerTestUtil.h"
#include "RecordingSink.h"
#include "Server.h"

namespace {

// The result holds pointers into the strings of args, so args must outlive it and stay unchanged.
// The program name goes in front as item 0, which makes the count one more than args.size() and
// puts the first option at index 1.
std::vector<const char*> Argv(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"MOXPerfServer"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return argv;
}

TEST(CommandLine, SplitsAtTheFirstSignAndFindsNamesWithoutRegardToCase) {
  const std::vector<std::string> args{"-T=10", "--PORT=7000", "--sendto=a=b.bin", "--nopid", "-x=", "-c=abc", "-T=20"};
  const std::vector<const char*> argv = Argv(args);
  CommandLine line(int(argv.size()), argv.data());
  // Seven arguments plus the program name. The repeated -T and the empty -x= each keep an item of
  // their own.
  ASSERT_EQ(line.GetCount(), 8u);
  EXPECT_STREQ(line.GetItems()[0].name, "MOXPerfServer");
  EXPECT_EQ(line.GetItems()[0].value, nullptr);
  EXPECT_STREQ(line.GetItems()[3].name, "--sendto");
  EXPECT_STREQ(line.GetItems()[3].value, "a=b.bin");

  // The first item of a name wins.
  EXPECT_EQ(line.Find("-t"), 1);
  uint32_t u = 0;
  EXPECT_TRUE(line.GetUint("-t", u));
  // -T=10 at index 1 hides -T=20 at index 7.
  EXPECT_EQ(u, 10u);
  EXPECT_TRUE(line.GetUint("--port", u));
  EXPECT_EQ(u, 7000u);
  // A name that is not there gives the item count, here 8, which is one past the last valid index.
  EXPECT_EQ(line.Find("--missing"), 8);
  EXPECT_FALSE(line.GetUint("--missing", u));

  // A flag is set only when bare; with a value it is found but not set.
  bool flag = false;
  EXPECT_TRUE(line.GetFlag("--NOPID", flag));
  EXPECT_TRUE(flag);
  // The return value says whether the name was found, and the flag is written on every find. -T=10
  // therefore returns true and turns the flag left true by --NOPID back to false.
  EXPECT_TRUE(line.GetFlag("-t", flag));
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_FALSE(line.GetFlag("-h", flag));
  EXPECT_TRUE(flag);  // untouched

  // A bare name has no number; an empty or non-numeric value reads as 0.
  u = 5;
  // The 5 set beforehand shows that a failed read leaves the caller's variable alone, so a default
  // placed there survives.
  EXPECT_FALSE(line.GetUint("--nopid", u));
  EXPECT_EQ(u, 5u);
  EXPECT_TRUE(line.GetUint("-x", u));
  EXPECT_EQ(u, 0u);
  EXPECT_TRUE(line.GetUint("-c", u));
  EXPECT_EQ(u, 0u);
  float f = 1.0f;
  EXPECT_TRUE(line.GetFloat("-t", f));
  EXPECT_FLOAT_EQ(f, 10.0f);
}

TEST(CommandLine, KeepsEveryArgumentOfALongLineAndNoneOfANegativeCount) {
  std::vector<std::string> args;
  // The value is three times the index, so a lookup that lands on the wrong item shows up as a
  // wrong number.
  for (int i = 0; i < 100; ++i) args.push_back("-o" + std::to_string(i) + "=" + std::to_string(i * 3));
  const std::vector<const char*> argv = Argv(args);
  CommandLine line(int(argv.size()), argv.data());
  ASSERT_EQ(line.GetCount(), 101u);
  for (int i = 0; i < 100; ++i) {
    uint32_t u = 0;
    // Names must match whole: if -o1 were taken for -O10, this would read 3 instead of 30. The
    // capital O checks the case rule on every item.
    ASSERT_TRUE(line.GetUint(("-O" + std::to_string(i)).c_str(), u));
    EXPECT_EQ(u, uint32_t(i * 3));
  }
  // With no items the "not found" index is the count again, now 0, although argv itself still
  // holds entries.
  CommandLine none(-1, argv.data());
  EXPECT_EQ(none.GetCount(), 0u);
  EXPECT_EQ(none.Find("-o1"), 0);
}

// ServerCreate in this process, without a GPU connection; its acceptor lives in the test's own
// /dev/shm.
class ServerOptions : public testing::Test {
 protected:
  void SetUp() override {
    PERFTEST_ENTER(perftest::PrivateLayout());
    TakeLinkLog();
  }

  // The server, or null; log is what was printed after the banner.
  SServer* Create(const std::vector<std::string>& args, bool& refused, std::string& log) {
    // The switch goes ahead of the case's own arguments, so every server made through here starts
    // without the GPU connection.
    std::vector<std::string> all{"--disable-hwperf"};
    all.insert(all.end(), args.begin(), args.end());
    const std::vector<const char*> argv = Argv(all);
    CommandLine line(int(argv.size()), argv.data());
    SServer* server = ServerCreate(&m_system, nullptr, line, "fixture OS", &refused);
    log = TakeLinkLog();
    const size_t banner = log.find("* Time (UTC):");
    // Cuts through the end of the banner's time line. Without a banner the log is kept whole, so a
    // failing comparison shows everything that was printed.
    log = banner == std::string::npos ? log : log.substr(log.find('\n', banner) + 1);
    return server;
  }

  SSystemLoad m_system{};
};

// Copies the ids out so they can be compared as a vector. The server must have a set: with --nopid
// its pids pointer is null, so callers check that first.
std::vector<uint32_t> Pids(const SServer* server) {
  uint32_t count = 0;
  const uint32_t* pids = PidSetGet(server->pids, count);
  return std::vector<uint32_t>(pids, pids + count);
}

TEST_F(ServerOptions, RefusedOptionsAndHelpPrintTheirMessageAndCreateNothing) {
  // Rows with two options pin the order of the checks. A bad -t is refused even when -h asks for
  // help, -t is reported before -c, and an empty --sendto= is refused although a usable
  // -sendto=x.bin follows it.
  const struct {
    std::vector<std::string> args;
    bool refused;  // false: help shown
    std::string message;
  } cases[] = {
      {{"-h"}, false, "\nCommand line options\n"},
      {{"/?"}, false, "\nCommand line options\n"},
      {{"-h", "-t=600"}, true, "Invalid millisecond value (600), range is 0..500\n"},
      {{"--sendto"}, true, "Invalid value for: --sendto\n"},
      {{"--sendto="}, true, "Invalid value for: --sendto\n"},
      {{"-sendto="}, true, "Invalid value for: --sendto\n"},
      {{"--sendto=", "-sendto=x.bin"}, true, "Invalid value for: --sendto\n"},
      {{"--driver"}, true, "Invalid value for: --driver\n"},
      {{"--periodic=2"}, true, "Invalid periodic value (2), range is 0..1\n"},
      {{"-graphics=7"}, true, "Invalid graphics value (7), range is 0..1\n"},
      {{"-c=0"}, true, "Invalid millisecond value (0), range is 1..500\n"},
      {{"-c=501"}, true, "Invalid millisecond value (501), range is 1..500\n"},
      {{"-t=501", "-c=0"}, true, "Invalid millisecond value (501), range is 0..500\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Starts as the opposite of the expected answer, so the check below passes only if
    // ServerCreate wrote the result itself.
    bool refused = !c.refused;
    std::string log;
    EXPECT_EQ(Create(c.args, refused, log), nullptr);
    EXPECT_EQ(refused, c.refused);
    // Options are read before the GPU is asked: the message is all there is after the
    // banner; help is the whole usage text.
    if (c.refused) {
      EXPECT_EQ(log, c.message);
    } else {
      // rfind with position 0 can match only at the start, so this tests that the log begins with
      // the usage heading. The next check looks for a later line of the same text.
      EXPECT_EQ(log.rfind(c.message, 0), 0u) << log;
      EXPECT_NE(log.find(" q                     Quit.\n"), std::string::npos);
    }
  }
}

TEST_F(ServerOptions, AcceptedOptionsSetTheRecord) {
  const uint32_t self = uint32_t(getpid());
  // The rows also pin less obvious readings: -h=1 has a value and so shows no help, --sendto beats
  // -sendto even when it comes second, and the list 12,,34,x,56 skips the empty entry but ends at
  // x, leaving 12 and 34.
  const struct {
    std::vector<std::string> args;
    // counterMs is what -t sets and cpuMs what -c sets. The first row, without arguments, gives
    // the defaults 6520, 5 and 1.
    uint32_t port, counterMs, cpuMs;
    // Periodic first, then graphics: {1, 0} is what --graphics=0 leaves, while a bare --periodic
    // keeps its 1.
    SMOXScopeEnables enables;
    const char* sendTo;
    std::vector<uint32_t> pids;  // besides the server's own
    bool pidSet;
    bool help;
  } cases[] = {
      {{}, 6520, 5, 1, {1, 1}, nullptr, {}, true, false},
      {{"-T=10", "--PORT=7000"}, 7000, 10, 1, {1, 1}, nullptr, {}, true, false},
      {{"-h=1"}, 6520, 5, 1, {1, 1}, nullptr, {}, true, false},
      {{"--port=71056"}, 71056, 5, 1, {1, 1}, nullptr, {}, true, false},
      {{"-port=6000"}, 6000, 5, 1, {1, 1}, nullptr, {}, true, false},
      {{"-t=0", "-c=500"}, 6520, 0, 500, {1, 1}, nullptr, {}, true, false},
      {{"--periodic", "--graphics=0"}, 6520, 5, 1, {1, 0}, nullptr, {}, true, false},
      {{"-periodic=0"}, 6520, 5, 1, {0, 1}, nullptr, {}, true, false},
      {{"-sendto=out.bin"}, 6520, 5, 1, {1, 1}, "out.bin", {}, true, false},
      {{"-sendto=b.bin", "--sendto=a.bin"}, 6520, 5, 1, {1, 1}, "a.bin", {}, true, false},
      {{"--pid=12,,34,x,56"}, 6520, 5, 1, {1, 1}, nullptr, {12, 34}, true, false},
      {{"-pid=0"}, 6520, 5, 1, {1, 1}, nullptr, {}, true, false},
      {{"--pid"}, 6520, 5, 1, {1, 1}, nullptr, {}, true, false},
      {{"--pid=7", "--nopid"}, 6520, 5, 1, {1, 1}, nullptr, {}, false, false},
      {{"--driver=x.so", "--disable-flex2", "--group=3", "--qat=2.5"}, 6520, 5, 1, {1, 1}, nullptr, {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "defaults" : c.args.front());
    // Set to true so that the check after creation proves a successful ServerCreate clears it.
    bool refused = true;
    std::string log;
    SServer* server = Create(c.args, refused, log);
    ASSERT_NE(server, nullptr) << log;
    EXPECT_FALSE(refused);
    const SServerOptions& o = server->options;
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.counterPeriodMs, c.counterMs);
    EXPECT_EQ(o.cpuPeriodMs, c.cpuMs);
    EXPECT_EQ(o.enables.periodic, c.enables.periodic);
    EXPECT_EQ(o.enables.graphics, c.enables.graphics);
    // EXPECT_STREQ treats two null pointers as equal and null as different from an empty string,
    // so rows with nullptr require sendTo to be unset.
    EXPECT_STREQ(o.sendTo, c.sendTo);
    // An assertion, because Pids below reads through the pointer. It also ties --nopid to a null
    // set, even when --pid=7 is given along with it.
    ASSERT_EQ(server->pids != nullptr, c.pidSet);
    if (c.pidSet) {
      std::vector<uint32_t> pids = c.pids;
      // The server adds its own process id to those asked for, and the set hands them out in
      // ascending order. The expected list is sorted because this process's id may fall anywhere
      // among 12 and 34.
      pids.push_back(self);
      std::sort(pids.begin(), pids.end());
      EXPECT_EQ(Pids(server), pids);
    }
    EXPECT_EQ(server->scope, nullptr);
    EXPECT_EQ(server->acceptorCount, 1u);
    EXPECT_EQ(log, "* Not connected to Moxcore driver.\n");
    // Each server is shut down before the next row creates another. Create has already emptied the
    // log, so the text compared next comes from the shutdown alone.
    ServerShutdown(server);
    EXPECT_EQ(TakeLinkLog(), "\nQuit!\n");
  }
  // The last case's other options.
  const std::vector<std::string> args{"--driver=x.so", "--disable-flex2", "--disable-hwperf", "--group=3", "--qat=2.5"};
  const std::vector<const char*> argv = Argv(args);
  CommandLine line(int(argv.size()), argv.data());
  // Called without the refused argument, which can be left out. The table's row with these options
  // shows only that they leave the common settings alone; their own values are checked here.
  SServer* server = ServerCreate(&m_system, nullptr, line, "fixture OS");
  ASSERT_NE(server, nullptr);
  EXPECT_STREQ(server->options.driver, "x.so");
  EXPECT_TRUE(server->options.disableFlex2);
  EXPECT_TRUE(server->options.disableHWPerf);
  EXPECT_EQ(server->options.group, 3u);
  // --qat is the option behind quitAfter, and it keeps its fraction.
  EXPECT_FLOAT_EQ(server->options.quitAfter, 2.5f);
  ServerShutdown(server);
}

}  // namespace
