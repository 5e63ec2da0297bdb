// The /proc samplers: fixture files bound over the real paths in a mount namespace of the test,
// and the machine's own /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PerfServerTestUtil.h"
#include "ServerDataPaths.h"
#include "SystemLoad.h"

namespace {

struct SLoad {
  SSystemLoad load{};
  SLoad(uint32_t pageSize, uint32_t ticks, uint32_t cpus) { EXPECT_TRUE(SystemLoadInit(load, pageSize, ticks, cpus)); }
  ~SLoad() { SystemLoadRelease(load); }
};

struct SSample {
  bool fresh = false;
  std::vector<SCommsCPUUsage2> perCpu;
  SCommsCPUUsage2 total{0, 0};
  uint32_t memUsed = 0, memTotal = 0;
};

SSample Sample(SSystemLoad& load) {
  SSample s;
  SCommsCPUUsage2* perCpu = nullptr;
  uint32_t count = 0;
  s.fresh = SystemLoadSampler(&load, perCpu, count, s.total, s.memUsed, s.memTotal);
  EXPECT_EQ(perCpu, load.cpuResults);
  EXPECT_EQ(count, load.cpuCount);
  s.perCpu.assign(perCpu, perCpu + count);
  return s;
}

// {systemMs, userMs} as a pair for comparisons.
std::pair<uint32_t, uint32_t> Ms(const SCommsCPUUsage2& u) { return {u.first, u.second}; }

class Samplers : public testing::Test {
 protected:
  // Runs body with the fixture files bound over /proc/stat and /proc/meminfo (their content can
  // change in place).
  void WithFixtures(const std::function<void()>& body) {
    m_dir.write("stat", "");
    m_dir.write("meminfo", "");
    moxtest::NamespaceLayout layout;
    layout.binds = {{m_dir.file("stat"), "/proc/stat"}, {m_dir.file("meminfo"), "/proc/meminfo"}};
    perftest::InNamespaces(layout, body);
  }
  moxtest::TempDir m_dir;
};

TEST_F(Samplers, CpuTotalsAndPerCpuIncreases) {
  WithFixtures([this] {
    SLoad l(4096, 100, 4);
    const struct {
      const char* stat;
      bool fresh;
      std::pair<uint32_t, uint32_t> total;                // {systemMs, userMs}
      std::vector<std::pair<uint32_t, uint32_t>> perCpu;  // since each CPU's first sample
    } steps[] = {
        // 4 CPUs at 100 ticks: user 400 + nice 0 and system 200 over 400 CPU-ticks per second.
        {"cpu  400 0 200 1000 5 6\ncpu0 10 0 5 100\ncpu1 10 0 5 100\nintr 1 2 3\ncpu7 9 9 9 9\nab\n",
         true,
         {500, 1000},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        // The same total line: no new sample.
        {"cpu  400 0 200 1000 5 6\ncpu0 10 0 5 100\n", false, {0, 0}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        // cpu0 gains 20 user, 10 nice and 10 system ticks; cpu2 has its first sample; the line of
        // CPU 7 is beyond the count.
        {"cpu  800 40 400 2000\ncpu0 30 10 15 100\ncpu1 10 0 5 101\ncpu2 50 50 50 50\ncpu7 99 99 99 99\n",
         true,
         {1000, 2100},
         {{100, 300}, {0, 0}, {0, 0}, {0, 0}}},
        {"cpu  801 40 400 2000\ncpu0 31 10 16 100\ncpu2 51 51 51 51\n",
         true,
         {1000, 2102},
         {{110, 310}, {0, 0}, {10, 20}, {0, 0}}},
        // An unchanged CPU line ends the sample without new data even when the total changed.
        {"cpu  900 40 400 2000\ncpu0 31 10 16 100\n", false, {0, 0}, {{110, 310}, {0, 0}, {10, 20}, {0, 0}}},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      m_dir.write("stat", steps[i].stat);
      const SSample s = Sample(l.load);
      EXPECT_EQ(s.fresh, steps[i].fresh);
      if (s.fresh) {
        EXPECT_EQ(Ms(s.total), steps[i].total);
        std::vector<std::pair<uint32_t, uint32_t>> perCpu;
        for (const SCommsCPUUsage2& u : s.perCpu) perCpu.push_back(Ms(u));
        EXPECT_EQ(perCpu, steps[i].perCpu);
      }
    }
  });
}

TEST_F(Samplers, MemoryNeedsAllFourLines) {
  WithFixtures([this] {
    SLoad l(4096, 100, 1);
    const struct {
      const char* meminfo;
      uint32_t used, total;
    } cases[] = {
        {"MemTotal:       1000000 kB\nMemFree:         200000 kB\nMemAvailable:    500000 kB\n"
         "Buffers:          10000 kB\nCached:           90000 kB\nSwapCached:          5 kB\n",
         700000, 1000000},
        // The first line that gives a number wins; later repeats change nothing.
        {"Cached: 1 kB\nMemTotal: 100 kB\nMemFree: 10 kB\nBuffers: 20 kB\nMemTotal: 999 kB\n", 69, 100},
        {"MemTotal: 100 kB\nMemFree: 10 kB\nCached: 20 kB\n", 0, 0},
        {"", 0, 0},
    };
    uint32_t tick = 1;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.meminfo);
      m_dir.write("stat", "cpu  " + std::to_string(tick++) + " 0 0 0\n");
      m_dir.write("meminfo", c.meminfo);
      const SSample s = Sample(l.load);
      ASSERT_TRUE(s.fresh);
      EXPECT_EQ(s.memUsed, c.used);
      EXPECT_EQ(s.memTotal, c.total);
    }
  });
}

// The machine's own /proc/stat total line as {user + nice, system} ticks.
std::pair<uint64_t, uint64_t> OwnTotals() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  uint64_t user = 0, nice = 0, system = 0;
  in >> cpu >> user >> nice >> system;
  return {user + nice, system};
}

TEST(SamplersOnThisMachine, TotalsLieBetweenTwoReadingsOfTheTest) {
  const long ticks = sysconf(_SC_CLK_TCK);
  const uint32_t cpus = uint32_t(sysconf(_SC_NPROCESSORS_ONLN));
  SLoad l(uint32_t(getpagesize()), uint32_t(ticks), cpus);
  const auto before = OwnTotals();
  const SSample s = Sample(l.load);
  const auto after = OwnTotals();
  ASSERT_TRUE(s.fresh);
  const uint64_t d = uint64_t(ticks) * cpus;
  EXPECT_GE(s.total.second, before.first * 1000 / d);
  EXPECT_LE(s.total.second, after.first * 1000 / d);
  EXPECT_GE(s.total.first, before.second * 1000 / d);
  EXPECT_LE(s.total.first, after.second * 1000 / d);
  EXPECT_GT(s.memTotal, 0u);
  EXPECT_LT(s.memUsed, s.memTotal);
}

// A child that waits until the test ends it; its name can be set.
struct SChild {
  pid_t pid = -1;
  explicit SChild(const char* name = nullptr) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      if (name) prctl(PR_SET_NAME, name);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char c;
    if (pid > 0 && read(ready[0], &c, 1) != 1) End();
    close(ready[0]);
  }
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~SChild() { End(); }
};

// Field 24 of /proc/<pid>/stat (resident pages) as this test reads it, in KB. The kernel gives
// stat its quick per-CPU estimate of the counters, which can differ from the exact sums that
// statm and VmRSS show; the server reports what stat says.
uint32_t StatRssKB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 24 && fields >> field; ++i) {
  }
  return uint32_t(std::stoull(field) * uint64_t(getpagesize()) / 1024);
}

TEST(ProcessSampler, ResidentSetOfARealChildAndNamesWithBlanks) {
  SChild child;
  ASSERT_GT(child.pid, 0);
  SLoad l(uint32_t(getpagesize()), uint32_t(sysconf(_SC_CLK_TCK)), 2);
  SCommsCPUUsage2 usage{7, 7};
  uint32_t rss = 0;
  ASSERT_TRUE(ProcessLoadSample(&l.load, usage, rss, uint32_t(child.pid)));
  EXPECT_EQ(rss, StatRssKB(child.pid));
  EXPECT_GT(rss, 0u);

  // The name is one word of the stat line only when it has no blank.
  SChild blank("two words");
  ASSERT_GT(blank.pid, 0);
  EXPECT_FALSE(ProcessLoadSample(&l.load, usage, rss, uint32_t(blank.pid)));

  // The set drops what cannot be read: the blank-named child and an ended one.
  SPidSet* set = PidSetCreate();
  ASSERT_TRUE(PidSetAdd(set, uint32_t(child.pid)));
  ASSERT_TRUE(PidSetAdd(set, uint32_t(blank.pid)));
  ASSERT_TRUE(PidSetAdd(set, uint32_t(getpid())));
  EXPECT_TRUE(PidSetSample(&l.load, set, nullptr));
  uint32_t count = 0;
  const uint32_t* pids = PidSetGet(set, count);
  EXPECT_EQ(std::vector<uint32_t>(pids, pids + count),
            (std::vector<uint32_t>{std::min(uint32_t(child.pid), uint32_t(getpid())),
                                   std::max(uint32_t(child.pid), uint32_t(getpid()))}));

  // An ended process leaves at the next sample and gets no block; the others each get one.
  const uint32_t ended = uint32_t(child.pid);
  child.End();
  moxtest::TempDir dir;
  {
    CDataPathFILE out(nullptr);
    ASSERT_TRUE(out.DataOpenServer(dir.file("load.bin").c_str()));
    EXPECT_TRUE(PidSetSample(&l.load, set, &out));
  }
  pids = PidSetGet(set, count);
  EXPECT_EQ(std::vector<uint32_t>(pids, pids + count), std::vector<uint32_t>{uint32_t(getpid())});
  const std::string bytes = dir.read("load.bin");
  ASSERT_EQ(bytes.size(), 20u);
  uint32_t words[5];
  memcpy(words, bytes.data(), sizeof words);
  EXPECT_EQ(words[0], (194u << 24) | 16u);
  EXPECT_EQ(words[1], uint32_t(getpid()));
  EXPECT_NE(words[1], ended);
  EXPECT_GT(words[4], 0u);  // this process's resident set moves while the test runs
  PidSetFree(set);
}

TEST(ProcessSampler, TimesAndPagesFromTheStatLine) {
  SChild child;
  ASSERT_GT(child.pid, 0);
  moxtest::TempDir dir;
  // utime 400, stime 200 ticks; 1,000 resident pages.
  dir.write("stat", std::to_string(child.pid) +
                        " (fixture) S 1 1 1 0 -1 4194304 10 0 0 0 400 200 0 0 20 0 1 0 100 8192000 1000 "
                        "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
  moxtest::NamespaceLayout layout;
  layout.binds = {{dir.file("stat"), "/proc/" + std::to_string(child.pid) + "/stat"}};
  const pid_t pid = child.pid;
  perftest::InNamespaces(layout, [&dir, pid] {
    SLoad l(4096, 100, 4);
    SCommsCPUUsage2 usage{0, 0};
    uint32_t rss = 0;
    ASSERT_TRUE(ProcessLoadSample(&l.load, usage, rss, uint32_t(pid)));
    EXPECT_EQ(usage.first, 500u);    // system
    EXPECT_EQ(usage.second, 1000u);  // user
    EXPECT_EQ(rss, 4000u);
    // A stat line cut short fails.
    dir.write("stat", std::to_string(pid) + " (fixture) S 1 1 1 0 -1 4194304 10 0 0 0 400 200\n");
    EXPECT_FALSE(ProcessLoadSample(&l.load, usage, rss, uint32_t(pid)));
    EXPECT_FALSE(ProcessLoadSample(&l.load, usage, rss, 0));
  });
}

TEST(ProcessSampler, CommandNameIsTheFirstArgument) {
  uint32_t length = 99;
  char text[1024];
  ReadProcessCommandLine(length, text, sizeof text, uint32_t(getpid()));
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  EXPECT_EQ(std::string(text, length), first);
  // Cut at the buffer's size; no process 0.
  ReadProcessCommandLine(length, text, 4, uint32_t(getpid()));
  EXPECT_EQ(std::string(text, length), first.substr(0, 3));
  ReadProcessCommandLine(length, text, sizeof text, 0);
  EXPECT_EQ(length, 0u);
}

TEST(PidSet, KeepsAtMostSixteenDistinctIdsInOrder) {
  SPidSet* set = PidSetCreate();
  uint32_t count = 0;
  for (uint32_t pid : {30u, 10u, 20u}) EXPECT_TRUE(PidSetAdd(set, pid));
  const uint32_t* pids = PidSetGet(set, count);
  EXPECT_EQ(std::vector<uint32_t>(pids, pids + count), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_FALSE(PidSetAdd(set, 20));
  EXPECT_FALSE(PidSetAdd(set, 0));
  EXPECT_FALSE(PidSetAdd(nullptr, 5));
  for (uint32_t pid = 100; pid < 112; ++pid) EXPECT_TRUE(PidSetAdd(set, pid));
  EXPECT_TRUE(PidSetAdd(set, 5));  // the sixteenth, at the front
  EXPECT_FALSE(PidSetAdd(set, 1000));
  pids = PidSetGet(set, count);
  ASSERT_EQ(count, 16u);
  EXPECT_EQ(pids[0], 5u);
  EXPECT_EQ(pids[15], 111u);
  EXPECT_TRUE(std::is_sorted(pids, pids + count));
  PidSetRemove(set, 0);
  PidSetRemove(set, 99);  // out of range: nothing
  pids = PidSetGet(set, count);
  ASSERT_EQ(count, 15u);
  EXPECT_EQ(pids[0], 10u);
  PidSetFree(set);
  EXPECT_EQ(PidSetGet(nullptr, count), nullptr);
  EXPECT_EQ(count, 0u);
}

}  // namespace
