// Cost of committing call records to a real trace file, against a bare fwrite + fflush of the
// same bytes (the floor: every record is flushed to the operating system).
//
// Run:
//   cmake -S . -B build && cmake --build build --target bench_trace -j8
//   build/bench/bench_trace            (add --benchmark_filter=MiB to pick cases)
//
// The trace and the comparison file go to a fresh directory under TMPDIR (or /tmp); both are
// cut back to empty now and then, outside the timed part, so the files stay small.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trace/core/TraceBlock.h"
#include "trace/core/TraceConfig.h"
#include "trace/core/TraceRecordManager.h"

namespace {

constexpr unsigned short kGlClearColor = 2017;
constexpr unsigned short kGlTexImage2D = 2106;
constexpr unsigned kMiB = 1024 * 1024;
constexpr long kRewindAt = 64L * kMiB;

// Texture-like bytes: smooth gradients with a little noise, as real pixel data compresses.
std::vector<unsigned char> pixels() {
  std::vector<unsigned char> v(kMiB);
  uint32_t seed = 1;
  for (size_t i = 0; i < v.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<unsigned char>((i % 4096) / 16 + ((seed >> 28) & 3));
  }
  return v;
}

void rewindIfLarge(benchmark::State& state, FILE* f) {
  if (ftell(f) < kRewindAt) return;
  state.PauseTiming();
  fflush(f);
  if (ftruncate(fileno(f), 0) != 0) state.SkipWithError("cannot truncate");
  fseek(f, 0, SEEK_SET);
  state.ResumeTiming();
}

FILE* traceFile() { return CTraceConfig::getTraceFileHandle(); }

void BM_SmallRecord(benchmark::State& state) {
  CTraceConfig::setUseCompression(false);
  for (auto _ : state) {
    CTraceBlock b(kGlClearColor);
    b.AppendValue(uint32_t(0));
    b.AppendValue(1.0f);
    b.AppendValue(0.5f);
    b.AppendValue(0.25f);
    b.flush();
    rewindIfLarge(state, traceFile());
  }
}
BENCHMARK(BM_SmallRecord);

void BM_SmallBareWrite(benchmark::State& state) {
  FILE* f = fopen("bare.bin", "wb+");
  // The same 22 bytes: size word, id, four 4-byte values.
  unsigned char record[4 + 2 + 16] = {16, 0, 0, 0, 0xE1, 0x07};
  for (auto _ : state) {
    fwrite(record, sizeof record, 1, f);
    fflush(f);
    rewindIfLarge(state, f);
  }
  fclose(f);
}
BENCHMARK(BM_SmallBareWrite);

void BM_MiBRecord(benchmark::State& state) {
  const bool compressed = state.range(0) != 0;
  const std::vector<unsigned char> data = pixels();
  CTraceConfig::setUseCompression(compressed);
  for (auto _ : state) {
    CTraceBlock b(kGlTexImage2D);
    b.AppendValue(uint32_t(0));
    b.AppendValue(uint64_t(reinterpret_cast<uintptr_t>(data.data())));
    b.AppendValue(uint32_t(data.size()));
    b.AppendData(static_cast<unsigned>(data.size()), data.data(), true);
    b.flush();
    rewindIfLarge(state, traceFile());
  }
  CTraceConfig::setUseCompression(false);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.SetLabel(compressed ? "compressed" : "uncompressed");
}
BENCHMARK(BM_MiBRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MiBBareWrite(benchmark::State& state) {
  const std::vector<unsigned char> data = pixels();
  FILE* f = fopen("bare.bin", "wb+");
  unsigned char head[4 + 2 + 16] = {};
  for (auto _ : state) {
    fwrite(head, sizeof head, 1, f);
    fwrite(data.data(), data.size(), 1, f);
    fflush(f);
    rewindIfLarge(state, f);
  }
  fclose(f);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_MiBBareWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const char* base = getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/moxbench.XXXXXX";
  if (!mkdtemp(&dir[0]) || chdir(dir.c_str()) != 0) {
    perror("bench directory");
    return 1;
  }
  FILE* cfg = fopen("moxtraceconfig.json", "w");
  if (!cfg) return 1;
  fputs(R"({"*": {"Debug": {"Level": 0}, "Tracing": {"OutputFilename": "bench.moxtrace"}}})", cfg);
  fclose(cfg);
  CTraceConfig::getData();
  if (!CTraceConfig::isTraceFileOpen()) return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  CTraceConfig::closeTraceFile();
  unlink("bench.moxtrace");
  unlink("bare.bin");
  unlink("moxtraceconfig.json");
  if (chdir("/") == 0) rmdir(dir.c_str());
  return 0;
}
