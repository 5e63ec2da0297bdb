// Stands in for the outside OpenGL ES 1 wrapper library: libGLESv1_CM.so.1 with the standard
// names of the 145 OpenGL ES 1.1 functions, each forwarding its call unchanged to libMOXTrace's
// Es1Entry:: entry function, and of every extension function that has an ext:: entry function,
// forwarded to it as libGLESv2.so.2 does. Test use only.
//
// The Khronos prototypes are visible, so a C name whose parameters or result differ from the
// official declaration is a conflicting declaration, not a silently different symbol.
#define GL_GLEXT_PROTOTYPES 1
// The extension declarations first: the OpenGL ES 1 extension header would otherwise claim the
// KHR_debug guard without declaring its callback type.
#include "trace/ext/ExtEntry.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "trace/core/HostLib.h"
#include "trace/gles1/Es1Entry.h"

// Marks this library as a forwarder, so that a configuration naming it as the host library is
// refused instead of recursing.
extern "C" MOX_EXPORT const int MOX_FORWARDER_MARKER = 1;

#define MOX_ES1(ID, FORM, REC, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT) \
  extern "C" MOX_EXPORT RET GL_APIENTRY GLNAME PARAMS { return Es1Entry::_##GLNAME ARGS; }
#include "gles1_entries.inc"
#include "ExtForward.inc"
