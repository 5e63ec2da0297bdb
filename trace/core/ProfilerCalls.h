// The profiler's per-call hooks as the API layers call them in profile mode. The profiler sits
// above those layers, so it fills this table in the library's start-up, before the configuration
// can make a profiler; a recorder calls through it with the profiler its decision handed it.
// Plain function pointers: this is the per-call path of profile mode.
#pragma once

class CProfiler;

struct SProfilerCalls {
  // Whether the driver is called (a tuning override may skip the call).
  bool (*doCall)(CProfiler* profiler, int callId, const void* const* arguments) = nullptr;
  // Around the driver call: the function timeline's interval.
  void (*beginCall)(CProfiler* profiler, int callId, void* display) = nullptr;
  void (*endCall)(CProfiler* profiler, int callId, void* display) = nullptr;
  // Around a draw the driver makes: the draw-time overrides go in before and come out after.
  void (*preDrawCall)(CProfiler* profiler) = nullptr;
  void (*postDrawCall)(CProfiler* profiler) = nullptr;
  // After a successful driver call: the counters, then the GL state shadow.
  void (*didCall)(CProfiler* profiler, int callId, const void* const* arguments) = nullptr;
  void (*trackState)(CProfiler* profiler, int callId, const void* const* arguments, void* result) = nullptr;
  // After a swap, whether it reached the driver or not.
  bool (*endFrame)(CProfiler* profiler) = nullptr;
};

// The table as filled; empty until the start-up fills it (no profiler exists before).
extern SProfilerCalls g_profilerCalls;

// Called once by the library's start-up, before the configuration is read.
void SetProfilerCalls(const SProfilerCalls& calls);

// The calls as the recorders write them, with the profiler first.
namespace ProfilerCall {
inline bool DoCall(CProfiler* profiler, int callId, const void* const* arguments) {
  return g_profilerCalls.doCall(profiler, callId, arguments);
}
inline void BeginCall(CProfiler* profiler, int callId, void* display) {
  g_profilerCalls.beginCall(profiler, callId, display);
}
inline void EndCall(CProfiler* profiler, int callId, void* display) {
  g_profilerCalls.endCall(profiler, callId, display);
}
inline void PreDrawCall(CProfiler* profiler) { g_profilerCalls.preDrawCall(profiler); }
inline void PostDrawCall(CProfiler* profiler) { g_profilerCalls.postDrawCall(profiler); }
inline void DidCall(CProfiler* profiler, int callId, const void* const* arguments) {
  g_profilerCalls.didCall(profiler, callId, arguments);
}
inline void TrackState(CProfiler* profiler, int callId, const void* const* arguments, void* result) {
  g_profilerCalls.trackState(profiler, callId, arguments, result);
}
inline bool EndFrame(CProfiler* profiler) { return g_profilerCalls.endFrame(profiler); }
}  // namespace ProfilerCall
