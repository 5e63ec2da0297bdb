/* An application's cheapest OpenGL ES 2 calls in a loop, to time the recorder's pass-through
 * from outside: run it directly and with the test wrapper libraries on LD_LIBRARY_PATH (and a
 * moxtraceconfig.json with "Enabled": false in the working directory), under farm-bench:
 *   EGL_PLATFORM=surfaceless farm-bench -n 9 --vs 'build/bench/bench_app_calls uniform 5000000' -- \
 *     env LD_LIBRARY_PATH=build/test/wrappers build/bench/bench_app_calls uniform 5000000
 * It also prints its own nanoseconds per call, loop only.
 *   bench_app_calls uniform|geterror [calls] */
#include <time.h>

#include "AppCommon.h"

const char* g_appName = "bench_app_calls";

static const char kVertex[] = "uniform float u;\nvoid main() { gl_Position = vec4(u); }\n";
static const char kFragment[] = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

int main(int argc, char** argv) {
  const int uniform = argc < 2 || strcmp(argv[1], "geterror") != 0;
  const long calls = argc > 2 ? atol(argv[2]) : 5000000;
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES2_BIT);
  EGLSurface surface = appPbuffer(&d, 16, 16);
  EGLContext context = appContext(&d, 2, EGL_NO_CONTEXT);
  GLuint program;
  GLint location;
  GLenum sink = 0;
  double start, ns;
  long i;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  program = appProgram(kVertex, kFragment);
  glUseProgram(program);
  location = glGetUniformLocation(program, "u");
  appCheckGl("setting up");

  start = now();
  if (uniform) {
    for (i = 0; i < calls; ++i) glUniform1f(location, (float)(i & 1023));
  } else {
    for (i = 0; i < calls; ++i) sink |= glGetError();
  }
  ns = (now() - start) / (double)(calls > 0 ? calls : 1);
  appCheckGl("the loop");
  printf("%s: %s %.2f ns per call%s\n", g_appName, uniform ? "glUniform1f" : "glGetError", ns, sink ? " (errors)" : "");
  eglTerminate(d.display);
  return 0;
}
