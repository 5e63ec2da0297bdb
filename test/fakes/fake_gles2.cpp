// Stands in for a driver's OpenGL ES 2+ library, so that the OpenGL ES 2+ host table meets
// drivers that lack whole tiers (FAKE_ONLY_GLES20) or single functions (hidden by a version
// script). Every function does nothing and returns zero.
#include <GLES3/gl32.h>

#include "FakeCommon.h"

#define FAKE_EXPORT(R, N, P, A)                                          \
  extern "C" __attribute__((visibility("default"))) R GL_APIENTRY N P { \
    FakeUnused A;                                                        \
    return FakeResult<R>();                                              \
  }
#define FAKE_SKIP(R, N, P, A)

#define FAKE_gles20 FAKE_EXPORT
#ifdef FAKE_ONLY_GLES20
#define FAKE_gles30 FAKE_SKIP
#define FAKE_gles31 FAKE_SKIP
#define FAKE_gles32 FAKE_SKIP
#else
#define FAKE_gles30 FAKE_EXPORT
#define FAKE_gles31 FAKE_EXPORT
#define FAKE_gles32 FAKE_EXPORT
#endif

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_##TIER(RET, NAME, PARAMS, ARGS)
#include "gles2_functions.inc"
