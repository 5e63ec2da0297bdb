// The one EGL tracker, owned by the trace writer: follows the application's successful EGL
// calls (record mode only) into the model of egl::State. One track overload per event.
#pragma once

#include "trace/egl/State.h"
#include "trace/ext/EGLExtensionLoader.h"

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

}  // namespace egl
