// Cost of the ext:: entry functions on Mesa (surfaceless): glIsVertexArrayOES in pass-through
// against calling Mesa's own function (the entry adds a mode query, ExtHost() and one indirect
// call), and glBindVertexArrayOES in record mode (the recorder frame: decision, context, flag
// test, driver call, error read) against a written scalar gles:: recorder, glBlendColor, in the
// same mode. The context is made current through the library; the trace goes to /dev/null.
//
// Run:  cmake --build build --target bench_ext && EGL_PLATFORM=surfaceless build/bench/bench_ext
#define GL_GLEXT_PROTOTYPES 1
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace/core/EglHost.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"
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
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/moxbenchextXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()) || chdir(name.data()) != 0) return;
    FILE* f = fopen("moxtraceconfig.json", "w");
    if (!f) return;
    fputs(R"({"*": {"Debug": {"Level": 0}, "Tracing": {"OutputFilename": "/dev/null"}}})", f);
    fclose(f);
    CTraceConfig::getData()->m_mode = kRecord;
    unlink("moxtraceconfig.json");
    if (chdir("/") != 0 || rmdir(name.data()) != 0) return;

    void* display = egl::getDisplay(0);
    int major = 0, minor = 0;
    if (!display || !egl::initialize(display, &major, &minor) || !egl::bindAPI(EGL_OPENGL_ES_API)) return;
    const int configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    void* config = nullptr;
    int count = 0;
    if (!egl::chooseConfig(display, configAttribs, &config, 1, &count) || count != 1) return;
    const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    void* context = egl::createContext(display, config, nullptr, contextAttribs);
    const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
    if (!context || !surface || !egl::makeCurrent(display, surface, surface, context)) return;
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
