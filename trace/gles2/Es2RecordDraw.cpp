// Recorders of the two OpenGL ES 2.0 draws. With recordData the record carries the client memory
// the draw reads (vertex arrays not backed by a buffer object and client indices), so that a
// trace of an application drawing from client arrays can be replayed.
#include <GLES2/gl2.h>

#include "trace/core/ThreadBlock.h"
#include "trace/core/TraceRecordHelpers.h"
#include "trace/core/TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/RecorderFrame.h"
#include "trace/gles2/Recorders.h"

namespace {

using GlFrame::CGlRecord;
using GlFrame::EApi;
using Frame = GlFrame::CRecorderFrame<EApi::Es2>;

constexpr uint16_t kDrawArrays = 2041;
constexpr uint16_t kDrawElements = 2042;

// The client buffers behind the context's EGL images, after each successful draw when the
// configuration asks for them at draws.
void recordClientBuffersAtDraw(const Frame& frame, bool driverCalled) {
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (!driverCalled || !config.checkError || frame.error() != 0) return;
  if (config.recordClientBuffers != CTraceConfig::SFunctionConfig::RCB_AT_DRAW) return;
  CThreadBlock lock;
  egl::Context* context = CTraceRecordManager::Instance()->getEglTracker().getCurrentContext();
  if (context && context->es2State) ClientBufferHelper::recordBoundBuffers(*context->es2State);
}

}  // namespace

void Es2::_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  GlFrame::CArguments<EApi::Es2, GLenum, GLint, GLsizei> arguments(mode, first, count);
  Frame frame(kDrawArrays, arguments.vector(), /*drawCall=*/true);
  const bool called = frame.callHost([&] { PPHost()->glDrawArrays(mode, first, count); });
  recordClientBuffersAtDraw(frame, called);
  if (!frame.saving()) return;

  char** copies = nullptr;
  {
    CGlRecord record(kDrawArrays, frame.error());
    record << mode << first << count;
    if (frame.config().recordData) {
      VertexAttribPointerHelper::RecordArrayData(record.block(), &first, &count, 1, 0, copies);
    }
  }
  // The record has written the packed arrays by now.
  VertexAttribPointerHelper::CleanData(copies);
}

void Es2::_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  GlFrame::CArguments<EApi::Es2, GLenum, GLsizei, GLenum, const void*> arguments(mode, count, type, indices);
  Frame frame(kDrawElements, arguments.vector(), /*drawCall=*/true);
  const bool called = frame.callHost([&] { PPHost()->glDrawElements(mode, count, type, indices); });
  recordClientBuffersAtDraw(frame, called);
  if (!frame.saving()) return;

  char** copies = nullptr;
  {
    CGlRecord record(kDrawElements, frame.error());
    record << mode << count << type;
    if (frame.config().recordData) {
      // Appends the index block, the indices field and the attribute blocks.
      VertexAttribPointerHelper::RecordIndexedData(record.block(), &count, type, &indices, 1, 0, 0, 0, copies);
    } else {
      record << indices;
    }
  }
  VertexAttribPointerHelper::CleanData(copies);
}
