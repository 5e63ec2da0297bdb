// Record-mode cost of a 4-byte clGetDeviceInfo (CL_DEVICE_MAX_COMPUTE_UNITS) in the plain form
// (RecordData off: five values) and in the data form (the answer and the size pointer expanded)
// against pass-through, on the system's OpenCL (PoCL). The process reaches the library through
// its cl:: entry functions; the trace goes to /dev/null, so the figures leave out the disk.
//
// Run:  cmake --build build --target bench_cl_record && build/bench/bench_cl_record
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "BenchContext.h"
#include "TraceConfig.h"
#include "trace/cl/Entry.h"

namespace {

cl_device_id g_device = nullptr;

bool findDevice() {
  cl_platform_id platform = nullptr;
  return cl::getPlatformIDs(1, &platform, nullptr) == CL_SUCCESS &&
         cl::getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &g_device, nullptr) == CL_SUCCESS;
}

void run(benchmark::State& state, uint32_t mode, bool recordData) {
  CTraceConfig::getData()->m_mode = mode;
  CTraceConfig::setRecordData(recordData);
  cl_uint units = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cl::getDeviceInfo(g_device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr));
  }
  CTraceConfig::getData()->m_mode = 0;
}

void BM_GetDeviceInfo_PassThrough(benchmark::State& state) { run(state, 0, false); }
void BM_GetDeviceInfo_RecordPlain(benchmark::State& state) { run(state, 2, false); }
void BM_GetDeviceInfo_RecordData(benchmark::State& state) { run(state, 2, true); }
BENCHMARK(BM_GetDeviceInfo_PassThrough);
BENCHMARK(BM_GetDeviceInfo_RecordPlain);
BENCHMARK(BM_GetDeviceInfo_RecordData);

}  // namespace

int main(int argc, char** argv) {
  if (!moxbench::configureRecording() || !findDevice()) {
    fprintf(stderr, "bench_cl_record: no recording configuration or no OpenCL device\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
