// Asks eglGetProcAddress, as an application linked with the system's EGL library does, for every
// name in the file of the second argument, one per line, with an OpenGL ES 3 context current; and asks the
// driver library named by the first argument the same. Prints, per name, one line
//   audit NAME DRIVER ANSWER
// DRIVER 1 when the driver knows the name, ANSWER the demangled function (without parameters)
// the returned pointer lies at, "null", or "unnamed" when no symbol covers it. Then makes one
// empty glDrawArrays through the pointer the look-up answers for it.
#include <EGL/egl.h>
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string symbolAt(const void* p) {
  if (!p) return "null";
  Dl_info info{};
  if (!dladdr(p, &info) || !info.dli_sname || info.dli_saddr != p) return "unnamed";
  int status = 0;
  char* text = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = status == 0 && text ? text : info.dli_sname;
  free(text);
  const size_t paren = name.find('(');
  return paren == std::string::npos ? name : name.substr(0, paren);
}

int fail(const char* what) {
  fprintf(stderr, "name_audit: %s failed (0x%x)\n", what, static_cast<unsigned>(eglGetError()));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: name_audit DRIVER_EGL_LIBRARY NAMES_FILE\n");
    return 2;
  }
  void* driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto driverLookUp = driver ? reinterpret_cast<decltype(&eglGetProcAddress)>(dlsym(driver, "eglGetProcAddress"))
                             : nullptr;
  if (!driverLookUp) {
    fprintf(stderr, "name_audit: %s has no eglGetProcAddress\n", argv[1]);
    return 2;
  }
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0, count = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return fail("eglInitialize");
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(display, attribs, &config, 1, &count) || count < 1)
    return fail("eglChooseConfig");
  const EGLint size[] = {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, size);
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
    return fail("making an OpenGL ES 3 context current");
  std::ifstream names(argv[2]);
  if (!names) {
    fprintf(stderr, "name_audit: cannot read %s\n", argv[2]);
    return 2;
  }
  for (std::string name; std::getline(names, name);) {
    if (name.empty()) continue;
    const bool known = driverLookUp(name.c_str()) != nullptr;
    const void* answer = reinterpret_cast<const void*>(eglGetProcAddress(name.c_str()));
    printf("audit %s %d %s\n", name.c_str(), known ? 1 : 0, symbolAt(answer).c_str());
  }
  // One call through a pointer the look-up handed out, in the OpenGL ES 3 context: an empty
  // draw of points.
  using DrawArrays = void (*)(unsigned mode, int first, int count);
  if (auto draw = reinterpret_cast<DrawArrays>(eglGetProcAddress("glDrawArrays"))) draw(0, 0, 0);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglDestroySurface(display, surface);
  eglTerminate(display);
  return 0;
}
