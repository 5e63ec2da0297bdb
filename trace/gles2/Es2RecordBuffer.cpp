// Recorders of the OpenGL ES 2.0 buffer calls and of glReadPixels. They keep a byte copy of every
// buffer object of the share group, which the indexed draws, the texture uploads from unpack
// buffers and the state snapshot read.
#include <GLES3/gl3.h>

#include <cstring>

#include "core_call_ids.h"
#include "trace/gl/GlHelpers.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/RecorderFrame.h"
#include "trace/gles2/Recorders.h"

namespace {

using GlFrame::CGlRecord;
using GlFrame::EApi;
using Frame = GlFrame::CRecorderFrame<EApi::Es2>;
template <class... Ts>
using Arguments = GlFrame::CArguments<EApi::Es2, Ts...>;

constexpr uint32_t kFlagPackBufferOffset = 1;  // pixels is an offset into the pack buffer
constexpr uint32_t kFlagClientPointer = 2;     // recorded with data, pixels is client memory

// A data reference: u64 pointer, u32 count of elements (0 for a null pointer), the n bytes. More
// than 4 GiB cannot be recorded: the bytes are still appended, so the writer drops the record
// with its message instead of writing a count that does not match.
void dataReference(CGlRecord& record, const void* p, uint32_t elements, uint64_t n, bool compress) {
  record << p;
  const uint32_t count = p ? elements : 0;
  record.block().AppendValue(4u, &count);
  if (!p) return;
  for (uint64_t done = 0; done < n;) {
    const uint64_t piece = n - done > UINT32_MAX ? UINT32_MAX : n - done;
    record.block().AppendData(static_cast<unsigned>(piece), static_cast<const char*>(p) + done, compress);
    done += piece;
  }
}

// The state update every buffer recorder runs after a successful call: under the global lock, on
// the current context's tracker with its share group's resources.
template <class Update>
void updateBuffers(Frame& frame, Update&& update) {
  frame.updateState([&](CEs2ContextState& state) {
    if (state.resources()) update(state, *state.resources());
  });
}

bool succeeded(const Frame& frame, bool called) { return called && frame.config().checkError && frame.error() == 0; }

}  // namespace

void Es2::_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  Arguments<GLenum, GLsizeiptr, const void*, GLenum> arguments(target, size, data, usage);
  Frame frame(CallId::Gles::glBufferData, arguments.vector());
  const bool called = frame.callHost([&] { PPHost()->glBufferData(target, size, data, usage); });
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (succeeded(frame, called) && (config.updateRenderState || config.recordData)) {
    frame.updateState([&](CEs2ContextState& state) { state.storeBufferData(target, size, data, usage); });
  }
  if (!frame.saving()) return;
  CGlRecord record(CallId::Gles::glBufferData, frame.error());
  record << target << size;
  if (config.recordData && size > 0) {
    dataReference(record, data, static_cast<uint32_t>(size), static_cast<uint64_t>(size), /*compress=*/true);
  } else {
    record << data;
  }
  record << usage;
}

void Es2::_glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  Arguments<GLenum, GLintptr, GLsizeiptr, const void*> arguments(target, offset, size, data);
  Frame frame(CallId::Gles::glBufferSubData, arguments.vector());
  const bool called = frame.callHost([&] { PPHost()->glBufferSubData(target, offset, size, data); });
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (succeeded(frame, called) && config.recordData) {
    updateBuffers(frame, [&](CEs2ContextState& state, CEs2ContextState::SEs2Resources& resources) {
      BufferDefinition& b = resources.buffers[state.getBoundBuffer(target)];
      // Makes the copy private (or creates it) and writes the range, growing the copy when the
      // range passes its end; a range the shadow cannot hold leaves it as it was.
      b.bufferSubData(offset, size, static_cast<const unsigned char*>(data));
    });
  }
  if (!frame.saving()) return;
  CGlRecord record(CallId::Gles::glBufferSubData, frame.error());
  record << target << offset << size;
  if (config.recordData && size > 0) {
    dataReference(record, data, static_cast<uint32_t>(size), static_cast<uint64_t>(size), /*compress=*/true);
  } else {
    record << data;
  }
}

void Es2::_glDeleteBuffers(GLsizei n, const GLuint* buffers) {
  Arguments<GLsizei, const GLuint*> arguments(n, buffers);
  Frame frame(CallId::Gles::glDeleteBuffers, arguments.vector());
  const bool called = frame.callHost([&] { PPHost()->glDeleteBuffers(n, buffers); });
  const CTraceConfig::SFunctionConfig& config = frame.config();
  if (succeeded(frame, called) && config.recordData && buffers) {
    updateBuffers(frame, [&](CEs2ContextState& state, CEs2ContextState::SEs2Resources& resources) {
      for (GLsizei i = 0; i < n; ++i) {
        state.unbindDeadBuffer(buffers[i]);
        resources.buffers.erase(buffers[i]);
      }
    });
  }
  if (!frame.saving()) return;
  CGlRecord record(CallId::Gles::glDeleteBuffers, frame.error());
  record << n;
  if (config.recordData && n > 0) {
    dataReference(record, buffers, static_cast<uint32_t>(n), static_cast<uint64_t>(n) * sizeof(GLuint),
                  /*compress=*/false);
  } else {
    record << buffers;
  }
}

namespace {

// Reads the framebuffer a second time into the shadow copy of the pack buffer p, at the offset
// the application gave, so that the copy shows what the GPU wrote into the buffer. The extent
// follows the driver's pack layout; a read that would not fit the copy is not made.
void refreshPackBuffer(CEs2ContextState& state, BufferDefinition& b, GLuint p, GLint x, GLint y, GLsizei width,
                       GLsizei height, GLenum format, GLenum type, const void* pixels) {
  if (!b.data) return;
  GLESPPHost* host = PPHost();
  GLint alignment = 4, rowLength = 0, skipPixels = 0, skipRows = 0;
  host->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // The row length and skips exist from OpenGL ES 3.0 on; asking an OpenGL ES 2.0 driver for
  // them would raise an error that the application's next call would be charged with.
  if (state.getAPI() >= 3) {
    host->glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    host->glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    host->glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
  }
  const int64_t extent = GlImage2DReadSize(static_cast<int>(format), static_cast<int>(type), width, height, 0,
                                           alignment, rowLength, skipPixels, skipRows);
  const uint64_t offset = reinterpret_cast<uintptr_t>(pixels);
  const uint64_t size = b.size > 0 ? static_cast<uint64_t>(b.size) : 0;
  if (extent <= 0 || offset > size || static_cast<uint64_t>(extent) > size - offset) return;
  // The copy may be shared with another record; the read must change this one only.
  b.bufferSubData(0, 0, nullptr);
  if (!b.data) return;
  host->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  host->glReadPixels(x, y, width, height, format, type, b.data.get() + offset);
  host->glBindBuffer(GL_PIXEL_PACK_BUFFER, p);
}

}  // namespace

void Es2::_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  Arguments<GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*> arguments(x, y, width, height, format, type,
                                                                             pixels);
  Frame frame(CallId::Gles::glReadPixels, arguments.vector());
  const bool called = frame.callHost([&] { PPHost()->glReadPixels(x, y, width, height, format, type, pixels); });
  const CTraceConfig::SFunctionConfig& config = frame.config();
  uint32_t flags = 0;
  // Runs after a driver error too, so that the record still tells an offset from a pointer; with
  // a profiler an error ends the call's processing as in every recorder.
  const bool profilerStop = config.profiler && frame.error() != 0;
  if (called && config.checkError && config.updateRenderState && !profilerStop) {
    frame.updateState([&](CEs2ContextState& state) {
      const GLuint p = state.getBoundBuffer(GL_PIXEL_PACK_BUFFER);
      if (p == 0) return;
      flags |= kFlagPackBufferOffset;
      if (!state.resources()) return;
      BufferDefinition& b = state.resources()->buffers[p];
      // A read the driver refused wrote nothing, and repeating it would raise the error again.
      if (frame.error() == 0) refreshPackBuffer(state, b, p, x, y, width, height, format, type, pixels);
    });
  }
  if (!frame.saving()) return;
  CGlRecord record(CallId::Gles::glReadPixels, frame.error());
  egl::Context* context = egl::GetTracker().getCurrentContext();
  if (!config.updateRenderState && context && context->api > 2) {
    GLint bound = 0;
    PPHost()->glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    if (bound != 0) flags |= kFlagPackBufferOffset;
  }
  if (config.recordData && !(flags & kFlagPackBufferOffset)) flags |= kFlagClientPointer;
  record << flags << x << y << width << height << format << type << pixels;
}
