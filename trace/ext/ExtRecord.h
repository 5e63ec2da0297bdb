// The Ext:: recorders of the OpenGL ES extension functions, and what the extension list says of
// each (ExtRows::gl<Name>: call id, flags tested, draw and flag-first marks, refusal lines).
// Declared from trace/ext/ext.api, so a recorder written in a family file is checked against the
// entry that calls it.
#pragma once

#include <cstdint>

#include "trace/ext/ExtHeaders.h"
#include "trace/ext/GLESExtensionLoader.h"

namespace egl {
class Context;
}

#define MOX_EXT_UNPAREN(...) __VA_ARGS__

namespace ExtRec {

// One row of the extension list.
struct SRow {
  uint16_t id;
  const char* name;  // the GL function's name
  // Flags of the context's GLESExtensions, all of which must be set; unused entries are null.
  bool GLESExtensions::*flags[3];
  // A row without a flag: the extension whose name is looked up in the driver's GL_EXTENSIONS.
  const char* probe;
  bool draw;       // the driver call is bracketed by the profiler's draw hooks too
  bool flagFirst;  // the flag is tested before the error word is cleared, whatever the decision
  const char* noContextLine;
  const char* refuseLine;
};

}  // namespace ExtRec

namespace ExtRows {
#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, FLAGS, PROBE, DRAW, FIRST, NOCONTEXT, REFUSE) \
  inline constexpr ExtRec::SRow GLNAME{ID, #GLNAME, {MOX_EXT_UNPAREN FLAGS}, PROBE, DRAW, FIRST, NOCONTEXT, REFUSE};
#include "ext_rows.inc"
}  // namespace ExtRows

namespace Ext {

#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, PARAMS, ...) RET _##GLNAME PARAMS;
#include "ext_rows.inc"

// The snapshot's form: the program it makes again is named by `preset`, recorded as the result.
GLuint _glCreateShaderProgramvEXT(GLenum type, GLsizei count, const GLchar** strings, GLuint preset);

// The error words of the context's API: OpenGL ES 1's for API 1, OpenGL ES 2's for any other.
void ClearError(egl::Context* context);
void CheckHostError(egl::Context* context);
GLenum getError(egl::Context* context);

}  // namespace Ext
