// Recorders of the uniform setters OpenGL ES 3.0 adds (non-square matrices, unsigned integers),
// from the table of the uniform family (trace/gles2/UniformRecorders.h).
#include "trace/gles2/UniformRecorders.h"

#define MOX_UNIFORM_IN_Es2(...)
#define MOX_UNIFORM_IN_Es3(...) __VA_ARGS__
MOX_UNIFORM_SETTERS(MOX_UNIFORM_RECORDER)
