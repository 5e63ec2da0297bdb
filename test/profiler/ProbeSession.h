// The profiled test programs' session: a pbuffer and a context of the asked OpenGL ES version
// made through the library's egl:: entry functions on Mesa, and pixels read through the host.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ProbeSteps.h"
#include "trace/profiler/Profiler.h"
#include "trace/gles2/Entry.h"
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

// Runs the steps from argv[2] on: "waitN" waits for the test, then calls glFlush so that the
// server's item changes are taken in; every other step goes to `scene`, which answers false for a
// step it does not know. The process's exit code.
inline int runSteps(int argc, char** argv, const std::function<bool(const std::string&)>& scene) {
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    if (step.compare(0, 4, "wait") == 0) {
      if (!waitStep(step)) return 4;
      gles::flush();
    } else if (!scene(step)) {
      fprintf(stderr, "unknown step %s\n", step.c_str());
      return 5;
    }
  }
  printf("app done\n");
  return 0;
}

}  // namespace probe
