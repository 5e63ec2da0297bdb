// The OpenGL ES 2 texture recorders on Mesa: this program is the application and calls the
// library's egl:: and gles:: entry functions in record mode (the vendor EGL stand-in as host,
// for its OpenGL ES 2-only configuration). It reads its own trace back and compares the level
// shadows with what the driver holds. Records are checked while recording (frame window open),
// shadows while tracking (before the start frame), as the frame window has it.
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "OlderDriver.h"
#include "EglTestSupport.h"
#include "GlesTestSupport.h"
#include "FakeEglMesa.h"
#include "TraceConfig.h"
#include "TraceReader.h"
#include "TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/Recorders.h"

using egltest::Phase;
using egltest::TraceTail;
using namespace glestest;
using moxtest::ByteCursor;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA);

constexpr uint16_t kBracket = 2;
constexpr uint16_t kCompressedTexImage2D = 2022;
constexpr uint16_t kDeleteTextures = 2031;
constexpr uint16_t kGenerateMipmap = 2051;
constexpr uint16_t kTexImage2D = 2106;
constexpr uint16_t kTexParameterf = 2107;
constexpr uint16_t kTexParameterfv = 2108;
constexpr uint16_t kTexParameteri = 2109;
constexpr uint16_t kTexParameteriv = 2110;
constexpr uint16_t kTexSubImage2D = 2111;
constexpr GLenum kEtc2Rgb8 = 0x9274;  // GL_COMPRESSED_RGB8_ETC2: 8 bytes per 4x4 block

// Two contexts made current through the library: OpenGL ES 3.0 (context API 3), and one on the
// configuration the stand-in then reports as OpenGL ES 2-only (context API 2). The driver gives
// both the same Mesa context kind; only the library's view of them differs.
struct Scene {
  void* display = nullptr;
  void* es3 = nullptr;
  void* es2 = nullptr;
  void* surface = nullptr;
  bool ok = false;
};

// Made while the state is tracked, so that the EGL model holds the surface too.
Scene makeScene() {
  Phase tracking(Phase::Tracking);
  Scene s;
  void* config = nullptr;
  if (!es3PbufferConfig(s.display, config)) return s;
  const int es3[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  s.es3 = egl::createContext(s.display, config, nullptr, es3);
  auto setEs2Only = egltest::FakeControl<MoxFakeSetEs2OnlyFn>(MOXFAKE_EGL_MESA, "moxfake_mesa_set_es2_only");
  if (!setEs2Only) return s;
  setEs2Only(config);
  const int es2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  s.es2 = egl::createContext(s.display, config, nullptr, es2);
  s.surface = smallPbuffer(s.display, config);
  s.ok = s.es3 && s.es2 && s.surface && egl::makeCurrent(s.display, s.surface, s.surface, s.es3);
  return s;
}

const Scene& scene() {
  static const Scene s = makeScene();
  return s;
}

// Each context modelled as a driver of the version it asks for gives it (Mesa gives 3.2): OpenGL
// ES 3.0 and, on the configuration reported without OpenGL ES 3, 2.0.
void use(void* context) {
  ASSERT_TRUE(egl::makeCurrent(scene().display, scene().surface, scene().surface, context));
  ASSERT_TRUE(moxtest::modelCurrentContextAs(context == scene().es2 ? 2 : 3));
}

GLuint newTexture() {
  GLuint name = 0;
  gles::genTextures(1, &name);
  return name;
}

// glTexImage2D and glTexSubImage2D records: error, flags, target, level, four integers,
// format, type, the pixels argument, and with capture the count and the bytes.
struct SImageRecord {
  uint32_t error = 0, flags = 0, target = 0;
  int32_t level = 0;
  int32_t fields[4] = {0, 0, 0, 0};
  uint32_t format = 0, type = 0;
  uint64_t pixels = 0;
  bool captured = false;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
  bool ok = false;
};

SImageRecord readImage(const TraceRecord& r, bool compressed = false) {
  SImageRecord out;
  ByteCursor c(r.payload);
  out.error = c.u32();
  out.flags = c.u32();
  out.target = c.u32();
  out.level = static_cast<int32_t>(c.u32());
  for (int32_t& f : out.fields) f = static_cast<int32_t>(c.u32());
  out.format = c.u32();
  out.type = c.u32();
  out.pixels = c.u64();
  if (c.ok() && !c.atEnd()) {
    out.captured = true;
    out.count = c.u32();
    if (compressed) {
      size_t used = 0;
      out.ok = c.ok() && TraceReader::inflateAt(r.payload, c.position(), out.bytes, used) &&
               c.position() + used == r.payload.size();
      return out;
    }
    c.bytes(out.count, out.bytes);
  }
  out.ok = c.ok() && c.atEnd();
  return out;
}

class Es2Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene().ok);
    use(scene().es3);
  }
  void TearDown() override { EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError()); }
};

// ---------------------------------------------------------------------------------------------
// Uploads

// The record counts the padded image of the driver's unpack state but reads only what the call
// reads (the client bytes end at an inaccessible page); the level keeps the same block.
TEST_F(Es2Textures, UploadsRecordTheBytesTheyReadAndTheLevelKeepsThem) {
  struct Case {
    const char* what;
    GLenum target;
    GLsizei width, height;
    GLint alignment;
    uint32_t count;  // the padded image
    uint32_t read;   // what the call reads
    int face;
  };
  const Case cases[] = {
      {"2D, alignment 4", GL_TEXTURE_2D, 3, 2, 4, 24, 24, 0},
      {"2D, alignment 8", GL_TEXTURE_2D, 3, 2, 8, 32, 28, 0},
      {"cube face -Y", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 3, 3, 8, 48, 44, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const GLenum bindTarget = k.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
    const std::vector<uint8_t> bytes = pattern(k.read, 0x31);
    GuardedBytes client(bytes);
    const GLuint texture = newTexture();
    auto upload = [&] {
      gles::bindTexture(bindTarget, texture);
      gles::pixelStorei(GL_UNPACK_ALIGNMENT, k.alignment);
      gles::texImage2D(k.target, 0, GL_RGBA, k.width, k.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
    };
    std::vector<uint8_t> recorded = bytes;
    recorded.resize(k.count, 0);
    {
      Phase recording(Phase::Recording);
      TraceTail tail;
      upload();
      const TraceRecord r = only(tail, kTexImage2D);
      EXPECT_EQ(52u + k.count, r.payload.size());
      const SImageRecord image = readImage(r);
      ASSERT_TRUE(image.ok);
      EXPECT_EQ(0u, image.error);
      EXPECT_EQ(0u, image.flags);
      EXPECT_EQ(k.target, image.target);
      EXPECT_EQ(GL_RGBA, image.fields[0]);
      EXPECT_EQ(k.width, image.fields[1]);
      EXPECT_EQ(k.height, image.fields[2]);
      EXPECT_EQ(0, image.fields[3]);
      EXPECT_EQ(addressOf(client.data()), image.pixels);
      EXPECT_EQ(k.count, image.count);
      EXPECT_EQ(recorded, image.bytes);
    }
    Phase tracking(Phase::Tracking);
    upload();
    const TextureDefinition* level = levelOf(texture, k.face);
    ASSERT_NE(nullptr, level);
    EXPECT_EQ(k.target, level->imageTarget);
    EXPECT_EQ(bindTarget, level->bindTarget);
    EXPECT_EQ(texture, level->name);
    EXPECT_EQ(static_cast<uint32_t>(GL_RGBA), level->format);
    EXPECT_EQ(static_cast<uint32_t>(GL_UNSIGNED_BYTE), level->type);
    EXPECT_EQ(k.width, level->width);
    EXPECT_EQ(k.alignment, level->unpackAlignment);
    EXPECT_EQ(static_cast<int32_t>(k.count), level->dataSize);
    EXPECT_EQ(recorded, copyOf(level));
  }
}

// Without pixels the record carries count 0 and the level its size but no copy; a later
// sub-image makes a zero-filled copy holding the rectangle (4 x 4 level, rows of 16 bytes:
// bytes 20..27 and 36..43).
TEST_F(Es2Textures, ALevelWithoutPixelsGetsAZeroFilledCopyAtItsFirstSubImage) {
  const GLuint texture = newTexture();
  gles::bindTexture(GL_TEXTURE_2D, texture);
  {
    Phase recording(Phase::Recording);
    TraceTail tail;
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const SImageRecord image = readImage(only(tail, kTexImage2D));
    ASSERT_TRUE(image.ok);
    EXPECT_TRUE(image.captured);
    EXPECT_EQ(0u, image.count);
    EXPECT_EQ(0u, image.pixels);
  }
  Phase tracking(Phase::Tracking);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  const TextureDefinition* level = levelOf(texture);
  ASSERT_NE(nullptr, level);
  EXPECT_EQ(64, level->dataSize);
  EXPECT_FALSE(level->data);

  const std::vector<uint8_t> q = pattern(16, 0x80);
  gles::texSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, q.data());
  std::vector<uint8_t> expected(64, 0);
  std::copy(q.begin(), q.begin() + 8, expected.begin() + 20);
  std::copy(q.begin() + 8, q.end(), expected.begin() + 36);
  EXPECT_EQ(expected, copyOf(levelOf(texture)));
}

// With UseCompression the image blocks of glTexImage2D and glCompressedTexImage2D are deflated
// and inflate to the application's bytes.
TEST_F(Es2Textures, CompressedRecordsInflateToTheApplicationsBytes) {
  Phase recording(Phase::Recording);
  CTraceConfig::setUseCompression(true);
  const std::vector<uint8_t> pixels = pattern(8 * 8 * 4, 3);
  const std::vector<uint8_t> blocks = pattern(32, 9);
  const GLuint textures[2] = {newTexture(), newTexture()};
  TraceTail tail;
  gles::bindTexture(GL_TEXTURE_2D, textures[0]);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  gles::bindTexture(GL_TEXTURE_2D, textures[1]);
  gles::compressedTexImage2D(GL_TEXTURE_2D, 0, kEtc2Rgb8, 8, 8, 0, 32, blocks.data());
  CTraceConfig::setUseCompression(false);

  const SImageRecord image = readImage(only(tail, kTexImage2D), true);
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(256u, image.count);
  EXPECT_EQ(pixels, image.bytes);

  const TraceRecord compressed = only(tail, kCompressedTexImage2D);
  ByteCursor c(compressed.payload);
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(0u, c.u32()) << "flags";
  EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE_2D), c.u32());
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(kEtc2Rgb8, c.u32());
  EXPECT_EQ(8u, c.u32());
  EXPECT_EQ(8u, c.u32());
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(32u, c.u32());
  EXPECT_EQ(addressOf(blocks.data()), c.u64());
  EXPECT_EQ(32u, c.u32());
  std::vector<uint8_t> inflated;
  size_t used = 0;
  ASSERT_TRUE(TraceReader::inflateAt(compressed.payload, c.position(), inflated, used));
  EXPECT_EQ(blocks, inflated);
  EXPECT_EQ(compressed.payload.size(), c.position() + used);
}

// ---------------------------------------------------------------------------------------------
// Level copies against the driver

// A level as the driver holds it, read through the host table (not recorded) into RGBA bytes.
std::vector<uint8_t> driverLevel(GLenum target, GLuint texture, int width, int height) {
  GLESPPHost* host = PPHost();
  GLint framebuffer = 0;
  host->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  GLuint read = 0;
  host->glGenFramebuffers(1, &read);
  host->glBindFramebuffer(GL_FRAMEBUFFER, read);
  host->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  if (host->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    host->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  } else {
    pixels.clear();
  }
  host->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  host->glDeleteFramebuffers(1, &read);
  return pixels;
}

// A level's copy as RGBA bytes, from the copy's own format and type (rows at its alignment).
std::vector<uint8_t> copyAsRgba(const TextureDefinition& level) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> copy = copyOf(&level);
  const int bytesPerPixel = level.type == GL_UNSIGNED_BYTE ? (level.format == GL_RGB ? 3 : 4) : 2;
  const int a = level.unpackAlignment;
  const int stride = (level.width * bytesPerPixel + a - 1) / a * a;
  for (int y = 0; y < level.height; ++y) {
    for (int x = 0; x < level.width; ++x) {
      const size_t at = static_cast<size_t>(y * stride + x * bytesPerPixel);
      if (at + bytesPerPixel > copy.size()) return {};
      const uint8_t* p = &copy[at];
      if (level.type == GL_UNSIGNED_SHORT_4_4_4_4) {
        const unsigned v = p[0] | p[1] << 8;
        for (int shift : {12, 8, 4, 0}) out.push_back(static_cast<uint8_t>(((v >> shift) & 0xF) * 17));
      } else {
        out.insert(out.end(), p, p + bytesPerPixel);
        if (bytesPerPixel == 3) out.push_back(255);
      }
    }
  }
  return out;
}

// Within one step of the coarsest channel of the copy (4-bit channels: 17).
::testing::AssertionResult sameWithin(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int step) {
  if (a.size() != b.size() || a.empty()) {
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > step) {
      return ::testing::AssertionFailure() << "byte " << i << ": " << int(a[i]) << " and " << int(b[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Es2Textures, EachLevelsCopyEqualsWhatTheDriverHolds) {
  Phase tracking(Phase::Tracking);
  struct Texture {
    const char* what;
    GLenum bindTarget, imageTarget;
    GLenum type;  // of the level
    GLenum format;
    GLint alignment;
    int face;
    int step;  // quantisation of the level's type
    GLuint name;
  };
  Texture textures[] = {
      {"RGBA bytes", GL_TEXTURE_2D, GL_TEXTURE_2D, GL_UNSIGNED_BYTE, GL_RGBA, 4, 0, 0, 0},
      {"RGB bytes at alignment 1", GL_TEXTURE_2D, GL_TEXTURE_2D, GL_UNSIGNED_BYTE, GL_RGB, 1, 0, 0, 0},
      {"RGBA 4444", GL_TEXTURE_2D, GL_TEXTURE_2D, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA, 2, 0, 17, 0},
      {"cube face +Z", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_UNSIGNED_BYTE, GL_RGBA, 4, 4, 0, 0},
  };
  auto check = [&](const char* when) {
    for (const Texture& t : textures) {
      const TextureDefinition* level = levelOf(t.name, t.face);
      ASSERT_NE(nullptr, level) << t.what << " " << when;
      EXPECT_TRUE(sameWithin(copyAsRgba(*level), driverLevel(t.imageTarget, t.name, 5, 5), t.step))
          << t.what << " " << when;
    }
  };
  // 5 x 5 images, so that rows are padded unless the alignment is 1.
  for (Texture& t : textures) {
    t.name = newTexture();
    gles::bindTexture(t.bindTarget, t.name);
    gles::pixelStorei(GL_UNPACK_ALIGNMENT, t.alignment);
    if (t.bindTarget == GL_TEXTURE_CUBE_MAP) {
      for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face) {
        const std::vector<uint8_t> bytes = pattern(5 * 5 * 4, static_cast<uint8_t>(face));
        gles::texImage2D(face, 0, t.format, 5, 5, 0, t.format, t.type, bytes.data());
      }
    } else {
      const std::vector<uint8_t> bytes = pattern(200, static_cast<uint8_t>(t.type));
      gles::texImage2D(t.imageTarget, 0, t.format, 5, 5, 0, t.format, t.type, bytes.data());
    }
  }
  check("after the uploads");

  // Sub-images in the level's own layout, and for the 4444 level in bytes, converted.
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const std::vector<uint8_t> rgba = pattern(3 * 2 * 4, 0xC0);
  gles::bindTexture(GL_TEXTURE_2D, textures[0].name);
  gles::texSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  gles::bindTexture(GL_TEXTURE_2D, textures[2].name);
  gles::texSubImage2D(GL_TEXTURE_2D, 0, 2, 1, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  gles::bindTexture(GL_TEXTURE_CUBE_MAP, textures[3].name);
  gles::texSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::vector<uint8_t> rgb = pattern(2 * 3 * 3, 0x50);
  gles::bindTexture(GL_TEXTURE_2D, textures[1].name);
  gles::texSubImage2D(GL_TEXTURE_2D, 0, 3, 2, 2, 3, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  check("after the sub-images");

  gles::bindTexture(GL_TEXTURE_2D, textures[0].name);
  gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gles::generateMipmap(GL_TEXTURE_2D);
  check("after a parameter change and mipmap generation");
  EXPECT_TRUE(levelOf(textures[0].name)->generateMipmap);
  EXPECT_EQ(GL_NEAREST, levelOf(textures[0].name)->parameters[0]);
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// ---------------------------------------------------------------------------------------------
// Pixel-unpack buffers (OpenGL ES 3.0)

TEST_F(Es2Textures, UploadsFromAnUnpackBufferRecordTheOffsetAndCopyFromItsShadow) {
  const std::vector<uint8_t> contents = pattern(64, 0x11);
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  const GLuint texture = newTexture();
  auto prepare = [&] {
    gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    gles::bufferData(GL_PIXEL_UNPACK_BUFFER, 64, contents.data(), GL_STATIC_DRAW);
    gles::bindTexture(GL_TEXTURE_2D, texture);
  };
  const void* offset8 = reinterpret_cast<const void*>(8);
  {
    Phase recording(Phase::Recording);
    prepare();
    TraceTail tail;
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, offset8);
    gles::texSubImage2D(GL_TEXTURE_2D, 0, 1, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, offset8);
    gles::compressedTexImage2D(GL_TEXTURE_2D, 0, kEtc2Rgb8, 4, 4, 0, 8, offset8);
    for (uint16_t id : {kTexImage2D, kTexSubImage2D}) {
      const TraceRecord r = only(tail, id);
      const SImageRecord image = readImage(r);
      EXPECT_TRUE(image.ok && !image.captured) << id;
      EXPECT_EQ(48u, r.payload.size()) << id;
      EXPECT_EQ(1u, image.flags) << id;
      EXPECT_EQ(8u, image.pixels) << id;
    }
    const TraceRecord compressed = only(tail, kCompressedTexImage2D);
    ASSERT_EQ(44u, compressed.payload.size());
    ByteCursor c(compressed.payload);
    c.skip(4);
    EXPECT_EQ(1u, c.u32());
    c.skip(28);
    EXPECT_EQ(8u, c.u64());
  }
  Phase tracking(Phase::Tracking);
  prepare();
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, offset8);
  EXPECT_EQ(std::vector<uint8_t>(contents.begin() + 8, contents.begin() + 24), copyOf(levelOf(texture)));
  // 3 x 2 at alignment 8 reads 28 bytes, which the driver finds in the buffer from offset 36,
  // but the padded image of 32 does not fit: the level has its size and no copy.
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 8);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(36));
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  ASSERT_NE(nullptr, levelOf(texture));
  EXPECT_EQ(32, levelOf(texture)->dataSize);
  EXPECT_FALSE(levelOf(texture)->data);
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gles::deleteBuffers(1, &buffer);
}

// The host's glTexImage2D, replaced for one call by one that opens and closes a snapshot on
// this thread before the driver runs: the call's decision came before that snapshot, its state
// update after it.
decltype(GLESPPHost::glTexImage2D) g_realTexImage2D = nullptr;
void GL_APIENTRY texImage2DAcrossASnapshot(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                          GLsizei height, GLint border, GLenum format, GLenum type,
                                          const void* pixels) {
  { CTraceRecordManager::CSnapshotWindow snapshot(true); }
  g_realTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

// A call that a snapshot passed between its decision and its state update is saved after the
// snapshot. When the driver refuses such an upload with an unpack buffer bound, the tracked
// binding still marks the data argument as an offset: nothing is read at that address (it is
// not mapped memory).
TEST_F(Es2Textures, ARefusedUploadFromAnUnpackBufferReadsNoClientMemory) {
  Phase tracking(Phase::Tracking);
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  gles::bufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  const GLuint texture = newTexture();
  gles::bindTexture(GL_TEXTURE_2D, texture);
  const void* beyond = reinterpret_cast<const void*>(0x1000);

  TraceTail tail;
  GLESPPHost* host = PPHost();
  g_realTexImage2D = host->glTexImage2D;
  host->glTexImage2D = texImage2DAcrossASnapshot;
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, beyond);
  host->glTexImage2D = g_realTexImage2D;
  EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), gles::getError());

  const std::vector<TraceRecord> all = tail.allRecords();
  std::vector<uint16_t> ids;
  for (const TraceRecord& r : all) {
    if (r.id != 1) ids.push_back(r.id);
  }
  // The snapshot opened inside the driver call (its brackets only: no writer runs here), then
  // this thread's state, then the call.
  ASSERT_EQ((std::vector<uint16_t>{kBracket, kBracket, kBracket, 1030, 1018, 1029, kBracket, kTexImage2D}), ids);
  const SImageRecord image = readImage(all.back());
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(static_cast<uint32_t>(GL_INVALID_OPERATION), image.error);
  EXPECT_EQ(1u, image.flags);
  EXPECT_FALSE(image.captured);
  EXPECT_EQ(0x1000u, image.pixels);
  EXPECT_EQ(nullptr, levelOf(texture));

  gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gles::deleteBuffers(1, &buffer);
}

// ---------------------------------------------------------------------------------------------
// Parameters, deletion, mipmaps

TEST_F(Es2Textures, ParametersLiveOnLevelZeroOfFaceZero) {
  Phase tracking(Phase::Tracking);
  const GLuint texture = newTexture();
  gles::bindTexture(GL_TEXTURE_2D, texture);
  gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  const std::vector<uint8_t> bytes = pattern(16, 1);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  ASSERT_NE(nullptr, levelOf(texture));
  EXPECT_EQ(GL_CLAMP_TO_EDGE, levelOf(texture)->parameters[2]) << "kept across the upload";

  const GLint nearest = GL_NEAREST;
  const GLfloat mirrored = GL_MIRRORED_REPEAT;
  struct Case {
    const char* what;
    std::function<void()> call;
    int index;  // -1: no parameter changes
    int32_t value;
  };
  const Case cases[] = {
      {"glTexParameterf MAX_LOD 3.7", [] { gles::texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 3.7f); }, 8, 3},
      {"glTexParameterf MIN_LOD -2.5", [] { gles::texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, -2.5f); }, 7, 0},
      {"glTexParameteriv MAG_FILTER", [&] { gles::texParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &nearest); }, 1,
       GL_NEAREST},
      {"glTexParameterfv WRAP_T", [&] { gles::texParameterfv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &mirrored); }, 3,
       GL_MIRRORED_REPEAT},
      {"glTexParameteri COMPARE_FUNC", [] { gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LESS); },
       5, GL_LESS},
      {"a parameter the shadow does not keep",
       [] { gles::texParameteri(GL_TEXTURE_2D, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX); }, -1, 0},
  };
  for (const Case& k : cases) {
    std::vector<int32_t> expected(levelOf(texture)->parameters, levelOf(texture)->parameters + 15);
    if (k.index >= 0) expected[k.index] = k.value;
    k.call();
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError()) << k.what;
    EXPECT_EQ(expected, std::vector<int32_t>(levelOf(texture)->parameters, levelOf(texture)->parameters + 15))
        << k.what;
  }
  // A new texture's level has the defaults, GL_TEXTURE_COMPARE_FUNC GL_ALWAYS among them.
  const GLuint fresh = newTexture();
  gles::bindTexture(GL_TEXTURE_2D, fresh);
  gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  EXPECT_EQ((std::vector<int32_t>{GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT, 0, GL_ALWAYS, GL_NONE,
                                  -1000, 1000, 1000, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_REPEAT}),
            std::vector<int32_t>(levelOf(fresh)->parameters, levelOf(fresh)->parameters + 15));
}

TEST_F(Es2Textures, ParameterRecordsCarryTheirValues) {
  Phase recording(Phase::Recording);
  const GLuint texture = newTexture();
  gles::bindTexture(GL_TEXTURE_2D, texture);
  const GLfloat border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const GLint filter = GL_NEAREST;
  TraceTail tail;
  gles::texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 3.7f);
  gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gles::texParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  gles::texParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  gles::generateMipmap(GL_TEXTURE_2D);
  gles::getError();  // no image to generate from

  auto bytesOf = [](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
  };
  auto scalar = [&](uint32_t target, uint32_t pname, const void* value) {
    std::vector<uint8_t> out(16, 0);
    std::memcpy(&out[4], &target, 4);
    std::memcpy(&out[8], &pname, 4);
    std::memcpy(&out[12], value, 4);
    return out;
  };
  const float lod = 3.7f;
  const GLint clamp = GL_CLAMP_TO_EDGE;
  EXPECT_EQ(scalar(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, &lod), only(tail, kTexParameterf).payload);
  EXPECT_EQ(scalar(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &clamp), only(tail, kTexParameteri).payload);

  struct Vector {
    uint16_t id;
    GLenum pname;
    const void* values;
    uint32_t count;
  };
  for (const Vector& v : {Vector{kTexParameterfv, GL_TEXTURE_BORDER_COLOR, border, 4},
                          Vector{kTexParameteriv, GL_TEXTURE_MIN_FILTER, &filter, 1}}) {
    const TraceRecord r = only(tail, v.id);
    ByteCursor c(r.payload);
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE_2D), c.u32());
    EXPECT_EQ(v.pname, c.u32());
    EXPECT_EQ(addressOf(v.values), c.u64());
    EXPECT_EQ(v.count, c.u32());
    std::vector<uint8_t> values;
    c.bytes(v.count * 4, values);
    EXPECT_EQ(bytesOf(v.values, v.count * 4), values);
    EXPECT_TRUE(c.ok() && c.atEnd());
  }
  const TraceRecord mipmap = only(tail, kGenerateMipmap);
  ASSERT_EQ(8u, mipmap.payload.size());
  uint32_t target = 0;
  std::memcpy(&target, &mipmap.payload[4], 4);
  EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE_2D), target);
}

TEST_F(Es2Textures, DeletionUnbindsEveryUnitAndDropsTheShadowButSkipsNameZero) {
  const std::vector<uint8_t> bytes = pattern(16, 2);
  const GLuint texture = newTexture();
  {
    Phase tracking(Phase::Tracking);
    for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE0}) {
      gles::activeTexture(unit);
      gles::bindTexture(GL_TEXTURE_2D, texture);
    }
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // With nothing bound, mipmap generation marks the default texture 0.
    gles::activeTexture(GL_TEXTURE1);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    gles::generateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
    ASSERT_NE(nullptr, levelOf(0));
    EXPECT_TRUE(levelOf(0)->generateMipmap);
    gles::activeTexture(GL_TEXTURE0);
    ASSERT_NE(nullptr, levelOf(texture));
    ASSERT_EQ(texture, tracker().textureUnits[3].bindings[GL_TEXTURE_2D]);
  }
  const GLuint names[2] = {texture, 0};
  TraceTail tail;
  {
    Phase tracking(Phase::Tracking);
    gles::deleteTextures(2, names);
  }
  EXPECT_EQ(0u, tracker().textureUnits[0].bindings[GL_TEXTURE_2D]);
  EXPECT_EQ(0u, tracker().textureUnits[3].bindings[GL_TEXTURE_2D]);
  EXPECT_EQ(0u, tracker().resources()->textures.count(texture));
  EXPECT_NE(nullptr, levelOf(0)) << "name 0 is skipped";

  Phase recording(Phase::Recording);
  gles::deleteTextures(2, names);
  const TraceRecord r = only(tail, kDeleteTextures);
  ByteCursor c(r.payload);
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(2u, c.u32());
  EXPECT_EQ(addressOf(names), c.u64());
  EXPECT_EQ(2u, c.u32());
  EXPECT_EQ(texture, c.u32());
  EXPECT_EQ(0u, c.u32());
  EXPECT_TRUE(c.ok() && c.atEnd());
}

// ---------------------------------------------------------------------------------------------
// The driver's unpack state in the record

// The record sizes the image from the driver's unpack state: the alignment always, the row
// length and skips only on OpenGL ES 3.0 and later contexts (OpenGL ES 2.0 has none of them).
TEST_F(Es2Textures, TheRecordReadsRowLengthAndSkipsOnlyFromOpenGLES3Contexts) {
  Phase recording(Phase::Recording);
  struct Case {
    const char* what;
    void* context;
    GLint rowLength, skipRows, skipPixels;
    uint32_t count;
    uint32_t read;  // the rest of the count is the last row's unread tail, written as zeros
  };
  const Case cases[] = {
      {"ES3, row length 8", scene().es3, 8, 0, 0, 8 * 4 * 2, 8 * 4 + 2 * 4},
      {"ES3, skip one row and two pixels", scene().es3, 0, 1, 2, 2 * 4 + 8 * 3, 2 * 4 + 8 * 3},
      {"ES2, row length 8", scene().es2, 8, 0, 0, 16, 16},
      {"ES2, skips", scene().es2, 0, 1, 2, 16, 16},
  };
  const std::vector<uint8_t> bytes = pattern(128, 5);
  for (const Case& k : cases) {
    use(k.context);
    const GLuint texture = newTexture();
    gles::bindTexture(GL_TEXTURE_2D, texture);
    // Set in the driver only: what the record reads is the driver's state.
    PPHost()->glPixelStorei(GL_UNPACK_ROW_LENGTH, k.rowLength);
    PPHost()->glPixelStorei(GL_UNPACK_SKIP_ROWS, k.skipRows);
    PPHost()->glPixelStorei(GL_UNPACK_SKIP_PIXELS, k.skipPixels);
    TraceTail tail;
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    const SImageRecord image = readImage(only(tail, kTexImage2D));
    EXPECT_TRUE(image.ok) << k.what;
    EXPECT_EQ(k.count, image.count) << k.what;
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + k.read);
    expected.resize(k.count, 0);
    EXPECT_EQ(expected, image.bytes) << k.what;
    PPHost()->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    PPHost()->glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    PPHost()->glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError()) << k.what;
  }
  use(scene().es3);
}

// ---------------------------------------------------------------------------------------------
// Sub-images that do not fit the level's copy

TEST_F(Es2Textures, SubImagesThatDoNotFitTheCopyLeaveItAlone) {
  Phase tracking(Phase::Tracking);
  const std::vector<uint8_t> q = pattern(64, 0x40);
  struct Case {
    const char* what;
    // The first sub-image after a 16 x 16 glCopyTexImage2D, which the shadow does not follow:
    // it makes the copy, sized from the call.
    GLint x0, y0;
    GLsizei w0, h0;
    // A second one, which the driver accepts; 0 x 0: none.
    GLint x1, y1;
    GLsizei w1, h1;
    const char* message;
    std::vector<uint8_t> copy;
  };
  const Case cases[] = {
      {"rectangle beyond a copy sized from the call", 8, 8, 4, 4, 0, 0, 0, 0, "Width", std::vector<uint8_t>(64, 0)},
      {"wider than the level", 0, 0, 2, 2, 0, 0, 4, 2, "Width",
       std::vector<uint8_t>(q.begin(), q.begin() + 16)},
      {"taller than the level", 0, 0, 2, 2, 0, 1, 2, 2, "Height",
       std::vector<uint8_t>(q.begin(), q.begin() + 16)},
  };
  for (const Case& k : cases) {
    const GLuint texture = newTexture();
    gles::bindTexture(GL_TEXTURE_2D, texture);
    gles::copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 16, 16, 0);
    testing::internal::CaptureStdout();
    gles::texSubImage2D(GL_TEXTURE_2D, 0, k.x0, k.y0, k.w0, k.h0, GL_RGBA, GL_UNSIGNED_BYTE, q.data());
    if (k.w1) gles::texSubImage2D(GL_TEXTURE_2D, 0, k.x1, k.y1, k.w1, k.h1, GL_RGBA, GL_UNSIGNED_BYTE, q.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError()) << k.what;
    EXPECT_EQ("ERROR: textureSubImage: " + std::string(k.message) + " is out of bounds.\n", out) << k.what;
    EXPECT_EQ(k.copy, copyOf(levelOf(texture))) << k.what;
  }
}

// ---------------------------------------------------------------------------------------------
// As the snapshot calls them, and outside record mode

// Counts the host calls of the texture functions while they are replaced.
int g_hostCalls = 0;
struct SHostSwap {
  SHostSwap() {
    GLESPPHost* h = PPHost();
    saved = *h;
    h->glTexImage2D = [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) { ++g_hostCalls; };
    h->glTexSubImage2D = [](GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {
      ++g_hostCalls;
    };
    h->glCompressedTexImage2D = [](GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) {
      ++g_hostCalls;
    };
    h->glTexParameterf = [](GLenum, GLenum, GLfloat) { ++g_hostCalls; };
    h->glTexParameterfv = [](GLenum, GLenum, const GLfloat*) { ++g_hostCalls; };
    h->glTexParameteri = [](GLenum, GLenum, GLint) { ++g_hostCalls; };
    h->glTexParameteriv = [](GLenum, GLenum, const GLint*) { ++g_hostCalls; };
    h->glGenerateMipmap = [](GLenum) { ++g_hostCalls; };
    h->glDeleteTextures = [](GLsizei, const GLuint*) { ++g_hostCalls; };
  }
  ~SHostSwap() {
    GLESPPHost* h = PPHost();
    h->glTexImage2D = saved.glTexImage2D;
    h->glTexSubImage2D = saved.glTexSubImage2D;
    h->glCompressedTexImage2D = saved.glCompressedTexImage2D;
    h->glTexParameterf = saved.glTexParameterf;
    h->glTexParameterfv = saved.glTexParameterfv;
    h->glTexParameteri = saved.glTexParameteri;
    h->glTexParameteriv = saved.glTexParameteriv;
    h->glGenerateMipmap = saved.glGenerateMipmap;
    h->glDeleteTextures = saved.glDeleteTextures;
  }
  struct Slots {
    decltype(GLESPPHost::glTexImage2D) glTexImage2D;
    decltype(GLESPPHost::glTexSubImage2D) glTexSubImage2D;
    decltype(GLESPPHost::glCompressedTexImage2D) glCompressedTexImage2D;
    decltype(GLESPPHost::glTexParameterf) glTexParameterf;
    decltype(GLESPPHost::glTexParameterfv) glTexParameterfv;
    decltype(GLESPPHost::glTexParameteri) glTexParameteri;
    decltype(GLESPPHost::glTexParameteriv) glTexParameteriv;
    decltype(GLESPPHost::glGenerateMipmap) glGenerateMipmap;
    decltype(GLESPPHost::glDeleteTextures) glDeleteTextures;
    Slots& operator=(const GLESPPHost& h) {
      glTexImage2D = h.glTexImage2D;
      glTexSubImage2D = h.glTexSubImage2D;
      glCompressedTexImage2D = h.glCompressedTexImage2D;
      glTexParameterf = h.glTexParameterf;
      glTexParameterfv = h.glTexParameterfv;
      glTexParameteri = h.glTexParameteri;
      glTexParameteriv = h.glTexParameteriv;
      glGenerateMipmap = h.glGenerateMipmap;
      glDeleteTextures = h.glDeleteTextures;
      return *this;
    }
  } saved;
};

// What the texture shadow holds, for before/after comparisons.
std::string shadowSummary() {
  std::string out;
  for (const auto& t : tracker().resources()->textures) {
    for (const auto& f : t.second) {
      for (const auto& l : f.second) {
        const TextureDefinition& d = l.second;
        out += std::to_string(t.first) + "/" + std::to_string(f.first) + "/" + std::to_string(l.first) + ":" +
               std::to_string(d.width) + "x" + std::to_string(d.height) + " " + std::to_string(d.dataSize) + " " +
               std::to_string(d.generateMipmap) + " [";
        for (int32_t p : d.parameters) out += std::to_string(p) + " ";
        for (uint8_t b : copyOf(&d)) out += std::to_string(b) + ",";
        out += "]\n";
      }
    }
  }
  return out;
}

// Called as the state snapshot calls them: no driver call, records with error 0, the shadow as
// it was. glTexImage2D's trailing size is the byte count whatever the unpack state;
// glTexSubImage2D with the unpack state set to the level's stored values records its size.
TEST_F(Es2Textures, UnderASnapshotTheRecordersOnlyRecord) {
  const GLuint texture = newTexture();
  const std::vector<uint8_t> bytes = pattern(28, 4);
  {
    Phase tracking(Phase::Tracking);
    gles::bindTexture(GL_TEXTURE_2D, texture);
    gles::pixelStorei(GL_UNPACK_ALIGNMENT, 8);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  const TextureDefinition* level = levelOf(texture);
  ASSERT_NE(nullptr, level);
  ASSERT_EQ(32, level->dataSize);
  const std::string before = shadowSummary();
  const std::vector<uint8_t> block = pattern(1000, 6);
  const GLfloat f = 2.0f;
  const GLint i = GL_LINEAR;
  const GLuint names[1] = {texture};

  Phase tracking(Phase::Tracking);
  TraceTail tail;
  {
    SHostSwap swap;
    g_hostCalls = 0;
    CTraceRecordManager::CSnapshotWindow snapshot(true);
    Es2::_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, block.data(), 1000);
    PPHost()->glPixelStorei(GL_UNPACK_ALIGNMENT, level->unpackAlignment);
    Es2::_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, level->data.get());
    PPHost()->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    Es2::_glCompressedTexImage2D(GL_TEXTURE_2D, 1, kEtc2Rgb8, 4, 4, 0, 8, block.data());
    Es2::_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, 1.0f);
    Es2::_glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, &f);
    Es2::_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    Es2::_glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &i);
    Es2::_glGenerateMipmap(GL_TEXTURE_2D);
    Es2::_glDeleteTextures(1, names);
    EXPECT_EQ(0, g_hostCalls);
  }
  EXPECT_EQ(before, shadowSummary());
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());

  std::vector<uint16_t> ids;
  for (const TraceRecord& r : tail.records()) {
    ids.push_back(r.id);
    uint32_t error = 1;
    ASSERT_GE(r.payload.size(), 4u);
    std::memcpy(&error, r.payload.data(), 4);
    EXPECT_EQ(0u, error) << r.id;
  }
  EXPECT_EQ((std::vector<uint16_t>{kTexImage2D, kTexSubImage2D, kCompressedTexImage2D, kTexParameterf,
                                   kTexParameterfv, kTexParameteri, kTexParameteriv, kGenerateMipmap,
                                   kDeleteTextures}),
            ids);
  const SImageRecord image = readImage(only(tail, kTexImage2D));
  EXPECT_EQ(1000u, image.count);
  EXPECT_EQ(block, image.bytes);
  const SImageRecord sub = readImage(only(tail, kTexSubImage2D));
  EXPECT_EQ(32u, sub.count);
  EXPECT_EQ(copyOf(level), sub.bytes);
}

// Pass-through and profile mode write nothing and leave the shadow alone.
TEST_F(Es2Textures, PassThroughAndProfileModeRecordAndTrackNothing) {
  const std::vector<uint8_t> bytes = pattern(16, 8);
  const GLuint texture = newTexture();
  {
    Phase tracking(Phase::Tracking);
    gles::bindTexture(GL_TEXTURE_2D, texture);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  }
  const std::string before = shadowSummary();
  Phase tracking(Phase::Tracking);
  CTraceConfig::Data* d = CTraceConfig::getData();
  for (const bool profile : {false, true}) {
    SCOPED_TRACE(profile ? "profile" : "pass-through");
    d->m_mode = profile ? 1 : 0;
    d->m_profilingEnabled = profile;
    TraceTail tail;
    const std::vector<uint8_t> other = pattern(16, 9);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, other.data());
    gles::texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, other.data());
    gles::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gles::generateMipmap(GL_TEXTURE_2D);
    d->m_mode = 2;
    d->m_profilingEnabled = false;
    EXPECT_TRUE(tail.records().empty());
    EXPECT_EQ(before, shadowSummary());
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
}

}  // namespace
