/* OpenGL ES 2.0 on a 64x64 pbuffer, as programs built on a function loader are: every GL
 * function is a pointer fetched through eglGetProcAddress before any context exists (built with
 * APP_LINKED, the same program calls libGLESv2's exports instead). Per frame a clear and a quad
 * whose positions come from a client-side array and whose texture coordinates come from a
 * buffer, sampling a 2x2 texture; the pixels are read back and checked.
 *   gles2_loader [frames [pixel file [es1]]]
 * With "es1" it makes an OpenGL ES 1 context instead and uses the names the two APIs share (and
 * the client-array calls of OpenGL ES 1) to draw a triangle. Prints one line per frame (hash of
 * the pixels) and writes the last frame's pixels to the pixel file when one is named. Exit code
 * 0 when every check held. */
#ifndef APP_LINKED
#define GL_GLES_PROTOTYPES 0
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "AppFunctionLists.h"

/* The plain program's functions and those this one calls besides. */
#define APP_LOADER_FUNCTIONS(X)                                                                          \
  APP_GLES_FUNCTIONS(X)                                                                                  \
  X(PFNGLBUFFERSUBDATAPROC, glBufferSubData) X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                  \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv) X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                  \
  X(PFNGLENABLEPROC, glEnable) X(PFNGLDISABLEPROC, glDisable) X(PFNGLFINISHPROC, glFinish)

#define APP_DECLARE_POINTER(TYPE, NAME) static TYPE NAME;
APP_LOADER_FUNCTIONS(APP_DECLARE_POINTER)
#undef APP_DECLARE_POINTER
#endif

#include "AppCommon.h"

const char* g_appName = "gles2_loader";

enum { kSize = 64 };

/* The OpenGL ES 1 client-array calls, which GLES2/gl2.h does not declare. */
typedef void (*PFNAPPVERTEXPOINTERPROC)(GLint size, GLenum type, GLsizei stride, const void* pointer);
typedef void (*PFNAPPCLIENTSTATEPROC)(GLenum array);
static PFNAPPVERTEXPOINTERPROC p_glVertexPointer;
static PFNAPPCLIENTSTATEPROC p_glEnableClientState;

#define APP_GL_VERTEX_ARRAY 0x8074

static void fetchFunctions(int es1) {
#ifndef APP_LINKED
#define APP_FETCH(TYPE, NAME) NAME = (TYPE)eglGetProcAddress(#NAME);         \
  if (!NAME) appFail("eglGetProcAddress(\"" #NAME "\")", 0);
  APP_LOADER_FUNCTIONS(APP_FETCH)
#undef APP_FETCH
#endif
  if (es1) {
    p_glVertexPointer = (PFNAPPVERTEXPOINTERPROC)eglGetProcAddress("glVertexPointer");
    p_glEnableClientState = (PFNAPPCLIENTSTATEPROC)eglGetProcAddress("glEnableClientState");
    if (!p_glVertexPointer || !p_glEnableClientState) appFail("the OpenGL ES 1 client-array calls", 0);
  }
}

static const char kVertex[] =
    "attribute vec2 a_pos;\n"
    "attribute vec2 a_uv;\n"
    "varying vec2 v_uv;\n"
    "void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";

static const char kFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_tint;\n"
    "varying vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(u_tex, v_uv) * u_tint; }\n";

/* x, y of a quad over the middle half of the surface, as a triangle strip (client memory). */
static const GLfloat kPositions[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
/* u, v of its corners (a buffer object). */
static const GLfloat kTexCoords[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

/* 2x2 texels, bottom row first: red, green / blue, white; the white one is written by a
 * sub-image update. */
static const unsigned char kTexels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0};
static const unsigned char kWhite[4] = {255, 255, 255, 255};

/* The OpenGL ES 1 run: a triangle from a client-side vertex array, a texture and a buffer made
 * through the names both APIs have. */
static void drawEs1(const SAppDisplay* d, EGLSurface surface, int frames, unsigned char* pixels, size_t n) {
  static const GLfloat triangle[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
  GLuint texture, buffer;
  int f;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kTexCoords, kTexCoords, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  p_glEnableClientState(APP_GL_VERTEX_ARRAY);
  p_glVertexPointer(3, GL_FLOAT, 0, triangle);
  glViewport(0, 0, kSize, kSize);
  appCheckGl("setting up");
  for (f = 0; f < frames; ++f) {
    const unsigned char clear[4] = {(unsigned char)(10 + 20 * (f % 12)), 64, 128, 255};
    const unsigned char white[4] = {255, 255, 255, 255};
    glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");
    appExpectPixel(pixels, kSize, 2, 2, clear, "the cleared corner");
    appExpectPixel(pixels, kSize, 32, 28, white, "the triangle");
    appFrameLine(f, pixels, n);
    appCheckEgl(eglSwapBuffers(d->display, surface), "eglSwapBuffers");
  }
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
}

static void drawEs2(const SAppDisplay* d, EGLSurface surface, int frames, unsigned char* pixels, size_t n) {
  GLuint program, buffer, texture;
  GLint pos, uv, bound = -1;
  int f;
  program = appProgram(kVertex, kFragment);
  pos = glGetAttribLocation(program, "a_pos");
  uv = glGetAttribLocation(program, "a_uv");
  if (pos < 0 || uv < 0) appFail("attribute locations", 0);

  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kTexCoords, NULL, GL_STATIC_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof kTexCoords, kTexCoords);
  glVertexAttribPointer((GLuint)uv, 2, GL_FLOAT, GL_FALSE, 0, (const void*)0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer((GLuint)pos, 2, GL_FLOAT, GL_FALSE, 0, kPositions);
  glEnableVertexAttribArray((GLuint)pos);
  glEnableVertexAttribArray((GLuint)uv);

  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (bound != (GLint)texture) appFail("the texture binding", (unsigned)bound);

  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "u_tex"), 0);
  glViewport(0, 0, kSize, kSize);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  appCheckGl("setting up");

  /* An enum no target has: the error belongs to the program's next glGetError. */
  glBindFramebuffer(0x1234, 0);
  {
    const GLenum e = glGetError();
    printf("%s: glBindFramebuffer(0x1234, 0) leaves 0x%04x\n", g_appName, (unsigned)e);
    if (e != GL_INVALID_ENUM) appFail("the error of glBindFramebuffer(0x1234, 0)", e);
  }

  for (f = 0; f < frames; ++f) {
    const unsigned char clear[4] = {(unsigned char)(10 + 20 * (f % 12)), 64, 128, 255};
    const GLfloat red = (f % 2) ? 0.0f : 1.0f;

    glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform4f(glGetUniformLocation(program, "u_tint"), red, 1.0f, 1.0f, 1.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    appCheckGl("drawing");

    appExpectPixel(pixels, kSize, 2, 2, clear, "the cleared corner");
    appExpectTintedQuad(pixels, kSize, red);
    appFrameLine(f, pixels, n);
    appCheckEgl(eglSwapBuffers(d->display, surface), "eglSwapBuffers");
  }
  glFinish();
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
  glDeleteProgram(program);
}

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  const int es1 = argc > 3 && strcmp(argv[3], "es1") == 0;
  static unsigned char pixels[kSize * kSize * 4];
  SAppDisplay d;
  EGLSurface surface;
  EGLContext context;

  fetchFunctions(es1);
  d = appOpenDisplay(es1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT);
  surface = appPbuffer(&d, kSize, kSize);
  context = appContext(&d, es1 ? 1 : 2, EGL_NO_CONTEXT);
  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  if (es1)
    drawEs1(&d, surface, frames, pixels, sizeof pixels);
  else
    drawEs2(&d, surface, frames, pixels, sizeof pixels);
  appWritePixels(pixelFile, pixels, sizeof pixels);

  appClose(&d, surface, context);
  printf("%s: %d frames drawn, every check held\n", g_appName, frames);
  return 0;
}
