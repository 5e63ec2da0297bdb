// Cost of a gles:: entry function in pass-through mode against the same call made directly to
// the driver, on a current Mesa pbuffer context; for the entries that record themselves also in
// record mode (set in-process; the pass-through configuration writes no record, so this is the
// frame's own cost: decision, driver call, error read), beside a packed entry in the same mode.
// Run from the build directory:
//   bench/bench_gles_entries [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
// It writes its own pass-through configuration into a temporary directory and makes that the
// working directory before the library reads it; a headless Mesa (surfaceless platform) is used.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "PassThroughConfig.h"
#include "trace/core/TraceConfig.h"
#include "trace/gles2/Entry.h"

namespace {

GLint g_location = -1;
GLuint g_program = 0;

// A pbuffer context with a program whose float uniform the uniform benchmarks set.
bool makeCurrentContext() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return false;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  const EGLint pbufferAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) return false;
  EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
  eglBindAPI(EGL_OPENGL_ES_API);
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
    return false;

  const char* vs = "#version 300 es\nuniform float u;\nvoid main() { gl_Position = vec4(u); }\n";
  const char* fs = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  GLuint program = glCreateProgram();
  for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
  }
  glLinkProgram(program);
  glUseProgram(program);
  g_program = program;
  g_location = glGetUniformLocation(program, "u");
  return g_location >= 0 && glGetError() == GL_NO_ERROR;
}

void BM_Uniform1f_Direct(benchmark::State& state) {
  float v = 0.0f;
  for (auto _ : state) glUniform1f(g_location, v += 1.0f);
}
BENCHMARK(BM_Uniform1f_Direct);

void BM_Uniform1f_Entry(benchmark::State& state) {
  float v = 0.0f;
  for (auto _ : state) gles::uniform1f(g_location, v += 1.0f);
}
BENCHMARK(BM_Uniform1f_Entry);

// A packed-form entry: the arguments go through a record and gles::execute.
void BM_Uniform2f_Direct(benchmark::State& state) {
  float v = 0.0f;
  for (auto _ : state) {
    v += 1.0f;
    glUniform2f(g_location, v, -v);
  }
}
BENCHMARK(BM_Uniform2f_Direct);

void BM_Uniform2f_Entry(benchmark::State& state) {
  float v = 0.0f;
  for (auto _ : state) {
    v += 1.0f;
    gles::uniform2f(g_location, v, -v);
  }
}
BENCHMARK(BM_Uniform2f_Entry);

void BM_GetError_Direct(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(glGetError());
}
BENCHMARK(BM_GetError_Direct);

void BM_GetError_Entry(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gles::getError());
}
BENCHMARK(BM_GetError_Entry);

// Sets the mode the entries read for the life of the object.
class CModeScope {
 public:
  explicit CModeScope(uint32_t mode) : m_old(CTraceConfig::getData()->m_mode) { CTraceConfig::getData()->m_mode = mode; }
  ~CModeScope() { CTraceConfig::getData()->m_mode = m_old; }

 private:
  uint32_t m_old;
};

void BM_Uniform2f_EntryRecordMode(benchmark::State& state) {
  CModeScope record(2);
  float v = 0.0f;
  for (auto _ : state) {
    v += 1.0f;
    gles::uniform2f(g_location, v, -v);
  }
}
BENCHMARK(BM_Uniform2f_EntryRecordMode);

// Entries that are their own recorders, a scalar call and a getter with a data reference: the
// driver directly, then the entry in pass-through (mode 0) and in record mode (mode 2).
void BM_BlendFunci_Direct(benchmark::State& state) {
  GLenum f = GL_ONE;
  for (auto _ : state) glBlendFunci(0, f ^= (GL_ONE ^ GL_ZERO), GL_ONE);
}
BENCHMARK(BM_BlendFunci_Direct);

void BM_BlendFunci_Entry(benchmark::State& state, uint32_t mode) {
  CModeScope scope(mode);
  GLenum f = GL_ONE;
  for (auto _ : state) gles::blendFunci(0, f ^= (GL_ONE ^ GL_ZERO), GL_ONE);
}
BENCHMARK_CAPTURE(BM_BlendFunci_Entry, pass_through, 0u);
BENCHMARK_CAPTURE(BM_BlendFunci_Entry, record_mode, 2u);

void BM_GetnUniformfv(benchmark::State& state, int mode) {
  CModeScope scope(mode < 0 ? 0u : static_cast<uint32_t>(mode));
  auto call = mode < 0 ? glGetnUniformfv : gles::getnUniformfv;
  GLfloat value = 0;
  for (auto _ : state) call(g_program, g_location, sizeof value, &value);
  benchmark::DoNotOptimize(value);
}
BENCHMARK_CAPTURE(BM_GetnUniformfv, direct, -1);
BENCHMARK_CAPTURE(BM_GetnUniformfv, entry_pass_through, 0);
BENCHMARK_CAPTURE(BM_GetnUniformfv, entry_record_mode, 2);

// What every entry asks first.
void BM_GetMode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CTraceConfig::getMode());
}
BENCHMARK(BM_GetMode);

}  // namespace

int main(int argc, char** argv) {
  if (!usePassThroughConfig()) {
    fprintf(stderr, "bench_gles_entries: the library did not take the pass-through configuration\n");
    return 1;
  }
  if (!makeCurrentContext()) {
    fprintf(stderr, "bench_gles_entries: no OpenGL ES 3 pbuffer context\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
