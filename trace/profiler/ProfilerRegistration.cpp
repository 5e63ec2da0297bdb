// The profiler's entries in the tables the lower layers call through in profile mode. Kept apart
// from the profiler's other files so that every hook reaches CProfiler from another object file,
// as it did when the recorders called it directly: the tests that intercept CProfiler's functions
// at link time see these calls.
#include "trace/profiler/Profiler.h"
#include "trace/core/ProfilerCalls.h"
#include "trace/egl/ProfilerTrack.h"

namespace {

template <class R>
void track(CProfiler* profiler, const R& record) {
  profiler->track(record);
}

// The EGL records CProfiler has a track function for.
template <class... R>
void registerTracks() {
  ((egl::g_profilerTrack<R> = &track<R>), ...);
}

}  // namespace

void RegisterProfilerCalls() {
  SProfilerCalls calls;
  calls.doCall = [](CProfiler* p, int callId, const void* const* arguments) { return p->DoCall(callId, arguments); };
  calls.beginCall = [](CProfiler* p, int callId, void* display) { p->BeginCall(callId, display); };
  calls.endCall = [](CProfiler* p, int callId, void* display) { p->EndCall(callId, display); };
  calls.preDrawCall = [](CProfiler* p) { p->PreDrawCall(); };
  calls.postDrawCall = [](CProfiler* p) { p->PostDrawCall(); };
  calls.didCall = [](CProfiler* p, int callId, const void* const* arguments) { p->DidCall(callId, arguments); };
  calls.trackState = [](CProfiler* p, int callId, const void* const* arguments, void* result) {
    p->TrackState(callId, arguments, result);
  };
  calls.endFrame = [](CProfiler* p) { return p->EndFrame(); };
  SetProfilerCalls(calls);
  registerTracks<egl::GetDisplay, egl::Initialize, egl::Terminate, egl::CreateContext, egl::MakeCurrent,
                 egl::DestroyContext, egl::SwapInterval>();
}
