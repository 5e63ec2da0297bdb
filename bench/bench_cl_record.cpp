// Record-mode cost of a 4-byte clGetDeviceInfo (CL_DEVICE_MAX_COMPUTE_UNITS) in the plain form
// (RecordData off: five values) and in the data form (the answer and the size pointer expanded),
// and of client memory: a blocking 1 MiB clEnqueueWriteBuffer in the data form, uncompressed and
// compressed, and the map, fill and unmap of a 1 MiB buffer mapped for writing (the unmap copies
// the region), each against pass-through, on the system's OpenCL (PoCL); and of a kernel's
// 8-byte argument (clSetKernelArg) and a two-dimensional launch of 16 x 16 work-items
// (clEnqueueNDRangeKernel, then clFinish in both modes) in the data form against pass-through. The process reaches the library through
// its cl:: entry functions; the trace goes to /dev/null, so the figures leave out the disk.
//
// Run:  cmake --build build --target bench_cl_record && build/bench/bench_cl_record
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "BenchContext.h"
#include "TraceConfig.h"
#include "trace/cl/Entry.h"

namespace {

cl_device_id g_device = nullptr;
cl_context g_context = nullptr;
cl_command_queue g_queue = nullptr;
cl_mem g_buffer = nullptr;
constexpr size_t kMiB = 1 << 20;

bool findDevice() {
  cl_platform_id platform = nullptr;
  if (cl::getPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
      cl::getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &g_device, nullptr) != CL_SUCCESS)
    return false;
  g_context = cl::createContext(nullptr, 1, &g_device, nullptr, nullptr, nullptr);
  g_queue = g_context ? cl::createCommandQueue(g_context, g_device, 0, nullptr) : nullptr;
  g_buffer = g_context ? cl::createBuffer(g_context, CL_MEM_READ_WRITE, kMiB, nullptr, nullptr) : nullptr;
  return g_buffer && g_queue;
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

std::vector<unsigned char> writeBytes() {
  std::vector<unsigned char> bytes(kMiB);
  for (size_t i = 0; i < kMiB; ++i) bytes[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));
  return bytes;
}

void write(benchmark::State& state, uint32_t mode, bool compressed) {
  CTraceConfig::getData()->m_mode = mode;
  CTraceConfig::setRecordData(true);
  CTraceConfig::setUseCompression(compressed);
  const std::vector<unsigned char> bytes = writeBytes();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cl::enqueueWriteBuffer(g_queue, g_buffer, CL_TRUE, 0, kMiB, bytes.data(), 0, nullptr, nullptr));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMiB));
  CTraceConfig::setUseCompression(false);
  CTraceConfig::getData()->m_mode = 0;
}

void BM_WriteBuffer1MiB_PassThrough(benchmark::State& state) { write(state, 0, false); }
void BM_WriteBuffer1MiB_Record(benchmark::State& state) { write(state, 2, false); }
void BM_WriteBuffer1MiB_RecordCompressed(benchmark::State& state) { write(state, 2, true); }
BENCHMARK(BM_WriteBuffer1MiB_PassThrough);
BENCHMARK(BM_WriteBuffer1MiB_Record);
BENCHMARK(BM_WriteBuffer1MiB_RecordCompressed);

// What the compressed capture is measured against: zlib level 1 on the same bytes.
void BM_Deflate1MiB_Level1(benchmark::State& state) {
  const std::vector<unsigned char> bytes = writeBytes();
  std::vector<unsigned char> out(compressBound(kMiB));
  for (auto _ : state) {
    uLongf size = out.size();
    benchmark::DoNotOptimize(compress2(out.data(), &size, bytes.data(), kMiB, 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMiB));
}
BENCHMARK(BM_Deflate1MiB_Level1);

void mapUnmap(benchmark::State& state, uint32_t mode) {
  CTraceConfig::getData()->m_mode = mode;
  CTraceConfig::setRecordData(true);
  unsigned char seed = 0;
  for (auto _ : state) {
    void* p = cl::enqueueMapBuffer(g_queue, g_buffer, CL_TRUE, CL_MAP_WRITE, 0, kMiB, 0, nullptr, nullptr, nullptr);
    if (!p) {
      state.SkipWithError("map failed");
      break;
    }
    memset(p, ++seed, kMiB);
    cl::enqueueUnmapMemObject(g_queue, g_buffer, p, 0, nullptr, nullptr);
    cl::finish(g_queue);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMiB));
  CTraceConfig::getData()->m_mode = 0;
}

void BM_MapFillUnmap1MiB_PassThrough(benchmark::State& state) { mapUnmap(state, 0); }
void BM_MapFillUnmap1MiB_Record(benchmark::State& state) { mapUnmap(state, 2); }
BENCHMARK(BM_MapFillUnmap1MiB_PassThrough);
BENCHMARK(BM_MapFillUnmap1MiB_Record);

// One small kernel, built once, for the argument and launch figures.
cl_kernel kernel() {
  static cl_kernel k = [] {
    const char* source = "kernel void fill(global int* a) { a[get_global_id(1) * 16 + get_global_id(0)] = 1; }\n";
    cl_program p = cl::createProgramWithSource(g_context, 1, &source, nullptr, nullptr);
    if (!p || cl::buildProgram(p, 1, &g_device, nullptr, nullptr, nullptr) != CL_SUCCESS) return cl_kernel();
    return cl::createKernel(p, "fill", nullptr);
  }();
  return k;
}

void setArg(benchmark::State& state, uint32_t mode) {
  cl_kernel k = kernel();
  if (!k) {
    state.SkipWithError("no kernel");
    return;
  }
  CTraceConfig::getData()->m_mode = mode;
  CTraceConfig::setRecordData(true);
  for (auto _ : state) benchmark::DoNotOptimize(cl::setKernelArg(k, 0, sizeof g_buffer, &g_buffer));
  CTraceConfig::getData()->m_mode = 0;
}

void BM_SetKernelArg8_PassThrough(benchmark::State& state) { setArg(state, 0); }
void BM_SetKernelArg8_Record(benchmark::State& state) { setArg(state, 2); }
BENCHMARK(BM_SetKernelArg8_PassThrough);
BENCHMARK(BM_SetKernelArg8_Record);

void launch(benchmark::State& state, uint32_t mode) {
  cl_kernel k = kernel();
  if (!k || cl::setKernelArg(k, 0, sizeof g_buffer, &g_buffer) != CL_SUCCESS) {
    state.SkipWithError("no kernel");
    return;
  }
  CTraceConfig::getData()->m_mode = mode;
  CTraceConfig::setRecordData(true);
  const size_t global[] = {16, 16}, local[] = {4, 4};
  for (auto _ : state) {
    benchmark::DoNotOptimize(cl::enqueueNDRangeKernel(g_queue, k, 2, nullptr, global, local, 0, nullptr, nullptr));
    cl::finish(g_queue);
  }
  CTraceConfig::getData()->m_mode = 0;
}

void BM_NDRange2D_PassThrough(benchmark::State& state) { launch(state, 0); }
void BM_NDRange2D_Record(benchmark::State& state) { launch(state, 2); }
BENCHMARK(BM_NDRange2D_PassThrough);
BENCHMARK(BM_NDRange2D_Record);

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
