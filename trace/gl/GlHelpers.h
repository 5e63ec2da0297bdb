// Sizes of what GL calls read or write through their pointers, and the pixel converter that
// keeps shadow texture copies in their stored type and format. Enumerants are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes of one value of a GL data type; 0 for an unknown type.
int GlTypeSize(int type);
// Components of a pixel format; 0 for an unknown format.
int GlFormatComponentCount(int format);
// Bytes of one pixel; 0 when the type is unknown.
int GetPixelSize(int format, int type);
// Bytes of one row: pixelSize * (width + 2 * border), rounded up to the alignment when it is
// non-zero.
int64_t GetAlignmentWidthImage2D(int width, int pixelSize, int alignment, int border);
// Bytes of a 2D pixel rectangle under the unpack (or pack) state, the last row counted padded.
// Overflowing sizes saturate at INT64_MAX.
int64_t GlImage2DSize(int format, int type, int width, int height, int border, int alignment, int rowLength,
                      int skipPixels, int skipRows);
// Bytes of a 3D pixel block under the unpack (or pack) state: images spaced by the image height
// (the height when it is 0), the last row counted padded.
int64_t GlImage3DSize(int format, int type, int width, int height, int depth, int border, int alignment,
                      int rowLength, int imageHeight, int skipPixels, int skipRows, int skipImages);

// The bytes a 2D / 3D pixel transfer really touches, from the start of the client pointer to
// its last byte read: the last row unpadded, images spaced by the image height. 0 when the
// rectangle is empty or a dimension is negative. Client memory is read only up to this bound.
int64_t GlImage2DReadSize(int format, int type, int width, int height, int border, int alignment, int rowLength,
                          int skipPixels, int skipRows);
int64_t GlImage3DReadSize(int format, int type, int width, int height, int depth, int border, int alignment,
                          int rowLength, int imageHeight, int skipPixels, int skipRows, int skipImages);

// A copy of client memory for a record's data block of `blockSize` bytes of which the call
// reads only `readSize`: the read bytes are copied, the rest of the block is zeros. The copy
// belongs to its owner (keep it alive until the record is committed), so the block stays one
// piece (and one compressed stream).
class CPaddedClientCopy {
 public:
  // A null source, or sizes that are negative or exceed `maxBlock`, give an empty copy.
  CPaddedClientCopy(const void* src, int64_t blockSize, int64_t readSize, int64_t maxBlock = INT32_MAX);
  const void* data() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  unsigned size() const { return static_cast<unsigned>(m_bytes.size()); }

 private:
  std::vector<unsigned char> m_bytes;
};

bool GLTextureFormatIsCompressed(int internalformat);
// Values of a glClearBuffer call: 4 for GL_COLOR, else 1.
int GlClearBufferSize(int buffer);
// Components of a uniform or attribute type; 1 for scalars and unknown types.
int GlShaderTypeSize(int type);

// OpenGL ES 1 parameter counts of the vector forms.
int GlStateSize(int pname);
int GlLightParamSize(int pname);
int GlMaterialParamSize(int pname);
int GlLightModelParamSize(int pname);
int GlFogParamSize(int pname);
int GlTexEnvParamSize(int pname);
int GlTexParamSize(int pname);
int GlPointParamSize(int pname);
int GlTexGenParamSize(int pname);

// Pixel conversion through an RGBA8 intermediate, for the pairs GlTexTypeFormatValid accepts.
bool GlTexTypeFormatValid(int type, int format);
bool GlPixelConversion(int srcType, int srcFormat, const void* src, int dstType, int dstFormat, void* dst);
// Converts a width x height block (plus border); true when done or nothing was needed, false at
// the first pixel that cannot be converted.
bool GlTextureConversion(int width, int height, int border, int srcType, int srcFormat, int srcAlignment,
                         const void* src, int dstType, int dstFormat, int dstAlignment, void* dst);
