// Cost per call of recording against pass-through, on Mesa (surfaceless): calls with scalar
// arguments only (glUniform1f, and glBlendColor, a state call whose record and shadow update
// have the same shape), glGetError (answered from the per-thread error words) and a glDrawArrays of 1,000 vertices from a client array, whose record
// carries the 12,000 bytes of the array. The process is the application: it reaches the
// library through its egl:: and gles:: entry functions, with a context made current through the
// library so that the recorders find their state tracker. The mode is switched between the
// runs; the trace goes to /dev/null, so the figures leave out the disk.
//
// Run:  cmake --build build --target bench_record && EGL_PLATFORM=surfaceless build/bench/bench_record
// (compare the passthrough and record rows of each call; the draw is rendered with rasterizer
// discard, so the driver's share of it is mostly vertex processing)
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSession.h"
#include "TraceConfig.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"

namespace {

constexpr uint32_t kPassThrough = 0;
constexpr uint32_t kRecord = 2;

const char kVertexShader[] =
    "#version 300 es\n"
    "layout(location = 0) in vec3 p;\n"
    "uniform float s;\n"
    "void main() { gl_Position = vec4(p * s, 1.0); gl_PointSize = 1.0; }\n";
const char kFragmentShader[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(1.0); }\n";

const int kContextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};

// The application's side: configuration, EGL objects, a program and a 1,000-vertex array.
struct SApplication {
  CBenchSession session{EGL_OPENGL_ES3_BIT, kContextAttribs};
  bool ready = false;
  GLint scaleLocation = -1;
  std::vector<float> vertices = std::vector<float>(3 * 1000);

  SApplication() {
    if (!session.current()) return;
    const GLuint program = gles::createProgram();
    for (GLenum type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
      const char* source = type == GL_VERTEX_SHADER ? kVertexShader : kFragmentShader;
      const GLuint shader = gles::createShader(type);
      gles::shaderSource(shader, 1, &source, nullptr);
      gles::compileShader(shader);
      gles::attachShader(program, shader);
    }
    gles::linkProgram(program);
    gles::useProgram(program);
    scaleLocation = gles::getUniformLocation(program, "s");
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<float>(i % 7) / 7.0f;
    gles::vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, vertices.data());
    gles::enableVertexAttribArray(0);
    gles::enable(GL_RASTERIZER_DISCARD);
    ready = gles::getError() == GL_NO_ERROR && scaleLocation >= 0;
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
  CTraceConfig::getData()->m_mode = static_cast<uint32_t>(state.range(0));
  state.SetLabel(state.range(0) == kRecord ? "record" : "passthrough");
  return true;
}

void BM_Uniform1f(benchmark::State& state) {
  if (!enter(state)) return;
  const GLint location = application().scaleLocation;
  float v = 1.0f;
  for (auto _ : state) {
    gles::uniform1f(location, v);
    v = v > 2.0f ? 1.0f : v + 0.001f;
  }
  gles::finish();
}
BENCHMARK(BM_Uniform1f)->Arg(kPassThrough)->Arg(kRecord);

void BM_BlendColor(benchmark::State& state) {
  if (!enter(state)) return;
  float v = 0.0f;
  for (auto _ : state) {
    gles::blendColor(v, 0.5f, 0.25f, 1.0f);
    v = v > 1.0f ? 0.0f : v + 0.001f;
  }
  gles::finish();
}
BENCHMARK(BM_BlendColor)->Arg(kPassThrough)->Arg(kRecord);

// Answered from the thread's kept first error in record mode.
void BM_GetError(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(gles::getError());
}
BENCHMARK(BM_GetError)->Arg(kPassThrough)->Arg(kRecord);

void BM_DrawArrays1000ClientVertices(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) gles::drawArrays(GL_POINTS, 0, 1000);
  gles::finish();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 12000);
}
BENCHMARK(BM_DrawArrays1000ClientVertices)->Arg(kPassThrough)->Arg(kRecord);

}  // namespace

BENCHMARK_MAIN();
