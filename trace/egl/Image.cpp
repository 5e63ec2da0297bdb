/*
 * Builds an image model that copies whichever attribute list it is given; the list passed as null
 * leaves its copy empty.
 */
#include "trace/egl/Image.h"

namespace egl {

Image::Image(void* handle_, void* display_, void* context_, uint32_t target_, void* buffer_, const int* attribList,
             const long* attribList64, uint32_t createCallId_)
    : handle(handle_),
      display(display_),
      context(context_),
      target(target_),
      buffer(buffer_),
      attributesKHR(attribList),
      attributes(attribList64),
      createCallId(createCallId_) {}

}  // namespace egl
