// OpenGL ES 1 texture recorders. They keep, per share group, a pixel copy and the parameters of
// every level of every texture (textures: name -> level), which the OpenGL ES 1 state snapshot
// replays. Every image is a 2D image: the texture a call works on is the driver's
// GL_TEXTURE_BINDING_2D, whatever target the call names.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "trace/gl/GlHelpers.h"
#include "trace/gles1/Es1Record.h"
#include "trace/gles2/TextureShadow.h"

using Es1Rec::CGlRecord;
using Es1Rec::EApi;
using Es1Rec::EGate;
using Es1Rec::Frame;
using TexShadow::levelSize;
using TexShadow::outOfBounds;

namespace {

// Rows of the image a converted sub-image is staged in before it is merged.
constexpr int kConvertedAlignment = 4;

using Levels = std::map<int32_t, TextureDefinition>;

// The levels of the texture bound to GL_TEXTURE_2D; null without a share group.
Levels* boundLevels(CFFContextState& s, GLuint* name = nullptr) {
  if (!s.m_resources) return nullptr;
  const GLuint bound = static_cast<GLuint>(Es1Rec::driverInteger(GL_TEXTURE_BINDING_2D));
  if (name) *name = bound;
  return &s.m_resources->textures[bound];
}

bool updateImages(const Frame& frame, bool called) {
  const CTraceConfig::SFunctionConfig& config = frame.config();
  return Es2Rec::succeeded(frame, called) && config.updateRenderState && config.recordData;
}

// A full upload's level: the image description, a private copy of `size` bytes of which the
// call reads `readable` (the rest stays zero), and the level's own parameters kept. Level 0 reads
// its four parameters back from the driver.
void storeLevel(CFFContextState& s, GLenum target, GLint level, TextureDefinition image, const void* pixels,
                int64_t size, int64_t readable) {
  GLuint name = 0;
  Levels* levels = boundLevels(s, &name);
  if (!levels) return;
  image.imageTarget = target;
  image.bindTarget = TexShadow::isCubeFace(target) ? GL_TEXTURE_CUBE_MAP : target;
  image.name = name;
  image.level = level;
  image.depth = 0;
  image.unpackRowLength = image.unpackSkipPixels = image.unpackSkipRows = 0;
  image.unpackImageHeight = image.unpackSkipImages = 0;
  image.dataSize = levelSize(size);
  if (image.dataSize != 0 && pixels) {
    image.data = TexShadow::shadowCopy(TexShadow::SSource{static_cast<const unsigned char*>(pixels), readable}, size);
  }
  TextureDefinition& entry = (*levels)[level];
  entry.copyDataOnAssign = true;
  entry = image;
  if (level != 0) return;
  TextureDefinition& base = (*levels)[0];
  for (unsigned i = 0; i < 4; ++i) Es1Host()->glGetTexParameteriv(GL_TEXTURE_2D, texParamsEs1[i], &base.parameters[i]);
}

// glTexSubImage2D: the rectangle merged into the level's copy, converted to the copy's format and
// type when the call's differ. A level without a copy gets a zero-filled one first; texels that
// fall outside the level are dropped, so nothing is written outside the copy.
void mergeSubImage(TextureDefinition& L, GLint alignment, GLint xoffset, GLint yoffset, GLsizei width,
                   GLsizei height, GLenum format, GLenum type, const void* pixels) {
  if (L.compressed) return;
  if (L.width != 0 && int64_t(xoffset) + width > L.width) {
    outOfBounds("Width");
    return;
  }
  if (L.height != 0 && int64_t(yoffset) + height > L.height) {
    outOfBounds("Height");
    return;
  }
  if (L.data) {
    if (!TexShadow::ownPixels(L)) return;
  } else {
    L.format = format;
    L.type = type;
    if (!L.immutable) {
      if (L.width == 0) L.width = width;
      if (L.height == 0) L.height = height;
    }
    L.unpackAlignment = alignment;
    L.unpackRowLength = L.unpackSkipPixels = L.unpackSkipRows = 0;
    L.unpackImageHeight = L.unpackSkipImages = 0;
    L.dataSize = levelSize(GlImage2DSize(format, type, L.width, L.height, L.border, alignment, 0, 0, 0));
    if (L.dataSize != 0) L.data = AllocateShadowBlock(L.dataSize);
    if (!L.data) {
      L.dataSize = 0;
      return;
    }
  }
  if (!pixels || width <= 0 || height <= 0) return;

  const int64_t readable = GlImage2DReadSize(format, type, width, height, 0, alignment, 0, 0, 0);
  const bool sameLayout = format == L.format && type == L.type;
  if (xoffset == 0 && yoffset == 0 && width == L.width && height == L.height && alignment == L.unpackAlignment &&
      sameLayout) {
    if (L.depth == 0) std::memcpy(L.data.get(), pixels, static_cast<size_t>(std::min<int64_t>(L.dataSize, readable)));
    return;
  }

  const int64_t texel = GetPixelSize(static_cast<int>(L.format), static_cast<int>(L.type));
  if (texel <= 0) return;
  const int32_t row = L.unpackRowLength >= 1 ? L.unpackRowLength : L.width;
  const int64_t dstStride = GetAlignmentWidthImage2D(row, static_cast<int>(texel), L.unpackAlignment, 0);

  const unsigned char* source = static_cast<const unsigned char*>(pixels);
  int64_t srcStride = GetAlignmentWidthImage2D(width, static_cast<int>(texel), alignment, 0);
  std::unique_ptr<unsigned char[]> converted;
  if (!sameLayout) {
    const int64_t n = GlImage2DSize(static_cast<int>(L.format), static_cast<int>(L.type), width, height, 0,
                                    kConvertedAlignment, 0, 0, 0);
    if (n <= 0 || n > INT32_MAX) return;
    converted.reset(new (std::nothrow) unsigned char[static_cast<size_t>(n)]());
    // The converter may read the last row padded: it reads a copy that holds the call's bytes.
    const CPaddedClientCopy from(pixels, GlImage2DSize(format, type, width, height, 0, alignment, 0, 0, 0), readable);
    if (!converted || !from.data() ||
        !GlTextureConversion(width, height, 0, static_cast<int>(type), static_cast<int>(format), alignment,
                             from.data(), static_cast<int>(L.type), static_cast<int>(L.format), kConvertedAlignment,
                             converted.get())) {
      return;
    }
    source = converted.get();
    srcStride = GetAlignmentWidthImage2D(width, static_cast<int>(texel), kConvertedAlignment, 0);
  }

  // Columns of the rectangle that land inside a row of the level, then row by row what of them
  // lies within the copy.
  const int64_t first = std::max<int64_t>(0, -int64_t(xoffset));
  const int64_t end = std::min<int64_t>(width, int64_t(row) - xoffset);
  if (first >= end) return;
  for (int64_t r = 0; r < height; ++r) {
    const int64_t y = int64_t(yoffset) + r;
    if (y < 0) continue;
    const int64_t at = (xoffset + first) * texel + y * dstStride;
    if (at >= L.dataSize) break;
    const int64_t span = std::min((end - first) * texel, (L.dataSize - at) / texel * texel);
    std::memcpy(L.data.get() + at, source + r * srcStride + first * texel, static_cast<size_t>(span));
  }
}

// The pixel data of glTexImage2D and glTexSubImage2D after their integers: with recordData the
// size the unpack alignment gives (0 for null pixels) and the bytes, of which only those the
// call reads are read (the last row's padding is written as zeros); then the alignment.
void writePixels(CGlRecord& record, bool recordData, GLenum format, GLenum type, GLsizei width, GLsizei height,
                 GLint border, const void* pixels, GLint alignment, std::unique_ptr<CPaddedClientCopy>& padded) {
  if (!recordData) {
    record.value(pixels);
    record.value(static_cast<uint32_t>(alignment));
    return;
  }
  int64_t size = pixels ? GlImage2DSize(static_cast<int>(format), static_cast<int>(type), width, height, border,
                                        alignment, 0, 0, 0)
                        : 0;
  if (size < 0 || size > UINT32_MAX) size = 0;
  const int64_t readable = size ? GlImage2DReadSize(static_cast<int>(format), static_cast<int>(type), width, height,
                                                    border, alignment, 0, 0, 0)
                                : 0;
  const void* bytes = pixels;
  if (size > readable) {
    padded.reset(new CPaddedClientCopy(pixels, size, readable, UINT32_MAX));
    bytes = padded->data();
    if (!bytes) size = 0;
  }
  record.value(pixels);
  record.value(static_cast<uint32_t>(size));
  if (size) record.block().AppendData(static_cast<uint32_t>(size), bytes, true);
  record.value(static_cast<uint32_t>(alignment));
}

// A float parameter stored as an unsigned integer, or (the crop rectangle) as a signed one:
// truncated toward zero, out-of-range values clamped, NaN 0.
int32_t unsignedValue(GLfloat v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return static_cast<int32_t>(0xFFFFFFFFu);
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}
int32_t signedValue(GLfloat v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0f) return INT32_MIN;
  if (v >= 2147483647.0f) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The parameters of the bound texture's level-0 record: the four filters and wraps, the
// mipmap generation (set only by the value 1) and, from a vector form, the crop rectangle.
void setParameter(CFFContextState& s, GLenum pname, const int32_t* values, bool vectorForm) {
  const uint32_t* known = std::find(texParamsEs1, texParamsEs1 + 4, pname);
  const bool crop = vectorForm && pname == GL_TEXTURE_CROP_RECT_OES;
  if (known == texParamsEs1 + 4 && pname != GL_GENERATE_MIPMAP && !crop) return;
  Levels* levels = boundLevels(s);
  if (!levels) return;
  TextureDefinition& base = (*levels)[0];
  if (known != texParamsEs1 + 4) {
    base.parameters[known - texParamsEs1] = values[0];
  } else if (pname == GL_GENERATE_MIPMAP) {
    if (values[0] == 1) base.generateMipmap = true;
  } else {
    std::copy(values, values + 4, base.cropRect);
  }
}

// The values a vector form sets, as stored integers; crop values converted by `cropValue`.
template <class T, class Value, class CropValue>
void setParameters(CFFContextState& s, GLenum pname, const T* params, Value&& value, CropValue&& cropValue) {
  if (!params) return;
  int32_t values[4] = {0, 0, 0, 0};
  const bool crop = pname == GL_TEXTURE_CROP_RECT_OES;
  for (int i = 0; i < (crop ? 4 : 1); ++i) values[i] = crop ? cropValue(params[i]) : value(params[i]);
  setParameter(s, pname, values, true);
}

const auto kUnchanged = [](int32_t v) { return v; };

template <class T, class Driver, class Update>
void recordParameterVector(uint16_t callId, Driver&& driver, Update&& update, GLenum target, GLenum pname,
                           const T* params) {
  Es1Rec::recordCountedUpdating(
      callId, driver, [&]() -> int64_t { return GlTexParamSize(static_cast<int>(pname)); }, update, params, target,
      pname);
}

// glDeleteTextures, per name: unbound from the units in use, its levels and copies dropped.
void forgetTexture(CFFContextState& s, GLuint name) {
  for (uint32_t unit = 0; unit < s.m_textureUnitCount && unit < CFFContextState::kMaxTextureUnits; ++unit) {
    if (s.m_boundTexture2D[unit] == name) s.m_boundTexture2D[unit] = 0;
  }
  if (s.m_resources) s.m_resources->textures.erase(name);
}

}  // namespace

void Es1Rec::setTextureParameter(CFFContextState& s, GLenum pname, const int32_t* values, bool vectorForm) {
  setParameter(s, pname, values, vectorForm);
}

// Name, parameters, argument names and the stored value of the scalar forms.
#define MOX_ES1_TEX_PARAMETER_SCALARS(X)                                              \
  X(glTexParameterf, (GLenum target, GLenum pname, GLfloat param), unsignedValue(param)) \
  X(glTexParameteri, (GLenum target, GLenum pname, GLint param), param)               \
  X(glTexParameterx, (GLenum target, GLenum pname, GLfixed param), param)

#define MOX_ES1_TEX_PARAMETER_SCALAR(NAME, PARAMS, VALUE)                                                        \
  void Es1::_##NAME PARAMS {                                                                                     \
    Es2Rec::recordScalars<void, EApi::Es1>(                                                                      \
        Es1Rec::CallId::NAME, EGate::kRenderState, [&] { Es1Host()->NAME(target, pname, param); },               \
        [&](CFFContextState& s) {                                                                                \
          const int32_t value = VALUE;                                                                           \
          setParameter(s, pname, &value, false);                                                                 \
        },                                                                                                       \
        target, pname, param);                                                                                   \
  }
MOX_ES1_TEX_PARAMETER_SCALARS(MOX_ES1_TEX_PARAMETER_SCALAR)

void Es1::_glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  recordParameterVector(
      Es1Rec::CallId::glTexParameterfv, [&] { Es1Host()->glTexParameterfv(target, pname, params); },
      [&](CFFContextState& s) { setParameters(s, pname, params, unsignedValue, signedValue); }, target, pname, params);
}

void Es1::_glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  recordParameterVector(
      Es1Rec::CallId::glTexParameteriv, [&] { Es1Host()->glTexParameteriv(target, pname, params); },
      [&](CFFContextState& s) { setParameters(s, pname, params, kUnchanged, kUnchanged); }, target, pname, params);
}

void Es1::_glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
  recordParameterVector(
      Es1Rec::CallId::glTexParameterxv, [&] { Es1Host()->glTexParameterxv(target, pname, params); },
      [&](CFFContextState& s) { setParameters(s, pname, params, kUnchanged, kUnchanged); }, target, pname, params);
}

void Es1::_glDeleteTextures(GLsizei n, const GLuint* textures) {
  Es2Rec::recordNameList<EApi::Es1>(
      Es1Rec::CallId::glDeleteTextures, EGate::kEither, [&] { Es1Host()->glDeleteTextures(n, textures); },
      forgetTexture, n, textures);
}

void Es1::_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                        GLenum format, GLenum type, const void* pixels) {
  const uint16_t callId = Es1Rec::CallId::glTexImage2D;
  Es1Rec::Arguments<GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*> arguments(
      target, level, internalformat, width, height, border, format, type, pixels);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost([&] {
    Es1Host()->glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  });
  const bool update = updateImages(frame, called);
  if (!update && !frame.saving()) return;
  // One query serves the shadow and the record.
  const GLint alignment = Es1Rec::driverInteger(GL_UNPACK_ALIGNMENT);
  if (update) {
    frame.updateState([&](CFFContextState& s) {
      TextureDefinition image;
      image.format = format;
      image.internalFormat = static_cast<uint32_t>(internalformat);
      image.type = type;
      image.width = width;
      image.height = height;
      image.border = border;
      image.unpackAlignment = alignment;
      image.compressed = false;
      int64_t size = 0, readable = 0;
      if (type != 0) {
        size = GlImage2DSize(static_cast<int>(format), static_cast<int>(type), width, height, border, alignment, 0, 0, 0);
        readable = GlImage2DReadSize(static_cast<int>(format), static_cast<int>(type), width, height, border,
                                     alignment, 0, 0, 0);
      }
      storeLevel(s, target, level, image, pixels, size, readable);
    });
  }
  if (!frame.saving()) return;
  std::unique_ptr<CPaddedClientCopy> padded;  // outlives the record, which reads it at commit
  CGlRecord record(callId, frame.error());
  record << target << level << internalformat << width << height << border << format << type;
  writePixels(record, frame.config().recordData, format, type, width, height, border, pixels, alignment, padded);
}

void Es1::_glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                           GLenum format, GLenum type, const void* pixels) {
  const uint16_t callId = Es1Rec::CallId::glTexSubImage2D;
  Es1Rec::Arguments<GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*> arguments(
      target, level, xoffset, yoffset, width, height, format, type, pixels);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost([&] {
    Es1Host()->glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
  });
  const bool update = updateImages(frame, called);
  if (!update && !frame.saving()) return;
  const GLint alignment = Es1Rec::driverInteger(GL_UNPACK_ALIGNMENT);
  if (update) {
    frame.updateState([&](CFFContextState& s) {
      if (Levels* levels = boundLevels(s)) {
        mergeSubImage((*levels)[level], alignment, xoffset, yoffset, width, height, format, type, pixels);
      }
    });
  }
  if (!frame.saving()) return;
  std::unique_ptr<CPaddedClientCopy> padded;
  CGlRecord record(callId, frame.error());
  record << target << level << xoffset << yoffset << width << height << format << type;
  writePixels(record, frame.config().recordData, format, type, width, height, 0, pixels, alignment, padded);
}

void Es1::_glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                  GLint border, GLsizei imageSize, const void* data) {
  const uint16_t callId = Es1Rec::CallId::glCompressedTexImage2D;
  Es1Rec::Arguments<GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*> arguments(
      target, level, internalformat, width, height, border, imageSize, data);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost([&] {
    Es1Host()->glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
  });
  // A negative size is no byte count: nothing is read or kept.
  const int64_t size = imageSize > 0 ? imageSize : 0;
  if (updateImages(frame, called)) {
    frame.updateState([&](CFFContextState& s) {
      TextureDefinition image;
      image.format = image.internalFormat = internalformat;
      image.type = 0;
      image.width = width;
      image.height = height;
      image.border = border;
      image.unpackAlignment = 1;
      image.compressed = true;
      storeLevel(s, target, level, image, data, size, size);
    });
  }
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << target << level << internalformat << width << height << border << imageSize;
  if (frame.config().recordData) {
    Es2Rec::writeDataReference(record, data, static_cast<uint64_t>(size), 1, true);
  } else {
    record.value(data);
  }
}
