// The OpenGL ES 1 half of mox_host_probe (the OpenGL ES 1 headers stay in their own unit).
#include <cstdio>
#include <string>

#include "trace/egl/EglHost.h"
#include "trace/core/ErrorState.h"
#include "trace/gles1/Es1Host.h"

std::string probeEs1Stubs(SEs1Host* t, int* total);

void probeEs1(bool* loadFailed, std::string* stubs, int* total, void** table) {
  SEs1Host* t = Es1Host();
  *table = t;
  *loadFailed = t->LoadFailed();
  *stubs = probeEs1Stubs(t, total);
}

std::string probeEs1Stubs(SEs1Host* t, int* total) {
  std::string s;
  *total = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)  \
  ++*total;                                    \
  if (t->NAME == &SEs1Host::Stub::NAME) s += std::string(s.empty() ? "" : ",") + #NAME;
#include "gles1_functions.inc"
  return s;
}

// With an OpenGL ES 1 context current: two failing calls, then the pending first error.
void probeEs1Errors() {
  SEs1Host* gl = Es1Host();
  Es1::ClearError();
  gl->glEnable(0xFFFF);
  printf("es1 check1=0x%x\n", Es1::CheckHostError());
  Es1::ClearError();
  gl->glLineWidth(-1.0f);
  printf("es1 check2=0x%x\n", Es1::CheckHostError());
  printf("es1 first=0x%x\n", Es1::getFirstError(true));
  printf("es1 first=0x%x\n", Es1::getFirstError(true));
}
