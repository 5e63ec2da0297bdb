// Cost of the extension multi-draw on Mesa (surfaceless): glMultiDrawArraysEXT with four draws
// over a 1,000-vertex interleaved client array (position and colour, 28-byte stride), in
// pass-through and in record mode with recordData, whose record carries the packed copies of
// both attributes; beside it the core glDrawArrays of the same 1,000 vertices, in the same two
// modes. The trace goes to /dev/null.
//
// Run:  cmake --build build --target bench_ext_draws && EGL_PLATFORM=surfaceless build/bench/bench_ext_draws
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchContext.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles2/Entry.h"

namespace {

constexpr uint32_t kPassThrough = 0;
constexpr uint32_t kRecord = 2;
constexpr int kVertices = 1000;
constexpr int kFloatsPerVertex = 7;  // x, y, z, r, g, b, a

const char kVertexShader[] =
    "#version 300 es\nlayout(location = 0) in vec3 p;\nlayout(location = 1) in vec4 c;\nout vec4 v;\n"
    "void main() { v = c; gl_Position = vec4(p, 1.0); gl_PointSize = 1.0; }\n";
const char kFragmentShader[] =
    "#version 300 es\nprecision mediump float;\nin vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n";

struct SApplication {
  bool ready = false;
  std::vector<float> vertices = std::vector<float>(kFloatsPerVertex * kVertices);

  SApplication() {
    if (!moxbench::configureRecording() || !moxbench::makeCurrentEs3()) return;
    moxbench::useProgram(kVertexShader, kFragmentShader);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<float>(i % 7) / 7.0f;
    const GLsizei stride = kFloatsPerVertex * sizeof(float);
    gles::vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, vertices.data());
    gles::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, vertices.data() + 3);
    gles::enableVertexAttribArray(0);
    gles::enableVertexAttribArray(1);
    gles::enable(GL_RASTERIZER_DISCARD);
    ready = gles::getError() == GL_NO_ERROR;
  }
};

bool enter(benchmark::State& state) {
  static SApplication app;
  if (!app.ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return false;
  }
  const uint32_t run = static_cast<uint32_t>(state.range(0));
  CTraceConfig::Data* config = CTraceConfig::getData();
  config->m_mode = run;
  config->m_startFrame = 0;
  state.SetLabel(run == kRecord ? "record" : "passthrough");
  return true;
}

void BM_MultiDrawArrays4x250Interleaved(benchmark::State& state) {
  if (!enter(state)) return;
  const GLint first[4] = {0, 250, 500, 750};
  const GLsizei count[4] = {250, 250, 250, 250};
  for (auto _ : state) ext::MultiDrawArraysEXT(GL_POINTS, first, count, 4);
  gles::finish();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVertices * kFloatsPerVertex * 4);
}
BENCHMARK(BM_MultiDrawArrays4x250Interleaved)->Arg(kPassThrough)->Arg(kRecord);

void BM_DrawArrays1000Interleaved(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) gles::drawArrays(GL_POINTS, 0, kVertices);
  gles::finish();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kVertices * kFloatsPerVertex * 4);
}
BENCHMARK(BM_DrawArrays1000Interleaved)->Arg(kPassThrough)->Arg(kRecord);

}  // namespace

BENCHMARK_MAIN();
