// The GL_OES_texture_3D recorders. The two uncompressed uploads size their pixel block from the
// driver's unpack state, asked while the record is open; from OpenGL ES 3.0 on that state has a
// row length, skips and an image height, all of which change what the driver reads. The uploads
// reach the texture shadows as their core forms do, in OpenGL ES 2+ contexts.
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles2/TextureShadow.h"

namespace {

struct SUnpackBlock {
  int64_t block = 0;  // the bytes the record carries
  int64_t read = 0;   // the bytes the driver reads from the pointer, the rest being padding
};

SUnpackBlock unpackBlock(unsigned api, GLenum format, GLenum type, GLsizei width, GLsizei height, GLsizei depth,
                         GLint border) {
  GLint alignment = 0, rowLength = 0, skipRows = 0, skipPixels = 0, imageHeight = 0, skipImages = 0;
  PPHost()->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  if (api >= 3) {
    PPHost()->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    PPHost()->glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    PPHost()->glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    PPHost()->glGetIntegerv(GL_UNPACK_IMAGE_HEIGHT, &imageHeight);
    PPHost()->glGetIntegerv(GL_UNPACK_SKIP_IMAGES, &skipImages);
  }
  SUnpackBlock size;
  size.block = GlImage3DSize(format, type, width, height, depth, border, alignment, rowLength, imageHeight, skipPixels,
                             skipRows, skipImages);
  size.read = GlImage3DReadSize(format, type, width, height, depth, border, alignment, rowLength, imageHeight,
                                skipPixels, skipRows, skipImages);
  // A row length below the width makes the driver read past the box's size.
  if (size.read > size.block) size.block = size.read;
  return size;
}

// The pixels of an upload: u64 pointer, then with recordData u32 n and the n bytes; as an image
// item nothing is read through an unpack buffer's offset, nor past what GL reads.
ExtRec::SImage pixelsOf(const ExtRec::CPayload& p, const void* pixels, GLenum format, GLenum type, GLsizei width,
                        GLsizei height, GLsizei depth, GLint border) {
  SUnpackBlock size;
  if (p.recordData()) size = unpackBlock(p.capture().api, format, type, width, height, depth, border);
  return ExtRec::image(pixels, size.block, size.read, ExtRec::EPixelBuffer::kUnpack);
}

// A compressed block of imageSize bytes; a negative size captures nothing.
ExtRec::SImage compressedOf(const void* data, GLsizei imageSize) {
  const int64_t n = imageSize > 0 ? imageSize : 0;
  return ExtRec::image(data, n, n, ExtRec::EPixelBuffer::kUnpack);
}

// The shadow step of an upload: after a successful call, with the render state tracked and data
// recorded, `store` on the texture bound to target (asked of the driver before the lock).
template <class Store>
void trackUpload(ExtRec::CFrame& frame, GLenum target, Store&& store) {
  if (!frame.updating() || !frame.config().recordData || frame.api() < 2) return;
  const GLuint name = TexShadow::boundTexture(target);
  DrainHostErrors(PPHost());
  ExtRec::trackEs2([&](CEs2ContextState& s) { store(s, name); });
}

}  // namespace

MOX_EXT_TRACKING_RECORDER(glTexImage3DOES, ([&](ExtRec::CFrame& f) {
                            trackUpload(f, target, [&](CEs2ContextState& s, GLuint name) {
                              TexShadow::storeVolumeUpload(s, name, target, level, static_cast<GLint>(internalformat),
                                                           width, height, depth, border, format, type, pixels);
                            });
                          }),
                          target, level, internalformat, width, height, depth, border, format, type,
                          pixelsOf(p, pixels, format, type, width, height, depth, border))
MOX_EXT_TRACKING_RECORDER(glTexSubImage3DOES, ([&](ExtRec::CFrame& f) {
                            trackUpload(f, target, [&](CEs2ContextState& s, GLuint name) {
                              TexShadow::mergeVolumeUpload(s, name, level, xoffset, yoffset, zoffset, width, height,
                                                           depth, format, type, pixels);
                            });
                          }),
                          target, level, xoffset, yoffset, zoffset, width, height, depth, format, type,
                          pixelsOf(p, pixels, format, type, width, height, depth, 0))
MOX_EXT_TRACKING_RECORDER(glCompressedTexImage3DOES, ([&](ExtRec::CFrame& f) {
                            trackUpload(f, target, [&](CEs2ContextState& s, GLuint name) {
                              TexShadow::storeCompressedVolumeUpload(s, name, target, level, internalformat, width,
                                                                     height, depth, border, imageSize, data);
                            });
                          }),
                          target, level, internalformat, width, height, depth, border, imageSize,
                          compressedOf(data, imageSize))
MOX_EXT_RECORDER(glCompressedTexSubImage3DOES, target, level, xoffset, yoffset, zoffset, width, height, depth, format,
                 imageSize, compressedOf(data, imageSize))
