// The GL_OES_texture_3D recorders on Mesa, through the extension stand-in's host libraries, which
// forward every call to Mesa and count them. Client arrays are exactly as large as GL reads and
// end at an inaccessible page.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ExtInProcess.h"

using exttest::address;
using exttest::CContexts;
using exttest::driverCalls;
using exttest::recorded;
using exttest::SCalls;
using glestest::GuardedBytes;
using glestest::pattern;
using moxtest::Payload;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env =
    egltest::MakeEnvironment(MOXFAKE_EXT_EGL, exttest::standInEs2Host());

constexpr uint16_t kTexImage3D = 4128;
constexpr uint16_t kTexSubImage3D = 4129;
constexpr uint16_t kCopyTexSubImage3D = 4130;
constexpr uint16_t kCompressedTexImage3D = 4131;
constexpr uint16_t kCompressedTexSubImage3D = 4132;
constexpr uint16_t kFramebufferTexture3D = 4133;
constexpr GLenum kEtc2Rgba8 = 0x9278;  // GL_COMPRESSED_RGBA8_ETC2_EAC: 16 bytes per 4 x 4 block

CContexts& contexts() {
  static CContexts c(MOXFAKE_EXT_EGL);
  return c;
}

void unpack(GLint alignment, GLint rowLength = 0, GLint skipPixels = 0, GLint skipRows = 0, GLint imageHeight = 0,
            GLint skipImages = 0) {
  PPHost()->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  PPHost()->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  PPHost()->glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
  PPHost()->glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
  PPHost()->glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, imageHeight);
  PPHost()->glPixelStorei(GL_UNPACK_SKIP_IMAGES, skipImages);
}

// The texels of layer z of the bound 3D texture, read through a framebuffer the recorder of
// glFramebufferTexture3DOES attaches it to.
std::vector<uint8_t> layer(GLuint texture, GLint z, GLsizei width, GLsizei height) {
  GLuint fbo = 0;
  PPHost()->glGenFramebuffers(1, &fbo);
  PPHost()->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  ext::FramebufferTexture3DOES(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D_OES, texture, 0, z);
  std::vector<uint8_t> texels(static_cast<size_t>(width * height * 4));
  PPHost()->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  PPHost()->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  PPHost()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  PPHost()->glDeleteFramebuffers(1, &fbo);
  return texels;
}

GLuint newTexture(GLenum target = GL_TEXTURE_3D_OES) {
  GLuint texture = 0;
  PPHost()->glGenTextures(1, &texture);
  PPHost()->glBindTexture(target, texture);
  return texture;
}

// u32 error and the nine leading arguments of glTexImage3DOES.
Payload imageHead(uint32_t error, GLenum internal, GLsizei w, GLsizei h, GLsizei d, GLint border, GLenum format) {
  return Payload().v(error).v<uint32_t>(GL_TEXTURE_3D_OES).v<int32_t>(0).v(internal).v(w).v(h).v(d).v(border)
      .v(format).v<uint32_t>(GL_UNSIGNED_BYTE);
}

TEST(Texture3D, TheUploadCarriesThePaddedImageAtTheUnpackAlignmentAndNothingPastTheArray) {
  ASSERT_TRUE(contexts().use(5));
  const GLuint texture = newTexture();
  struct SCase {
    GLenum format;
    GLsizei w, h, d;
    GLint border, alignment;
    size_t arrayBytes;  // what GL reads: the last row unpadded
    uint32_t n;         // what the record carries
    uint32_t error;
  };
  const SCase cases[] = {
      {GL_RGBA, 3, 2, 2, 0, 4, 48, 48, 0},
      {GL_RGB, 3, 2, 2, 0, 4, 45, 48, 0},
      {GL_RGB, 3, 2, 2, 0, 1, 36, 36, 0},
      // Mesa rejects a border; the block is sized with it all the same.
      {GL_RGBA, 2, 2, 1, 1, 4, 64, 64, GL_INVALID_VALUE},
  };
  for (const SCase& c : cases) {
    unpack(c.alignment);
    const std::vector<uint8_t> bytes = pattern(c.arrayBytes, 3);
    const GuardedBytes pixels(bytes);
    const SCalls got = recorded(kTexImage3D, [&] {
      ext::TexImage3DOES(GL_TEXTURE_3D_OES, 0, c.format, c.w, c.h, c.d, c.border, c.format, GL_UNSIGNED_BYTE,
                         pixels.data());
    });
    ASSERT_EQ(1u, got.records.size());
    std::vector<uint8_t> block(bytes);
    block.resize(c.n, 0);
    EXPECT_EQ(imageHead(c.error, c.format, c.w, c.h, c.d, c.border, c.format)
                  .v(address(pixels.data())).v(c.n).raw(block.data(), c.n).bytes(),
              got.records[0].payload)
        << c.format << " " << c.alignment;
    if (c.error == 0 && c.format == GL_RGBA) {
      // Mesa holds the texels.
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.end()), layer(texture, 1, 3, 2));
    }
  }

  // A null pointer still asks for the alignment; without recordData nothing is asked and the
  // payload ends with the pointer.
  unpack(4);
  int queries = driverCalls("glGetIntegerv");
  const SCalls nullPixels = recorded(kTexImage3D, [&] {
    ext::TexImage3DOES(GL_TEXTURE_3D_OES, 0, GL_RGBA, 3, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  });
  ASSERT_EQ(1u, nullPixels.records.size());
  EXPECT_EQ(imageHead(0, GL_RGBA, 3, 2, 2, 0, GL_RGBA).v<uint64_t>(0).v<uint32_t>(0).bytes(),
            nullPixels.records[0].payload);
  EXPECT_GT(driverCalls("glGetIntegerv"), queries);
  const std::vector<uint8_t> bytes = pattern(48, 9);
  queries = driverCalls("glGetIntegerv");
  const SCalls withoutData = recorded(0, [&] {
    auto off = exttest::recordData(false);
    ext::TexImage3DOES(GL_TEXTURE_3D_OES, 0, GL_RGBA, 3, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    ext::TexSubImage3DOES(GL_TEXTURE_3D_OES, 0, 0, 0, 0, 3, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    ext::CompressedTexSubImage3DOES(GL_TEXTURE_3D_OES, 0, 0, 0, 0, 4, 4, 1, kEtc2Rgba8, 16, bytes.data());
  });
  EXPECT_EQ(queries, driverCalls("glGetIntegerv"));
  ASSERT_EQ(3u, withoutData.records.size());
  const std::vector<uint16_t> ids{kTexImage3D, kTexSubImage3D, kCompressedTexSubImage3D};
  const std::vector<size_t> sizes{4 + 9 * 4 + 8, 4 + 10 * 4 + 8, 4 + 10 * 4 + 8};
  for (size_t i = 0; i < 3; ++i) {
    const moxtest::TraceRecord& r = withoutData.records[i];
    EXPECT_EQ(ids[i], r.id);
    ASSERT_EQ(sizes[i], r.payload.size()) << r.id;
    uint64_t last = 0;
    memcpy(&last, r.payload.data() + r.payload.size() - 8, 8);
    EXPECT_EQ(address(bytes.data()), last) << r.id;
  }

  // A block that does not fit the 32-bit count: count 0, nothing read, one warning line. Made
  // without the driver, which would try to allocate it.
  const SCalls huge = recorded(kTexImage3D, [&] {
    auto off = exttest::hostCalling(false);
    ext::TexImage3DOES(GL_TEXTURE_3D_OES, 0, GL_RGBA, 65536, 65536, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  });
  ASSERT_EQ(1u, huge.records.size());
  EXPECT_EQ(imageHead(0, GL_RGBA, 65536, 65536, 2, 0, GL_RGBA).v(address(bytes.data())).v<uint32_t>(0).bytes(),
            huge.records[0].payload);
  EXPECT_EQ(1, std::count(huge.printed.begin(), huge.printed.end(), '\n')) << huge.printed;
  EXPECT_EQ(0u, huge.printed.find("WARNING: ")) << huge.printed;

  const SCalls scalars = recorded(kCopyTexSubImage3D, [&] {
    ext::CopyTexSubImage3DOES(GL_TEXTURE_3D_OES, 0, 1, 0, 1, 2, 3, 2, 1);
  });
  ASSERT_EQ(1u, scalars.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_TEXTURE_3D_OES).v<int32_t>(0).v<int32_t>(1).v<int32_t>(0)
                .v<int32_t>(1).v<int32_t>(2).v<int32_t>(3).v<int32_t>(2).v<int32_t>(1).bytes(),
            scalars.records[0].payload);
  const SCalls attach = recorded(kFramebufferTexture3D, [&] { layer(texture, 1, 1, 1); });
  ASSERT_EQ(1u, attach.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_FRAMEBUFFER).v<uint32_t>(GL_COLOR_ATTACHMENT0)
                .v<uint32_t>(GL_TEXTURE_3D_OES).v(texture).v<int32_t>(0).v<int32_t>(1).bytes(),
            attach.records[0].payload);
  PPHost()->glDeleteTextures(1, &texture);
}

// The row length and skips change what the driver reads in every OpenGL ES 3.x context; an
// OpenGL ES 2 context has none of them.
TEST(Texture3D, TheSubImageBlockFollowsTheRowLengthAndSkipsFromOpenGLES30On) {
  struct SCase {
    unsigned api;
    GLint rowLength, skipPixels, skipRows;
    uint32_t n;
  };
  const SCase cases[] = {
      {3, 8, 0, 0, 64}, {4, 8, 0, 0, 64}, {5, 8, 0, 0, 64}, {2, 8, 0, 0, 32},
      {3, 0, 2, 1, 56}, {4, 0, 2, 1, 56}, {5, 0, 2, 1, 56}, {2, 0, 2, 1, 32},
  };
  for (const SCase& c : cases) {
    ASSERT_TRUE(contexts().use(c.api));
    ASSERT_EQ(c.api, CContexts::currentApi());
    GLuint texture = newTexture();
    PPHost()->glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 8, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    unpack(4, c.rowLength, c.skipPixels, c.skipRows);
    const std::vector<uint8_t> bytes = pattern(64, 1);
    const GuardedBytes pixels(bytes);
    const SCalls got = recorded(kTexSubImage3D, [&] {
      ext::TexSubImage3DOES(GL_TEXTURE_3D_OES, 0, 0, 0, 0, 4, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    unpack(4);
    ASSERT_EQ(1u, got.records.size());
    // The block holds what the driver reads, zeros after it (the last row's unused length).
    std::vector<uint8_t> block(bytes.begin(), bytes.begin() + c.n);
    const size_t read = c.rowLength ? 48 : 56;
    if (c.api >= 3 && read < c.n) std::fill(block.begin() + read, block.end(), 0);
    EXPECT_EQ(Payload()
                  .v<uint32_t>(0).v<uint32_t>(GL_TEXTURE_3D_OES).v<int32_t>(0).v<int32_t>(0).v<int32_t>(0)
                  .v<int32_t>(0).v<int32_t>(4).v<int32_t>(2).v<int32_t>(1).v<uint32_t>(GL_RGBA)
                  .v<uint32_t>(GL_UNSIGNED_BYTE).v(address(pixels.data())).v(c.n).raw(block.data(), c.n)
                  .bytes(),
              got.records[0].payload)
        << "api " << c.api << " row length " << c.rowLength;
    PPHost()->glDeleteTextures(1, &texture);
  }
}

// All five unpack values at once, images spaced by an image height above the height: the
// array ends where GL's reading does, and the record carries every byte of it, then zeros up to
// the size of the pixel box (skip pixels and whole rows: 4 + 12 x (1 + 2 x 3 + 2) = 112).
TEST(Texture3D, EveryUnpackValueCountsAndTheTextureHoldsWhatTheRecordCarries) {
  ASSERT_TRUE(contexts().use(4));
  const GLuint texture = newTexture();
  PPHost()->glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Rows of 3 pixels (12 bytes), images of 3 rows (36 bytes): the last byte read is at
  // (1 + 1) * 36 + (1 + 1) * 12 + (1 + 2) * 4 = 108.
  unpack(4, 3, 1, 1, 3, 1);
  const std::vector<uint8_t> bytes = pattern(108, 5);
  const GuardedBytes pixels(bytes);
  const SCalls got = recorded(kTexSubImage3D, [&] {
    ext::TexSubImage3DOES(GL_TEXTURE_3D_OES, 0, 0, 0, 0, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  });
  unpack(4);
  ASSERT_EQ(1u, got.records.size());
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v<uint32_t>(GL_TEXTURE_3D_OES).v<int32_t>(0).v<int32_t>(0).v<int32_t>(0)
                .v<int32_t>(0).v<int32_t>(2).v<int32_t>(2).v<int32_t>(2).v<uint32_t>(GL_RGBA)
                .v<uint32_t>(GL_UNSIGNED_BYTE).v(address(pixels.data())).v<uint32_t>(112).raw(bytes.data(), 108)
                .v<uint32_t>(0).bytes(),
            got.records[0].payload);
  // Texel (x, y) of image z starts at (1 + z) * 36 + (1 + y) * 12 + (1 + x) * 4.
  for (GLint z = 0; z < 2; ++z) {
    std::vector<uint8_t> expected;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const size_t at = static_cast<size_t>((1 + z) * 36 + (1 + y) * 12 + (1 + x) * 4);
        expected.insert(expected.end(), bytes.begin() + at, bytes.begin() + at + 4);
      }
    EXPECT_EQ(expected, layer(texture, z, 2, 2)) << z;
  }
  // The 1 x 1 x 1 image of level 1: the driver reads up to 1 * 36 + 1 * 12 + 2 * 4 = 56 bytes; the
  // block, sized by rows of the image height, holds 4 + 12 * (1 + 3 + 1) = 64, zeros after the 56.
  unpack(4, 3, 1, 1, 3, 1);
  const SCalls level = recorded(kTexImage3D, [&] {
    ext::TexImage3DOES(GL_TEXTURE_3D_OES, 1, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  });
  unpack(4);
  ASSERT_EQ(1u, level.records.size());
  std::vector<uint8_t> block(bytes.begin(), bytes.begin() + 56);
  block.resize(64, 0);
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_TEXTURE_3D_OES).v<int32_t>(1).v<uint32_t>(GL_RGBA).v<int32_t>(1)
                .v<int32_t>(1).v<int32_t>(1).v<int32_t>(0).v<uint32_t>(GL_RGBA).v<uint32_t>(GL_UNSIGNED_BYTE)
                .v(address(pixels.data())).v<uint32_t>(64).raw(block.data(), 64).bytes(),
            level.records[0].payload);
  PPHost()->glDeleteTextures(1, &texture);
}

TEST(Texture3D, CompressedBlocksAreTakenByImageSizeAndNothingIsReadThroughAnUnpackBuffer) {
  ASSERT_TRUE(contexts().use(5));
  const GLuint texture = newTexture(GL_TEXTURE_2D_ARRAY);
  const std::vector<uint8_t> bytes = pattern(512, 7);
  const GuardedBytes data(bytes);
  const SCalls image = recorded(kCompressedTexImage3D, [&] {
    ext::CompressedTexImage3DOES(GL_TEXTURE_2D_ARRAY, 0, kEtc2Rgba8, 16, 16, 2, 0, 512, data.data());
    ext::CompressedTexImage3DOES(GL_TEXTURE_2D_ARRAY, 0, kEtc2Rgba8, 16, 16, 2, 0, -1, data.data());
  });
  ASSERT_EQ(2u, image.records.size());
  const auto head = [](uint32_t error, GLsizei size) {
    return Payload().v(error).v<uint32_t>(GL_TEXTURE_2D_ARRAY).v<int32_t>(0).v(kEtc2Rgba8).v<int32_t>(16)
        .v<int32_t>(16).v<int32_t>(2).v<int32_t>(0).v<int32_t>(size);
  };
  EXPECT_EQ(head(0, 512).v(address(data.data())).v<uint32_t>(512).raw(bytes.data(), 512).bytes(),
            image.records[0].payload);
  // A negative size captures nothing, silently.
  EXPECT_EQ(head(GL_INVALID_VALUE, -1).v(address(data.data())).v<uint32_t>(0).bytes(), image.records[1].payload);
  EXPECT_EQ(std::string::npos, image.printed.find("WARNING")) << image.printed;

  // From a bound unpack buffer the pointers are offsets: count 0, nothing read.
  GLuint buffer = 0;
  PPHost()->glGenBuffers(1, &buffer);
  PPHost()->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  PPHost()->glBufferData(GL_PIXEL_UNPACK_BUFFER, 512, bytes.data(), GL_STATIC_DRAW);
  const void* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(16));
  const SCalls fromBuffer = recorded(kCompressedTexSubImage3D, [&] {
    ext::CompressedTexSubImage3DOES(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, kEtc2Rgba8, 16, offset);
    ext::TexSubImage3DOES(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, offset);
  });
  PPHost()->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  ASSERT_EQ(1u, fromBuffer.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_TEXTURE_2D_ARRAY).v<int32_t>(0).v<int32_t>(0).v<int32_t>(0)
                .v<int32_t>(0).v<int32_t>(4).v<int32_t>(4).v<int32_t>(1).v(kEtc2Rgba8).v<int32_t>(16)
                .v(address(offset)).v<uint32_t>(0).bytes(),
            fromBuffer.records[0].payload);
  PPHost()->glDeleteBuffers(1, &buffer);
  PPHost()->glDeleteTextures(1, &texture);
}

}  // namespace
