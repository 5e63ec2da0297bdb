// Model of an EGL image, owned by its display.
#pragma once

#include <cstdint>

#include "trace/egl/Helpers.h"

namespace egl {

class ClientBuffer;

class Image {
 public:
  // attribList is the eglCreateImageKHR list, attribList64 the eglCreateImage one; the
  // other is null.
  Image(void* handle, void* display, void* context, uint32_t target, void* buffer, const int* attribList,
        const long* attribList64, uint32_t createCallId);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The creating call (eglCreateImageKHR or eglCreateImage) as a synthetic record. No snapshot
  // writer calls it: images are not part of a snapshot.
  void write() const;

  void* handle;
  ClientBuffer* clientBuffer = nullptr;  // the client buffer behind the image; not owned
  void* display;
  void* context;
  uint32_t target;
  void* buffer;
  AttributeList<int> attributesKHR;  // eglCreateImageKHR's list
  AttributeList<long> attributes;    // eglCreateImage's list
  uint32_t createCallId;             // eglCreateImage or eglCreateImageKHR
};

}  // namespace egl
