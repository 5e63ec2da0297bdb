// The extension host table: the driver's OpenGL ES extension entry points, each resolved by
// name through the EGL host's eglGetProcAddress. It loads no library of its own.
#pragma once

#include "trace/egl/EglHost.h"
#include "trace/core/HostLib.h"
#include "trace/core/TraceScopedPtr.h"
#include "trace/ext/ExtHeaders.h"

struct SExtHost {
  // Tiers of the extension list (trace/ext/ext.api): ext looked up once; extkhr looked up
  // again without its "KHR" ending when the driver does not know the first name.
  enum ETier { ext, extkhr };

  // Resolves every entry through EglHost().
  SExtHost();
  // Resolves every entry through the given EGL table.
  explicit SExtHost(SEglHost& egl);
  explicit SExtHost(EHostStubsOnly);

  // 350 entries in list order. A name the driver does not resolve holds its stand-in from
  // `Stub` instead of null.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) RET(GL_APIENTRY* NAME) PARAMS = nullptr;
#include "ext_functions.inc"

  // Stand-ins of the same signatures: they do nothing, return zero and raise
  // GL_INVALID_OPERATION through the error words of the current context's API (the error
  // getters raise nothing).
  struct Stub {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) static RET GL_APIENTRY NAME PARAMS;
#include "ext_functions.inc"
  };

  static TraceScopedPtr<SExtHost> s_pInstance;

 private:
  void resolve(SEglHost& egl);
  void fillStubs(bool all);
};

// The driver's entry point `name` through EglHost()'s eglGetProcAddress, as type F; null when
// the driver has none or hands out one that calls back into this library.
template <class F>
F getProcAddress(const char* name) {
  CHostEntryGuard guard;
  return reinterpret_cast<F>(guard.check(reinterpret_cast<void*>(EglHost()->eglGetProcAddress(name)), name));
}

// The table, created on the first call; never null.
SExtHost* ExtHost();
