// The EGL model writing itself into the trace as synthetic calls when recording starts late:
// each record in the format of the live recorder of its call (trace/egl/Entry.cpp), error
// EGL_SUCCESS, EGL_TRUE where the call returns a boolean. Lists come from the models' copies.
// Surface attributes set with eglSurfaceAttrib, EGL images and syncs are not written.
#include <EGL/egl.h>

#include <map>
#include <set>

#include "CriticalSection.h"
#include "core_call_ids.h"
#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/Image.h"
#include "trace/egl/Records.h"
#include "trace/egl/State.h"
#include "trace/egl/Surface.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles2/Es2ContextState.h"

namespace egl {

void State::write() const {
  CriticalSection::Locker locker(&lock);
  // Displays terminated meanwhile are written too: their eglInitialize alone.
  for (const auto& entry : displays) entry.second->write();
  if (const ThreadState* ts = getThreadState()) ts->write();
}

void State::ThreadState::write() const {
  BindAPI bind{EGL_SUCCESS, EGL_TRUE, api};
  writeSnapshotRecord(bind);
  if (!display || !context) return;
  MakeCurrent current{EGL_SUCCESS,
                      EGL_TRUE,
                      display->handle,
                      drawSurface ? drawSurface->handle : nullptr,
                      readSurface ? readSurface->handle : nullptr,
                      context->handle};
  writeSnapshotRecord(current);
  if (!drawSurface) return;
  SwapInterval interval{EGL_SUCCESS, EGL_TRUE, display->handle, drawSurface->swapInterval};
  writeSnapshotRecord(interval);
}

namespace {

// The share group a context belongs to: its tracker's resource set.
const void* groupOf(const Context& c) {
  if (c.es2State) return c.es2State->resources().get();
  if (c.es1State) return c.es1State->m_resources.get();
  return nullptr;
}

// Writes the contexts in handle order, except that a context is preceded by the context it
// shares with: a player can only join a group whose member it has already created. A context
// whose share context is gone names the group's first context written instead, or none.
class ContextOrder {
 public:
  explicit ContextOrder(const std::map<void*, Context*>& contexts) : m_contexts(contexts) {}

  void writeAll() {
    for (const auto& entry : m_contexts) write(entry.second);
  }

 private:
  void write(Context* c) {
    if (!m_visited.insert(c).second) return;
    const void* group = groupOf(*c);
    auto it = m_contexts.find(c->shareContext);
    Context* share = it != m_contexts.end() && it->second != c ? it->second : nullptr;
    // A handle reused by a context outside the group is not the one shared with.
    if (share && (!group || groupOf(*share) != group)) share = nullptr;
    if (share) write(share);
    void* named = nullptr;
    if (share && m_written.count(share)) {
      named = share->handle;
    } else if (group) {
      auto first = m_firstOfGroup.find(group);
      if (first != m_firstOfGroup.end()) named = first->second;
    }
    c->write(named);
    m_written.insert(c);
    if (group) m_firstOfGroup.emplace(group, c->handle);
  }

  const std::map<void*, Context*>& m_contexts;
  std::set<const Context*> m_visited;
  std::set<const Context*> m_written;
  std::map<const void*, void*> m_firstOfGroup;
};

}  // namespace

void Display::write() const {
  Initialize initialize{EGL_SUCCESS, EGL_TRUE, handle, nullptr, nullptr};
  writeSnapshotRecord(initialize);
  // Surfaces follow all contexts, so the contexts' own make-current records carry none.
  ContextOrder(contexts).writeAll();
  for (const auto& entry : windowSurfaces) entry.second->write();
  for (const auto& entry : pixmapSurfaces) entry.second->write();
  for (const auto& entry : pbufferSurfaces) entry.second->write();
}

void Context::write(void* writtenShareContext) {
  CreateContext create{EGL_SUCCESS,           handle,          display, config, writtenShareContext,
                       attributes.list(), configAttributes};
  writeSnapshotRecord(create);
  if (!initialised) return;
  MakeCurrent current{EGL_SUCCESS, EGL_TRUE, display, nullptr, nullptr, handle};
  writeSnapshotRecord(current);
  if (api == 1) {
    if (es1State) es1State->writeAsCalls();
  } else if (es2State) {
    es2State->writeAsCalls2(extensions);
  }
}

void WindowSurface::write() const {
  CreateWindowSurface create{EGL_SUCCESS,       handle,           display, config, nativeHandle, attributes.list(),
                             configAttributes, width, height};
  writeSnapshotRecord(create);
}

void PixmapSurface::write() const {
  // The record's writer reads the configuration's attributes from the driver.
  CreatePixmapSurface create{EGL_SUCCESS, handle, display, config, nativeHandle, attributes.list(), {}};
  writeSnapshotRecord(create);
}

void PbufferSurface::write() const {
  CreatePbufferSurface create{EGL_SUCCESS, handle, display, config, attributes.list(), configAttributes};
  writeSnapshotRecord(create);
}

void Image::write() const {
  if (createCallId == CallId::Egl::eglCreateImageKHR) {
    CreateImageKHR create{EGL_SUCCESS, handle, display, context, target, buffer, attributesKHR.list()};
    writeSnapshotRecord(create);
  } else if (createCallId == CallId::Egl::eglCreateImage) {
    CreateImage create{EGL_SUCCESS, handle, display, context, target, buffer, attributes.list()};
    writeSnapshotRecord(create);
  }
}

}  // namespace egl
