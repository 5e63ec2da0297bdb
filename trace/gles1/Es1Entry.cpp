// The OpenGL ES 1 entry functions: in pass-through the driver's function of the same name,
// otherwise (profile and record mode alike) the recorder of the same name. The 58 functions
// OpenGL ES 2 has too are also what eglGetProcAddress hands out for those names, whatever the
// context; so outside pass-through they ask the calling thread's current context, and in an
// OpenGL ES 2 or later one they go through the gles:: entry of the name, as a call through the
// OpenGL ES 2 library would: its call id, its client-array capture and its shadow state.
#include "trace/gles1/Es1Entry.h"

#include "trace/core/TraceConfig.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Entry.h"

namespace {

// The gles:: entry function of an OpenGL ES 1 entry's name, where OpenGL ES 2 has the name.
template <auto Es1Fn>
struct Es2Twin {
  static constexpr bool shared = false;
  static constexpr auto fn = Es1Fn;  // never called: keeps the discarded branch well-formed
};

#define MOX_ES1_SHARED(GLNAME, ENTRY)                      \
  template <>                                              \
  struct Es2Twin<&Es1Entry::_##GLNAME> {                   \
    static constexpr bool shared = true;                   \
    static constexpr auto fn = &gles::ENTRY;               \
  };
MOX_ES1_SHARED(glActiveTexture, activeTexture)
MOX_ES1_SHARED(glBindBuffer, bindBuffer)
MOX_ES1_SHARED(glBindTexture, bindTexture)
MOX_ES1_SHARED(glBlendFunc, blendFunc)
MOX_ES1_SHARED(glBufferData, bufferData)
MOX_ES1_SHARED(glBufferSubData, bufferSubData)
MOX_ES1_SHARED(glClear, clear)
MOX_ES1_SHARED(glClearColor, clearColor)
MOX_ES1_SHARED(glClearDepthf, clearDepthf)
MOX_ES1_SHARED(glClearStencil, clearStencil)
MOX_ES1_SHARED(glColorMask, colorMask)
MOX_ES1_SHARED(glCompressedTexImage2D, compressedTexImage2D)
MOX_ES1_SHARED(glCompressedTexSubImage2D, compressedTexSubImage2D)
MOX_ES1_SHARED(glCopyTexImage2D, copyTexImage2D)
MOX_ES1_SHARED(glCopyTexSubImage2D, copyTexSubImage2D)
MOX_ES1_SHARED(glCullFace, cullFace)
MOX_ES1_SHARED(glDeleteBuffers, deleteBuffers)
MOX_ES1_SHARED(glDeleteTextures, deleteTextures)
MOX_ES1_SHARED(glDepthFunc, depthFunc)
MOX_ES1_SHARED(glDepthMask, depthMask)
MOX_ES1_SHARED(glDepthRangef, depthRangef)
MOX_ES1_SHARED(glDisable, disable)
MOX_ES1_SHARED(glDrawArrays, drawArrays)
MOX_ES1_SHARED(glDrawElements, drawElements)
MOX_ES1_SHARED(glEnable, enable)
MOX_ES1_SHARED(glFinish, finish)
MOX_ES1_SHARED(glFlush, flush)
MOX_ES1_SHARED(glFrontFace, frontFace)
MOX_ES1_SHARED(glGenBuffers, genBuffers)
MOX_ES1_SHARED(glGenTextures, genTextures)
MOX_ES1_SHARED(glGetBooleanv, getBooleanv)
MOX_ES1_SHARED(glGetBufferParameteriv, getBufferParameteriv)
MOX_ES1_SHARED(glGetError, getError)
MOX_ES1_SHARED(glGetFloatv, getFloatv)
MOX_ES1_SHARED(glGetIntegerv, getIntegerv)
MOX_ES1_SHARED(glGetString, getString)
MOX_ES1_SHARED(glGetTexParameterfv, getTexParameterfv)
MOX_ES1_SHARED(glGetTexParameteriv, getTexParameteriv)
MOX_ES1_SHARED(glHint, hint)
MOX_ES1_SHARED(glIsBuffer, isBuffer)
MOX_ES1_SHARED(glIsEnabled, isEnabled)
MOX_ES1_SHARED(glIsTexture, isTexture)
MOX_ES1_SHARED(glLineWidth, lineWidth)
MOX_ES1_SHARED(glPixelStorei, pixelStorei)
MOX_ES1_SHARED(glPolygonOffset, polygonOffset)
MOX_ES1_SHARED(glReadPixels, readPixels)
MOX_ES1_SHARED(glSampleCoverage, sampleCoverage)
MOX_ES1_SHARED(glScissor, scissor)
MOX_ES1_SHARED(glStencilFunc, stencilFunc)
MOX_ES1_SHARED(glStencilMask, stencilMask)
MOX_ES1_SHARED(glStencilOp, stencilOp)
MOX_ES1_SHARED(glTexImage2D, texImage2D)
MOX_ES1_SHARED(glTexParameterf, texParameterf)
MOX_ES1_SHARED(glTexParameterfv, texParameterfv)
MOX_ES1_SHARED(glTexParameteri, texParameteri)
MOX_ES1_SHARED(glTexParameteriv, texParameteriv)
MOX_ES1_SHARED(glTexSubImage2D, texSubImage2D)
MOX_ES1_SHARED(glViewport, viewport)
#undef MOX_ES1_SHARED

// Whether the calling thread's current context is of OpenGL ES 2 or later: the EGL model's
// context, or in profile mode, which keeps no model, the version the make-current found. Without
// a current context the call stays an OpenGL ES 1 one.
bool inEs2OrLaterContext() {
  if (const egl::Context* current = egl::GetTracker().getCurrentContext()) return current->api >= 2;
  return egl::ProfiledClientVersion() >= 2;
}

}  // namespace

#define MOX_ES1(ID, FORM, REC, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT)            \
  RET Es1Entry::_##GLNAME PARAMS {                                                      \
    if (CTraceConfig::isPassThroughEnabled()) return Es1Host()->GLNAME ARGS;            \
    if constexpr (Es2Twin<&Es1Entry::_##GLNAME>::shared) {                              \
      if (inEs2OrLaterContext()) return Es2Twin<&Es1Entry::_##GLNAME>::fn ARGS;         \
    }                                                                                   \
    return Es1::_##GLNAME ARGS;                                                         \
  }
#include "gles1_entries.inc"
