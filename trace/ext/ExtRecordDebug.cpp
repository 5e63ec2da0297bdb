// The GL_KHR_debug recorders. Texts the application passes are captured by their length argument
// when it is not negative (such a text need not be terminated), else up to their NUL; texts the
// driver returns only after a successful call, within the buffer size the application gave.
#include "trace/ext/ExtRecordCommon.h"

using ExtRec::cnt;
using ExtRec::onSuccess;
using ExtRec::textIn;
using ExtRec::textOut;

MOX_EXT_RECORDER(glDebugMessageControlKHR, source, type, severity, count, cnt(ids, count, 4), enabled)
MOX_EXT_RECORDER(glDebugMessageInsertKHR, source, type, id, severity, length, cnt(buf, textIn(buf, length), 1))
MOX_EXT_RECORDER(glPushDebugGroupKHR, source, id, length, cnt(message, textIn(message, length), 1))
MOX_EXT_RECORDER(glObjectLabelKHR, identifier, name, length, cnt(label, textIn(label, length), 1))
MOX_EXT_RECORDER(glObjectPtrLabelKHR, ptr, length, cnt(label, textIn(label, length), 1))
MOX_EXT_RECORDER(glGetObjectLabelKHR, identifier, name, bufSize, cnt(length, onSuccess(1), 4),
                 cnt(label, textOut(label, bufSize), 1))
MOX_EXT_RECORDER(glGetObjectPtrLabelKHR, ptr, bufSize, cnt(length, onSuccess(1), 4),
                 cnt(label, textOut(label, bufSize), 1))

GLuint Ext::_glGetDebugMessageLogKHR(GLuint count, GLsizei bufSize, GLenum* sources, GLenum* types, GLuint* ids,
                                     GLenum* severities, GLsizei* lengths, GLchar* messageLog) {
  GLuint messages = 0;
  return ExtRec::recorder<GLuint>(
      ExtRows::glGetDebugMessageLogKHR,
      [&] {
        return messages = ExtHost()->glGetDebugMessageLogKHR(count, bufSize, sources, types, ids, severities, lengths,
                                                             messageLog);
      },
      ExtRec::SNoTracking(),
      [&](ExtRec::CPayload& p) {
        // The arrays hold at most count entries whatever the driver answers; the text is the
        // first message's, and there is none when the driver returned no message.
        const ExtRec::SCount n = onSuccess(messages < count ? messages : count);
        const ExtRec::SCount text = messages > 0 ? textOut(messageLog, bufSize) : ExtRec::SCount(0);
        p(count, bufSize, cnt(sources, n, 4), cnt(types, n, 4), cnt(ids, n, 4), cnt(severities, n, 4),
          cnt(lengths, n, 4), cnt(messageLog, text, 1));
      })(count, bufSize, sources, types, ids, severities, lengths, messageLog);
}
