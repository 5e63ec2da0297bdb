// Shapes shared by the hand-written OpenGL ES recorders (Es2Record*.cpp, trace/gles3/Es3Record*.cpp,
// the OpenGL ES 1 recorders of trace/gles1): a recorder whose record is its scalar arguments with
// an optional result, the gate of its shadow update, returned-value groups and strings of the
// queries, data references sized without overflow. Each shape that runs the recorder frame takes
// the recorder family (GlFrame::EApi) as a template parameter, Es2 unless a caller names another.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/gl/TraceRecordHelpers.h"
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
template <EApi A>
using FrameOf = GlFrame::CRecorderFrame<A>;
using Frame = FrameOf<EApi::Es2>;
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
inline bool succeeded(const FrameOf<A>& frame, bool driverCalled) {
  return driverCalled && frame.config().checkError && frame.error() == 0;
}

// The recorder's result, preset to 0 (or to the value a snapshot writer passes), or nothing for
// a void call.
template <class R>
struct SResult {
  SResult() = default;
  explicit SResult(R preset) : value(preset) {}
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
// `result` holds the preset result, replaced by the driver's when the driver is called.
template <EApi A, class R, class Driver, class Update, class... Ts>
R recordScalarsFrom(SResult<R> result, uint16_t callId, EGate gate, Driver&& driver, Update&& update,
                    const Ts&... args) {
  CArguments<A, Ts...> arguments(args...);
  FrameOf<A> frame(callId, arguments.vector());
  frame.callHost([&] { result.take(driver); }, result.address(), gateOpen(frame.config(), gate), update);
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    result.write(record);
    (record.value(args), ...);
  }
  return result.get();
}
template <class R, EApi A = EApi::Es2, class Driver, class Update, class... Ts>
R recordScalars(uint16_t callId, EGate gate, Driver&& driver, Update&& update, const Ts&... args) {
  return recordScalarsFrom<A>(SResult<R>(), callId, gate, std::forward<Driver>(driver), std::forward<Update>(update),
                              args...);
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
  FrameOf<A> frame(callId, arguments.vector());
  frame.callHost(driver, nullptr, gateOpen(frame.config(), gate), [&](typename FrameOf<A>::State& s) {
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

// The length of a text the driver wrote into a buffer of `bound` bytes: up to its NUL, all of
// the bound when there is none within it. 0 unless the call succeeded (a failed or skipped call
// leaves the buffer as the application had it, possibly without a terminator), and 0 for a
// bound of 0 or less. The one measurement of returned texts, core and extension recorders alike.
inline uint32_t returnedTextLength(bool ok, const GLchar* buffer, int64_t bound) {
  if (!ok || !buffer || bound <= 0) return 0;
  return static_cast<uint32_t>(strnlen(buffer, static_cast<size_t>(bound < UINT32_MAX ? bound : UINT32_MAX)));
}

// A text the driver wrote into the application's buffer of bufSize bytes, as a string record
// (u64 pointer, u32 length, the bytes), measured by returnedTextLength: a failed or skipped call
// is written as an empty string. Without recordData the plain pointer.
inline void writeReturnedString(CGlRecord& record, bool recordData, bool ok, const GLchar* buffer,
                                GLsizei bufSize) {
  record.value(buffer);
  if (!recordData) return;
  const uint32_t length = returnedTextLength(ok, buffer, bufSize);
  record.value(length);
  if (length) record.block().AppendData(length, buffer, false);
}

// A name the application passes in: with recordData a string record (u64 pointer, u32 strlen,
// the bytes), without it the plain pointer.
inline void writeNameString(CGlRecord& record, bool recordData, const GLchar* name) {
  if (recordData) {
    record.block() << SStringR(name);
  } else {
    record.value(name);
  }
}

// Names the application passes in a list (uniform and varying names): a string list whose sizes
// include each terminator (0 for a null name); a null list or a count below 1 gives no name and
// reads none.
inline void writeTerminatedNames(CGlRecord& record, GLsizei count, const GLchar* const* names) {
  SStringListR list(names);
  list.SetSizes(count, nullptr);
  for (uint32_t i = 0; i < list.m_count; ++i) {
    if (names[i]) ++list.m_sizes[i];
  }
  record.block() << list;
}

// A call on a program and a name the application passes in, with a result: the location and
// index queries. The record is error, result, program, the name (string record with recordData);
// `update(state, result)` is the shadow update behind updateRenderState.
template <EApi A = EApi::Es2, class R, class Driver, class Update>
R recordNamedQuery(uint16_t callId, R preset, Driver&& driver, Update&& update, GLuint program, const GLchar* name) {
  CArguments<A, GLuint, const GLchar*> arguments(program, name);
  FrameOf<A> frame(callId, arguments.vector());
  R result = preset;
  frame.callHost([&] { result = driver(); }, &result, frame.config().updateRenderState,
                 [&](typename FrameOf<A>::State& s) { update(s, result); });
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record << result << program;
    writeNameString(record, frame.config().recordData, name);
  }
  return result;
}

// --- the sizing rules of the query replies, shared by the families ------------------------

// A count the driver reports for a list query; plain call, not recorded, never negative.
uint32_t driverListLength(GLenum countPname);

// Values a glGetBooleanv, glGetFloatv, glGetIntegerv or glGetInteger64v of pname hands back:
// the three format lists as long as the driver says, else the parameter-size table.
uint32_t stateValueCount(GLenum pname);

// The configured answers of the integer and float state queries (with alignments) and
// glGetBooleanv (without), written over the first value the driver gave for the queried name
// (a pname, or the target of an indexed query). 64-bit answers take the alignment unsigned.
template <class T>
void overrideStateAnswer(const CTraceConfig::SFunctionConfig& config, GLenum name, T* data, bool alignments) {
  constexpr uint32_t kNoAlignmentOverride = 0xFFFFFFFFu;
  if (!data) return;
  if (alignments && name == GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT &&
      config.uniformBufferOffsetAlignment != kNoAlignmentOverride) {
    data[0] = static_cast<T>(config.uniformBufferOffsetAlignment);
  }
  if (alignments && name == GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT &&
      config.shaderStorageBufferOffsetAlignment != kNoAlignmentOverride) {
    data[0] = static_cast<T>(config.shaderStorageBufferOffsetAlignment);
  }
  if (!config.disableBinaries) return;
  if (name == GL_NUM_SHADER_BINARY_FORMATS || name == GL_NUM_PROGRAM_BINARY_FORMATS) data[0] = static_cast<T>(0);
  // The application was told there are no formats and may pass an empty array: the list's first
  // entry exists only when the driver has one.
  if (name == GL_SHADER_BINARY_FORMATS && driverListLength(GL_NUM_SHADER_BINARY_FORMATS) > 0) {
    data[0] = static_cast<T>(0);
  }
}

// Number of values of the uniform at location: the driver's answers into two arrays preset to
// different values show how many it wrote (a uniform holds at most 16, a 4x4 matrix).
template <class T, class Host>
uint32_t probeUniformValueCount(Host host, GLuint program, GLint location) {
  T zeros[16];
  T ones[16];
  for (int i = 0; i < 16; ++i) {
    zeros[i] = static_cast<T>(0);
    ones[i] = static_cast<T>(1);
  }
  host(program, location, zeros);
  host(program, location, ones);
  for (uint32_t i = 1; i < 16; ++i) {
    if (zeros[i] == static_cast<T>(0) && ones[i] == static_cast<T>(1)) return i;
  }
  return 16;
}

const auto kNoOverride = [](const CTraceConfig::SFunctionConfig&) {};

// A query whose record is its scalar arguments and one returned-value group at the end. `after`
// runs after a successful call (answer overrides); `count` gives the group's values, asked only
// when they are recorded.
template <EApi A = EApi::Es2, class T, class Driver, class After, class Count, class... Ts>
void recordQuery(uint16_t callId, Driver&& driver, After&& after, Count&& count, T* out, const Ts&... scalars) {
  CArguments<A, Ts..., T*> arguments(scalars..., out);
  FrameOf<A> frame(callId, arguments.vector());
  const bool called = frame.callHost([&] {
    if constexpr (std::is_invocable_v<Driver, const CTraceConfig::SFunctionConfig&>)
      driver(frame.config());
    else
      driver();
  });
  if (succeeded(frame, called)) after(frame.config());
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  const bool ok = succeeded(frame, called) && out;
  CGlRecord record(callId, frame.error());
  (record.value(scalars), ...);
  writeGroup(record, recordData, out, recordData && ok ? count() : 0);
}

// With binaries refused the application was told of no program-binary format and sized its
// array for none: the list is neither asked of the driver nor recorded.
inline bool refusesBinaryFormatList(const CTraceConfig::SFunctionConfig& config, GLenum pname) {
  return config.disableBinaries && pname == GL_PROGRAM_BINARY_FORMATS;
}

// glGetBooleanv, glGetFloatv, glGetIntegerv and glGetInteger64v: the driver's answer with the
// configured overrides, its values counted by the state name.
template <EApi A = EApi::Es2, class T, class Host>
void recordStateQuery(uint16_t callId, Host host, GLenum pname, T* data, bool alignments) {
  bool refused = false;
  recordQuery<A>(
      callId,
      [&](const CTraceConfig::SFunctionConfig& config) {
        refused = refusesBinaryFormatList(config, pname);
        if (!refused) host(pname, data);
      },
      [&](const CTraceConfig::SFunctionConfig& config) { overrideStateAnswer(config, pname, data, alignments); },
      [&]() -> uint64_t { return refused ? 0 : stateValueCount(pname); }, data, pname);
}

// --- generic vertex attributes ------------------------------------------------------------

// The generic attribute index of the bound vertex array, created when absent.
inline VertexAttributeArray& currentAttribute(CEs2ContextState& s, GLuint index) {
  VertexAttributeArray& a = s.vertexArrays[s.currentVertexArray].attributes[index];
  a.index = index;
  return a;
}

// The value array of a current value that holds components of type T.
inline DynArray<float>& currentValues(VertexAttributeArray::ValueInfo& v, const float*) { return v.floatValues; }
inline DynArray<int>& currentValues(VertexAttributeArray::ValueInfo& v, const int*) { return v.intValues; }
inline DynArray<unsigned>& currentValues(VertexAttributeArray::ValueInfo& v, const unsigned*) {
  return v.uintValues;
}

// The attribute's current value becomes the n values of GL type valueType, in a fresh block of
// four; the arrays of the other types keep what they hold.
template <class T>
void setCurrentValue(CEs2ContextState& s, GLuint index, unsigned n, const T* values, GLenum valueType) {
  VertexAttributeArray::ValueInfo& value = currentAttribute(s, index).currentValue;
  DynArray<T>& array = currentValues(value, values);
  T* block = new (std::nothrow) T[4]();
  if (!block) return;
  delete[] array.m_data;
  array.m_data = block;
  array.m_capacity = 4;
  array.m_count = 0;
  for (unsigned i = 0; i < n && i < 4; ++i) array.m_data[array.m_count++] = values[i];
  value.componentCount = n;
  value.valueType = valueType;
}

// glVertexAttrib<N>fv and glVertexAttribI4(u)iv: the record holds the pointer and, with recordData
// and a non-null v, the N values straight after it, without a count; a null v changes nothing.
template <EApi A, unsigned N, class T, class Driver>
void recordAttribVector(uint16_t callId, Driver&& driver, GLenum valueType, GLuint index, const T* v) {
  CArguments<A, GLuint, const T*> arguments(index, v);
  FrameOf<A> frame(callId, arguments.vector());
  frame.callHost(driver, nullptr, frame.config().updateRenderState, [&](CEs2ContextState& s) {
    if (v) setCurrentValue(s, index, N, v, valueType);
  });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << index << v;
  if (frame.config().recordData && v) record.block().AppendData(N * sizeof(T), v, false);
}

// --- draws ------------------------------------------------------------------------------

// The client buffers behind the context's EGL images, after a successful draw when the
// configuration asks for them at draws (Es2RecordDraw.cpp); `es1` picks the OpenGL ES 1 tracker.
void recordClientBuffersAtDraw(const CTraceConfig::SFunctionConfig& config, bool succeeded, bool es1);

// The recorder of a draw: the driver call inside the profiler's draw bracket, the client-buffer
// step, then the record: error, `scalars` in record order, and with recordData
// `capture(block, copies)` (the client memory the draw reads), else `plain(record)`. The packed
// copies the capture makes are freed by `clean(copies)` once the record is written.
template <EApi A, class Driver, class Capture, class Plain, class Clean, class... Ts>
void recordDrawWith(uint16_t callId, const void* const* arguments, Driver&& driver, Capture&& capture,
                    Plain&& plain, Clean&& clean, const Ts&... scalars) {
  FrameOf<A> frame(callId, arguments, /*drawCall=*/true);
  const bool called = frame.callHost(driver);
  recordClientBuffersAtDraw(frame.config(), succeeded(frame, called), A == EApi::Es1);
  if (!frame.saving()) return;
  char** copies = nullptr;
  {
    CGlRecord record(callId, frame.error());
    (record.value(scalars), ...);
    if (frame.config().recordData) {
      capture(record.block(), copies);
    } else {
      plain(record);
    }
  }
  // The record has read the packed arrays by now.
  clean(copies);
}

// An OpenGL ES 2+ draw, whose copies come from VertexAttribPointerHelper.
template <EApi A, class Driver, class Capture, class Plain, class... Ts>
void recordDraw(uint16_t callId, const void* const* arguments, Driver&& driver, Capture&& capture, Plain&& plain,
                const Ts&... scalars) {
  recordDrawWith<A>(callId, arguments, std::forward<Driver>(driver), std::forward<Capture>(capture),
                    std::forward<Plain>(plain), [](char**& copies) { VertexAttribPointerHelper::CleanData(copies); },
                    scalars...);
}

#define MOX_ES2_UNPAREN(...) __VA_ARGS__

// Defines the recorder NS::_<NAME> of the family API (GlFrame::EApi) from one table row: its
// result type, the gate of its shadow update, its parameters and argument names as the API list
// declares them, and its shadow update as statements on the context state `s` (empty when it has
// none).
#define MOX_GL_SCALAR_RECORDER(NS, API, RET, NAME, GATE, PARAMS, ARGS, UPDATE)                          \
  RET NS::_##NAME PARAMS {                                                                              \
    return Es2Rec::recordScalars<RET, GlFrame::EApi::API>(                                              \
        Es2Rec::CallId::NAME, Es2Rec::EGate::GATE, [&] { return PPHost()->NAME ARGS; },                   \
        [&]([[maybe_unused]] GlFrame::SApi<GlFrame::EApi::API>::State & s) { UPDATE; }, MOX_ES2_UNPAREN ARGS); \
  }
#define MOX_ES2_SCALAR_RECORDER(...) MOX_GL_SCALAR_RECORDER(Es2, Es2, __VA_ARGS__)
#define MOX_ES3_SCALAR_RECORDER(...) MOX_GL_SCALAR_RECORDER(Es3, Es3, __VA_ARGS__)

// Defines the recorder NS::_<NAME>(GLsizei n, ARRAY names) of a call on a list of names from one
// table row: the type of its name array, the gate of its shadow update, and the update of one
// name as statements on the context state `s` and the name `name` (empty when it has none).
#define MOX_GL_NAME_LIST_RECORDER(NS, API, NAME, ARRAY, GATE, UPDATE)                                  \
  void NS::_##NAME(GLsizei n, ARRAY names) {                                                           \
    Es2Rec::recordNameList<GlFrame::EApi::API>(                                                        \
        Es2Rec::CallId::NAME, Es2Rec::EGate::GATE, [&] { PPHost()->NAME(n, names); },                  \
        []([[maybe_unused]] CEs2ContextState & s, [[maybe_unused]] GLuint name) { UPDATE; }, n, names); \
  }
#define MOX_ES3_NAME_LIST_RECORDER(...) MOX_GL_NAME_LIST_RECORDER(Es3, Es3, __VA_ARGS__)

// The record of one attachment point of a framebuffer; null for a value that names none. A
// colour attachment grows the framebuffer's colour array up to its index
// (Es2RecordFramebuffer.cpp).
FBOAttachmentDefinition* attachmentPoint(FBODefinition& framebuffer, GLenum attachment);

// The API of the calling thread's current EGL context (2 OpenGL ES 2.0, 3 OpenGL ES 3.0 ...), 0
// when there is none.
unsigned currentContextApi();

// The shadow of the buffer bound to target (the element-array binding of the current vertex
// array for GL_ELEMENT_ARRAY_BUFFER), created when missing; null without a resource set.
inline BufferDefinition* boundBufferShadow(CEs2ContextState& s, GLenum target) {
  if (!s.resources()) return nullptr;
  return &s.resources()->buffers[s.getBoundBuffer(target)];
}

// The bytes of a write mapping, copied before the driver unmaps it, with where they lie in the
// buffer.
struct SMappedBytes {
  std::unique_ptr<unsigned char[]> bytes;
  int64_t size = 0;
  int64_t offset = 0;
};

}  // namespace Es2Rec
