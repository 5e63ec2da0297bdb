// The OpenGL ES 2+ state snapshot on Mesa: this program is the application, builds its state
// through the library's egl:: and gles:: entry functions while the state is tracked, then has the
// snapshot written (as a recording started late writes it) and reads it back from its own trace.
// Contexts of every API the library tells apart: OpenGL ES 2 (the vendor EGL stand-in's
// OpenGL ES 2-only configuration), 3.0, 3.1 and 3.2. Each context's synthetic calls follow its
// own make-current record between the brackets.
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EglTestSupport.h"
#include "FakeEglMesa.h"
#include "GlesTestSupport.h"
#include "OlderDriver.h"
#include "TraceConfig.h"
#include "TraceReader.h"
#include "TraceRecordManager.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

using egltest::Phase;
using egltest::TraceTail;
using namespace glestest;
using moxtest::ByteCursor;
using moxtest::TraceRecord;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA);

// Call ids of the records the checks look at.
enum : uint16_t {
  kBracket = 2,
  kMakeCurrent = 1018,
  kActiveTexture = 2001,
  kAttachShader = 2002,
  kBindBuffer = 2004,
  kBindFramebuffer = 2005,
  kBindRenderbuffer = 2006,
  kBindTexture = 2007,
  kBlendColor = 2008,
  kBlendEquation = 2009,
  kBlendFuncSeparate = 2012,
  kBufferData = 2013,
  kClearColor = 2017,
  kClearDepthf = 2018,
  kClearStencil = 2019,
  kColorMask = 2020,
  kCompileShader = 2021,
  kCreateProgram = 2026,
  kCreateShader = 2027,
  kCullFace = 2028,
  kDeleteShader = 2034,
  kDepthFunc = 2036,
  kDepthMask = 2037,
  kDepthRangef = 2038,
  kDetachShader = 2035,
  kFramebufferTexture2D = 2048,
  kFrontFace = 2049,
  kGenFramebuffers = 2052,
  kGenTextures = 2054,
  kGetUniformLocation = 2077,
  kHint = 2081,
  kLinkProgram = 2090,
  kPixelStorei = 2091,
  kPolygonOffset = 2092,
  kReleaseShaderCompiler = 2094,
  kSampleCoverage = 2096,
  kScissor = 2097,
  kShaderSource = 2099,
  kStencilFuncSeparate = 2101,
  kStencilMaskSeparate = 2103,
  kStencilOpSeparate = 2105,
  kTexImage2D = 2106,
  kTexParameteri = 2109,
  kTexSubImage2D = 2111,
  kUniform4fv = 2125,
  kUniformMatrix4fv = 2130,
  kUseProgram = 2131,
  kVertexAttribPointer = 2141,
  kViewport = 2142,
  kBindVertexArrayOES = 4007,
  kGenVertexArraysOES = 4009,
  kMapBufferOES = 4004,
  kGenQueriesEXT = 4197,
  kBeginQueryEXT = 4200,
  kBufferStorageEXT = 4281,
  kTexImage3D = 5145,
  kGenQueries = 5150,
  kBeginQuery = 5153,
  kMapBufferRange = 5169,
  kBindVertexArray = 5171,
  kGenVertexArrays = 5173,
  kBindBufferRange = 5178,
  kBindBufferBase = 5179,
  kTransformFeedbackVaryings = 5180,
  kVertexAttribIPointer = 5182,
  kGetUniformBlockIndex = 5207,
  kUniformBlockBinding = 5210,
  kVertexAttribDivisor = 5232,
  kTexStorage2D = 5244,
  kCompressedTexImage2D = 2022,
  kTexStorage3D = 5245,
  kTexSubImage3D = 5146,
  kBindSampler = 5225,
  kBindImageTexture = 7003,
  kBindProgramPipeline = 7006,
  kGenProgramPipelines = 7008,
  kUseProgramStages = 7013,
  kActiveShaderProgram = 7014,
  kGenSamplers = 5222,
  kSamplerParameteriv = 5227,
  kSamplerParameterfv = 5229,
  kSamplerParameterIivEXT = 4275,
  kBindVertexBuffer = 7053,
  kVertexAttribFormat = 7054,
  kVertexAttribBinding = 7056,
  kVertexBindingDivisor = 7057,
};

// ---------------------------------------------------------------------------------------------
// Scene: contexts made current once through the library (so the snapshot writes their GL
// state), all on one pbuffer.

struct Scene {
  void* display = nullptr;
  void* config = nullptr;
  void* surface = nullptr;
  void* es2Config = nullptr;
  bool ok = false;
};

Scene makeScene() {
  Phase tracking(Phase::Tracking);
  Scene s;
  if (!es3PbufferConfig(s.display, s.config)) return s;
  s.surface = smallPbuffer(s.display, s.config);
  // A second configuration the stand-in then reports as OpenGL ES 2-only.
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE,
                         8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 16, EGL_NONE};
  void* configs[64] = {};
  int n = 0;
  if (!egl::chooseConfig(s.display, attribs, configs, 64, &n)) return s;
  for (int i = 0; i < n && !s.es2Config; ++i) {
    if (configs[i] != s.config) s.es2Config = configs[i];
  }
  s.ok = s.surface != nullptr && s.es2Config != nullptr;
  return s;
}

const Scene& scene() {
  static const Scene s = makeScene();
  return s;
}

// A new context of OpenGL ES 3.minor (or 2 for minor -1), made current through the library and
// modelled as a driver of that version gives it.
void* newContext(int minor, void* share = nullptr) {
  Phase tracking(Phase::Tracking);
  const Scene& s = scene();
  void* context = nullptr;
  if (minor < 0) {
    auto setEs2Only = egltest::FakeControl<MoxFakeSetEs2OnlyFn>(MOXFAKE_EGL_MESA, "moxfake_mesa_set_es2_only");
    if (!setEs2Only) return nullptr;
    setEs2Only(s.es2Config);
    const int version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context = egl::createContext(s.display, s.es2Config, share, version);
    void* surface = smallPbuffer(s.display, s.es2Config);
    if (!context || !surface || !egl::makeCurrent(s.display, surface, surface, context)) return nullptr;
    return moxtest::modelCurrentContextAs(2) ? context : nullptr;
  } else {
    const int version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
    context = egl::createContext(s.display, s.config, share, version);
  }
  if (!context || !egl::makeCurrent(s.display, s.surface, s.surface, context)) return nullptr;
  return moxtest::modelCurrentContextAs(3 + static_cast<unsigned>(minor)) ? context : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading the snapshot

struct Call {
  uint16_t id;
  std::vector<uint8_t> payload;
  ByteCursor cursor() const { return ByteCursor(payload); }
  // The u32 value at position i after the error word (4-byte values only before it).
  uint32_t word(size_t i) const {
    ByteCursor c(payload);
    c.u32();
    for (size_t k = 0; k < i; ++k) c.u32();
    return c.u32();
  }
};
using Calls = std::vector<Call>;

struct Snapshot {
  std::vector<TraceRecord> records;  // the brackets and everything between them

  // The GL records written for a context: those after its make-current without surfaces.
  Calls of(void* context) const {
    Calls calls;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].id != kMakeCurrent) continue;
      ByteCursor c(records[i].payload);
      c.u32();
      c.u32();
      c.u64();
      const uint64_t draw = c.u64();
      c.u64();
      if (c.u64() != addressOf(context) || draw != 0) continue;
      for (size_t k = i + 1; k < records.size() && (records[k].id >= 2000 || records[k].id == 1); ++k) {
        if (records[k].id != 1) calls.push_back({records[k].id, records[k].payload});
      }
      return calls;
    }
    ADD_FAILURE() << "no snapshot of the context";
    return calls;
  }
};

// Writes the snapshot as a late start of recording writes it, on this thread.
Snapshot takeSnapshot() {
  TraceTail tail;
  CTraceRecordManager::Instance()->saveState();
  Snapshot s;
  s.records = tail.allRecords();
  return s;
}

std::vector<uint16_t> idsOf(const Calls& calls) {
  std::vector<uint16_t> ids;
  for (const Call& c : calls) ids.push_back(c.id);
  return ids;
}

size_t countOf(const Calls& calls, uint16_t id) {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.id == id; }));
}

// Index of the first call with this id and first word (any word when `word` is ~0), from `from`.
size_t find(const Calls& calls, uint16_t id, uint32_t word = ~0u, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].id == id && (word == ~0u || calls[i].word(0) == word)) return i;
  }
  return calls.size();
}

// The pixel bytes of a glTexImage2D or glTexSubImage2D record: its flags word, the count and
// the bytes after the fixed arguments.
struct SUpload {
  uint32_t flags = 0, target = 0, level = 0, a = 0, b = 0, c = 0, d = 0, format = 0, type = 0;
  uint64_t pointer = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
};
SUpload upload(const Call& call) {
  SUpload u;
  ByteCursor c = call.cursor();
  c.u32();
  u.flags = c.u32();
  u.target = c.u32();
  u.level = c.u32();
  u.a = c.u32();
  u.b = c.u32();
  u.c = c.u32();
  u.d = c.u32();
  u.format = c.u32();
  u.type = c.u32();
  u.pointer = c.u64();
  if (u.pointer != 0 && c.remaining() >= 4) {
    u.count = c.u32();
    c.bytes(u.count, u.bytes);
  }
  return u;
}

// glBufferData: target, size, then the data reference and the usage.
std::vector<uint8_t> bufferDataBytes(const Call& call) {
  ByteCursor c = call.cursor();
  c.u32();
  c.u32();
  c.u64();
  if (c.u64() == 0) return {};
  std::vector<uint8_t> bytes;
  c.bytes(c.u32(), bytes);
  return bytes;
}

GLint driverInt(GLenum pname) {
  GLint v = -1;
  PPHost()->glGetIntegerv(pname, &v);
  return v;
}

GLuint compile(GLenum type, const char* source) {
  GLuint shader = gles::createShader(type);
  gles::shaderSource(shader, 1, &source, nullptr);
  gles::compileShader(shader);
  return shader;
}

const char* const kVertex =
    "#version 300 es\nlayout(location=0) in vec4 p; uniform mat4 m; out vec4 v;\n"
    "void main(){ v = p; gl_Position = m * p; }\n";
const char* const kFragment =
    "#version 300 es\nprecision mediump float; uniform vec4 colour; uniform Block { vec4 tint; };\n"
    "in vec4 v; out vec4 o; void main(){ o = colour + tint * 0.0 + v * 0.0; }\n";

// A linked program whose shaders are deleted after linking, with its uniforms set.
GLuint buildProgram(bool feedback = false) {
  GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
  GLuint program = gles::createProgram();
  gles::attachShader(program, vs);
  gles::attachShader(program, fs);
  if (feedback) {
    const char* varyings[] = {"v"};
    gles::transformFeedbackVaryings(program, 1, varyings, GL_INTERLEAVED_ATTRIBS);
  }
  gles::linkProgram(program);
  gles::detachShader(program, vs);
  gles::detachShader(program, fs);
  gles::deleteShader(vs);
  gles::deleteShader(fs);
  gles::useProgram(program);
  const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gles::uniform4fv(gles::getUniformLocation(program, "colour"), 1, colour);
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gles::uniformMatrix4fv(gles::getUniformLocation(program, "m"), 1, GL_FALSE, identity);
  const GLuint block = gles::getUniformBlockIndex(program, "Block");
  gles::uniformBlockBinding(program, block, 2);
  return program;
}

class Es2Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene().ok);
    CTraceConfig::setRecordData(true);
  }
  void TearDown() override { CTraceConfig::setRecordData(true); }
};

// ---------------------------------------------------------------------------------------------

// A context nobody touched: the whole order of its part, call by call. Its OpenGL ES 3 state is a
// new context's, so the part has no OpenGL ES 3 call and no OpenGL ES 3 value: vertex array 0
// stays bound, the pixel store gets its two alignments and the framebuffers one binding.
TEST_F(Es2Snapshot, AnUntouchedContextWritesItsStateInTheFixedOrder) {
  void* context = newContext(2);
  ASSERT_TRUE(context);
  const Calls calls = takeSnapshot().of(context);
  std::vector<uint16_t> expected = {
      kBindBuffer,                // vertex array 0's array binding
      kActiveTexture,             // after the (no) textures
      kBindBuffer, kBindBuffer,   // element-array and array bindings
      kReleaseShaderCompiler, kBlendColor, kBlendEquation, kBlendFuncSeparate, kClearColor, kClearDepthf,
      kClearStencil, kColorMask, kCullFace, kDepthFunc, kDepthMask, kDepthRangef, kFrontFace, kHint, kHint,
      kPixelStorei, kPixelStorei, kPolygonOffset, kSampleCoverage, kScissor, kViewport, kStencilFuncSeparate,
      kStencilFuncSeparate, kStencilMaskSeparate, kStencilMaskSeparate, kStencilOpSeparate, kStencilOpSeparate,
      kBindFramebuffer, kBindRenderbuffer};
  EXPECT_EQ(expected, idsOf(calls));
  const size_t framebuffer = find(calls, kBindFramebuffer);
  ASSERT_LT(framebuffer, calls.size());
  EXPECT_EQ(static_cast<uint32_t>(GL_FRAMEBUFFER), calls[framebuffer].word(0));
  std::vector<uint32_t> pixelStores;
  for (const Call& c : calls)
    if (c.id == kPixelStorei) pixelStores.push_back(c.word(0));
  EXPECT_EQ((std::vector<uint32_t>{GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT}), pixelStores);
  // The driver's viewport: the pbuffer's 16 x 16.
  const size_t viewport = find(calls, kViewport);
  ASSERT_LT(viewport, calls.size());
  EXPECT_EQ(16u, calls[viewport].word(2));
  EXPECT_EQ(16u, calls[viewport].word(3));
}

// Every snapshot carries the group's objects: a second recording in the process too.
TEST_F(Es2Snapshot, EachSnapshotCarriesTheSharedObjects) {
  void* context = newContext(0);
  ASSERT_TRUE(context);
  GLuint texture = 0;
  {
    Phase tracking(Phase::Tracking);
    gles::genTextures(1, &texture);
    gles::bindTexture(GL_TEXTURE_2D, texture);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pattern(16, 1).data());
  }
  for (int round = 0; round < 2; ++round) {
    const Calls calls = takeSnapshot().of(context);
    EXPECT_EQ(1u, countOf(calls, kGenTextures)) << "snapshot " << round;
    EXPECT_EQ(1u, countOf(calls, kTexImage2D)) << "snapshot " << round;
  }
}

// Textures: a cube written as one generation and six uploads in face order with no pixel-store
// call between equal layouts; a texture holding only level 1 gets no generation; the four
// parameters of OpenGL ES 2.0 and, of the others, those a new texture does not have.
// An image uploaded with alignment 1 and a row length is written with exactly its stored bytes
// while the application holds other values and a pixel-unpack buffer, which it keeps.
TEST_F(Es2Snapshot, TexturesAreWrittenImageByImageWithTheirOwnUnpackState) {
  void* context = newContext(0);
  ASSERT_TRUE(context);
  GLuint cube = 0, levelOne = 0, packed = 0, unpackBuffer = 0;
  {
    Phase tracking(Phase::Tracking);
    gles::genTextures(1, &cube);
    gles::bindTexture(GL_TEXTURE_CUBE_MAP, cube);
    gles::texParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
    for (int face = 0; face < 6; ++face) {
      gles::texImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       pattern(16, static_cast<uint8_t>(face)).data());
    }
    gles::genTextures(1, &levelOne);
    gles::bindTexture(GL_TEXTURE_2D, levelOne);
    gles::texImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 3, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, pattern(60, 4).data());

    // 3 x 2 RGB texels in rows of 5 texels, one byte apart: 2 rows of 15 bytes, 6 + 15 read.
    gles::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 5);
    gles::genTextures(1, &packed);
    gles::bindTexture(GL_TEXTURE_2D, packed);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, pattern(30, 7).data());

    // The application's state when recording starts.
    gles::pixelStorei(GL_UNPACK_ALIGNMENT, 8);
    gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gles::pixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    gles::genBuffers(1, &unpackBuffer);
    gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
    gles::bufferData(GL_PIXEL_UNPACK_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  const TextureDefinition* stored = levelOf(packed);
  ASSERT_TRUE(stored && stored->data);
  const std::vector<uint8_t> storedBytes = copyOf(stored);

  const Calls calls = takeSnapshot().of(context);

  // The cube.
  const size_t gen = find(calls, kGenTextures);
  ASSERT_LT(gen + 2, calls.size());
  EXPECT_EQ(1u, calls[gen].word(0));
  EXPECT_EQ(GL_TEXTURE_CUBE_MAP, calls[gen + 1].word(0));
  EXPECT_EQ(cube, calls[gen + 1].word(1));
  size_t at = gen + 2;
  std::vector<uint32_t> parameters;
  for (; at < calls.size() && calls[at].id == kTexParameteri; ++at) parameters.push_back(calls[at].word(1));
  EXPECT_EQ((std::vector<uint32_t>{GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
                                   GL_TEXTURE_MAX_LEVEL}),
            parameters);
  std::vector<uint32_t> faces;
  for (; at < calls.size() && calls[at].id != kGenTextures; ++at) {
    if (calls[at].id == kTexImage2D) {
      const uint32_t target = upload(calls[at]).target;
      if (target == GL_TEXTURE_2D) break;
      faces.push_back(target);
    } else if (!faces.empty()) {
      EXPECT_NE(kPixelStorei, calls[at].id) << "between two faces of one layout";
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                   GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z}),
            faces);

  // Level 1 alone: its upload, no generation of its name.
  bool levelOneUploaded = false;
  for (const Call& c : calls) {
    if (c.id == kGenTextures) {
      ByteCursor cur = c.cursor();
      cur.u32();
      cur.u32();
      cur.u64();
      cur.u32();
      EXPECT_NE(levelOne, cur.u32());
    }
    if (c.id == kTexImage2D) {
      const SUpload u = upload(c);
      if (u.level == 1 && u.b == 3 && u.c == 5) levelOneUploaded = u.count == 60;
    }
  }
  EXPECT_TRUE(levelOneUploaded);

  // The packed image: its layout recorded before it, its stored bytes in the record.
  const size_t bindPacked = [&] {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].id == kBindTexture && calls[i].word(1) == packed) return i;
    }
    return calls.size();
  }();
  const size_t image = find(calls, kTexImage2D, ~0u, bindPacked);
  ASSERT_LT(image, calls.size());
  std::vector<std::pair<uint32_t, uint32_t>> stores;
  for (size_t i = bindPacked; i < image; ++i) {
    if (calls[i].id == kPixelStorei) stores.push_back({calls[i].word(0), calls[i].word(1)});
  }
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{GL_UNPACK_ALIGNMENT, 1}, {GL_UNPACK_ROW_LENGTH, 5}}),
            stores);
  const SUpload u = upload(calls[image]);
  EXPECT_EQ(0u, u.flags) << "the pixels are written, not an offset";
  EXPECT_EQ(storedBytes.size(), u.count);
  EXPECT_EQ(storedBytes, u.bytes);

  // The application's unpack state and buffer, as the driver reports them.
  EXPECT_EQ(8, driverInt(GL_UNPACK_ALIGNMENT));
  EXPECT_EQ(0, driverInt(GL_UNPACK_ROW_LENGTH));
  EXPECT_EQ(1, driverInt(GL_UNPACK_SKIP_ROWS));
  EXPECT_EQ(static_cast<GLint>(unpackBuffer), driverInt(GL_PIXEL_UNPACK_BUFFER_BINDING));
  {
    Phase tracking(Phase::Tracking);
    gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gles::pixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
}

// Texture 5 bound on unit 2 alone: the unit, the binding, then the context's active unit.
TEST_F(Es2Snapshot, TextureUnitsAreBoundAfterTheTextures) {
  void* context = newContext(0);
  ASSERT_TRUE(context);
  GLuint names[5] = {};
  {
    Phase tracking(Phase::Tracking);
    gles::genTextures(5, names);
    gles::activeTexture(GL_TEXTURE2);
    gles::bindTexture(GL_TEXTURE_2D, names[4]);
    gles::activeTexture(GL_TEXTURE1);
  }
  const Calls calls = takeSnapshot().of(context);
  std::vector<std::pair<uint16_t, std::vector<uint32_t>>> units;
  for (const Call& c : calls) {
    if (c.id == kActiveTexture) units.push_back({c.id, {c.word(0)}});
    if (c.id == kBindTexture) units.push_back({c.id, {c.word(0), c.word(1)}});
  }
  using Entry = std::pair<uint16_t, std::vector<uint32_t>>;
  const std::vector<Entry> expected{
      {kActiveTexture, {GL_TEXTURE2}}, {kBindTexture, {GL_TEXTURE_2D, names[4]}}, {kActiveTexture, {GL_TEXTURE1}}};
  EXPECT_EQ(expected, units);
}

// Vertex arrays and buffers: attribute 3 at offset 64 with a divisor, an integer attribute,
// the generic value; a uniform buffer bound to index 2 and a ranged binding; a buffer left
// mapped written from its shadow after the warning, its mapping issued again after its binding.
TEST_F(Es2Snapshot, VertexArraysAndBufferBindingsAreWrittenWithTheirIndices) {
  void* context = newContext(0);
  ASSERT_TRUE(context);
  GLuint vao = 0, buffers[3] = {};
  {
    Phase tracking(Phase::Tracking);
    gles::genBuffers(3, buffers);
    gles::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gles::bufferData(GL_ARRAY_BUFFER, 512, pattern(512, 1).data(), GL_STATIC_DRAW);
    gles::genVertexArrays(1, &vao);
    gles::bindVertexArray(vao);
    gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gles::vertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(64));
    gles::vertexAttribDivisor(3, 1);
    gles::enableVertexAttribArray(3);
    gles::vertexAttribIPointer(1, 1, GL_INT, 4, reinterpret_cast<const void*>(8));
    gles::bindBuffer(GL_UNIFORM_BUFFER, buffers[1]);
    gles::bufferData(GL_UNIFORM_BUFFER, 1024, pattern(1024, 2).data(), GL_DYNAMIC_DRAW);
    gles::bindBufferBase(GL_UNIFORM_BUFFER, 2, buffers[1]);
    gles::bindBufferRange(GL_UNIFORM_BUFFER, 3, buffers[1], 256, 64);
    gles::bindBuffer(GL_COPY_READ_BUFFER, buffers[2]);
    gles::bufferData(GL_COPY_READ_BUFFER, 32, pattern(32, 5).data(), GL_DYNAMIC_DRAW);
    ASSERT_TRUE(gles::mapBufferRange(GL_COPY_READ_BUFFER, 8, 16, GL_MAP_READ_BIT));
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  testing::internal::CaptureStdout();
  const Calls calls = takeSnapshot().of(context);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Warning: Buffer " + std::to_string(buffers[2]) +
                                        " is currently mapped. The data that is saved may be incorrect."));

  // The vertex array's part.
  const size_t bound = find(calls, kBindVertexArray, vao);
  ASSERT_LT(bound, calls.size());
  std::vector<std::vector<uint32_t>> attributes;  // id, index, and the pointer for the pointers
  for (size_t i = bound; i < calls.size() && !(calls[i].id == kBindVertexArray && calls[i].word(0) != vao); ++i) {
    const Call& c = calls[i];
    if (c.id == kVertexAttribPointer) {
      ByteCursor cur = c.cursor();
      cur.u32();
      const uint32_t index = cur.u32();
      cur.u32();
      cur.u32();
      cur.u8();
      cur.u32();
      attributes.push_back({c.id, index, static_cast<uint32_t>(cur.u64())});
    } else if (c.id == kVertexAttribIPointer) {
      ByteCursor cur = c.cursor();
      cur.u32();
      const uint32_t index = cur.u32();
      cur.u32();
      cur.u32();
      cur.u32();
      attributes.push_back({c.id, index, static_cast<uint32_t>(cur.u64())});
    } else if (c.id == kVertexAttribDivisor) {
      attributes.push_back({c.id, c.word(0), c.word(1)});
    }
  }
  // A divisor only where it is not a new vertex array's 0.
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{kVertexAttribPointer, 0, 0},
                                                 {kVertexAttribIPointer, 1, 8},
                                                 {kVertexAttribPointer, 3, 64},
                                                 {kVertexAttribDivisor, 3, 1}}),
            attributes);

  // The uniform buffer's bindings: by index, then the general one.
  const size_t base = find(calls, kBindBufferBase, GL_UNIFORM_BUFFER);
  ASSERT_LT(base + 2, calls.size());
  EXPECT_EQ((std::vector<uint32_t>{2, buffers[1]}), (std::vector<uint32_t>{calls[base].word(1), calls[base].word(2)}));
  EXPECT_EQ(kBindBufferRange, calls[base + 1].id);
  ByteCursor range = calls[base + 1].cursor();
  range.u32();
  EXPECT_EQ(static_cast<uint32_t>(GL_UNIFORM_BUFFER), range.u32());
  EXPECT_EQ(3u, range.u32());
  EXPECT_EQ(buffers[1], range.u32());
  EXPECT_EQ(256u, range.u64());
  EXPECT_EQ(64u, range.u64());
  EXPECT_EQ(kBindBuffer, calls[base + 2].id);
  EXPECT_EQ(buffers[1], calls[base + 2].word(1));

  // The mapped buffer: its shadow, then its binding and its mapping again.
  size_t data = calls.size();
  for (size_t i = 0; i + 1 < calls.size(); ++i) {
    if (calls[i].id == kBindBuffer && calls[i].word(1) == buffers[2] && calls[i + 1].id == kBufferData) data = i + 1;
  }
  ASSERT_LT(data, calls.size());
  EXPECT_EQ(pattern(32, 5), bufferDataBytes(calls[data]));
  const size_t rebound = find(calls, kBindBuffer, GL_COPY_READ_BUFFER, data);
  ASSERT_LT(rebound + 1, calls.size());
  EXPECT_EQ(buffers[2], calls[rebound].word(1));
  ASSERT_EQ(kMapBufferRange, calls[rebound + 1].id);

  {
    Phase tracking(Phase::Tracking);
    gles::bindBuffer(GL_COPY_READ_BUFFER, buffers[2]);
    EXPECT_EQ(GL_TRUE, gles::unmapBuffer(GL_COPY_READ_BUFFER));
  }
}

// A framebuffer with a rendered RGBA texture, a depth renderbuffer and draw buffers: its
// texture's pixels are written as the application reads them, in a tight layout recorded around
// the upload; the driver's framebuffer bindings stay.
TEST_F(Es2Snapshot, RenderedFramebufferTexturesAreWrittenAsTheDriverHoldsThem) {
  void* context = newContext(0);
  ASSERT_TRUE(context);
  GLuint fbo = 0, texture = 0, depth = 0;
  std::vector<uint8_t> expected(8 * 8 * 4);
  {
    Phase tracking(Phase::Tracking);
    gles::genTextures(1, &texture);
    gles::bindTexture(GL_TEXTURE_2D, texture);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gles::genRenderbuffers(1, &depth);
    gles::bindRenderbuffer(GL_RENDERBUFFER, depth);
    gles::renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 8, 8);
    gles::genFramebuffers(1, &fbo);
    gles::bindFramebuffer(GL_FRAMEBUFFER, fbo);
    gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gles::framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    const GLenum draw[] = {GL_COLOR_ATTACHMENT0};
    gles::drawBuffers(1, draw);
    gles::clearColor(0.2f, 0.4f, 0.6f, 0.8f);
    gles::clear(GL_COLOR_BUFFER_BIT);
    gles::enable(GL_SCISSOR_TEST);
    gles::scissor(2, 2, 3, 3);
    gles::clearColor(1.0f, 0.0f, 0.5f, 1.0f);
    gles::clear(GL_COLOR_BUFFER_BIT);
    gles::disable(GL_SCISSOR_TEST);
    gles::readPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, expected.data());
    gles::bindFramebuffer(GL_FRAMEBUFFER, 0);
    gles::pixelStorei(GL_UNPACK_ALIGNMENT, 2);
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  const Calls calls = takeSnapshot().of(context);
  const size_t gen = find(calls, kGenFramebuffers);
  ASSERT_LT(gen, calls.size());
  const size_t sub = find(calls, kTexSubImage2D, ~0u, gen);
  ASSERT_LT(sub, calls.size());
  // Upload: tight alignment recorded before, the context's after; the pixels the driver holds.
  ASSERT_GE(sub, 2u);
  EXPECT_EQ(kPixelStorei, calls[sub - 2].id);
  EXPECT_EQ((std::vector<uint32_t>{GL_UNPACK_ALIGNMENT, 4}),
            (std::vector<uint32_t>{calls[sub - 2].word(0), calls[sub - 2].word(1)}));
  EXPECT_EQ(kBindTexture, calls[sub - 1].id);
  EXPECT_EQ(texture, calls[sub - 1].word(1));
  ASSERT_LT(sub + 2, calls.size());
  EXPECT_EQ(kPixelStorei, calls[sub + 2].id);
  EXPECT_EQ(2u, calls[sub + 2].word(1));
  ByteCursor c = calls[sub].cursor();
  c.u32();
  EXPECT_EQ(0u, c.u32()) << "flags";
  for (int i = 0; i < 8; ++i) c.u32();
  c.u64();
  std::vector<uint8_t> bytes;
  c.bytes(c.u32(), bytes);
  EXPECT_EQ(expected, bytes);
  EXPECT_EQ(0, driverInt(GL_DRAW_FRAMEBUFFER_BINDING));
  EXPECT_EQ(0, driverInt(GL_READ_FRAMEBUFFER_BINDING));
  {
    Phase tracking(Phase::Tracking);
    gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
}

// The application afterwards: the bindings the snapshot reads through are the driver's own,
// also where the tracker does not know them (data recording off: vertex array and array buffer
// bindings are not tracked); an error it had not collected is still its own; its next indexed
// draw renders as before.
TEST_F(Es2Snapshot, TheApplicationKeepsItsBindingsErrorsAndPixels) {
  void* context = newContext(0);
  ASSERT_TRUE(context);
  GLuint vao = 0, buffers[3] = {}, program = 0;
  std::vector<uint8_t> before(16 * 16 * 4), after(16 * 16 * 4);
  const auto draw = [&](std::vector<uint8_t>& out) {
    gles::clearColor(0, 0, 0, 1);
    gles::clear(GL_COLOR_BUFFER_BIT);
    gles::drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
    gles::readPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  };
  {
    Phase tracking(Phase::Tracking);
    GLuint vs = compile(GL_VERTEX_SHADER, "attribute vec4 p; void main(){ gl_Position = p; }");
    GLuint fs = compile(GL_FRAGMENT_SHADER, "precision mediump float; void main(){ gl_FragColor = vec4(1, 0.5, 0, 1); }");
    program = gles::createProgram();
    gles::attachShader(program, vs);
    gles::attachShader(program, fs);
    gles::bindAttribLocation(program, 0, "p");
    gles::linkProgram(program);
    gles::deleteShader(vs);
    gles::deleteShader(fs);
    gles::useProgram(program);
    gles::genBuffers(3, buffers);
    gles::genVertexArrays(1, &vao);
    const GLfloat triangle[] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1};
    const GLushort indices[] = {0, 1, 2};
    CTraceConfig::setRecordData(false);
    gles::bindVertexArray(vao);
    gles::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gles::bufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
    gles::vertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    gles::enableVertexAttribArray(0);
    gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    gles::bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    gles::bindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    gles::bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    draw(before);
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  // An error the library never saw (raised beside it), pending when recording starts.
  PPHost()->glBindBuffer(0x1234, 0);
  TraceTail tail;
  {
    // Recording starts with the next frame's first call, which writes the snapshot first.
    Phase tracking(Phase::Tracking);
    CTraceConfig::setStartFrame(CTraceConfig::getCurrentFrame() + 1);
    ASSERT_EQ(EGL_TRUE, egl::swapBuffers(scene().display, scene().surface));
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), gles::getError());
    EXPECT_EQ(static_cast<GLint>(vao), driverInt(GL_VERTEX_ARRAY_BINDING));
    EXPECT_EQ(static_cast<GLint>(buffers[1]), driverInt(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    EXPECT_EQ(static_cast<GLint>(buffers[2]), driverInt(GL_ARRAY_BUFFER_BINDING));
    EXPECT_EQ(static_cast<GLint>(program), driverInt(GL_CURRENT_PROGRAM));
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
    draw(after);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
    CTraceConfig::setRecordData(true);
    gles::bindVertexArray(0);
  }
  const std::vector<TraceRecord> records = tail.allRecords();
  EXPECT_EQ(2, std::count_if(records.begin(), records.end(), [](const TraceRecord& r) { return r.id == kBracket; }));
  EXPECT_EQ(before, after);
  EXPECT_NE(std::vector<uint8_t>(before.size(), 0), before);
}

// An OpenGL ES 3.1 context: immutable, volume, array and ETC2 images (the read-back of this API
// is not built yet, so every image comes from its shadow), an active query, an image unit; the
// same query and image unit on an OpenGL ES 3.0 context write no image unit.
TEST_F(Es2Snapshot, VolumesStorageCompressedImagesQueriesAndImageUnitsAreWritten) {
  void* es31 = newContext(1);
  ASSERT_TRUE(es31);
  GLuint textures[4] = {}, query = 0;
  const std::vector<uint8_t> etc2 = pattern(8 * 4, 1);  // 8 x 8 texels in 4 x 4 blocks of 8 bytes
  const auto build = [&] {
    Phase tracking(Phase::Tracking);
    gles::genTextures(4, textures);
    gles::bindTexture(GL_TEXTURE_2D, textures[0]);
    gles::texStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4);
    gles::texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pattern(64, 2).data());
    // 2 x 2 x 2 texels read as layers 3 rows apart: the image height is part of the layout.
    gles::pixelStorei(GL_UNPACK_IMAGE_HEIGHT, 3);
    gles::bindTexture(GL_TEXTURE_3D, textures[1]);
    gles::texImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pattern(64, 3).data());
    gles::pixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    gles::bindTexture(GL_TEXTURE_2D_ARRAY, textures[2]);
    gles::texImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 2, 2, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, pattern(48, 4).data());
    gles::bindTexture(GL_TEXTURE_2D, textures[3]);
    gles::compressedTexImage2D(GL_TEXTURE_2D, 0, 0x9274, 8, 8, 0, static_cast<GLsizei>(etc2.size()), etc2.data());
    gles::genQueries(1, &query);
    gles::beginQuery(GL_ANY_SAMPLES_PASSED, query);
    gles::bindImageTexture(1, textures[0], 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  };
  build();
  const TextureDefinition* volume = levelOf(textures[1]);
  ASSERT_TRUE(volume && volume->data);
  const std::vector<uint8_t> volumeBytes = copyOf(volume);
  const Calls calls = takeSnapshot().of(es31);

  // The immutable 2D texture: storage of its two levels, then its level 0 as a sub-image.
  const size_t storage = find(calls, kTexStorage2D);
  ASSERT_LT(storage, calls.size());
  EXPECT_EQ((std::vector<uint32_t>{GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4}),
            (std::vector<uint32_t>{calls[storage].word(0), calls[storage].word(1), calls[storage].word(2),
                                   calls[storage].word(3), calls[storage].word(4)}));
  const size_t sub = find(calls, kTexSubImage2D, ~0u, storage);
  ASSERT_LT(sub, calls.size());
  EXPECT_EQ(pattern(64, 2), upload(calls[sub]).bytes);
  EXPECT_EQ(0u, countOf(calls, kTexImage2D));

  // The volume: its layout first (its image height; no skip images, which a new context holds
  // at its 0), then its stored bytes.
  const size_t image = find(calls, kTexImage3D);
  ASSERT_LT(image, calls.size());
  ASSERT_GE(image, 2u);
  EXPECT_EQ((std::vector<uint32_t>{GL_UNPACK_IMAGE_HEIGHT, 3}),
            (std::vector<uint32_t>{calls[image - 1].word(0), calls[image - 1].word(1)}));
  EXPECT_EQ(calls.size(), find(calls, kPixelStorei, GL_UNPACK_SKIP_IMAGES));
  const std::vector<uint8_t>& recorded = calls[image].payload;
  ASSERT_GE(recorded.size(), volumeBytes.size());
  EXPECT_TRUE(std::equal(volumeBytes.begin(), volumeBytes.end(), recorded.end() - volumeBytes.size()))
      << "the volume's stored bytes end its record";
  EXPECT_EQ(2u, countOf(calls, kTexImage3D));

  // ETC2: its compressed upload with no pixel-store call before it.
  const size_t compressed = find(calls, kCompressedTexImage2D);
  ASSERT_LT(compressed, calls.size());
  EXPECT_NE(kPixelStorei, calls[compressed - 1].id);
  EXPECT_TRUE(std::equal(etc2.begin(), etc2.end(), calls[compressed].payload.end() - etc2.size()));

  // The query begun again; the image unit bound.
  const size_t begin = find(calls, kBeginQuery);
  ASSERT_LT(begin, calls.size());
  EXPECT_EQ((std::vector<uint32_t>{GL_ANY_SAMPLES_PASSED, query}),
            (std::vector<uint32_t>{calls[begin].word(0), calls[begin].word(1)}));
  EXPECT_LT(find(calls, kGenQueries), begin);
  const size_t unit = find(calls, kBindImageTexture);
  ASSERT_LT(unit, calls.size());
  EXPECT_EQ(1u, calls[unit].word(0));
  EXPECT_EQ(textures[0], calls[unit].word(1));
  {
    Phase tracking(Phase::Tracking);
    gles::endQuery(GL_ANY_SAMPLES_PASSED);
  }

  // OpenGL ES 3.0 has no image units.
  void* es30 = newContext(0);
  ASSERT_TRUE(es30);
  {
    Phase tracking(Phase::Tracking);
    GLuint t = 0;
    gles::genTextures(1, &t);
    gles::bindTexture(GL_TEXTURE_2D, t);
    gles::texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2);
    tracker().bindImageTexture(0, t, 0, false, 0, GL_READ_ONLY, GL_RGBA8);
  }
  EXPECT_EQ(0u, countOf(takeSnapshot().of(es30), kBindImageTexture));
}

// State no recorder tracks (program pipelines, texture units' samplers) is written as the
// tracker holds it.
TEST_F(Es2Snapshot, PipelinesAndSamplersAreWrittenAsTheTrackerHoldsThem) {
  void* context = newContext(1);
  ASSERT_TRUE(context);
  CEs2ContextState& state = tracker();
  state.programPipelines[3].stages[GL_VERTEX_SHADER_BIT] = 7;
  state.programPipelines[3].stages[GL_FRAGMENT_SHADER_BIT] = 8;
  state.programPipelines[3].activeProgram = 7;
  state.currentProgramPipeline = 3;
  state.textureUnits[1].sampler = 4;
  const Calls calls = takeSnapshot().of(context);
  std::vector<std::vector<uint32_t>> written;
  for (const Call& c : calls) {
    if (c.id == kGenProgramPipelines || c.id == kBindSampler || c.id == kBindProgramPipeline ||
        c.id == kActiveShaderProgram) {
      const bool one = c.id == kGenProgramPipelines || c.id == kBindProgramPipeline;
      written.push_back({c.id, c.word(0), one ? 0u : c.word(1)});
    } else if (c.id == kUseProgramStages) {
      written.push_back({c.id, c.word(0), c.word(1), c.word(2)});
    }
  }
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{kGenProgramPipelines, 1, 0},
                                                 {kBindProgramPipeline, 3, 0},
                                                 {kUseProgramStages, 3, GL_VERTEX_SHADER_BIT, 7},
                                                 {kUseProgramStages, 3, GL_FRAGMENT_SHADER_BIT, 8},
                                                 {kActiveShaderProgram, 3, 7},
                                                 {kBindProgramPipeline, 3, 0},
                                                 {kBindSampler, 1, 4}}),
            written);
  state.programPipelines.clear();
  state.currentProgramPipeline = 0;
  state.textureUnits[1].sampler = 0;
}

// OpenGL ES 2: vertex arrays, queries and mappings through the extension recorders, four
// texture parameters, only the alignment among the unpack calls, buffer contents from the
// shadows, one framebuffer binding; no memory barrier and no image units.
TEST_F(Es2Snapshot, AnOpenGLES2ContextWritesThroughTheExtensionRecorders) {
  void* context = newContext(-1);
  ASSERT_TRUE(context);
  ASSERT_EQ(2u, egl::GetTracker().getCurrentContext()->api);
  GLuint vao = 0, query = 0, buffer = 0, texture = 0;
  {
    Phase tracking(Phase::Tracking);
    ext::GenVertexArraysOES(1, &vao);
    ext::BindVertexArrayOES(vao);
    ext::GenQueriesEXT(1, &query);
    ext::BeginQueryEXT(GL_ANY_SAMPLES_PASSED_EXT, query);
    gles::genBuffers(1, &buffer);
    gles::bindBuffer(GL_ARRAY_BUFFER, buffer);
    gles::bufferData(GL_ARRAY_BUFFER, 48, pattern(48, 6).data(), GL_STATIC_DRAW);
    ASSERT_TRUE(ext::MapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES));
    gles::genTextures(1, &texture);
    gles::bindTexture(GL_TEXTURE_2D, texture);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pattern(16, 2).data());
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  const Calls calls = takeSnapshot().of(context);
  for (uint16_t id : {kGenVertexArraysOES, kBindVertexArrayOES, kGenQueriesEXT, kBeginQueryEXT, kMapBufferOES}) {
    EXPECT_GT(countOf(calls, id), 0u) << id;
  }
  for (uint16_t id : {kGenVertexArrays, kBindVertexArray, kGenQueries, kBeginQuery, kMapBufferRange,
                      kBindImageTexture, kTexStorage2D}) {
    EXPECT_EQ(0u, countOf(calls, id)) << id;
  }
  EXPECT_EQ(4u, countOf(calls, kTexParameteri));
  EXPECT_EQ(1u, countOf(calls, kBindFramebuffer));
  EXPECT_EQ(static_cast<uint32_t>(GL_FRAMEBUFFER), calls[find(calls, kBindFramebuffer)].word(0));
  for (const Call& c : calls) {
    if (c.id == kPixelStorei) {
      EXPECT_TRUE(c.word(0) == GL_UNPACK_ALIGNMENT || c.word(0) == GL_PACK_ALIGNMENT) << std::hex << c.word(0);
    }
  }
  const size_t data = find(calls, kBufferData);
  ASSERT_LT(data, calls.size());
  EXPECT_EQ(pattern(48, 6), bufferDataBytes(calls[data]));
  // The mapping after the array buffer's binding.
  const size_t map = find(calls, kMapBufferOES);
  ASSERT_LT(map, calls.size());
  ASSERT_GT(map, 0u);
  EXPECT_EQ(kBindBuffer, calls[map - 1].id);
  EXPECT_EQ(buffer, calls[map - 1].word(1));
  {
    Phase tracking(Phase::Tracking);
    ext::UnmapBufferOES(GL_ARRAY_BUFFER);
    ext::EndQueryEXT(GL_ANY_SAMPLES_PASSED_EXT);
    ext::BindVertexArrayOES(0);
  }
}

// A context current on another thread is written from its shadows: its tracked viewport, not
// the snapshot thread's, and that thread finds its bindings as it left them.
TEST_F(Es2Snapshot, AContextOfAnotherThreadIsWrittenFromItsShadows) {
  void* mine = newContext(0);
  ASSERT_TRUE(mine);
  void* other = nullptr;
  void* otherSurface = nullptr;
  {
    Phase tracking(Phase::Tracking);
    const int size[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
    otherSurface = egl::createPbufferSurface(scene().display, scene().config, size);
    const int version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    other = egl::createContext(scene().display, scene().config, nullptr, version);
  }
  ASSERT_TRUE(other && otherSurface);
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  GLint arrayBinding = -1;
  GLint driverViewport[4] = {-1, -1, -1, -1};  // the driver writes all four
  GLuint otherBuffer = 0;
  std::thread t([&] {
    {
      Phase tracking(Phase::Tracking);
      egl::makeCurrent(scene().display, otherSurface, otherSurface, other);
      gles::viewport(1, 2, 3, 4);
      gles::genBuffers(1, &otherBuffer);
      gles::bindBuffer(GL_ARRAY_BUFFER, otherBuffer);
      gles::bufferData(GL_ARRAY_BUFFER, 8, pattern(8, 1).data(), GL_STATIC_DRAW);
    }
    std::unique_lock<std::mutex> lock(m);
    step = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return step == 2; });
    arrayBinding = driverInt(GL_ARRAY_BUFFER_BINDING);
    PPHost()->glGetIntegerv(GL_VIEWPORT, driverViewport);
    Phase tracking(Phase::Tracking);
    egl::makeCurrent(scene().display, nullptr, nullptr, nullptr);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return step == 1; });
  }
  const Snapshot snapshot = takeSnapshot();
  {
    std::lock_guard<std::mutex> lock(m);
    step = 2;
    cv.notify_all();
  }
  t.join();
  const Calls calls = snapshot.of(other);
  const size_t viewport = find(calls, kViewport);
  ASSERT_LT(viewport, calls.size());
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), (std::vector<uint32_t>{calls[viewport].word(0), calls[viewport].word(1),
                                                                         calls[viewport].word(2), calls[viewport].word(3)}));
  const size_t data = find(calls, kBufferData);
  ASSERT_LT(data, calls.size());
  EXPECT_EQ(pattern(8, 1), bufferDataBytes(calls[data]));
  EXPECT_EQ(static_cast<GLint>(otherBuffer), arrayBinding);
  EXPECT_EQ((std::vector<GLint>{1, 2, 3, 4}), std::vector<GLint>(driverViewport, driverViewport + 4));
}

// ---------------------------------------------------------------------------------------------
// Share groups: the group's objects once, every context's own bindings of them.

// Which of two contexts' parts carries the group's objects: the one with the program's creation.
struct SGroupParts {
  Calls objects, later;
};
SGroupParts groupParts(const Snapshot& snapshot, void* a, void* b, GLuint program) {
  SGroupParts parts{snapshot.of(a), snapshot.of(b)};
  if (find(parts.objects, kCreateProgram, program) == parts.objects.size()) std::swap(parts.objects, parts.later);
  return parts;
}

// A glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer) while vertex array `vao` is the one written.
bool bindsElementsOf(const Calls& calls, GLuint vao, GLuint buffer) {
  uint32_t bound = ~0u;
  for (const Call& c : calls) {
    if (c.id == kBindVertexArray) bound = c.word(0);
    if (c.id == kBindBuffer && c.word(0) == GL_ELEMENT_ARRAY_BUFFER && c.word(1) == buffer && bound == vao) return true;
  }
  return false;
}

// glActiveTexture(GL_TEXTURE0 + unit) followed by glBindTexture(GL_TEXTURE_2D, texture).
bool bindsUnit(const Calls& calls, uint32_t unit, GLuint texture) {
  for (size_t i = 0; i + 1 < calls.size(); ++i) {
    if (calls[i].id != kActiveTexture || calls[i].word(0) != GL_TEXTURE0 + unit) continue;
    for (size_t k = i + 1; k < calls.size() && calls[k].id == kBindTexture; ++k) {
      if (calls[k].word(0) == GL_TEXTURE_2D && calls[k].word(1) == texture) return true;
    }
  }
  return false;
}

bool has(const Calls& calls, uint16_t id, std::vector<uint32_t> words) {
  for (const Call& c : calls) {
    if (c.id != id) continue;
    bool all = true;
    for (size_t i = 0; i < words.size(); ++i) all = all && c.word(i) == words[i];
    if (all) return true;
  }
  return false;
}

// Two OpenGL ES 3.1 contexts of one group, each with its own vertex array and element buffer,
// the same program in use and textures on its own units; the second with a sampler and a
// program pipeline. Whichever is written first carries the group's objects; both carry their
// own bindings, so each replays its draws.
TEST_F(Es2Snapshot, EveryContextOfASharedGroupWritesItsOwnBindings) {
  void* first = newContext(1);
  ASSERT_TRUE(first);
  void* second = newContext(1, first);
  ASSERT_TRUE(second);
  struct SOwn {
    void* context;
    GLuint vao = 0, elements = 0, pipeline = 0;
    std::vector<uint32_t> units;
  } own[2] = {{first, 0, 0, 0, {3}}, {second, 0, 0, 0, {0, 3}}};
  GLuint program = 0, texture = 0, sampler = 0;
  for (SOwn& c : own) {
    ASSERT_TRUE(egl::makeCurrent(scene().display, scene().surface, scene().surface, c.context));
    Phase tracking(Phase::Tracking);
    if (c.context == first) {
      program = buildProgram();
      gles::genTextures(1, &texture);
      gles::bindTexture(GL_TEXTURE_2D, texture);
      gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pattern(16, 4).data());
    } else {
      gles::useProgram(program);
      gles::genSamplers(1, &sampler);
      gles::bindSampler(3, sampler);
      gles::genProgramPipelines(1, &c.pipeline);
      gles::bindProgramPipeline(c.pipeline);
    }
    gles::genBuffers(1, &c.elements);
    gles::genVertexArrays(1, &c.vao);
    gles::bindVertexArray(c.vao);
    gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, c.elements);
    gles::bufferData(GL_ELEMENT_ARRAY_BUFFER, 6, pattern(6, 1).data(), GL_STATIC_DRAW);
    for (uint32_t unit : c.units) {
      gles::activeTexture(GL_TEXTURE0 + unit);
      gles::bindTexture(GL_TEXTURE_2D, texture);
    }
    gles::activeTexture(GL_TEXTURE1);
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  const Snapshot snapshot = takeSnapshot();
  const SGroupParts parts = groupParts(snapshot, first, second, program);
  ASSERT_LT(find(parts.objects, kCreateProgram, program), parts.objects.size());
  for (uint16_t id : {kCreateProgram, kCreateShader, kGenTextures, kBufferData, kTexImage2D, kGenSamplers}) {
    EXPECT_GT(countOf(parts.objects, id), 0u) << id;
    EXPECT_EQ(0u, countOf(parts.later, id)) << id;
  }
  for (const SOwn& c : own) {
    SCOPED_TRACE(c.context == first ? "first context" : "second context");
    const Calls calls = snapshot.of(c.context);
    EXPECT_TRUE(has(calls, kUseProgram, {program}));
    EXPECT_TRUE(bindsElementsOf(calls, c.vao, c.elements));
    for (uint32_t unit : c.units) EXPECT_TRUE(bindsUnit(calls, unit, texture)) << "unit " << unit;
    const size_t active = calls.size() - 1 - static_cast<size_t>(std::distance(
        calls.rbegin(), std::find_if(calls.rbegin(), calls.rend(), [](const Call& k) { return k.id == kActiveTexture; })));
    ASSERT_LT(active, calls.size());
    EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE1), calls[active].word(0)) << "the active texture last";
    EXPECT_EQ(c.context == second, has(calls, kBindSampler, {3, sampler}));
    EXPECT_EQ(c.context == second, has(calls, kGenProgramPipelines, {1}));
    if (c.context == second) {
      EXPECT_TRUE(has(calls, kBindProgramPipeline, {c.pipeline}));
    }
  }
  {
    Phase tracking(Phase::Tracking);
    gles::bindProgramPipeline(0);
    gles::deleteProgramPipelines(1, &own[1].pipeline);
    gles::bindSampler(3, 0);
    gles::deleteSamplers(1, &sampler);
  }
}

// A group written while its other context is current: the storage texture a compute program
// filled is read back from the GPU, and the texture the first context rendered into is read
// through a framebuffer of the current context. The current context keeps its bindings.
TEST_F(Es2Snapshot, TheGroupsTexelsAreReadThroughWhicheverOfItsContextsIsCurrent) {
  void* first = newContext(1);
  ASSERT_TRUE(first);
  void* second = newContext(1, first);
  ASSERT_TRUE(second);
  ASSERT_TRUE(egl::makeCurrent(scene().display, scene().surface, scene().surface, first));
  GLuint storage = 0, target = 0, framebuffer = 0, program = 0;
  {
    Phase tracking(Phase::Tracking);
    const char* const fill =
        "#version 310 es\nlayout(local_size_x = 1) in;\n"
        "layout(rgba8, binding = 0) writeonly uniform highp image2D image;\n"
        "void main() { imageStore(image, ivec2(gl_GlobalInvocationID.xy), vec4(0.0, 1.0, 0.0, 1.0)); }\n";
    program = gles::createProgram();
    const GLuint shader = compile(GL_COMPUTE_SHADER, fill);
    gles::attachShader(program, shader);
    gles::linkProgram(program);
    gles::useProgram(program);
    gles::genTextures(1, &storage);
    gles::bindTexture(GL_TEXTURE_2D, storage);
    gles::texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    gles::bindImageTexture(0, storage, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    gles::dispatchCompute(4, 4, 1);
    gles::memoryBarrier(GL_ALL_BARRIER_BITS);
    gles::genTextures(1, &target);
    gles::bindTexture(GL_TEXTURE_2D, target);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gles::genFramebuffers(1, &framebuffer);
    gles::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gles::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    gles::clearColor(1, 0, 0, 1);
    gles::clear(GL_COLOR_BUFFER_BIT);
    gles::finish();
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
    ASSERT_TRUE(egl::makeCurrent(scene().display, scene().surface, scene().surface, second));
  }
  const GLint framebufferBefore = driverInt(GL_FRAMEBUFFER_BINDING);
  const GLint textureBefore = driverInt(GL_TEXTURE_BINDING_2D);
  const Snapshot snapshot = takeSnapshot();
  std::vector<std::vector<uint8_t>> uploads;
  for (void* context : {first, second}) {
    for (const Call& c : snapshot.of(context)) {
      if (c.id == kTexSubImage2D) uploads.push_back(upload(c).bytes);
    }
  }
  const auto filled = [](uint8_t r, uint8_t g) {
    std::vector<uint8_t> texels;
    for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {r, g, 0, 255});
    return texels;
  };
  EXPECT_NE(uploads.end(), std::find(uploads.begin(), uploads.end(), filled(0, 255))) << "the compute-filled texture";
  EXPECT_NE(uploads.end(), std::find(uploads.begin(), uploads.end(), filled(255, 0))) << "the rendered texture";
  EXPECT_EQ(framebufferBefore, driverInt(GL_FRAMEBUFFER_BINDING));
  EXPECT_EQ(textureBefore, driverInt(GL_TEXTURE_BINDING_2D));
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), PPHost()->glGetError());
}

// OpenGL ES 3.1 state the recorders used to drop: a sampler with its parameters on a unit,
// separate vertex formats with a binding divisor, an OES vertex array's pointers, a store given
// with glBufferStorageEXT and an image uploaded with glTexImage3DOES.
TEST_F(Es2Snapshot, SamplersFormatsOesVertexArraysAndExtensionStoresAreWritten) {
  void* context = newContext(1);
  ASSERT_TRUE(context);
  GLuint sampler = 0, vao = 0, oesVao = 0, buffers[2] = {0, 0}, volume = 0;
  const std::vector<uint8_t> stored = pattern(32, 5), texels = pattern(2 * 2 * 2 * 4, 8);
  const GLfloat maxLod = 3.5f;
  const GLint border[4] = {1, 2, 3, 4};
  {
    Phase tracking(Phase::Tracking);
    gles::genSamplers(1, &sampler);
    gles::samplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gles::samplerParameterf(sampler, GL_TEXTURE_MAX_LOD, maxLod);
    ext::SamplerParameterIivEXT(sampler, GL_TEXTURE_BORDER_COLOR, border);
    gles::bindSampler(2, sampler);
    gles::genBuffers(2, buffers);
    gles::bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    ext::BufferStorageEXT(GL_ARRAY_BUFFER, 32, stored.data(), 0);
    gles::genVertexArrays(1, &vao);
    gles::bindVertexArray(vao);
    gles::bindVertexBuffer(1, buffers[0], 8, 16);
    gles::vertexAttribFormat(4, 2, GL_FLOAT, GL_FALSE, 4);
    gles::vertexAttribBinding(4, 1);
    gles::vertexBindingDivisor(1, 3);
    gles::enableVertexAttribArray(4);
    gles::bindVertexArray(0);
    ext::GenVertexArraysOES(1, &oesVao);
    ext::BindVertexArrayOES(oesVao);
    gles::vertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<const void*>(24));
    ext::BindVertexArrayOES(0);
    gles::bindBuffer(GL_ARRAY_BUFFER, 0);
    gles::genTextures(1, &volume);
    gles::bindTexture(GL_TEXTURE_3D, volume);
    ext::TexImage3DOES(GL_TEXTURE_3D, 0, GL_RGBA, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  const Calls calls = takeSnapshot().of(context);
  uint32_t maxLodBits = 0;
  std::memcpy(&maxLodBits, &maxLod, 4);
  // The sampler with its parameters as the calls of the kinds that set them, then its unit.
  EXPECT_LT(find(calls, kGenSamplers), find(calls, kSamplerParameteriv, sampler));
  const struct {
    uint16_t id;
    std::vector<uint32_t> words;  // after the error word; data references as pointer halves, count, values
  } expected[] = {
      {kBindSampler, {2, sampler}},
      {kBindVertexBuffer, {1, buffers[0]}},
      {kVertexAttribFormat, {4, 2, GL_FLOAT}},
      {kVertexAttribBinding, {4, 1}},
      {kVertexBindingDivisor, {1, 3}},
  };
  for (const auto& e : expected) EXPECT_TRUE(has(calls, e.id, e.words)) << e.id;
  for (const Call& c : calls) {
    if (c.id == kSamplerParameteriv && c.word(1) == GL_TEXTURE_MIN_FILTER) {
      EXPECT_EQ(static_cast<uint32_t>(GL_NEAREST), c.word(5));
    }
    if (c.id == kSamplerParameterfv && c.word(1) == GL_TEXTURE_MAX_LOD) {
      EXPECT_EQ(maxLodBits, c.word(5));
    }
  }
  EXPECT_TRUE(has(calls, kSamplerParameteriv, {sampler, GL_TEXTURE_MIN_FILTER}));
  EXPECT_TRUE(has(calls, kSamplerParameterfv, {sampler, GL_TEXTURE_MAX_LOD}));
  EXPECT_TRUE(has(calls, kSamplerParameterIivEXT, {sampler, GL_TEXTURE_BORDER_COLOR}));
  // The format's vertex array: binding 1 at offset 8, stride 16, divisor 3.
  for (const Call& c : calls) {
    if (c.id != kBindVertexBuffer || c.word(0) != 1) continue;
    ByteCursor k = c.cursor();
    k.u32();
    k.u32();
    k.u32();
    EXPECT_EQ(8u, k.u64());
    EXPECT_EQ(16u, k.u32());
  }
  // The OES vertex array, made and bound again through the OES calls it was made with, holds the
  // pointer made while it was bound.
  uint32_t bound = ~0u;
  bool pointerInOesVao = false;
  for (const Call& c : calls) {
    if (c.id == kBindVertexArray || c.id == kBindVertexArrayOES) bound = c.word(0);
    if (c.id == kVertexAttribPointer && c.word(0) == 5) pointerInOesVao = bound == oesVao;
  }
  EXPECT_TRUE(pointerInOesVao);
  EXPECT_EQ(1u, countOf(calls, kGenVertexArraysOES));
  // The immutable store made again as one, with its contents and flags.
  size_t data = calls.size();
  for (size_t i = 0; i + 1 < calls.size(); ++i) {
    if (calls[i].id == kBindBuffer && calls[i].word(1) == buffers[0] && calls[i + 1].id == kBufferStorageEXT)
      data = i + 1;
  }
  ASSERT_LT(data, calls.size()) << ::testing::PrintToString(idsOf(calls));
  EXPECT_EQ(stored, bufferDataBytes(calls[data]));
  EXPECT_EQ(0u, ByteCursor(calls[data].payload.data() + calls[data].payload.size() - 4, 4).u32()) << "the flags";
  const size_t volumeUpload = find(calls, kTexImage3D);
  ASSERT_LT(volumeUpload, calls.size());
  EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE_3D), calls[volumeUpload].word(1));
  ByteCursor v = calls[volumeUpload].cursor();
  v.u32();
  v.u32();  // flags
  for (int i = 0; i < 9; ++i) v.u32();
  ASSERT_NE(0u, v.u64());
  std::vector<uint8_t> bytes;
  v.bytes(v.u32(), bytes);
  EXPECT_EQ(texels, bytes);
  {
    Phase tracking(Phase::Tracking);
    gles::bindSampler(2, 0);
    gles::deleteSamplers(1, &sampler);
  }
}

}  // namespace
