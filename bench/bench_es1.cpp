// Cost per call of the OpenGL ES 1 entry functions on Mesa (surfaceless): glColor4f, a call whose
// record is its scalar arguments, and glGetError, which answers from the per-thread error words,
// each made directly to Mesa's libGLESv1_CM and through Es1Entry:: in pass-through and in record
// mode. The process is the application: an OpenGL ES 1 context is made current through the
// library's egl:: entry functions; the trace goes to /dev/null, so the figures leave out the disk.
//
// Run:  cmake --build build --target bench_es1 && EGL_PLATFORM=surfaceless build/bench/bench_es1
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"
#include "trace/gles1/Es1Entry.h"

namespace {

enum EHow : int64_t { kDirect, kPassThrough, kRecord };

struct SApplication {
  bool ready = false;
  std::string dir;

  SApplication() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/moxbenchXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return;
    dir = name.data();
    if (chdir(dir.c_str()) != 0) return;
    FILE* f = fopen("moxtraceconfig.json", "w");
    if (!f) return;
    fputs(R"({"*": {"Debug": {"Level": 0}, "Tracing": {"OutputFilename": "/dev/null"}}})", f);
    fclose(f);
    CTraceConfig::getData()->m_mode = 2;

    void* display = egl::getDisplay(0);
    int major = 0, minor = 0;
    if (!display || !egl::initialize(display, &major, &minor) || !egl::bindAPI(EGL_OPENGL_ES_API)) return;
    const int configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    void* config = nullptr;
    int count = 0;
    if (!egl::chooseConfig(display, configAttribs, &config, 1, &count) || count != 1) return;
    const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    void* context = egl::createContext(display, config, nullptr, contextAttribs);
    const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
    if (!context || !surface || !egl::makeCurrent(display, surface, surface, context)) return;
    ready = Es1Entry::_glGetError() == GL_NO_ERROR;
  }
  ~SApplication() {
    if (dir.empty()) return;
    unlink((dir + "/moxtraceconfig.json").c_str());
    rmdir(dir.c_str());
  }
};

SApplication& application() {
  static SApplication app;
  return app;
}

bool enter(benchmark::State& state) {
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 1 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return false;
  }
  const int64_t how = state.range(0);
  CTraceConfig::Data* d = CTraceConfig::getData();
  d->m_passThrough = how != kRecord;
  d->m_mode = how == kRecord ? 2 : 0;
  state.SetLabel(how == kDirect ? "direct" : how == kPassThrough ? "passthrough" : "record");
  return true;
}

void BM_Color4f(benchmark::State& state) {
  if (!enter(state)) return;
  float v = 0.0f;
  if (state.range(0) == kDirect) {
    for (auto _ : state) {
      glColor4f(v, 0.5f, 0.25f, 1.0f);
      v = v > 1.0f ? 0.0f : v + 0.001f;
    }
  } else {
    for (auto _ : state) {
      Es1Entry::_glColor4f(v, 0.5f, 0.25f, 1.0f);
      v = v > 1.0f ? 0.0f : v + 0.001f;
    }
  }
  glFinish();
}
BENCHMARK(BM_Color4f)->Arg(kDirect)->Arg(kPassThrough)->Arg(kRecord);

void BM_GetError(benchmark::State& state) {
  if (!enter(state)) return;
  if (state.range(0) == kDirect) {
    for (auto _ : state) benchmark::DoNotOptimize(glGetError());
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(Es1Entry::_glGetError());
  }
}
BENCHMARK(BM_GetError)->Arg(kDirect)->Arg(kPassThrough)->Arg(kRecord);

}  // namespace

BENCHMARK_MAIN();
