/* A program that links EGL only and opens its OpenGL ES library by soname with dlopen once its
 * context is current, as toolkits and test frameworks do: libGLESv1_CM.so.1 (built with APP_ES1)
 * or libGLESv2.so.2. Every GL function comes from dlsym on that library. Per frame on a 64x64
 * pbuffer: a clear and a flat-coloured triangle, colours changing with the frame, read back and
 * checked at known places.
 *   late_open_gles1|late_open_gles2 [frames [pixel file [object file]]]
 * Prints one line per frame (hash of the pixels) and a last line; writes the last frame's RGBA
 * pixels to the pixel file and the path of every object loaded at the end to the object file,
 * when named. Exit code 0 when every check held. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>

#include <GLES/gl.h>

#include "AppCommon.h"

#ifdef APP_ES1
const char* g_appName = "late_open_gles1";
#define APP_GL_LIBRARY "libGLESv1_CM.so.1"
#else
const char* g_appName = "late_open_gles2";
#define APP_GL_LIBRARY "libGLESv2.so.2"
#endif

enum { kSize = 64 };

/* The functions each version fetches: OpenGL ES 2 those of the plain OpenGL ES 2 programs. */
#ifdef APP_ES1
typedef void(GL_APIENTRY* PFNAPPENUMPROC)(GLenum); /* client states, the shade model */
typedef void(GL_APIENTRY* PFNAPPVERTEXPOINTERPROC)(GLint, GLenum, GLsizei, const void*);
typedef void(GL_APIENTRY* PFNAPPCOLOR4FPROC)(GLfloat, GLfloat, GLfloat, GLfloat);
#define APP_LATE_FUNCTIONS(X)                                                                          \
  X(PFNGLGETERRORPROC, glGetError) X(PFNGLGETSTRINGPROC, glGetString) X(PFNGLDISABLEPROC, glDisable)   \
  X(PFNGLCLEARCOLORPROC, glClearColor) X(PFNGLCLEARPROC, glClear) X(PFNGLDRAWARRAYSPROC, glDrawArrays) \
  X(PFNGLREADPIXELSPROC, glReadPixels) X(PFNAPPENUMPROC, glEnableClientState)                   \
  X(PFNAPPENUMPROC, glDisableClientState) X(PFNAPPVERTEXPOINTERPROC, glVertexPointer)           \
  X(PFNAPPCOLOR4FPROC, glColor4f) X(PFNAPPENUMPROC, glShadeModel)
#else
#include "AppFunctionLists.h"
#define APP_LATE_FUNCTIONS(X) \
  APP_GLES_FUNCTIONS(X) X(PFNGLGETSTRINGPROC, glGetString) X(PFNGLDISABLEPROC, glDisable)
#endif

#define APP_LATE_FIELD(TYPE, NAME) TYPE NAME;
static struct {
  APP_LATE_FUNCTIONS(APP_LATE_FIELD)
} gl;

static void appOpenGl(void) {
  void* library = dlopen(APP_GL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("%s: FAILED opening %s: %s\n", g_appName, APP_GL_LIBRARY, dlerror());
    exit(1);
  }
#define APP_LATE_FETCH(TYPE, NAME) \
  if (!(gl.NAME = (TYPE)dlsym(library, #NAME))) appFail("finding " #NAME, 0);
  APP_LATE_FUNCTIONS(APP_LATE_FETCH)
}

/* A triangle over the lower left half of the surface. */
static const GLfloat kTriangle[] = {-0.75f, -0.75f, 0.75f, -0.75f, -0.75f, 0.75f};

#ifdef APP_ES1
static void appSetUp(void) {
  gl.glShadeModel(GL_FLAT);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glVertexPointer(2, GL_FLOAT, 0, kTriangle);
}
static void appTriangleColour(const GLfloat rgba[4]) { gl.glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]); }
static void appTearDown(void) { gl.glDisableClientState(GL_VERTEX_ARRAY); }
#else
static GLint s_colour = -1;
static void appSetUp(void) {
  static const char* const vs = "attribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
  static const char* const fs = "precision mediump float;\nuniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n";
  const char* const sources[2] = {vs, fs};
  const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  GLuint program = gl.glCreateProgram();
  GLint ok = 0, position;
  int i;
  for (i = 0; i < 2; ++i) {
    GLuint shader = gl.glCreateShader(types[i]);
    gl.glShaderSource(shader, 1, &sources[i], NULL);
    gl.glCompileShader(shader);
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) appFail("shader compilation", types[i]);
    gl.glAttachShader(program, shader);
  }
  gl.glLinkProgram(program);
  gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) appFail("program link", program);
  gl.glUseProgram(program);
  s_colour = gl.glGetUniformLocation(program, "colour");
  position = gl.glGetAttribLocation(program, "position");
  if (position < 0) appFail("the position attribute", 0);
  gl.glVertexAttribPointer((GLuint)position, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gl.glEnableVertexAttribArray((GLuint)position);
}
static void appTriangleColour(const GLfloat rgba[4]) { gl.glUniform4f(s_colour, rgba[0], rgba[1], rgba[2], rgba[3]); }
static void appTearDown(void) {}
#endif

static int appListObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  if (info->dlpi_name && info->dlpi_name[0]) fprintf((FILE*)data, "%s\n", info->dlpi_name);
  return 0;
}

static void appWriteObjects(const char* path) {
  FILE* f;
  if (!path) return;
  f = fopen(path, "w");
  if (!f) appFail("writing the object file", 0);
  dl_iterate_phdr(appListObject, f);
  fclose(f);
}

int main(int argc, char** argv) {
  const int frames = appFrames(argc, argv);
  const char* pixelFile = argc > 2 ? argv[2] : NULL;
  static unsigned char pixels[kSize * kSize * 4];
#ifdef APP_ES1
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES_BIT);
  const EGLint version = 1;
#else
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES2_BIT);
  const EGLint version = 2;
#endif
  EGLSurface surface = appPbuffer(&d, kSize, kSize);
  EGLContext context = appContext(&d, version, EGL_NO_CONTEXT);
  const GLubyte* glVersion;
  GLenum error;
  int f;

  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  appOpenGl();
  glVersion = gl.glGetString(GL_VERSION);
  if (!glVersion || strncmp((const char*)glVersion, version == 1 ? "OpenGL ES-CM 1." : "OpenGL ES ", version == 1 ? 15 : 10))
    appFail("a context of the version asked for", 0);
  gl.glDisable(GL_DITHER);
  appSetUp();
  if ((error = gl.glGetError()) != GL_NO_ERROR) appFail("setting up", error);

  for (f = 0; f < frames; ++f) {
    /* Whole 255ths, so that the stored bytes are exact. */
    const unsigned char clear[4] = {(unsigned char)(10 + 20 * (f % 12)), 64, 128, 255};
    const unsigned char inside[4] = {255, (unsigned char)(f % 2 ? 0 : 255), 0, 255};
    const GLfloat colour[4] = {1.0f, f % 2 ? 0.0f : 1.0f, 0.0f, 1.0f};
    gl.glClearColor(clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    appTriangleColour(colour);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if ((error = gl.glGetError()) != GL_NO_ERROR) appFail("drawing", error);
    appExpectPixel(pixels, kSize, 12, 12, inside, "the triangle");
    appExpectPixel(pixels, kSize, 60, 60, clear, "the cleared corner");
    appFrameLine(f, pixels, sizeof pixels);
    appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  }
  appWritePixels(pixelFile, pixels, sizeof pixels);
  appTearDown();
  appWriteObjects(argc > 3 ? argv[3] : NULL);
  appClose(&d, surface, context);
  printf("%s: %d frames drawn through %s, every check held\n", g_appName, frames, APP_GL_LIBRARY);
  return 0;
}
