// Growable array of the shadow resource model. Elements are owned by the caller: the array
// frees only its own block.
#pragma once

#include <cstdint>
#include <new>

template <class T>
class CMOXTArray {
 public:
  CMOXTArray() : m_count(0), m_capacity(16), m_data(new T[16]()) {}
  virtual ~CMOXTArray() { delete[] m_data; }
  CMOXTArray(const CMOXTArray&) = delete;
  CMOXTArray& operator=(const CMOXTArray&) = delete;

  // 1 on an empty array; otherwise removes the element at index and returns 0. An index past
  // the end only shortens the array by one, as the last-element path does.
  virtual int Remove(unsigned index) {
    if (m_count == 0) return 1;
    if (index == m_count - 1) return RemoveLast();
    --m_count;
    for (unsigned i = index; i < m_count; ++i) m_data[i] = m_data[i + 1];
    return 0;
  }

  // 1 on an empty array; otherwise drops the last element and returns 0.
  virtual int RemoveLast() {
    if (m_count == 0) return 1;
    --m_count;
    return 0;
  }

  // Appends value, growing to the larger of count + 1 and twice the capacity when full.
  // False (nothing changed) when the array cannot grow.
  bool Add(const T& value) {
    if (m_count == m_capacity && !Reserve(grownCapacity(m_count + 1))) return false;
    m_data[m_count++] = value;
    return true;
  }

  // Makes room for at least n elements, keeping the current ones.
  bool Reserve(uint32_t n) {
    if (n <= m_capacity) return true;
    T* data = new (std::nothrow) T[n]();
    if (!data) return false;
    for (uint32_t i = 0; i < m_count; ++i) data[i] = m_data[i];
    delete[] m_data;
    m_data = data;
    m_capacity = n;
    return true;
  }

  // The larger of n and twice the capacity, saturated.
  uint32_t grownCapacity(uint32_t n) const {
    uint32_t twice = m_capacity > UINT32_MAX / 2 ? UINT32_MAX : m_capacity * 2;
    return n > twice ? n : twice;
  }

  T& operator[](unsigned i) { return m_data[i]; }
  const T& operator[](unsigned i) const { return m_data[i]; }

  uint32_t m_count;
  uint32_t m_capacity;
  T* m_data;
};
