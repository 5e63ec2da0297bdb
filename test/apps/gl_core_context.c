/* A desktop OpenGL program on EGL: binds EGL_OPENGL_API, makes a 3.2 core-profile context current
 * on a pbuffer and asks glGetError at once, as a test framework checking its start-up does;
 * then clears and reads back a pixel. Desktop GL comes from libGL, EGL from libEGL.
 *   gl_core_context [frames]
 * Prints the error found after the first make-current, one line per frame and a last line. Exit
 * code 0 when every check held. */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const kName = "gl_core_context";

static void fail(const char* what, unsigned code) {
  printf("%s: FAILED %s (0x%x)\n", kName, what, code);
  fflush(stdout);
  exit(1);
}

static void checkEgl(EGLBoolean ok, const char* what) {
  if (!ok) fail(what, (unsigned)eglGetError());
}

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 2;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  const EGLint surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  EGLint major = 0, minor = 0, count = 0, profile = 0;
  EGLConfig config;
  EGLDisplay display;
  EGLSurface surface;
  EGLContext context;
  GLenum error;
  int f;

  if (frames < 1 || frames > 1000) fail("frame count out of 1..1000", (unsigned)frames);
  display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) fail("eglGetDisplay", (unsigned)eglGetError());
  checkEgl(eglInitialize(display, &major, &minor), "eglInitialize");
  checkEgl(eglBindAPI(EGL_OPENGL_API), "eglBindAPI");
  checkEgl(eglChooseConfig(display, configAttribs, &config, 1, &count), "eglChooseConfig");
  if (count < 1) fail("no desktop OpenGL pbuffer configuration", 0);
  surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  if (surface == EGL_NO_SURFACE) fail("eglCreatePbufferSurface", (unsigned)eglGetError());
  context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) fail("eglCreateContext", (unsigned)eglGetError());
  checkEgl(eglMakeCurrent(display, surface, surface, context), "eglMakeCurrent");

  /* The first thing after make-current: whatever is found here was left by someone else. */
  error = glGetError();
  printf("%s: error after the first make-current 0x%x\n", kName, error);
  glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &profile);
  if (glGetError() != GL_NO_ERROR || !(profile & 0x1 /* GL_CONTEXT_CORE_PROFILE_BIT */)) fail("a core profile", 0);

  for (f = 0; f < frames; ++f) {
    unsigned char pixel[4] = {0, 0, 0, 0};
    const unsigned char want[4] = {(unsigned char)(40 + 10 * (f % 20)), 128, 255, 255};
    glClearColor(want[0] / 255.0f, want[1] / 255.0f, want[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    if (glGetError() != GL_NO_ERROR) fail("drawing", 0);
    if (memcmp(pixel, want, 4) != 0) fail("the cleared pixel", (unsigned)pixel[0]);
    printf("%s: frame %d cleared\n", kName, f);
    checkEgl(eglSwapBuffers(display, surface), "eglSwapBuffers");
  }

  checkEgl(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  checkEgl(eglDestroyContext(display, context), "eglDestroyContext");
  checkEgl(eglDestroySurface(display, surface), "eglDestroySurface");
  checkEgl(eglTerminate(display), "eglTerminate");
  printf("%s: %d frames, %s\n", kName, frames, error == GL_NO_ERROR ? "every check held" : "FAILED: an error was left");
  return error == GL_NO_ERROR ? 0 : 1;
}
