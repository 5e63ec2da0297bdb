/* OpenGL ES 2.0 with GL_OES_vertex_array_object on a 32x32 pbuffer: a vertex array object records
 * the attribute set-up of a triangle, is unbound, and each frame binds it again and draws from it.
 * The extension functions are taken from the OpenGL ES library the program runs with when it
 * exports them, else from eglGetProcAddress, as applications do.
 *   gles2_oes_vao [frames [pixel file]]
 * Prints "gles2_oes_vao: functions from <where>", one line per frame (hash of the pixels), and
 * writes the last frame's pixels to the pixel file when one is named. Exit code 0 when every
 * check held. */
#define _GNU_SOURCE
#include <dlfcn.h>

#include "AppCommon.h"

#include <GLES2/gl2ext.h>

const char* g_appName = "gles2_oes_vao";

enum { kSize = 32 };

static const char kVertex[] = "attribute vec2 a_pos;\nvoid main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\n";
static const char kFragment[] = "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
static const GLfloat kTriangle[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f};

static void* function(const char* name, const char** where) {
  void* f = dlsym(RTLD_DEFAULT, name);
  *where = "libGLESv2";
  if (!f) {
    f = (void*)eglGetProcAddress(name);
    *where = "eglGetProcAddress";
  }
  if (!f) appFail(name, 0);
  return f;
}

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
  static const unsigned char green[4] = {0, 255, 0, 255}, black[4] = {0, 0, 0, 255};
  const char* where = "";
  PFNGLGENVERTEXARRAYSOESPROC genVertexArrays;
  PFNGLBINDVERTEXARRAYOESPROC bindVertexArray;
  PFNGLISVERTEXARRAYOESPROC isVertexArray;
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES2_BIT);
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, 2, EGL_NO_CONTEXT);
  GLuint program, buffer, vao = 0;
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  genVertexArrays = (PFNGLGENVERTEXARRAYSOESPROC)function("glGenVertexArraysOES", &where);
  bindVertexArray = (PFNGLBINDVERTEXARRAYOESPROC)function("glBindVertexArrayOES", &where);
  isVertexArray = (PFNGLISVERTEXARRAYOESPROC)function("glIsVertexArrayOES", &where);
  printf("%s: functions from %s\n", g_appName, where);

  program = appProgram(kVertex, kFragment);
  genVertexArrays(1, &vao);
  bindVertexArray(vao);
  if (!isVertexArray(vao)) appFail("glIsVertexArrayOES", vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kTriangle, kTriangle, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, (const void*)0);
  glEnableVertexAttribArray(0);
  bindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  appCheckGl("set-up");

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glUseProgram(program);
  for (f = 0; f < frames; ++f) {
    glClear(GL_COLOR_BUFFER_BIT);
    bindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    bindVertexArray(0);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("draw");
    appExpectPixel(pixels, kSize, 4, 4, green, "the triangle");
    appExpectPixel(pixels, kSize, 28, 28, black, "the background");
    printf("%s: frame %d %08x\n", g_appName, f, appHash(pixels, sizeof pixels));
    eglSwapBuffers(d.display, surface);
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);
  eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglTerminate(d.display);
  return 0;
}
