// The EGL part of the profiler's shadow: displays, contexts and their share groups as the EGL
// records report them, what each thread has current, and the swap interval. A context destroyed
// while current goes when its thread lets it go.
#include "trace/profiler/Profiler.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdlib>
#include <cstring>

#include "trace/egl/EglHost.h"
#include "Thread.h"
#include "ThreadBlock.h"
#include "trace/egl/Records.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/profiler/ProfilerInternal.h"

using namespace ProfilerDetail;

// Mirrors the application's EGL calls into m_displays; the track methods do nothing while
// render-state overrides are off. A display has to be recorded before its contexts, because a
// context created on an unknown display is dropped. Making a context current points the thread's
// m_Current into these records and sets the context's ownerThread. While that is set, destroying
// the context only marks it, and the next MakeCurrent on the owning thread that picks another
// context frees it. Contexts in one share group hold a counted SResources, and map changes are
// made under CThreadBlock.
void CProfiler::track(const egl::GetDisplay& call) {
  if (!m_renderstateOverride || !call.result) return;
  CThreadBlock lock;
  if (!m_displays.count(call.result)) m_displays.emplace(call.result, new SDisplay());
}

void CProfiler::track(const egl::Initialize& call) {
  if (!m_renderstateOverride || !call.display) return;
  CThreadBlock lock;
  // Terminate erases the record, and EGL allows the display to be initialised again, so it is put
  // back here without another GetDisplay.
  if (!m_displays.count(call.display)) m_displays.emplace(call.display, new SDisplay());
}

void CProfiler::track(const egl::Terminate& call) {
  if (!m_renderstateOverride) return;
  CThreadBlock lock;
  auto found = m_displays.find(call.display);
  if (found == m_displays.end()) return;
  SDisplay* display = found->second;
  // The null display keeps removeContext from erasing entries of the map this loop is walking.
  for (auto& context : display->contexts) removeContext(nullptr, context.first, context.second);
  m_displays.erase(found);
  delete display;
  // A thread whose current context went with the display must not follow its pointers.
  if (m_Current.owner == this && m_Current.display == display) {
    m_Current.display = nullptr;
    m_Current.context = nullptr;
    m_Current.previousContext = nullptr;
  }
}

void CProfiler::track(const egl::CreateContext& call) {
  if (!m_renderstateOverride || !call.result) return;
  uint32_t api = 0;
  SEglHost* egl = EglHost();
  const char* version = egl->eglQueryString(call.display, EGL_VERSION);
  // strtod stops at the first character that is not part of a number, so "1.4 Vendor" gives 1.4.
  // With an older EGL or a failed query, api stays 0, meaning OpenGL ES 1; client 3 gives 2.
  if (version && strtod(version, nullptr) >= 1.3) {
    EGLint client = 0;
    if (egl->eglQueryContext(call.display, call.result, EGL_CONTEXT_CLIENT_VERSION, &client) && client >= 2 &&
        client <= 3)
      api = static_cast<uint32_t>(client - 1);
  }
  // Reading the error resets it, so a failure of the queries above does not reach the
  // application's next eglGetError.
  egl->eglGetError();
  CThreadBlock lock;
  auto display = m_displays.find(call.display);
  if (display == m_displays.end()) return;
  SContext* context = new SContext();
  context->api = api;
  context->shareContext = call.shareContext;
  auto share = call.shareContext ? display->second->contexts.find(call.shareContext) : display->second->contexts.end();
  context->resources = share != display->second->contexts.end() ? share->second->resources : new SResources();
  ++context->resources->shareCount;
  auto old = display->second->contexts.find(call.result);
  // A handle the driver reuses replaces the stale record. The new context has already counted
  // itself into its group, so a group both use survives this removal.
  if (old != display->second->contexts.end()) removeContext(nullptr, old->first, old->second);
  display->second->contexts[call.result] = context;
}

void CProfiler::track(const egl::MakeCurrent& call) {
  if (!m_renderstateOverride) return;
  MakeCurrent(call.display, call.context);
  SContext* context = m_Current.context;
  // 0xFFFFFFFF marks a binding not yet read. Later binds by the application would hide the default
  // framebuffer, so a value once stored is kept.
  if (context && context->api >= 1 && context->api <= 3 && context->defaultFramebuffer == 0xFFFFFFFFu) {
    GLint binding = 0;
    PPHost()->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    drainGlErrors(false);
    context->defaultFramebuffer = static_cast<uint32_t>(binding);
  }
  InitialiseOffscreenTriangle(context);
}

void CProfiler::track(const egl::DestroyContext& call) {
  if (!m_renderstateOverride) return;
  DestroyContext(call.display, call.context);
}

void CProfiler::track(const egl::SwapInterval& call) {
  if (m_renderstateOverride) m_swapInterval = static_cast<uint32_t>(call.interval);
}

void CProfiler::MakeCurrent(void* displayHandle, void* contextHandle) {
  CThreadBlock lock;
  SCurrent& current = m_Current;
  if (current.owner != this) {
    current = SCurrent();
    current.owner = this;
  }
  if (SContext* old = current.context) {
    old->ownerThread = 0;
    // Rebinding the same display and context keeps a marked context; ownerThread is set again
    // further down.
    if (old->destroyPending && (displayHandle != current.displayHandle || contextHandle != current.contextHandle)) {
      // Destroyed while current: it goes now that the thread lets it go.
      if (current.display) removeContext(current.display, current.contextHandle, old);
      old = nullptr;
      // Cleared so that previousContext below does not take the freed pointer.
      current.context = nullptr;
    }
  }
  current.previousContextHandle = current.contextHandle;
  current.previousContext = current.context;
  current.context = nullptr;
  auto display = m_displays.find(displayHandle);
  current.displayHandle = displayHandle;
  current.display = display != m_displays.end() ? display->second : nullptr;
  current.contextHandle = contextHandle;
  if (current.display && contextHandle) {
    auto context = current.display->contexts.find(contextHandle);
    if (context != current.display->contexts.end()) {
      current.context = context->second;
      current.context->ownerThread = Thread::threadId();
    }
  }
}

void CProfiler::DestroyContext(void* displayHandle, void* contextHandle) {
  if (!displayHandle || !contextHandle) return;
  CThreadBlock lock;
  auto display = m_displays.find(displayHandle);
  if (display == m_displays.end()) return;
  auto context = display->second->contexts.find(contextHandle);
  if (context == display->second->contexts.end()) return;
  // A context current on some thread, this one included, is still reached through that thread's
  // pointers. It stays in the map until MakeCurrent removes it.
  if (context->second->ownerThread != 0) {
    context->second->destroyPending = true;
    return;
  }
  if (m_Current.owner == this && m_Current.previousContext == context->second) m_Current.previousContext = nullptr;
  removeContext(display->second, contextHandle, context->second);
}

// Frees a context (taking it out of `display` when given) and its share group with the last
// context using it; the driver objects went with the driver's contexts.
void CProfiler::removeContext(SDisplay* display, void* handle, SContext* context) {
  if (display) display->contexts.erase(handle);
  if (SResources* resources = context->resources) {
    // With two sharing contexts the count goes from 2 to 1 and the records stay; the last removal
    // reaches 0 and frees them.
    if (--resources->shareCount == 0) {
      for (auto& p : resources->programs) delete p.second;
      for (auto& s : resources->shaders) delete s.second;
      for (auto& f : resources->fbos) delete f.second;
      for (auto& t : resources->textures) delete t.second;
      delete resources;
    }
  }
  delete context;
}
