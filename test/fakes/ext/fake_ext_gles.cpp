// Stands in for the board's OpenGL ES 1 (FAKE_EXT_ES1) or 2+ host library on top of Mesa's:
// every function of the list forwarded to Mesa's library and counted, GL_EXTENSIONS edited and
// glGetError answering the extension stand-in's pending error first (FakeExt.h).
#ifdef FAKE_EXT_ES1
#include <GLES/gl.h>
#define FAKE_API_NUMBER 1
#define FAKE_FUNCTIONS "gles1_functions.inc"
#else
#include <GLES3/gl32.h>
#define FAKE_API_NUMBER 2
#define FAKE_FUNCTIONS "gles2_functions.inc"
#endif

#include <dlfcn.h>

#include <type_traits>

#include "FakeCommon.h"
#include "FakeExtInternal.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

template <class F>
F mesa(const char* name) {
  return reinterpret_cast<F>(dlsym(moxfake_ext_mesa(FAKE_API_NUMBER), name));
}

}  // namespace

// The two functions of our own keep Mesa's under another name.
#define glGetString fakeMesaGetString
#define glGetError fakeMesaGetError

// A function Mesa lacks does nothing and returns zero.
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)                                \
  FAKE_API RET GL_APIENTRY NAME PARAMS {                                     \
    using FakeFn = RET(GL_APIENTRY*) PARAMS;                                 \
    static std::atomic<int>* const fakeCalls = moxfake_ext_counter(#NAME);   \
    static const FakeFn fakeMesaFn = mesa<FakeFn>(#NAME);                    \
    fakeCalls->fetch_add(1);                                                 \
    if (!fakeMesaFn) {                                                       \
      FakeUnused ARGS;                                                       \
      return FakeResult<RET>();                                              \
    }                                                                        \
    return fakeMesaFn ARGS;                                                  \
  }
#include FAKE_FUNCTIONS

#undef glGetString
#undef glGetError

FAKE_API const GLubyte* GL_APIENTRY glGetString(GLenum name) {
  const GLubyte* s = fakeMesaGetString(name);
  if (name != GL_EXTENSIONS || !s) return s;
  return reinterpret_cast<const GLubyte*>(moxfake_ext_edit_extensions(reinterpret_cast<const char*>(s)));
}

FAKE_API GLenum GL_APIENTRY glGetError(void) {
  const GLenum pending = moxfake_ext_take_error();
  return pending != GL_NO_ERROR ? pending : fakeMesaGetError();
}
