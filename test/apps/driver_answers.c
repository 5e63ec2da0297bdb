/* What a program is told by EGL and OpenGL ES, one case per run, chosen by argv[1]:
 *   strings-client-first    the client extension string, then the display's extension and version
 *                           strings; then, as a windowing library does, an OpenGL ES 3 context
 *                           when the display lists EGL_KHR_create_context
 *   strings-display-first   the same with the display's strings asked first
 *   untraced-gl LIBGLES     after a make-current and both errors, a failing glEnable called
 *                           straight into LIBGLES (dlopen), then glGetError twice
 *   untraced-egl LIBEGL     a failing eglGetConfigs called straight into LIBEGL on a display not
 *                           yet initialised, then eglGetError twice
 *   refused-list            eglCreateContext with the list {0xffff0000, EGL_NONE} ending a
 *                           readable page (the next one is not)
 *   no-config               an OpenGL ES 3 context without a configuration, current without
 *                           surfaces, a few OpenGL ES 3 calls
 *   quiet                   an OpenGL ES 3.1 context on a pbuffer: make-current, a texture, two
 *                           frames, each step followed by both errors
 * Each step prints "driver_answers: WHAT gl 0x.. egl 0x...." where errors are asked for.
 * Built with APP_ES1 against libGLESv1_CM, only untraced-gl, in an OpenGL ES 1 context. */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#ifndef APP_ES1
#include <GLES3/gl31.h>
#endif
#include <dlfcn.h>
#include <sys/mman.h>

#include "AppCommon.h"

const char* g_appName = "driver_answers";

#ifdef APP_ES1
enum { kRenderable = EGL_OPENGL_ES_BIT, kVersion = 1 };
#else
enum { kRenderable = EGL_OPENGL_ES2_BIT, kVersion = 2 };
#endif

static void errors(const char* what) {
  const unsigned gl = (unsigned)glGetError();
  const unsigned egl = (unsigned)eglGetError();
  printf("%s: %s gl 0x%x egl 0x%x\n", g_appName, what, gl, egl);
}

static void* openLibrary(const char* path) {
  void* lib = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : NULL;
  if (!lib) appFail("dlopen", 0);
  return lib;
}

#ifndef APP_ES1
static void printString(const char* what, const char* s) { printf("%s: %s %s\n", g_appName, what, s ? s : "(null)"); }

static int listsName(const char* list, const char* name) {
  const size_t n = strlen(name);
  const char* p = list;
  while (p && (p = strstr(p, name)) != NULL) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return 1;
    p += n;
  }
  return 0;
}

static void strings(int clientFirst) {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  const char* client = NULL;
  const char* extensions;
  EGLint count = 0;
  EGLConfig config;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, 0x40, EGL_NONE};
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  if (clientFirst) client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  appCheckEgl(eglInitialize(display, NULL, NULL), "eglInitialize");
  extensions = eglQueryString(display, EGL_EXTENSIONS);
  printString("display version", eglQueryString(display, EGL_VERSION));
  if (!clientFirst) client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  printString("client extensions", client);
  printString("display extensions", extensions);
  if (!listsName(extensions, "EGL_KHR_create_context")) {
    printf("%s: the display lacks EGL_KHR_create_context\n", g_appName);
  } else {
    EGLContext context;
    appCheckEgl(eglChooseConfig(display, configAttribs, &config, 1, &count), "eglChooseConfig");
    if (count < 1) appFail("no OpenGL ES 3 configuration", 0);
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    printf("%s: OpenGL ES 3 context %s\n", g_appName, context != EGL_NO_CONTEXT ? "created" : "refused");
  }
  eglTerminate(display);
}

#endif

static void untracedGl(const char* path) {
  void* lib = openLibrary(path);
  void (*enable)(GLenum) = (void (*)(GLenum))dlsym(lib, "glEnable");
  SAppDisplay d = appOpenDisplay(kRenderable);
  EGLSurface surface = appPbuffer(&d, 16, 16);
  EGLContext context = appContext(&d, kVersion, EGL_NO_CONTEXT);
  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  errors("make-current");
  if (!enable) appFail("dlsym glEnable", 0);
  enable(0x1234);
  printf("%s: gl errors 0x%x", g_appName, (unsigned)glGetError());
  printf(" 0x%x\n", (unsigned)glGetError());
  appClose(&d, surface, context);
}

#ifndef APP_ES1
static void untracedEgl(const char* path) {
  void* lib = openLibrary(path);
  EGLBoolean (*getConfigs)(EGLDisplay, EGLConfig*, EGLint, EGLint*) =
      (EGLBoolean(*)(EGLDisplay, EGLConfig*, EGLint, EGLint*))dlsym(lib, "eglGetConfigs");
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint count = 0;
  if (!getConfigs) appFail("dlsym eglGetConfigs", 0);
  if (getConfigs(display, NULL, 0, &count)) appFail("eglGetConfigs on a display not initialised", 0);
  printf("%s: egl errors 0x%x", g_appName, (unsigned)eglGetError());
  printf(" 0x%x\n", (unsigned)eglGetError());
}

static void refusedList(void) {
  const long page = sysconf(_SC_PAGESIZE);
  SAppDisplay d = appOpenDisplay(EGL_OPENGL_ES2_BIT);
  char* pages = (char*)mmap(NULL, (size_t)(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EGLint* list;
  EGLContext context;
  if (pages == MAP_FAILED || mprotect(pages + page, (size_t)page, PROT_NONE) != 0) appFail("mapping the pages", 0);
  list = (EGLint*)(pages + page) - 2;
  list[0] = (EGLint)0xffff0000;
  list[1] = EGL_NONE;
  context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, list);
  printf("%s: context %s error 0x%x\n", g_appName, context == EGL_NO_CONTEXT ? "none" : "made",
         (unsigned)eglGetError());
  eglTerminate(d.display);
}

static void noConfig(void) {
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLContext context;
  GLuint vao = 0, buffer = 0;
  GLint major = 0;
  appCheckEgl(eglInitialize(display, NULL, NULL), "eglInitialize");
  appCheckEgl(eglBindAPI(EGL_OPENGL_ES_API), "eglBindAPI");
  context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (context == EGL_NO_CONTEXT) appFail("eglCreateContext without a configuration", (unsigned)eglGetError());
  appCheckEgl(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context), "eglMakeCurrent");
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, 64, NULL, GL_STATIC_DRAW);
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  printf("%s: major version %d\n", g_appName, major);
  errors("no-config calls");
  appCheckEgl(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "eglMakeCurrent");
  appCheckEgl(eglDestroyContext(display, context), "eglDestroyContext");
  appCheckEgl(eglTerminate(display), "eglTerminate");
}

static void quiet(void) {
  const unsigned char texels[4 * 4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255};
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
  SAppDisplay d = appOpenDisplay(0x40 /* EGL_OPENGL_ES3_BIT */);
  EGLSurface surface = appPbuffer(&d, 16, 16);
  EGLContext context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, attribs);
  GLuint texture = 0;
  if (context == EGL_NO_CONTEXT) appFail("eglCreateContext", (unsigned)eglGetError());
  appCheckEgl(eglMakeCurrent(d.display, surface, surface, context), "eglMakeCurrent");
  errors("make-current");
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  errors("texture");
  appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  errors("frame 0 swapped");
  glClear(GL_COLOR_BUFFER_BIT);
  appCheckEgl(eglSwapBuffers(d.display, surface), "eglSwapBuffers");
  errors("frame 1 swapped");
  appClose(&d, surface, context);
}

#endif

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  const char* arg = argc > 2 ? argv[2] : NULL;
  if (strcmp(what, "untraced-gl") == 0) {
    untracedGl(arg);
#ifndef APP_ES1
  } else if (strcmp(what, "strings-client-first") == 0) {
    strings(1);
  } else if (strcmp(what, "strings-display-first") == 0) {
    strings(0);
  } else if (strcmp(what, "untraced-egl") == 0) {
    untracedEgl(arg);
  } else if (strcmp(what, "refused-list") == 0) {
    refusedList();
  } else if (strcmp(what, "no-config") == 0) {
    noConfig();
  } else if (strcmp(what, "quiet") == 0) {
    quiet();
#endif
  } else {
    appFail("unknown case", 0);
  }
  printf("%s: done\n", g_appName);
  return 0;
}
