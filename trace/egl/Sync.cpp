/*
 * Builds a sync model holding its own copy of attribList.
 */
#include "trace/egl/Sync.h"

namespace egl {

Sync::Sync(void* handle_, uint32_t type_, const long* attribList) : handle(handle_), type(type_), attributes(attribList) {}

}  // namespace egl
