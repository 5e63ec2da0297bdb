// Throughput of framed blocks from one process to another through the shared-memory
// transport: this process writes blocks (description word + payload), a forked reader
// process takes each one with exact reads, as the performance server does.
//
// Run:  cmake --build build --target bench_shm && build/bench/bench_shm
// (bytes_per_second is the figure of interest; the work spans two processes, so the
// benchmark reports wall-clock time.)
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "DataPath.h"
#include "DataPathSharedMem.h"
#include "MOXTime.h"

namespace {

bool within(uint32_t startUS, uint32_t limitMS) {
  return MOXTimeGetUS(nullptr) - startUS < limitMS * 1000u;
}

// Repeats an exact read until it completes; false when the link breaks or stays silent.
bool readExact(CDataPath& path, char* dst, uint32_t count) {
  const uint32_t start = MOXTimeGetUS(nullptr);
  for (;;) {
    const uint32_t r = path.DataReceiveBytes(dst, count);
    if (r == kDataPathDone) return true;
    if (r == kDataPathFailed || !within(start, 10000)) return false;
  }
}

// The reader process: counts payload bytes until the closing block, reports them.
[[noreturn]] void runReader(const char* base, int resultFd) {
  uint64_t total = 0;
  {
    CDataPathSharedMem path(nullptr);
    const uint32_t start = MOXTimeGetUS(nullptr);
    bool ok = path.DataOpenServer(base, 1);
    while (ok && !path.DataOpenServerTryAccept()) ok = within(start, 10000);
    std::vector<char> payload(1 << 20);
    while (ok) {
      uint32_t word = 0;
      if (!readExact(path, reinterpret_cast<char*>(&word), 4)) break;
      const uint32_t id = DataPathBlockDescriptionUnpackID(word);
      const uint32_t size = DataPathBlockDescriptionUnpackInfo(word);
      if (id == eRcClosed) break;
      if (size > payload.size() || (size > 0 && !readExact(path, payload.data(), size))) break;
      total += size;
    }
  }
  if (write(resultFd, &total, sizeof total) != static_cast<ssize_t>(sizeof total)) _exit(1);
  _exit(0);
}

void BM_FramedBlocksBetweenProcesses(benchmark::State& state) {
  static std::atomic<unsigned> run{0};
  const std::string base =
      "/moxbench_" + std::to_string(getpid()) + "_" + std::to_string(++run);
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const std::vector<char> payload(size, 'p');

  CDataPathHerdSharedMem2 herd(nullptr);
  CDataPathSharedMem writer(nullptr);
  int fds[2];
  if (!herd.initialise(base.c_str()) || !writer.DataOpenClient(base.c_str()) ||
      writer.DataOpenClientTryAccept() != kDataPathPending || pipe(fds) != 0) {
    herd.shutdown();
    state.SkipWithError("could not set up the link");
    return;
  }
  const pid_t reader = fork();
  if (reader == 0) {
    close(fds[0]);
    runReader(base.c_str(), fds[1]);
  }
  close(fds[1]);
  const uint32_t start = MOXTimeGetUS(nullptr);
  uint32_t handshake = kDataPathPending;
  while (reader > 0 && handshake == kDataPathPending && within(start, 10000))
    handshake = writer.DataOpenClientTryAccept();
  herd.shutdown();

  bool ok = handshake == kDataPathDone;
  for (auto _ : state) {
    if (!ok) break;
    ok = DataPathSendBlockDescription(writer, eRcCounterValues, size) &&
         writer.DataSendBytes(payload.data(), size);
  }
  ok = DataPathSendBlockDescription(writer, eRcClosed, 0) && ok;

  uint64_t received = 0;
  if (reader > 0) {
    if (read(fds[0], &received, sizeof received) != static_cast<ssize_t>(sizeof received))
      received = 0;
    waitpid(reader, nullptr, 0);
  }
  close(fds[0]);
  const uint64_t sent = uint64_t(state.iterations()) * size;
  if (!ok || received != sent) {
    state.SkipWithError("the reader did not receive every block");
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}

BENCHMARK(BM_FramedBlocksBetweenProcesses)->Arg(4096)->Arg(65536)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
