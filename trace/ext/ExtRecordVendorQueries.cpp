// The performance-monitor recorders and the extended-get, driver-control and tiled-rendering
// recorders of two other GPU makers. Their captures are sized by what the driver answers: object
// counts, list lengths, texts and a read-back image. A count the driver returns is believed only
// within the array the application passed, and a returned text is measured only after a
// successful call, within the buffer it was written to.
#include "trace/gl/GlHelpers.h"
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

using ExtRec::cnt;
using ExtRec::onSuccess;
using ExtRec::returned;
using ExtRec::textOut;
using ExtRec::textWithin;

namespace {

// Empties the driver's error flags after a query of the recorder's own, so that the application
// never reads that error as the result of its next call. A driver may keep several flags; one
// that never stops answering an error is not waited for.
void dropOwnQueryErrors(unsigned api) {
  for (int i = 0; i < 8; ++i) {
    const GLenum error = api == 1 ? Es1Host()->glGetError() : PPHost()->glGetError();
    if (error == GL_NO_ERROR) return;
  }
}

// The full length of an enumerated list, asked of the driver again (`query` writes it) after a
// successful call with recordData; 0 otherwise.
template <class Query>
int64_t listLength(const ExtRec::CPayload& p, Query&& query) {
  if (!p.recordData() || !p.succeeded()) return 0;
  GLint total = 0;
  query(&total);
  dropOwnQueryErrors(p.capture().api);
  return total;
}

// Never more than the application's array holds; a negative size or length counts 0.
int64_t smaller(int64_t total, int64_t size) { return total < size ? total : size; }

}  // namespace

// ---- Performance monitors ----

void Ext::_glGetPerfMonitorGroupsAMD(GLint* numGroups, GLsizei groupsSize, GLuint* groups) {
  ExtRec::recorder<void>(
      ExtRows::glGetPerfMonitorGroupsAMD,
      [&] { ExtHost()->glGetPerfMonitorGroupsAMD(numGroups, groupsSize, groups); }, ExtRec::SNoTracking(),
      [&](ExtRec::CPayload& p) {
        const int64_t total =
            listLength(p, [](GLint* length) { ExtHost()->glGetPerfMonitorGroupsAMD(length, 0, nullptr); });
        p(cnt(numGroups, onSuccess(1), 4), groupsSize, cnt(groups, onSuccess(smaller(total, groupsSize)), 4));
      })(numGroups, groupsSize, groups);
}

void Ext::_glGetPerfMonitorCountersAMD(GLuint group, GLint* numCounters, GLint* maxActiveCounters,
                                       GLsizei counterSize, GLuint* counters) {
  ExtRec::recorder<void>(
      ExtRows::glGetPerfMonitorCountersAMD,
      [&] { ExtHost()->glGetPerfMonitorCountersAMD(group, numCounters, maxActiveCounters, counterSize, counters); },
      ExtRec::SNoTracking(),
      [&](ExtRec::CPayload& p) {
        const int64_t total = listLength(p, [group](GLint* length) {
          ExtHost()->glGetPerfMonitorCountersAMD(group, length, nullptr, 0, nullptr);
        });
        p(group, cnt(numCounters, onSuccess(1), 4), cnt(maxActiveCounters, onSuccess(1), 4), counterSize,
          cnt(counters, onSuccess(smaller(total, counterSize)), 4));
      })(group, numCounters, maxActiveCounters, counterSize, counters);
}

MOX_EXT_RECORDER(glGetPerfMonitorGroupStringAMD, group, bufSize, cnt(length, onSuccess(1), 4),
                 cnt(groupString, textOut(groupString, bufSize), 1))
MOX_EXT_RECORDER(glGetPerfMonitorCounterStringAMD, group, counter, bufSize, cnt(length, onSuccess(1), 4),
                 cnt(counterString, textOut(counterString, bufSize), 1))
// The monitor names and the counter list count whatever the driver answered.
MOX_EXT_RECORDER(glGenPerfMonitorsAMD, n, cnt(monitors, n, 4))
MOX_EXT_RECORDER(glDeletePerfMonitorsAMD, n, cnt(monitors, n, 4))
MOX_EXT_RECORDER(glSelectPerfMonitorCountersAMD, monitor, enable, group, numCounters,
                 cnt(counterList, numCounters, 4))

// ---- Driver controls ----

// The list block is the application's whole array of `size` entries, filled or not.
MOX_EXT_RECORDER(glGetDriverControlsQCOM, cnt(num, onSuccess(1), 4), size, cnt(driverControls, onSuccess(size), 4))
MOX_EXT_RECORDER(glGetDriverControlStringQCOM, driverControl, bufSize, cnt(length, onSuccess(1), 4),
                 cnt(driverControlString, textOut(driverControlString, bufSize), 1))

// ---- Extended get ----

// An object list holds the names the driver says it wrote, at most maxObjects of them; the count
// block keeps the driver's number as it was returned.
#define MOX_EXT_OBJECT_LIST(NAME, OBJECTS, MAX, NUM) \
  MOX_EXT_RECORDER(NAME, cnt(OBJECTS, returned(NUM, MAX), 4), MAX, cnt(NUM, onSuccess(1), 4))
MOX_EXT_OBJECT_LIST(glExtGetTexturesQCOM, textures, maxTextures, numTextures)
MOX_EXT_OBJECT_LIST(glExtGetBuffersQCOM, buffers, maxBuffers, numBuffers)
MOX_EXT_OBJECT_LIST(glExtGetRenderbuffersQCOM, renderbuffers, maxRenderbuffers, numRenderbuffers)
MOX_EXT_OBJECT_LIST(glExtGetFramebuffersQCOM, framebuffers, maxFramebuffers, numFramebuffers)
MOX_EXT_OBJECT_LIST(glExtGetShadersQCOM, shaders, maxShaders, numShaders)
MOX_EXT_OBJECT_LIST(glExtGetProgramsQCOM, programs, maxPrograms, numPrograms)
#undef MOX_EXT_OBJECT_LIST

MOX_EXT_RECORDER(glExtGetTexLevelParameterivQCOM, texture, face, level, pname, cnt(params, onSuccess(1), 4))
MOX_EXT_RECORDER(glExtGetBufferPointervQCOM, target, cnt(params, onSuccess(1), 8))
// No buffer size is passed: the source is measured within the length the driver returned, and
// not at all without a length pointer.
MOX_EXT_RECORDER(glExtGetProgramBinarySourceQCOM, program, shadertype, cnt(source, textWithin(source, length), 1),
                 cnt(length, onSuccess(1), 4))

// The read-back image at the driver's pack alignment; the padding after the last row, which the
// driver does not write, is recorded as zeros rather than read.
void Ext::_glExtGetTexSubImageQCOM(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                   GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                   void* texels) {
  ExtRec::recorder<void>(
      ExtRows::glExtGetTexSubImageQCOM,
      [&] {
        ExtHost()->glExtGetTexSubImageQCOM(target, level, xoffset, yoffset, zoffset, width, height, depth, format,
                                           type, texels);
      },
      ExtRec::SNoTracking(),
      [&](ExtRec::CPayload& p) {
        int64_t block = 0, read = 0;
        if (p.recordData() && p.succeeded()) {
          GLint alignment = 4;
          PPHost()->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
          const int f = static_cast<int>(format), t = static_cast<int>(type);
          block = GlImage3DSize(f, t, width, height, depth, 0, alignment, 0, 0, 0, 0, 0);
          read = GlImage3DReadSize(f, t, width, height, depth, 0, alignment, 0, 0, 0, 0, 0);
        }
        p(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type,
          ExtRec::image(texels, block, read, ExtRec::EPixelBuffer::kNone));
      })(target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, texels);
}
