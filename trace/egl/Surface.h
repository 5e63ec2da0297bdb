// Models of EGL surfaces. The three kinds share one field layout, so a lookup that may find
// any of them hands out the common base.
#pragma once

#include <cstdint>
#include <map>

#include "trace/egl/Helpers.h"

namespace egl {

class Surface {
 public:
  Surface(void* handle, void* display, void* config, const int* attribList,
          const AttributeList<int>& configAttributes, void* nativeHandle);
  virtual ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  uint32_t boundCount = 0;      // current draw and read bindings, counted separately
  bool destroyPending = false;  // destroyed while bound; deleted at the unbinding make-current
  void* handle;
  void* display;
  void* config;
  int32_t width = 0;   // window surfaces: the size right after creation; others carry none
  int32_t height = 0;
  bool hasSize = false;
  AttributeList<int> attributes;        // creation attribute list
  AttributeList<int> configAttributes;  // the configuration's attributes
  std::map<int32_t, int32_t> surfaceAttributes;  // values set with eglSurfaceAttrib
  int32_t swapInterval = 1;  // the EGL default until eglSwapInterval while this is drawn to
  void* nativeHandle;        // native window or pixmap; null for pbuffers
};

class WindowSurface : public Surface {
 public:
  WindowSurface(void* handle, void* display, void* config, const int* attribList,
                const AttributeList<int>& configAttributes, void* window, int32_t width, int32_t height);
  // eglCreateWindowSurface with the size noted at creation; a later growth of the window is
  // patched into the record (CTraceRecordManager::updateWindowDimensions).
  void write() const;
};

class PixmapSurface : public Surface {
 public:
  PixmapSurface(void* handle, void* display, void* config, const int* attribList, void* pixmap);
  // eglCreatePixmapSurface with the configuration's attributes read from the driver now.
  void write() const;
};

class PbufferSurface : public Surface {
 public:
  PbufferSurface(void* handle, void* display, void* config, const int* attribList,
                 const AttributeList<int>& configAttributes);
  void write() const;
};

}  // namespace egl
