// The EGL world as the recorder models it: the per-thread EGL state (error, bound API, current
// display, context and surfaces) and the display models, keyed by the driver's handles.
#pragma once

#include <cstdint>
#include <map>

#include "CriticalSection.h"
#include "ThreadLocalPointer.h"

namespace egl {

class Context;
class Display;
class Surface;

class State {
 public:
  // One thread's EGL state, created on first use. It points at models that the displays own.
  struct ThreadState {
    int32_t error = 0x3000;  // EGL_SUCCESS
    uint32_t api = 0x30A0;   // EGL_OPENGL_ES_API
    Display* display = nullptr;
    Context* context = nullptr;
    Surface* drawSurface = nullptr;
    Surface* readSurface = nullptr;

    ThreadState() = default;
    ThreadState(const ThreadState&) = default;
    ThreadState& operator=(const ThreadState&) = default;
    ~ThreadState();  // deleted on its thread (at exit, or with its State): forgets the cached pointer

    // Writes this thread's bindings as synthetic EGL calls: its bound API, its current context
    // and surfaces, the draw surface's swap interval.
    void write() const;
  };

  State();
  // Deletes the display models with everything they own.
  virtual ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The calling thread's state, created with the initial values; null only without memory.
  // Every OpenGL ES recorder asks for it: the state of the State asked last is cached per
  // thread, so that the shared key's map is searched once per thread.
  ThreadState* getThreadState() const { return t_owner == this ? t_state : findThreadState(); }

  // Per-thread values; none of these takes the lock.
  int getError() const;
  void setError(int error);
  Display* getCurrentDisplay() const;
  // How every OpenGL ES recorder finds its context's state tracker.
  Context* getCurrentContext() const {
    const ThreadState* state = getThreadState();
    return state ? state->context : nullptr;
  }

  // The display model of a handle; null for a null handle or one not in the map.
  Display* getDisplay(void* display) const;

  // Writes the whole EGL state as synthetic calls: every display with its contexts (and their
  // GL state) and surfaces, then the calling thread's bindings. Holds the lock throughout, so no
  // model is deleted under the walk; called under the global lock (lock order: global, then
  // this one).
  void write() const;

 protected:
  ThreadState* findThreadState() const;

  // __thread: constant-initialised, so reading them needs no per-thread initialisation check.
  static __thread const State* t_owner __attribute__((tls_model("initial-exec")));
  static __thread ThreadState* t_state __attribute__((tls_model("initial-exec")));
  mutable ThreadLocalPointer<ThreadState> threadState;
  std::map<void*, Display*> displays;
  // Guards the display map and every display's maps and binding counts against concurrent
  // change; re-entrant. Lookups take it too, so that they never walk a map being changed.
  mutable CriticalSection lock;
};

}  // namespace egl
