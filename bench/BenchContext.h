// The application side of the Mesa benchmarks: the library configured to record into /dev/null
// (the configuration file lives only while it is read), and a 16 x 16 OpenGL ES pbuffer context
// made current through the library's egl:: entry functions, so that the recorders find their
// context model. Run with EGL_PLATFORM=surfaceless.
#pragma once

#include <EGL/egl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"

namespace moxbench {

// Builds the configuration in record mode; false when it could not be written.
inline bool configureRecording() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/moxbenchXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data()) || chdir(name.data()) != 0) return false;
  FILE* f = fopen("moxtraceconfig.json", "w");
  const bool written = f && fputs(R"({"*": {"Debug": {"Level": 0}, "Tracing": {"OutputFilename": "/dev/null"}}})", f) >= 0;
  if (f) fclose(f);
  if (written) CTraceConfig::getData()->m_mode = 2;
  unlink("moxtraceconfig.json");
  return chdir("/") == 0 && rmdir(name.data()) == 0 && written;
}

// Makes a context current through the library: renderable is the EGL_RENDERABLE_TYPE bit,
// contextAttribs eglCreateContext's list; false when Mesa gives none.
inline bool makeCurrent(int renderable, const int* contextAttribs) {
  void* display = egl::getDisplay(0);
  int major = 0, minor = 0;
  if (!display || !egl::initialize(display, &major, &minor) || !egl::bindAPI(EGL_OPENGL_ES_API)) return false;
  const int configAttribs[] = {EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  void* config = nullptr;
  int count = 0;
  if (!egl::chooseConfig(display, configAttribs, &config, 1, &count) || count != 1) return false;
  void* context = egl::createContext(display, config, nullptr, contextAttribs);
  const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
  return context && surface && egl::makeCurrent(display, surface, surface, context);
}

// An OpenGL ES 3 context.
inline bool makeCurrentEs3() {
  const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  return makeCurrent(EGL_OPENGL_ES3_BIT, contextAttribs);
}

// A program of these two stages, linked and made current through the library's gles:: entry
// functions.
inline GLuint useProgram(const char* vertexShader, const char* fragmentShader) {
  const GLuint program = gles::createProgram();
  for (GLenum type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
    const char* source = type == GL_VERTEX_SHADER ? vertexShader : fragmentShader;
    const GLuint shader = gles::createShader(type);
    gles::shaderSource(shader, 1, &source, nullptr);
    gles::compileShader(shader);
    gles::attachShader(program, shader);
  }
  gles::linkProgram(program);
  gles::useProgram(program);
  return program;
}

}  // namespace moxbench
