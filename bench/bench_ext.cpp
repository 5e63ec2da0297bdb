// Cost of the ext:: entry functions on Mesa (surfaceless): glIsVertexArrayOES in pass-through
// against calling Mesa's own function (the entry adds a mode query, ExtHost() and one indirect
// call), and glBindVertexArrayOES in record mode (the recorder frame: decision, context, flag
// test, driver call, error read) against a written scalar gles:: recorder, glBlendColor, in the
// same mode. The context is made current through the library; the trace goes to /dev/null.
//
// Run:  cmake --build build --target bench_ext && EGL_PLATFORM=surfaceless build/bench/bench_ext
#define GL_GLEXT_PROTOTYPES 1
#include <benchmark/benchmark.h>

#include "BenchContext.h"
#include "trace/core/EglHost.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles2/Entry.h"

namespace {

constexpr uint32_t kPassThrough = 0;
constexpr uint32_t kRecord = 2;

struct SContext {
  bool ready = false;
  GLuint vao = 0;
  PFNGLISVERTEXARRAYOESPROC mesaIsVertexArray = nullptr;

  SContext() {
    if (!moxbench::configureRecording() || !moxbench::makeCurrentEs3()) return;
    mesaIsVertexArray =
        reinterpret_cast<PFNGLISVERTEXARRAYOESPROC>(EglHost()->eglGetProcAddress("glIsVertexArrayOES"));
    ext::GenVertexArraysOES(1, &vao);
    ready = mesaIsVertexArray && vao != 0 && gles::getError() == GL_NO_ERROR;
  }
};

SContext& context() {
  static SContext s;
  return s;
}

bool enter(benchmark::State& state, uint32_t mode) {
  if (!context().ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return false;
  }
  CTraceConfig::getData()->m_mode = mode;
  return true;
}

void BM_IsVertexArrayOES_Mesa(benchmark::State& state) {
  if (!enter(state, kPassThrough)) return;
  const GLuint vao = context().vao;
  for (auto _ : state) benchmark::DoNotOptimize(context().mesaIsVertexArray(vao));
}
BENCHMARK(BM_IsVertexArrayOES_Mesa);

void BM_IsVertexArrayOES_PassThrough(benchmark::State& state) {
  if (!enter(state, kPassThrough)) return;
  const GLuint vao = context().vao;
  for (auto _ : state) benchmark::DoNotOptimize(ext::IsVertexArrayOES(vao));
}
BENCHMARK(BM_IsVertexArrayOES_PassThrough);

void BM_BindVertexArrayOES_Record(benchmark::State& state) {
  if (!enter(state, kRecord)) return;
  const GLuint vao = context().vao;
  for (auto _ : state) {
    ext::BindVertexArrayOES(vao);
    ext::BindVertexArrayOES(0);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_BindVertexArrayOES_Record);

void BM_BlendColor_Record(benchmark::State& state) {
  if (!enter(state, kRecord)) return;
  float v = 0.0f;
  for (auto _ : state) {
    gles::blendColor(v, 0.5f, 0.25f, 1.0f);
    gles::blendColor(0.5f, v, 0.25f, 1.0f);
    v = v > 1.0f ? 0.0f : v + 0.001f;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_BlendColor_Record);

}  // namespace

BENCHMARK_MAIN();
