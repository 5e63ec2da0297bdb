// The frame every extension recorder follows: argument vector, per-call decision, current
// context, the extension test, the driver call through ExtHost() with the profiler's brackets,
// the error of the context's API, the profiler's notifications, a tracking step, the record.
// The generated recorders (scalar, ExtRecordRows.cpp) and the family files share it;
// a family states its recorders as vocabulary rows (trace/ext/ExtRecordCommon.h).
#pragma once

#include <cstdint>
#include <utility>

#include "trace/core/ProfilerCalls.h"
#include "trace/core/TraceConfig.h"
#include "trace/ext/ExtHost.h"
#include "trace/ext/ExtRecord.h"
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/RecorderFrame.h"

namespace ExtRec {

// The error words of a context API: OpenGL ES 1's for API 1, OpenGL ES 2's for every other.
void clearError(unsigned api);
void checkHostError(unsigned api);
uint32_t error(unsigned api);

// Extension recorders hand pointer arguments to the decision and the profiler by value.
template <class... Ts>
using Arguments = GlFrame::CArguments<GlFrame::EApi::Es2, Ts...>;

class CFrame {
 public:
  CFrame(const SRow& row, const void* const* arguments) : m_row(row), m_arguments(arguments) {}
  CFrame(const CFrame&) = delete;
  CFrame& operator=(const CFrame&) = delete;

  // Sets the thread's current call, asks for the decision and finds the current context (or,
  // in profile mode without a context model, the API of the current EGL context), tests a
  // flag-first row's flags and clears the error word. False, after printing its line, when
  // the call is refused: the recorder then returns 0 and records nothing.
  bool begin();

  // The driver call when the decision's hostCalling is set: the extension test (the refusal
  // line and false when it fails), the call in the profiler's brackets, and when checkError
  // is set the driver's error and, after an error-free call, DidCall and TrackState with
  // `result` (the recorder's result, or null). True when the driver was called.
  template <class Driver>
  bool callHost(Driver&& driver, void* result) {
    if (!m_config.hostCalling) return false;
    if (!m_row.flagFirst && !m_profileOnly && !supported()) {
      refuse();
      return false;
    }
    GlFrame::callBracketed(m_config, m_row.id, m_row.draw, driver);
    m_called = true;
    if (!m_config.checkError) return true;
    checkHostError(m_api);
    if (m_config.profiler && error() == 0) {
      ProfilerCall::DidCall(m_config.profiler, m_row.id, m_arguments);
      ProfilerCall::TrackState(m_config.profiler, m_row.id, m_arguments, result);
    }
    return true;
  }

  const SRow& row() const { return m_row; }
  const CTraceConfig::SFunctionConfig& config() const { return m_config; }
  // The context API number (1 OpenGL ES 1 ... 5 OpenGL ES 3.2; in profile mode without a model
  // 1, 2 or 3 from the client version).
  unsigned api() const { return m_api; }
  // The current context's model; null in profile mode.
  egl::Context* context() const { return m_context; }
  uint32_t error() const { return ExtRec::error(m_api); }
  bool refused() const { return m_refused; }
  // The driver was called, its error was read and it reported none.
  bool succeeded() const { return m_called && m_config.checkError && error() == 0; }
  // Whether a tracking step may run and a record be written: there is a context model.
  bool tracking() const { return !m_profileOnly; }
  bool saving() const { return !m_profileOnly && m_config.saving; }

  // The tracking step of the state-keeping recorders is reached only after a real driver call
  // whose error was read, with a context model: a snapshot replaying through a recorder (host
  // calling off) never changes a tracker.
  bool stepReached() const { return m_called && m_config.checkError && !m_profileOnly; }
  // The step's usual condition: reached, the render state tracked, and no driver error.
  bool updating() const { return stepReached() && m_config.updateRenderState && error() == 0; }

 private:
  // The row's extension test on the current context.
  bool supported() const;
  void refuse();

  const SRow& m_row;
  const void* const* m_arguments;
  CTraceConfig::SFunctionConfig m_config;
  egl::Context* m_context = nullptr;
  unsigned m_api = 0;
  bool m_profileOnly = false;
  bool m_called = false;
  bool m_refused = false;
};

// The shadow state of the current context, under the global lock, for a tracking step: `update`
// runs on the OpenGL ES 2+ (or OpenGL ES 1) tracker when there is one.
template <class Update>
void trackEs2(Update&& update) {
  CThreadBlock lock;
  if (CEs2ContextState* state = GlFrame::SApi<GlFrame::EApi::Es2>::currentState()) update(*state);
}
template <class Update>
void trackEs1(Update&& update) {
  CThreadBlock lock;
  if (CFFContextState* state = GlFrame::SApi<GlFrame::EApi::Es1>::currentState()) update(*state);
}
// The same on the tracker of the context's API: OpenGL ES 1's for API 1, else OpenGL ES 2+'s.
template <class Es1Update, class Es2Update>
void trackByApi(unsigned api, Es1Update&& es1, Es2Update&& es2) {
  if (api == 1)
    trackEs1(es1);
  else
    trackEs2(es2);
}

}  // namespace ExtRec
