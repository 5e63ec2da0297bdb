// The exported Es1Entry:: entry functions of OpenGL ES 1.1 (one per slot of the OpenGL ES 1
// host table) and the Es1:: recorders they call outside pass-through, declared from
// trace/gles1/gles1.api. The wrapper libraries bind to the entry functions by their symbols, so
// every parameter type is part of the interface.
#pragma once

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "trace/core/MOXTraceCore.h"

#define MOX_ES1(ID, FORM, REC, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT) \
  namespace Es1Entry {                                                       \
  MOX_EXPORT RET _##GLNAME PARAMS;                                           \
  }                                                                          \
  namespace Es1 {                                                            \
  RET _##GLNAME PARAMS;                                                      \
  }
#include "gles1_entries.inc"
