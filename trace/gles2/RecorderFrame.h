// The one frame every OpenGL ES recorder follows: argument vector, per-call decision, driver call
// (bracketed by the profiler or the stopwatch), error fetch, shadow update under the global lock,
// call record. The Es1, Es2, Es3 and Es31 recorders use CRecorderFrame; the exported entries that
// record themselves (OpenGL ES 3.2, viewport arrays, multiview) use RecordInline.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "trace/core/ArgumentArray.h"
#include "trace/core/ErrorState.h"
#include "trace/core/ProfilerCalls.h"
#include "trace/core/Stopwatch.h"
#include "trace/core/ThreadBlock.h"
#include "trace/core/TraceBlock.h"
#include "trace/core/TraceConfig.h"
#include "trace/core/TraceRecordManager.h"
#include "trace/gles2/GLESPPHost.h"

class CEs2ContextState;
class CFFContextState;

namespace GlFrame {

enum class EApi { Es1, Es2, Es3, Es31 };

// What differs between the recorder families: error word, its clear and fetch functions, the
// state tracker, and whether a pointer argument enters the argument vector by value or by the
// address of the recorder's copy.
template <EApi>
struct SApi;

template <>
struct SApi<EApi::Es2> {
  using State = CEs2ContextState;
  static constexpr bool kPointerByAddress = false;
  static void clearError() { Es2::ClearError(); }
  static void checkHostError() { Es2::CheckHostError(); }
  static int error() { return Es2::error; }
  static State* currentState();
};

template <>
struct SApi<EApi::Es3> {
  using State = CEs2ContextState;
  static constexpr bool kPointerByAddress = false;
  static void clearError() { Es3::ClearError(); }
  static void checkHostError() { Es3::CheckHostError(); }
  static int error() { return Es3::error; }
  static State* currentState() { return SApi<EApi::Es2>::currentState(); }
};

template <>
struct SApi<EApi::Es31> {
  using State = CEs2ContextState;
  static constexpr bool kPointerByAddress = true;
  static void clearError() { Es31::ClearError(); }
  static void checkHostError() { Es31::CheckHostError(); }
  static int error() { return Es31::error; }
  static State* currentState() { return SApi<EApi::Es2>::currentState(); }
};

template <>
struct SApi<EApi::Es1> {
  using State = CFFContextState;
  static constexpr bool kPointerByAddress = false;
  static void clearError() { Es1::ClearError(); }
  static void checkHostError() { Es1::CheckHostError(); }
  static int error() { return Es1::error; }
  static State* currentState();
};

// A shadow update of state the current context owns alone: no other context shares it and only
// the thread it is current on changes it (the OpenGL ES 1 fixed-function state). The recorder
// frame runs it under the thread's own mark instead of the global lock.
template <class F>
struct SOwnState {
  F update;
  template <class State>
  void operator()(State& s) {
    update(s);
  }
};
template <class F>
SOwnState<std::decay_t<F>> ownState(F&& update) {
  return {std::forward<F>(update)};
}
template <class T>
struct SIsOwnState : std::false_type {};
template <class F>
struct SIsOwnState<SOwnState<F>> : std::true_type {};

// Tests drive the shadow update without an EGL model: while set, these trackers stand for the
// current context's. Null (the default) asks the trace writer.
void setTestEs2State(CEs2ContextState* state);
void setTestEs1State(CFFContextState* state);

// The argument vector handed to the decision and the profiler: element 0 points at the argument
// count, then one element per argument in API order (the address of this object's copy of a
// value; a pointer itself, or the address of its copy for the Es31 family).
template <EApi A, class... Ts>
using CArguments = CArgumentArray<!SApi<A>::kPointerByAddress, Ts...>;

// One OpenGL ES call record: the error word first, then values by the width of their GL type
// (GLboolean 1 byte; GLshort 2; GLintptr, GLsizeiptr, 64-bit integers and every pointer 8; the
// rest 4).
class CGlRecord {
 public:
  CGlRecord(uint16_t callId, uint32_t error) : m_block(callId) { value(error); }
  CGlRecord(const CGlRecord&) = delete;
  CGlRecord& operator=(const CGlRecord&) = delete;

  template <class T>
  void value(const T& v) {
    if constexpr (std::is_pointer<T>::value) {
      const uint64_t p = reinterpret_cast<uintptr_t>(v);
      m_block.AppendValue(8u, &p);
    } else {
      static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value, "plain GL values only");
      static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                    "GL values are 1, 2, 4 or 8 bytes");
      m_block.AppendValue(static_cast<unsigned>(sizeof(T)), &v);
    }
  }
  template <class T>
  CGlRecord& operator<<(const T& v) {
    value(v);
    return *this;
  }

  // A data reference: u64 pointer, u32 count (0 for a null pointer), then `bytes` bytes read from
  // the pointer at commit. The memory must stay valid until the record is committed.
  void dataReference(const void* p, uint32_t count, uint32_t bytes, bool compress) {
    value(p);
    const uint32_t n = p ? count : 0;
    m_block.AppendValue(4u, &n);
    if (p && bytes) m_block.AppendData(bytes, p, compress);
  }

  CTraceBlock& block() { return m_block; }

 private:
  CTraceBlock m_block;
};

// The driver call of a recorder with the decision's brackets: the profiler's BeginCall/EndCall
// (inside PreDrawCall/PostDrawCall for a draw), else the stopwatch when there is one.
template <class Driver>
void callBracketed(const CTraceConfig::SFunctionConfig& config, uint16_t callId, bool drawCall, Driver&& driver) {
  if (CProfiler* profiler = config.profiler) {
    if (drawCall) ProfilerCall::PreDrawCall(profiler);
    ProfilerCall::BeginCall(profiler, callId, nullptr);
    driver();
    ProfilerCall::EndCall(profiler, callId, nullptr);
    if (drawCall) ProfilerCall::PostDrawCall(profiler);
  } else if (config.stopwatch) {
    config.stopwatch->Start();
    driver();
    config.stopwatch->Stop();
  } else {
    driver();
  }
}

// Steps 2 to 5 of a recorder of the Es1, Es2, Es3 or Es31 family; the recorder writes its record
// itself when saving() is set, with error() first.
template <EApi A>
class CRecorderFrame {
 public:
  using Api = SApi<A>;
  using State = typename Api::State;

  // Sets the thread's current call, asks for the decision (which may write the start-of-recording
  // snapshot) and clears the API's error word.
  CRecorderFrame(uint16_t callId, const void* const* arguments, bool drawCall = false)
      : m_callId(callId), m_arguments(arguments), m_drawCall(drawCall) {
    CTraceRecordManager* manager = CTraceRecordManager::Instance();
    manager->setCurrentCallId(callId);
    m_snapshot = manager->snapshotNumber();
    CTraceConfig::getFunctionConfig(callId, m_config, arguments);
    Api::clearError();
  }
  CRecorderFrame(const CRecorderFrame&) = delete;
  CRecorderFrame& operator=(const CRecorderFrame&) = delete;

  const CTraceConfig::SFunctionConfig& config() const { return m_config; }
  bool hostCalling() const { return m_config.hostCalling; }
  bool saving() const { return m_config.saving; }
  uint32_t error() const { return static_cast<uint32_t>(Api::error()); }

  // The driver call with its brackets, the error fetch and the profiler's notifications; when
  // `gate` is set and the driver reported no error, `update` runs on the current context's
  // tracker under the global lock (skipped when there is none). `result` points at the
  // recorder's result for TrackState, or is null. True when the driver was called.
  template <class Driver, class Update>
  bool callHost(Driver&& driver, void* result, bool gate, Update&& update) {
    return callHostThen(std::forward<Driver>(driver), [] {}, result, gate, std::forward<Update>(update));
  }

  // As callHost, with `afterDriver` run straight after the bracketed driver call and before the
  // error fetch: a status query the recorder needs that is not to be timed with the call.
  template <class Driver, class After, class Update>
  bool callHostThen(Driver&& driver, After&& afterDriver, void* result, bool gate, Update&& update) {
    if (!m_config.hostCalling) return false;
    CProfiler* profiler = m_config.profiler;
    bracketed(driver);
    afterDriver();
    if (!m_config.checkError) return true;
    Api::checkHostError();
    if (profiler) {
      if (Api::error() != 0) return true;
      ProfilerCall::DidCall(profiler, m_callId, m_arguments);
      ProfilerCall::TrackState(profiler, m_callId, m_arguments, result);
    }
    if (gate && Api::error() == 0) updateState(std::forward<Update>(update));
    return true;
  }

  // The driver call alone, inside the profiler's or the stopwatch's bracket (for a recorder that
  // fetches no error after it).
  template <class Driver>
  void bracketed(Driver&& driver) {
    callBracketed(m_config, m_callId, m_drawCall, driver);
  }

  // `update` on the current context's tracker under the global lock (skipped when there is
  // none). A snapshot written between this call's decision and its update may lack what the
  // call changes: the call is then saved too, after the snapshot's closing bracket and behind
  // this thread's own EGL state, while its arguments are still valid.
  // An update of the context's own state (ownState) needs no lock while no snapshot has opened
  // since the decision: a snapshot opening meanwhile waits for it, and reads what it changed.
  template <class Update>
  void updateState(Update&& update) {
    if constexpr (SIsOwnState<std::decay_t<Update>>::value) {
      const CTraceRecordManager::COwnStateUpdate own(m_snapshot);
      if (own.held()) {
        if (State* state = Api::currentState()) update(*state);
        return;
      }
    }
    CThreadBlock lock;
    if (State* state = Api::currentState()) update(*state);
    if (!m_config.saving && m_config.hostCalling &&
        CTraceRecordManager::Instance()->saveCallAfterSnapshot(m_snapshot)) {
      m_config.saving = true;
    }
  }

  // A driver call without a shadow update.
  template <class Driver>
  bool callHost(Driver&& driver, void* result = nullptr) {
    return callHost(std::forward<Driver>(driver), result, false, [](State&) {});
  }

 private:
  uint16_t m_callId;
  const void* const* m_arguments;
  bool m_drawCall;
  uint32_t m_snapshot;  // the snapshot number when the decision was taken
  CTraceConfig::SFunctionConfig m_config;
};

// The whole recorder of a call whose record is its scalar arguments and whose shadow update is
// gated by updateRenderState: most state-setting calls need nothing more.
template <EApi A, class Driver, class Update, class... Ts>
void RecordScalars(uint16_t callId, Driver&& driver, Update&& update, const Ts&... args) {
  CArguments<A, Ts...> arguments(args...);
  CRecorderFrame<A> frame(callId, arguments.vector());
  frame.callHost(std::forward<Driver>(driver), nullptr, frame.config().updateRenderState,
                 std::forward<Update>(update));
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    (record.value(args), ...);
  }
}

// The result of a driver call, or nothing for void functions.
template <class R>
struct SResultSlot {
  R value{};
  template <class F>
  void call(F& f) {
    value = f();
  }
  R get() const { return value; }
};
template <>
struct SResultSlot<void> {
  template <class F>
  void call(F& f) {
    f();
  }
  void get() const {}
};

// The frame of the exported entries that record themselves. `driver` makes the call (through
// the OpenGL ES 2+ or the extension table) and returns its result; `write(record, error)`, or
// `write(record, error, result)` when R is not void, appends the result and the arguments to the
// record after the error word. The driver's error is read through PPHost() and kept as if a
// fetch function had read it.
template <class R, class Driver, class Write>
R RecordInline(uint16_t callId, Driver&& driver, Write&& write) {
  const CTraceConfig::EMode mode = CTraceConfig::getMode();
  if (mode == CTraceConfig::kPassThrough) return driver();
  if (mode != CTraceConfig::kProfile && mode != CTraceConfig::kRecord) return SResultSlot<R>().get();

  CTraceConfig::SFunctionConfig config;
  if (mode == CTraceConfig::kRecord) CTraceRecordManager::Instance()->setCurrentCallId(callId);
  CTraceConfig::getFunctionConfigNew(callId, config);
  CProfiler* profiler = mode == CTraceConfig::kProfile ? config.profiler : nullptr;
  if (profiler && !ProfilerCall::DoCall(profiler, callId, nullptr)) return SResultSlot<R>().get();

  SResultSlot<R> result;
  // Only what a stand-in for a missing entry raises during this call is its error.
  HostStubError::clearEs2();
  if (profiler) ProfilerCall::BeginCall(profiler, callId, nullptr);
  result.call(driver);
  if (profiler) ProfilerCall::EndCall(profiler, callId, nullptr);
  unsigned error = PPHost()->glGetError();
  // The driver knows nothing of a stand-in's refusal; it comes through the error words.
  const unsigned stubError = HostStubError::takeEs2();
  if (error == 0) error = stubError;
  Es2::setFakeHostError(error);

  if (mode == CTraceConfig::kProfile) {
    if (profiler && error == 0) {
      ProfilerCall::DidCall(profiler, callId, nullptr);
      ProfilerCall::TrackState(profiler, callId, nullptr, nullptr);
    }
    return result.get();
  }
  if (config.saving) {
    CGlRecord record(callId, error);
    if constexpr (std::is_void<R>::value) {
      write(record, error);
    } else {
      write(record, error, result.value);
    }
  }
  return result.get();
}

}  // namespace GlFrame
