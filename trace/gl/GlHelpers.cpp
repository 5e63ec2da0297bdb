/*
 * Computes how many bytes or values OpenGL ES calls move through client pointers, and converts
 * pixels between the basic formats. GetPixelSize feeds the image functions, which build padded
 * rows and then whole blocks in 64-bit arithmetic that saturates. The Size functions count the
 * padding of the last row, the ReadSize functions stop at the last pixel, and CPaddedClientCopy
 * bridges the two. Nothing here keeps state between calls.
 */
#include "trace/gl/GlHelpers.h"

#include <cstring>

namespace {

// Enumerants by value: the helpers serve OpenGL ES 1 and 2+ alike, whose headers do not mix.
enum : int {
  kByte = 0x1400,
  kUnsignedByte = 0x1401,
  kShort = 0x1402,
  kUnsignedShort = 0x1403,
  kInt = 0x1404,
  kUnsignedInt = 0x1405,
  kFloat = 0x1406,
  kHalfFloat = 0x140B,
  kFixed = 0x140C,
  kUnsignedShort4444 = 0x8033,
  kUnsignedShort5551 = 0x8034,
  kUnsignedShort565 = 0x8363,
  kUnsignedShort4444Rev = 0x8365,
  kUnsignedShort1555Rev = 0x8366,
  kUnsignedInt2101010Rev = 0x8368,
  kUnsignedInt248 = 0x84FA,
  kUnsignedInt10f11f11fRev = 0x8C3B,
  kUnsignedInt5999Rev = 0x8C3E,
  kHalfFloatOes = 0x8D61,
  kInt2101010Rev = 0x8D9F,
  kFloat32UnsignedInt248Rev = 0x8DAD,

  kDepthComponent = 0x1902,
  kRed = 0x1903,
  kAlpha = 0x1906,
  kRgb = 0x1907,
  kRgba = 0x1908,
  kLuminance = 0x1909,
  kLuminanceAlpha = 0x190A,
  kBgra = 0x80E1,
  kRg = 0x8227,
  kRgInteger = 0x8228,
  kDepthStencil = 0x84F9,
  kRedInteger = 0x8D94,
  kRgbInteger = 0x8D98,
  kRgbaInteger = 0x8D99,
};

constexpr int64_t kMax = INT64_MAX;

// Saturating arithmetic for sizes built from application values.
int64_t mul(int64_t a, int64_t b) {
  int64_t r;
  // Overflow in either direction gives INT64_MAX, so an absurd size fails an upper limit instead
  // of wrapping to a small, plausible number.
  return __builtin_mul_overflow(a, b, &r) ? kMax : r;
}
int64_t add(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? kMax : r;
}

// A row of 10 bytes at alignment 4 leaves remainder 2 and grows by 2 to 12. Alignment 0 means no
// padding, and returning early also avoids a division by zero.
int64_t alignUp(int64_t v, int64_t alignment) {
  if (alignment == 0) return v;
  const int64_t r = v % alignment;
  return r == 0 ? v : add(v, alignment - r);
}

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// Bytes of one element, where a packed type is one element holding several components. 0 marks a
// type that is not listed, and GetPixelSize passes it on.
int GlTypeSize(int type) {
  switch (type) {
    case kByte:
    case kUnsignedByte:
      return 1;
    case kShort:
    case kUnsignedShort:
    case kHalfFloat:
    case kUnsignedShort4444:
    case kUnsignedShort5551:
    case kUnsignedShort565:
    case kHalfFloatOes:
      return 2;
    case kInt:
    case kUnsignedInt:
    case kFloat:
    case kFixed:
    case kUnsignedInt2101010Rev:
    case kUnsignedInt248:
    case kUnsignedInt10f11f11fRev:
    case kUnsignedInt5999Rev:
    case kInt2101010Rev:
      return 4;
    case kFloat32UnsignedInt248Rev:
      return 8;
    default:
      return 0;
  }
}

// GetPixelSize has its own switch over formats and does not call this, so a format added here does
// not change any pixel size.
int GlFormatComponentCount(int format) {
  switch (format) {
    case kDepthComponent:
    case kRed:
    case kAlpha:
    case kLuminance:
    case kRedInteger:
      return 1;
    case kLuminanceAlpha:
    case kRg:
    case kRgInteger:
    case kDepthStencil:
      return 2;
    case kRgb:
    case kRgbInteger:
      return 3;
    case kRgba:
    case kRgbaInteger:
      return 4;
    default:
      return 0;
  }
}

int GetPixelSize(int format, int type) {
  // A packed 16-bit type holds the whole pixel: RGB as 5_6_5 is 2 bytes, where three components of
  // 2 would make 6. The two Rev types are not in GlTypeSize, so they get a size only here, with
  // BGRA.
  if ((type == kUnsignedShort565 && format == kRgb) ||
      ((type == kUnsignedShort5551 || type == kUnsignedShort4444) && format == kRgba) ||
      ((type == kUnsignedShort4444Rev || type == kUnsignedShort1555Rev) && format == kBgra))
    return 2;
  const int s = GlTypeSize(type);
  if (s == 0) return 0;
  // One element of the packed 32- and 64-bit types holds the whole pixel: multiplying by the
  // components would read past the caller's pixels.
  switch (type) {
    case kUnsignedInt2101010Rev:
    case kInt2101010Rev:
    case kUnsignedInt10f11f11fRev:
    case kUnsignedInt5999Rev:
    case kUnsignedInt248:
    case kFloat32UnsignedInt248Rev:
      return s;
    default:
      break;
  }
  // RGBA with GL_FLOAT gives 4 * 4 = 16. A format not listed counts as one component.
  switch (format) {
    case kRgb:
    case kRgbInteger:
      return s * 3;
    case kRgba:
    case kBgra:
    case kRgbaInteger:
      return s * 4;
    case kLuminanceAlpha:
    case kRg:
    case kRgInteger:
      return s * 2;
    default:
      return s;
  }
}

// The border adds its width on both sides. Five RGB pixels of 3 bytes without border make 15
// bytes, padded to 16 at alignment 4.
int64_t GetAlignmentWidthImage2D(int width, int pixelSize, int alignment, int border) {
  const int64_t row = mul(pixelSize, add(width, 2 * static_cast<int64_t>(border)));
  return alignUp(row, alignment);
}

// Size of the block from the client pointer on, with every row padded, the last included. A 5 by 2
// RGB byte image at alignment 4 gives 2 * 16 = 32, while GlImage2DReadSize gives 16 + 15 = 31.
int64_t GlImage2DSize(int format, int type, int width, int height, int border, int alignment, int rowLength,
                      int skipPixels, int skipRows) {
  const int p = GetPixelSize(format, type);
  const int64_t row = GetAlignmentWidthImage2D(rowLength ? rowLength : width, p, alignment, border);
  const int64_t rows = add(add(height, skipRows), 2 * static_cast<int64_t>(border));
  // skipPixels shifts the start once, so it adds its bytes a single time and not per row.
  return add(mul(skipPixels, p), mul(row, rows));
}

int64_t GlImage3DSize(int format, int type, int width, int height, int depth, int border, int alignment,
                      int rowLength, int imageHeight, int skipPixels, int skipRows, int skipImages) {
  if (depth <= 0) return 0;  // no image, no byte
  const int p = GetPixelSize(format, type);
  const int64_t row = GetAlignmentWidthImage2D(rowLength ? rowLength : width, p, alignment, border);
  // Images lie imageHeight rows apart (the height when it is 0); the last one ends after its
  // own height.
  const int64_t images = add(skipImages, static_cast<int64_t>(depth) - 1);
  // With height 3, imageHeight 4, depth 2 and no skips or border this is 1 * 4 + 3 = 7 rows, not
  // 8: the gap below the last image is not counted.
  const int64_t rows = add(add(skipRows, mul(images, imageHeight ? imageHeight : height)),
                           add(height, 2 * static_cast<int64_t>(border)));
  return add(mul(skipPixels, p), mul(row, rows));
}

int64_t GlImage2DReadSize(int format, int type, int width, int height, int border, int alignment, int rowLength,
                          int skipPixels, int skipRows) {
  // With depth 1 and no skipped images the image term is 0 * image, so the imageHeight of 0 has no
  // effect on the result.
  return GlImage3DReadSize(format, type, width, height, 1, border, alignment, rowLength, 0, skipPixels, skipRows,
                           0);
}

int64_t GlImage3DReadSize(int format, int type, int width, int height, int depth, int border, int alignment,
                          int rowLength, int imageHeight, int skipPixels, int skipRows, int skipImages) {
  if (width < 0 || height < 0 || depth < 0 || border < 0 || rowLength < 0 || imageHeight < 0 || skipPixels < 0 ||
      skipRows < 0 || skipImages < 0)
    return 0;
  const int64_t w = add(width, 2 * static_cast<int64_t>(border));
  const int64_t h = add(height, 2 * static_cast<int64_t>(border));
  // An empty image reads nothing, whatever the skips. The test also guarantees that depth - 1 and
  // h - 1 below are not negative.
  if (w == 0 || h == 0 || depth == 0) return 0;
  const int p = GetPixelSize(format, type);
  // An unknown type ends as 0 bytes to read, not as an error.
  if (p == 0) return 0;
  const int64_t row = GetAlignmentWidthImage2D(rowLength ? rowLength : width, p, alignment, border);
  const int64_t image = mul(row, imageHeight ? imageHeight : h);
  // The last byte read is the end of the last pixel of the last row of the last image.
  int64_t end = mul(add(skipImages, depth - 1), image);
  end = add(end, mul(add(skipRows, h - 1), row));
  return add(end, mul(add(skipPixels, w), p));
}

// Reads no more than readSize bytes from src and leaves the rest of the block zero, so a consumer
// can take blockSize bytes without the source being read past its end. With a block of 32 and a
// read size of 31, the last byte is 0.
CPaddedClientCopy::CPaddedClientCopy(const void* src, int64_t blockSize, int64_t readSize, int64_t maxBlock) {
  // The limit is tested before the allocation, so a size that saturated at INT64_MAX is turned
  // away whenever maxBlock is smaller.
  if (!src || blockSize <= 0 || readSize < 0 || blockSize > maxBlock) return;
  m_bytes.assign(static_cast<size_t>(blockSize), 0);
  const int64_t n = readSize < blockSize ? readSize : blockSize;
  if (n > 0) memcpy(m_bytes.data(), src, static_cast<size_t>(n));
}

// Both ends of each range belong to it; a value outside them all counts as uncompressed.
bool GLTextureFormatIsCompressed(int f) {
  return inRange(f, 0x83F0, 0x83F3) || inRange(f, 0x8C4C, 0x8C4F) || inRange(f, 0x8C00, 0x8C03) ||
         inRange(f, 0x9137, 0x9138) || f == 0x8D64 || inRange(f, 0x9270, 0x9279) || inRange(f, 0x93B0, 0x93BD) ||
         inRange(f, 0x93D0, 0x93DD);
}

// Counts values, not bytes: a colour has four, and any other buffer is taken to have one.
int GlClearBufferSize(int buffer) { return buffer == 0x1800 /* GL_COLOR */ ? 4 : 1; }

// Counts components, not bytes: GL_FLOAT_MAT3 gives 9, which is 36 bytes of floats. Anything not
// listed gives 1, which suits scalars and samplers.
int GlShaderTypeSize(int type) {
  switch (type) {
    case 0x8B50:  // GL_FLOAT_VEC2
    case 0x8B53:  // GL_INT_VEC2
    case 0x8B57:  // GL_BOOL_VEC2
      return 2;
    case 0x8B51:
    case 0x8B54:
    case 0x8B58:
      return 3;
    case 0x8B52:
    case 0x8B55:
    case 0x8B59:
    case 0x8B5A:  // GL_FLOAT_MAT2
      return 4;
    case 0x8B5B:  // GL_FLOAT_MAT3
      return 9;
    case 0x8B5C:  // GL_FLOAT_MAT4
      return 16;
    default:
      return 1;
  }
}

// Number of values a query of pname writes, so GL_VIEWPORT gives 4, or 16 bytes as integers. A
// caller has to treat 0 separately: it means the length is not fixed, whereas an unlisted name
// gives 1.
int GlStateSize(int pname) {
  switch (pname) {
    case 0x0B00:  // GL_CURRENT_COLOR
    case 0x0B03:  // GL_CURRENT_TEXTURE_COORDS
    case 0x0B53:  // GL_LIGHT_MODEL_AMBIENT
    case 0x0B66:  // GL_FOG_COLOR
    case 0x0BA2:  // GL_VIEWPORT
    case 0x0C10:  // GL_SCISSOR_BOX
    case 0x0C22:  // GL_COLOR_CLEAR_VALUE
    case 0x0C23:  // GL_COLOR_WRITEMASK
    case 0x8005:  // GL_BLEND_COLOR
      return 4;
    case 0x0B02:  // GL_CURRENT_NORMAL
    case 0x8129:  // GL_POINT_DISTANCE_ATTENUATION
      return 3;
    case 0x0BA6:  // GL_MODELVIEW_MATRIX
    case 0x0BA7:  // GL_PROJECTION_MATRIX
    case 0x0BA8:  // GL_TEXTURE_MATRIX
    case 0x898D:  // the three matrices as integer bits
    case 0x898E:
    case 0x898F:
      return 16;
    case 0x92BE:  // GL_PRIMITIVE_BOUNDING_BOX
      return 8;
    case 0x0B12:  // GL_POINT_SIZE_RANGE
    case 0x0B22:  // GL_LINE_WIDTH_RANGE
    case 0x0B70:  // GL_DEPTH_RANGE
    case 0x0D3A:  // GL_MAX_VIEWPORT_DIMS
    case 0x846D:  // GL_ALIASED_POINT_SIZE_RANGE
    case 0x846E:  // GL_ALIASED_LINE_WIDTH_RANGE
      return 2;
    case 0x86A3:  // GL_COMPRESSED_TEXTURE_FORMATS: lengths come from another query
    case 0x87FF:  // GL_PROGRAM_BINARY_FORMATS
    case 0x8DF8:  // GL_SHADER_BINARY_FORMATS
      return 0;
    default:
      return 1;
  }
}

int GlLightParamSize(int pname) {
  switch (pname) {
    case 0x1200:  // GL_AMBIENT
    case 0x1201:  // GL_DIFFUSE
    case 0x1202:  // GL_SPECULAR
    case 0x1203:  // GL_POSITION
    case 0x1600:  // GL_EMISSION
      return 4;
    case 0x1204:  // GL_SPOT_DIRECTION
      return 3;
    default:
      return 1;
  }
}

// GL_AMBIENT_AND_DIFFUSE takes four values, not eight, because one colour is set for both.
int GlMaterialParamSize(int pname) {
  switch (pname) {
    case 0x1200:
    case 0x1201:
    case 0x1202:
    case 0x1600:
    case 0x1602:  // GL_AMBIENT_AND_DIFFUSE
      return 4;
    default:
      return 1;
  }
}

int GlLightModelParamSize(int pname) { return pname == 0x0B53 /* GL_LIGHT_MODEL_AMBIENT */ ? 4 : 1; }
int GlFogParamSize(int pname) { return pname == 0x0B66 /* GL_FOG_COLOR */ ? 4 : 1; }
int GlTexEnvParamSize(int pname) { return pname == 0x2201 /* GL_TEXTURE_ENV_COLOR */ ? 4 : 1; }
int GlTexParamSize(int pname) {
  return (pname == 0x1004 /* GL_TEXTURE_BORDER_COLOR */ || pname == 0x8B9D /* GL_TEXTURE_CROP_RECT_OES */) ? 4 : 1;
}
int GlPointParamSize(int pname) { return pname == 0x8129 /* GL_POINT_DISTANCE_ATTENUATION */ ? 3 : 1; }
// The default is reversed here: only the mode is a single value, and any other name counts as
// four.
int GlTexGenParamSize(int pname) { return pname == 0x2500 /* GL_TEXTURE_GEN_MODE */ ? 1 : 4; }

// GlPixelConversion leans on this list. Its default branches take the remaining byte format to be
// luminance-alpha and the remaining 16-bit type to be 5_6_5, so a pair added here needs its own
// branch there, for reading and for writing.
bool GlTexTypeFormatValid(int type, int format) {
  if (type == kUnsignedByte)
    return format == kAlpha || format == kRgb || format == kRgba || format == kLuminance || format == kLuminanceAlpha;
  if (type == kUnsignedShort565) return format == kRgb;
  if (type == kUnsignedShort4444 || type == kUnsignedShort5551) return format == kRgba;
  return false;
}

bool GlPixelConversion(int srcType, int srcFormat, const void* src, int dstType, int dstFormat, void* dst) {
  if (!GlTexTypeFormatValid(srcType, srcFormat) || !GlTexTypeFormatValid(dstType, dstFormat)) return false;
  // Every pixel passes through 8 bits per channel. Channels the source lacks keep these zeros, so
  // an alpha-only source turns black, while colour sources without alpha set it to 255.
  unsigned r = 0, g = 0, b = 0, a = 0;
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (srcType == kUnsignedByte) {
    switch (srcFormat) {
      case kAlpha:
        a = s[0];
        break;
      case kRgb:
        r = s[0], g = s[1], b = s[2], a = 255;
        break;
      case kRgba:
        r = s[0], g = s[1], b = s[2], a = s[3];
        break;
      case kLuminance:
        r = g = b = s[0], a = 255;
        break;
      default:  // GL_LUMINANCE_ALPHA
        r = g = b = s[0], a = s[1];
        break;
    }
  } else {
    uint16_t v;
    // Copied bytewise because src need not be aligned for a 16-bit read; the value is in host byte
    // order.
    memcpy(&v, src, sizeof v);
    // Repeats the top bits at the bottom so that the full range is reached: 31 gives 248 | 7 =
    // 255, where a plain shift would stop at 248.
    auto w5 = [](unsigned n) { return (n << 3) | (n >> 2); };
    if (srcType == kUnsignedShort4444) {
      // Multiplying by 17 writes the four bits into both halves of the byte, so 0xA becomes 0xAA
      // and 0xF becomes 0xFF.
      r = ((v >> 12) & 0xF) * 17, g = ((v >> 8) & 0xF) * 17, b = ((v >> 4) & 0xF) * 17, a = (v & 0xF) * 17;
    } else if (srcType == kUnsignedShort5551) {
      r = w5((v >> 11) & 0x1F), g = w5((v >> 6) & 0x1F), b = w5((v >> 1) & 0x1F), a = (v & 1) ? 255 : 0;
    } else {  // GL_UNSIGNED_SHORT_5_6_5
      // Green has six bits, so only the top two are repeated: 63 gives 252 | 3 = 255.
      const unsigned g6 = (v >> 5) & 0x3F;
      r = w5((v >> 11) & 0x1F), g = (g6 << 2) | (g6 >> 4), b = w5(v & 0x1F), a = 255;
    }
  }
  unsigned char* d = static_cast<unsigned char*>(dst);
  if (dstType == kUnsignedByte) {
    switch (dstFormat) {
      case kAlpha:
        d[0] = static_cast<unsigned char>(a);
        break;
      case kRgb:
        d[0] = static_cast<unsigned char>(r), d[1] = static_cast<unsigned char>(g), d[2] = static_cast<unsigned char>(b);
        break;
      case kRgba:
        d[0] = static_cast<unsigned char>(r), d[1] = static_cast<unsigned char>(g), d[2] = static_cast<unsigned char>(b);
        d[3] = static_cast<unsigned char>(a);
        break;
      case kLuminance:
        // Luminance is red alone, not a weighted sum, so green and blue are dropped.
        d[0] = static_cast<unsigned char>(r);
        break;
      default:  // GL_LUMINANCE_ALPHA
        d[0] = static_cast<unsigned char>(r), d[1] = static_cast<unsigned char>(a);
        break;
    }
    return true;
  }
  uint16_t out;
  // Narrowing cuts the low bits without rounding, so 200 becomes 12 in four bits and 25 in five. A
  // channel widened above returns to its old value. One-bit alpha is set by any nonzero alpha,
  // even 1.
  if (dstType == kUnsignedShort4444)
    out = static_cast<uint16_t>((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (a >> 4));
  else if (dstType == kUnsignedShort5551)
    out = static_cast<uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (a ? 1 : 0));
  else
    out = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  memcpy(dst, &out, sizeof out);
  return true;
}

bool GlTextureConversion(int width, int height, int border, int srcType, int srcFormat, int srcAlignment,
                         const void* src, int dstType, int dstFormat, int dstAlignment, void* dst) {
  // A single pixel at alignment 1 has no padding, so these are the plain pixel sizes.
  const int64_t S = GlImage2DSize(srcFormat, srcType, 1, 1, 0, 1, 0, 0, 0);
  const int64_t D = GlImage2DSize(dstFormat, dstType, 1, 1, 0, 1, 0, 0, 0);
  const int64_t cols = static_cast<int64_t>(width) + 2 * static_cast<int64_t>(border);
  const int64_t srcStride = alignUp(cols * S, srcAlignment);
  const int64_t dstStride = alignUp(cols * D, dstAlignment);
  // dst is not written when the formats are equal or, below, when the image is empty, so true
  // alone does not mean that dst holds pixels.
  if (srcType == dstType && srcFormat == dstFormat) return true;
  if (width <= 0 || height <= 0 || border < 0) return true;
  // Steps over the border rows and then the border pixels. Only the interior is converted; the
  // border of dst keeps its old bytes.
  const unsigned char* s0 = static_cast<const unsigned char*>(src) + border * srcStride + border * S;
  unsigned char* d0 = static_cast<unsigned char*>(dst) + border * dstStride + border * D;
  for (int x = 0; x < width; ++x) {
    const unsigned char* s = s0 + x * S;
    unsigned char* d = d0 + x * D;
    for (int y = 0; y < height; ++y) {
      // Types and formats are the same for each pixel, so an unsupported pair fails on the first
      // one, before dst is touched.
      if (!GlPixelConversion(srcType, srcFormat, s, dstType, dstFormat, d)) return false;
      // The walk goes down a column by whole strides, so it skips row padding on both sides even
      // where the two strides differ.
      s += srcStride;
      d += dstStride;
    }
  }
  return true;
}
