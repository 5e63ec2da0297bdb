// The child of the sanitizer self-checks: the leak check runs when it exits.
//   sanitizer_probe driver     the stand-in driver loaded, started and closed by its loader
//   sanitizer_probe own-leak   EGL initialised on Mesa, one block of ours leaked, EGL terminated
//   sanitizer_probe clean      the same without the leak
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int moxfake_loader_initialize(const char* driverPath);
extern "C" int moxfake_loader_terminate();

namespace {

void* volatile g_block = nullptr;

__attribute__((noinline)) void leakOneBlockOfOurOwn() {
  g_block = malloc(48);
  g_block = nullptr;
}

int runMesa(bool leak) {
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    fprintf(stderr, "no Mesa display\n");
    return 3;
  }
  if (leak) leakOneBlockOfOurOwn();
  eglTerminate(display);
  eglReleaseThread();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* scenario = argc > 1 ? argv[1] : "";
  if (strcmp(scenario, "driver") == 0) {
    if (!moxfake_loader_initialize(MOXFAKE_DRIVER)) {
      fprintf(stderr, "the stand-in driver did not start\n");
      return 3;
    }
    return moxfake_loader_terminate() ? 0 : 3;
  }
  if (strcmp(scenario, "own-leak") == 0) return runMesa(true);
  if (strcmp(scenario, "clean") == 0) return runMesa(false);
  fprintf(stderr, "usage: sanitizer_probe driver|own-leak|clean\n");
  return 2;
}
