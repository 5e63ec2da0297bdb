// Writing the OpenGL ES 2+ state snapshot of a late-started trace, on Mesa (surfaceless): an
// OpenGL ES 3.0 context holding 32 GL_RGBA8 textures of 512 x 512 (1 MiB each, written from
// their shadow copies) and 32 buffers of 1 MiB (read back through a read mapping), so each
// snapshot carries 64 MiB of data. Compression off and on (deflate level 1). The process is the
// application and builds its state through the library's egl:: and gles:: entry functions while
// the state is tracked; the trace goes to /dev/null, so the figures leave out the disk.
//
// Run:  cmake --build build --target bench_es2_snapshot && EGL_PLATFORM=surfaceless build/bench/bench_es2_snapshot
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchContext.h"
#include "TraceConfig.h"
#include "TraceRecordManager.h"
#include "trace/gles2/Entry.h"

namespace {

constexpr int kObjects = 32;
constexpr int kSide = 512;
constexpr int kBytes = 1 << 20;

struct SApplication {
  bool ready = false;

  SApplication() {
    if (!moxbench::configureRecording()) return;
    // Tracked, not recorded: the shadows the snapshot writes are kept.
    CTraceConfig::setStartFrame(0xFFFFFFFFu);
    if (!moxbench::makeCurrentEs3()) return;
    // Varied bytes, so that compression has work to do and cannot collapse them.
    std::vector<uint8_t> bytes(kBytes);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>((x >> 16) & 0x3F);
    }
    GLuint textures[kObjects], buffers[kObjects];
    gles::genTextures(kObjects, textures);
    gles::genBuffers(kObjects, buffers);
    for (int i = 0; i < kObjects; ++i) {
      gles::bindTexture(GL_TEXTURE_2D, textures[i]);
      gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
      gles::bindBuffer(GL_ARRAY_BUFFER, buffers[i]);
      gles::bufferData(GL_ARRAY_BUFFER, kBytes, bytes.data(), GL_STATIC_DRAW);
    }
    gles::finish();
    ready = gles::getError() == GL_NO_ERROR;
  }
};

SApplication& application() {
  static SApplication app;
  return app;
}

void BM_Snapshot(benchmark::State& state) {
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return;
  }
  const bool compress = state.range(0) != 0;
  CTraceConfig::setUseCompression(compress);
  state.SetLabel(compress ? "compression on" : "compression off");
  for (auto _ : state) CTraceRecordManager::Instance()->saveState();
  state.SetBytesProcessed(state.iterations() * int64_t(2) * kObjects * kBytes);
  CTraceConfig::setUseCompression(false);
}
BENCHMARK(BM_Snapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
