// Stands in for the library's message output (MOXTraceCore.cpp), which would bring the whole
// configuration into the fuzz target: the messages are dropped.
#include "trace/core/MOXTraceCore.h"

void MoxPrint(const char*, ...) {}
