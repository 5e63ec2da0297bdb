// Model of an EGL sync made with eglCreateSync, owned by its display.
#pragma once

#include <cstdint>

#include "trace/egl/Helpers.h"

namespace egl {

class Sync {
 public:
  Sync(void* handle, uint32_t type, const long* attribList);
  Sync(const Sync&) = delete;
  Sync& operator=(const Sync&) = delete;

  void* handle;
  uint32_t type;
  AttributeList<long> attributes;
};

}  // namespace egl
