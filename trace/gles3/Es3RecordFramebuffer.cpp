// Recorders of the OpenGL ES 3.0 framebuffer and renderbuffer calls: reads, blits, clears and
// invalidations of buffers, multisample storage, layer attachments and draw-buffer lists. The
// storage, attachments and draw buffers are kept in the context's framebuffer and renderbuffer
// records, from which the snapshot re-creates the framebuffers.
#include "trace/gl/GlHelpers.h"
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/TextureShadow.h"

using Es2Rec::CGlRecord;
using Es2Rec::EApi;
template <class... Ts>
using Arguments3 = GlFrame::CArguments<EApi::Es3, Ts...>;
using Frame3 = Es2Rec::FrameOf<EApi::Es3>;

namespace {

void setMultisampleStorage(CEs2ContextState& s, GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                           GLsizei height) {
  RBODefinition* renderbuffer = s.getCurrentRenderbuffer(target);
  if (!renderbuffer) return;
  renderbuffer->width = width;
  renderbuffer->height = height;
  renderbuffer->internalFormat = internalformat;
  renderbuffer->samples = samples;
}

// A layer attachment keeps the attachment point's texture target. A layer attached for colour
// may be drawn into: its level is marked rendered.
void attachLayer(CEs2ContextState& s, GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer) {
  FBOAttachmentDefinition* point = Es2Rec::attachmentPoint(*s.getCurrentFramebuffer(target), attachment);
  if (!point) return;
  point->type = GL_TEXTURE;
  point->name = texture;
  point->level = level;
  point->layer = layer;
  s.markAttachedRendered(attachment, texture, 0, level);
}

// The record of a call with one input array: error, then what `write` appends given recordData.
template <class Driver, class Write, class... Ts>
void recordWithInput(uint16_t callId, Driver&& driver, Write&& write, const Ts&... args) {
  Arguments3<Ts...> arguments(args...);
  Frame3 frame(callId, arguments.vector());
  frame.callHost(driver);
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  write(record, frame.config().recordData);
}

// An input array of count values of T, captured with recordData whatever the driver answered; a
// negative count captures nothing. Without recordData the plain pointer.
template <class T>
void inputArray(CGlRecord& record, bool recordData, const T* values, int64_t count) {
  if (!recordData) {
    record.value(values);
    return;
  }
  Es2Rec::writeDataReference(record, values, count > 0 ? static_cast<uint64_t>(count) : 0, sizeof(T), false);
}

}  // namespace

// Result type, name, gate of the shadow update, parameters, argument names, shadow update.
#define MOX_ES3_FRAMEBUFFER_RECORDERS(X)                                                                           \
  X(void, glReadBuffer, kNone, (GLenum src), (src), )                                                              \
  X(void, glBlitFramebuffer, kNone,                                                                                \
    (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1,       \
     GLbitfield mask, GLenum filter),                                                                              \
    (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter), )                                      \
  X(void, glClearBufferfi, kNone, (GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil),                 \
    (buffer, drawbuffer, depth, stencil), )                                                                        \
  X(void, glCopyTexSubImage3D, kRenderState,                                                                       \
    (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width,     \
     GLsizei height),                                                                                              \
    (target, level, xoffset, yoffset, zoffset, x, y, width, height),                                               \
    s.markRendered(TexShadow::boundTexture(target), 0, level))                                                     \
  X(void, glRenderbufferStorageMultisample, kRenderState,                                                          \
    (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height),                        \
    (target, samples, internalformat, width, height),                                                              \
    setMultisampleStorage(s, target, samples, internalformat, width, height))                                      \
  X(void, glFramebufferTextureLayer, kRenderState,                                                                 \
    (GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer),                                  \
    (target, attachment, texture, level, layer), attachLayer(s, target, attachment, texture, level, layer))

MOX_ES3_FRAMEBUFFER_RECORDERS(MOX_ES3_SCALAR_RECORDER)

// Name, parameters, argument names, the statements that write the record after the error word
// (`record`, `recordData`).
#define MOX_ES3_INPUT_ARRAY_RECORDERS(X)                                                                          \
  X(glClearBufferiv, (GLenum buffer, GLint drawbuffer, const GLint* value), (buffer, drawbuffer, value),           \
    record << buffer << drawbuffer; inputArray(record, recordData, value, GlClearBufferSize(buffer)))             \
  X(glClearBufferuiv, (GLenum buffer, GLint drawbuffer, const GLuint* value), (buffer, drawbuffer, value),         \
    record << buffer << drawbuffer; inputArray(record, recordData, value, GlClearBufferSize(buffer)))             \
  X(glClearBufferfv, (GLenum buffer, GLint drawbuffer, const GLfloat* value), (buffer, drawbuffer, value),         \
    record << buffer << drawbuffer; inputArray(record, recordData, value, GlClearBufferSize(buffer)))             \
  X(glInvalidateFramebuffer, (GLenum target, GLsizei numAttachments, const GLenum* attachments),                   \
    (target, numAttachments, attachments), record << target << numAttachments;                                     \
    inputArray(record, recordData, attachments, numAttachments))                                                   \
  X(glInvalidateSubFramebuffer,                                                                                    \
    (GLenum target, GLsizei numAttachments, const GLenum* attachments, GLint x, GLint y, GLsizei width,            \
     GLsizei height),                                                                                              \
    (target, numAttachments, attachments, x, y, width, height), record << target << numAttachments;                \
    inputArray(record, recordData, attachments, numAttachments); record << x << y << width << height)

#define MOX_ES3_INPUT_ARRAY_RECORDER(NAME, PARAMS, ARGS, WRITE)                                                  \
  void Es3::_##NAME PARAMS {                                                                                      \
    recordWithInput(                                                                                              \
        Es2Rec::CallId::NAME, [&] { PPHost()->NAME ARGS; }, [&](CGlRecord & record, bool recordData) { WRITE; }, \
        MOX_ES2_UNPAREN ARGS);                                                                                    \
  }
MOX_ES3_INPUT_ARRAY_RECORDERS(MOX_ES3_INPUT_ARRAY_RECORDER)

// The draw-buffer list is kept for the framebuffer the driver has bound for drawing (never for
// the default one), also while only data is recorded: the frame window's records then replay
// onto framebuffers whose lists the snapshot did not know.
void Es3::_glDrawBuffers(GLsizei n, const GLenum* bufs) {
  const uint16_t callId = Es2Rec::CallId::glDrawBuffers;
  Arguments3<GLsizei, const GLenum*> arguments(n, bufs);
  Frame3 frame(callId, arguments.vector(), /*drawCall=*/true);
  const bool called = frame.callHost([&] { PPHost()->glDrawBuffers(n, bufs); });
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (Es2Rec::succeeded(frame, called) && (config.updateRenderState || config.recordData)) {
    GLint framebuffer = 0;
    PPHost()->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    if (framebuffer > 0) {
      frame.updateState([&](CEs2ContextState& s) {
        FBODefinition& record = s.framebuffers[static_cast<uint32_t>(framebuffer)];
        record.name = static_cast<uint32_t>(framebuffer);
        record.setDrawBuffers(n, bufs);
      });
    }
  }
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << n;
  if (config.recordData && n > 0) {
    Es2Rec::writeDataReference(record, bufs, static_cast<uint64_t>(n), sizeof(GLenum), false);
  } else {
    record.value(bufs);
  }
}
