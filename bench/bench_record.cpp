// Cost per call of recording against pass-through, on Mesa (surfaceless): calls with scalar
// arguments only (glUniform1f, and glBlendColor, a state call whose record and shadow update
// have the same shape, also tracked before the recorded frames), the per-call decision alone,
// glGetString(GL_EXTENSIONS) (the driver's string less the refused binary-format names),
// glGetError (answered from the per-thread error words), the uniform
// setters with a pointer (glUniform4fv, glUniformMatrix4fv: also while the render state is tracked before the recorded frames, where each call stores a
// copy of its values), a glDrawArrays of 1,000 vertices from a client array, whose record carries
// the 12,000 bytes of the array, and a glTexImage2D of a 512 x 512 RGBA image, whose record
// carries its 1 MiB (deflated with UseCompression) and whose shadow update, while the state is
// tracked ahead of the recorded frames, copies it twice; the unmap of a 1 MiB write mapping,
// whose record carries the mapped bytes; and a 256 x 256 x 4 glTexSubImage3D into a tracked
// level, copied whole or texel by texel. The process is the application: it
// reaches the library through its egl:: and gles:: entry functions, with a context made current
// through the library so that the recorders find their state tracker. The mode is switched
// between the runs; the trace goes to /dev/null, so the figures leave out the disk.
//
// Run:  cmake --build build --target bench_record && EGL_PLATFORM=surfaceless build/bench/bench_record
// (compare the passthrough and record rows of each call; the draw is rendered with rasterizer
// discard, so the driver's share of it is mostly vertex processing)
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchContext.h"
#include "TraceConfig.h"
#include "trace/gles2/Entry.h"

namespace {

constexpr uint32_t kPassThrough = 0;
constexpr uint32_t kRecord = 2;
// Record mode before the first recorded frame: the shadow state is updated, nothing is written.
constexpr uint32_t kTracked = 3;

const char kVertexShader[] =
    "#version 300 es\n"
    "layout(location = 0) in vec3 p;\n"
    "uniform float s;\n"
    "uniform vec4 c;\n"
    "uniform mat4 m;\n"
    "void main() { gl_Position = m * vec4(p * s, 1.0) + c; gl_PointSize = 1.0; }\n";
const char kFragmentShader[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(1.0); }\n";

// The application's side: configuration, EGL objects, a program and a 1,000-vertex array.
struct SApplication {
  bool ready = false;
  GLint scaleLocation = -1;
  GLint colourLocation = -1;
  GLint matrixLocation = -1;
  std::vector<float> vertices = std::vector<float>(3 * 1000);

  SApplication() {
    if (!moxbench::configureRecording() || !moxbench::makeCurrentEs3()) return;

    const GLuint program = moxbench::useProgram(kVertexShader, kFragmentShader);
    scaleLocation = gles::getUniformLocation(program, "s");
    colourLocation = gles::getUniformLocation(program, "c");
    matrixLocation = gles::getUniformLocation(program, "m");
    const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gles::uniformMatrix4fv(matrixLocation, 1, GL_FALSE, identity);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<float>(i % 7) / 7.0f;
    gles::vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, vertices.data());
    gles::enableVertexAttribArray(0);
    gles::enable(GL_RASTERIZER_DISCARD);
    ready = gles::getError() == GL_NO_ERROR && scaleLocation >= 0 && colourLocation >= 0 && matrixLocation >= 0;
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
  const uint32_t run = static_cast<uint32_t>(state.range(0));
  CTraceConfig::Data* config = CTraceConfig::getData();
  config->m_mode = run == kTracked ? kRecord : run;
  // The recorded frames start beyond any frame this program reaches, or at once.
  config->m_startFrame = run == kTracked ? 0xFFFFFFFFu : 0;
  state.SetLabel(run == kRecord ? "record" : run == kTracked ? "tracked" : "passthrough");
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

void BM_Uniform4fv(benchmark::State& state) {
  if (!enter(state)) return;
  const GLint location = application().colourLocation;
  GLfloat v[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  for (auto _ : state) {
    gles::uniform4fv(location, 1, v);
    v[0] = v[0] > 1.0f ? 0.0f : v[0] + 0.001f;
  }
  gles::finish();
}
BENCHMARK(BM_Uniform4fv)->Arg(kPassThrough)->Arg(kTracked)->Arg(kRecord);

void BM_UniformMatrix4fv(benchmark::State& state) {
  if (!enter(state)) return;
  const GLint location = application().matrixLocation;
  GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto _ : state) {
    gles::uniformMatrix4fv(location, 1, GL_FALSE, m);
    m[12] = m[12] > 1.0f ? 0.0f : m[12] + 0.001f;
  }
  gles::finish();
}
BENCHMARK(BM_UniformMatrix4fv)->Arg(kPassThrough)->Arg(kTracked)->Arg(kRecord);

void BM_BlendColor(benchmark::State& state) {
  if (!enter(state)) return;
  float v = 0.0f;
  for (auto _ : state) {
    gles::blendColor(v, 0.5f, 0.25f, 1.0f);
    v = v > 1.0f ? 0.0f : v + 0.001f;
  }
  gles::finish();
}
BENCHMARK(BM_BlendColor)->Arg(kPassThrough)->Arg(kTracked)->Arg(kRecord);

// The extension string of the OpenGL ES 3 context, less the refused binary-format names.
void BM_GetStringExtensions(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(gles::getString(GL_EXTENSIONS));
}
BENCHMARK(BM_GetStringExtensions)->Arg(kPassThrough)->Arg(kTracked)->Arg(kRecord);

// The per-call decision alone, before the recorded frames and inside them: every recorder asks
// it first, and it reads the frame counter.
void BM_Decision(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) {
    CTraceConfig::SFunctionConfig config;
    CTraceConfig::getFunctionConfig(2008, config, nullptr);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_Decision)->Arg(kTracked)->Arg(kRecord);

// Answered from the thread's kept first error in record mode.
void BM_GetError(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(gles::getError());
}
BENCHMARK(BM_GetError)->Arg(kPassThrough)->Arg(kRecord);

// The floor the trace format sets for a recorded glBlendColor: its record's bytes (size word,
// call id, error word, four floats) handed to the operating system with one bare write(2), on
// the library's own trace file descriptor.
void BM_BlendColorRecordBareWrite(benchmark::State& state) {
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return;
  }
  FILE* file = CTraceConfig::getTraceFileHandle();
  if (!file) {
    state.SkipWithError("no trace file");
    return;
  }
  const int fd = fileno(file);
  unsigned char record[4 + 2 + 4 + 16];
  const uint32_t payload = sizeof record - 6;
  const uint16_t callId = 2008;  // glBlendColor
  const uint32_t error = 0;
  std::memcpy(record, &payload, 4);
  std::memcpy(record + 4, &callId, 2);
  std::memcpy(record + 6, &error, 4);
  float v = 0.0f;
  for (auto _ : state) {
    const float colour[4] = {v, 0.5f, 0.25f, 1.0f};
    std::memcpy(record + 10, colour, sizeof colour);
    if (write(fd, record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
      state.SkipWithError("write failed");
      break;
    }
    v = v > 1.0f ? 0.0f : v + 0.001f;
  }
  state.SetLabel("bare write");
}
BENCHMARK(BM_BlendColorRecordBareWrite);

void BM_DrawArrays1000ClientVertices(benchmark::State& state) {
  if (!enter(state)) return;
  for (auto _ : state) gles::drawArrays(GL_POINTS, 0, 1000);
  gles::finish();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 12000);
}
BENCHMARK(BM_DrawArrays1000ClientVertices)->Arg(kPassThrough)->Arg(kRecord);

// glTexImage2D of 512 x 512 RGBA bytes: pass-through; recorded (the image captured into the
// record), without and with compression; and tracked before the start frame (the level's two
// shadow copies). The image is the same every time, a gradient that deflates as photographs
// roughly do.
enum ETexImageRun { kTexPassThrough, kTexRecord, kTexRecordCompressed, kTexTrack };

void BM_TexImage2D512(benchmark::State& state) {
  static const char* const kLabels[] = {"passthrough", "record", "record, compressed", "tracked (shadow copies)"};
  static std::vector<uint8_t> image = [] {
    std::vector<uint8_t> bytes(512 * 512 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i / 4 % 512) ^ (i / 2048) ^ (i % 4));
    return bytes;
  }();
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return;
  }
  const auto run = static_cast<ETexImageRun>(state.range(0));
  CTraceConfig::getData()->m_mode = run == kTexPassThrough ? kPassThrough : kRecord;
  CTraceConfig::setUseCompression(run == kTexRecordCompressed);
  CTraceConfig::setStartFrame(run == kTexTrack ? 1000000 : 0);
  state.SetLabel(kLabels[run]);
  GLuint texture = 0;
  gles::genTextures(1, &texture);
  gles::bindTexture(GL_TEXTURE_2D, texture);
  for (auto _ : state) {
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  }
  gles::finish();
  gles::deleteTextures(1, &texture);
  CTraceConfig::setUseCompression(false);
  CTraceConfig::setStartFrame(0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_TexImage2D512)->Arg(kTexPassThrough)->Arg(kTexRecord)->Arg(kTexRecordCompressed)->Arg(kTexTrack);

// glUnmapBuffer of a 1 MiB write mapping (mapped and filled each time, outside the timing):
// pass-through, and recorded (the mapping copied out into the record), without and with
// compression.
enum EUnmapRun { kUnmapPassThrough, kUnmapRecord, kUnmapRecordCompressed };

void BM_UnmapBuffer1MiB(benchmark::State& state) {
  static const char* const kLabels[] = {"passthrough", "record", "record, compressed"};
  constexpr GLsizeiptr kSize = 1 << 20;
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return;
  }
  const auto run = static_cast<EUnmapRun>(state.range(0));
  CTraceConfig::getData()->m_mode = run == kUnmapPassThrough ? kPassThrough : kRecord;
  CTraceConfig::setUseCompression(run == kUnmapRecordCompressed);
  CTraceConfig::setStartFrame(0);
  state.SetLabel(kLabels[run]);
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_COPY_WRITE_BUFFER, buffer);
  gles::bufferData(GL_COPY_WRITE_BUFFER, kSize, nullptr, GL_DYNAMIC_DRAW);
  uint8_t seed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* p = static_cast<uint8_t*>(gles::mapBufferRange(GL_COPY_WRITE_BUFFER, 0, kSize, GL_MAP_WRITE_BIT));
    for (GLsizeiptr i = 0; p && i < kSize; ++i) p[i] = static_cast<uint8_t>((i >> 10) ^ (i & 0x3F) ^ seed);
    ++seed;
    state.ResumeTiming();
    gles::unmapBuffer(GL_COPY_WRITE_BUFFER);
  }
  gles::deleteBuffers(1, &buffer);
  CTraceConfig::setUseCompression(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_UnmapBuffer1MiB)->Arg(kUnmapPassThrough)->Arg(kUnmapRecord)->Arg(kUnmapRecordCompressed);

// A 256 x 256 x 4 RGBA-byte glTexSubImage3D into a tracked level (before the start frame): the
// whole image in the level's own layout (one copy), against a sub-image one texel narrower than
// the level, which is patched into it texel by texel.
enum ESubImageRun { kSubImageWhole, kSubImageTexels };

void BM_TexSubImage3D256(benchmark::State& state) {
  static const char* const kLabels[] = {"tracked, whole image", "tracked, texel by texel"};
  static std::vector<uint8_t> image = std::vector<uint8_t>(256 * 256 * 4 * 4, 0x5A);
  if (!application().ready) {
    state.SkipWithError("no OpenGL ES 3 context on Mesa (run with EGL_PLATFORM=surfaceless)");
    return;
  }
  const auto run = static_cast<ESubImageRun>(state.range(0));
  CTraceConfig::getData()->m_mode = kRecord;
  CTraceConfig::setStartFrame(1000000);
  state.SetLabel(kLabels[run]);
  GLuint texture = 0;
  gles::genTextures(1, &texture);
  gles::bindTexture(GL_TEXTURE_3D, texture);
  gles::texImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 256, 256, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  const GLsizei width = run == kSubImageWhole ? 256 : 255;
  for (auto _ : state) {
    gles::texSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, width, 256, 4, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  }
  gles::finish();
  gles::deleteTextures(1, &texture);
  CTraceConfig::setStartFrame(0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_TexSubImage3D256)->Arg(kSubImageWhole)->Arg(kSubImageTexels);

}  // namespace

BENCHMARK_MAIN();
