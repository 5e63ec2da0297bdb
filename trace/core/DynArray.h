// Growable array whose owner manages growth directly through the public fields.
#pragma once

#include <cstdint>

template <class T>
class DynArray {
 public:
  DynArray() : m_data(nullptr), m_count(0), m_capacity(0) {}
  virtual ~DynArray() { delete[] m_data; }
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;

  // No bounds check: the owner keeps i below m_capacity.
  virtual T& operator[](unsigned i) { return m_data[i]; }
  const T& operator[](unsigned i) const { return m_data[i]; }

  T* m_data;            // allocated with new[]
  uint32_t m_count;     // elements in use
  uint32_t m_capacity;  // elements allocated
};
