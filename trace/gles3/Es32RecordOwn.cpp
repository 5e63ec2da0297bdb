// The OpenGL ES 3.2 entries whose records no API-list row can describe: the debug message log,
// the two label getters, glReadnPixels and the draws with a base vertex.
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/gles3/InlineEntry.h"

namespace {

using GlFrame::CGlRecord;
using GlFrame::RecordInline;

namespace CallId = Es2Rec::CallId;

// The length the driver stored and the label it wrote into a buffer of bufSize bytes, measured
// within that buffer and only after a successful call.
void writeReturnedLabel(CGlRecord& record, unsigned error, GLsizei bufSize, const GLsizei* length,
                        const GLchar* label) {
  GlInline::fixedBlock(record, length, 4);
  Es2Rec::writeDataReference(record, label, Es2Rec::returnedTextLength(error == 0, label, bufSize), 1, false);
}

// The scalars of a draw, then its indices and the client vertex data they reach, committed while
// the packed copies of interleaved arrays still exist.
template <class... Scalars>
void writeIndexedDraw(CGlRecord& record, GLsizei count, GLenum type, const void* indices, GLsizei instanceCount,
                      GLuint highestIndex, GLint baseVertex, const Scalars&... scalars) {
  (record.value(scalars), ...);
  char** copies = nullptr;
  VertexAttribPointerHelper::RecordIndexedData(record.block(), &count, type, &indices, 1, instanceCount, highestIndex,
                                               baseVertex, copies);
  record.block().flush();
  VertexAttribPointerHelper::CleanData(copies);
}

}  // namespace

GLuint gles::getDebugMessageLog(GLuint count, GLsizei bufSize, GLenum* sources, GLenum* types, GLuint* ids,
                                GLenum* severities, GLsizei* lengths, GLchar* messageLog) {
  return RecordInline<GLuint>(
      CallId::glGetDebugMessageLog,
      [&] { return PPHost()->glGetDebugMessageLog(count, bufSize, sources, types, ids, severities, lengths, messageLog); },
      [&](CGlRecord& r, unsigned error, GLuint result) {
        r << result << count << bufSize;
        // The arrays hold count entries, whatever the driver answers.
        const int64_t messages = error == 0 ? (result < count ? result : count) : 0;
        for (const void* array : {static_cast<const void*>(sources), static_cast<const void*>(types),
                                  static_cast<const void*>(ids), static_cast<const void*>(severities),
                                  static_cast<const void*>(lengths)})
          GlInline::dataReference(r, array, messages, 4);
        GlInline::dataReference(r, messageLog, error == 0 ? bufSize : 0, 1);
      });
}

void gles::getObjectLabel(GLenum identifier, GLuint name, GLsizei bufSize, GLsizei* length, GLchar* label) {
  RecordInline<void>(
      CallId::glGetObjectLabel, [&] { PPHost()->glGetObjectLabel(identifier, name, bufSize, length, label); },
      [&](CGlRecord& r, unsigned error) {
        r << identifier << name << bufSize;
        writeReturnedLabel(r, error, bufSize, length, label);
      });
}

void gles::getObjectPtrLabel(const void* ptr, GLsizei bufSize, GLsizei* length, GLchar* label) {
  RecordInline<void>(
      CallId::glGetObjectPtrLabel, [&] { PPHost()->glGetObjectPtrLabel(ptr, bufSize, length, label); },
      [&](CGlRecord& r, unsigned error) {
        r << ptr << bufSize;
        writeReturnedLabel(r, error, bufSize, length, label);
      });
}

void gles::readnPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLsizei bufSize,
                       void* data) {
  RecordInline<void>(
      CallId::glReadnPixels, [&] { PPHost()->glReadnPixels(x, y, width, height, format, type, bufSize, data); },
      [&](CGlRecord& r, unsigned) {
        // With a pixel-pack buffer bound, data is an offset into it; the pixels are never captured.
        GLint packBuffer = 0;
        PPHost()->glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        const uint32_t flags = packBuffer != 0 ? 1 : 2;
        r << flags << x << y << width << height << format << type << bufSize << data;
      });
}

void gles::drawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint basevertex) {
  RecordInline<void>(
      CallId::glDrawElementsBaseVertex,
      [&] { PPHost()->glDrawElementsBaseVertex(mode, count, type, indices, basevertex); },
      [&](CGlRecord& r, unsigned) { writeIndexedDraw(r, count, type, indices, 0, 0, basevertex, mode, count, type, basevertex); });
}

void gles::drawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                           GLsizei instancecount, GLint basevertex) {
  RecordInline<void>(
      CallId::glDrawElementsInstancedBaseVertex,
      [&] { PPHost()->glDrawElementsInstancedBaseVertex(mode, count, type, indices, instancecount, basevertex); },
      [&](CGlRecord& r, unsigned) {
        writeIndexedDraw(r, count, type, indices, instancecount, 0, basevertex, mode, count, type, instancecount,
                         basevertex);
      });
}

void gles::drawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                       const void* indices, GLint basevertex) {
  RecordInline<void>(
      CallId::glDrawRangeElementsBaseVertex,
      [&] { PPHost()->glDrawRangeElementsBaseVertex(mode, start, end, count, type, indices, basevertex); },
      [&](CGlRecord& r, unsigned) {
        writeIndexedDraw(r, count, type, indices, 0, end, basevertex, mode, start, end, count, type, basevertex);
      });
}
