// The OpenGL ES 2.0 to 3.2 host table: every OpenGL ES 2+ driver call of the library goes
// through it.
#pragma once

#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

#include "trace/core/HostLib.h"
#include "trace/core/TraceScopedPtr.h"

struct GLESPPHost : SHostLib {
  // Tiers of the OpenGL ES 2+ list (trace/gles2/gles2.api).
  enum ETier { gles20, gles30, gles31, gles32 };

  // Loads the library named by the configuration's Es2LibraryPath.
  GLESPPHost();
  explicit GLESPPHost(const CMOXTString& pathList);
  explicit GLESPPHost(EHostStubsOnly);
  ~GLESPPHost() override;

  // 358 entries in slot order. An entry the driver lacks, or one left dangling by a failed
  // load, holds its stand-in from `Stub` instead of null.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) RET(GL_APIENTRY* NAME) PARAMS = nullptr;
#include "gles2_functions.inc"

  // Stand-ins of the same signatures: they do nothing, return zero and raise
  // GL_INVALID_OPERATION through Es2::setFakeHostError (the error getters raise nothing).
  // Compare an entry with its stand-in to learn whether the driver has the function.
  struct Stub {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) static RET GL_APIENTRY NAME PARAMS;
#include "gles2_functions.inc"
  };

 private:
  void resolveTier(ETier tier);
  void fillStubs(bool all);
};

extern TraceScopedPtr<GLESPPHost> g_pGLESPPHost;
extern CHostTableOnce<GLESPPHost> g_ppHostOnce;

// Creates the table on first use; PPHost's slow path.
GLESPPHost* CreatePPHost();

// The table, created on first use; never null. Every pass-through entry asks for it, so once it
// exists this is one acquire load in the caller.
inline GLESPPHost* PPHost() {
  if (GLESPPHost* t = g_ppHostOnce.get()) return t;
  return CreatePPHost();
}

// Reads every pending error of the driver, so that none raised by the library's own calls is
// left for the application; true when there was one. Bounded: a driver may keep one flag per
// kind of error.
bool DrainHostErrors(GLESPPHost* host);
