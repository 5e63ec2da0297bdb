// A ten-frame program on a headless EGL display (run with EGL_PLATFORM=surfaceless) that makes
// every EGL and OpenGL ES call through the library's egl:: and gles:: entry functions. Each
// frame clears the 32x16 pbuffer to a colour of its own, reads the pixels back into
// "frame<N>.bin" and swaps. It also prints what eglGetProcAddress handed out, as "key=value"
// lines, and "done" after the last frame.
#include <EGL/egl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"

namespace {

constexpr int kWidth = 32, kHeight = 16, kFrames = 10;

int fail(const char* what) {
  fprintf(stderr, "mox_frames: %s\n", what);
  return 1;
}

// The file of the object that holds an address, or "(none)".
std::string objectOf(const void* p) {
  Dl_info info{};
  if (!p || !dladdr(p, &info) || !info.dli_fname) return "(none)";
  return info.dli_fname;
}

}  // namespace

int main() {
  void* display = egl::getDisplay(0);
  if (!display || !egl::initialize(display, nullptr, nullptr)) return fail("no display");
  // A repeated initialisation of the same display.
  if (!egl::initialize(display, nullptr, nullptr)) return fail("second eglInitialize failed");
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                         EGL_RED_SIZE,     8,               EGL_ALPHA_SIZE,      8,
                         EGL_NONE};
  void* config = nullptr;
  int n = 0;
  if (!egl::chooseConfig(display, attribs, &config, 1, &n) || n != 1) return fail("no configuration");
  const int surfaceAttribs[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
  void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
  egl::bindAPI(EGL_OPENGL_ES_API);
  const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(display, config, nullptr, contextAttribs);
  if (!surface || !context) return fail("no surface or context");
  if (!egl::makeCurrent(display, surface, surface, context)) return fail("eglMakeCurrent failed");
  // Made current again: no second information record.
  if (!egl::makeCurrent(display, surface, surface, context)) return fail("second eglMakeCurrent failed");

  const void* traced = reinterpret_cast<const void*>(egl::getProcAddress("glDrawArraysInstanced"));
  printf("drawArraysInstanced=%s\n", objectOf(traced).c_str());
  printf("isEntry=%d\n", traced == reinterpret_cast<const void*>(&gles::drawArraysInstanced) ? 1 : 0);
  printf("unknownEgl=%s\n", egl::getProcAddress("eglNoSuchFunctionMOX") ? "non-null" : "null");
  fflush(stdout);

  // The application's own pack state, which a framebuffer grab must neither use nor change: a
  // row length, skips and a bound pack buffer would send its pixels elsewhere.
  GLuint packBuffer = 0;
  gles::genBuffers(1, &packBuffer);
  gles::bindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
  const std::vector<unsigned char> sentinel(4096, 0x5A);
  gles::bufferData(GL_PIXEL_PACK_BUFFER, sentinel.size(), sentinel.data(), GL_STATIC_READ);
  gles::bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  const GLenum packNames[] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
                              GL_PIXEL_PACK_BUFFER_BINDING};
  const GLint packValues[] = {8, 64, 3, 5, static_cast<GLint>(packBuffer)};
  std::vector<unsigned char> pixels(kWidth * kHeight * 4);
  for (int frame = 0; frame < kFrames; ++frame) {
    gles::clearColor(frame / 10.0f, 1.0f - frame / 10.0f, 0.5f, 1.0f);
    gles::clear(GL_COLOR_BUFFER_BIT);
    gles::readPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const std::string name = "frame" + std::to_string(frame) + ".bin";
    if (FILE* f = fopen(name.c_str(), "wb")) {
      fwrite(pixels.data(), 1, pixels.size(), f);
      fclose(f);
    }
    gles::pixelStorei(GL_PACK_ALIGNMENT, 8);
    gles::pixelStorei(GL_PACK_ROW_LENGTH, 64);
    gles::pixelStorei(GL_PACK_SKIP_ROWS, 3);
    gles::pixelStorei(GL_PACK_SKIP_PIXELS, 5);
    gles::bindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    egl::swapBuffers(display, surface);
    for (size_t i = 0; i < sizeof packNames / sizeof packNames[0]; ++i) {
      GLint value = -1;
      gles::getIntegerv(packNames[i], &value);
      if (value != packValues[i]) return fail("the pack state changed");
    }
    if (gles::getError() != GL_NO_ERROR) return fail("an error was left for the application");
    const void* mapped = gles::mapBufferRange(GL_PIXEL_PACK_BUFFER, 0, sentinel.size(), GL_MAP_READ_BIT);
    if (!mapped || memcmp(mapped, sentinel.data(), sentinel.size()) != 0) return fail("the pack buffer was written");
    gles::unmapBuffer(GL_PIXEL_PACK_BUFFER);
    // Back to tightly packed rows in client memory for the program's own read.
    gles::bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gles::pixelStorei(GL_PACK_ALIGNMENT, 4);
    gles::pixelStorei(GL_PACK_ROW_LENGTH, 0);
    gles::pixelStorei(GL_PACK_SKIP_ROWS, 0);
    gles::pixelStorei(GL_PACK_SKIP_PIXELS, 0);
  }
  gles::deleteBuffers(1, &packBuffer);
  egl::makeCurrent(display, nullptr, nullptr, nullptr);
  egl::destroyContext(display, context);
  egl::destroySurface(display, surface);
  egl::terminate(display);
  printf("done\n");
  return 0;
}
