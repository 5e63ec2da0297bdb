/* Pieces shared by the headless OpenGL ES test programs: a pbuffer on the default EGL display
 * (run with EGL_PLATFORM=surfaceless), shader building, pixel checks and the output lines.
 * Plain EGL and OpenGL ES only; the programs know nothing of any recorder. Every line a program
 * prints starts with its name, so its own output can be told apart from anything else. */
#ifndef MOX_APP_COMMON_H
#define MOX_APP_COMMON_H

#ifdef APP_DEV_NAMES
#include "AppDevNames.h"
#else
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char* g_appName;

static inline void appFail(const char* what, unsigned code) {
  printf("%s: FAILED %s (0x%x)\n", g_appName, what, code);
  fflush(stdout);
  exit(1);
}

/* Ends the program when the last EGL call failed. */
static inline void appCheckEgl(EGLBoolean ok, const char* what) {
  if (!ok) appFail(what, (unsigned)eglGetError());
}

/* Ends the program when OpenGL ES reports an error. */
static inline void appCheckGl(const char* what) {
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) appFail(what, e);
}

typedef struct {
  EGLDisplay display;
  EGLConfig config;
} SAppDisplay;

/* Initialises the default display and picks an RGBA8 pbuffer configuration for OpenGL ES
 * `renderable` (EGL_OPENGL_ES_BIT, EGL_OPENGL_ES2_BIT or EGL_OPENGL_ES3_BIT). */
static inline SAppDisplay appOpenDisplay(EGLint renderable) {
  SAppDisplay d;
  EGLint major = 0, minor = 0, count = 0;
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable,
                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                            EGL_NONE};
  d.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d.display == EGL_NO_DISPLAY) appFail("eglGetDisplay", (unsigned)eglGetError());
  appCheckEgl(eglInitialize(d.display, &major, &minor), "eglInitialize");
  appCheckEgl(eglBindAPI(EGL_OPENGL_ES_API), "eglBindAPI");
  appCheckEgl(eglChooseConfig(d.display, attribs, &d.config, 1, &count), "eglChooseConfig");
  if (count < 1) appFail("no RGBA8 pbuffer configuration", 0);
  return d;
}

static inline EGLSurface appPbuffer(const SAppDisplay* d, EGLint width, EGLint height) {
  const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface s = eglCreatePbufferSurface(d->display, d->config, attribs);
  if (s == EGL_NO_SURFACE) appFail("eglCreatePbufferSurface", (unsigned)eglGetError());
  return s;
}

static inline EGLContext appContext(const SAppDisplay* d, EGLint version, EGLContext share) {
  const EGLint attribs[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
  EGLContext c = eglCreateContext(d->display, d->config, share, attribs);
  if (c == EGL_NO_CONTEXT) appFail("eglCreateContext", (unsigned)eglGetError());
  return c;
}

static inline GLuint appShader(GLenum type, const char* source) {
  GLint ok = 0;
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, NULL);
  glCompileShader(s);
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = "";
    glGetShaderInfoLog(s, sizeof log, NULL, log);
    printf("%s: %s\n", g_appName, log);
    appFail("shader compilation", type);
  }
  return s;
}

static inline GLuint appProgram(const char* vertex, const char* fragment) {
  GLint ok = 0;
  GLuint p = glCreateProgram();
  GLuint vs = appShader(GL_VERTEX_SHADER, vertex);
  GLuint fs = appShader(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) appFail("program link", p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  return p;
}

/* FNV-1a over the pixels, so that a whole frame fits in one output line. */
static inline uint32_t appHash(const unsigned char* bytes, size_t n) {
  uint32_t h = 2166136261u;
  size_t i;
  for (i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

/* Checks one RGBA8 pixel of a width-wide image against the expected colour (exact match). */
static inline void appExpectPixel(const unsigned char* pixels, int width, int x, int y, const unsigned char rgba[4],
                                  const char* what) {
  const unsigned char* p = pixels + ((size_t)y * (size_t)width + (size_t)x) * 4;
  if (memcmp(p, rgba, 4) != 0) {
    printf("%s: pixel %d,%d of %s is %u,%u,%u,%u, expected %u,%u,%u,%u\n", g_appName, x, y, what, p[0], p[1], p[2],
           p[3], rgba[0], rgba[1], rgba[2], rgba[3]);
    appFail("pixel check", 0);
  }
}

/* A new OpenGL ES 3.1 context (asked for by major and minor version), current on `surface`. */
static inline EGLContext appCurrentEs31Context(const SAppDisplay* d, EGLSurface surface) {
  const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
  EGLContext c = eglCreateContext(d->display, d->config, EGL_NO_CONTEXT, version);
  if (c == EGL_NO_CONTEXT) appFail("eglCreateContext", (unsigned)eglGetError());
  appCheckEgl(eglMakeCurrent(d->display, surface, surface, c), "eglMakeCurrent");
  return c;
}

/* Writes the pixels to `path` when it is not null. */
static inline void appWritePixels(const char* path, const unsigned char* pixels, size_t n) {
  FILE* f;
  if (!path) return;
  f = fopen(path, "wb");
  if (!f || fwrite(pixels, 1, n, f) != n) appFail("writing the pixel file", 0);
  fclose(f);
}

/* A function fetched through eglGetProcAddress, as applications fetch extension functions; the
 * program fails when the name is unknown. With a list X(TYPE, NAME): APP_FUNCTION_POINTER
 * declares p_NAME, APP_FETCH_FUNCTION fills it. */
#ifndef APP_DEV_NAMES
static inline void appFetch(void** slot, const char* name) {
  *slot = (void*)eglGetProcAddress(name);
  if (!*slot) appFail(name, 0);
}
#define APP_FUNCTION_POINTER(TYPE, NAME) static TYPE p_##NAME;
#define APP_FETCH_FUNCTION(TYPE, NAME) appFetch((void**)&p_##NAME, #NAME);
#endif

/* A new buffer bound to GL_ARRAY_BUFFER, filled only through a write mapping (the mapbuffer
 * extension's functions as the program fetched them). */
static inline GLuint appBufferThroughMapping(const void* bytes, GLsizeiptr n, void* (*map)(GLenum, GLenum),
                                             GLboolean (*unmap)(GLenum)) {
  GLuint buffer = 0;
  void* mapped;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, n, NULL, GL_STATIC_DRAW);
  mapped = map(GL_ARRAY_BUFFER, 0x88B9 /* GL_WRITE_ONLY_OES */);
  if (!mapped) appFail("glMapBufferOES", glGetError());
  memcpy(mapped, bytes, (size_t)n);
  if (!unmap(GL_ARRAY_BUFFER)) appFail("glUnmapBufferOES", glGetError());
  return buffer;
}

/* The line a test compares for each frame: its number and the hash of its pixels. */
static inline void appFrameLine(int frame, const unsigned char* pixels, size_t n) {
  printf("%s: frame %d hash %08x\n", g_appName, frame, (unsigned)appHash(pixels, n));
}

/* The four texels of a 2x2 texture (red, green / blue, white, bottom row first) on a quad over
 * the middle half of a 64x64 surface, tinted with red 1 or 0 (the red channel kept or dropped). */
static inline void appExpectTintedQuad(const unsigned char* pixels, int width, float red) {
  const unsigned char r = (unsigned char)(red * 255);
  const unsigned char tl[4] = {0, 0, 255, 255};
  const unsigned char bl[4] = {r, 0, 0, 255};
  const unsigned char br[4] = {0, 255, 0, 255};
  const unsigned char tr[4] = {r, 255, 255, 255};
  appExpectPixel(pixels, width, 20, 20, bl, "the quad's lower left texel");
  appExpectPixel(pixels, width, 43, 20, br, "the quad's lower right texel");
  appExpectPixel(pixels, width, 20, 43, tl, "the quad's upper left texel");
  appExpectPixel(pixels, width, 43, 43, tr, "the quad's upper right texel");
}

/* Releases the context, the surface and the display. */
static inline void appClose(const SAppDisplay* d, EGLSurface surface, EGLContext context) {
  appCheckEgl(eglMakeCurrent(d->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  appCheckEgl(eglDestroyContext(d->display, context), "eglDestroyContext");
  appCheckEgl(eglDestroySurface(d->display, surface), "eglDestroySurface");
  appCheckEgl(eglTerminate(d->display), "eglTerminate");
}

/* The frame count from argv[1] (default 3, at most 1000). */
static inline int appFrames(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 3;
  if (n < 1 || n > 1000) appFail("frame count out of 1..1000", (unsigned)n);
  return n;
}

/* With a step folder (null: none), stops before frame `frame` > 0: creates "atN" there (N the
 * frame) and goes on once "goN" exists, so that a test can act between two frames. The program
 * fails after 30 s without it. */
static inline void appStep(const char* folder, int frame) {
  char at[4096], go[4096];
  FILE* f;
  int i;
  if (!folder || frame < 1) return;
  snprintf(at, sizeof at, "%s/at%d", folder, frame);
  snprintf(go, sizeof go, "%s/go%d", folder, frame);
  f = fopen(at, "w");
  if (!f) appFail("creating the step file", (unsigned)frame);
  fclose(f);
  for (i = 0; i < 30000 && access(go, F_OK) != 0; ++i) usleep(1000);
  if (access(go, F_OK) != 0) appFail("waiting for the next step", (unsigned)frame);
}

#ifdef __cplusplus
}
#endif

#endif
