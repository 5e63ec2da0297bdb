// Recorders of the OpenGL ES 3.0 buffer mapping, copy and query calls. Bytes written through a
// mapping exist only in driver memory: the unmap copies them out of the mapping before the
// driver unmaps it, into the record and into the buffer's shadow, so that later indexed draws,
// uploads from an unpack buffer and the snapshot read the buffer's current contents.
#include <cstring>
#include <memory>
#include <new>

#include "trace/gles2/Es2RecordCommon.h"

using Es2Rec::CGlRecord;
using Es2Rec::EApi;
using Es2Rec::EGate;
using Es2Rec::SMappedBytes;
using Es2Rec::boundBufferShadow;
template <class... Ts>
using Arguments3 = GlFrame::CArguments<EApi::Es3, Ts...>;
using Frame3 = Es2Rec::FrameOf<EApi::Es3>;

namespace {

// A write mapping is captured at unmap unless its bytes are flushed explicitly.
constexpr GLbitfield kWriteMappingMask = GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT;

// A copy of n bytes, null when it cannot be allocated.
std::unique_ptr<unsigned char[]> copyBytes(const void* from, int64_t n) {
  std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[static_cast<size_t>(n)]);
  if (copy) std::memcpy(copy.get(), from, static_cast<size_t>(n));
  return copy;
}

SMappedBytes captureWriteMapping(GLenum target) {
  SMappedBytes capture;
  GLESPPHost* host = PPHost();
  void* pointer = nullptr;
  GLint access = 0;
  host->glGetBufferPointerv(target, GL_BUFFER_MAP_POINTER, &pointer);
  host->glGetBufferParameteriv(target, GL_BUFFER_ACCESS_FLAGS, &access);
  if (pointer && (static_cast<GLbitfield>(access) & kWriteMappingMask) == GL_MAP_WRITE_BIT) {
    GLint length = 0;
    GLint64 offset = 0;
    host->glGetBufferParameteriv(target, GL_BUFFER_MAP_LENGTH, &length);
    host->glGetBufferParameteri64v(target, GL_BUFFER_MAP_OFFSET, &offset);
    if (length > 0) capture.bytes = copyBytes(pointer, length);
    if (capture.bytes) {
      capture.size = length;
      capture.offset = offset;
    }
  }
  // The queries' errors (no buffer bound, nothing mapped) belong to the library; the driver's
  // answer to the unmap itself is fetched after the call.
  DrainHostErrors(host);
  return capture;
}

// The element-array shadow follows writes also while the render state is not tracked: indexed
// draws inside the frame window read their indices from it.
bool shadowFollows(const CTraceConfig::SFunctionConfig& config, GLenum target) {
  return config.recordData && (config.updateRenderState || target == GL_ELEMENT_ARRAY_BUFFER);
}

}  // namespace

void* Es3::_glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  const uint16_t callId = Es2Rec::CallId::glMapBufferRange;
  Arguments3<GLenum, GLintptr, GLsizeiptr, GLbitfield> arguments(target, offset, length, access);
  Frame3 frame(callId, arguments.vector());
  void* result = nullptr;
  frame.callHost([&] { result = PPHost()->glMapBufferRange(target, offset, length, access); }, &result,
                 frame.config().updateRenderState, [&](CEs2ContextState& s) {
                   if (BufferDefinition* b = boundBufferShadow(s, target)) {
                     b->mapped = true;
                     b->mapOffset = offset;
                     b->mapLength = length;
                     b->mapAccess = access;
                   }
                 });
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record << result << target << offset << length << access;
  }
  return result;
}

// The capture runs whenever the call reaches the driver with data recorded, whether the bytes go
// into the record, the shadow or both. The shadow takes them at the offset the driver reported
// for the mapping (the stored one is stale for a mapping made while untracked), never more than
// were captured.
GLboolean Es3::_glUnmapBuffer(GLenum target) {
  const uint16_t callId = Es2Rec::CallId::glUnmapBuffer;
  Arguments3<GLenum> arguments(target);
  Frame3 frame(callId, arguments.vector());
  const CTraceConfig::SFunctionConfig& config = frame.config();
  SMappedBytes capture;
  if (config.hostCalling && config.recordData) capture = captureWriteMapping(target);
  GLboolean result = GL_FALSE;
  frame.callHost([&] { result = PPHost()->glUnmapBuffer(target); }, &result, shadowFollows(config, target),
                 [&](CEs2ContextState& s) {
                   BufferDefinition* b = boundBufferShadow(s, target);
                   if (!b) return;
                   if (capture.bytes) b->bufferSubData(capture.offset, capture.size, capture.bytes.get());
                   b->mapped = false;
                   b->mapOffset = 0;
                   b->mapLength = 0;
                   b->mapAccess = 0;
                 });
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record << result << target;
    Es2Rec::writeDataReference(record, capture.bytes.get(), static_cast<uint64_t>(capture.size), 1, true);
  }
  return result;
}

// The destination's shadow takes the source's shadow bytes when the source range lies strictly
// inside the source's shadow.
void Es3::_glCopyBufferSubData(GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset,
                               GLsizeiptr size) {
  const uint16_t callId = Es2Rec::CallId::glCopyBufferSubData;
  Arguments3<GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr> arguments(readTarget, writeTarget, readOffset,
                                                                        writeOffset, size);
  Frame3 frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glCopyBufferSubData(readTarget, writeTarget, readOffset, writeOffset, size); },
                 nullptr, shadowFollows(frame.config(), writeTarget), [&](CEs2ContextState& s) {
                   BufferDefinition* source = boundBufferShadow(s, readTarget);
                   if (!source || !source->data || readOffset < 0 || size < 0 ||
                       readOffset >= static_cast<int64_t>(source->size) - size) {
                     return;
                   }
                   // Source and destination may be one buffer whose block the write replaces.
                   const std::unique_ptr<unsigned char[]> bytes = copyBytes(source->data.get() + readOffset, size);
                   BufferDefinition* destination = boundBufferShadow(s, writeTarget);
                   if (bytes && destination) destination->bufferSubData(writeOffset, size, bytes.get());
                 });
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record << readTarget << writeTarget << readOffset << writeOffset << size;
  }
}

// The flushed bytes come from the driver's live mapping; the shadow learns them at the unmap
// only for mappings it captures, so a flushed mapping's bytes are recorded once, here.
void Es3::_glFlushMappedBufferRange(GLenum target, GLintptr offset, GLsizeiptr length) {
  const uint16_t callId = Es2Rec::CallId::glFlushMappedBufferRange;
  Arguments3<GLenum, GLintptr, GLsizeiptr> arguments(target, offset, length);
  Frame3 frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glFlushMappedBufferRange(target, offset, length); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << target << offset << length;
  const unsigned char* address = nullptr;
  uint64_t count = 0;
  if (frame.error() == 0 && frame.config().recordData) {
    void* mapping = nullptr;
    PPHost()->glGetBufferPointerv(target, GL_BUFFER_MAP_POINTER, &mapping);
    DrainHostErrors(PPHost());
    if (mapping && offset >= 0 && length > 0) {
      address = static_cast<const unsigned char*>(mapping) + offset;
      count = static_cast<uint64_t>(length);
    }
  }
  // Address and count are written also when nothing is captured.
  record << address;
  const uint32_t n = address && count <= UINT32_MAX ? static_cast<uint32_t>(count) : 0;
  record.value(n);
  if (n) record.block().AppendData(n, address, true);
}

// glGetBufferPointerv records the address of the application's variable, not the mapping.
#define MOX_ES3_BUFFER_RECORDERS(X)                                                                     \
  X(void, glGetBufferPointerv, kNone, (GLenum target, GLenum pname, void** params), (target, pname, params), )

MOX_ES3_BUFFER_RECORDERS(MOX_ES3_SCALAR_RECORDER)

void Es3::_glGetBufferParameteri64v(GLenum target, GLenum pname, GLint64* params) {
  Es2Rec::recordQuery<EApi::Es3>(
      Es2Rec::CallId::glGetBufferParameteri64v, [&] { PPHost()->glGetBufferParameteri64v(target, pname, params); },
      Es2Rec::kNoOverride, []() -> uint64_t { return 1; }, params, target, pname);
}
