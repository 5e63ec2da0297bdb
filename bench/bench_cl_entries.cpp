// Cost of a cl:: entry function in pass-through mode against the same call made directly to the
// system's OpenCL loader (and its driver, PoCL here). Run from the build directory:
//   bench/bench_cl_entries [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
// It writes its own pass-through configuration into a temporary directory; the library then loads
// the loader under its default name, the same library the direct calls go to.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "PassThroughConfig.h"
#include "trace/cl/Entry.h"

namespace {

cl_device_id g_device = nullptr;
cl_context g_context = nullptr;
cl_event g_event = nullptr;

bool makeDeviceAndEvent() {
  cl_platform_id platform = nullptr;
  if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS) return false;
  if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &g_device, nullptr) != CL_SUCCESS) return false;
  cl_int err = CL_SUCCESS;
  g_context = clCreateContext(nullptr, 1, &g_device, nullptr, nullptr, &err);
  if (err != CL_SUCCESS) return false;
  g_event = clCreateUserEvent(g_context, &err);
  return err == CL_SUCCESS;
}

// A 4-byte query: a record-form entry (the arguments go through cl::GetDeviceInfo and
// cl::execute).
void BM_GetDeviceInfo_Direct(benchmark::State& state) {
  cl_uint units = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(clGetDeviceInfo(g_device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr));
  }
}
BENCHMARK(BM_GetDeviceInfo_Direct);

void BM_GetDeviceInfo_Entry(benchmark::State& state) {
  cl_uint units = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cl::getDeviceInfo(g_device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr));
  }
}
BENCHMARK(BM_GetDeviceInfo_Entry);

// Two direct-form entries.
void BM_RetainReleaseEvent_Direct(benchmark::State& state) {
  for (auto _ : state) {
    clRetainEvent(g_event);
    benchmark::DoNotOptimize(clReleaseEvent(g_event));
  }
}
BENCHMARK(BM_RetainReleaseEvent_Direct);

void BM_RetainReleaseEvent_Entry(benchmark::State& state) {
  for (auto _ : state) {
    cl::retainEvent(g_event);
    benchmark::DoNotOptimize(cl::releaseEvent(g_event));
  }
}
BENCHMARK(BM_RetainReleaseEvent_Entry);

}  // namespace

int main(int argc, char** argv) {
  if (!usePassThroughConfig()) {
    fprintf(stderr, "bench_cl_entries: the library did not take the pass-through configuration\n");
    return 1;
  }
  if (!makeDeviceAndEvent()) {
    fprintf(stderr, "bench_cl_entries: no OpenCL device\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  clReleaseEvent(g_event);
  clReleaseContext(g_context);
  return 0;
}
