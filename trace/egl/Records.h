// The argument records of the EGL entry functions, generated from trace/egl/egl.api. Each
// holds the call's error, its result, its arguments and what the call captures; the records
// of the state-changing calls are the events of egl::Tracker.
#pragma once

#include <cstdint>

#include "MOXTraceCore.h"
#include "trace/egl/Helpers.h"

#include "core_call_ids.h"
#include "egl_records.h"

namespace egl {

// The calls the state snapshot writes, by argument record; the call is egl<record>.
#define MOX_EGL_SNAPSHOT_RECORDS(X) \
  X(CreateContext)                  \
  X(CreatePbufferSurface)           \
  X(CreatePixmapSurface)            \
  X(CreateWindowSurface)            \
  X(Initialize)                     \
  X(MakeCurrent)                    \
  X(SwapInterval)                   \
  X(BindAPI)                        \
  X(CreateImage)                    \
  X(CreateImageKHR)

// Writes a call the library makes up for the snapshot: error EGL_SUCCESS and the payload the
// live recorder writes for these arguments, with what that recorder does while its record is
// open (the window position of eglCreateWindowSurface, the window size at eglMakeCurrent).
#define MOX_EGL_SNAPSHOT_DECLARE(RECORD) void writeSnapshotRecord(RECORD& a);
MOX_EGL_SNAPSHOT_RECORDS(MOX_EGL_SNAPSHOT_DECLARE)
#undef MOX_EGL_SNAPSHOT_DECLARE

}  // namespace egl
