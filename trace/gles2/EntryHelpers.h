// Pieces shared by the expansions of the entry functions and of the forwarders.
#pragma once

#include <type_traits>

#define MOX_GLES_CAT(a, b) MOX_GLES_CAT_(a, b)
#define MOX_GLES_CAT_(a, b) a##b

namespace gles {
namespace detail {

// Stores what `call` returns in the record's `result`; a record of a void function has none.
template <class T, class F>
inline void store(T& record, F&& call) {
  if constexpr (std::is_void_v<decltype(call())>)
    call();
  else
    record.result = call();
}

// The record's `result`, or nothing for a void function.
template <class R, class T>
inline R resultOf(T& record) {
  if constexpr (!std::is_void_v<R>) return record.result;
}

}  // namespace detail
}  // namespace gles
