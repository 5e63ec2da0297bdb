// The extension host table. Compiled with the prototypes of the OpenGL ES headers (both the
// OpenGL ES 2+ and the OpenGL ES 1 extension headers) and of VendorExt.h visible, so that every
// slot of the list is checked against a declaration.
#define GL_GLEXT_PROTOTYPES 1

#include "trace/ext/ExtHost.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "trace/core/ErrorState.h"

// A wrong signature in trace/ext/ext.api is a build error here.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  static_assert(std::is_same_v<decltype(SExtHost::NAME), decltype(&::NAME)>, "signature of " #NAME);
#include "ext_functions.inc"

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) +1
static_assert(0
#include "ext_functions.inc"
                  == 350,
              "the extension host table has 350 entries");

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)              \
  RET GL_APIENTRY SExtHost::Stub::NAME PARAMS {            \
    HostUnused ARGS;                                       \
    if (!HostStubIsErrorGetter(#NAME)) HostStubRaiseExt(); \
    return HostZero<RET>();                                \
  }
#include "ext_functions.inc"

void HostStubRaiseExt() {
  // Extension calls use the error words of the current context's API. Without an EGL table
  // no context of this library can be current.
  SEglHost* egl = EglHostIfCreated();
  if (egl && EglCurrentClientVersion(egl) == 1)
    HostStubRaiseEs1();
  else
    HostStubRaiseEs2();
}

SExtHost::SExtHost() : SExtHost(*EglHost()) {}

SExtHost::SExtHost(SEglHost& egl) {
  resolve(egl);
  fillStubs(false);
}

SExtHost::SExtHost(EHostStubsOnly) { fillStubs(true); }

void SExtHost::resolve(SEglHost& egl) {
  // What the driver's eglGetProcAddress hands out may still call back into this library.
  CHostEntryGuard guard;
  auto lookup = [&egl, &guard](const char* name, ETier tier) -> void* {
    void* fn = guard.check(reinterpret_cast<void*>(egl.eglGetProcAddress(name)), name);
    if (fn || tier != extkhr) return fn;
    // The KHR_debug entries are also found under their core names.
    const size_t n = strlen(name);
    if (n <= 3 || strcmp(name + n - 3, "KHR") != 0) return nullptr;
    const std::string core(name, n - 3);
    return guard.check(reinterpret_cast<void*>(egl.eglGetProcAddress(core.c_str())), core.c_str());
  };
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) NAME = reinterpret_cast<decltype(NAME)>(lookup(#NAME, TIER));
#include "ext_functions.inc"
}

void SExtHost::fillStubs(bool all) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  if (all || !NAME) NAME = &Stub::NAME;
#include "ext_functions.inc"
}

namespace {
CHostTableOnce<SExtHost> s_extOnce;
}

namespace {
// Apart from ExtHost, so that the call every pass-through entry makes stays a load and a return.
__attribute__((noinline)) SExtHost* createExtHost() {
  // The EGL table (and with it the configuration) is ready before creation starts.
  SEglHost* egl = EglHost();
  return s_extOnce.create(SExtHost::s_pInstance, [egl] { return new SExtHost(*egl); });
}
}  // namespace

SExtHost* ExtHost() {
  if (SExtHost* t = s_extOnce.get()) return t;
  return createExtHost();
}
