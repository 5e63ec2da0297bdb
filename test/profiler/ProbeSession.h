// The profiled test programs' session: a pbuffer and a context of the asked OpenGL ES version
// made through the library's egl:: entry functions on Mesa, and pixels read through the host.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <string>

#include "trace/core/Profiler.h"
#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"
#include "trace/gles2/GLESPPHost.h"

namespace probe {

constexpr int kSize = 16;
inline void* g_display = nullptr;
inline void* g_config = nullptr;
inline void* g_context = nullptr;
inline void* g_surface = nullptr;

inline CProfiler* profiler() {
  CTraceConfig::SFunctionConfig config;
  CTraceConfig::getFunctionConfigNew(2041, config);
  return config.profiler;
}

inline bool session(int version) {
  g_display = egl::getDisplay(0);
  int major = 0, minor = 0;
  if (!g_display || !egl::initialize(g_display, &major, &minor)) return false;
  const int renderable = version == 1 ? EGL_OPENGL_ES_BIT : version == 2 ? EGL_OPENGL_ES2_BIT : 0x40;
  const int configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable, EGL_RED_SIZE, 8,
                               EGL_ALPHA_SIZE,   8, EGL_DEPTH_SIZE, 16, EGL_STENCIL_SIZE, 8, EGL_NONE};
  int count = 0;
  if (!egl::chooseConfig(g_display, configAttribs, &g_config, 1, &count) || count < 1) return false;
  egl::bindAPI(EGL_OPENGL_ES_API);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
  g_context = egl::createContext(g_display, g_config, nullptr, contextAttribs);
  const int surfaceAttribs[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
  g_surface = egl::createPbufferSurface(g_display, g_config, surfaceAttribs);
  return g_context && g_surface && egl::makeCurrent(g_display, g_surface, g_surface, g_context);
}

inline std::string rgba(const unsigned char* p) {
  return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
}

inline std::string pixelAt(int x, int y) {
  unsigned char p[4] = {};
  PPHost()->glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return rgba(p);
}

}  // namespace probe
