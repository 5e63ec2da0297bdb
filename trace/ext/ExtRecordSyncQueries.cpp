// The queries of the sync and translated-source extensions. Values the driver returns are
// captured only after a successful call; the sync query asks the driver a second time for the
// number of values it wrote, since the application's length pointer may be null.
#include "trace/ext/ExtRecordCommon.h"

using ExtRec::cnt;
using ExtRec::onSuccess;
using ExtRec::textOut;

// One 64-bit value whatever the pname.
MOX_EXT_RECORDER(glGetInteger64vAPPLE, pname, cnt(params, onSuccess(1), 8))

// The text is measured up to its NUL within bufSize, all of bufSize when it holds none; nothing
// when the call failed or was not made, which leaves the buffer as the application had it.
MOX_EXT_RECORDER(glGetTranslatedShaderSourceANGLE, shader, bufSize, cnt(length, onSuccess(1), 4),
                 cnt(source, textOut(source, bufSize), 1))

void Ext::_glGetSyncivAPPLE(GLsync sync, GLenum pname, GLsizei count, GLsizei* length, GLint* values) {
  ExtRec::recorder<void>(
      ExtRows::glGetSyncivAPPLE, [&] { ExtHost()->glGetSyncivAPPLE(sync, pname, count, length, values); },
      ExtRec::SNoTracking(),
      [&](ExtRec::CPayload& p) {
        // The second query, outside the profiler and the error check; its count is kept within
        // the count the application's array holds, whatever the driver reports.
        GLsizei written = 0;
        if (p.recordData() && p.succeeded()) ExtHost()->glGetSyncivAPPLE(sync, pname, count, &written, values);
        p(sync, pname, count, cnt(length, onSuccess(1), 4), cnt(values, ExtRec::returned(&written, count), 4));
      })(sync, pname, count, length, values);
}
