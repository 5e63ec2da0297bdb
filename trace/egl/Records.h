// The argument records of the EGL entry functions, generated from trace/egl/egl.api. Each
// holds the call's error, its result, its arguments and what the call captures; the records
// of the state-changing calls are the events of egl::Tracker.
#pragma once

#include <cstdint>

#include "MOXTraceCore.h"
#include "trace/egl/Helpers.h"

#include "egl_records.h"
