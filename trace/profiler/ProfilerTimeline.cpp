// The per-thread function timeline of profile mode: each thread's own channel to the tuning GUI and
// an interval per API call (at level 1 only the calls the flags table beside the veto marks),
// labelled with the call, display and context and sent with the context's frame number.
#include "trace/profiler/Profiler.h"

#include <cstdint>

#include "MOXTString.h"
#include "Thread.h"
#include "ThreadBlock.h"
#include "TraceConfig.h"
#include "trace/profiler/ProfilerInternal.h"

using namespace ProfilerDetail;

// The context whose frame number the calling thread reports: its current one, else the one
// current before. The earlier one may have been destroyed by another thread since, so it is
// looked up again by its handle.
CProfiler::SContext* CProfiler::frameContext() {
  SCurrent& current = m_Current;
  if (current.owner != this) return nullptr;
  if (current.context) return current.context;
  if (!current.previousContext || !current.display) return nullptr;
  CThreadBlock lock;
  auto found = current.display->contexts.find(current.previousContextHandle);
  if (found == current.display->contexts.end() || found->second != current.previousContext) {
    current.previousContext = nullptr;
    return nullptr;
  }
  return found->second;
}

bool CProfiler::SendFunctionTimeline(int callId) const {
  if (m_functionTimelineLevel == 0) return false;
  if (m_functionTimelineLevel == 2) return true;
  return (flagsOf(callId) & kFlagTimeline) != 0;
}

CProfiler::ThreadComms* CProfiler::GetCommsAndFrame(int, void*, unsigned long& frame) {
  SCurrent& current = m_Current;
  if (current.owner != this) {
    current = SCurrent();
    current.owner = this;
  }
  if (!current.comms) {
    CThreadBlock lock;
    const uint64_t tid = Thread::threadId();
    const CMOXTString name = MOXTStringFromFormattedStr("Thread %lu", static_cast<unsigned long>(tid));
    ThreadComms* comms = new ThreadComms();
    comms->comms = qplInitialise(name.c_str(), static_cast<uint32_t>(name.size()));
    auto found = m_threadComms.find(tid);
    if (found != m_threadComms.end()) {
      // A thread id the system gave out again: the earlier thread's channel is closed first.
      qplShutdown(found->second->comms);
      delete found->second;
      found->second = comms;
    } else {
      m_threadComms.emplace(tid, comms);
    }
    current.comms = comms;
  }
  const SContext* context = frameContext();
  frame = context ? static_cast<unsigned long>(context->frame) : 0;
  return current.comms;
}

void CProfiler::BeginCall(int callId, void* display) {
  if (!SendFunctionTimeline(callId)) return;
  unsigned long frame = 0;
  ThreadComms* channel = GetCommsAndFrame(callId, display, frame);
  if (!channel || !channel->comms) return;
  const char* name = CTraceConfig::translateID(callId);
  const CMOXTString unknown = name ? CMOXTString() : MOXTStringFromFormattedStr("Calling function with unknown ID %i", callId);
  const SCurrent& current = m_Current;
  const CMOXTString text = MOXTStringFromFormattedStr(
      "%s, Display %lu, Context %lu", name ? name : unknown.c_str(),
      current.display ? reinterpret_cast<unsigned long>(display) : 0ul,
      reinterpret_cast<unsigned long>(current.contextHandle));
  CriticalSection::Locker lock(&channel->lock);
  const bool sent =
      qplSendProcessingBegin(channel->comms, text.c_str(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(frame));
  const uint32_t level = channel->open++;
  if (level < ThreadComms::kMaxOpen) channel->beganOn[level] = sent ? channel->comms->connections : 0;
}

void CProfiler::EndCall(int callId, void* display) {
  if (!SendFunctionTimeline(callId)) return;
  unsigned long frame = 0;
  ThreadComms* channel = GetCommsAndFrame(callId, display, frame);
  if (!channel || !channel->comms) return;
  CriticalSection::Locker lock(&channel->lock);
  if (channel->open == 0) return;
  const uint32_t level = --channel->open;
  const uint32_t beganOn = level < ThreadComms::kMaxOpen ? channel->beganOn[level] : 0;
  // The begin did not go out (it fell in the handshake) or went out on a connection since lost:
  // an end alone would show the GUI an interval that never began.
  if (beganOn == 0 || !channel->comms->connected || channel->comms->connections != beganOn) return;
  qplSendProcessingEnd(channel->comms);
}
