// Cost of the ext:: entry functions on Mesa (surfaceless): glIsVertexArrayOES in pass-through
// against calling Mesa's own function (the entry adds a mode query, ExtHost() and one indirect
// call), and glBindVertexArrayOES in record mode (the recorder frame: decision, context, flag
// test, driver call, error read) against a written scalar gles:: recorder, glBlendColor, in the
// same mode; glProgramUniform4fvEXT with 16 vectors (256 bytes, always captured) in pass-through
// and record mode against the written gles:: recorder of the same upload, glProgramUniform4fv.
// The context is made current through the library; the trace goes to /dev/null.
//
// Run:  cmake --build build --target bench_ext && EGL_PLATFORM=surfaceless build/bench/bench_ext
#define GL_GLEXT_PROTOTYPES 1
#include <benchmark/benchmark.h>

#include <utility>

#include "BenchContext.h"
#include "trace/egl/EglHost.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/GLESPPHost.h"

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

// A program with a uniform array of 16 vectors, in the context above.
struct SUniforms {
  GLuint program = 0;
  GLint location = -1;
  GLfloat values[64] = {};

  SUniforms() {
    if (!context().ready) return;
    static const char* vs = "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n";
    static const char* fs = "#version 300 es\nprecision mediump float;\nuniform vec4 u[16];\nout vec4 o;\n"
                            "void main() { vec4 s = vec4(0.0); for (int i = 0; i < 16; ++i) s += u[i]; o = s; }\n";
    GLESPPHost* gl = PPHost();
    program = gl->glCreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
      const GLuint s = gl->glCreateShader(type);
      gl->glShaderSource(s, 1, &source, nullptr);
      gl->glCompileShader(s);
      gl->glAttachShader(program, s);
    }
    gl->glLinkProgram(program);
    location = gl->glGetUniformLocation(program, "u");
    for (int i = 0; i < 64; ++i) values[i] = static_cast<float>(i) * 0.25f;
  }
};

SUniforms* uniforms(benchmark::State& state, uint32_t mode) {
  static SUniforms s;
  if (!enter(state, mode)) return nullptr;
  if (s.location < 0) {
    state.SkipWithError("the uniform program did not link");
    return nullptr;
  }
  return &s;
}

void BM_ProgramUniform4fvEXT(benchmark::State& state) {
  SUniforms* u = uniforms(state, static_cast<uint32_t>(state.range(0)));
  if (!u) return;
  for (auto _ : state) ext::ProgramUniform4fvEXT(u->program, u->location, 16, u->values);
}
BENCHMARK(BM_ProgramUniform4fvEXT)->Arg(kPassThrough)->Arg(kRecord);

void BM_ProgramUniform4fv_GlesRecord(benchmark::State& state) {
  SUniforms* u = uniforms(state, kRecord);
  if (!u) return;
  for (auto _ : state) gles::programUniform4fv(u->program, u->location, 16, u->values);
}
BENCHMARK(BM_ProgramUniform4fv_GlesRecord);

}  // namespace

BENCHMARK_MAIN();
