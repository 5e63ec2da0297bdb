// Recorders of the OpenGL ES 3.0 volume, array and immutable textures. Uploads carry their pixels
// in the record unless they come from a pixel-unpack buffer (a flags word then says that the
// pointer is an offset); every level keeps a shadow with a private copy of its pixels, from which
// the snapshot re-creates it. The texture a call works on is the driver's binding of its target.
#include <algorithm>
#include <cstring>
#include <optional>

#include "trace/gl/GlHelpers.h"
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/TextureShadow.h"

using Es2Rec::CGlRecord;
using Es2Rec::EApi;
template <class... Ts>
using Arguments3 = GlFrame::CArguments<EApi::Es3, Ts...>;
using Frame3 = Es2Rec::FrameOf<EApi::Es3>;
using namespace TexShadow;

namespace {

// The six unpack values of a transfer.
struct SUnpack {
  GLint alignment = 4, rowLength = 0, imageHeight = 0, skipPixels = 0, skipRows = 0, skipImages = 0;
};

SUnpack trackedUnpack(const CEs2ContextState& s) {
  return {s.getUnpackAlignment(),  s.getUnpackRowLength(), s.getUnpackImageHeight(),
          s.getUnpackSkipPixels(), s.getUnpackSkipRows(),  s.getUnpackSkipImages()};
}

SUnpack driverUnpack() {
  return {driverInteger(GL_UNPACK_ALIGNMENT, 4), driverInteger(GL_UNPACK_ROW_LENGTH),
          driverInteger(GL_UNPACK_IMAGE_HEIGHT), driverInteger(GL_UNPACK_SKIP_PIXELS),
          driverInteger(GL_UNPACK_SKIP_ROWS),    driverInteger(GL_UNPACK_SKIP_IMAGES)};
}

// The padded size of a pixel block under an unpack state, and the bytes a transfer reads of it.
int64_t blockSize(GLenum format, GLenum type, GLsizei w, GLsizei h, GLsizei d, GLint border, const SUnpack& u) {
  return GlImage3DSize(format, type, w, h, d, border, u.alignment, u.rowLength, u.imageHeight, u.skipPixels,
                       u.skipRows, u.skipImages);
}
int64_t readSize(GLenum format, GLenum type, GLsizei w, GLsizei h, GLsizei d, GLint border, const SUnpack& u) {
  return GlImage3DReadSize(format, type, w, h, d, border, u.alignment, u.rowLength, u.imageHeight, u.skipPixels,
                           u.skipRows, u.skipImages);
}

void setUnpackFields(TextureDefinition& image, const SUnpack& u) {
  image.unpackAlignment = u.alignment;
  image.unpackRowLength = u.rowLength;
  image.unpackImageHeight = u.imageHeight;
  image.unpackSkipPixels = u.skipPixels;
  image.unpackSkipRows = u.skipRows;
  image.unpackSkipImages = u.skipImages;
}

// The description a level is given: the image's fields, the defaults for the rest.
TextureDefinition levelDescription(GLenum target, GLuint name, GLint level, GLsizei width, GLsizei height,
                                   GLsizei depth, GLint border) {
  TextureDefinition image;
  image.imageTarget = target;
  image.bindTarget = isCubeFace(target) ? GL_TEXTURE_CUBE_MAP : target;
  image.name = name;
  image.level = level;
  image.width = width;
  image.height = height;
  image.depth = depth;
  image.border = border;
  return image;
}

// --- uploads -------------------------------------------------------------------------------

// What the shadow step of an upload found out: whether it ran, and the unpack-buffer bit the
// tracked binding gave.
struct SUploadStep {
  bool ran = false;
  uint32_t flags = 0;
};

// The shadow step of the uploads, after a successful call with the render state tracked and data
// recorded: `store(state, resources, unpackBuffer, name)` on the texture bound to target (asked
// from the driver before the lock is taken).
template <class Store>
SUploadStep updateUpload(Frame3& frame, bool called, GLenum target, Store&& store) {
  SUploadStep step;
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (!Es2Rec::succeeded(frame, called) || !config.updateRenderState || !config.recordData) return step;
  const GLuint name = boundTexture(target);
  DrainHostErrors(PPHost());
  frame.updateState([&](CEs2ContextState& s) {
    if (!s.resources()) return;
    step.ran = true;
    const GLuint unpackBuffer = s.getBoundBuffer(GL_PIXEL_UNPACK_BUFFER);
    if (unpackBuffer != 0) step.flags |= kFlagUnpackBufferOffset;
    store(s, *s.resources(), unpackBuffer, name);
  });
  return step;
}

// The unpack-buffer bit of the record: the tracked binding when the shadow step ran, else the
// driver's binding, so that an offset is never read as client memory.
uint32_t settleUnpackBit(const SUploadStep& step) {
  if (step.ran) return step.flags;
  return driverInteger(GL_PIXEL_UNPACK_BUFFER_BINDING) != 0 ? kFlagUnpackBufferOffset : 0;
}

// The bytes a record's data block counts and the bytes the call reads of them (the rest are
// written as zeros).
struct SExtent {
  int64_t count = 0;
  int64_t read = 0;
};

// The record of an upload: error, flags word, the arguments before the pointer, the pointer; with
// recordData and the bit clear also the count and the bytes (`extent()`, asked only then) as a
// compressible block.
template <class Extent, class... Ts>
void writeUploadRecord(uint16_t callId, const Frame3& frame, const SUploadStep& step, const void* pixels,
                       Extent&& extent, const Ts&... args) {
  std::optional<CPaddedClientCopy> padded;  // outlives the record, which reads it at commit
  CGlRecord record(callId, frame.error());
  const uint32_t flags = settleUnpackBit(step);
  record << flags;
  (record.value(args), ...);
  record.value(pixels);
  if (frame.config().recordData && !(flags & kFlagUnpackBufferOffset)) {
    SExtent e = pixels ? extent() : SExtent();
    if (e.count < 0 || e.count > UINT32_MAX) e.count = 0;
    const void* bytes = pixels;
    if (e.count > e.read) {
      padded.emplace(pixels, e.count, std::max<int64_t>(e.read, 0), UINT32_MAX);
      bytes = padded->data();
      if (!bytes) e.count = 0;
    }
    const uint32_t n = static_cast<uint32_t>(e.count);
    record.value(n);
    if (n) record.block().AppendData(n, bytes, true);
  }
  // An error of the library's own queries must not reach the application.
  DrainHostErrors(PPHost());
}

// The record's block of glTexImage3D and glTexSubImage3D, under the driver's unpack state.
SExtent driverExtent(GLenum format, GLenum type, GLsizei w, GLsizei h, GLsizei d, GLint border) {
  const SUnpack u = driverUnpack();
  return {blockSize(format, type, w, h, d, border, u), readSize(format, type, w, h, d, border, u)};
}

void storeVolumeImage(CEs2ContextState& s, Resources& r, GLuint unpackBuffer, GLuint name, GLenum target, GLint level,
                      GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format,
                      GLenum type, const void* pixels) {
  TextureDefinition image = levelDescription(target, name, level, width, height, depth, border);
  image.format = format;
  image.internalFormat = static_cast<uint32_t>(internalformat);
  image.type = type;
  const SUnpack u = trackedUnpack(s);
  setUnpackFields(image, u);
  if (type != 0) {
    // A cube-map array level keeps one layer.
    const bool volume = target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY;
    const int64_t size = volume ? blockSize(format, type, width, height, depth, border, u)
                                : GlImage2DSize(format, type, width, height, border, u.alignment, u.rowLength,
                                                u.skipPixels, u.skipRows);
    image.dataSize = levelSize(size);
    if (image.dataSize != 0) {
      const SSource source = uploadSource(r, unpackBuffer, pixels, blockSize(format, type, width, height, depth, border, u),
                                          readSize(format, type, width, height, depth, border, u), true);
      image.data = shadowCopy(source, image.dataSize);
    }
  }
  storeImage(r, {name, 0}, level, image);
}

void storeCompressedVolumeImage(Resources& r, GLuint unpackBuffer, GLuint name, GLenum target, GLint level,
                                GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border,
                                GLsizei imageSize, const void* data) {
  TextureDefinition image = levelDescription(target, name, level, width, height, depth, border);
  image.format = internalformat;
  image.internalFormat = internalformat;
  image.type = 0;
  image.unpackAlignment = 4;
  image.compressed = true;
  image.dataSize = levelSize(imageSize);
  if (image.dataSize != 0) {
    image.data = shadowCopy(uploadSource(r, unpackBuffer, data, imageSize, imageSize, true), image.dataSize);
  }
  storeImage(r, {name, 0}, level, image);
}

// --- sub-images ----------------------------------------------------------------------------

// A level without pixels gets zero-filled storage in the sub-image's format and type, laid out
// tightly at the call's alignment (the call's row length stands for the width of a level that
// has none). False when there is nothing to write into.
bool allocateLevel(TextureDefinition& e, GLenum format, GLenum type, int64_t width, int64_t height, GLsizei depth,
                   GLint alignment) {
  e.format = format;
  e.type = type;
  if (!e.immutable) {
    if (e.width == 0) e.width = static_cast<int32_t>(width);
    if (e.height == 0) e.height = static_cast<int32_t>(height);
    if (e.depth == 0) e.depth = depth;
  }
  setUnpackFields(e, SUnpack{alignment, 0, 0, 0, 0, 0});
  e.dataSize = levelSize(GlImage3DSize(format, type, e.width, e.height, e.depth, e.border, alignment, 0, 0, 0, 0, 0));
  if (e.dataSize == 0) return false;
  e.data = AllocateShadowBlock(e.dataSize);
  if (!e.data) e.dataSize = 0;
  return static_cast<bool>(e.data);
}

// The pixels of a w x h x d sub-image at (x, y, z) written into the level, each texel converted
// to the level's format and type when the call's differ. The source is read as the unpack state
// `u` lays it out, never past `readable`; the level is addressed by its own stored layout. Texels
// outside the level, or whose bytes would lie outside its data, are dropped.
void patchTexels(TextureDefinition& e, const SSource& source, const SUnpack& u, GLenum format, GLenum type, GLint x,
                 GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d) {
  const int64_t P = GetPixelSize(static_cast<int>(e.format), static_cast<int>(e.type));
  const int64_t srcP = GetPixelSize(static_cast<int>(format), static_cast<int>(type));
  if (P == 0 || srcP == 0) return;
  const bool convert = format != e.format || type != e.type;
  if (convert && (!GlTexTypeFormatValid(static_cast<int>(type), static_cast<int>(format)) ||
                  !GlTexTypeFormatValid(static_cast<int>(e.type), static_cast<int>(e.format)))) {
    return;
  }
  const int64_t srcRow = GetAlignmentWidthImage2D(u.rowLength > 0 ? u.rowLength : w, static_cast<int>(srcP),
                                                  u.alignment, 0);
  const int64_t srcImage = srcRow * (u.imageHeight > 0 ? u.imageHeight : h);
  const int64_t dRow = GetAlignmentWidthImage2D(e.unpackRowLength > 0 ? e.unpackRowLength : e.width,
                                                static_cast<int>(P), e.unpackAlignment, 0);
  const int64_t dImage = dRow * (e.unpackImageHeight > 0 ? e.unpackImageHeight : e.height);
  const int64_t dBase =
      int64_t(e.unpackSkipImages) * dImage + int64_t(e.unpackSkipRows) * dRow + int64_t(e.unpackSkipPixels) * P;
  const int64_t levelDepth = e.depth > 0 ? e.depth : 1;
  unsigned char* data = e.data.get();
  for (int64_t s = 0; s < d; ++s) {
    const int64_t tz = z + s;
    if (tz < 0 || tz >= levelDepth) continue;
    for (int64_t j = 0; j < h; ++j) {
      const int64_t ty = y + j;
      if (ty < 0 || ty >= e.height) continue;
      const int64_t srcLine = (u.skipImages + s) * srcImage + (u.skipRows + j) * srcRow;
      const int64_t dstLine = dBase + tz * dImage + ty * dRow;
      for (int64_t i = 0; i < w; ++i) {
        const int64_t tx = x + i;
        if (tx < 0 || tx >= e.width) continue;
        const int64_t from = srcLine + (u.skipPixels + i) * srcP;
        const int64_t to = dstLine + tx * P;
        if (from < 0 || from + srcP > source.readable || to < 0 || to + P > e.dataSize) continue;
        if (convert) {
          GlPixelConversion(static_cast<int>(type), static_cast<int>(format), source.bytes + from,
                            static_cast<int>(e.type), static_cast<int>(e.format), data + to);
        } else {
          std::memcpy(data + to, source.bytes + from, static_cast<size_t>(P));
        }
      }
    }
  }
}

void mergeVolumeSubImage(CEs2ContextState& s, Resources& r, GLuint unpackBuffer, GLuint name, GLint level, GLint x,
                         GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d, GLenum format, GLenum type,
                         const void* pixels) {
  const SUnpack u = trackedUnpack(s);
  TextureDefinition& e = r.textures[name][0][level];
  if (e.compressed) return;
  const int64_t W = u.rowLength ? u.rowLength : w;
  const int64_t H = u.imageHeight ? u.imageHeight : h;
  if (e.width != 0 && e.width < W) {
    outOfBounds("Width");
    return;
  }
  if (e.height != 0 && e.height < H) {
    outOfBounds("Height");
    return;
  }
  if (e.depth != 0 && e.depth < d) {
    outOfBounds("Depth");
    return;
  }
  if (e.data ? !ownPixels(e) : !allocateLevel(e, format, type, W, H, d, u.alignment)) return;

  const int64_t n = blockSize(format, type, w, h, d, 0, u);
  const SSource source = uploadSource(r, unpackBuffer, pixels, n, readSize(format, type, w, h, d, 0, u), true);
  if (!source.bytes || w <= 0 || h <= 0 || d <= 0) return;

  const bool plainLayouts = u.rowLength == 0 && u.imageHeight == 0 && u.skipPixels == 0 && u.skipRows == 0 &&
                            u.skipImages == 0 && e.unpackRowLength == 0 && e.unpackImageHeight == 0 &&
                            e.unpackSkipPixels == 0 && e.unpackSkipRows == 0 && e.unpackSkipImages == 0;
  if (x == 0 && y == 0 && w == e.width && h == e.height && format == e.format && type == e.type &&
      u.alignment == e.unpackAlignment && plainLayouts) {
    // Whole images laid out as the level is: one copy of the slices, within the level's data
    // (a cube-map array level holds one layer) and what the call reads.
    const int64_t slice =
        GetAlignmentWidthImage2D(e.width, GetPixelSize(static_cast<int>(format), static_cast<int>(type)),
                                 e.unpackAlignment, 0) *
        e.height;
    const int64_t at = int64_t(z) * slice;
    const int64_t bytes = std::min<int64_t>({int64_t(d) * slice, source.readable, e.dataSize - at});
    if (z >= 0 && at < e.dataSize && bytes > 0) {
      std::memcpy(e.data.get() + at, source.bytes, static_cast<size_t>(bytes));
    }
    return;
  }
  patchTexels(e, source, u, format, type, x, y, z, w, h, d);
}

// --- immutable storage ---------------------------------------------------------------------

TextureDefinition storageDescription(GLenum imageTarget, GLuint name, GLint level, GLenum internalformat,
                                     GLsizei width, GLsizei height, GLsizei depth) {
  TextureDefinition image = levelDescription(imageTarget, name, level, width, height, depth, 0);
  image.format = 0;
  image.internalFormat = internalformat;
  image.type = 0;
  image.unpackAlignment = 4;
  image.compressed = GLTextureFormatIsCompressed(static_cast<int>(internalformat));
  image.immutable = true;
  return image;
}

GLsizei halved(GLsizei v) { return v / 2 > 1 ? v / 2 : 1; }

void storeStorage2D(Resources& r, GLuint name, GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                    GLsizei height) {
  for (GLint level = 0; level < levels; ++level) {
    if (target == GL_TEXTURE_CUBE_MAP) {
      for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face) {
        storeImage(r, {name, static_cast<int32_t>(face - GL_TEXTURE_CUBE_MAP_POSITIVE_X)}, level,
                   storageDescription(face, name, level, internalformat, width, height, 0));
      }
    } else {
      storeImage(r, {name, 0}, level, storageDescription(target, name, level, internalformat, width, height, 0));
    }
    width = halved(width);
    height = halved(height);
  }
}

// Array textures keep their layer count at every level; any other target halves the depth too.
void storeStorage3D(Resources& r, GLuint name, GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                    GLsizei height, GLsizei depth) {
  const bool layered = target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY;
  for (GLint level = 0; level < levels; ++level) {
    storeImage(r, {name, 0}, level, storageDescription(target, name, level, internalformat, width, height, depth));
    width = halved(width);
    height = halved(height);
    if (!layered) depth = halved(depth);
  }
}

// The storage recorders: the shadow step (levels > 0, behind updateRenderState and recordData,
// after a successful call) on the texture bound to target, then the record of the arguments.
template <class Driver, class Store, class... Ts>
void recordStorage(uint16_t callId, Driver&& driver, GLenum target, GLsizei levels, Store&& store,
                   const Ts&... args) {
  Arguments3<Ts...> arguments(args...);
  Frame3 frame(callId, arguments.vector());
  const bool called = frame.callHost(driver);
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (Es2Rec::succeeded(frame, called) && config.updateRenderState && config.recordData && levels > 0) {
    const bool bound = target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP || target == GL_TEXTURE_3D ||
                       target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY;
    const GLuint name = bound ? boundTexture(target) : 0;
    DrainHostErrors(PPHost());
    frame.updateState([&](CEs2ContextState& s) {
      if (s.resources()) store(*s.resources(), name);
    });
  }
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  (record.value(args), ...);
}

}  // namespace

void Es3::_glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLsizei depth,
                        GLint border, GLenum format, GLenum type, const void* pixels) {
  const uint16_t callId = Es2Rec::CallId::glTexImage3D;
  Arguments3<GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*> arguments(
      target, level, internalformat, width, height, depth, border, format, type, pixels);
  Frame3 frame(callId, arguments.vector());
  const bool called = frame.callHost([&] {
    PPHost()->glTexImage3D(target, level, internalformat, width, height, depth, border, format, type, pixels);
  });
  const SUploadStep step =
      updateUpload(frame, called, target, [&](CEs2ContextState& s, Resources& r, GLuint unpackBuffer, GLuint name) {
        storeVolumeImage(s, r, unpackBuffer, name, target, level, internalformat, width, height, depth, border, format,
                         type, pixels);
      });
  if (!frame.saving()) return;
  writeUploadRecord(
      callId, frame, step, pixels, [&] { return driverExtent(format, type, width, height, depth, border); }, target,
      level, internalformat, width, height, depth, border, format, type);
}

void Es3::_glTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                           GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels) {
  const uint16_t callId = Es2Rec::CallId::glTexSubImage3D;
  Arguments3<GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum, const void*> arguments(
      target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
  Frame3 frame(callId, arguments.vector());
  const bool called = frame.callHost([&] {
    PPHost()->glTexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
  });
  const SUploadStep step =
      updateUpload(frame, called, target, [&](CEs2ContextState& s, Resources& r, GLuint unpackBuffer, GLuint name) {
        mergeVolumeSubImage(s, r, unpackBuffer, name, level, xoffset, yoffset, zoffset, width, height, depth, format,
                            type, pixels);
      });
  if (!frame.saving()) return;
  writeUploadRecord(
      callId, frame, step, pixels, [&] { return driverExtent(format, type, width, height, depth, 0); }, target, level,
      xoffset, yoffset, zoffset, width, height, depth, format, type);
}

void Es3::_glCompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                  GLsizei depth, GLint border, GLsizei imageSize, const void* data) {
  const uint16_t callId = Es2Rec::CallId::glCompressedTexImage3D;
  Arguments3<GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei, const void*> arguments(
      target, level, internalformat, width, height, depth, border, imageSize, data);
  Frame3 frame(callId, arguments.vector());
  const bool called = frame.callHost([&] {
    PPHost()->glCompressedTexImage3D(target, level, internalformat, width, height, depth, border, imageSize, data);
  });
  const SUploadStep step =
      updateUpload(frame, called, target, [&](CEs2ContextState&, Resources& r, GLuint unpackBuffer, GLuint name) {
        storeCompressedVolumeImage(r, unpackBuffer, name, target, level, internalformat, width, height, depth, border,
                                   imageSize, data);
      });
  if (!frame.saving()) return;
  writeUploadRecord(
      callId, frame, step, data, [&] { return SExtent{imageSize, imageSize}; }, target, level, internalformat, width,
      height, depth, border, imageSize);
}

// The compressed bytes go into the record only from client memory; the level shadow is not
// patched (compressed levels are replaced whole).
void Es3::_glCompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                     GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                     const void* data) {
  const uint16_t callId = Es2Rec::CallId::glCompressedTexSubImage3D;
  Arguments3<GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLsizei, const void*> arguments(
      target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize, data);
  Frame3 frame(callId, arguments.vector());
  const bool called = frame.callHost([&] {
    PPHost()->glCompressedTexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth, format,
                                        imageSize, data);
  });
  SUploadStep step;
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (Es2Rec::succeeded(frame, called) && config.updateRenderState && config.recordData) {
    frame.updateState([&](CEs2ContextState& s) {
      step.ran = true;
      if (s.getBoundBuffer(GL_PIXEL_UNPACK_BUFFER) != 0) step.flags |= kFlagUnpackBufferOffset;
    });
  }
  if (!frame.saving()) return;
  writeUploadRecord(
      callId, frame, step, data, [&] { return SExtent{imageSize, imageSize}; }, target, level, xoffset, yoffset,
      zoffset, width, height, depth, format, imageSize);
}

void Es3::_glTexStorage2D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height) {
  recordStorage(
      Es2Rec::CallId::glTexStorage2D, [&] { PPHost()->glTexStorage2D(target, levels, internalformat, width, height); },
      target, levels,
      [&](Resources& r, GLuint name) {
        if (target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP) {
          storeStorage2D(r, name, target, levels, internalformat, width, height);
        }
      },
      target, levels, internalformat, width, height);
}

void Es3::_glTexStorage3D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height,
                          GLsizei depth) {
  recordStorage(
      Es2Rec::CallId::glTexStorage3D,
      [&] { PPHost()->glTexStorage3D(target, levels, internalformat, width, height, depth); }, target, levels,
      [&](Resources& r, GLuint name) { storeStorage3D(r, name, target, levels, internalformat, width, height, depth); },
      target, levels, internalformat, width, height, depth);
}

// --- the volume shadow steps for the recorders of other families ---------------------------------

void TexShadow::storeVolumeUpload(CEs2ContextState& s, GLuint name, GLenum target, GLint level, GLint internalformat,
                                  GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format,
                                  GLenum type, const void* pixels) {
  if (!s.resources()) return;
  storeVolumeImage(s, *s.resources(), s.getBoundBuffer(GL_PIXEL_UNPACK_BUFFER), name, target, level, internalformat,
                   width, height, depth, border, format, type, pixels);
}

void TexShadow::mergeVolumeUpload(CEs2ContextState& s, GLuint name, GLint level, GLint x, GLint y, GLint z,
                                  GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                  const void* pixels) {
  if (!s.resources()) return;
  mergeVolumeSubImage(s, *s.resources(), s.getBoundBuffer(GL_PIXEL_UNPACK_BUFFER), name, level, x, y, z, width,
                      height, depth, format, type, pixels);
}

void TexShadow::storeCompressedVolumeUpload(CEs2ContextState& s, GLuint name, GLenum target, GLint level,
                                            GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth,
                                            GLint border, GLsizei imageSize, const void* data) {
  if (!s.resources()) return;
  storeCompressedVolumeImage(*s.resources(), s.getBoundBuffer(GL_PIXEL_UNPACK_BUFFER), name, target, level,
                             internalformat, width, height, depth, border, imageSize, data);
}
