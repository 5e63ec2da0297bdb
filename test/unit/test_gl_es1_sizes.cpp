// OpenGL ES 1 parameter counts and the pixel converter, against the OpenGL ES 1 headers.
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "trace/gl/GlHelpers.h"

namespace {

// One row pairs a count function with a parameter name and the number of values it must give. The
// function is part of the row because the same parameter name can have different counts in
// different families: GL_POSITION counts 4 for a light but 1 for a material. fnName serves the
// failure message alone.
struct Es1Case {
  int (*fn)(int);
  const char* fnName;
  int pname;
  int count;
};

TEST(GlEs1Sizes, ParameterCountsOfTheVectorForms) {
  // The counts are values, not bytes: a matrix is 16 and a normal is 3. The fallback for a name a
  // family does not list differs too. GlMaterialParamSize answers 1 for GL_POSITION, while
  // GlTexGenParamSize answers 4 for 0x1234, so the families cannot share one default.
  // GL_COMPRESSED_TEXTURE_FORMATS gives 0 from GlStateSize, so a caller cannot take its length
  // from this function.
  const Es1Case cases[] = {
      {GlStateSize, "state", GL_CURRENT_COLOR, 4},
      {GlStateSize, "state", GL_CURRENT_TEXTURE_COORDS, 4},
      {GlStateSize, "state", GL_LIGHT_MODEL_AMBIENT, 4},
      {GlStateSize, "state", GL_FOG_COLOR, 4},
      {GlStateSize, "state", GL_VIEWPORT, 4},
      {GlStateSize, "state", GL_SCISSOR_BOX, 4},
      {GlStateSize, "state", GL_COLOR_CLEAR_VALUE, 4},
      {GlStateSize, "state", GL_COLOR_WRITEMASK, 4},
      {GlStateSize, "state", 0x8005, 4},
      {GlStateSize, "state", GL_CURRENT_NORMAL, 3},
      {GlStateSize, "state", GL_POINT_DISTANCE_ATTENUATION, 3},
      {GlStateSize, "state", GL_MODELVIEW_MATRIX, 16},
      {GlStateSize, "state", GL_PROJECTION_MATRIX, 16},
      {GlStateSize, "state", GL_TEXTURE_MATRIX, 16},
      {GlStateSize, "state", GL_MODELVIEW_MATRIX_FLOAT_AS_INT_BITS_OES, 16},
      {GlStateSize, "state", GL_PROJECTION_MATRIX_FLOAT_AS_INT_BITS_OES, 16},
      {GlStateSize, "state", GL_TEXTURE_MATRIX_FLOAT_AS_INT_BITS_OES, 16},
      {GlStateSize, "state", 0x92BE, 8},
      {GlStateSize, "state", GL_SMOOTH_POINT_SIZE_RANGE, 2},
      {GlStateSize, "state", GL_SMOOTH_LINE_WIDTH_RANGE, 2},
      {GlStateSize, "state", GL_DEPTH_RANGE, 2},
      {GlStateSize, "state", GL_MAX_VIEWPORT_DIMS, 2},
      {GlStateSize, "state", GL_ALIASED_POINT_SIZE_RANGE, 2},
      {GlStateSize, "state", GL_ALIASED_LINE_WIDTH_RANGE, 2},
      {GlStateSize, "state", GL_COMPRESSED_TEXTURE_FORMATS, 0},
      {GlStateSize, "state", 0x87FF, 0},
      {GlStateSize, "state", 0x8DF8, 0},
      {GlStateSize, "state", GL_MAX_LIGHTS, 1},
      {GlLightParamSize, "light", GL_AMBIENT, 4},
      {GlLightParamSize, "light", GL_DIFFUSE, 4},
      {GlLightParamSize, "light", GL_SPECULAR, 4},
      {GlLightParamSize, "light", GL_POSITION, 4},
      {GlLightParamSize, "light", GL_EMISSION, 4},
      {GlLightParamSize, "light", GL_SPOT_DIRECTION, 3},
      {GlLightParamSize, "light", GL_SPOT_CUTOFF, 1},
      {GlMaterialParamSize, "material", GL_AMBIENT, 4},
      {GlMaterialParamSize, "material", GL_DIFFUSE, 4},
      {GlMaterialParamSize, "material", GL_SPECULAR, 4},
      {GlMaterialParamSize, "material", GL_EMISSION, 4},
      {GlMaterialParamSize, "material", GL_AMBIENT_AND_DIFFUSE, 4},
      {GlMaterialParamSize, "material", GL_SHININESS, 1},
      {GlMaterialParamSize, "material", GL_POSITION, 1},
      {GlLightModelParamSize, "lightmodel", GL_LIGHT_MODEL_AMBIENT, 4},
      {GlLightModelParamSize, "lightmodel", GL_LIGHT_MODEL_TWO_SIDE, 1},
      {GlFogParamSize, "fog", GL_FOG_COLOR, 4},
      {GlFogParamSize, "fog", GL_FOG_DENSITY, 1},
      {GlTexEnvParamSize, "texenv", GL_TEXTURE_ENV_COLOR, 4},
      {GlTexEnvParamSize, "texenv", GL_TEXTURE_ENV_MODE, 1},
      {GlTexParamSize, "tex", 0x1004, 4},
      {GlTexParamSize, "tex", GL_TEXTURE_CROP_RECT_OES, 4},
      {GlTexParamSize, "tex", GL_TEXTURE_MIN_FILTER, 1},
      {GlPointParamSize, "point", GL_POINT_DISTANCE_ATTENUATION, 3},
      {GlPointParamSize, "point", GL_POINT_SIZE_MIN, 1},
      {GlTexGenParamSize, "texgen", GL_TEXTURE_GEN_MODE_OES, 1},
      {GlTexGenParamSize, "texgen", 0x1234, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.pname), c.count) << c.fnName << " 0x" << std::hex << c.pname;
}

TEST(GlEs1Sizes, ValidConversionPairs) {
  // The pairs are type first, format second, the argument order of GlTexTypeFormatValid. Both are
  // plain ints, so swapping them would compile.
  const std::pair<int, int> valid[] = {
      {GL_UNSIGNED_BYTE, GL_ALPHA}, {GL_UNSIGNED_BYTE, GL_RGB}, {GL_UNSIGNED_BYTE, GL_RGBA},
      {GL_UNSIGNED_BYTE, GL_LUMINANCE}, {GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA}, {GL_UNSIGNED_SHORT_5_6_5, GL_RGB},
      {GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA}, {GL_UNSIGNED_SHORT_5_5_5_1, GL_RGBA},
  };
  for (const auto& p : valid) EXPECT_TRUE(GlTexTypeFormatValid(p.first, p.second));
  // Both halves occur in valid pairs above; it is the combination that is refused, as a 5-6-5
  // pixel has no room for alpha. The next line refuses a type that no valid pair uses.
  EXPECT_FALSE(GlTexTypeFormatValid(GL_UNSIGNED_SHORT_5_6_5, GL_RGBA));
  EXPECT_FALSE(GlTexTypeFormatValid(GL_FLOAT, GL_RGBA));
}

// One source pixel and the pixel it must become. The arrays have room for the widest pixel used, 4
// bytes; dstBytes says how many of the expected bytes count, and the rest are zero filler that
// must not be compared.
struct ConversionCase {
  const char* what;
  int srcType, srcFormat;
  uint8_t src[4];
  int dstType, dstFormat;
  uint8_t expected[4];
  int dstBytes;
};

// lo and hi split a packed 16-bit pixel into its bytes, low byte first, as a little-endian host
// stores it: 0xF800 becomes 0x00, 0xF8.
uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

TEST(GlEs1Sizes, PixelConversionThroughRgba8) {
  // Widening fills the whole range: 4-bit 1, 2, 3, 4 become 17, 34, 51, 68 (times 17), and 6-bit
  // 63 becomes 255. Narrowing keeps the high bits: 0xFF, 0x80, 0x10, 0x00 become F, 8, 1, 0, hence
  // 0xF810. A source without alpha counts as opaque, so luminance 5 turned into alpha gives 255,
  // and a source with alpha alone gives black.
  const ConversionCase cases[] = {
      {"565 red to RGBA8", GL_UNSIGNED_SHORT_5_6_5, GL_RGB, {lo(0xF800), hi(0xF800)}, GL_UNSIGNED_BYTE, GL_RGBA,
       {255, 0, 0, 255}, 4},
      {"565 green widens 6 bits", GL_UNSIGNED_SHORT_5_6_5, GL_RGB, {lo(0x07E0), hi(0x07E0)}, GL_UNSIGNED_BYTE,
       GL_RGB, {0, 255, 0}, 3},
      {"4444 to RGBA8", GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA, {lo(0x1234), hi(0x1234)}, GL_UNSIGNED_BYTE, GL_RGBA,
       {17, 34, 51, 68}, 4},
      {"5551 alpha bit", GL_UNSIGNED_SHORT_5_5_5_1, GL_RGBA, {lo(0x0001), hi(0x0001)}, GL_UNSIGNED_BYTE, GL_RGBA,
       {0, 0, 0, 255}, 4},
      {"RGBA8 to 4444", GL_UNSIGNED_BYTE, GL_RGBA, {0xFF, 0x80, 0x10, 0x00}, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA,
       {lo(0xF810), hi(0xF810)}, 2},
      {"RGB8 to 5551 sets alpha", GL_UNSIGNED_BYTE, GL_RGB, {0xFF, 0xFF, 0xFF}, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGBA,
       {0xFF, 0xFF}, 2},
      {"RGB8 to 565", GL_UNSIGNED_BYTE, GL_RGB, {0xFF, 0x00, 0xFF}, GL_UNSIGNED_SHORT_5_6_5, GL_RGB,
       {lo(0xF81F), hi(0xF81F)}, 2},
      {"luminance alpha to luminance alpha", GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA, {9, 7}, GL_UNSIGNED_BYTE,
       GL_LUMINANCE_ALPHA, {9, 7}, 2},
      {"alpha to RGBA", GL_UNSIGNED_BYTE, GL_ALPHA, {200}, GL_UNSIGNED_BYTE, GL_RGBA, {0, 0, 0, 200}, 4},
      {"luminance to alpha gives opaque", GL_UNSIGNED_BYTE, GL_LUMINANCE, {5}, GL_UNSIGNED_BYTE, GL_ALPHA, {255}, 1},
  };
  for (const auto& c : cases) {
    // The filler 0xEE shows which bytes were written. After a 2-byte result, bytes 2 and 3 must
    // still hold it, since in a real image they belong to the next pixel.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(GlPixelConversion(c.srcType, c.srcFormat, c.src, c.dstType, c.dstFormat, out)) << c.what;
    EXPECT_EQ(0, memcmp(out, c.expected, static_cast<size_t>(c.dstBytes))) << c.what;
    for (int i = c.dstBytes; i < 4; ++i) EXPECT_EQ(out[i], 0xEE) << c.what << " wrote past the pixel";
  }
  uint8_t out[4] = {};
  const uint8_t in[4] = {};
  // An unsupported source type is reported through the return value, so callers have to check it
  // before they use the output.
  EXPECT_FALSE(GlPixelConversion(GL_FLOAT, GL_RGBA, in, GL_UNSIGNED_BYTE, GL_RGBA, out));
}

// Runs the converter over a whole image, where both sides have their own row alignment, and fixes
// what happens when there is nothing to convert.
TEST(GlEs1Sizes, TextureConversionHonoursStridesAndLeavesEqualPairsAlone) {
  // 2x2 RGB8 with source alignment 4 (rows of 6 padded to 8) into RGBA8 with alignment 1.
  const uint8_t src[16] = {1, 2, 3, 4, 5, 6, 0xAA, 0xAA, 7, 8, 9, 10, 11, 12, 0xAA, 0xAA};
  uint8_t dst[16];
  memset(dst, 0xEE, sizeof dst);
  // The second source row starts at byte 8, not 6. A converter that ignored the alignment would
  // read 0xAA padding as the red and green of the third pixel. The output rows are 2 * 4 = 8
  // bytes, so 16 bytes are filled exactly.
  ASSERT_TRUE(GlTextureConversion(2, 2, 0, GL_UNSIGNED_BYTE, GL_RGB, 4, src, GL_UNSIGNED_BYTE, GL_RGBA, 1, dst));
  const uint8_t expected[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  EXPECT_EQ(0, memcmp(dst, expected, sizeof dst));

  // With the same type and format on both sides the call succeeds but writes nothing. A true
  // result therefore does not mean that the destination holds pixels; for equal pairs the caller
  // has to go on with its source.
  uint8_t same[16];
  memset(same, 0x5A, sizeof same);
  EXPECT_TRUE(GlTextureConversion(2, 2, 0, GL_UNSIGNED_BYTE, GL_RGB, 4, src, GL_UNSIGNED_BYTE, GL_RGB, 4, same));
  for (uint8_t b : same) EXPECT_EQ(b, 0x5A);

  EXPECT_FALSE(GlTextureConversion(2, 2, 0, GL_FLOAT, GL_RGBA, 4, src, GL_UNSIGNED_BYTE, GL_RGBA, 1, dst));
}

}  // namespace
