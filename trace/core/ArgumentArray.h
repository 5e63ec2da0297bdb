// The argument array that a recorder hands to the per-call decision and the profiler: element 0
// points at a 32-bit count of the call's parameters, then one element per parameter in API
// order, pointing at the recorder's own copy of it. With kPointerByValue a pointer parameter's
// element is the pointer itself instead of the address of its copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

template <bool kPointerByValue, class... Ts>
class CArgumentArray {
 public:
  explicit CArgumentArray(const Ts&... args) : m_values(args...) { build(std::index_sequence_for<Ts...>()); }
  CArgumentArray(const CArgumentArray&) = delete;
  CArgumentArray& operator=(const CArgumentArray&) = delete;

  const void* const* vector() const { return m_vector; }

 private:
  template <size_t... I>
  void build(std::index_sequence<I...>) {
    m_vector[0] = &m_count;
    ((m_vector[I + 1] = element(std::get<I>(m_values))), ...);
  }
  template <class T>
  const void* element(const T& local) const {
    if constexpr (std::is_pointer<T>::value && kPointerByValue) {
      return reinterpret_cast<const void*>(local);
    } else {
      return &local;
    }
  }

  int32_t m_count = static_cast<int32_t>(sizeof...(Ts));
  std::tuple<Ts...> m_values;
  const void* m_vector[sizeof...(Ts) + 1];
};
