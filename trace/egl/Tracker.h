// The one EGL tracker, owned by the trace writer: follows the application's successful EGL
// calls (record mode only) into the model of egl::State. One track overload per event.
#pragma once

#include "trace/egl/Records.h"
#include "trace/egl/State.h"
#include "trace/ext/EGLExtensionLoader.h"

namespace egl {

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
  // Releases the thread's bindings and deletes what waited for that release; under the lock.
  void releaseBindings(ThreadState& ts);
  void insertSurface(Surface* surface, int kind);
};

}  // namespace egl
