// Shapes shared by the OpenGL ES recorders (Es2RecordState.cpp, Es2RecordQuery.cpp,
// Es2RecordFramebuffer.cpp, the OpenGL ES 1 recorders of trace/gles1): a recorder whose record
// is its scalar arguments with an optional result, the gate of its shadow update, returned-value
// groups and strings of the queries, data references sized without overflow. The shapes that
// run the recorder frame take its API family as a template parameter (OpenGL ES 2.0 when none
// is given).
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <cstring>

#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/RecorderFrame.h"
#include "trace/gles2/Recorders.h"

namespace Es2Rec {

// The call id of every OpenGL ES 2+ function, by its GL name, from the API list.
namespace CallId {
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) constexpr uint16_t GLNAME = ID;
#include "gles2_entries.inc"
}  // namespace CallId

using GlFrame::CArguments;
using GlFrame::CGlRecord;
using GlFrame::EApi;
using Frame = GlFrame::CRecorderFrame<EApi::Es2>;
template <class... Ts>
using Arguments = CArguments<EApi::Es2, Ts...>;

// Which decision flag lets a recorder touch the shadow state.
enum class EGate {
  kNone,         // the recorder has no shadow update
  kRenderState,  // updateRenderState (most state calls)
  kRecordData,   // recordData (bindings the data capture relies on)
  kEither,       // either flag (glBindTexture)
};

inline bool gateOpen(const CTraceConfig::SFunctionConfig& config, EGate gate) {
  switch (gate) {
    case EGate::kRenderState:
      return config.updateRenderState;
    case EGate::kRecordData:
      return config.recordData;
    case EGate::kEither:
      return config.updateRenderState || config.recordData;
    case EGate::kNone:
      break;
  }
  return false;
}

// The driver was called, its error was fetched and it reported none.
template <EApi A>
inline bool succeeded(const GlFrame::CRecorderFrame<A>& frame, bool driverCalled) {
  return driverCalled && frame.config().checkError && frame.error() == 0;
}

// The recorder's result, preset to 0, or nothing for a void call.
template <class R>
struct SResult {
  R value{};
  template <class F>
  void take(F& f) {
    value = f();
  }
  void* address() { return &value; }
  void write(CGlRecord& record) const { record.value(value); }
  R get() const { return value; }
};
template <>
struct SResult<void> {
  template <class F>
  void take(F& f) {
    f();
  }
  void* address() { return nullptr; }
  void write(CGlRecord&) const {}
  void get() const {}
};

// The whole recorder of a call whose record is the error, the result (if any) and the scalar
// arguments by their GL widths: driver call through the frame, the shadow update behind its gate,
// the record.
template <class R, EApi A = EApi::Es2, class Driver, class Update, class... Ts>
R recordScalars(uint16_t callId, EGate gate, Driver&& driver, Update&& update, const Ts&... args) {
  CArguments<A, Ts...> arguments(args...);
  GlFrame::CRecorderFrame<A> frame(callId, arguments.vector());
  SResult<R> result;
  frame.callHost([&] { result.take(driver); }, result.address(), gateOpen(frame.config(), gate), update);
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    result.write(record);
    (record.value(args), ...);
  }
  return result.get();
}

// A data reference of count elements of elementSize bytes at p: u64 pointer, u32 count (0 for a
// null pointer), the bytes read at commit. A count whose bytes would not fit a record's 32-bit
// length is written as 0 with no bytes.
inline void writeDataReference(CGlRecord& record, const void* p, uint64_t count, uint32_t elementSize,
                               bool compress) {
  if (!p || elementSize == 0 || count > UINT32_MAX / elementSize) count = 0;
  record.dataReference(p, static_cast<uint32_t>(count), static_cast<uint32_t>(count * elementSize), compress);
}

// A list of GL names given or returned through a pointer: with recordData and n > 0 a data
// reference of n names (whatever the driver answered), else the plain pointer.
inline void writeNameList(CGlRecord& record, bool recordData, GLsizei n, const GLuint* names) {
  if (recordData && n > 0) {
    writeDataReference(record, names, static_cast<uint64_t>(n), sizeof(GLuint), false);
  } else {
    record.value(names);
  }
}

// The recorder of a call on a list of n names (glGen*, glDelete*): perName(state, name) is the
// shadow update of one name, applied in array order; the record is error, n, the name list.
template <EApi A = EApi::Es2, class Driver, class PerName>
void recordNameList(uint16_t callId, EGate gate, Driver&& driver, PerName&& perName, GLsizei n,
                    const GLuint* names) {
  CArguments<A, GLsizei, const GLuint*> arguments(n, names);
  GlFrame::CRecorderFrame<A> frame(callId, arguments.vector());
  frame.callHost(driver, nullptr, gateOpen(frame.config(), gate), [&](typename GlFrame::SApi<A>::State& s) {
    for (GLsizei i = 0; names && i < n; ++i) perName(s, names[i]);
  });
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record.value(n);
    writeNameList(record, frame.config().recordData, n, names);
  }
}

// A returned-value group of a query: with recordData a data reference of n values of T (the
// caller gives n as 0 unless the call succeeded), without recordData the plain pointer.
template <class T>
void writeGroup(CGlRecord& record, bool recordData, const T* p, uint64_t n) {
  if (!recordData) {
    record.value(p);
    return;
  }
  writeDataReference(record, p, n, static_cast<uint32_t>(sizeof(T)), false);
}

// A text the driver wrote into the application's buffer of bufSize bytes, as a string record
// (u64 pointer, u32 length, the bytes). Read at most bufSize bytes, and only after a successful
// call: a failed or skipped call leaves the buffer as the application had it, possibly without a
// terminator, so it is written as an empty string. Without recordData the plain pointer.
inline void writeReturnedString(CGlRecord& record, bool recordData, bool ok, const GLchar* buffer,
                                GLsizei bufSize) {
  record.value(buffer);
  if (!recordData) return;
  const uint32_t length =
      ok && buffer && bufSize > 0 ? static_cast<uint32_t>(strnlen(buffer, static_cast<size_t>(bufSize))) : 0;
  record.value(length);
  if (length) record.block().AppendData(length, buffer, false);
}

#define MOX_ES2_UNPAREN(...) __VA_ARGS__

// Defines the recorder Es2::_<NAME> from one table row: its result type, the gate of its shadow
// update, its parameters and argument names as the API list declares them, and its shadow update
// as statements on the context state `s` (empty when it has none).
#define MOX_ES2_SCALAR_RECORDER(RET, NAME, GATE, PARAMS, ARGS, UPDATE)                                     \
  RET Es2::_##NAME PARAMS {                                                                                \
    return Es2Rec::recordScalars<RET>(                                                                     \
        Es2Rec::CallId::NAME, Es2Rec::EGate::GATE, [&] { return PPHost()->NAME ARGS; },                      \
        [&]([[maybe_unused]] CEs2ContextState & s) { UPDATE; }, MOX_ES2_UNPAREN ARGS);                     \
  }

// The API of the calling thread's current EGL context (2 OpenGL ES 2.0, 3 OpenGL ES 3.0 ...), 0
// when there is none.
unsigned currentContextApi();

}  // namespace Es2Rec
