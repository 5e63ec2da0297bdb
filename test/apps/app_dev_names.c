/* Fills the function pointers of AppDevNames.h from "libEGL.so" and "libGLESv2.so", opened by
 * name before main; the program ends with a FAILED line when a library or function is missing. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "AppDevNames.h"

extern const char* g_appName;

#define APP_DEFINE_POINTER(type, name) type name;
APP_EGL_FUNCTIONS(APP_DEFINE_POINTER)
APP_GLES_FUNCTIONS(APP_DEFINE_POINTER)

static void* appOpenLibrary(const char* name) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("%s: FAILED opening %s: %s\n", g_appName, name, dlerror());
    exit(1);
  }
  return library;
}

static void* appFunction(void* library, const char* name) {
  void* f = dlsym(library, name);
  if (!f) {
    printf("%s: FAILED finding %s\n", g_appName, name);
    exit(1);
  }
  return f;
}

__attribute__((constructor)) static void appOpenDevNames(void) {
  void* egl = appOpenLibrary("libEGL.so");
  void* gles = appOpenLibrary("libGLESv2.so");
#define APP_LOAD_EGL(type, name) name = (type)appFunction(egl, #name);
#define APP_LOAD_GLES(type, name) name = (type)appFunction(gles, #name);
  APP_EGL_FUNCTIONS(APP_LOAD_EGL)
  APP_GLES_FUNCTIONS(APP_LOAD_GLES)
}
