// The recording set-up of a benchmark that is itself the application: a configuration that
// records to /dev/null in a temporary working directory, and a 16x16 pbuffer context of one
// OpenGL ES version made current through the library's egl:: entry functions (Mesa underneath,
// run with EGL_PLATFORM=surfaceless).
#pragma once

#include <EGL/egl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trace/core/TraceConfig.h"
#include "trace/egl/Records.h"

class CBenchSession {
 public:
  // renderable: the EGL_RENDERABLE_TYPE bit; contextAttribs: eglCreateContext's list.
  CBenchSession(int renderable, const int* contextAttribs) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/moxbenchXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return;
    m_dir = name.data();
    if (chdir(m_dir.c_str()) != 0) return;
    FILE* f = fopen("moxtraceconfig.json", "w");
    if (!f) return;
    fputs(R"({"*": {"Debug": {"Level": 0}, "Tracing": {"OutputFilename": "/dev/null"}}})", f);
    fclose(f);
    CTraceConfig::getData()->m_mode = 2;

    void* display = egl::getDisplay(0);
    int major = 0, minor = 0;
    if (!display || !egl::initialize(display, &major, &minor) || !egl::bindAPI(EGL_OPENGL_ES_API)) return;
    const int configAttribs[] = {EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    void* config = nullptr;
    int count = 0;
    if (!egl::chooseConfig(display, configAttribs, &config, 1, &count) || count != 1) return;
    void* context = egl::createContext(display, config, nullptr, contextAttribs);
    const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
    m_current = context && surface && egl::makeCurrent(display, surface, surface, context);
  }
  ~CBenchSession() {
    if (m_dir.empty()) return;
    unlink((m_dir + "/moxtraceconfig.json").c_str());
    rmdir(m_dir.c_str());
  }
  CBenchSession(const CBenchSession&) = delete;
  CBenchSession& operator=(const CBenchSession&) = delete;

  bool current() const { return m_current; }

 private:
  std::string m_dir;
  bool m_current = false;
};
