// The program uniform recorders of GL_EXT_separate_shader_objects, from the rows of the uniform
// setters' table. The values of the array forms are written whatever recordData says, so a
// trace recorded without data still holds every uniform upload; the matrices keep the caller's
// layout, transpose flag beside them. Every form keeps the values in the named program's uniform
// shadow, as glUniform* keeps them for the current program.
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles2/UniformRecorders.h"

// The shadow step: `STORE` on the context's tracker after a successful call while the render
// state is tracked.
#define MOX_EXT_UNIFORM_TRACK(STORE) \
  ([&](ExtRec::CFrame& f) {          \
    if (f.updating() && f.api() >= 2) ExtRec::trackEs2([&](CEs2ContextState& s) { STORE; }); \
  })

#define MOX_EXT_UNIFORM_Values(NAME, C, R, BASE)                                                                  \
  MOX_EXT_TRACKING_RECORDER(                                                                                       \
      glProgram##NAME##EXT,                                                                                        \
      MOX_EXT_UNIFORM_TRACK(UniformRec::storeElement(s, program, UniformRec::SShape{C, R, BASE}, location,          \
                                                     MOX_UNIFORM_ARGS_##C)),                                       \
      program, location, MOX_UNIFORM_ARGS_##C)
#define MOX_EXT_UNIFORM_Vector(NAME, C, R, BASE)                                                                  \
  MOX_EXT_TRACKING_RECORDER(                                                                                       \
      glProgram##NAME##EXT,                                                                                        \
      MOX_EXT_UNIFORM_TRACK(                                                                                       \
          UniformRec::storeValue(s, program, UniformRec::SShape{C, R, BASE}, location, count, GL_FALSE, value)),   \
      program, location, count, ExtRec::cnt(value, count, 4u * C * R, ExtRec::kAlways))
#define MOX_EXT_UNIFORM_Matrix(NAME, C, R, BASE)                                                                  \
  MOX_EXT_TRACKING_RECORDER(                                                                                       \
      glProgram##NAME##EXT,                                                                                        \
      MOX_EXT_UNIFORM_TRACK(                                                                                       \
          UniformRec::storeValue(s, program, UniformRec::SShape{C, R, BASE}, location, count, transpose, value)),  \
      program, location, count, transpose, ExtRec::cnt(value, count, 4u * C * R, ExtRec::kAlways))
#define MOX_EXT_UNIFORM(NS, NAME, FORM, C, R, BASE, T) MOX_EXT_UNIFORM_##FORM(NAME, C, R, BASE)
MOX_UNIFORM_SETTERS(MOX_EXT_UNIFORM)
