// The extension draws: the two multi-draws, which carry the client memory their draws read as the
// core draws do (through the OpenGL ES 1 or OpenGL ES 2+ capture by the context's API), and the
// two instanced draws, whose record is their arguments only. Beside them the framebuffer discard,
// whose attachment list is read after the driver call.
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles1/Es1Globals.h"

namespace {

// Which contexts have their bound client buffers recorded at a draw.
enum class EClientBuffers : uint8_t {
  kEveryApi,  // the tracker of the context's API
  kEs2Only,   // an OpenGL ES 1 context has no OpenGL ES 2+ tracker and is passed over
};

// A draw on the extension frame (the row's draw mark brackets the driver call with the
// profiler's draw hooks), the client-buffer step after an error-free call, then the record:
// `items(p)` writes the payload after the error and, with recordData, `capture(block, copies)`
// appends the client memory the draw reads. The copies it makes are freed by `clean(copies)`
// only once the record is committed, on every path.
template <class Driver, class Items, class Capture, class Clean>
void recordDraw(const ExtRec::SRow& row, const void* const* arguments, EClientBuffers clientBuffers,
                Driver&& driver, Items&& items, Capture&& capture, Clean&& clean) {
  ExtRec::CFrame frame(row, arguments);
  if (!frame.begin()) return;
  frame.callHost(driver, nullptr);
  if (frame.refused()) return;
  const bool es1 = frame.api() == 1;
  if (!(es1 && clientBuffers == EClientBuffers::kEs2Only)) {
    Es2Rec::recordClientBuffersAtDraw(frame.config(), frame.succeeded(), es1);
  }
  if (!frame.saving()) return;
  char** copies = nullptr;
  {
    ExtRec::CPayload p(row.id, frame.error(),
                       ExtRec::SCapture{row.name, frame.api(), frame.config().recordData, frame.succeeded()});
    items(p);
    if (p.recordData()) capture(p.record().block(), copies, es1);
  }
  clean(copies, es1);
}

// The clean-up that belongs to the capture used.
void cleanCopies(char**& copies, bool es1) {
  if (es1) {
    VertexPointerHelper::CleanData(Es1::VAHandler, copies);
  } else {
    VertexAttribPointerHelper::CleanData(copies);
  }
}

// A draw's counts array: with recordData u32 n and n GLsizei (primcount of them, none for a null
// array or primcount below 1), read after the driver call.
ExtRec::SCnt drawCounts(const GLint* p, GLsizei primcount) { return ExtRec::cnt(p, primcount, 4); }

}  // namespace

void Ext::_glMultiDrawArraysEXT(GLenum mode, const GLint* first, const GLsizei* count, GLsizei primcount) {
  ExtRec::Arguments<GLenum, const GLint*, const GLsizei*, GLsizei> arguments(mode, first, count, primcount);
  recordDraw(
      ExtRows::glMultiDrawArraysEXT, arguments.vector(), EClientBuffers::kEveryApi,
      [&] { ExtHost()->glMultiDrawArraysEXT(mode, first, count, primcount); },
      [&](ExtRec::CPayload& p) { p(mode, drawCounts(first, primcount), drawCounts(count, primcount), primcount); },
      [&](CTraceBlock& block, char**& copies, bool es1) {
        if (es1) {
          VertexPointerHelper::RecordArrayData(block, Es1::VAHandler, first, count, primcount, copies);
        } else {
          VertexAttribPointerHelper::RecordArrayData(block, first, count, primcount, 0, copies);
        }
      },
      cleanCopies);
}

void Ext::_glMultiDrawElementsEXT(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                  GLsizei primcount) {
  ExtRec::Arguments<GLenum, const GLsizei*, GLenum, const void* const*, GLsizei> arguments(mode, count, type, indices,
                                                                                          primcount);
  recordDraw(
      ExtRows::glMultiDrawElementsEXT, arguments.vector(), EClientBuffers::kEveryApi,
      [&] { ExtHost()->glMultiDrawElementsEXT(mode, count, type, indices, primcount); },
      [&](ExtRec::CPayload& p) {
        p(mode, drawCounts(count, primcount), type, primcount);
        // Without the capture the index pointers stand as the array's address, last.
        if (!p.recordData()) p(indices);
      },
      [&](CTraceBlock& block, char**& copies, bool es1) {
        if (es1) {
          VertexPointerHelper::RecordIndexedData(block, Es1::VAHandler, Es1::BufferList, count, type,
                                                 const_cast<const void**>(indices), primcount, copies);
        } else {
          VertexAttribPointerHelper::RecordIndexedData(block, count, type, indices, primcount, 0, 0, 0, copies);
        }
      },
      cleanCopies);
}

namespace {

// The instanced draws capture nothing, whatever recordData says.
const auto kNoCapture = [](CTraceBlock&, char**&, bool) {};
const auto kNoCopies = [](char**&, bool) {};

}  // namespace

void Ext::_glDrawArraysInstancedANGLE(GLenum mode, GLint first, GLsizei count, GLsizei primcount) {
  ExtRec::Arguments<GLenum, GLint, GLsizei, GLsizei> arguments(mode, first, count, primcount);
  recordDraw(
      ExtRows::glDrawArraysInstancedANGLE, arguments.vector(), EClientBuffers::kEs2Only,
      [&] { ExtHost()->glDrawArraysInstancedANGLE(mode, first, count, primcount); },
      [&](ExtRec::CPayload& p) { p(mode, first, count, primcount); }, kNoCapture, kNoCopies);
}

void Ext::_glDrawElementsInstancedANGLE(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                        GLsizei primcount) {
  ExtRec::Arguments<GLenum, GLsizei, GLenum, const void*, GLsizei> arguments(mode, count, type, indices, primcount);
  recordDraw(
      ExtRows::glDrawElementsInstancedANGLE, arguments.vector(), EClientBuffers::kEs2Only,
      [&] { ExtHost()->glDrawElementsInstancedANGLE(mode, count, type, indices, primcount); },
      [&](ExtRec::CPayload& p) { p(mode, count, type, indices, primcount); }, kNoCapture, kNoCopies);
}

// The attachment count is worked out when the record is written: numAttachments when the list is
// not null and the count positive, else 0.
MOX_EXT_RECORDER(glDiscardFramebufferEXT, target, numAttachments, ExtRec::cnt(attachments, numAttachments, 4))
