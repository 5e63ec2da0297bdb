// OpenGL ES 1 recorders with rules of their own among the state calls: the texture unit and
// its 2D binding, which the context's tracker keeps, and compressed sub-images.
#include "trace/gles1/Es1Record.h"

using Es1Rec::CGlRecord;
using Es1Rec::EApi;
using Es1Rec::EGate;

namespace {

// The tracker holds the bindings of GL_TEXTURE0 to GL_TEXTURE31: a unit past them (a driver may
// accept more) is followed as the active unit but given no binding.
bool trackedUnit(GLenum texture, uint32_t* unit) {
  if (texture < GL_TEXTURE0 || texture - GL_TEXTURE0 >= CFFContextState::kMaxTextureUnits) return false;
  *unit = texture - GL_TEXTURE0;
  return true;
}

}  // namespace

void Es1::_glActiveTexture(GLenum texture) {
  Es2Rec::recordScalars<void, EApi::Es1>(
      Es1Rec::CallId::glActiveTexture, EGate::kRenderState, [&] { Es1Host()->glActiveTexture(texture); },
      [&](CFFContextState& s) {
        s.m_activeTexture = texture;
        // The count of units the snapshot writes never decreases, and stops at what it can hold.
        uint32_t unit = 0;
        if (!trackedUnit(texture, &unit)) {
          if (texture >= GL_TEXTURE0) s.m_textureUnitCount = CFFContextState::kMaxTextureUnits;
          return;
        }
        if (unit + 1 > s.m_textureUnitCount) s.m_textureUnitCount = unit + 1;
      },
      texture);
}

void Es1::_glBindTexture(GLenum target, GLuint texture) {
  Es2Rec::recordScalars<void, EApi::Es1>(
      Es1Rec::CallId::glBindTexture, EGate::kEither, [&] { Es1Host()->glBindTexture(target, texture); },
      [&](CFFContextState& s) {
        uint32_t unit = 0;
        if (target == GL_TEXTURE_2D && trackedUnit(s.m_activeTexture, &unit)) s.m_boundTexture2D[unit] = texture;
      },
      target, texture);
}

void Es1::_glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                     GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
  const uint16_t callId = Es1Rec::CallId::glCompressedTexSubImage2D;
  Es1Rec::Arguments<GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*> arguments(
      target, level, xoffset, yoffset, width, height, format, imageSize, data);
  Es1Rec::Frame frame(callId, arguments.vector());
  frame.callHost([&] {
    Es1Host()->glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data);
  });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << target << level << xoffset << yoffset << width << height << format << imageSize;
  if (frame.config().recordData) {
    // A negative size is no byte count: nothing is read.
    Es2Rec::writeDataReference(record, data, imageSize > 0 ? static_cast<uint64_t>(imageSize) : 0, 1, true);
  } else {
    record.value(data);
  }
}
