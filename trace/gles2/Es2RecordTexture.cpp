// Recorders of the OpenGL ES 2.0 texture calls. They keep, per share group, a pixel copy and the
// sampler parameters of every texture level (the resource set's `textures`: name -> face ->
// level), which the state snapshot replays through these same recorders with the driver call
// off. The texture a call works on is the driver's binding of its target, not the tracked one.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "trace/gl/GlHelpers.h"
#include "trace/core/MOXTraceCore.h"
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/Helpers.h"
#include "trace/gles2/TextureReadBack.h"
#include "trace/gles2/TextureShadow.h"

using Es2Rec::CGlRecord;
using Es2Rec::EGate;
using Es2Rec::Frame;
using Resources = CEs2ContextState::SEs2Resources;

using namespace TexShadow;

namespace {

constexpr int kComputeSize = -1;  // glTexImage2D's dataSize: size from the unpack state

SImageKey uploadedImage(GLenum target) {
  if (target == GL_TEXTURE_2D) return {static_cast<GLuint>(driverInteger(GL_TEXTURE_BINDING_2D)), 0};
  if (isCubeFace(target)) {
    return {static_cast<GLuint>(driverInteger(GL_TEXTURE_BINDING_CUBE_MAP)),
            static_cast<int32_t>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X)};
  }
  return {};
}

// The description every full upload starts from: the call's image fields, default parameters,
// no copy yet.
TextureDefinition newImage(GLenum target, const SImageKey& key, GLint level, GLsizei width, GLsizei height,
                           GLint border) {
  TextureDefinition image;
  image.imageTarget = target;
  image.bindTarget = isCubeFace(target) ? GL_TEXTURE_CUBE_MAP : target;
  image.name = key.name;
  image.level = level;
  image.width = width;
  image.height = height;
  image.depth = 0;
  image.border = border;
  return image;
}

void storeTexImage(CEs2ContextState& state, GLuint unpackBuffer, GLenum target, GLint level, GLint internalformat,
                   GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  Resources& resources = *state.resources();
  const SImageKey key = uploadedImage(target);
  TextureDefinition image = newImage(target, key, level, width, height, border);
  image.format = format;
  image.internalFormat = static_cast<uint32_t>(internalformat);
  image.type = type;
  image.unpackAlignment = state.getUnpackAlignment();
  image.unpackRowLength = state.getUnpackRowLength();
  image.unpackSkipRows = state.getUnpackSkipRows();
  image.unpackSkipPixels = state.getUnpackSkipPixels();
  if (type != 0) {
    const int64_t size = GlImage2DSize(format, type, width, height, border, image.unpackAlignment,
                                       image.unpackRowLength, image.unpackSkipPixels, image.unpackSkipRows);
    const int64_t read = GlImage2DReadSize(format, type, width, height, border, image.unpackAlignment,
                                           image.unpackRowLength, image.unpackSkipPixels, image.unpackSkipRows);
    image.dataSize = levelSize(size);
    if (image.dataSize != 0) image.data = shadowCopy(uploadSource(resources, unpackBuffer, pixels, size, read), size);
  }
  storeImage(resources, key, level, image);
}

void storeCompressedImage(CEs2ContextState& state, GLuint unpackBuffer, GLenum target, GLint level,
                          GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
                          const void* data) {
  Resources& resources = *state.resources();
  const SImageKey key = uploadedImage(target);
  TextureDefinition image = newImage(target, key, level, width, height, border);
  image.format = internalformat;
  image.internalFormat = internalformat;
  image.type = 0;
  image.unpackAlignment = 1;
  image.compressed = true;
  image.dataSize = levelSize(imageSize);
  if (image.dataSize != 0) {
    image.data = shadowCopy(uploadSource(resources, unpackBuffer, data, imageSize, imageSize), imageSize);
  }
  storeImage(resources, key, level, image);
}

// `needed` bytes of a source that may have fewer readable: the source itself, or a copy padded
// with zeros that `padded` keeps.
const unsigned char* readableBlock(const SSource& source, int64_t needed, std::optional<CPaddedClientCopy>& padded) {
  if (source.readable >= needed) return source.bytes;
  padded.emplace(source.bytes, needed, source.readable);
  return static_cast<const unsigned char*>(padded->data());
}

// Whether a width x height rectangle of pixelSize-byte texels at (x, y) lies within a copy of
// `size` bytes with rows `stride` bytes apart; prints which extent does not.
bool rectangleFits(int64_t x, int64_t y, int64_t width, int64_t height, int64_t pixelSize, int64_t stride,
                   int64_t size) {
  if (x < 0 || (x + width) * pixelSize > stride) return !outOfBounds("Width");
  if (y < 0 || (y + height - 1) * stride + (x + width) * pixelSize > size) return !outOfBounds("Height");
  return true;
}

// glTexSubImage2D: the rectangle merged into the level's copy, converted to the copy's format
// and type when the call's differ. Every write stays within the copy.
void mergeSubImage(CEs2ContextState& state, GLuint unpackBuffer, GLenum target, GLint level, GLint xoffset,
                   GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
  Resources& resources = *state.resources();
  const int32_t alignment = state.getUnpackAlignment();
  const SImageKey key = uploadedImage(target);
  // An error of those queries is the library's, not the application's.
  DrainHostErrors(PPHost());
  const int64_t size = GlImage2DSize(format, type, width, height, 0, alignment, 0, 0, 0);
  // The merge reads from the start of the application's rows without skips; never more than
  // the call itself reads under the tracked unpack state.
  const int64_t read = std::min(
      GlImage2DReadSize(format, type, width, height, 0, alignment, 0, 0, 0),
      GlImage2DReadSize(format, type, width, height, 0, alignment, state.getUnpackRowLength(),
                        state.getUnpackSkipPixels(), state.getUnpackSkipRows()));
  const SSource source = uploadSource(resources, unpackBuffer, pixels, size, read);

  TextureDefinition& image = resources.textures[key.name][key.face][level];
  if (image.compressed) return;
  if (image.width != 0 && int64_t(xoffset) + width > image.width) {
    outOfBounds("Width");
    return;
  }
  if (image.height != 0 && int64_t(yoffset) + height > image.height) {
    outOfBounds("Height");
    return;
  }

  if (image.data) {
    if (!ownPixels(image)) return;
  } else {
    // A level without pixels gets a zero-filled copy in the call's format and type.
    image.format = format;
    image.type = type;
    if (!image.immutable) {
      if (image.width == 0) image.width = width;
      if (image.height == 0) image.height = height;
    }
    image.unpackAlignment = alignment;
    image.unpackRowLength = image.unpackSkipPixels = image.unpackSkipRows = 0;
    image.unpackImageHeight = image.unpackSkipImages = 0;
    image.dataSize =
        levelSize(GlImage2DSize(format, type, image.width, image.height, image.border, alignment, 0, 0, 0));
    if (image.dataSize == 0) return;
    image.data = AllocateShadowBlock(image.dataSize);
    if (!image.data) {
      image.dataSize = 0;
      return;
    }
  }
  if (!source.bytes || width <= 0 || height <= 0) return;

  const int64_t pixelSize = GetPixelSize(static_cast<int>(image.format), static_cast<int>(image.type));
  if (pixelSize == 0) return;
  const bool sameLayout = format == image.format && type == image.type;
  if (xoffset == 0 && yoffset == 0 && width == image.width && height == image.height &&
      alignment == image.unpackAlignment && sameLayout) {
    // The whole image, laid out as the copy is.
    if (size > image.dataSize) {
      outOfBounds("Height");
      return;
    }
    std::memcpy(image.data.get(), source.bytes, static_cast<size_t>(std::min(size, source.readable)));
    return;
  }

  const int64_t stride = GetAlignmentWidthImage2D(image.unpackRowLength > 0 ? image.unpackRowLength : image.width,
                                                  static_cast<int>(pixelSize), image.unpackAlignment, 0);
  if (!rectangleFits(xoffset, yoffset, width, height, pixelSize, stride, image.dataSize)) return;

  std::optional<CPaddedClientCopy> padded;
  const unsigned char* block = nullptr;
  unsigned char* converted = nullptr;
  if (sameLayout) {
    block = readableBlock(source, GlImage2DReadSize(format, type, width, height, 0, alignment, 0, 0, 0), padded);
  } else {
    const int64_t n = GlImage2DSize(image.format, image.type, width, height, 0, alignment, 0, 0, 0);
    if (n <= 0 || n > INT32_MAX) return;
    converted = new (std::nothrow) unsigned char[static_cast<size_t>(n)]();
    if (!converted) return;
    const unsigned char* from =
        readableBlock(source, GlImage2DReadSize(format, type, width, height, 0, alignment, 0, 0, 0), padded);
    if (!from || !GlTextureConversion(width, height, 0, type, format, alignment, from, image.type, image.format,
                                      alignment, converted)) {
      delete[] converted;
      return;
    }
    block = converted;
  }
  if (block) {
    const int64_t sourceStride = GetAlignmentWidthImage2D(width, static_cast<int>(pixelSize), alignment, 0);
    for (int64_t r = 0; r < height; ++r) {
      std::memcpy(image.data.get() + (yoffset + r) * stride + xoffset * pixelSize, block + r * sourceStride,
                  static_cast<size_t>(width * pixelSize));
    }
  }
  delete[] converted;
}

// The state update of the three uploads, gated by updateRenderState and recordData. The tracked
// unpack-buffer binding decides whether the data argument is an offset also when the driver
// refused the call, so that an offset is never read as client memory; the shadow changes only
// after a successful call. Returns the flags word.
template <class Store>
uint32_t updateUpload(Frame& frame, bool called, Store&& store) {
  const CTraceConfig::SFunctionConfig& config = frame.config();
  uint32_t flags = 0;
  if (!called || !config.checkError || !config.updateRenderState || !config.recordData) return flags;
  frame.updateState([&](CEs2ContextState& state) {
    const GLuint unpackBuffer = state.getBoundBuffer(GL_PIXEL_UNPACK_BUFFER);
    if (unpackBuffer != 0) flags |= kFlagUnpackBufferOffset;
    if (frame.error() == 0 && state.resources()) store(state, unpackBuffer);
  });
  return flags;
}

// Bit 0 of the flags word when the tracked state does not say it (updateRenderState clear, as
// inside the frame window and the snapshot): the driver's unpack-buffer binding, which exists
// from OpenGL ES 3.0 on.
uint32_t driverUnpackFlag(const CTraceConfig::SFunctionConfig& config) {
  if (config.updateRenderState || Es2Rec::currentContextApi() <= 2) return 0;
  return driverInteger(GL_PIXEL_UNPACK_BUFFER_BINDING) != 0 ? kFlagUnpackBufferOffset : 0;
}

// The pixel arguments of glTexImage2D and glTexSubImage2D.
struct SPixels {
  GLsizei width, height;
  GLint border;
  GLenum format, type;
  const void* pixels;
  int dataSize;  // kComputeSize, or the byte count the caller knows
};

// The record of glTexImage2D and glTexSubImage2D after its error: the flags word, target, level,
// the four integers that differ between the two, format, type and the pixels argument; with
// capture, the byte count and the bytes. The count follows the driver's unpack state, but only
// the bytes the call reads are read: the rest of the last row is written as zeros.
void writeImageRecord(uint16_t callId, const Frame& frame, uint32_t flags, GLenum target, GLint level,
                      const GLint (&fields)[4], const SPixels& p) {
  const CTraceConfig::SFunctionConfig& config = frame.config();
  std::optional<CPaddedClientCopy> padded;  // outlives the record, which reads it at commit
  CGlRecord record(callId, frame.error());
  flags |= driverUnpackFlag(config);
  record << flags << target << level << fields[0] << fields[1] << fields[2] << fields[3] << p.format << p.type
         << p.pixels;
  const bool capture = config.recordData && !(flags & kFlagUnpackBufferOffset);
  if (capture) {
    int64_t count = 0, read = 0;
    if (p.dataSize == kComputeSize) {
      const bool es3 = Es2Rec::currentContextApi() > 2;
      const GLint alignment = driverInteger(GL_UNPACK_ALIGNMENT, 4);
      const GLint rowLength = es3 ? driverInteger(GL_UNPACK_ROW_LENGTH) : 0;
      const GLint skipRows = es3 ? driverInteger(GL_UNPACK_SKIP_ROWS) : 0;
      const GLint skipPixels = es3 ? driverInteger(GL_UNPACK_SKIP_PIXELS) : 0;
      count = GlImage2DSize(p.format, p.type, p.width, p.height, p.border, alignment, rowLength, skipPixels, skipRows);
      read = GlImage2DReadSize(p.format, p.type, p.width, p.height, p.border, alignment, rowLength, skipPixels,
                               skipRows);
    } else {
      count = read = p.dataSize > 0 ? p.dataSize : 0;
    }
    if (!p.pixels || count > UINT32_MAX) count = 0;
    const void* bytes = p.pixels;
    if (count > read) {
      padded.emplace(p.pixels, count, read, UINT32_MAX);
      bytes = padded->data();
      if (!bytes) count = 0;
    }
    const uint32_t n = static_cast<uint32_t>(count);
    record.value(n);
    if (n) record.block().AppendData(n, bytes, true);
  }
  // An error of the library's own queries must not reach the application.
  DrainHostErrors(PPHost());
}

// A float parameter stored as an integer: truncated toward zero, negative values (and NaN) 0.
int32_t parameterValue(GLfloat v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return static_cast<int32_t>(0xFFFFFFFFu);
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}
int32_t parameterValue(GLint v) { return v; }

int parameterIndex(GLenum pname) {
  for (unsigned i = 0; i < kTextureParameterCount; ++i) {
    if (texParams[i] == pname) return static_cast<int>(i);
  }
  return -1;
}

// A parameter of the texture bound to target, kept on its level-0 record of face 0. The scalar
// forms also name the record; the vector forms touch it only for a known parameter.
void setParameter(CEs2ContextState& state, GLenum target, GLenum pname, int32_t value, bool scalarForm) {
  if (!state.resources()) return;
  const GLuint name = boundTexture(target);
  if (name == 0) return;
  const int index = parameterIndex(pname);
  if (!scalarForm && index < 0) return;
  TextureDefinition& image = state.resources()->textures[name][0][0];
  if (scalarForm) image.name = name;
  if (index >= 0) image.parameters[index] = value;
}

// glCopyTexImage2D: the level holds what the read framebuffer held, which only the driver has: a
// level without pixels in the layout the read-back hands its pixels over in, marked rendered.
void storeCopiedImage(CEs2ContextState& state, GLenum target, GLint level, GLenum internalformat, GLsizei width,
                      GLsizei height, GLint border) {
  if (!state.resources()) return;
  const SImageKey key = uploadedImage(target);
  TextureDefinition image = newImage(target, key, level, width, height, border);
  image.internalFormat = internalformat;
  GLenum format = internalformat, type = GL_UNSIGNED_BYTE;
  CTextureReadBack::framebufferLayout(internalformat, GL_UNSIGNED_BYTE, format, type);
  image.format = format;
  image.type = type;
  storeImage(*state.resources(), key, level, image);
  state.markRendered(key.name, key.face, level);
}

// glCopyTexSubImage2D: part of the level now comes from the read framebuffer.
void markCopiedImage(CEs2ContextState& state, GLenum target, GLint level) {
  const SImageKey key = uploadedImage(target);
  state.markRendered(key.name, key.face, level);
}

// glGenerateMipmap marks the texture (texture 0 when nothing is bound) for the snapshot, which
// regenerates the levels after writing them.
void markMipmaps(CEs2ContextState& state, GLenum target) {
  if (state.resources()) state.resources()->textures[boundTexture(target)][0][0].generateMipmap = true;
}

// glDeleteTextures, per name: unbound from every unit and target of this context, its levels,
// copies and rendered marks dropped. Name 0 is skipped.
void forgetTexture(CEs2ContextState& state, GLuint name) {
  if (name == 0) return;
  for (auto& unit : state.textureUnits) {
    for (auto& binding : unit.second.bindings) {
      if (binding.second == name) binding.second = 0;
    }
  }
  if (!state.resources()) return;
  state.resources()->textures.erase(name);
  state.resources()->renderedImages.erase(name);
}

// glTexParameterfv and glTexParameteriv: with recordData the values as a data reference of
// as many values as the parameter takes.
template <class T, class Driver>
void recordParameterVector(uint16_t callId, Driver&& driver, GLenum target, GLenum pname, const T* params) {
  Es2Rec::Arguments<GLenum, GLenum, const T*> arguments(target, pname, params);
  Frame frame(callId, arguments.vector());
  frame.callHost(driver, nullptr, frame.config().updateRenderState, [&](CEs2ContextState& state) {
    if (params) setParameter(state, target, pname, parameterValue(params[0]), false);
  });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << target << pname;
  if (frame.config().recordData) {
    Es2Rec::writeDataReference(record, params, gles::getTexParameterSize(pname), sizeof(T), false);
  } else {
    record.value(params);
  }
}

}  // namespace

// Result type, name, gate of the shadow update, parameters, argument names, shadow update.
#define MOX_ES2_TEXTURE_RECORDERS(X)                                                                      \
  X(void, glTexParameterf, kRenderState, (GLenum target, GLenum pname, GLfloat param), (target, pname, param), \
    setParameter(s, target, pname, parameterValue(param), true))                                          \
  X(void, glTexParameteri, kRenderState, (GLenum target, GLenum pname, GLint param), (target, pname, param),   \
    setParameter(s, target, pname, param, true))                                                          \
  X(void, glGenerateMipmap, kRenderState, (GLenum target), (target), markMipmaps(s, target))             \
  X(void, glCopyTexImage2D, kRenderState,                                                                 \
    (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height,   \
     GLint border),                                                                                       \
    (target, level, internalformat, x, y, width, height, border),                                         \
    storeCopiedImage(s, target, level, internalformat, width, height, border))                           \
  X(void, glCopyTexSubImage2D, kRenderState,                                                              \
    (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,            \
     GLsizei height),                                                                                     \
    (target, level, xoffset, yoffset, x, y, width, height), markCopiedImage(s, target, level))

MOX_ES2_TEXTURE_RECORDERS(MOX_ES2_SCALAR_RECORDER)

void Es2::_glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  recordParameterVector(
      Es2Rec::CallId::glTexParameterfv, [&] { PPHost()->glTexParameterfv(target, pname, params); }, target, pname,
      params);
}

void Es2::_glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  recordParameterVector(
      Es2Rec::CallId::glTexParameteriv, [&] { PPHost()->glTexParameteriv(target, pname, params); }, target, pname,
      params);
}

void Es2::_glDeleteTextures(GLsizei n, const GLuint* textures) {
  Es2Rec::recordNameList(
      Es2Rec::CallId::glDeleteTextures, EGate::kEither, [&] { PPHost()->glDeleteTextures(n, textures); },
      forgetTexture, n, textures);
}

void Es2::_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                        GLenum format, GLenum type, const void* pixels, int dataSize) {
  Es2Rec::Arguments<GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*> arguments(
      target, level, internalformat, width, height, border, format, type, pixels);
  Frame frame(Es2Rec::CallId::glTexImage2D, arguments.vector());
  const bool called = frame.callHost([&] {
    PPHost()->glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
  });
  const uint32_t flags = updateUpload(frame, called, [&](CEs2ContextState& state, GLuint unpackBuffer) {
    storeTexImage(state, unpackBuffer, target, level, internalformat, width, height, border, format, type, pixels);
  });
  if (!frame.saving()) return;
  const GLint fields[4] = {internalformat, width, height, border};
  writeImageRecord(Es2Rec::CallId::glTexImage2D, frame, flags, target, level, fields,
                   SPixels{width, height, border, format, type, pixels, dataSize});
}

void Es2::_glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                           GLenum format, GLenum type, const void* pixels) {
  Es2Rec::Arguments<GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*> arguments(
      target, level, xoffset, yoffset, width, height, format, type, pixels);
  Frame frame(Es2Rec::CallId::glTexSubImage2D, arguments.vector());
  const bool called = frame.callHost([&] {
    PPHost()->glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
  });
  const uint32_t flags = updateUpload(frame, called, [&](CEs2ContextState& state, GLuint unpackBuffer) {
    mergeSubImage(state, unpackBuffer, target, level, xoffset, yoffset, width, height, format, type, pixels);
  });
  if (!frame.saving()) return;
  const GLint fields[4] = {xoffset, yoffset, width, height};
  writeImageRecord(Es2Rec::CallId::glTexSubImage2D, frame, flags, target, level, fields,
                   SPixels{width, height, 0, format, type, pixels, kComputeSize});
}

void Es2::_glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                  GLint border, GLsizei imageSize, const void* data) {
  Es2Rec::Arguments<GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*> arguments(
      target, level, internalformat, width, height, border, imageSize, data);
  Frame frame(Es2Rec::CallId::glCompressedTexImage2D, arguments.vector());
  const bool called = frame.callHost([&] {
    PPHost()->glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
  });
  uint32_t flags = updateUpload(frame, called, [&](CEs2ContextState& state, GLuint unpackBuffer) {
    storeCompressedImage(state, unpackBuffer, target, level, internalformat, width, height, border, imageSize, data);
  });
  if (!frame.saving()) return;
  CGlRecord record(Es2Rec::CallId::glCompressedTexImage2D, frame.error());
  flags |= driverUnpackFlag(frame.config());
  record << flags << target << level << internalformat << width << height << border << imageSize;
  if (frame.config().recordData && !(flags & kFlagUnpackBufferOffset)) {
    Es2Rec::writeDataReference(record, data, imageSize > 0 ? static_cast<uint64_t>(imageSize) : 0, 1, true);
  } else {
    record.value(data);
  }
  DrainHostErrors(PPHost());
}
