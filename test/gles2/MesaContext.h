// A headless OpenGL ES 3.1 context (3.`minorVersion` when given) on Mesa's surfaceless platform,
// current on the calling thread for the object's lifetime. The test links EGL itself; the library
// reaches the same driver through its host tables.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace moxtest {

// The constructor obtains the display, config, context and surface in turn and returns at the
// first step that fails, leaving the handles of later steps at their EGL_NO_ values. ok() is true
// only when the final eglMakeCurrent succeeded, so callers check it before their first GL call.
// The destructor tests the same handles, so a half-built object is torn down only as far as it
// got.
class MesaContext {
 public:
  explicit MesaContext(EGLint minorVersion = 1) {
    m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor)) return;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                    EGL_RED_SIZE,        8,                  EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches and then reports a count of 0, hence the
    // second test.
    if (!eglChooseConfig(m_display, configAttribs, &config, 1, &count) || count < 1) return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minorVersion, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttribs);
    if (m_context == EGL_NO_CONTEXT) return;
    const EGLint pbufferAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, config, pbufferAttribs);
    m_current = m_surface != EGL_NO_SURFACE && eglMakeCurrent(m_display, m_surface, m_surface, m_context);
  }
  ~MesaContext() {
    if (m_display == EGL_NO_DISPLAY) return;
    // EGL defers destroying a context or surface that is still current, so both are released
    // first.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    eglTerminate(m_display);
  }
  // A copy would destroy the same handles and terminate the display twice.
  MesaContext(const MesaContext&) = delete;
  MesaContext& operator=(const MesaContext&) = delete;

  bool ok() const { return m_current; }

 private:
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_context = EGL_NO_CONTEXT;
  EGLSurface m_surface = EGL_NO_SURFACE;
  bool m_current = false;
};

}  // namespace moxtest
