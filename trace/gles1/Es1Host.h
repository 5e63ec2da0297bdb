// The OpenGL ES 1 host table: the 145 entry points of the OpenGL ES 1.1 driver library.
// Slot k answers the function of call id 3001 + k.
#pragma once

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "trace/core/HostLib.h"
#include "trace/core/TraceScopedPtr.h"

struct SEs1Host : SHostLib {
  // The tier of the OpenGL ES 1 list (trace/gles1/gles1.api): every entry is required.
  enum ETier { gles11 };

  // Loads the library named by the configuration's Es1LibraryPath.
  SEs1Host();
  explicit SEs1Host(const CMOXTString& pathList);
  explicit SEs1Host(EHostStubsOnly);
  ~SEs1Host() override;

  // An entry the driver lacks, or one left dangling by a failed load, holds its stand-in from
  // `Stub` instead of null.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) RET(GL_APIENTRY* NAME) PARAMS = nullptr;
#include "gles1_functions.inc"

  // Stand-ins of the same signatures: they do nothing, return zero and raise
  // GL_INVALID_OPERATION through the OpenGL ES 1 error words (glGetError raises nothing).
  struct Stub {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) static RET GL_APIENTRY NAME PARAMS;
#include "gles1_functions.inc"
  };

 private:
  void fillStubs(bool all);
};

extern TraceScopedPtr<SEs1Host> g_pEs1Host;
extern CHostTableOnce<SEs1Host> g_es1HostOnce;

// Creates the table on first use; Es1Host's slow path.
SEs1Host* CreateEs1Host();

// The table, created on the first call; never null. Every pass-through entry asks for it, so once
// it exists this is one acquire load in the caller.
inline SEs1Host* Es1Host() {
  if (SEs1Host* t = g_es1HostOnce.get()) return t;
  return CreateEs1Host();
}
