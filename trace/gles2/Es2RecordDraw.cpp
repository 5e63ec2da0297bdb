// Recorders of the two OpenGL ES 2.0 draws. With recordData the record carries the client memory
// the draw reads (vertex arrays not backed by a buffer object and client indices), so that a
// trace of an application drawing from client arrays can be replayed.
#include "trace/core/ThreadBlock.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/gles2/Es2RecordCommon.h"

using Es2Rec::CGlRecord;

void Es2Rec::recordClientBuffersAtDraw(const CTraceConfig::SFunctionConfig& config, bool succeeded, bool es1) {
  if (!succeeded || config.recordClientBuffers != CTraceConfig::SFunctionConfig::RCB_AT_DRAW) return;
  CThreadBlock lock;
  egl::Context* context = egl::GetTracker().getCurrentContext();
  if (!context) return;
  if (es1) {
    if (context->es1State) ClientBufferHelper::recordBoundBuffers(*context->es1State);
  } else if (context->es2State) {
    ClientBufferHelper::recordBoundBuffers(*context->es2State);
  }
}

void Es2::_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  Es2Rec::Arguments<GLenum, GLint, GLsizei> arguments(mode, first, count);
  Es2Rec::recordDraw<Es2Rec::EApi::Es2>(
      Es2Rec::CallId::glDrawArrays, arguments.vector(), [&] { PPHost()->glDrawArrays(mode, first, count); },
      [&](CTraceBlock& block, char**& copies) {
        VertexAttribPointerHelper::RecordArrayData(block, &first, &count, 1, 0, copies);
      },
      [](CGlRecord&) {}, mode, first, count);
}

void Es2::_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  Es2Rec::Arguments<GLenum, GLsizei, GLenum, const void*> arguments(mode, count, type, indices);
  Es2Rec::recordDraw<Es2Rec::EApi::Es2>(
      Es2Rec::CallId::glDrawElements, arguments.vector(),
      [&] { PPHost()->glDrawElements(mode, count, type, indices); },
      // Appends the index block, the indices field and the attribute blocks.
      [&](CTraceBlock& block, char**& copies) {
        VertexAttribPointerHelper::RecordIndexedData(block, &count, type, &indices, 1, 0, 0, 0, copies);
      },
      [&](CGlRecord& record) { record << indices; }, mode, count, type);
}
