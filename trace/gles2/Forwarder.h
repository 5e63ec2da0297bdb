// Forwarders stand in for recorders that are not written yet: they call the driver, record
// nothing, and leave the driver's error where the recorders' own error check would put it.
#pragma once

#include <GLES3/gl32.h>

#include <type_traits>

#include "core_call_ids.h"

namespace gles {
namespace fwd {

// Takes the error the driver raised in a forwarded call and hands it to Es2::setFakeHostError,
// so that the next recorder does not take it for its own and the application's glGetError still
// sees it.
void handOverDriverError();

// What the forwarder of glGetError answers: the forwarders drain the driver's error after every
// call, so the application is told the first error kept since its last glGetError, or the
// driver's own answer when none is kept.
GLenum keptOrDriverError(GLenum driverAnswer);

// Calls the driver through `call` and hands over its error; returns the driver's result.
template <int Id, class F>
inline auto forward(F&& call) -> decltype(call()) {
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    handOverDriverError();
  } else {
    auto result = call();
    if constexpr (Id == CallId::Gles::glGetError) {  // its own answer is the error
      return keptOrDriverError(result);
    } else {
      handOverDriverError();
      return result;
    }
  }
}

}  // namespace fwd
}  // namespace gles
