/* Drains the error queue after a failing call, as many programs do after their set-up:
 *   error_drain gl    makes a pbuffer context current, calls glClear, then calls glGetError
 *                     until it answers GL_NO_ERROR
 *   error_drain egl   calls eglGetDisplay, then eglGetError until it answers EGL_SUCCESS
 * Prints one line per error taken and the number taken; stops after 100, since a getter that
 * never clears would otherwise hang the program. Exit code 0 unless the set-up failed.
 * Built with APP_ES1 against libGLESv1_CM, the context is an OpenGL ES 1 one. */
#include "AppCommon.h"

#ifdef APP_ES1
enum { kRenderable = EGL_OPENGL_ES_BIT, kVersion = 1 };
#else
enum { kRenderable = EGL_OPENGL_ES2_BIT, kVersion = 2 };
#endif

const char* g_appName = "error_drain";

enum { kMaxErrors = 100 };

static int drainGl(void) {
  int n = 0;
  GLenum e;
  while (n < kMaxErrors && (e = glGetError()) != GL_NO_ERROR) {
    printf("%s: error 0x%x\n", g_appName, (unsigned)e);
    ++n;
  }
  return n;
}

static int drainEgl(void) {
  int n = 0;
  EGLint e;
  while (n < kMaxErrors && (e = eglGetError()) != EGL_SUCCESS) {
    printf("%s: error 0x%x\n", g_appName, (unsigned)e);
    ++n;
  }
  return n;
}

int main(int argc, char** argv) {
  int taken;
  if (argc > 1 && strcmp(argv[1], "egl") == 0) {
    if (eglGetDisplay(EGL_DEFAULT_DISPLAY) != EGL_NO_DISPLAY) printf("%s: eglGetDisplay succeeded\n", g_appName);
    taken = drainEgl();
  } else {
    SAppDisplay d = appOpenDisplay(kRenderable);
    EGLSurface surface = appPbuffer(&d, 16, 16);
    EGLContext context = appContext(&d, kVersion, EGL_NO_CONTEXT);
    appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
    glClear(GL_COLOR_BUFFER_BIT);
    taken = drainGl();
    eglTerminate(d.display);
  }
  printf("%s: %d errors taken\n", g_appName, taken);
  return 0;
}
