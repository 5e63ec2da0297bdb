// Stands in for the outside OpenCL wrapper library: libOpenCL.so.1 with the 104 standard OpenCL
// names of trace/cl/cl.api, each forwarding its call unchanged to libMOXTrace's cl:: entry
// function (the loader's other names, untraced, are in ClForward.cpp). Test use only. Its
// version script gives every name the version node of the system's OpenCL loader, so that
// programs linked against that loader bind to it.
//
// The Khronos prototypes are visible, so a C name whose parameters or result differ from the
// official declaration is a conflicting declaration, not a silently different symbol.
#include "trace/cl/ClApi.h"
#include "trace/cl/Entry.h"

#include "Forward.h"
#include "trace/core/HostLib.h"

// Marks this library as a forwarder, so that a configuration naming it as the host library is
// refused instead of recursing.
extern "C" MOX_EXPORT const int MOX_FORWARDER_MARKER = 1;

#define MOX_WRAP(RET, NAME, ENTRY, PARAMS, ARGS) \
  extern "C" MOX_EXPORT RET CL_API_CALL NAME PARAMS { return moxwrap::forwardTo<RET>(&cl::ENTRY) ARGS; }
#include "cl_wrap.inc"
