// Cost of glUnmapBufferOES on a 1 MiB buffer mapped for writing, on Mesa (surfaceless, OpenGL ES
// 3): pass-through against record mode with RecordData, saving (the bytes are copied out of the
// mapping into the record) and before the frame window (copied into the buffer's shadow only).
// The map is outside the timed part. The trace goes to /dev/null.
//
// Run:  cmake --build build --target bench_ext_unmap && EGL_PLATFORM=surfaceless build/bench/bench_ext_unmap
#define GL_GLEXT_PROTOTYPES 1
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchContext.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles2/Entry.h"

namespace {

constexpr GLsizeiptr kSize = 1 << 20;

struct SContext {
  bool ready = false;

  SContext() {
    if (!moxbench::configureRecording() || !moxbench::makeCurrentEs3()) return;
    // The buffer is made while its calls are tracked, so it has a shadow to follow.
    CTraceConfig::setStartFrame(1000);
    const std::vector<unsigned char> zeros(kSize, 0);
    GLuint b = 0;
    gles::genBuffers(1, &b);
    gles::bindBuffer(GL_ARRAY_BUFFER, b);
    gles::bufferData(GL_ARRAY_BUFFER, kSize, zeros.data(), GL_DYNAMIC_DRAW);
    ready = b != 0 && gles::getError() == GL_NO_ERROR;
  }
};

void run(benchmark::State& state, uint32_t mode, uint32_t startFrame) {
  static SContext context;
  if (!context.ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return;
  }
  CTraceConfig::getData()->m_mode = mode;
  CTraceConfig::setStartFrame(startFrame);
  unsigned char value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    void* p = ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES);
    if (p) std::memset(p, ++value, 64);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ext::UnmapBufferOES(GL_ARRAY_BUFFER));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_UnmapBufferOES_PassThrough(benchmark::State& state) { run(state, 0, 0); }
void BM_UnmapBufferOES_RecordSaving(benchmark::State& state) { run(state, 2, 0); }
void BM_UnmapBufferOES_RecordTracking(benchmark::State& state) { run(state, 2, 1000); }
BENCHMARK(BM_UnmapBufferOES_PassThrough);
BENCHMARK(BM_UnmapBufferOES_RecordSaving);
BENCHMARK(BM_UnmapBufferOES_RecordTracking);

}  // namespace

BENCHMARK_MAIN();
