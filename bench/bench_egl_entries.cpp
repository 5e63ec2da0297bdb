// Cost per call of the egl:: entry functions on Mesa (surfaceless), in pass-through, profile
// (no profiler attached) and record mode: eglGetError (answered from the kept error),
// eglGetProcAddress of a name the library serves, eglQueryString (the plain frame) and
// eglSwapBuffers of the 16 x 16 pbuffer (the frame boundary, without a framebuffer grab). The
// trace goes to /dev/null, so the figures leave out the disk.
//
// Run:  cmake --build build --target bench_egl_entries && EGL_PLATFORM=surfaceless build/bench/bench_egl_entries
#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchContext.h"
#include "TraceConfig.h"

namespace {

struct SApplication {
  bool ready = false;
  void* display = nullptr;
  void* surface = nullptr;

  SApplication() {
    if (!moxbench::configureRecording() || !moxbench::makeCurrentEs3()) return;
    display = egl::getCurrentDisplay();
    surface = egl::getCurrentSurface(EGL_DRAW);
    ready = display && surface && egl::getError() == EGL_SUCCESS;
  }
};

SApplication& application() {
  static SApplication app;
  return app;
}

bool enter(benchmark::State& state) {
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return false;
  }
  const uint32_t mode = static_cast<uint32_t>(state.range(0));
  CTraceConfig::Data* config = CTraceConfig::getData();
  config->m_mode = mode;
  config->m_saveFrameBuffer = false;
  state.SetLabel(mode == 0 ? "passthrough" : mode == 1 ? "profile" : "record");
  return true;
}

void BM_GetError(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(egl::getError());
}
BENCHMARK(BM_GetError)->Arg(0)->Arg(1)->Arg(2);

void BM_GetProcAddress(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(egl::getProcAddress("glDrawArrays"));
}
BENCHMARK(BM_GetProcAddress)->Arg(0)->Arg(1)->Arg(2);

void BM_QueryString(benchmark::State& state) {
  if (!enter(state)) return;
  void* display = application().display;
  for (auto _ : state) benchmark::DoNotOptimize(egl::queryString(display, EGL_VENDOR));
}
BENCHMARK(BM_QueryString)->Arg(0)->Arg(1)->Arg(2);

void BM_SwapBuffers(benchmark::State& state) {
  if (!enter(state)) return;
  void* display = application().display;
  void* surface = application().surface;
  for (auto _ : state) benchmark::DoNotOptimize(egl::swapBuffers(display, surface));
}
BENCHMARK(BM_SwapBuffers)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
