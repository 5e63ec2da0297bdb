// The one EGL tracker, owned by the trace writer: follows the application's successful EGL
// calls into the model of egl::State. The tracking events arrive with the EGL layer.
#pragma once

#include "State.h"

namespace egl {

class Tracker : public State {
 public:
  Tracker();
  ~Tracker() override;
};

}  // namespace egl
