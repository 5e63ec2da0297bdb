// Late-started traces of OpenGL ES 3.x contexts on Mesa: texture images the application wrote only
// on the GPU reach the snapshot's uploads through the read-back, in the tight layout, and the
// application's bindings, errors and pixels are what they were. Each test makes its own context,
// builds its textures while the state is only tracked, then starts recording at the next frame.
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "OlderDriver.h"
#include "EglTestSupport.h"
#include "GlesTestSupport.h"
#include "ReadBackFormats.h"
#include "TraceConfig.h"
#include "TraceReader.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/GLESPPHost.h"

using egltest::Phase;
using egltest::TraceTail;
using moxtest::ByteCursor;
using moxtest::TraceRecord;
using namespace readbacktest;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment("libEGL.so.1");

constexpr uint16_t kBracket = 2;
constexpr uint16_t kBindTexture = 2007;
constexpr uint16_t kPixelStorei = 2091;
constexpr uint16_t kTexImage2D = 2106;
constexpr uint16_t kTexSubImage2D = 2111;
constexpr uint16_t kTexSubImage3D = 5146;

struct SDisplay {
  void* display = nullptr;
  void* config = nullptr;
  void* surface = nullptr;
  bool ok = false;
};

const SDisplay& display() {
  static const SDisplay d = [] {
    Phase tracking(Phase::Tracking);
    SDisplay s;
    if (!glestest::es3PbufferConfig(s.display, s.config)) return s;
    s.surface = glestest::smallPbuffer(s.display, s.config);
    s.ok = s.surface != nullptr;
    return s;
  }();
  return d;
}

// One upload of the snapshot: the texture bound to its target when it was written, its
// arguments, its bytes, and the unpack state the records before it set.
struct SUpload {
  uint16_t id = 0;
  GLuint texture = 0;
  uint32_t target = 0;
  int32_t level = 0;
  int32_t width = 0, height = 0, depth = 0;
  uint32_t format = 0, type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
  std::map<uint32_t, int32_t> unpack;
  bool ok = false;
};

GLenum bindingOf(uint32_t imageTarget) {
  return imageTarget >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && imageTarget <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
             ? GL_TEXTURE_CUBE_MAP
             : imageTarget;
}

// The uploads between the snapshot's brackets, in order, each with the unpack state the replay's
// context holds then: a new context's, as far as no pixel-store record changed it.
std::vector<SUpload> uploadsOf(const std::vector<TraceRecord>& snapshot) {
  std::map<uint32_t, GLuint> bound;
  std::map<uint32_t, int32_t> unpack = {{GL_UNPACK_ALIGNMENT, 4},  {GL_UNPACK_ROW_LENGTH, 0},
                                        {GL_UNPACK_SKIP_ROWS, 0},  {GL_UNPACK_SKIP_PIXELS, 0},
                                        {GL_UNPACK_SKIP_IMAGES, 0}, {GL_UNPACK_IMAGE_HEIGHT, 0}};
  std::vector<SUpload> out;
  for (const TraceRecord& r : snapshot) {
    ByteCursor c(r.payload);
    c.u32();  // error
    if (r.id == kBindTexture) {
      const uint32_t target = c.u32();
      bound[target] = c.u32();
    } else if (r.id == kPixelStorei) {
      const uint32_t pname = c.u32();
      unpack[pname] = static_cast<int32_t>(c.u32());
    } else if (r.id == kTexImage2D || r.id == kTexSubImage2D || r.id == kTexSubImage3D) {
      SUpload u;
      u.id = r.id;
      u.unpack = unpack;
      c.u32();  // flags
      u.target = c.u32();
      u.level = static_cast<int32_t>(c.u32());
      if (r.id == kTexImage2D) {
        c.u32();  // internal format
        u.width = static_cast<int32_t>(c.u32());
        u.height = static_cast<int32_t>(c.u32());
        c.u32();  // border
      } else if (r.id == kTexSubImage2D) {
        c.u32();
        c.u32();
        u.width = static_cast<int32_t>(c.u32());
        u.height = static_cast<int32_t>(c.u32());
      } else {
        c.u32();
        c.u32();
        c.u32();
        u.width = static_cast<int32_t>(c.u32());
        u.height = static_cast<int32_t>(c.u32());
        u.depth = static_cast<int32_t>(c.u32());
      }
      u.format = c.u32();
      u.type = c.u32();
      c.u64();  // the pixels argument
      u.count = c.u32();
      c.bytes(u.count, u.bytes);
      u.ok = c.ok() && c.atEnd();
      u.texture = bound[bindingOf(u.target)];
      out.push_back(u);
    }
  }
  return out;
}

const SUpload* find(const std::vector<SUpload>& uploads, GLuint texture, uint32_t target, int32_t level = 0) {
  for (const SUpload& u : uploads) {
    if (u.texture == texture && u.target == target && u.level == level) return &u;
  }
  return nullptr;
}

// The unpack state the replay holds for an upload of the read-back's tight rows.
void expectTightLayout(const SUpload& u) {
  EXPECT_EQ(u.unpack.at(GL_UNPACK_ALIGNMENT), 4);
  EXPECT_EQ(u.unpack.at(GL_UNPACK_ROW_LENGTH), 0);
  EXPECT_EQ(u.unpack.at(GL_UNPACK_SKIP_ROWS), 0);
  EXPECT_EQ(u.unpack.at(GL_UNPACK_SKIP_PIXELS), 0);
  if (u.id == kTexSubImage3D) {
    EXPECT_EQ(u.unpack.at(GL_UNPACK_IMAGE_HEIGHT), 0);
    EXPECT_EQ(u.unpack.at(GL_UNPACK_SKIP_IMAGES), 0);
  }
}

GLuint compile(GLenum type, const char* source) {
  const GLuint shader = gles::createShader(type);
  gles::shaderSource(shader, 1, &source, nullptr);
  gles::compileShader(shader);
  return shader;
}

GLint driverInteger(GLenum pname) {
  GLint v = -1;
  PPHost()->glGetIntegerv(pname, &v);
  return v;
}

GLint driverIntegerAt(GLenum pname, GLuint index) {
  GLint v = -1;
  PPHost()->glGetIntegeri_v(pname, index, &v);
  return v;
}

// A context of OpenGL ES 3.`minor`, modelled as a driver of that version gives it (Mesa gives
// 3.2), current on this thread while the test runs; tracked, not recorded, until snapshot().
class TextureSnapshot : public ::testing::Test {
 protected:
  void begin(int minor) {
    ASSERT_TRUE(display().ok);
    const int attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
    m_context = egl::createContext(display().display, display().config, nullptr, attribs);
    ASSERT_NE(m_context, nullptr);
    ASSERT_TRUE(egl::makeCurrent(display().display, display().surface, display().surface, m_context));
    ASSERT_TRUE(moxtest::modelCurrentContextAs(3 + static_cast<unsigned>(minor)));
  }
  void TearDown() override {
    if (!m_context) return;
    egl::makeCurrent(display().display, nullptr, nullptr, nullptr);
    egl::destroyContext(display().display, m_context);
  }

  // Recording starts at the next frame: the snapshot is written before the application's first
  // call of that frame, glGetError, whose answer is returned in `error`. The records between the
  // brackets.
  std::vector<TraceRecord> snapshot(GLenum& error) {
    CTraceConfig::setStartFrame(CTraceConfig::getCurrentFrame() + 1);
    egl::swapBuffers(display().display, display().surface);
    TraceTail tail;
    error = gles::getError();
    CTraceConfig::setStartFrame(1000000);
    const std::vector<TraceRecord> all = tail.allRecords();
    std::vector<size_t> brackets;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].id == kBracket) brackets.push_back(i);
    }
    if (brackets.size() < 2) {
      ADD_FAILURE() << "no snapshot between brackets";
      return {};
    }
    return std::vector<TraceRecord>(all.begin() + brackets[0] + 1, all.begin() + brackets[1]);
  }

  GLuint storage(GLenum target, GLenum internalFormat, GLsizei levels, GLsizei w, GLsizei h, GLsizei d = 0) {
    GLuint name = 0;
    gles::genTextures(1, &name);
    gles::bindTexture(target, name);
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY) {
      gles::texStorage3D(target, levels, internalFormat, w, h, d);
    } else {
      gles::texStorage2D(target, levels, internalFormat, w, h);
    }
    gles::bindTexture(target, 0);
    return name;
  }

  Phase m_tracking{Phase::Tracking};
  void* m_context = nullptr;
};

// Every format, the faces of a cube, the slices of a 3D and an array texture, and a 2D and a 3D
// texture of one format, all written only by compute shaders: each upload carries the texels in
// the format's client layout, after records of the tight layout.
class TextureSnapshotEs31 : public TextureSnapshot, public ::testing::WithParamInterface<int> {};

TEST_P(TextureSnapshotEs31, GpuWrittenImagesReachTheUploads) {
  begin(GetParam());
  std::vector<std::pair<GLuint, const SFormatCase*>> flat;
  for (const SFormatCase& f : kFormats) {
    const GLuint name = storage(GL_TEXTURE_2D, f.internalFormat, 2, 5, 3);
    fillImage(f, name, 0, false, -1, GL_TEXTURE_2D, 5, 3, 1, 1);
    fillImage(f, name, 1, false, -1, GL_TEXTURE_2D, 2, 1, 1, 2);
    flat.emplace_back(name, &f);
  }
  const SFormatCase& rgba8 = formatCase(GL_RGBA8);
  const GLuint cube = storage(GL_TEXTURE_CUBE_MAP, GL_RGBA8, 1, 4, 4);
  for (int face = 0; face < 6; ++face) fillImage(rgba8, cube, 0, false, face, GL_TEXTURE_2D, 4, 4, 1, 10 + face);
  const SFormatCase& i16 = formatCase(GL_RGBA16I);
  const GLuint volume = storage(GL_TEXTURE_3D, GL_RGBA16I, 1, 3, 5, 4);
  const GLuint array = storage(GL_TEXTURE_2D_ARRAY, GL_RGBA16I, 1, 6, 2, 3);
  fillImage(i16, volume, 0, true, -1, GL_TEXTURE_3D, 3, 5, 4, 4);
  fillImage(i16, array, 0, true, -1, GL_TEXTURE_2D_ARRAY, 6, 2, 3, 5);

  GLenum error = 0;
  const std::vector<SUpload> uploads = uploadsOf(snapshot(error));
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
  for (const auto& entry : flat) {
    const SFormatCase& f = *entry.second;
    SCOPED_TRACE(f.qualifier);
    for (int level : {0, 1}) {
      const SUpload* u = find(uploads, entry.first, GL_TEXTURE_2D, level);
      ASSERT_NE(u, nullptr) << "level " << level;
      ASSERT_TRUE(u->ok);
      EXPECT_EQ(u->id, kTexSubImage2D);
      EXPECT_EQ(u->format, f.format);
      EXPECT_EQ(u->type, f.type);
      EXPECT_EQ(u->bytes, expectedBytes(f, level ? 2 : 5, level ? 1 : 3, 1, level + 1)) << "level " << level;
      expectTightLayout(*u);
    }
  }
  for (int face = 0; face < 6; ++face) {
    const SUpload* u = find(uploads, cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
    ASSERT_NE(u, nullptr) << "face " << face;
    EXPECT_EQ(u->bytes, expectedBytes(rgba8, 4, 4, 1, 10 + face)) << "face " << face;
  }
  const SUpload* v = find(uploads, volume, GL_TEXTURE_3D);
  const SUpload* a = find(uploads, array, GL_TEXTURE_2D_ARRAY);
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->id, kTexSubImage3D);
  EXPECT_EQ(v->depth, 4);
  EXPECT_EQ(v->bytes, expectedBytes(i16, 3, 5, 4, 4));
  EXPECT_EQ(a->bytes, expectedBytes(i16, 6, 2, 3, 5));
  expectTightLayout(*v);
  expectTightLayout(*a);
}

INSTANTIATE_TEST_SUITE_P(Es31AndEs32, TextureSnapshotEs31, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Es3" + std::to_string(info.param); });

// A storage level whose first sub-image came with a row length and alignment 1, then written over
// by a compute pass: its upload has the tight rows of the read-back, counted as such. A mutable
// texture comes from its shadow copy, and the application's error word stays clean.
TEST_F(TextureSnapshot, ReadBackBytesAreRecordedTightWhateverTheLevelStored) {
  begin(1);
  const SFormatCase& rgba8 = formatCase(GL_RGBA8);
  const GLuint stored = storage(GL_TEXTURE_2D, GL_RGBA8, 1, 4, 3);
  const std::vector<uint8_t> rows = glestest::pattern(7 * 3 * 4, 3);
  gles::bindTexture(GL_TEXTURE_2D, stored);
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  gles::texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  fillImage(rgba8, stored, 0, false, -1, GL_TEXTURE_2D, 4, 3, 1, 7);

  const std::vector<uint8_t> shadowed = glestest::pattern(2 * 2 * 4, 9);
  gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  GLuint mutableTexture = 0;
  gles::genTextures(1, &mutableTexture);
  gles::bindTexture(GL_TEXTURE_2D, mutableTexture);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, shadowed.data());
  gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  ASSERT_EQ(gles::getError(), static_cast<GLenum>(GL_NO_ERROR));

  GLenum error = 0;
  const std::vector<SUpload> uploads = uploadsOf(snapshot(error));
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
  const SUpload* u = find(uploads, stored, GL_TEXTURE_2D);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->count, 4u * 3 * 4);
  EXPECT_EQ(u->bytes, expectedBytes(rgba8, 4, 3, 1, 7));
  expectTightLayout(*u);
  const SUpload* m = find(uploads, mutableTexture, GL_TEXTURE_2D);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->id, kTexImage2D);
  EXPECT_EQ(m->bytes, shadowed);
  // The application's unpack state is its own again.
  EXPECT_EQ(driverInteger(GL_UNPACK_ALIGNMENT), 1);
  EXPECT_EQ(driverInteger(GL_UNPACK_ROW_LENGTH), 7);
  EXPECT_EQ(gles::getError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The library sees an OpenGL ES 3.0 context: no read-back, the shadow copy is written even where
// the GPU holds other texels.
TEST_F(TextureSnapshot, OpenGLES30ContextsUseTheShadowCopies) {
  begin(0);
  const GLuint stored = storage(GL_TEXTURE_2D, GL_RGBA8, 1, 2, 2);
  const std::vector<uint8_t> shadowed = glestest::pattern(2 * 2 * 4, 5);
  gles::bindTexture(GL_TEXTURE_2D, stored);
  gles::texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, shadowed.data());
  fillImage(formatCase(GL_RGBA8), stored, 0, false, -1, GL_TEXTURE_2D, 2, 2, 1, 8);
  GLenum error = 0;
  const std::vector<SUpload> uploads = uploadsOf(snapshot(error));
  const SUpload* u = find(uploads, stored, GL_TEXTURE_2D);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->bytes, shadowed);
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
}

// What the application had bound, and the error it had not collected, are the same after the
// snapshot; the frame after it renders what the frame before it rendered.
TEST_F(TextureSnapshot, TheApplicationKeepsItsStateErrorAndPixels) {
  begin(1);
  const SFormatCase& rgba8 = formatCase(GL_RGBA8);
  // Made first, so that the read-back binds the other texture last.
  const GLuint other = storage(GL_TEXTURE_2D, GL_R32UI, 1, 2, 2);
  const GLuint image = storage(GL_TEXTURE_2D, GL_RGBA8, 1, 4, 4);
  fillImage(rgba8, image, 0, false, -1, GL_TEXTURE_2D, 4, 4, 1, 12);

  // A program that draws the read-back texture over the surface.
  const char* vs = "#version 310 es\nvoid main() {\n"
                   "  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 4.0 - 1.0;\n"
                   "  gl_Position = vec4(p, 0.0, 1.0);\n}\n";
  const char* fs = "#version 310 es\nprecision highp float;\nuniform highp sampler2D t;\nout vec4 c;\n"
                   "void main() { c = texelFetch(t, ivec2(gl_FragCoord.xy) % 4, 0); }\n";
  const GLuint program = gles::createProgram();
  const GLuint shaders[] = {compile(GL_VERTEX_SHADER, vs), compile(GL_FRAGMENT_SHADER, fs)};
  for (GLuint s : shaders) gles::attachShader(program, s);
  gles::linkProgram(program);
  GLuint buffers[3] = {};
  gles::genBuffers(3, buffers);
  for (GLuint b : buffers) {
    gles::bindBuffer(GL_ARRAY_BUFFER, b);
    gles::bufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
  }
  gles::useProgram(program);
  gles::bindTexture(GL_TEXTURE_2D, image);
  gles::bindBuffer(GL_ARRAY_BUFFER, buffers[2]);
  gles::bindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
  gles::bindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[1]);
  gles::bindImageTexture(0, other, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32UI);
  auto frame = [&] {
    std::vector<uint8_t> pixels(16 * 16 * 4);
    gles::clear(GL_COLOR_BUFFER_BIT);
    gles::drawArrays(GL_TRIANGLES, 0, 3);
    PPHost()->glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  const std::vector<uint8_t> before = frame();
  ASSERT_EQ(gles::getError(), static_cast<GLenum>(GL_NO_ERROR));
  gles::enable(0x7FFF);  // left for the application's next glGetError

  GLenum error = 0;
  const std::vector<SUpload> uploads = uploadsOf(snapshot(error));
  ASSERT_NE(find(uploads, image, GL_TEXTURE_2D), nullptr);
  EXPECT_EQ(find(uploads, image, GL_TEXTURE_2D)->bytes, expectedBytes(rgba8, 4, 4, 1, 12));
  EXPECT_EQ(error, static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(gles::getError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(driverInteger(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
  EXPECT_EQ(driverInteger(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffers[2]));
  EXPECT_EQ(driverInteger(GL_SHADER_STORAGE_BUFFER_BINDING), static_cast<GLint>(buffers[1]));
  EXPECT_EQ(driverIntegerAt(GL_SHADER_STORAGE_BUFFER_BINDING, 0), static_cast<GLint>(buffers[0]));
  EXPECT_EQ(driverIntegerAt(GL_IMAGE_BINDING_NAME, 0), static_cast<GLint>(other));
  EXPECT_EQ(driverIntegerAt(GL_IMAGE_BINDING_FORMAT, 0), GL_R32UI);
  EXPECT_EQ(driverIntegerAt(GL_IMAGE_BINDING_ACCESS, 0), GL_WRITE_ONLY);
  EXPECT_EQ(driverInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(image));
  EXPECT_EQ(frame(), before);
  EXPECT_EQ(gles::getError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
