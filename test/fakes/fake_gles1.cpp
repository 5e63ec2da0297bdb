// Stands in for a driver's OpenGL ES 1 library, so that the OpenGL ES 1 host table meets a
// driver that lacks single functions (hidden by a version script). Every function does nothing
// and returns zero.
#include <GLES/gl.h>
#include <GLES/glext.h>

#include "FakeCommon.h"

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)                            \
  extern "C" __attribute__((visibility("default"))) RET GL_APIENTRY NAME PARAMS { \
    FakeUnused ARGS;                                                     \
    return FakeResult<RET>();                                            \
  }
#include "gles1_functions.inc"
