// The EGL world as the recorder models it: the per-thread EGL state and the display models.
// Only the surface that the trace writer relies on is here so far; the EGL layer fills in the
// models, the per-thread bindings and the snapshot writers.
#pragma once

#include <cstdint>
#include <map>

#include "ThreadLocalPointer.h"

namespace egl {

class Context;
class Display;

class State {
 public:
  // One thread's EGL state, created on first use.
  struct ThreadState {
    int32_t error = 0x3000;  // EGL_SUCCESS
    uint32_t api = 0x30A0;   // EGL_OPENGL_ES_API
    Display* display = nullptr;
    Context* context = nullptr;

    // Writes this thread's bindings as synthetic EGL calls. Nothing yet: the EGL layer's
    // records are not there, so a late-started trace carries an empty snapshot.
    void write() const;
  };

  State();
  virtual ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The calling thread's state, created with the initial values; null only without memory.
  ThreadState* getThreadState() const;
  // The calling thread's current context. None yet: make-current tracking is not there.
  Context* getCurrentContext() const;
  // Writes the whole EGL state as synthetic calls. Nothing yet (see ThreadState::write).
  void write() const;

 protected:
  mutable ThreadLocalPointer<ThreadState> threadState;
  std::map<void*, Display*> displays;
};

}  // namespace egl
