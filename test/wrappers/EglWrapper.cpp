// Stands in for the outside EGL wrapper library: libEGL.so.1 with the standard EGL names, each
// forwarding its call unchanged to libMOXTrace's egl:: entry function. Test use only.
//
// The Khronos prototypes are visible, so a C name whose parameters or result differ from the
// official declaration is a conflicting declaration, not a silently different symbol.
#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "Forward.h"
#include "trace/core/HostLib.h"
#include "trace/egl/Records.h"
#include "trace/ext/VendorExt.h"

// Marks this library as a forwarder, so that a configuration naming it as the host library is
// refused instead of recursing.
extern "C" MOX_EXPORT const int MOX_FORWARDER_MARKER = 1;

#define MOX_WRAP_UNPAREN(...) __VA_ARGS__
#define MOX_WRAP(RET, NAME, ENTRY, PARAMS, ARGS) \
  extern "C" MOX_EXPORT RET EGLAPIENTRY NAME PARAMS { return moxwrap::forwardTo<RET>(&egl::ENTRY) ARGS; }
#include "egl_wrap.inc"
