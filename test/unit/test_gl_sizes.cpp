// GL size helpers and parameter counts, checked against the Khronos constants of the system's
// OpenGL ES 2+ headers.
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trace/gl/GlHelpers.h"
#include "trace/ext/VendorExt.h"
#include "trace/gles2/Helpers.h"

namespace {

// A type constant and the bytes one element of it takes. For packed types the element is the whole
// pixel, not one component.
struct TypeCase {
  int type;
  int bytes;
};

TEST(GlSizes, TypeSizeOfEveryListedType) {
  // Packed types count as a unit: GL_UNSIGNED_SHORT_5_6_5 is 2 bytes for three components. An
  // unknown value gives 0, and so does GL_RGBA, which is a format and not a type. The size
  // calculations further down give 0 for an unknown type as well.
  const TypeCase cases[] = {
      {GL_BYTE, 1}, {GL_UNSIGNED_BYTE, 1}, {GL_SHORT, 2}, {GL_UNSIGNED_SHORT, 2}, {GL_HALF_FLOAT, 2},
      {GL_UNSIGNED_SHORT_4_4_4_4, 2}, {GL_UNSIGNED_SHORT_5_5_5_1, 2}, {GL_UNSIGNED_SHORT_5_6_5, 2},
      {GL_HALF_FLOAT_OES, 2}, {GL_INT, 4}, {GL_UNSIGNED_INT, 4}, {GL_FLOAT, 4}, {GL_FIXED, 4},
      {GL_UNSIGNED_INT_2_10_10_10_REV, 4}, {GL_UNSIGNED_INT_24_8, 4}, {GL_UNSIGNED_INT_10F_11F_11F_REV, 4},
      {GL_UNSIGNED_INT_5_9_9_9_REV, 4}, {GL_INT_2_10_10_10_REV, 4}, {GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8},
      {GL_RGBA, 0}, {0x1234, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GlTypeSize(c.type), c.bytes) << std::hex << c.type;
}

struct PixelCase {
  int format, type, bytes;
};

TEST(GlSizes, PixelSizeOfPackedAndPlainPairs) {
  // Two rules meet here. With a packed type the pixel is as large as the type, so GL_DEPTH_STENCIL
  // with GL_UNSIGNED_INT_24_8 is 4 bytes, not two times 4. Otherwise it is components times type
  // size: GL_RGB_INTEGER with GL_INT is 3 * 4 = 12. An unknown type makes the pixel 0 bytes.
  const PixelCase cases[] = {
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
      {GL_BGRA_EXT, GL_UNSIGNED_SHORT_4_4_4_4_REV_EXT, 2},
      {GL_BGRA_EXT, GL_UNSIGNED_SHORT_1_5_5_5_REV_EXT, 2},
      {GL_RGB, GL_UNSIGNED_BYTE, 3},
      {GL_RGB_INTEGER, GL_INT, 12},
      {GL_RGBA, GL_FLOAT, 16},
      {GL_BGRA_EXT, GL_UNSIGNED_BYTE, 4},
      {GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8},
      {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
      {GL_RG, GL_HALF_FLOAT, 4},
      {GL_RG_INTEGER, GL_UNSIGNED_INT, 8},
      {GL_ALPHA, GL_UNSIGNED_BYTE, 1},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4},
      {GL_RGBA, 0x1234, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPixelSize(c.format, c.type), c.bytes) << std::hex << c.format << " " << c.type;
}

TEST(GlSizes, ComponentCounts) {
  // GL_BGRA_EXT counts 0 here although GetPixelSize gives 4 bytes for it with GL_UNSIGNED_BYTE, so
  // a BGRA pixel size cannot be derived from this count.
  const std::pair<int, int> cases[] = {
      {GL_DEPTH_COMPONENT, 1}, {GL_RED, 1}, {GL_ALPHA, 1}, {GL_LUMINANCE, 1}, {GL_RED_INTEGER, 1},
      {GL_LUMINANCE_ALPHA, 2}, {GL_RG, 2}, {GL_RG_INTEGER, 2}, {GL_DEPTH_STENCIL, 2}, {GL_RGB, 3},
      {GL_RGB_INTEGER, 3}, {GL_RGBA, 4}, {GL_RGBA_INTEGER, 4}, {GL_BGRA_EXT, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GlFormatComponentCount(c.first), c.second) << std::hex << c.first;
}

// The unpack state of one image with two expected sizes. They differ when the last row has
// padding: the recorded block pads it, but the GL call stops at the last pixel.
struct Image2DCase {
  const char* what;
  int format, type, width, height, border, alignment, rowLength, skipPixels, skipRows;
  int64_t size;      // what the helper counts (the record layout)
  int64_t readSize;  // what the GL call reads
};

TEST(GlSizes, Image2DSizeAndReadBound) {
  // In the first case a row is 3 * 3 = 9 bytes, padded to 12: the block is 2 * 12 = 24 and the
  // read is 12 + 9 = 21. A row length of 4 makes the stride 16, so three rows give 48, and the
  // read ends at 2 * 16 + 8 = 40. In the skip case both come to 28: one pixel (4) plus three rows
  // of 8, or two rows of 8 plus the last row's skipped and read pixels, 3 * 4.
  const Image2DCase cases[] = {
      {"3x2 RGB, alignment 4: rows of 9 padded to 12", GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 0, 4, 0, 0, 0, 24, 21},
      {"row length 4 for width 2 sets the stride", GL_RGBA, GL_UNSIGNED_BYTE, 2, 3, 0, 4, 4, 0, 0, 48, 40},
      {"alignment 1 pads nothing", GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 0, 1, 0, 0, 0, 18, 18},
      {"alignment 0 pads nothing", GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 0, 0, 0, 0, 0, 18, 18},
      {"skips", GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 0, 4, 0, 1, 1, 4 + 8 * 3, 8 * 2 + 3 * 4},
      {"packed 565 with alignment 8", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 3, 2, 0, 8, 0, 0, 0, 16, 14},
      {"unknown type", GL_RGB, 0x1234, 3, 2, 0, 4, 0, 0, 0, 0, 0},
      {"empty", GL_RGB, GL_UNSIGNED_BYTE, 0, 5, 0, 4, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlImage2DSize(c.format, c.type, c.width, c.height, c.border, c.alignment, c.rowLength, c.skipPixels,
                            c.skipRows),
              c.size)
        << c.what;
    EXPECT_EQ(GlImage2DReadSize(c.format, c.type, c.width, c.height, c.border, c.alignment, c.rowLength,
                                c.skipPixels, c.skipRows),
              c.readSize)
        << c.what;
  }
  // Nine bytes round up to 12. With a last argument of 1 the row no longer fits in 12 and takes
  // the next multiple of 4, 16.
  EXPECT_EQ(GetAlignmentWidthImage2D(3, 3, 4, 0), 12);
  EXPECT_EQ(GetAlignmentWidthImage2D(3, 3, 4, 1), 16);
}

TEST(GlSizes, Image3DSpacesImagesByTheImageHeightAsTheCallDoes) {
  // The block ends where the call's last row ends, padded to the alignment: images lie image
  // height rows apart (the height when it is 0), skipped ones included.
  const struct {
    // Expected sizes are written as sums to show their parts. In the first case a row is 8 bytes
    // and the images are 3 rows apart, but the last image ends after its own 2 rows: 8 * (3 + 2) =
    // 40, not 48. With alignment 8 a row of 12 grows to 16, and block and read part again: 64
    // against 48 + 12 = 60. A depth of 0 gives 0 even when an image is skipped.
    const char* what;
    int width, height, depth, alignment, imageHeight, skipPixels, skipRows, skipImages;
    int64_t size, readSize;
  } cases[] = {
      {"image height above the height", 2, 2, 2, 4, 3, 0, 0, 0, 8 * (3 + 2), 8 * 3 + 8 * 2},
      {"one skipped image", 2, 2, 1, 4, 3, 0, 0, 1, 8 * (3 + 2), 8 * 3 + 8 * 2},
      // 3x2x2, rows of 12 bytes: two images of 4 rows before the last image's 2 rows.
      {"image height 4, one skipped image", 3, 2, 2, 1, 4, 0, 0, 1, 12 * (2 * 4 + 2), 120},
      {"image height 0 stands for the height", 3, 2, 3, 4, 0, 1, 1, 0, 4 + 12 * (1 + 2 * 2 + 2), 4 + 12 * 6 + 12},
      {"rows padded to 8", 3, 2, 2, 8, 0, 0, 0, 0, 16 * 4, 16 * 3 + 12},
      {"no image", 3, 2, 0, 4, 4, 0, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlImage3DSize(GL_RGBA, GL_UNSIGNED_BYTE, c.width, c.height, c.depth, 0, c.alignment, 0, c.imageHeight,
                            c.skipPixels, c.skipRows, c.skipImages),
              c.size)
        << c.what;
    EXPECT_EQ(GlImage3DReadSize(GL_RGBA, GL_UNSIGNED_BYTE, c.width, c.height, c.depth, 0, c.alignment, 0,
                                c.imageHeight, c.skipPixels, c.skipRows, c.skipImages),
              c.readSize)
        << c.what;
  }
}

TEST(GlSizes, HugeDimensionsSaturateInsteadOfWrapping) {
  // The true size, 16 bytes times about 2^93 pixels, does not fit in 64 bits. A wrapped product
  // could look like a small valid size, so the result stays at INT64_MAX, which a later step can
  // recognise as too large.
  EXPECT_EQ(GlImage3DSize(GL_RGBA, GL_FLOAT, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, 4, 0, 0, 0, 0, 0), INT64_MAX);
  // Here 16 * 2^62 overflows as well; the test asks just for a positive result, as a wrapped one
  // might be zero or negative.
  EXPECT_GT(GlImage2DSize(GL_RGBA, GL_FLOAT, 0x7FFFFFFF, 0x7FFFFFFF, 0, 4, 0, 0, 0), 0);
  // A negative width counts as an empty image and must not lead to a negative length.
  EXPECT_EQ(GlImage2DReadSize(GL_RGBA, GL_UNSIGNED_BYTE, -1, 2, 0, 4, 0, 0, 0), 0);
}

// Follows the two sizes into their use: the copy is as long as the recorded block but takes no
// more from the client's memory than the GL call itself would.
TEST(GlSizes, PaddedCopyReadsOnlyWhatTheCallReadsAndZeroFillsTheBlock) {
  // The client buffer is exactly as long as the call reads (21 bytes for 3x2 RGB, alignment 4).
  std::vector<unsigned char> client(21, 0xAB);
  const int64_t block = GlImage2DSize(GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 0, 4, 0, 0, 0);
  const int64_t read = GlImage2DReadSize(GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 0, 4, 0, 0, 0);
  // Copying all 24 bytes would read 3 bytes past the client's buffer. The copy takes 21 and sets
  // the last 3 to zero, so the block has defined contents.
  CPaddedClientCopy copy(client.data(), block, read);
  // Has to stop the test on failure, because the loops below read up to byte 23.
  ASSERT_EQ(copy.size(), 24u);
  const unsigned char* bytes = static_cast<const unsigned char*>(copy.data());
  for (int i = 0; i < 21; ++i) EXPECT_EQ(bytes[i], 0xAB) << i;
  for (int i = 21; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;

  // A null pointer gives an empty copy even with valid sizes. So does a block of INT64_MAX, the
  // saturated result of the size helpers, instead of an attempt to allocate it. Callers see both
  // as size 0.
  EXPECT_EQ(CPaddedClientCopy(nullptr, 24, 21).size(), 0u);
  EXPECT_EQ(CPaddedClientCopy(client.data(), INT64_MAX, 21).size(), 0u);
  // A read bound beyond the block (row length below the width) is cut at the block.
  EXPECT_EQ(CPaddedClientCopy(client.data(), 8, 21).size(), 8u);
}

TEST(GlSizes, CompressedFormats) {
  // The values sit largely at the ends of ranges, for instance the 4x4 and 12x12 ASTC formats, so
  // that a range check that is off by one is noticed.
  const int compressed[] = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0x83F3, 0x8C4C, 0x8C4F, 0x8C00, 0x8C03, 0x9137, 0x9138,
                            GL_ETC1_RGB8_OES, GL_COMPRESSED_R11_EAC, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC,
                            GL_COMPRESSED_RGBA_ASTC_4x4, GL_COMPRESSED_RGBA_ASTC_12x12,
                            GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12};
  for (int f : compressed) EXPECT_TRUE(GLTextureFormatIsCompressed(f)) << std::hex << f;
  // Besides two ordinary formats these are neighbours of compressed ranges: 0x83EF lies just below
  // the first S3TC value, 0x93BE and 0x93DE just above the 12x12 ASTC ones. All must count as
  // uncompressed.
  const int plain[] = {GL_RGBA, GL_RGBA8, 0x83EF, 0x83F4, 0x8C04, 0x927A, 0x93BE, 0x93DE};
  for (int f : plain) EXPECT_FALSE(GLTextureFormatIsCompressed(f)) << std::hex << f;
}

TEST(GlSizes, ClearBufferAndShaderTypeCounts) {
  // A colour clear passes four values, while depth and stencil pass one each.
  EXPECT_EQ(GlClearBufferSize(GL_COLOR), 4);
  EXPECT_EQ(GlClearBufferSize(GL_DEPTH), 1);
  EXPECT_EQ(GlClearBufferSize(GL_STENCIL), 1);
  // Components, not bytes: a 3x3 matrix is 9. A sampler counts as 1, since its uniform holds one
  // texture unit number.
  const std::pair<int, int> types[] = {
      {GL_FLOAT_VEC2, 2}, {GL_FLOAT_VEC3, 3}, {GL_FLOAT_VEC4, 4}, {GL_INT_VEC2, 2}, {GL_INT_VEC3, 3},
      {GL_INT_VEC4, 4},   {GL_BOOL, 1},       {GL_BOOL_VEC2, 2},  {GL_BOOL_VEC3, 3}, {GL_BOOL_VEC4, 4},
      {GL_FLOAT_MAT2, 4}, {GL_FLOAT_MAT3, 9}, {GL_FLOAT_MAT4, 16}, {GL_FLOAT, 1},    {GL_SAMPLER_2D, 1},
  };
  for (const auto& t : types) EXPECT_EQ(GlShaderTypeSize(t.first), t.second) << std::hex << t.first;
}

// The OpenGL ES 2 and later counterpart of a count row, with unsigned names and counts as these
// functions take and return them.
struct PnameCase {
  unsigned (*fn)(unsigned);
  const char* fnName;
  unsigned pname;
  unsigned count;
};

TEST(ParameterCounts, EveryFamilyAgainstTheHeaders) {
  // The family decides as much as the name does: GL_DOWNSAMPLE_SCALES_QEL is 1 in the plain query
  // and 2 in the indexed one, whereas GL_VIEWPORT is 4 in both. The format lists, such as
  // GL_COMPRESSED_TEXTURE_FORMATS, give 1 here, so their real length has to come from elsewhere.
  const PnameCase cases[] = {
      {gles::getParameterSize, "param", GL_DEPTH_RANGE, 2},
      {gles::getParameterSize, "param", GL_VIEWPORT, 4},
      {gles::getParameterSize, "param", GL_SCISSOR_BOX, 4},
      {gles::getParameterSize, "param", GL_COLOR_CLEAR_VALUE, 4},
      {gles::getParameterSize, "param", GL_COLOR_WRITEMASK, 4},
      {gles::getParameterSize, "param", GL_MAX_VIEWPORT_DIMS, 2},
      {gles::getParameterSize, "param", GL_BLEND_COLOR, 4},
      {gles::getParameterSize, "param", GL_VIEWPORT_BOUNDS_RANGE_OES, 2},
      {gles::getParameterSize, "param", GL_ALIASED_POINT_SIZE_RANGE, 2},
      {gles::getParameterSize, "param", GL_ALIASED_LINE_WIDTH_RANGE, 2},
      {gles::getParameterSize, "param", GL_PRIMITIVE_BOUNDING_BOX, 8},
      {gles::getParameterSize, "param", GL_MULTISAMPLE_LINE_WIDTH_RANGE, 2},
      {gles::getParameterSize, "param", GL_COMPRESSED_TEXTURE_FORMATS, 1},
      {gles::getParameterSize, "param", GL_SHADER_BINARY_FORMATS, 1},
      {gles::getParameterSize, "param", GL_PROGRAM_BINARY_FORMATS, 1},
      {gles::getParameterSize, "param", GL_DOWNSAMPLE_SCALES_QEL, 1},
      {gles::getIndexedParameterSize, "indexed", GL_DOWNSAMPLE_SCALES_QEL, 2},
      {gles::getIndexedParameterSize, "indexed", GL_VIEWPORT, 4},
      {gles::getIndexedParameterSize, "indexed", GL_PRIMITIVE_BOUNDING_BOX, 8},
      {gles::getTexParameterSize, "tex", GL_TEXTURE_BORDER_COLOR, 4},
      {gles::getTexParameterSize, "tex", GL_TEXTURE_MIN_FILTER, 1},
      {gles::getSamplerParameterSize, "sampler", GL_TEXTURE_BORDER_COLOR, 4},
      {gles::getSamplerParameterSize, "sampler", GL_TEXTURE_MIN_FILTER, 1},
      {gles::getVertexAttribParameterSize, "attrib", GL_CURRENT_VERTEX_ATTRIB, 4},
      {gles::getVertexAttribParameterSize, "attrib", GL_VERTEX_ATTRIB_ARRAY_SIZE, 1},
      {gles::getProgramParameterSize, "program", GL_COMPUTE_WORK_GROUP_SIZE, 3},
      {gles::getProgramParameterSize, "program", GL_LINK_STATUS, 1},
      {gles::getFramebufferAttachmentParameterSize, "fbattach", GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_SCALE_QEL, 2},
      {gles::getFramebufferAttachmentParameterSize, "fbattach", GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.pname), c.count) << c.fnName << " 0x" << std::hex << c.pname;
}

// Fixes the fallback: a name that a family does not know counts as one value, so a call with it is
// treated as having a single parameter and not none.
TEST(ParameterCounts, AnUnlistedPnameIsOneForEveryFamily) {
  // An array of pointers to functions with one signature lets the same three probes run over the
  // families. A new family has to be added by hand to be covered.
  unsigned (*const all[])(unsigned) = {
      gles::getParameterSize, gles::getIndexedParameterSize, gles::getTexParameterSize,
      gles::getSamplerParameterSize, gles::getVertexAttribParameterSize, gles::getProgramParameterSize,
      gles::getFramebufferAttachmentParameterSize, gles::getProgramInterfaceParameterSize,
      gles::getQueryObjectParameterSize, gles::getActiveUniformBlockParameterSize,
      gles::getProgramPipelineParameterSize, gles::getShaderParameterSize, gles::getRenderbufferParameterSize,
      gles::getFramebufferParameterSize, gles::getTexLevelParameterSize, gles::getBufferParameterSize,
  };
  for (auto fn : all) {
    // The probes are an arbitrary unlisted value and both ends of the unsigned range, where a
    // table lookup or a range comparison would be most likely to slip.
    EXPECT_EQ(fn(0x1234), 1u);
    EXPECT_EQ(fn(0), 1u);
    EXPECT_EQ(fn(0xFFFFFFFFu), 1u);
  }
  // The single-valued families stay at 1 even for pnames that are vectors elsewhere.
  EXPECT_EQ(gles::getBufferParameterSize(GL_VIEWPORT), 1u);
  // gles::getTexParameterSize gives 4 for this same name, so reaching for the wrong family changes
  // how many values are taken.
  EXPECT_EQ(gles::getTexLevelParameterSize(GL_TEXTURE_BORDER_COLOR), 1u);
}

}  // namespace
