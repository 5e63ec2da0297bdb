// What the OpenGL ES 1 recording probe's scenarios share, and the scenarios kept in files of
// their own.
#pragma once

#include <cstdio>

#include "trace/core/TraceConfig.h"
#include "trace/egl/Tracker.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles1/Es1Entry.h"

namespace es1probe {

inline CFFContextState* tracker() { return egl::GetEs1State(); }

inline void printError(const char* after) { printf("app error-after-%s 0x%x\n", after, Es1Entry::_glGetError()); }

// Calls made as the state snapshot makes them: the recorders do not call the driver (which
// would read a null array itself) and write their records.
template <class F>
void asSnapshot(F&& calls) {
  CTraceConfig::setHostCalling(false);
  calls();
  CTraceConfig::setHostCalling(true);
}

// "app oes-flags": the OES extensions the current context supports.
void printExtensions();

// The fixed-function state the context's tracker keeps, beside the driver's answers
// (es1_fixed_function_probe.cpp).
void runFixedFunction();

}  // namespace es1probe
