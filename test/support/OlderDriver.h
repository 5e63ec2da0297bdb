// Mesa gives every OpenGL ES 2+ context version 3.2, whatever it asks for, and the library models a
// context by the version its driver gave it at its first make-current. The in-process cases
// about a driver of an older version (the stand-in configurations without OpenGL ES 3, the 3.0
// and 3.1 rules of the recorders and the snapshot) model the context, once current, as that
// driver's would be. Header-only: for test programs that link the library's objects.
#pragma once

#include "trace/egl/Context.h"
#include "trace/egl/Tracker.h"
#include "trace/gles2/Es2ContextState.h"

namespace moxtest {

// The calling thread's current OpenGL ES 2+ context modelled as one of API number api (2
// OpenGL ES 2.0 ... 5 OpenGL ES 3.2); false when there is none.
inline bool modelCurrentContextAs(unsigned api) {
  egl::Context* context = egl::GetTracker().getCurrentContext();
  if (!context || !context->es2State) return false;
  context->api = api;
  context->es2State->setAPI(api);
  return true;
}

}  // namespace moxtest
