// Stands in for the outside OpenGL ES wrapper library: libGLESv2.so.2 with the standard names of
// every OpenGL ES 2.0 to 3.2, viewport-array and multiview function that has a gles:: entry
// function and of every extension function that has an ext:: entry function, each forwarding
// its call unchanged to it. Test use only.
//
// The Khronos prototypes (both extension headers and the vendor's) are visible, so a C name whose
// parameters or result differ from the official declaration is a conflicting declaration, not a
// silently different symbol.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

#include "trace/core/HostLib.h"
#include "trace/ext/ExtEntry.h"
#include "trace/gles2/Entry.h"

// Marks this library as a forwarder, so that a configuration naming it as the host library is
// refused instead of recursing.
extern "C" MOX_EXPORT const int MOX_FORWARDER_MARKER = 1;

#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  extern "C" MOX_EXPORT RET GL_APIENTRY GLNAME PARAMS { return gles::ENTRY ARGS; }
#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  extern "C" MOX_EXPORT RET GL_APIENTRY GLNAME PARAMS { return gles::ENTRY ARGS; }
#include "ext_entries.inc"
#include "ExtForward.inc"
