// MOXPerfServer's CPU time with the default periods (-t=5, -c=1) and a scope-services
// stand-in that delivers nothing: ten seconds waiting for a GUI (listener polled, presence
// broadcast), then ten seconds serving a GUI that drains the stream. Runs the server in a
// network namespace of its own, as it broadcasts while waiting (needs root or unprivileged
// user namespaces). Goal: below 1% of one core while waiting.
//
// Run:  cmake --build build --target bench_perfserver MOXPerfServer && build/bench/bench_perfserver
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "FakeGui.h"
#include "BenchNamespaces.h"
#include "ScopeServicesScenario.h"

namespace {

// utime + stime of the process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return utime + stime;
}

double PercentOfACore(long ticks, double seconds) { return 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds; }

}  // namespace

int main() {
  if (!EnterBenchNamespaces()) return 1;
  moxtest::TempDir dir;
  Json::Value scenario;
  scenario["info"]["coreName"] = "ZYN4.40.2.30";
  scenario["info"]["coreCount"] = 1;
  scenario["info"]["countersPerCore"] = 8;
  const moxss::SScenarioFiles files = moxss::Write(dir, scenario);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("MOXSS_SCENARIO", files.scenario.c_str(), 1);
    setenv("LD_LIBRARY_PATH", moxss::StandInDir(), 1);
    execl(MOX_PERFSERVER, MOX_PERFSERVER, static_cast<char*>(nullptr));
    _exit(127);
  }
  const double seconds = 10.0;
  usleep(500000);  // past start-up
  const long waitStart = CpuTicks(pid);
  usleep(useconds_t(seconds * 1e6));
  const long waiting = CpuTicks(pid) - waitStart;

  perftest::CFakeGui gui;
  if (!gui.Connect(6520)) {
    fprintf(stderr, "no listener\n");
    kill(pid, SIGKILL);
    return 1;
  }
  uint32_t version = 0;
  if (!gui.Version(version) || version != 14) {
    fprintf(stderr, "no version word\n");
    kill(pid, SIGKILL);
    return 1;
  }
  std::atomic<bool> stop{false};
  std::atomic<unsigned long> blocks{0};
  std::thread drain([&] {
    perftest::SBlock b;
    while (!stop && gui.Next(b, 200)) ++blocks;
  });
  usleep(500000);
  const long connectedStart = CpuTicks(pid);
  usleep(useconds_t(seconds * 1e6));
  const long connected = CpuTicks(pid) - connectedStart;
  stop = true;
  drain.join();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);

  printf("MOXPerfServer CPU time over %.0f s (-t=5, -c=1, no timing data):\n", seconds);
  printf("  waiting for a GUI:   %.2f%% of one core\n", PercentOfACore(waiting, seconds));
  printf("  serving a GUI:       %.2f%% of one core (%lu blocks drained)\n", PercentOfACore(connected, seconds),
         blocks.load());
  return 0;
}
