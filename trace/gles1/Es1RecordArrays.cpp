// OpenGL ES 1 client arrays, buffers and draws. The process-wide client-array handler
// (Es1::VAHandler) and element-buffer list (Es1::BufferList) are what the draws read the
// application's vertices and indices from; the buffer shadows and the vertex-array records of the
// context state are what the OpenGL ES 1 state snapshot replays. Handler and list do not depend
// on a current context; both change only under the process-wide lock, which a draw's record
// holds while it reads them.
#include <cstring>

#include "trace/core/ThreadBlock.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/core/TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/gles1/Es1Globals.h"
#include "trace/gles1/Es1Record.h"
#include "trace/gles1/Es1Track.h"

using Es1Rec::CGlRecord;
using Es1Rec::EApi;
using Es1Rec::Frame;
using Config = CTraceConfig::SFunctionConfig;

namespace {

constexpr unsigned kPointSizeSlot = 3;

// The process-wide part of a successful call's update, under the lock.
template <class Update>
void updateProcessWide(const Frame& frame, bool called, Update&& update) {
  if (!Es2Rec::succeeded(frame, called)) return;
  CThreadBlock lock;
  update();
}

// The context tracker's part of a successful call's update, while the render state is tracked.
template <class Update>
void updateTracker(Frame& frame, bool called, Update&& update) {
  if (Es2Rec::succeeded(frame, called) && frame.config().updateRenderState) frame.updateState(update);
}

// --- buffers -------------------------------------------------------------------------------

// A data reference of a buffer call: with recordData and a positive size the bytes (none for
// null data), else the plain pointer.
void writeBufferBytes(CGlRecord& record, bool recordData, const void* data, GLsizeiptr size) {
  if (recordData && size > 0) {
    Es2Rec::writeDataReference(record, data, static_cast<uint64_t>(size), 1, true);
  } else {
    record.value(data);
  }
}

// The element-buffer list's entry of the buffer bound to GL_ELEMENT_ARRAY_BUFFER: a copy of the
// data, or none when the size does not fit the list's 32-bit count (a stale copy would misplace
// the indices of later draws).
void listBufferData(GLsizeiptr size, const void* data) {
  const GLuint name = Es1Rec::boundBuffer(GL_ELEMENT_ARRAY_BUFFER);
  CThreadBlock lock;
  if (size < 0 || static_cast<uint64_t>(size) > UINT32_MAX) {
    Es1::BufferList.RemoveObject(name);
    return;
  }
  Es1::BufferList.AddObject(name, static_cast<unsigned>(size), static_cast<const char*>(data));
}

void storeBufferData(CFFContextState& s, GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  if (!s.m_resources) return;
  BufferDefinition image;
  image.name = Es1Rec::boundBuffer(target);
  // The shadow counts bytes in 32 bits: a larger store is kept without copy.
  image.data = size > 0 && size <= INT32_MAX ? AllocateShadowBlock(size) : SharedPtr<unsigned char>();
  image.size = image.data ? static_cast<int32_t>(size) : 0;
  if (image.data && data) std::memcpy(image.data.get(), data, static_cast<size_t>(size));
  image.usage = usage;
  BufferDefinition& entry = s.m_resources->buffers[image.name];
  // The new block is already this entry's own.
  entry.copyDataOnAssign = false;
  entry = image;
  entry.copyDataOnAssign = true;
}

// --- client arrays -------------------------------------------------------------------------

// What a gl*Pointer call sets: the slot of its array in the handler and the matching client
// array of the bound vertex-array record.
struct SPointer {
  GLenum array;
  GLint size;  // components written to the handler's slot
  GLint recordSize;  // and to the vertex-array record
  GLenum type;
  GLsizei stride;
  const void* pointer;
};

// The vertex-array record's client array of a pointer call; null for texture coordinates of a
// unit the record has no entry for.
CFFContextState::ClientArray* clientArray(CFFContextState::vaoDefinition& vao, GLenum array, uint32_t unit) {
  switch (array) {
    case GL_COLOR_ARRAY:
      return &vao.colourArray;
    case GL_NORMAL_ARRAY:
      return &vao.normalArray;
    case GL_VERTEX_ARRAY:
      return &vao.vertexArray;
    case GL_TEXTURE_COORD_ARRAY: {
      const uint32_t index = unit - GL_TEXTURE0;
      return unit >= GL_TEXTURE0 && index < CFFContextState::kMaxTextureUnits ? &vao.texCoordArrays[index] : nullptr;
    }
    default:
      return nullptr;
  }
}

// A slot of the handler set by a pointer call; a slot the handler does not have (texture
// coordinates of a client unit past its slots) is reported by the handler and skipped.
void setSlot(unsigned slot, GLint size, GLenum type, GLsizei stride, const void* pointer, GLuint buffer) {
  CVertexAttribsHandler::SAttrib* a = Es1::VAHandler.GetVertAttribs(slot);
  if (!a) return;
  a->size = static_cast<uint32_t>(size);
  a->type = type;
  a->stride = static_cast<uint32_t>(stride);
  a->pointer = pointer;
  a->buffer = buffer;
}

// A gl*Pointer recorder: the record is the error and the call's arguments.
template <class Driver, class... Ts>
void recordPointer(uint16_t callId, const SPointer& p, Driver&& driver, const Ts&... args) {
  Es1Rec::Arguments<Ts...> arguments(args...);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost(driver);
  if (Es2Rec::succeeded(frame, called) && frame.config().recordData) {
    GLuint buffer = 0;
    uint32_t unit = 0;
    {
      CThreadBlock lock;
      unit = Es1::VAHandler.m_clientActiveTexture;
      buffer = Es1Rec::boundBuffer(GL_ARRAY_BUFFER);
      setSlot(Es1::VAHandler.GetOGLESAttribNumber(p.array), p.size, p.type, p.stride, p.pointer, buffer);
    }
    frame.updateState([&](CFFContextState& s) {
      CFFContextState::ClientArray* a = clientArray(s.m_vertexArrays[s.m_vertexArrayBinding], p.array, unit);
      if (a) *a = CFFContextState::ClientArray{buffer, p.recordSize, p.type, p.stride, p.pointer};
    });
  }
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  (record.value(args), ...);
}

// --- draws ---------------------------------------------------------------------------------

// A draw: Es2Rec::recordDrawWith over the fixed-function client arrays, whose copies have one
// slot per array.
template <class Driver, class Capture, class Plain, class... Ts>
void recordDraw(uint16_t callId, const void* const* arguments, Driver&& driver, Capture&& capture, Plain&& plain,
                const Ts&... scalars) {
  Es2Rec::recordDrawWith<EApi::Es1>(
      callId, arguments, std::forward<Driver>(driver), std::forward<Capture>(capture), std::forward<Plain>(plain),
      [](char**& copies) { VertexPointerHelper::CleanData(Es1::VAHandler, copies); }, scalars...);
}

}  // namespace

void Es1::_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  const uint16_t callId = Es1Rec::CallId::glBufferData;
  Es1Rec::Arguments<GLenum, GLsizeiptr, const void*, GLenum> arguments(target, size, data, usage);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost([&] { Es1Host()->glBufferData(target, size, data, usage); });
  const Config& config = frame.config();
  if (Es2Rec::succeeded(frame, called) && config.recordData) {
    if (config.updateRenderState) {
      frame.updateState([&](CFFContextState& s) { storeBufferData(s, target, size, data, usage); });
    }
    if (target == GL_ELEMENT_ARRAY_BUFFER) listBufferData(size, data);
  }
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << target << size;
  writeBufferBytes(record, config.recordData, data, size);
  record.value(usage);
}

void Es1::_glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  const uint16_t callId = Es1Rec::CallId::glBufferSubData;
  Es1Rec::Arguments<GLenum, GLintptr, GLsizeiptr, const void*> arguments(target, offset, size, data);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost([&] { Es1Host()->glBufferSubData(target, offset, size, data); });
  const Config& config = frame.config();
  if (Es2Rec::succeeded(frame, called) && config.updateRenderState && config.recordData) {
    const GLuint name = Es1Rec::boundBuffer(target);
    frame.updateState([&](CFFContextState& s) {
      // A copy made here is zero where the call does not write; a grown one keeps its bytes.
      if (s.m_resources) s.m_resources->buffers[name].bufferSubData(offset, size, static_cast<const unsigned char*>(data));
    });
    if (data && target == GL_ELEMENT_ARRAY_BUFFER && offset >= 0 && size >= 0) {
      CThreadBlock lock;
      CBufferObjectList::SNode* node = Es1::BufferList.GetBufferObject(name);
      if (node && node->data && static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) <= node->size) {
        std::memcpy(node->data + offset, data, static_cast<size_t>(size));
      }
    }
  }
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << target << offset << size;
  writeBufferBytes(record, config.recordData, data, size);
}

void Es1::_glDeleteBuffers(GLsizei n, const GLuint* buffers) {
  const uint16_t callId = Es1Rec::CallId::glDeleteBuffers;
  Es1Rec::Arguments<GLsizei, const GLuint*> arguments(n, buffers);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost([&] { Es1Host()->glDeleteBuffers(n, buffers); });
  updateProcessWide(frame, called, [&] {
    for (GLsizei i = 0; buffers && i < n; ++i) Es1::BufferList.RemoveObject(buffers[i]);
  });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record.value(n);
  Es2Rec::writeNameList(record, frame.config().recordData, n, buffers);
}

#define MOX_ES1_ARGS(...) __VA_ARGS__

// Name, array, size written to the handler's slot and to the vertex-array record (a normal has
// three components; its record keeps 0), parameters, argument names.
#define MOX_ES1_POINTER_RECORDERS(X)                                                                            \
  X(glColorPointer, GL_COLOR_ARRAY, size, size, (GLint size, GLenum type, GLsizei stride, const void* pointer),  \
    (size, type, stride, pointer))                                                                              \
  X(glNormalPointer, GL_NORMAL_ARRAY, 3, 0, (GLenum type, GLsizei stride, const void* pointer),                 \
    (type, stride, pointer))                                                                                    \
  X(glTexCoordPointer, GL_TEXTURE_COORD_ARRAY, size, size,                                                      \
    (GLint size, GLenum type, GLsizei stride, const void* pointer), (size, type, stride, pointer))               \
  X(glVertexPointer, GL_VERTEX_ARRAY, size, size, (GLint size, GLenum type, GLsizei stride, const void* pointer), \
    (size, type, stride, pointer))

#define MOX_ES1_POINTER_RECORDER(NAME, ARRAY, SLOT_SIZE, RECORD_SIZE, PARAMS, ARGS)                  \
  void Es1::_##NAME PARAMS {                                                                         \
    recordPointer(Es1Rec::CallId::NAME, SPointer{ARRAY, SLOT_SIZE, RECORD_SIZE, type, stride, pointer}, \
                  [&] { Es1Host()->NAME ARGS; }, MOX_ES1_ARGS ARGS);                                  \
  }
MOX_ES1_POINTER_RECORDERS(MOX_ES1_POINTER_RECORDER)

void Es1::_glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer) {
  const uint16_t callId = Es1Rec::CallId::glPointSizePointerOES;
  Es1Rec::Arguments<GLenum, GLsizei, const void*> arguments(type, stride, pointer);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost([&] { Es1Host()->glPointSizePointerOES(type, stride, pointer); });
  if (frame.config().recordData) {
    GLuint buffer = 0;
    updateProcessWide(frame, called, [&] {
      buffer = Es1Rec::boundBuffer(GL_ARRAY_BUFFER);
      setSlot(kPointSizeSlot, 1, type, stride, pointer, buffer);
    });
    // The vertex-array record keeps it as the other pointer calls keep theirs.
    updateTracker(frame, called, [&](CFFContextState& s) {
      s.m_vertexArrays[s.m_vertexArrayBinding].pointSizeArray =
          CFFContextState::ClientArray{buffer, 1, type, stride, pointer};
    });
  }
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << type << stride << pointer;
}

void Es1::_glClientActiveTexture(GLenum texture) {
  const uint16_t callId = Es1Rec::CallId::glClientActiveTexture;
  Es1Rec::Arguments<GLenum> arguments(texture);
  Frame frame(callId, arguments.vector());
  const bool called = frame.callHost([&] { Es1Host()->glClientActiveTexture(texture); });
  updateProcessWide(frame, called, [&] { Es1::VAHandler.m_clientActiveTexture = texture; });
  updateTracker(frame, called, [&](CFFContextState& s) { s.m_clientActiveTexture = texture; });
  if (frame.saving()) CGlRecord(callId, frame.error()).value(texture);
}

// Name, the handler's change of the array's slot (a slot it does not have is ignored) and the flag
// the vertex-array record of the tracker takes.
#define MOX_ES1_CLIENT_STATE_RECORDERS(X)             \
  X(glEnableClientState, EnableVertexAttrib, true)    \
  X(glDisableClientState, DisableVertexAttrib, false)

#define MOX_ES1_CLIENT_STATE_RECORDER(NAME, CHANGE, ENABLED)                                               \
  void Es1::_##NAME(GLenum array) {                                                                        \
    const uint16_t callId = Es1Rec::CallId::NAME;                                                          \
    Es1Rec::Arguments<GLenum> arguments(array);                                                            \
    Frame frame(callId, arguments.vector());                                                               \
    const bool called = frame.callHost([&] { Es1Host()->NAME(array); });                                   \
    updateProcessWide(frame, called, [&] { Es1::VAHandler.CHANGE(Es1::VAHandler.GetOGLESAttribNumber(array)); }); \
    updateTracker(frame, called, [&](CFFContextState& s) { Es1Track::clientState(s, array, ENABLED); });      \
    if (frame.saving()) CGlRecord(callId, frame.error()).value(array);                                     \
  }
MOX_ES1_CLIENT_STATE_RECORDERS(MOX_ES1_CLIENT_STATE_RECORDER)

void Es1::_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  Es1Rec::Arguments<GLenum, GLint, GLsizei> arguments(mode, first, count);
  recordDraw(
      Es1Rec::CallId::glDrawArrays, arguments.vector(), [&] { Es1Host()->glDrawArrays(mode, first, count); },
      [&](CTraceBlock& block, char**& copies) {
        VertexPointerHelper::RecordArrayData(block, Es1::VAHandler, &first, &count, 1, copies);
      },
      [](CGlRecord&) {}, mode, first, count);
}

void Es1::_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  Es1Rec::Arguments<GLenum, GLsizei, GLenum, const void*> arguments(mode, count, type, indices);
  recordDraw(
      Es1Rec::CallId::glDrawElements, arguments.vector(),
      [&] { Es1Host()->glDrawElements(mode, count, type, indices); },
      // The index block, then the client arrays up to the largest index.
      [&](CTraceBlock& block, char**& copies) {
        const void* list[1] = {indices};
        VertexPointerHelper::RecordIndexedData(block, Es1::VAHandler, Es1::BufferList, &count, type, list, 1,
                                               copies);
      },
      [&](CGlRecord& record) { record << indices; }, mode, count, type);
}
