// The argument records of the EGL entry functions, generated from trace/egl/egl.api. Each
// holds the call's error, its result, its arguments and what the call captures; the records
// of the state-changing calls are the events of egl::Tracker.
#pragma once

#include <cstdint>

#include "MOXTraceCore.h"
#include "trace/egl/Helpers.h"

#include "egl_records.h"

namespace egl {

// The calls the state snapshot writes, by call id and argument record.
#define MOX_EGL_SNAPSHOT_RECORDS(X) \
  X(1003, CreateContext)            \
  X(1004, CreatePbufferSurface)     \
  X(1005, CreatePixmapSurface)      \
  X(1006, CreateWindowSurface)      \
  X(1017, Initialize)               \
  X(1018, MakeCurrent)              \
  X(1029, SwapInterval)             \
  X(1030, BindAPI)                  \
  X(1039, CreateImage)              \
  X(1104, CreateImageKHR)

// Writes a call the library makes up for the snapshot: error EGL_SUCCESS and the payload the
// live recorder writes for these arguments, with what that recorder does while its record is
// open (the window position of eglCreateWindowSurface, the window size at eglMakeCurrent).
#define MOX_EGL_SNAPSHOT_DECLARE(ID, RECORD) void writeSnapshotRecord(RECORD& a);
MOX_EGL_SNAPSHOT_RECORDS(MOX_EGL_SNAPSHOT_DECLARE)
#undef MOX_EGL_SNAPSHOT_DECLARE

}  // namespace egl
