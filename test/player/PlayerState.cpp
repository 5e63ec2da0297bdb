// The state lines of the current OpenGL ES 1 context, through the functions the driver offers
// the replay, for a comparison with the lines the recorded program printed at the same point.
#include <GLES/gl.h>

#include "Es1StateLines.h"
#include "Player.h"

namespace moxplay {

namespace {

// Prints the fixed-function state by filling a table of driver entry points looked up by name,
// then handing it to the shared line writer with a callback that translates object names. A lookup
// that yields null is stored as it is, so the table is checked before use.
template <typename F>
void fetch(CPlayer& p, F& slot, const char* name) {
  slot = reinterpret_cast<F>(p.proc(name));
}

// Turns a driver's object name back into the recorded one, since the two runs may number objects
// differently; kind 0 means a texture, any other value a buffer.
GLuint stateName(int kind, GLuint name, void* context) {
  CPlayer& p = *static_cast<CPlayer*>(context);
  return static_cast<GLuint>(p.recordedName(kind == 0 ? kNsTexture : kNsBuffer, name));
}

}  // namespace

void CPlayer::printEs1State() {
  SEs1StateFns gl;
  fetch(*this, gl.GetIntegerv, "glGetIntegerv");
  fetch(*this, gl.GetFloatv, "glGetFloatv");
  fetch(*this, gl.GetBooleanv, "glGetBooleanv");
  fetch(*this, gl.GetPointerv, "glGetPointerv");
  fetch(*this, gl.IsEnabled, "glIsEnabled");
  fetch(*this, gl.GetError, "glGetError");
  fetch(*this, gl.GetLightfv, "glGetLightfv");
  fetch(*this, gl.GetMaterialfv, "glGetMaterialfv");
  fetch(*this, gl.GetClipPlanef, "glGetClipPlanef");
  fetch(*this, gl.GetTexEnviv, "glGetTexEnviv");
  fetch(*this, gl.GetTexEnvfv, "glGetTexEnvfv");
  fetch(*this, gl.GetTexParameteriv, "glGetTexParameteriv");
  fetch(*this, gl.ActiveTexture, "glActiveTexture");
  fetch(*this, gl.ClientActiveTexture, "glClientActiveTexture");
  fetch(*this, gl.MatrixMode, "glMatrixMode");
  fetch(*this, gl.PushMatrix, "glPushMatrix");
  fetch(*this, gl.PopMatrix, "glPopMatrix");
  fetch(*this, gl.LoadMatrixf, "glLoadMatrixf");
  // The last three exist only in OpenGL ES 1; glGetIntegerv alone would not tell it from later
  // versions.
  const void* const fns[] = {reinterpret_cast<const void*>(gl.GetIntegerv), reinterpret_cast<const void*>(gl.LoadMatrixf),
                             reinterpret_cast<const void*>(gl.GetClipPlanef), reinterpret_cast<const void*>(gl.GetTexEnviv)};
  for (const void* f : fns) {
    if (!f) {
      problem("the driver offers no OpenGL ES 1 state queries");
      return;
    }
  }
  SEs1StateOut out;
  out.out = stdout;
  // The trailing space matters: the test strips "state " and reads up to the next space as the
  // key, such as unit0-matrix.
  out.prefix = "state ";
  out.gl = &gl;
  out.name = stateName;
  out.context = this;
  es1StateLines(&out);
  fflush(stdout);
}

}  // namespace moxplay
