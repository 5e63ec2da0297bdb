// The EGL host table: the real EGL library's entry points, loaded on first use.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "HostLib.h"
#include "TraceScopedPtr.h"
#include "trace/ext/VendorExt.h"

struct SEglHost : SHostLib {
  // Tiers of the EGL list (trace/egl/egl.api).
  enum ETier { egl10, egl11, egl12, egl15, eglext };

  // Loads the library named by the configuration's EGL path list.
  SEglHost();
  explicit SEglHost(const CMOXTString& pathList);
  explicit SEglHost(EHostStubsOnly);
  ~SEglHost() override;

  // One pointer per EGL entry point, in list order. An entry the driver lacks, or one left
  // dangling by a failed load, holds its stand-in from `Stub` instead of null.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) RET(EGLAPIENTRY* NAME) PARAMS = nullptr;
#include "egl_functions.inc"

  // Stand-ins of the same signatures: they do nothing, return zero and leave EGL_BAD_ACCESS
  // for Egl::CheckHostError (eglGetError's answers that error once, then EGL_SUCCESS). Compare
  // an entry with its stand-in to learn whether the driver has the function.
  struct Stub {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) static RET EGLAPIENTRY NAME PARAMS;
#include "egl_functions.inc"
  };

  static TraceScopedPtr<SEglHost> s_pInstance;

 private:
  // Resolves the entries of one tier by symbol (GetFunction) or through eglGetProcAddress.
  void resolveTier(ETier tier);
  // Puts the stand-ins into empty slots, or into every slot when the library was released.
  void fillStubs(bool all);
};

// The table, created on the first call; never null.
SEglHost* EglHost();
// The table when it has been created, else null; creates nothing.
SEglHost* EglHostIfCreated();

// The OpenGL ES major version (EGL_CONTEXT_CLIENT_VERSION: 1, 2 or 3) of the EGL context current
// on the calling thread, asked through `egl` (EglHost() when null); 0 when none is current. For
// the modes that keep no context model. The driver is asked once per thread and context handle.
int EglCurrentClientVersion(SEglHost* egl = nullptr);

// The size of a surface as the driver reports it now; a failed query's error is discarded.
void EglQuerySurfaceSize(void* display, void* surface, int* width, int* height);
