// The OpenGL ES 1 host table. Compiled with the prototypes of the OpenGL ES 1 headers visible
// so that every slot of the list is checked against the official declaration.
#define GL_GLEXT_PROTOTYPES 1

#include "trace/gles1/Es1Host.h"

#include <cstdio>
#include <type_traits>

#include "trace/core/MOXTraceCore.h"
#include "trace/core/TraceConfig.h"

// A wrong signature in trace/gles1/gles1.api is a build error here.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  static_assert(std::is_same_v<decltype(SEs1Host::NAME), decltype(&::NAME)>, "signature of " #NAME);
#include "gles1_functions.inc"

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) +1
static_assert(0
#include "gles1_functions.inc"
                  == 145,
              "the OpenGL ES 1 host table has 145 entries");

#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)              \
  RET GL_APIENTRY SEs1Host::Stub::NAME PARAMS {            \
    HostUnused ARGS;                                       \
    if (!HostStubIsErrorGetter(#NAME)) HostStubRaiseEs1(); \
    return HostZero<RET>();                                \
  }
#include "gles1_functions.inc"

SEs1Host::SEs1Host() : SEs1Host(CTraceConfig::getHostlibGLESv1Path()) {}

SEs1Host::SEs1Host(const CMOXTString& pathList) : SHostLib(pathList) {
  if (LoadFailed()) {
    fillStubs(true);
    return;
  }
  // Every name is looked up, so that each missing one is reported.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) NAME = reinterpret_cast<decltype(NAME)>(GetFunction(#NAME));
#include "gles1_functions.inc"
  if (LoadFailed()) {
    CloseLib();
    fillStubs(true);
    puts("MOXTrace ES1 - ERROR: failed to load entry points from host library\n");
    fflush(stdout);
    return;
  }
  fillStubs(false);
}

SEs1Host::SEs1Host(EHostStubsOnly) : SHostLib(kHostStubsOnly) { fillStubs(true); }

SEs1Host::~SEs1Host() = default;

void SEs1Host::fillStubs(bool all) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  if (all || !NAME) NAME = &Stub::NAME;
#include "gles1_functions.inc"
}

CHostTableOnce<SEs1Host> g_es1HostOnce;

SEs1Host* CreateEs1Host() {
  // Read before creation starts: building the configuration may itself need a host table.
  CMOXTString paths = CTraceConfig::getHostlibGLESv1Path();
  return g_es1HostOnce.create(g_pEs1Host, [&] {
    SEs1Host* t = new SEs1Host(paths);
    if (t->LoadFailed()) MoxPrint("Could not load OGLES host library.");
    return t;
  });
}
