// The OpenGL ES 2+ host table. Compiled with the prototypes of the OpenGL ES headers visible
// so that every slot of the list is checked against the official declaration.
#define GL_GLEXT_PROTOTYPES 1

#include "trace/gles2/GLESPPHost.h"

#include <type_traits>

#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"

// A wrong signature in trace/gles2/gles2.api is a build error here.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  static_assert(std::is_same_v<decltype(GLESPPHost::NAME), decltype(&::NAME)>, "signature of " #NAME);
#include "gles2_functions.inc"

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) +(GLESPPHost::TIER == GLESPPHost::gles20)
static_assert(0
#include "gles2_functions.inc"
                  == 142,
              "142 OpenGL ES 2.0 entries");
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) +1
static_assert(0
#include "gles2_functions.inc"
                  == 358,
              "358 entries in all");

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)              \
  RET GL_APIENTRY GLESPPHost::Stub::NAME PARAMS {          \
    HostUnused ARGS;                                       \
    if (!HostStubIsErrorGetter(#NAME)) HostStubRaiseEs2(); \
    return HostZero<RET>();                                \
  }
#include "gles2_functions.inc"

GLESPPHost::GLESPPHost() : GLESPPHost(CTraceConfig::getHostlibGLESv2Path()) {}

GLESPPHost::GLESPPHost(const CMOXTString& pathList) : SHostLib(pathList) {
  resolveTier(gles20);
  if (LoadFailed()) {
    // A missing OpenGL ES 2.0 function makes the library unusable; nothing of it may be called.
    CloseLib();
    fillStubs(true);
    return;
  }
  // The later tiers are optional: a function the driver lacks is silently left to its stand-in.
  optional = true;
  resolveTier(gles30);
  resolveTier(gles31);
  resolveTier(gles32);
  fillStubs(false);
}

GLESPPHost::GLESPPHost(EHostStubsOnly) : SHostLib(kHostStubsOnly) { fillStubs(true); }

GLESPPHost::~GLESPPHost() = default;

void GLESPPHost::resolveTier(ETier tier) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  if (TIER == tier) NAME = reinterpret_cast<decltype(NAME)>(GetFunction(#NAME));
#include "gles2_functions.inc"
}

void GLESPPHost::fillStubs(bool all) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  if (all || !NAME) NAME = &Stub::NAME;
#include "gles2_functions.inc"
}

CHostTableOnce<GLESPPHost> g_ppHostOnce;

GLESPPHost* CreatePPHost() {
  // Read before creation starts: building the configuration may itself need a host table.
  CMOXTString paths = CTraceConfig::getHostlibGLESv2Path();
  return g_ppHostOnce.create(g_pGLESPPHost, [&] { return new GLESPPHost(paths); });
}

bool DrainHostErrors(GLESPPHost* host) {
  bool any = false;
  for (int i = 0; i < 16 && host->glGetError() != GL_NO_ERROR; ++i) any = true;
  return any;
}

// The OpenGL ES 2+ error fetch lives with the host table it asks; the error words are the base's.
unsigned Es2::CheckHostError() {
  unsigned e = PPHost()->glGetError();
  const unsigned stub = HostStubError::takeEs2();
  if (e == GL_NO_ERROR) e = stub;
  Es2::error = static_cast<int>(e);
  if (e != 0 && Es2::firstError == 0) Es2::firstError = static_cast<int>(e);
  return e;
}

unsigned Es3::CheckHostError() {
  Es2::CheckHostError();
  Es3::error = Es2::error;
  return static_cast<unsigned>(Es3::error);
}

unsigned Es31::CheckHostError() {
  Es2::CheckHostError();
  Es31::error = Es2::error;
  return static_cast<unsigned>(Es31::error);
}
