// The one EGL tracker of the process: follows the application's successful EGL calls (record
// mode only) into the model of egl::State. One track overload per event.
#pragma once

#include <atomic>

#include "trace/egl/State.h"
#include "trace/ext/EGLExtensionLoader.h"

class CEs2ContextState;
class CFFContextState;

namespace egl {

// The events: argument records of the entry functions (trace/egl/Records.h).
struct Initialize;
struct Terminate;
struct CreateContext;
struct DestroyContext;
struct MakeCurrent;
struct BindAPI;
struct ReleaseThread;
struct SwapInterval;
struct CreateWindowSurface;
struct CreatePixmapSurface;
struct CreatePbufferSurface;
struct DestroySurface;
struct SurfaceAttrib;
struct BindTexImage;
struct ReleaseTexImage;
struct CreateSync;
struct DestroySync;
struct CreateImage;
struct CreateImageKHR;
struct DestroyImageBase;

class Tracker : public State {
 public:
  // Reads the client extension string of the host EGL.
  Tracker();
  ~Tracker() override;

  void track(const Initialize& e);
  void track(const Terminate& e);
  void track(const CreateContext& e);
  void track(const DestroyContext& e);
  void track(const MakeCurrent& e);
  void track(const BindAPI& e);
  void track(const ReleaseThread& e);
  void track(const SwapInterval& e);
  void track(const CreateWindowSurface& e);
  void track(const CreatePixmapSurface& e);
  void track(const CreatePbufferSurface& e);
  void track(const DestroySurface& e);
  void track(const SurfaceAttrib& e);
  void track(const BindTexImage& e);
  void track(const ReleaseTexImage& e);
  void track(const CreateSync& e);
  void track(const DestroySync& e);
  void track(const CreateImage& e);
  void track(const CreateImageKHR& e);
  void track(const DestroyImageBase& e);

  EGLClientExtensions clientExtensions;

 private:
  // Drops the thread's bindings (current flag, bound counts); under the lock.
  void releaseBindings(ThreadState& ts);
};

// The tracker, created by the first caller and destroyed at exit. Every OpenGL ES recorder asks
// for it to find the current context.
Tracker& MakeTracker();
extern std::atomic<Tracker*> g_madeTracker;  // set once made, never cleared
inline Tracker& GetTracker() {
  Tracker* made = g_madeTracker.load(std::memory_order_acquire);
  return made ? *made : MakeTracker();
}

// The client version (1 to 3) of the context the calling thread made current in profile mode, 0
// for none: profile mode keeps no model, so getCurrentContext() has nothing there.
unsigned ProfiledClientVersion();

// The current context's state tracker, or null (with a message) when there is none.
CEs2ContextState* GetEs2State();
CFFContextState* GetEs1State();

// What the trace writer asks of the model, inside the snapshot window it holds: the whole EGL
// state (every context with its GL state, then the calling thread's bindings), and the calling
// thread's bindings alone.
void WriteState();
void WriteThreadState();

}  // namespace egl
