/*
 * Constructs the three surface kinds, each handing its handles and lists to the common base, which
 * keeps its own copies of the lists. Only window surfaces arrive with a size; for the others the
 * tracker asks the driver when it seeds a context's viewport.
 */
#include "trace/egl/Surface.h"

namespace egl {

Surface::Surface(void* handle_, void* display_, void* config_, const int* attribList,
                 const AttributeList<int>& configAttributes_, void* nativeHandle_)
    : handle(handle_),
      display(display_),
      config(config_),
      attributes(attribList),
      configAttributes(configAttributes_),
      nativeHandle(nativeHandle_) {}

Surface::~Surface() = default;

WindowSurface::WindowSurface(void* handle_, void* display_, void* config_, const int* attribList,
                             const AttributeList<int>& configAttributes_, void* window, int32_t width_,
                             int32_t height_)
    : Surface(handle_, display_, config_, attribList, configAttributes_, window) {
  width = width_;
  height = height_;
  // Set even for a 0 by 0 window, so seedViewport uses these values without a query.
  hasSize = true;
}

// The pixmap event carries no configuration attributes; its snapshot reads them afresh.
PixmapSurface::PixmapSurface(void* handle_, void* display_, void* config_, const int* attribList, void* pixmap)
    : Surface(handle_, display_, config_, attribList, AttributeList<int>(), pixmap) {}

// The configuration list is kept because the snapshot's create record is filled from it.
PbufferSurface::PbufferSurface(void* handle_, void* display_, void* config_, const int* attribList,
                               const AttributeList<int>& configAttributes_)
    : Surface(handle_, display_, config_, attribList, configAttributes_, nullptr) {}

}  // namespace egl
