// What the base must ask of the layers above it. The library's start-up fills the table with
// one explicit call before anything else runs; the base calls through it and includes nothing
// of those layers. Nothing here sits on the record or pass-through path of a call.
#pragma once

#include "SharedPtr.h"

class CProfiler;

struct SLayerHooks {
  // Profile mode: the profiler the configuration holds, its communications opened.
  SharedPtr<CProfiler> (*createProfiler)(uint32_t functionTimelineLevel, bool softwareCounters,
                                         bool renderstateOverride) = nullptr;
  // Profile mode: whether the driver is called (a tuning override may skip the call).
  bool (*profilerDoCall)(CProfiler* profiler, int callId, const void* const* arguments) = nullptr;
  // The OpenCL platform records a trace starts with.
  void (*recordInitialClData)() = nullptr;
  // The size of an EGL surface as the driver reports it now; the query's error is discarded.
  void (*querySurfaceSize)(void* display, void* surface, int* width, int* height) = nullptr;
  // Inside a snapshot window the writer holds: the whole EGL state (every context with its GL
  // state, then the calling thread's bindings), and the calling thread's bindings alone.
  void (*writeEglState)() = nullptr;
  void (*writeEglThreadState)() = nullptr;
};

// The table as filled; every hook is set before the configuration is read. A program built on
// the base alone fills none and so asks for nothing only the layers above give.
extern SLayerHooks g_layerHooks;

// Called once by the library's start-up, before the configuration is read.
void SetLayerHooks(const SLayerHooks& hooks);
