// Stands in for a driver's EGL library, so that the EGL and extension host tables meet drivers
// that lack chosen tiers or extension entry points. Every function does nothing and returns
// zero. Built in variants: FAKE_NO_EGL11 / FAKE_NO_EGL12 / FAKE_NO_EGL15 leave a tier out, and
// single symbols are hidden by a version script. eglGetProcAddress serves every extension name
// of the EGL, OpenGL ES 2+ and extension lists except those listed in MOXFAKE_EGL_REFUSE
// (comma-separated; "X*" refuses a prefix, "*X" a suffix).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
typedef khronos_int32_t GLclampx;
#include <GLES/glplatform.h>
#include <GLES/glext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "FakeCommon.h"
#include "trace/ext/VendorExt.h"

#define FAKE_EXPORT(R, N, P, A)                \
  extern "C" __attribute__((visibility("default"))) R EGLAPIENTRY N P { \
    FakeUnused A;                              \
    return FakeResult<R>();                    \
  }
#define FAKE_SKIP(R, N, P, A)
#define FAKE_STATIC(R, N, P, A)         \
  static R EGLAPIENTRY fake_##N P {     \
    FakeUnused A;                       \
    return FakeResult<R>();             \
  }

#define FAKE_egl10 FAKE_EXPORT
#ifdef FAKE_NO_EGL11
#define FAKE_egl11 FAKE_SKIP
#else
#define FAKE_egl11 FAKE_EXPORT
#endif
#ifdef FAKE_NO_EGL12
#define FAKE_egl12 FAKE_SKIP
#else
#define FAKE_egl12 FAKE_EXPORT
#endif
#ifdef FAKE_NO_EGL15
#define FAKE_egl15 FAKE_SKIP
#else
#define FAKE_egl15 FAKE_EXPORT
#endif
#define FAKE_eglext FAKE_SKIP

// These two have behaviour of their own below; the generic ones get other names.
#define eglGetError fake_generic_eglGetError
#define eglGetProcAddress fake_generic_eglGetProcAddress
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_##TIER(RET, NAME, PARAMS, ARGS)
#include "egl_functions.inc"
#undef eglGetError
#undef eglGetProcAddress

// Extension entry points, served through eglGetProcAddress only.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_STATIC(RET, NAME, PARAMS, ARGS)
#include "ext_functions.inc"
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_STATIC(RET, NAME, PARAMS, ARGS)
#include "gles2_functions.inc"
// The EGL extension entry points of the list.
#define FAKE_EXT_egl10(R, N, P, A)
#define FAKE_EXT_egl11(R, N, P, A)
#define FAKE_EXT_egl12(R, N, P, A)
#define FAKE_EXT_egl15(R, N, P, A)
#define FAKE_EXT_eglext FAKE_STATIC
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_EXT_##TIER(RET, NAME, PARAMS, ARGS)
#include "egl_functions.inc"

namespace {

struct Entry {
  const char* name;
  __eglMustCastToProperFunctionPointerType fn;
};

#define FAKE_ENTRY(N) {#N, reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&fake_##N)},
const Entry kEntries[] = {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_ENTRY(NAME)
#include "ext_functions.inc"
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_ENTRY(NAME)
#include "gles2_functions.inc"
#define FAKE_ENTRY_eglext(N) FAKE_ENTRY(N)
#define FAKE_ENTRY_egl10(N)
#define FAKE_ENTRY_egl11(N)
#define FAKE_ENTRY_egl12(N)
#define FAKE_ENTRY_egl15(N)
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) FAKE_ENTRY_##TIER(NAME)
#include "egl_functions.inc"
};

bool refused(const char* name) {
  const char* list = getenv("MOXFAKE_EGL_REFUSE");
  if (!list) return false;
  std::string all(list);
  size_t start = 0;
  const std::string n(name);
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    std::string item = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? all.size() + 1 : comma + 1;
    if (item.empty()) continue;
    if (item.back() == '*') {
      if (n.compare(0, item.size() - 1, item, 0, item.size() - 1) == 0) return true;
    } else if (item.front() == '*') {
      const size_t k = item.size() - 1;
      if (n.size() >= k && n.compare(n.size() - k, k, item, 1, k) == 0) return true;
    } else if (n == item) {
      return true;
    }
  }
  return false;
}

void (*s_reentry)() = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) EGLint EGLAPIENTRY eglGetError(void) { return EGL_SUCCESS; }

extern "C" __attribute__((visibility("default"))) __eglMustCastToProperFunctionPointerType EGLAPIENTRY
eglGetProcAddress(const char* procname) {
  if (void (*hook)() = s_reentry) {
    // Calls back into the host once, as a driver layered over the tracer could.
    s_reentry = nullptr;
    hook();
  }
  if (!procname || refused(procname)) return nullptr;
  for (const Entry& e : kEntries)
    if (strcmp(e.name, procname) == 0) return e.fn;
  return nullptr;
}

// Test hook: the next eglGetProcAddress first calls `hook`.
extern "C" __attribute__((visibility("default"))) void moxfake_egl_set_reentry(void (*hook)()) { s_reentry = hook; }
