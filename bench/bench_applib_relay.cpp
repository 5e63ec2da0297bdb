// Relay throughput of MOXPerfServer: an in-application client (this process, over the
// shared-memory link) sends blocks 136 of 16,384 bytes as fast as the link takes them; a GUI
// thread drains the server's socket and counts what arrives relayed. Runs the server program in
// private namespaces (network and /dev/shm), for each tick period given (default: 5 and 0 ms).
// Goal: well above 100 MB/s.
//
// Run:  cmake --build build --target bench_applib_relay MOXPerfServer && build/bench/bench_applib_relay [ms...]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "DataPathHL.h"
#include "DataPathSharedMem.h"
#include "FakeGui.h"
#include "BenchNamespaces.h"

namespace {

constexpr uint32_t kBlock = 16384;
constexpr double kSeconds = 3.0;

pid_t StartServer(const std::string& period) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string t = "-t=" + period;
    execl(MOX_PERFSERVER, MOX_PERFSERVER, "--disable-hwperf", t.c_str(), "-c=500", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// MB/s of block-136 payload that reached the GUI, or a negative value on failure.
double Run(const std::string& period) {
  const pid_t server = StartServer(period);
  perftest::CFakeGui gui;
  if (server < 0 || !gui.Connect(6520)) return -1;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytes{0};
  std::chrono::steady_clock::time_point first, last;
  std::thread drain([&] {
    uint32_t version = 0;
    if (!gui.Version(version)) return;
    perftest::SBlock b;
    while (!stop && gui.Next(b, 2000)) {
      if (b.id != 136) continue;
      const auto now = std::chrono::steady_clock::now();
      if (bytes == 0) first = now;
      last = now;
      bytes += b.payload.size() - 4;
    }
  });
  CDataPathSharedMem client(nullptr);
  client.DataOpenClient(kSharedMemBaseName);
  uint32_t state = kDataPathPending;
  for (int i = 0; i < 20000 && (state = client.DataOpenClientTryAccept()) == kDataPathPending; ++i) usleep(1000);
  const uint32_t opening[2] = {14, uint32_t(getpid())};
  const std::vector<char> payload(kBlock, 'v');
  bool sent = state == kDataPathDone && client.DataSendBytes(reinterpret_cast<const char*>(opening), sizeof opening);
  const auto start = std::chrono::steady_clock::now();
  while (sent && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < kSeconds)
    sent = DataPathSendBlockDescription(client, eRcCounterValues, kBlock) && client.DataSendBytes(payload.data(), kBlock);
  stop = true;
  drain.join();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  const double seconds = std::chrono::duration<double>(last - first).count();
  return seconds > 0 ? double(bytes) / seconds / 1e6 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!EnterBenchNamespaces()) return 1;
  std::vector<std::string> periods;
  for (int i = 1; i < argc; ++i) periods.push_back(argv[i]);
  if (periods.empty()) periods = {"5", "0"};
  for (const std::string& p : periods) printf("relay, -t=%s: %.1f MB/s\n", p.c_str(), Run(p));
  return 0;
}
