// The EGL host table. Compiled with the prototypes of the EGL headers visible so that every
// slot of the list is checked against the official declaration.
#define EGL_EGLEXT_PROTOTYPES 1

#include "trace/egl/EglHost.h"

#include <type_traits>

#include "ErrorState.h"
#include "MOXTraceCore.h"
#include "TraceConfig.h"

// A wrong signature in trace/egl/egl.api is a build error here.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  static_assert(std::is_same_v<decltype(SEglHost::NAME), decltype(&::NAME)>, "signature of " #NAME);
#include "egl_functions.inc"

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) +1
static_assert(0
#include "egl_functions.inc"
                  == 66,
              "the EGL host table has 66 entries");

namespace {
// The stand-in of eglGetError answers like a driver's: the error the thread's last stand-in
// raised, once, then EGL_SUCCESS; the others raise EGL_BAD_ACCESS and return zero.
template <class RET>
RET eglStub(bool errorGetter) {
  if constexpr (std::is_same_v<RET, EGLint>) {
    if (errorGetter) {
      const EGLint pending = HostStubError::takeEgl();
      return pending ? pending : EGL_SUCCESS;
    }
  }
  HostStubRaiseEgl();
  return HostZero<RET>();
}
}  // namespace

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)                 \
  RET EGLAPIENTRY SEglHost::Stub::NAME PARAMS {               \
    HostUnused ARGS;                                          \
    return eglStub<RET>(HostStubIs(#NAME, "eglGetError"));    \
  }
#include "egl_functions.inc"

SEglHost::SEglHost() : SEglHost(CTraceConfig::getHostlibEGLPath()) {}

SEglHost::SEglHost(const CMOXTString& pathList) : SHostLib(pathList) {
  resolveTier(egl10);
  if (LoadFailed()) {
    // Unusable: nothing of the library may be called any more.
    CloseLib();
    fillStubs(true);
    return;
  }
  resolveTier(eglext);
  static const struct {
    ETier tier;
    const char* warning;
  } kOptional[] = {
      {egl11, "Warning failed to find EGL 1.1 functions"},
      {egl12, "Warning failed to find EGL 1.2 functions"},
      {egl15, "Warning failed to find EGL 1.5 functions"},
  };
  for (const auto& t : kOptional) {
    resolveTier(t.tier);
    if (LoadFailed()) {
      // An incomplete tier ends the loading; what was found stays usable.
      loadFailed = false;
      MoxPrint("%s", t.warning);
      break;
    }
  }
  fillStubs(false);
}

SEglHost::SEglHost(EHostStubsOnly) : SHostLib(kHostStubsOnly) { fillStubs(true); }

SEglHost::~SEglHost() = default;

void SEglHost::resolveTier(ETier tier) {
  if (tier == eglext) {
    // A name the driver does not offer is no error; one that calls back into this library is
    // refused like a symbol of the library.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)                                                   \
  if (TIER == eglext)                                                                           \
    NAME = reinterpret_cast<decltype(NAME)>(                                                    \
        entryGuard.check(reinterpret_cast<void*>(eglGetProcAddress(#NAME)), #NAME));
#include "egl_functions.inc"
    return;
  }
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  if (TIER == tier) NAME = reinterpret_cast<decltype(NAME)>(GetFunction(#NAME));
#include "egl_functions.inc"
}

void SEglHost::fillStubs(bool all) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  if (all || !NAME) NAME = &Stub::NAME;
#include "egl_functions.inc"
}

namespace {
CHostTableOnce<SEglHost> s_eglOnce;
}

SEglHost* EglHostIfCreated() { return s_eglOnce.get(); }

int EglCurrentClientVersion(SEglHost* egl) {
  thread_local EGLContext s_context = EGL_NO_CONTEXT;
  thread_local EGLint s_version = 0;
  if (!egl) egl = EglHost();
  const EGLContext context = egl->eglGetCurrentContext();
  if (context == EGL_NO_CONTEXT) return 0;
  if (context != s_context) {
    EGLint version = 0;
    if (!egl->eglQueryContext(egl->eglGetCurrentDisplay(), context, EGL_CONTEXT_CLIENT_VERSION, &version)) return 0;
    s_context = context;
    s_version = version;
  }
  return s_version;
}

SEglHost* EglHost() {
  if (SEglHost* t = s_eglOnce.get()) return t;
  // The path list is read (and with it the configuration built) before creation starts: the
  // configuration's first build may itself come back here.
  CMOXTString paths = CTraceConfig::getHostlibEGLPath();
  return s_eglOnce.create(SEglHost::s_pInstance, [&] { return new SEglHost(paths); });
}

// The EGL error fetch lives with the host table it asks; the error word is the base's.
int Egl::CheckHostError() {
  int e = EglHost()->eglGetError();
  const int stub = HostStubError::takeEgl();
  if ((e == EGL_SUCCESS || e == 0) && stub != 0) e = stub;
  error = e;
  return e;
}

void EglQuerySurfaceSize(void* display, void* surface, int* width, int* height) {
  EglHost()->eglQuerySurface(display, surface, EGL_WIDTH, width);
  EglHost()->eglQuerySurface(display, surface, EGL_HEIGHT, height);
  EglHost()->eglGetError();  // a failed query's error is ours, not the application's
}
