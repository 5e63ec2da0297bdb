// Recorders of the OpenGL ES 2.0 state calls.
#include "core_call_ids.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/RecorderFrame.h"
#include "trace/gles2/Recorders.h"

namespace Es2 {

// Hands the frame helper the driver call and the tracker update as separate closures, with the
// four floats again as the values to record.
void _glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  GlFrame::RecordScalars<GlFrame::EApi::Es2>(
      CallId::Gles::glClearColor, [&] { PPHost()->glClearColor(red, green, blue, alpha); },
      [&](CEs2ContextState& state) { state.setClearColour(red, green, blue, alpha); }, red, green, blue, alpha);
}

}  // namespace Es2
