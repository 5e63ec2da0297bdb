// The record forms of the OpenGL ES 1 recorders (the "form" annotations of trace/gles1/gles1.api)
// on the shared recorder frame: value arrays set through a pointer, fixed blocks, and the
// forwarder of a row whose recorder is not written yet. Recorders whose record is their scalar
// arguments, name lists and values returned through a pointer use the shapes of
// trace/gles2/Es2RecordCommon.h with the OpenGL ES 1 frame.
#pragma once

#include <GLES/gl.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "trace/core/ErrorState.h"
#include "trace/gl/GlHelpers.h"
#include "core_call_ids.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Es2RecordCommon.h"

namespace Es1Rec {

// The call id of every OpenGL ES 1 function, by its GL name.
namespace CallId = ::CallId::Gles1;

using Es2Rec::CGlRecord;
using Es2Rec::EGate;
using GlFrame::EApi;
using Frame = Es2Rec::FrameOf<EApi::Es1>;
template <class... Ts>
using Arguments = GlFrame::CArguments<EApi::Es1, Ts...>;

// The shadow update of the recorders that keep no state.
inline void noUpdate(CFFContextState&) {}
inline void noNameUpdate(CFFContextState&, GLuint) {}

// Values of a glGetBooleanv, glGetFixedv, glGetFloatv or glGetIntegerv of pname; the list of
// compressed formats is as long as the driver says.
int64_t stateValueCount(GLenum pname);

// A value count from a parameter-count function; never negative.
inline uint64_t counted(int64_t n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

// A value array the call reads through `values`: with recordData a data reference of count()
// values, captured whether or not the driver accepted the call (so that the snapshot's calls
// carry theirs); without recordData the plain pointer.
// `update(state)` is the shadow update behind updateRenderState (noUpdate for none).
template <class T, class Driver, class Count, class Update, class... Ts>
void recordCountedUpdating(uint16_t callId, Driver&& driver, Count&& count, Update&& update, const T* values,
                           const Ts&... scalars) {
  Arguments<Ts..., const T*> arguments(scalars..., values);
  Frame frame(callId, arguments.vector());
  frame.callHost(driver, nullptr, frame.config().updateRenderState, update);
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  CGlRecord record(callId, frame.error());
  (record.value(scalars), ...);
  Es2Rec::writeGroup(record, recordData, values, recordData && values ? counted(count()) : 0);
}
template <class T, class Driver, class Count, class... Ts>
void recordCounted(uint16_t callId, Driver&& driver, Count&& count, const T* values, const Ts&... scalars) {
  recordCountedUpdating(callId, std::forward<Driver>(driver), std::forward<Count>(count), noUpdate, values,
                        scalars...);
}

// A clip plane or matrix the call reads through `values`: the pointer, then with recordData
// and a non-null pointer the block of `bytes` bytes (no count word).
// `update(state)` is the shadow update behind updateRenderState.
template <class T, class Driver, class Update, class... Ts>
void recordBlock(uint16_t callId, Driver&& driver, Update&& update, uint32_t bytes, const T* values,
                 const Ts&... scalars) {
  Arguments<Ts..., const T*> arguments(scalars..., values);
  Frame frame(callId, arguments.vector());
  frame.callHost(driver, nullptr, frame.config().updateRenderState, update);
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  (record.value(scalars), ...);
  record.value(values);
  if (frame.config().recordData && values) record.block().AppendData(bytes, values, false);
}

// One integer of the driver's state, asked through the host table (nothing is recorded).
inline GLint driverInteger(GLenum pname) {
  GLint value = 0;
  Es1Host()->glGetIntegerv(pname, &value);
  return value;
}

// The buffer the driver has bound to GL_ARRAY_BUFFER, or else to GL_ELEMENT_ARRAY_BUFFER.
inline GLuint boundBuffer(GLenum target) {
  return static_cast<GLuint>(
      driverInteger(target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING));
}

// The driver's error after a forwarded call, or the error of a host stand-in it reached, kept
// as if a recorder had fetched it: the next recorder does not take it for its own and the
// application's glGetError still answers it.
void handOverDriverError();

// A sampling parameter of the level-0 record of the texture the driver reports bound to
// GL_TEXTURE_2D: the four filters and wraps, the mipmap generation mark (set only by the value
// 1) and, from a vector form, the crop rectangle; other pnames change nothing. The extension
// layer's fixed-point forms share it.
void setTextureParameter(CFFContextState& s, GLenum pname, const int32_t* values, bool vectorForm);

// Stands in for a recorder not written yet: the driver call and its error, no record.
template <class F>
inline auto forward(F&& call) -> decltype(call()) {
  Es1::ClearError();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    handOverDriverError();
  } else {
    auto result = call();
    handOverDriverError();
    return result;
  }
}

}  // namespace Es1Rec
