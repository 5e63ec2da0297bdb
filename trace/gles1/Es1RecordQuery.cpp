// OpenGL ES 1 query recorders with rules of their own: glGetError answers from the first error
// the recorders kept, glGetString from the configured strings where there are some, and
// glReadPixels captures the pixels the driver wrote with the pack alignment behind them.
#include "trace/gl/GlHelpers.h"
#include "trace/core/ProfilerCalls.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/gles1/Es1Record.h"

using Es1Rec::CGlRecord;
using Config = CTraceConfig::SFunctionConfig;

int64_t Es1Rec::stateValueCount(GLenum pname) {
  if (pname != GL_COMPRESSED_TEXTURE_FORMATS) return GlStateSize(static_cast<int>(pname));
  // A plain driver query, not recorded.
  GLint n = 0;
  Es1Host()->glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
  return n;
}

GLenum Es1::_glGetError() {
  const uint16_t callId = Es1Rec::CallId::glGetError;
  Es1Rec::Arguments<> arguments;
  Es1Rec::Frame frame(callId, arguments.vector());
  const Config& config = frame.config();
  GLenum result = GL_NO_ERROR;
  if (config.hostCalling) frame.bracketed([&] { result = Es1Host()->glGetError(); });
  // Every recorder has drained the driver's error after its own call: the application is told
  // the first one kept on this thread since its last glGetError. With none kept, the driver's
  // own answer stands: an error of a call that did not pass through a recorder. No error is
  // fetched for this call, so its own error word stays 0.
  if (config.checkError) {
    if (const GLenum kept = Es1::getFirstError(true)) result = kept;
    if (config.profiler) {
      ProfilerCall::DidCall(config.profiler, callId, arguments.vector());
      ProfilerCall::TrackState(config.profiler, callId, arguments.vector(), &result);
    }
  }
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record.value(result);
  }
  return result;
}

const GLubyte* Es1::_glGetString(GLenum name) {
  const uint16_t callId = Es1Rec::CallId::glGetString;
  Es1Rec::Arguments<GLenum> arguments(name);
  Es1Rec::Frame frame(callId, arguments.vector());
  const GLubyte* result = nullptr;
  const bool called = frame.callHost([&] { result = Es1Host()->glGetString(name); }, &result);
  if (called && frame.config().checkError) {
    // The configured strings replace the driver's, whether or not it reported an error.
    const char* configured = CTraceConfig::getES1OverrideString(name, reinterpret_cast<const char*>(result));
    if (configured) result = reinterpret_cast<const GLubyte*>(configured);
  }
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record.block() << SStringR(reinterpret_cast<const char*>(result));
    record.value(name);
  }
  return result;
}

void Es1::_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  const uint16_t callId = Es1Rec::CallId::glReadPixels;
  Es1Rec::Arguments<GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*> arguments(x, y, width, height, format,
                                                                                     type, pixels);
  Es1Rec::Frame frame(callId, arguments.vector());
  frame.callHost([&] { Es1Host()->glReadPixels(x, y, width, height, format, type, pixels); });
  if (!frame.saving()) return;
  // The pixel-store state is not shadowed: the alignment comes from the driver, also when the
  // driver is not called.
  GLint alignment = 0;
  Es1Host()->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  const bool recordData = frame.config().recordData;
  // The recorded size pads the last row too, while the application's buffer need only hold the
  // bytes the driver writes (the last row unpadded): those are copied, the rest of the block is
  // zeros, and nothing past the buffer is read. The copy outlives the record's commit.
  int64_t size = 0;
  if (recordData && pixels) {
    size = GlImage2DSize(static_cast<int>(format), static_cast<int>(type), width, height, 0, alignment, 0, 0, 0);
    if (size < 0 || size > INT32_MAX) size = 0;
  }
  const CPaddedClientCopy copy(
      pixels, size,
      size ? GlImage2DReadSize(static_cast<int>(format), static_cast<int>(type), width, height, 0, alignment, 0, 0, 0)
           : 0);
  CGlRecord record(callId, frame.error());
  record << x << y << width << height << format << type;
  if (recordData) {
    record.dataReference(pixels, copy.size(), 0, false);
    if (copy.size()) record.block().AppendData(copy.size(), copy.data(), false);
  } else {
    record.value(pixels);
  }
  record.value(static_cast<uint32_t>(alignment));
}
