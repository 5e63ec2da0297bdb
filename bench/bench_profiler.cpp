// Cost of glBlendFunc in profile mode (software counters on; function timeline at levels 0, 1
// and 2) with a connected performance-server peer and with no server, against pass-through, on
// a current Mesa pbuffer context. A connected peer should cost no system call per call; without
// a server every timed call retries the rendezvous. Then a draw of one triangle with a few state
// calls around it, in profile mode with and without RenderstateOverride (no override active):
// the difference is the GL state shadow and the draw-time hooks. Run from the build directory:
//   bench/bench_profiler [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>

#include "PassThroughConfig.h"
#include "PerfPeer.h"
#include "trace/profiler/Profiler.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"

namespace {

bool makeCurrentContext() {
  void* display = egl::getDisplay(0);
  int major = 0, minor = 0;
  if (!display || !egl::initialize(display, &major, &minor)) return false;
  const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  void* config = nullptr;
  int count = 0;
  if (!egl::chooseConfig(display, configAttribs, &config, 1, &count) || count < 1) return false;
  egl::bindAPI(EGL_OPENGL_ES_API);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(display, config, nullptr, contextAttribs);
  const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
  return context && surface && egl::makeCurrent(display, surface, surface, context);
}

void BM_BlendFunc_PassThrough(benchmark::State& state) {
  CTraceConfig::getData()->m_mode = 0;
  for (auto _ : state) gles::blendFunc(GL_ONE, GL_ZERO);
}
BENCHMARK(BM_BlendFunc_PassThrough);

// range(0): timeline level; range(1): 1 with a connected peer, 0 without a server.
void BM_BlendFunc_Profile(benchmark::State& state) {
  std::unique_ptr<perfpeer::CPerfPeer> peer;
  if (state.range(1)) peer = std::make_unique<perfpeer::CPerfPeer>(true);
  CTraceConfig::Data* d = CTraceConfig::getData();
  d->m_profiler = SharedPtr<CProfiler>(new CProfiler(static_cast<uint32_t>(state.range(0)), true, false));
  d->m_profiler->OpenComms();
  d->m_mode = 1;
  // Let the timeline channel connect before timing.
  for (int i = 0; i < 1000; ++i) gles::blendFunc(GL_ONE, GL_ZERO);
  for (auto _ : state) gles::blendFunc(GL_ONE, GL_ZERO);
  d->m_mode = 0;
  d->m_profiler = SharedPtr<CProfiler>();
  state.SetLabel(state.range(1) ? "connected peer" : "no server");
}
BENCHMARK(BM_BlendFunc_Profile)->ArgsProduct({{0, 1, 2}, {1, 0}});

GLuint triangleProgram() {
  const char* sources[] = {"attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }\n",
                           "precision mediump float; void main() { gl_FragColor = vec4(1.0); }\n"};
  const GLuint program = gles::createProgram();
  for (int i = 0; i < 2; ++i) {
    const GLuint shader = gles::createShader(i == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    gles::shaderSource(shader, 1, &sources[i], nullptr);
    gles::compileShader(shader);
    gles::attachShader(program, shader);
  }
  gles::bindAttribLocation(program, 0, "p");
  gles::linkProgram(program);
  return program;
}

// range(0): RenderstateOverride. The context is made after the profiler, so its shadow has it.
void BM_DrawArrays_Profile(benchmark::State& state) {
  CTraceConfig::Data* d = CTraceConfig::getData();
  d->m_profiler = SharedPtr<CProfiler>(new CProfiler(0, true, state.range(0) != 0));
  d->m_mode = 1;
  if (!makeCurrentContext()) {
    state.SkipWithError("no current context");
    return;
  }
  static const float kTriangle[] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f};
  gles::useProgram(triangleProgram());
  gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gles::enableVertexAttribArray(0);
  GLuint texture = 0;
  gles::genTextures(1, &texture);
  for (auto _ : state) {
    gles::activeTexture(GL_TEXTURE0);
    gles::bindTexture(GL_TEXTURE_2D, texture);
    gles::enable(GL_BLEND);
    gles::drawArrays(GL_TRIANGLES, 0, 3);
    gles::disable(GL_BLEND);
  }
  gles::finish();
  d->m_mode = 0;
  d->m_profiler = SharedPtr<CProfiler>();
  state.SetLabel(state.range(0) ? "RenderstateOverride on" : "RenderstateOverride off");
}
BENCHMARK(BM_DrawArrays_Profile)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  if (!useConfigText(R"({"*": {"Profiling": {"Enabled": true, "FunctionTimelineLevel": 0, "RenderstateOverride": false}}})",
                     1)) {
    fprintf(stderr, "the profile configuration was not taken\n");
    return 1;
  }
  if (!makeCurrentContext()) {
    fprintf(stderr, "no current Mesa context\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
