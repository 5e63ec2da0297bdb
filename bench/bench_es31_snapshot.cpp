// Writing the OpenGL ES 2+ state snapshot of a late-started trace on an OpenGL ES 3.1 context, on
// Mesa (surfaceless): 32 GL_RGBA8 textures of 512 x 512 made with glTexStorage2D and written only
// on the GPU, so their shadows hold no pixels and every image is read back through the compute
// copy (32 MiB per snapshot). Compression off and on (deflate level 1). The process is the
// application and builds its state through the library's egl:: and gles:: entry functions while
// the state is tracked; the trace goes to /dev/null, so the figures leave out the disk.
//
// Run:  cmake --build build --target bench_es31_snapshot && EGL_PLATFORM=surfaceless build/bench/bench_es31_snapshot
#include <EGL/egl.h>
#include <GLES3/gl31.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchContext.h"
#include "TraceConfig.h"
#include "TraceRecordManager.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

constexpr int kTextures = 32;
constexpr int kSide = 512;

struct SApplication {
  bool ready = false;

  SApplication() {
    if (!moxbench::configureRecording()) return;
    // Tracked, not recorded: the snapshot below is the only thing written.
    CTraceConfig::setStartFrame(0xFFFFFFFFu);
    const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    if (!moxbench::makeCurrent(EGL_OPENGL_ES3_BIT, contextAttribs)) return;
    GLuint textures[kTextures];
    gles::genTextures(kTextures, textures);
    // The pixels are the GPU's own: cleared through a framebuffer the tracker never sees, each
    // texture to its own colour.
    GLESPPHost* host = PPHost();
    GLuint framebuffer = 0;
    host->glGenFramebuffers(1, &framebuffer);
    host->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    for (int i = 0; i < kTextures; ++i) {
      gles::bindTexture(GL_TEXTURE_2D, textures[i]);
      gles::texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSide, kSide);
      host->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
      host->glClearColor(i / 32.0f, 1 - i / 32.0f, 0.25f, 1);
      host->glClear(GL_COLOR_BUFFER_BIT);
    }
    host->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    host->glDeleteFramebuffers(1, &framebuffer);
    gles::finish();
    ready = gles::getError() == GL_NO_ERROR;
  }
};

SApplication& application() {
  static SApplication app;
  return app;
}

void BM_SnapshotReadBack(benchmark::State& state) {
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 3.1 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return;
  }
  const bool compress = state.range(0) != 0;
  CTraceConfig::setUseCompression(compress);
  state.SetLabel(compress ? "compression on" : "compression off");
  for (auto _ : state) CTraceRecordManager::Instance()->saveState();
  state.SetBytesProcessed(state.iterations() * int64_t(kTextures) * kSide * kSide * 4);
  CTraceConfig::setUseCompression(false);
}
BENCHMARK(BM_SnapshotReadBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
