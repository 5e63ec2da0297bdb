// The model of one EGL context. So far only the state trackers that the trace writer hands to
// the OpenGL ES recorders; the EGL layer adds the rest of the model.
#pragma once

class CEs2ContextState;
class CFFContextState;

namespace egl {

class Context {
 public:
  CEs2ContextState* es2State = nullptr;  // OpenGL ES 2 and later contexts
  CFFContextState* es1State = nullptr;   // OpenGL ES 1 contexts
};

}  // namespace egl
