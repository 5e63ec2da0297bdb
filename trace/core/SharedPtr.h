// Reference-counted owning pointer with a polymorphic holder and a separately allocated count.
// The count is a plain integer: owners that share an object must serialise their copies.
#pragma once

#include <cstdint>

namespace mox_detail {
// Byte buffers are allocated as arrays and must be freed as arrays; everything else is a
// single object.
template <class T>
struct SharedPtrDeleter {
  static void destroy(T* p) { delete p; }
};
template <>
struct SharedPtrDeleter<unsigned char> {
  static void destroy(unsigned char* p) { delete[] p; }
};
}  // namespace mox_detail

class SharedPtrBase {
 public:
  // Holds the shared object; the subclass knows how to delete it.
  class DATABASE {
   public:
    virtual void* ptr() const = 0;
    virtual ~DATABASE() {}
  };

  SharedPtrBase() : m_holder(nullptr), m_count(nullptr) {}
  SharedPtrBase(const SharedPtrBase& other) : m_holder(other.m_holder), m_count(other.m_count) {
    if (m_count) ++*m_count;
  }
  virtual ~SharedPtrBase() { release(); }

  SharedPtrBase& operator=(const SharedPtrBase& other) {
    if (m_count == other.m_count) return *this;  // already co-owners (or both empty)
    release();
    m_holder = other.m_holder;
    m_count = other.m_count;
    if (m_count) ++*m_count;
    return *this;
  }

  // Drops this owner; the last owner deletes the holder (and with it the object) and the count.
  void release() {
    if (!m_count) return;
    if (--*m_count == 0) {
      delete m_holder;
      delete m_count;
    }
    m_holder = nullptr;
    m_count = nullptr;
  }

  bool empty() const { return m_holder == nullptr; }
  // Number of owners of the object; 0 for an empty pointer.
  int32_t useCount() const { return m_count ? *m_count : 0; }

 protected:
  void adopt(DATABASE* holder) {
    m_holder = holder;
    m_count = new int32_t(1);
  }

  DATABASE* m_holder;
  int32_t* m_count;
};

template <class T>
class SharedPtr : public SharedPtrBase {
 public:
  class DATA : public DATABASE {
   public:
    explicit DATA(T* p) : m_ptr(p) {}
    ~DATA() override { mox_detail::SharedPtrDeleter<T>::destroy(m_ptr); }
    void* ptr() const override { return m_ptr; }

   private:
    T* m_ptr;
  };

  // Empty without naming the deleter, so a holder of a type it only declares compiles.
  SharedPtr() {}
  SharedPtr(T* p) {
    if (p) adopt(new DATA(p));
  }
  SharedPtr(const SharedPtr& other) : SharedPtrBase(other) {}
  SharedPtr& operator=(const SharedPtr& other) {
    SharedPtrBase::operator=(other);
    return *this;
  }
  ~SharedPtr() override {}

  T* get() const { return m_holder ? static_cast<T*>(m_holder->ptr()) : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return m_holder != nullptr; }
};
