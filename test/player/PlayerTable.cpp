// The call table expanded from the generated rows: every OpenGL ES 1.1, 2.0-3.2 and extension
// call with a call id, with an invoker that casts the decoded values to the prototype's types.
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
// The OpenGL ES 1 types the OpenGL ES 2+ headers do not declare.
typedef khronos_int32_t GLclampx;
#include <GLES/glplatform.h>
#include <GLES/glext.h>

#include "trace/ext/VendorExt.h"

#include <cstring>
#include <type_traits>

#include "Player.h"

namespace moxplay {

namespace {

// A decoded value as the prototype's parameter type: pointers are the value itself, floats the
// bit pattern of the low four bytes, integers truncated.
template <typename T>
T playerArg(uint64_t v) {
  if constexpr (std::is_pointer<T>::value) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(v));
  } else if constexpr (std::is_floating_point<T>::value) {
    float f;
    uint32_t bits = static_cast<uint32_t>(v);
    std::memcpy(&f, &bits, 4);
    return static_cast<T>(f);
  } else {
    return static_cast<T>(v);
  }
}

template <typename T>
uint64_t playerResult(T v) {
  if constexpr (std::is_pointer<T>::value)
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v));
  else
    return static_cast<uint64_t>(v);
}

}  // namespace

const std::map<uint16_t, SCall>& callTable() {
  static const std::map<uint16_t, SCall> s_table = [] {
    std::map<uint16_t, SCall> t;
#define PLAYER_CALL(ID, NAME, API, KIND, RESULT, RESULT_SPACE, FLAGS, FIELDS, INVOKER) \
  t.emplace(ID, SCall{ID, NAME, API, KIND, RESULT, RESULT_SPACE, FLAGS, FIELDS, INVOKER});
#include "player_calls.inc"
    return t;
  }();
  return s_table;
}

}  // namespace moxplay
