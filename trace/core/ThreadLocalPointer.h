// Per-thread pointers. Every ThreadLocalPointer shares one pthread key; the key's per-thread
// value is an ordered map from the owning ThreadLocalPointer's address to the thread's value
// and its clean-up, so any number of instances cost one key.
#pragma once

namespace internal {

// Disposes of one thread's value.
class CleanUp {
 public:
  virtual ~CleanUp() {}
  virtual void operator()(void* value) = 0;
};

// The one key whose per-thread value is the thread's map.
namespace os {
void init();  // creates the key (idempotent)
void free();  // deletes the key
void* getValue();
void setValue(void* map);
}  // namespace os

// The calling thread's value stored under owner; null when the thread has none.
void* get(const void* owner);
// Stores {value, cleanUp} under owner for the calling thread. With disposeOld the previous
// value is handed to its clean-up first. Both null removes the entry.
void set(void* owner, void* value, CleanUp* cleanUp, bool disposeOld);
// Key destructor: runs every clean-up of an exiting thread and frees its map.
void cleanUp(void* map);

// Creates the key at load and deletes it at exit; the one instance lives in the unit that
// defines the process-wide objects in their load order.
class Global {
 public:
  Global() { os::init(); }
  ~Global() { os::free(); }
  Global(const Global&) = delete;
  Global& operator=(const Global&) = delete;
};

}  // namespace internal

template <class T>
class ThreadLocalPointer {
 public:
  ThreadLocalPointer() : m_cleanUp(new DeleteCleanUp) {}
  // Removes (and deletes) the calling thread's value only; other threads keep theirs.
  ~ThreadLocalPointer() {
    internal::set(this, nullptr, nullptr, true);
    delete m_cleanUp;
  }
  ThreadLocalPointer(const ThreadLocalPointer&) = delete;
  ThreadLocalPointer& operator=(const ThreadLocalPointer&) = delete;

  T* get() const { return static_cast<T*>(internal::get(this)); }

  // Replaces the calling thread's value, deleting the old one.
  void reset(T* p) {
    if (p != get()) internal::set(this, p, m_cleanUp, true);
  }

 private:
  class DeleteCleanUp : public internal::CleanUp {
   public:
    void operator()(void* value) override { delete static_cast<T*>(value); }
  };

  internal::CleanUp* m_cleanUp;
};
