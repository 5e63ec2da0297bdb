// Forwarding of one standard API call to a libMOXTrace entry function, for the test wrapper
// libraries. Values pass unchanged: a handle or pointer keeps its bits, an integer its width.
#pragma once

#include <type_traits>

namespace moxwrap {

// One value as the parameter (or result) type on the other side.
template <class To, class From>
inline To pass(From v) {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else {
    static_assert(sizeof(To) == sizeof(From), "a forwarded value would change its width");
    if constexpr (std::is_pointer_v<To> || std::is_pointer_v<From>) {
      // Handles, pointers and callbacks: the entry functions spell some of them differently
      // (void* for EGLDisplay, long for EGLNativeDisplayType, int* for a const EGLint*).
      return (To)v;  // NOLINT: the one cast that covers pointer, integer and const changes
    } else {
      return static_cast<To>(v);
    }
  }
}

// Calls an entry function with the caller's arguments passed to its parameter types and hands
// its result back as Ret: forwardTo<Ret>(&egl::getDisplay)(display_id).
template <class Ret, class ERet, class... EParams>
struct SForward {
  ERet (*entry)(EParams...);

  template <class... A>
  Ret operator()(A... args) const {
    static_assert(sizeof...(A) == sizeof...(EParams), "the entry function takes other parameters");
    if constexpr (std::is_void_v<Ret>) {
      static_assert(std::is_void_v<ERet>, "the entry function returns a value the API does not");
      entry(pass<EParams>(args)...);
    } else {
      return pass<Ret>(entry(pass<EParams>(args)...));
    }
  }
};

template <class Ret, class ERet, class... EParams>
inline SForward<Ret, ERet, EParams...> forwardTo(ERet (*entry)(EParams...)) {
  return {entry};
}

}  // namespace moxwrap
