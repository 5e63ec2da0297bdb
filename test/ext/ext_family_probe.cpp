// Stands in for an OpenGL ES 3.2 application using the small OpenGL ES 3 extension families
// (program uniforms, per-draw-buffer state, border clamp, buffer storage, query reads, NV draw
// buffers, debug labels, and with the extension stand-in multiview draw buffers, QCOM alpha test,
// pixel local storage and debug markers) through the library's ext:: entry functions, with EGL
// through the library's egl:: entries and core calls straight to the host tables. Prints
// "app KEY VALUE" lines: what the application saw and the addresses the records hold ("app
// ptr-KEY 0x..."). Each scenario makes its extension calls in a fixed order, the order of the
// records the test expects.
// Run in a directory holding "moxtraceconfig.json".
//   ext_family_probe uniforms|state|texbuf|query|debug|standin
#define GL_GLEXT_PROTOTYPES 1
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

GLESPPHost* gl() { return PPHost(); }

// A 16 x 16 pbuffer with an OpenGL ES 3.2 context, current.
bool openContext() {
  void* display = egl::getDisplay(0);
  int major = 0, minor = 0;
  if (!egl::initialize(display, &major, &minor)) return false;
  const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                               EGL_RED_SIZE,     8,               EGL_ALPHA_SIZE,      8,
                               EGL_NONE};
  void* config = nullptr;
  int count = 0;
  // Matching no configuration still counts as success in EGL, so count is tested as well as the
  // result. With room for one configuration, count is 0 or 1 here.
  if (!egl::chooseConfig(display, configAttribs, &config, 1, &count) || count < 1) return false;
  egl::bindAPI(EGL_OPENGL_ES_API);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_NONE};
  const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  void* context = egl::createContext(display, config, nullptr, contextAttribs);
  void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
  // A null context or surface stops the chain before makeCurrent. Nothing is released on failure
  // or at the end: main returns and the process exit frees it all.
  return context && surface && egl::makeCurrent(display, surface, surface, context);
}

// Prints the address without reading through it, so it may also be given the inaccessible page of
// SGuard.
void pointer(const char* key, const void* p) { printf("app ptr-%s 0x%" PRIxPTR "\n", key, reinterpret_cast<uintptr_t>(p)); }
unsigned takeError() { return Es2::getFirstError(true); }

// Prints bytes in memory order, not as a number: on a little-endian machine 1.5f (0x3fc00000)
// gives "0000c03f". Reading through unsigned char matters, since a sign-extended 0x80 would format
// as "ffffff80" and be cut to "ff".
std::string hexOf(const void* p, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(p)[i]);
    out += two;
  }
  return out;
}

// A readable page followed by an inaccessible one: end(n) is n bytes ending at the boundary.
struct SGuard {
  // Stays null when the mapping fails, which the user of the guard must check before calling end
  // or guard.
  unsigned char* base = nullptr;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  SGuard() {
    void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base = static_cast<unsigned char*>(p);
    // From here on a read or write at base + page or beyond faults, so an entry function that
    // touches one byte too many kills the probe instead of passing unnoticed.
    mprotect(base + page, page, PROT_NONE);
  }
  ~SGuard() {
    if (base) munmap(base, 2 * page);
  }
  // n must not exceed one page. The result is aligned only as far as n allows: end(4) suits a
  // GLint, while end(3) is good for bytes alone.
  unsigned char* end(size_t n) { return base + page - n; }
  unsigned char* guard() { return base + page; }
};

// The compile status is not queried: a source that fails to compile shows up later as "app linked
// 0". The null length array tells the driver that the source is null-terminated.
GLuint compile(GLenum type, const char* source) {
  const GLuint s = gl()->glCreateShader(type);
  gl()->glShaderSource(s, 1, &source, nullptr);
  gl()->glCompileShader(s);
  return s;
}

// ---- Program uniforms ----------------------------------------------------------------------------

void printUniform(const char* key, GLuint program, GLint location, int floats) {
  // Sized for the largest float uniform, a mat4, because glGetUniformfv takes no size and writes
  // the whole uniform. The floats argument limits just the printing: 3 for a vec3, 9 for a mat3,
  // 12 for a mat4x3.
  GLfloat v[16] = {};
  gl()->glGetUniformfv(program, location, v);
  printf("app %s %s\n", key, hexOf(v, static_cast<size_t>(floats) * 4).c_str());
}

void runUniforms() {
  static const char* vs = "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n";
  // Each uniform contributes to the output colour, so the linker has to keep it active. One that
  // is dropped would get location -1, and writes to it would be ignored without an error.
  static const char* fs =
      "#version 300 es\nprecision highp float;\nprecision highp int;\n"
      "uniform vec3 v3[2];\nuniform mat3 m3;\nuniform mat4x3 m43[2];\nuniform ivec4 i4;\nuniform uvec2 u2;\n"
      "uniform float f1;\nout vec4 o;\n"
      "void main() { o = vec4(v3[0] + v3[1] + m3 * v3[0] + m43[0] * vec4(1.0) + m43[1] * vec4(2.0), f1)\n"
      "                + vec4(i4) + vec4(vec2(u2), 0.0, 0.0); }\n";
  const GLuint p = gl()->glCreateProgram();
  gl()->glAttachShader(p, compile(GL_VERTEX_SHADER, vs));
  gl()->glAttachShader(p, compile(GL_FRAGMENT_SHADER, fs));
  gl()->glLinkProgram(p);
  GLint linked = 0;
  gl()->glGetProgramiv(p, GL_LINK_STATUS, &linked);
  printf("app linked %d\n", linked);
  // Array elements have locations of their own. The probe writes both elements with one call at v3
  // and reads them back one by one, because glGetUniformfv returns a single element.
  const GLint v3 = gl()->glGetUniformLocation(p, "v3"), v3b = gl()->glGetUniformLocation(p, "v3[1]");
  const GLint m3 = gl()->glGetUniformLocation(p, "m3"), m43 = gl()->glGetUniformLocation(p, "m43");
  const GLint m43b = gl()->glGetUniformLocation(p, "m43[1]"), i4 = gl()->glGetUniformLocation(p, "i4");
  const GLint u2 = gl()->glGetUniformLocation(p, "u2"), f1 = gl()->glGetUniformLocation(p, "f1");
  printf("app program %u\napp locations %d %d %d %d %d %d\n", p, v3, m3, m43, i4, u2, f1);

  static const GLfloat vectors[6] = {1.5f, -2.0f, 0.25f, 3.0f, 4.0f, -0.125f};
  static const GLfloat matrix3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  GLfloat matrices43[24];
  // Runs from -3.0 to 8.5 in steps of 0.5, which floats hold exactly. The first matrix takes -3.0
  // to 2.5 and the second 3.0 to 8.5, so swapped or repeated elements are visible in the output.
  for (int i = 0; i < 24; ++i) matrices43[i] = 0.5f * static_cast<float>(i) - 3.0f;
  static const GLint ints[4] = {1, -2, 3, -4};
  pointer("vectors", vectors);
  pointer("matrix3", matrix3);
  pointer("matrices43", matrices43);
  pointer("ints", ints);

  // The values are recorded whatever recordData says.
  CTraceConfig::setRecordData(false);
  // Two vec3 take all six floats: v3[0] becomes 1.5, -2, 0.25 and v3[1] becomes 3, 4, -0.125.
  ext::ProgramUniform3fvEXT(p, v3, 2, vectors);
  printUniform("v3", p, v3, 3);
  printUniform("v3b", p, v3b, 3);
  // With transpose set the input is read row by row, while the query returns columns, so 1 to 9
  // comes back as 1 4 7 2 5 8 3 6 9.
  ext::ProgramUniformMatrix3fvEXT(p, m3, 1, GL_TRUE, matrix3);
  printUniform("m3", p, m3, 9);
  // A mat4x3 has four columns of three rows, so two of them use 24 floats, the full length of the
  // array.
  ext::ProgramUniformMatrix4x3fvEXT(p, m43, 2, GL_FALSE, matrices43);
  printUniform("m43", p, m43, 12);
  printUniform("m43b", p, m43b, 12);
  // Three calls that must change no uniform: a count of 0, location -1, which OpenGL ES ignores,
  // and a count of -1, the one of the three that is GL_INVALID_VALUE.
  ext::ProgramUniform4ivEXT(p, i4, 0, ints);
  ext::ProgramUniformMatrix2fvEXT(p, -1, 0, GL_FALSE, matrix3);
  ext::ProgramUniform1fvEXT(p, f1, -1, vectors);
  printf("app negative-error 0x%x\n", takeError());
  // A null array reaches no driver here: host calling is off.
  CTraceConfig::setHostCalling(false);
  ext::ProgramUniform2uivEXT(p, u2, 1, nullptr);
  // Host calling has to be back on before the scalar calls, or the values read back below would
  // not come from them.
  CTraceConfig::setHostCalling(true);
  ext::ProgramUniform4iEXT(p, i4, 1, -2, 3, -4);
  // 0.1f has no exact binary value, so it is printed below as its bytes (cdcccc3d on a
  // little-endian machine) and not as rounded decimal text.
  ext::ProgramUniform1fEXT(p, f1, 0.1f);
  ext::ProgramUniform2uiEXT(p, u2, 7, 0xFFFFFFFFu);
  GLint gotInts[4] = {};
  GLuint gotUints[2] = {};
  GLfloat gotFloat = 0;
  gl()->glGetUniformiv(p, i4, gotInts);
  gl()->glGetUniformuiv(p, u2, gotUints);
  gl()->glGetUniformfv(p, f1, &gotFloat);
  printf("app scalars %d %d %d %d %u %u %s\n", gotInts[0], gotInts[1], gotInts[2], gotInts[3], gotUints[0],
         gotUints[1], hexOf(&gotFloat, 4).c_str());
  CTraceConfig::setRecordData(true);
  ext::ProgramUniform3fvEXT(p, v3, 2, vectors);
  printf("app error 0x%x\n", takeError());
}

// ---- Per-draw-buffer state, copy image, blend barrier, sample shading, multisample arrays --------

GLuint texture2D(GLsizei size) {
  // The new texture stays bound to GL_TEXTURE_2D, which runTexbuf relies on for its texture
  // parameter calls. Its storage is immutable, with a single level.
  GLuint t = 0;
  gl()->glGenTextures(1, &t);
  gl()->glBindTexture(GL_TEXTURE_2D, t);
  gl()->glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, size, size);
  return t;
}

void stateCalls(GLuint src, GLuint dst) {
  ext::BlendBarrierKHR();
  // Allocates storage for whatever texture the caller has bound to the multisample array target,
  // here with two layers.
  ext::TexStorage3DMultisampleOES(GL_TEXTURE_2D_MULTISAMPLE_ARRAY_OES, 1, GL_RGBA8, 4, 4, 2, GL_TRUE);
  ext::MinSampleShadingOES(0.5f);
  // Copies a 2 x 2 texel block from the origin of src to (1, 1) in dst. It ends at (3, 3), inside
  // the 4 x 4 texture.
  ext::CopyImageSubDataEXT(src, GL_TEXTURE_2D, 0, 0, 0, 0, dst, GL_TEXTURE_2D, 0, 1, 1, 0, 2, 2, 1);
  ext::EnableiEXT(GL_BLEND, 1);
  ext::DisableiEXT(GL_BLEND, 2);
  ext::BlendEquationiEXT(1, GL_FUNC_SUBTRACT);
  // Overrides the equation set just before, so the state left for runState to read is subtract for
  // RGB and reverse subtract for alpha on draw buffer 1.
  ext::BlendEquationSeparateiEXT(1, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT);
  ext::BlendFunciEXT(1, GL_ONE, GL_ZERO);
  ext::BlendFuncSeparateiEXT(1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
  ext::ColorMaskiEXT(1, GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  printf("app is-enabled %d\n", ext::IsEnablediEXT(GL_BLEND, 1));
}

void runState() {
  const GLuint src = texture2D(4), dst = texture2D(4);
  printf("app textures %u %u\n", src, dst);
  for (bool recordData : {true, false}) {
    // A fresh texture for each pass: stateCalls gives it immutable storage, and asking for storage
    // a second time on the same texture would be GL_INVALID_OPERATION.
    GLuint t[1] = {};
    gl()->glGenTextures(1, t);
    gl()->glBindTexture(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, t[0]);
    CTraceConfig::setRecordData(recordData);
    stateCalls(src, dst);
    printf("app error 0x%x\n", takeError());
  }
  CTraceConfig::setRecordData(true);
  GLint equations[2] = {}, layers = 0;
  GLboolean mask[4] = {};
  GLfloat shading = 0;
  // Reads from the driver what the second pass left. If the calls arrived intact the line shows
  // the two different equations, mask 1010, shading 0.5, 2 layers and blending off for draw buffer
  // 2.
  gl()->glGetIntegeri_v(GL_BLEND_EQUATION_RGB, 1, &equations[0]);
  gl()->glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, 1, &equations[1]);
  gl()->glGetBooleani_v(GL_COLOR_WRITEMASK, 1, mask);
  gl()->glGetFloatv(GL_MIN_SAMPLE_SHADING_VALUE, &shading);
  gl()->glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 0, GL_TEXTURE_DEPTH, &layers);
  printf("app mesa 0x%x 0x%x %d%d%d%d %g %d enabled-2 %d\n", equations[0], equations[1], mask[0], mask[1], mask[2],
         mask[3], shading, layers, gl()->glIsEnabledi(GL_BLEND, 2));
  CTraceConfig::setHostCalling(false);
  // Blending is still enabled on draw buffer 1 in the driver, so this prints what the entry
  // returns by itself when it cannot ask.
  printf("app is-enabled-without-host %d\n", ext::IsEnablediEXT(GL_BLEND, 1));
  CTraceConfig::setHostCalling(true);
}

// ---- Border clamp, texture buffers, buffer storage, geometry and tessellation --------------------

void runTexbuf() {
  // Not kept in a variable, but it must remain bound: the texture parameter calls and queries
  // below act on it.
  texture2D(4);
  GLuint sampler = 0;
  gl()->glGenSamplers(1, &sampler);
  printf("app sampler %u\n", sampler);
  static const GLint border[4] = {1, -2, 3, -4};
  static const GLint clamp[1] = {GL_CLAMP_TO_BORDER};
  static const GLuint uborder[4] = {5, 6, 7, 0xFFFFFFFFu};
  GLint got[4] = {};
  GLuint ugot[4] = {};
  GLuint rejected[4] = {9, 9, 9, 9};
  pointer("border", border);
  pointer("clamp", clamp);
  pointer("uborder", uborder);
  pointer("got", got);
  pointer("ugot", ugot);
  pointer("rejected", rejected);
  ext::TexParameterIivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR_EXT, border);
  // A wrap mode takes one value where a border colour takes four. The array has a single element,
  // so reading four here would run past its end.
  ext::TexParameterIivEXT(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp);
  ext::GetTexParameterIivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR_EXT, got);
  // Has to come after the signed query, since it replaces the border colour that got was meant to
  // receive.
  ext::TexParameterIuivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR_EXT, uborder);
  ext::GetTexParameterIuivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR_EXT, ugot);
  ext::SamplerParameterIivEXT(sampler, GL_TEXTURE_BORDER_COLOR_EXT, border);
  // Replaces the border set by the line before, so both sampler queries below read the values of
  // uborder.
  ext::SamplerParameterIuivEXT(sampler, GL_TEXTURE_BORDER_COLOR_EXT, uborder);
  ext::GetSamplerParameterIivEXT(sampler, GL_TEXTURE_BORDER_COLOR_EXT, got);
  ext::GetSamplerParameterIuivEXT(sampler, GL_TEXTURE_BORDER_COLOR_EXT, ugot);
  printf("app error 0x%x\n", takeError());
  // Not a sampler: Mesa rejects the query and leaves the caller's array alone.
  ext::GetSamplerParameterIuivEXT(sampler + 100, GL_TEXTURE_BORDER_COLOR_EXT, rejected);
  printf("app rejected-error 0x%x\n", takeError());
  CTraceConfig::setRecordData(false);
  ext::TexParameterIivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR_EXT, border);
  CTraceConfig::setRecordData(true);

  GLuint buffer = 0, texture = 0, framebuffer = 0;
  gl()->glGenBuffers(1, &buffer);
  gl()->glBindBuffer(GL_TEXTURE_BUFFER, buffer);
  gl()->glBufferData(GL_TEXTURE_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  gl()->glGenTextures(1, &texture);
  gl()->glBindTexture(GL_TEXTURE_BUFFER, texture);
  ext::TexBufferEXT(GL_TEXTURE_BUFFER, GL_RGBA8, buffer);
  // Narrows the whole-buffer binding made just before. The buffer has 64 bytes, or 16 RGBA8
  // texels, and the range covers 32 bytes, or 8 texels, so the size printed below tells which call
  // took effect last.
  ext::TexBufferRangeEXT(GL_TEXTURE_BUFFER, GL_RGBA8, buffer, 0, 32);
  gl()->glGenFramebuffers(1, &framebuffer);
  gl()->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  const GLuint attached = texture2D(4);
  ext::FramebufferTextureEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, attached, 0);
  gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Eight different values, so that swapped or dropped arguments can be told apart.
  ext::PrimitiveBoundingBoxEXT(-1, -2, -3, -4, 1, 2, 3, 4);
  ext::PatchParameteriEXT(GL_PATCH_VERTICES_EXT, 3);
  GLint size = 0, patch = 0;
  gl()->glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE, &size);
  gl()->glGetIntegerv(GL_PATCH_VERTICES_EXT, &patch);
  printf("app buffer %u attached %u texture-buffer-size %d patch %d error 0x%x\n", buffer, attached, size, patch,
         takeError());

  std::vector<unsigned char> data(1 << 20);
  // The low byte of i * 7 alone would repeat every 256 bytes. Mixing in i >> 9 changes the pattern
  // every 512 bytes, so it repeats only after 128 KiB and a misplaced block is noticed: byte 0 is
  // 0 but byte 512 is 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));
  pointer("data", data.data());
  // One buffer for each storage call that reaches the driver, since a successful call makes the
  // store immutable and a second one on that buffer would fail.
  GLuint stores[3] = {};
  gl()->glGenBuffers(3, stores);
  gl()->glBindBuffer(GL_ARRAY_BUFFER, stores[0]);
  // The read flag is needed by the mapping below: an immutable store can be mapped for reading
  // only if it was created with it.
  ext::BufferStorageEXT(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(), GL_MAP_READ_BIT_EXT);
  const void* mapped = gl()->glMapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(data.size()), GL_MAP_READ_BIT);
  printf("app stored %d\n", mapped && memcmp(mapped, data.data(), data.size()) == 0);
  gl()->glUnmapBuffer(GL_ARRAY_BUFFER);
  printf("app storage-error 0x%x\n", takeError());
  gl()->glBindBuffer(GL_ARRAY_BUFFER, stores[1]);
  // A size of zero is GL_INVALID_VALUE, even with a valid data pointer.
  ext::BufferStorageEXT(GL_ARRAY_BUFFER, 0, data.data(), 0);
  printf("app zero-error 0x%x\n", takeError());
  gl()->glBindBuffer(GL_ARRAY_BUFFER, stores[2]);
  ext::BufferStorageEXT(GL_ARRAY_BUFFER, 256, nullptr, 0);
  // Beyond 32 bits, and no driver to read it: the size alone is wrong, so only 16 bytes exist.
  static const unsigned char small[16] = {};
  pointer("small", small);
  CTraceConfig::setHostCalling(false);
  // The size is 4294967312, whose low 32 bits are 16, the length of small. A length cut to 32 bits
  // stays inside the array, while the full one would run far past it.
  ext::BufferStorageEXT(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>((1ull << 32) + 16), small, GL_MAP_READ_BIT_EXT);
  CTraceConfig::setHostCalling(true);
}

// ---- Query reads, NV draw and read buffers -------------------------------------------------------

void runQuery() {
  GLuint q = 0;
  gl()->glGenQueries(1, &q);
  // A generated name becomes a query object when it is first begun, so IsQueryEXT needs this empty
  // begin and end. Nothing is drawn between them, so the result is 0.
  gl()->glBeginQuery(GL_ANY_SAMPLES_PASSED, q);
  gl()->glEndQuery(GL_ANY_SAMPLES_PASSED);
  gl()->glFinish();
  // Starting values that a successful read would not produce, so a variable left unwritten is
  // recognisable.
  GLuint available = 0xABABABAB, result = 0xABABABAB;
  GLint current = -1, bad = -1;
  pointer("available", &available);
  pointer("current", &current);
  pointer("bad", &bad);
  printf("app query %u\n", q);
  printf("app is-query %d\n", ext::IsQueryEXT(q));
  ext::GetQueryObjectuivEXT(q, GL_QUERY_RESULT_AVAILABLE_EXT, &available);
  gl()->glGetQueryObjectuiv(q, GL_QUERY_RESULT, &result);
  printf("app available %u result %u\n", available, result);
  CTraceConfig::setRecordData(false);
  ext::GetQueryObjectuivEXT(q, GL_QUERY_RESULT_AVAILABLE_EXT, &available);
  CTraceConfig::setRecordData(true);
  // The query has already ended, so no query is current and the expected value is 0.
  ext::GetQueryivEXT(GL_ANY_SAMPLES_PASSED_EXT, GL_CURRENT_QUERY_EXT, &current);
  ext::GetQueryivEXT(0x1234, GL_CURRENT_QUERY_EXT, &bad);
  printf("app current %d bad-error 0x%x\n", current, takeError());

  GLuint framebuffer = 0;
  gl()->glGenFramebuffers(1, &framebuffer);
  gl()->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Draw buffers of a framebuffer object are chosen among its colour attachments, so both are
  // filled before DrawBuffersNV names them. Creating the texture inside the argument list changes
  // the texture binding but not the framebuffer binding.
  gl()->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture2D(4), 0);
  gl()->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, texture2D(4), 0);
  static const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  static const GLenum wrong[2] = {GL_BACK, GL_NONE};
  pointer("both", both);
  pointer("wrong", wrong);
  ext::DrawBuffersNV(2, both);
  GLint second = 0;
  gl()->glGetIntegerv(GL_DRAW_BUFFER1, &second);
  printf("app draw-buffer-1 0x%x error 0x%x\n", second, takeError());
  // GL_BACK belongs to the default framebuffer and is rejected while a framebuffer object is
  // bound.
  ext::DrawBuffersNV(2, wrong);
  printf("app wrong-error 0x%x\n", takeError());
  ext::DrawBuffersNV(-1, both);
  printf("app negative-error 0x%x\n", takeError());
  CTraceConfig::setRecordData(false);
  ext::DrawBuffersNV(2, both);
  CTraceConfig::setRecordData(true);
  ext::DrawBuffersNV(0, nullptr);
  // Must run before the framebuffer is unbound, because the default framebuffer has no colour
  // attachment 1 to read from.
  ext::ReadBufferNV(GL_COLOR_ATTACHMENT1);
  GLint read = 0;
  gl()->glGetIntegerv(GL_READ_BUFFER, &read);
  printf("app read-buffer 0x%x error 0x%x\n", read, takeError());
  gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- Debug labels on Mesa ------------------------------------------------------------------------

void runDebug() {
  GLuint buffer = 0;
  gl()->glGenBuffers(1, &buffer);
  // Binding turns the generated name into a buffer object, which it must be before it can be
  // labelled.
  gl()->glBindBuffer(GL_ARRAY_BUFFER, buffer);
  gl()->glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  static const char text[] = "vertex-data";
  char label[32];
  // Each output array gets a filler letter of its own, so bytes the driver did not write can be
  // told from label text.
  memset(label, 'x', sizeof label);
  GLsizei length = -1;
  char failed[8];
  memset(failed, 'y', sizeof failed);
  GLsizei failedLength = -7;
  char unlengthed[32];
  memset(unlengthed, 'z', sizeof unlengthed);
  pointer("text", text);
  pointer("label", label);
  pointer("length", &length);
  pointer("failed", failed);
  pointer("failed-length", &failedLength);
  pointer("unlengthed", unlengthed);
  printf("app buffer %u\n", buffer);
  // Length 0 means the text is null-terminated, so the label is all 11 characters of
  // "vertex-data".
  ext::LabelObjectEXT(GL_BUFFER_OBJECT_EXT, buffer, 0, text);
  ext::GetObjectLabelEXT(GL_BUFFER_OBJECT_EXT, buffer, sizeof label, &length, label);
  // The test on length keeps the initial -1, left when the query fails, from turning into a huge
  // size_t.
  printf("app label %d %s\n", length, std::string(label, length > 0 ? static_cast<size_t>(length) : 0).c_str());
  // A positive length takes that many bytes of the text.
  ext::LabelObjectEXT(GL_BUFFER_OBJECT_EXT, buffer, 6, text);
  // The label is now "vertex", the first six characters. The length pointer is null here, the
  // other form the query accepts.
  ext::GetObjectLabelEXT(GL_BUFFER_OBJECT_EXT, buffer, sizeof unlengthed, nullptr, unlengthed);
  printf("app short-label %s\n", unlengthed);
  // Asks about a name this scenario did not generate, so that the query fails and the filler and
  // the -7 can stay in place.
  ext::GetObjectLabelEXT(GL_BUFFER_OBJECT_EXT, buffer + 100, sizeof failed, &failedLength, failed);
  printf("app failed-error 0x%x\n", takeError());
  CTraceConfig::setRecordData(false);
  ext::LabelObjectEXT(GL_BUFFER_OBJECT_EXT, buffer, 0, text);
  CTraceConfig::setRecordData(true);
  printf("app error 0x%x\n", takeError());
}

// ---- With the extension stand-in: multiview draw buffers, alpha test, pixel local storage, markers --

void runStandIn() {
  SGuard guard;
  if (!guard.base) return;
  static const char frame[] = "frame";
  static const char event[] = "evt";
  // Three characters without a terminator, directly before the inaccessible page: looking for a
  // null byte would fault, so the marker call must go by its length of 3.
  char* unterminated = reinterpret_cast<char*>(guard.end(3));
  memcpy(unterminated, "abc", 3);
  pointer("frame", frame);
  pointer("event", event);
  pointer("unterminated", unterminated);
  ext::PushGroupMarkerEXT(0, frame);
  CTraceConfig::setRecordData(false);
  ext::PushGroupMarkerEXT(0, frame);
  CTraceConfig::setRecordData(true);
  ext::InsertEventMarkerEXT(3, unterminated);
  // Unlike the marker before it, this text is null-terminated, so code that takes a negative
  // length to mean "up to the null" stays within the string.
  ext::InsertEventMarkerEXT(-1, event);
  // Two pops for the two pushes above, one made with recordData on and one with it off.
  ext::PopGroupMarkerEXT();
  ext::PopGroupMarkerEXT();
  ext::AlphaFuncQCOM(GL_GREATER, 0.5f);

  // The caller's single GLint is the last readable word before the guard page.
  GLint* value = reinterpret_cast<GLint*>(guard.end(sizeof(GLint)));
  *value = -1;
  // Location and index pair up by position: draw buffer 0 is colour attachment 0, and draw buffer
  // 1 is multiview attachment 1.
  static const GLenum locations[2] = {GL_COLOR_ATTACHMENT_EXT, GL_MULTIVIEW_EXT};
  static const GLint indices[2] = {0, 1};
  pointer("value", value);
  pointer("locations", locations);
  pointer("indices", indices);
  // Writes one GLint. A second one would land in the guard page and fault.
  ext::GetIntegeri_vEXT(GL_DRAW_BUFFER_EXT, 1, value);
  printf("app value 0x%x\n", *value);
  CTraceConfig::setRecordData(false);
  ext::GetIntegeri_vEXT(GL_DRAW_BUFFER_EXT, 1, value);
  CTraceConfig::setRecordData(true);
  ext::GetIntegeri_vEXT(GL_DRAW_BUFFER_EXT, 1, nullptr);
  ext::ReadBufferIndexedEXT(GL_COLOR_ATTACHMENT_EXT, 1);
  ext::DrawBuffersIndexedEXT(2, locations, indices);

  static const GLuint clears[3] = {1, 2, 0xFFFFFFFFu};
  pointer("clears", clears);
  pointer("guard", guard.guard());
  ext::FramebufferPixelLocalStorageSizeEXT(GL_DRAW_FRAMEBUFFER, 16);
  printf("app storage-size %d\n", ext::GetFramebufferPixelLocalStorageSizeEXT(GL_DRAW_FRAMEBUFFER));
  CTraceConfig::setRecordData(false);
  ext::ClearPixelLocalStorageuiEXT(0, 3, clears);
  CTraceConfig::setRecordData(true);
  // The pointer is the inaccessible page and the count is -2, so reading even one value through it
  // would crash the probe.
  ext::ClearPixelLocalStorageuiEXT(4, -2, reinterpret_cast<const GLuint*>(guard.guard()));
  ext::ClearPixelLocalStorageuiEXT(0, 3, nullptr);
  printf("app error 0x%x\n", takeError());
}

}  // namespace

int main(int argc, char** argv) {
  // Output to a pipe is fully buffered by default. Line buffering lets the lines printed before a
  // crash reach the parent process.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    fprintf(stderr, "usage: ext_family_probe SCENARIO\n");
    return 2;
  }
  if (!openContext()) {
    fprintf(stderr, "no current context\n");
    return 3;
  }
  const std::string scenario = argv[1];
  if (scenario == "uniforms")
    runUniforms();
  else if (scenario == "state")
    runState();
  else if (scenario == "texbuf")
    runTexbuf();
  else if (scenario == "query")
    runQuery();
  else if (scenario == "debug")
    runDebug();
  else if (scenario == "standin")
    runStandIn();
  else {
    // Exits without "app done", and only after a context was opened, so on a machine without one a
    // misspelt scenario gives exit code 3 instead of 2.
    fprintf(stderr, "unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  // Must stay the last line printed: runProbe stores it as key "done" with an empty value, and
  // ASSERT_PROBE_RAN takes its presence as proof that the scenario ran to its end.
  printf("app done\n");
  return 0;
}
