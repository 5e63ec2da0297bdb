#include "ProfilerCalls.h"

// Constant-initialised: empty before any start-up code runs, whatever the order of static
// initialisers.
SProfilerCalls g_profilerCalls;

void SetProfilerCalls(const SProfilerCalls& calls) { g_profilerCalls = calls; }
