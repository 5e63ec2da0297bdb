#include "Tracker.h"

namespace egl {

Tracker::Tracker() = default;

Tracker::~Tracker() = default;

}  // namespace egl
