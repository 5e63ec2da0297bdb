// The GL_OES_get_program_binary recorders. The getter hands the driver a length variable of its
// own, so the record knows how many bytes the driver wrote even when the application asks for no
// length; the loader honours DisableBinaries while the record keeps the application's call.
#include "trace/ext/ExtRecordCommon.h"

using ExtRec::cnt;
using ExtRec::onSuccess;

void Ext::_glGetProgramBinaryOES(GLuint program, GLsizei bufSize, GLsizei* length, GLenum* binaryFormat,
                                 void* binary) {
  GLsizei written = 0;
  ExtRec::recorder<void>(
      ExtRows::glGetProgramBinaryOES,
      [&] {
        ExtHost()->glGetProgramBinaryOES(program, bufSize, &written, binaryFormat, binary);
        if (length) *length = written;
      },
      ExtRec::SNoTracking(),
      [&](ExtRec::CPayload& p) {
        // The binary never counts beyond the buffer the application gave.
        const GLsizei bytes = written < bufSize ? written : bufSize;
        p(program, bufSize, cnt(length, onSuccess(1), 4), cnt(binaryFormat, onSuccess(1), 4),
          cnt(binary, onSuccess(bytes), 1));
      })(program, bufSize, length, binaryFormat, binary);
}

void Ext::_glProgramBinaryOES(GLuint program, GLenum binaryFormat, const void* binary, GLint length) {
  ExtRec::Arguments<GLuint, GLenum, const void*, GLint> arguments(program, binaryFormat, binary, length);
  ExtRec::CFrame frame(ExtRows::glProgramBinaryOES, arguments.vector());
  if (!frame.begin()) return;
  // A negative length reaches the driver as it is, so the driver reports it.
  const GLint handed = length >= 0 && frame.config().disableBinaries ? 0 : length;
  frame.callHost([&] { ExtHost()->glProgramBinaryOES(program, binaryFormat, binary, handed); }, nullptr);
  if (frame.refused() || !frame.saving()) return;
  ExtRec::CPayload p(ExtRows::glProgramBinaryOES.id, frame.error(),
                     ExtRec::SCapture{ExtRows::glProgramBinaryOES.name, frame.api(), frame.config().recordData,
                                      frame.succeeded()});
  p(program, binaryFormat, cnt(binary, length, 1), length);
}
