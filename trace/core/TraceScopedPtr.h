// Owning holder of one lazily created process-wide object (the host tables). It is
// constant-initialised, so an accessor used during another unit's static initialisation
// already sees an empty holder.
#pragma once

#include <cstdio>

template <class T>
class TraceScopedPtr {
 public:
  constexpr TraceScopedPtr() : m_ptr(nullptr) {}
  explicit TraceScopedPtr(T* p) : m_ptr(p) {}
  ~TraceScopedPtr() { delete m_ptr; }
  TraceScopedPtr(const TraceScopedPtr&) = delete;
  TraceScopedPtr& operator=(const TraceScopedPtr&) = delete;

  T* get() const { return m_ptr; }

  // Stores p; the object held before (if another one) is deleted.
  void reset(T* p = nullptr) {
    if (p == m_ptr) return;
    T* old = m_ptr;
    m_ptr = p;
    delete old;
  }

  T* operator->() const {
    if (!m_ptr) std::puts("Error refering empty TraceScopedPtr");
    return m_ptr;
  }

 private:
  T* m_ptr;
};
