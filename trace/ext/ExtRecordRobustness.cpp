// The GL_EXT_robustness recorders with captures of their own: the pixels glReadnPixelsEXT
// returns, sized by the driver's pack alignment and never beyond the application's bufSize, and
// the values of the two uniform queries, counted by probing the driver's core query.
#include <algorithm>

#include "trace/ext/ExtRecordCommon.h"

namespace {

// The pixels of glReadnPixelsEXT: the rectangle at the pack alignment, cut to bufSize; only what
// the driver wrote is read, the rest of the block (the last row's padding, or everything when the
// driver wrote nothing) is zeros.
ExtRec::SImage readPixelsOf(const ExtRec::CPayload& p, void* data, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, GLsizei bufSize) {
  int64_t block = 0, read = 0;
  if (p.recordData()) {
    GLint alignment = 0;
    PPHost()->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    const int64_t limit = bufSize > 0 ? bufSize : 0;
    block = std::min(GlImage2DSize(format, type, width, height, 0, alignment, 0, 0, 0), limit);
    if (p.succeeded()) read = std::min(GlImage2DReadSize(format, type, width, height, 0, alignment, 0, 0, 0), block);
  }
  return ExtRec::image(data, block, read, ExtRec::EPixelBuffer::kPack);
}

template <class T>
void coreUniform(GLuint program, GLint location, T* values);
template <>
void coreUniform(GLuint program, GLint location, GLfloat* values) {
  PPHost()->glGetUniformfv(program, location, values);
}
template <>
void coreUniform(GLuint program, GLint location, GLint* values) {
  PPHost()->glGetUniformiv(program, location, values);
}

// How many values a successful query returned: the core query into two arrays filled with 0 and
// with 1, the first element both left as filled being the count (16, a 4 x 4 matrix, at most).
template <class T>
int64_t uniformCount(const ExtRec::CPayload& p, GLuint program, GLint location, GLsizei bufSize, const T* params) {
  if (!p.recordData() || !p.succeeded() || !params) return 0;
  constexpr int kProbe = 16;
  T zeros[kProbe], ones[kProbe];
  std::fill(zeros, zeros + kProbe, T(0));
  std::fill(ones, ones + kProbe, T(1));
  coreUniform(program, location, zeros);
  coreUniform(program, location, ones);
  int64_t n = kProbe;
  for (int i = 1; i < kProbe; ++i) {
    if (zeros[i] == T(0) && ones[i] == T(1)) {
      n = i;
      break;
    }
  }
  // The application's array holds bufSize bytes, whatever the probe says.
  const int64_t capacity = bufSize > 0 ? bufSize / static_cast<int64_t>(sizeof(T)) : 0;
  return std::min(n, capacity);
}

}  // namespace

MOX_EXT_RECORDER(glReadnPixelsEXT, x, y, width, height, format, type, bufSize,
                 readPixelsOf(p, data, width, height, format, type, bufSize))
MOX_EXT_RECORDER(glGetnUniformfvEXT, program, location, bufSize,
                 ExtRec::cnt(params, uniformCount(p, program, location, bufSize, params), 4))
MOX_EXT_RECORDER(glGetnUniformivEXT, program, location, bufSize,
                 ExtRec::cnt(params, uniformCount(p, program, location, bufSize, params), 4))
