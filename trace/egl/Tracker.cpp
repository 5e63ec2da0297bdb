#include "trace/egl/Tracker.h"

#include <EGL/egl.h>

#include <map>
#include <vector>

#include "MOXTraceCore.h"
#include "core_call_ids.h"
#include "trace/egl/EglHost.h"
#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/Image.h"
#include "trace/egl/Records.h"
#include "trace/egl/Surface.h"
#include "trace/egl/Sync.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles2/Es2ContextState.h"

namespace egl {

namespace {

// A destroyed model that is still bound to a thread waits for the make-current that releases
// it; any other is deleted now. A waiting model keeps its map entry (it is still part of the
// EGL state) unless `leaveMap` says its display is being emptied.
void retireContext(Display& d, Context* c, bool leaveMap) {
  if (c->current) {
    c->destroyPending = true;
    if (leaveMap && d.getContext(c->handle) == c) d.removeContext(c->handle);
    return;
  }
  if (d.getContext(c->handle) == c) d.removeContext(c->handle);
  delete c;
}

void retireSurface(Display& d, Surface* s, bool leaveMap) {
  if (s->boundCount > 0) {
    s->destroyPending = true;
    if (leaveMap && d.getSurface(s->handle) == s) d.removeSurface(s->handle);
    return;
  }
  if (d.getSurface(s->handle) == s) d.removeSurface(s->handle);
  delete s;
}

// Stores a new model under its handle. An entry already there is one whose destruction the
// tracker did not see (it was not tracked then); it is retired like a destroyed one.
template <class Map, class Retire>
void insertModel(Display& d, Map& map, typename Map::mapped_type model, Retire retire) {
  auto it = map.find(model->handle);
  if (it != map.end()) {
    auto old = it->second;
    map.erase(it);
    retire(d, old, true);
  }
  map[model->handle] = model;
}

template <class Map>
void insertOwned(Map& map, typename Map::mapped_type model) {
  auto it = map.find(model->handle);
  if (it != map.end()) {
    delete it->second;
    map.erase(it);
  }
  map[model->handle] = model;
}

// Hands a new model to its display's map under the lock; without a known display it is dropped.
template <typename Map>
void adoptIntoDisplay(const State& state, CriticalSection& lock, void* display, Map Display::*map,
                      typename Map::mapped_type model) {
  CriticalSection::Locker locker(&lock);
  Display* d = state.getDisplay(display);
  if (!d) {
    delete model;
    return;
  }
  insertOwned(d->*map, model);
}

// Viewport and scissor box sizes of a context's first make-current come from its draw
// surface: the window's size noted at creation, else the driver's size of the surface.
void seedViewport(Context& c, Surface& draw) {
  int32_t width = draw.width, height = draw.height;
  if (!draw.hasSize) {
    EGLint w = 0, h = 0;
    SEglHost* host = EglHost();
    host->eglQuerySurface(draw.display, draw.handle, EGL_WIDTH, &w);
    host->eglQuerySurface(draw.display, draw.handle, EGL_HEIGHT, &h);
    width = w;
    height = h;
  }
  if (c.es1State) {
    c.es1State->m_viewport[2] = c.es1State->m_scissorBox[2] = width;
    c.es1State->m_viewport[3] = c.es1State->m_scissorBox[3] = height;
  } else if (c.es2State) {
    c.es2State->viewport[2] = c.es2State->scissorBox[2] = width;
    c.es2State->viewport[3] = c.es2State->scissorBox[3] = height;
  }
}

}  // namespace

Tracker::Tracker() { clientExtensions.Initialise(EglHost()->eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS)); }

Tracker::~Tracker() = default;

std::atomic<Tracker*> g_madeTracker{nullptr};

Tracker& MakeTracker() {
  static Tracker s_tracker;
  g_madeTracker.store(&s_tracker, std::memory_order_release);
  return s_tracker;
}

namespace {

// The current context's tracker of one API; a missing context or tracker is told, with the
// likely cause.
template <class GlState>
GlState* currentState(GlState* Context::*tracker, const char* api) {
  Context* context = GetTracker().getCurrentContext();
  if (!context) {
    MoxPrint("Failed to retrieve the %s state as there is no current context (we may crash)", api);
    MoxPrint(
        "This can occur if an OpenGL ES call is made on a thread without a current context or the EGL "
        "calls aren't going through MOXTrace's libEGL");
    return nullptr;
  }
  if (!(context->*tracker)) {
    MoxPrint("Failed to retrieve the %s state (we may crash)", api);
    MoxPrint("This can occur if the current context was created without a valid context version");
    return nullptr;
  }
  return context->*tracker;
}

}  // namespace

CEs2ContextState* GetEs2State() { return currentState(&Context::es2State, "OpenGL ES 2"); }

CFFContextState* GetEs1State() { return currentState(&Context::es1State, "OpenGL ES 1"); }

void WriteState() { GetTracker().write(); }

void WriteThreadState() {
  if (const State::ThreadState* state = GetTracker().getThreadState()) state->write();
}

void Tracker::track(const Initialize& e) {
  if (!e.display) return;
  Display* d;
  {
    CriticalSection::Locker locker(&lock);
    auto it = displays.find(e.display);
    if (it != displays.end()) {
      d = it->second;
    } else {
      d = new Display;
      d->handle = e.display;
      d->lock = &lock;
      displays[e.display] = d;
    }
  }
  d->initialised = true;
  d->extensions.Initialise(EglHost()->eglQueryString(e.display, EGL_EXTENSIONS));
}

// Every model of the display goes. Contexts and surfaces still bound to a thread leave the
// maps but live until the make-current that releases them, so no thread state is left
// pointing at a deleted model.
void Tracker::track(const Terminate& e) {
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  if (!d) return;
  d->initialised = false;
  std::map<void*, Context*> contexts;
  contexts.swap(d->contexts);
  for (auto& entry : contexts) retireContext(*d, entry.second, true);
  std::vector<Surface*> surfaces;
  for (auto& entry : d->windowSurfaces) surfaces.push_back(entry.second);
  for (auto& entry : d->pixmapSurfaces) surfaces.push_back(entry.second);
  for (auto& entry : d->pbufferSurfaces) surfaces.push_back(entry.second);
  d->windowSurfaces.clear();
  d->pixmapSurfaces.clear();
  d->pbufferSurfaces.clear();
  for (Surface* s : surfaces) retireSurface(*d, s, true);
  for (auto& entry : d->images) delete entry.second;
  d->images.clear();
  for (auto& entry : d->syncs) delete entry.second;
  d->syncs.clear();
}

void Tracker::track(const CreateContext& e) {
  const ThreadState* ts = getThreadState();
  const uint32_t api = ts ? ts->api : EGL_OPENGL_ES_API;
  // A context made without a configuration takes its API from what the display offers.
  const bool es3 = !e.config && displayOffersEs3(e.display);
  Context* c = new Context(e.result, e.display, e.config, e.shareContext, api, e.attribList, e.configAttributes, es3);

  // Share-group references are plain counts: link under the lock that guards every other
  // change to them (context deletion).
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  if (!d) {
    // A display the library never saw initialised has no model to hold the context.
    delete c;
    return;
  }
  Context* share = d->getContext(e.shareContext);
  // A share context of the other tracker kind has no set to join; the context gets its own.
  if (c->es1State) {
    if (share && share->es1State) {
      c->es1State->m_resources = share->es1State->m_resources;
    } else {
      c->es1State->m_resources = SharedPtr<CFFContextState::SEs1Resources>(new CFFContextState::SEs1Resources);
    }
  } else {
    if (share && share->es2State) {
      c->es2State->linkResources(share->es2State->resources());
    } else {
      c->es2State->initResources();
    }
  }
  insertModel(*d, d->contexts, c, retireContext);
}

void Tracker::track(const DestroyContext& e) {
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  Context* c = d ? d->getContext(e.context) : nullptr;
  if (c) retireContext(*d, c, false);
}

void Tracker::releaseBindings(ThreadState& ts) {
  Context* context = ts.context;
  Surface* read = ts.readSurface;
  Surface* draw = ts.drawSurface;
  if (context) context->current = false;
  if (read && read->boundCount > 0) --read->boundCount;
  if (draw && draw->boundCount > 0) --draw->boundCount;
  ts.context = nullptr;
  ts.readSurface = nullptr;
  ts.drawSurface = nullptr;
}

void Tracker::track(const MakeCurrent& e) {
  ThreadState* ts = getThreadState();
  if (!ts) return;
  Display* previousDisplay = ts->display;
  Context* previousContext = ts->context;
  Surface* previousRead = ts->readSurface;
  Surface* previousDraw = ts->drawSurface;

  Context* context = nullptr;
  Surface* read = nullptr;
  Surface* draw = nullptr;
  Display* d;
  {
    CriticalSection::Locker locker(&lock);
    d = getDisplay(e.display);
    if (d) {
      context = d->getContext(e.context);
      read = d->getSurface(e.read);
      draw = d->getSurface(e.draw);
    }
    releaseBindings(*ts);
    if (context) context->current = true;
    if (read) ++read->boundCount;
    if (draw) ++draw->boundCount;

    // What was destroyed while bound goes once nothing binds it any more. Removal checks
    // that the map entry is still this model, since a retired model has left its map.
    if (previousContext && previousContext->destroyPending && !previousContext->current) {
      if (previousDisplay && previousDisplay->getContext(previousContext->handle) == previousContext) {
        previousDisplay->removeContext(previousContext->handle);
      }
      delete previousContext;
    }
    if (previousRead && previousRead->destroyPending && previousRead->boundCount == 0) {
      if (previousDisplay && previousDisplay->getSurface(previousRead->handle) == previousRead) {
        previousDisplay->removeSurface(previousRead->handle);
      }
      delete previousRead;
    }
    if (previousDraw && previousDraw != previousRead && previousDraw->destroyPending && previousDraw->boundCount == 0) {
      if (previousDisplay && previousDisplay->getSurface(previousDraw->handle) == previousDraw) {
        previousDisplay->removeSurface(previousDraw->handle);
      }
      delete previousDraw;
    }
  }

  if (context && draw && !context->initialised) seedViewport(*context, *draw);
  ts->display = d;
  ts->context = context;
  ts->drawSurface = draw;
  ts->readSurface = read;
}

void Tracker::track(const BindAPI& e) {
  if (ThreadState* ts = getThreadState()) ts->api = e.api;
}

// eglReleaseThread releases the thread's current context and surfaces as a make-current to
// nothing does, so their bindings are dropped (and what waited for that, deleted) before the
// thread state returns to its initial values.
void Tracker::track(const ReleaseThread&) {
  ThreadState* ts = getThreadState();
  if (!ts) return;
  MakeCurrent none{EGL_SUCCESS, EGL_TRUE, nullptr, nullptr, nullptr, nullptr};
  track(none);
  *ts = ThreadState();
}

void Tracker::track(const SwapInterval& e) {
  ThreadState* ts = getThreadState();
  if (ts && ts->drawSurface) ts->drawSurface->swapInterval = e.interval;
}

void Tracker::track(const CreateWindowSurface& e) {
  Surface* s = new WindowSurface(e.result, e.display, e.config, e.attribList, e.configAttributes, e.window,
                                 e.width, e.height);
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  if (!d) {
    delete s;
    return;
  }
  insertModel(*d, d->windowSurfaces, static_cast<WindowSurface*>(s), retireSurface);
}

void Tracker::track(const CreatePixmapSurface& e) {
  PixmapSurface* s = new PixmapSurface(e.result, e.display, e.config, e.attribList, e.pixmap);
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  if (!d) {
    delete s;
    return;
  }
  insertModel(*d, d->pixmapSurfaces, s, retireSurface);
}

void Tracker::track(const CreatePbufferSurface& e) {
  PbufferSurface* s = new PbufferSurface(e.result, e.display, e.config, e.attribList, e.configAttributes);
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  if (!d) {
    delete s;
    return;
  }
  insertModel(*d, d->pbufferSurfaces, s, retireSurface);
}

void Tracker::track(const DestroySurface& e) {
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  Surface* s = d ? d->getSurface(e.surface) : nullptr;
  if (s) retireSurface(*d, s, false);
}

void Tracker::track(const SurfaceAttrib& e) {
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  Surface* s = d ? d->getSurface(e.surface) : nullptr;
  if (s) s->surfaceAttributes[e.attribute] = e.value;
}

void Tracker::track(const BindTexImage&) {}

void Tracker::track(const ReleaseTexImage&) {}

void Tracker::track(const CreateSync& e) {
  adoptIntoDisplay(*this, lock, e.display, &Display::syncs, new Sync(e.result, e.type, e.attribList));
}

void Tracker::track(const DestroySync& e) {
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  Sync* s = d ? d->getSync(e.sync) : nullptr;
  if (!s) return;
  d->removeSync(e.sync);
  delete s;
}

void Tracker::track(const CreateImage& e) {
  adoptIntoDisplay(*this, lock, e.display, &Display::images,
                   new Image(e.result, e.display, e.context, e.target, e.buffer, nullptr, e.attribList, CallId::Egl::eglCreateImage));
}

void Tracker::track(const CreateImageKHR& e) {
  adoptIntoDisplay(*this, lock, e.display, &Display::images,
                   new Image(e.result, e.display, e.context, e.target, e.buffer, e.attribList, nullptr, CallId::Egl::eglCreateImageKHR));
}

void Tracker::track(const DestroyImageBase& e) {
  CriticalSection::Locker locker(&lock);
  Display* d = getDisplay(e.display);
  Image* image = d ? d->getImage(e.image) : nullptr;
  if (!image) return;
  d->removeImage(e.image);
  delete image;
}

}  // namespace egl
