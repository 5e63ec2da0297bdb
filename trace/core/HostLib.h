// Loading of the real driver ("host") libraries and the pieces every host table shares: the
// base `SHostLib`, the zero-returning stand-ins that fill empty slots, and the once-only
// creation of a table.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MOXTString.h"
#include "OSFuncs.h"
#include "TraceScopedPtr.h"

// Opens, once per process and before any host library is loaded by path, each standard library
// name (the sonames and the default host names) whose lookup by the dynamic loader finds a
// forwarder (see MOX_FORWARDER_MARKER). A driver loaded by path carries its standard soname, and
// once it is in the process a program that opens that name at run time is handed the driver and
// bypasses the forwarder; held first, the name keeps reaching the forwarder. A name that finds
// anything else is left alone, so nothing is loaded that the program would not load itself.
void HoldForwarderNames();
// The file the dynamic loader would open for a bare library name opened by the program, looked
// for along the program's search folders in the loader's order; empty when there is none, when
// the loader would refuse it, or when its choice cannot be told without loading (a folder with
// processor-capability subfolders). Reads headers only; nothing is loaded.
std::string LoaderFileFor(const char* name);
// Whether the ELF shared object at path defines the forwarder marker in its own dynamic symbol
// table (read from the file; nothing is loaded).
bool FileDefinesForwarderMarker(const char* path);

// dlopen with RTLD_LAZY | RTLD_GLOBAL, retried once as "./path"; prints each failure.
void* OpenLibrary(const char* path);
// The symbol's address, or null (also for a null handle).
void* GetLibFunction(void* handle, const char* name);
// dlclose's result; 0 for a null handle.
int CloseLibrary(void* handle);

// The symbol that every library presenting the standard API names and forwarding them to this
// library's entry functions defines (the test wrappers under test/wrappers do). No driver
// defines it, so it tells such a forwarder apart from a real host library.
#define MOX_FORWARDER_MARKER MOXTraceForwarderMarker

// Keeps host tables from holding entries that call back into this library: an entry that lies
// in this library itself or in a forwarder (see MOX_FORWARDER_MARKER) would recurse for ever,
// as happens when a host path names a wrapper, or when the host's eglGetProcAddress hands out
// what the process exports first. Remembers the verdict of the last library asked about, since
// a table's entries come from one or two libraries.
class CHostEntryGuard {
 public:
  // fn, or null when calling fn would come back into this library; the first refusal of a
  // library prints an error naming the entry and the library.
  void* check(void* fn, const char* name);
  // Whether fn lies in this library or in a forwarder; false for null and for addresses that
  // belong to no loaded library.
  bool callsBack(const void* fn);

 private:
  const void* m_lastBase = nullptr;
  bool m_lastVerdict = false;
  // The libraries already reported; a list of entries may alternate between two of them.
  std::vector<const void*> m_reported;
};

// Selects the constructor of a host table that loads nothing and holds only stand-ins; such a
// table answers a call that re-enters table creation on the creating thread.
enum EHostStubsOnly { kHostStubsOnly };

struct SHostLib {
  // Loads the first loadable library of a ";"-separated list.
  explicit SHostLib(CMOXTString pathList);
  // No library: LoadFailed() is true and nothing is printed.
  explicit SHostLib(EHostStubsOnly);
  virtual ~SHostLib();
  SHostLib(const SHostLib&) = delete;
  SHostLib& operator=(const SHostLib&) = delete;

  // The entry point or null; a miss outside `optional` marks the load as failed, and so does an
  // entry refused by the guard (it calls back into this library).
  void* GetFunction(const char* name);
  bool LoadFailed() const { return loadFailed; }
  // Closes the library if one is open and forgets the handle.
  void CloseLib();

  void* handle = nullptr;
  bool loadFailed = false;
  bool optional = false;
  CHostEntryGuard entryGuard;
};

// Result of a stand-in: zero of any return type, nothing for void.
template <class T>
inline T HostZero() {
  return T();
}
template <>
inline void HostZero<void>() {}

// Swallows the arguments of a stand-in.
template <class... T>
inline void HostUnused(const T&...) {}

// Whether a stand-in is that of name (a constant expression for the stand-ins' own names).
constexpr bool HostStubIs(const char* stub, const char* name) {
  while (*stub && *stub == *name) {
    ++stub;
    ++name;
  }
  return *stub == *name;
}

// The error getters' stand-ins report no error and raise none, as a driver's do: the error an
// earlier stand-in raised reaches the application once, and a loop draining errors ends.
constexpr bool HostStubIsErrorGetter(const char* stub) {
  return HostStubIs(stub, "glGetError") || HostStubIs(stub, "glGetGraphicsResetStatus") ||
         HostStubIs(stub, "glGetGraphicsResetStatusEXT");
}

// Where the stand-ins report that a call did nothing: the error each API's recorders read
// after a driver call (see ErrorState.h).
void HostStubRaiseEgl();
void HostStubRaiseEs1();
void HostStubRaiseEs2();
// Extension entries: the words of the API of the calling thread's current context.
void HostStubRaiseExt();
// An error the driver reported to one of the library's own reads in the middle of a recorder's
// call (the profiler's draw-time hooks): kept for that recorder's next CheckHostError.
void HostKeepErrorEs1(unsigned error);
void HostKeepErrorEs2(unsigned error);

// Creates a host table exactly once, also when several threads make their first call together.
// A call that re-enters creation on the creating thread (a driver calling back into this
// library while it is being loaded) gets the stand-in table instead of the half-built one, so
// it neither deadlocks nor sees a partly filled table. After creation an access is one atomic
// load. Constant-initialised, so usable before any static constructor has run.
template <class T>
class CHostTableOnce {
 public:
  constexpr CHostTableOnce() = default;
  CHostTableOnce(const CHostTableOnce&) = delete;
  CHostTableOnce& operator=(const CHostTableOnce&) = delete;

  T* get() const { return m_table.load(std::memory_order_acquire); }

  // `make` builds the table (it must not read the configuration for the first time: the caller
  // reads it beforehand); the table is handed to `holder`, which deletes it at exit.
  template <class Make>
  T* create(TraceScopedPtr<T>& holder, Make make) {
    if (T* t = get()) return t;
    const uint64_t self = OS::getThreadId();
    if (m_builder.load(std::memory_order_acquire) == self) return StubsOnly();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (T* t = get()) return t;
    m_builder.store(self, std::memory_order_release);
    T* t = make();
    holder.reset(t);
    m_builder.store(0, std::memory_order_release);
    m_table.store(t, std::memory_order_release);
    return t;
  }

  static T* StubsOnly() {
    static T s_stubs(kHostStubsOnly);
    return &s_stubs;
  }

 private:
  std::atomic<T*> m_table{nullptr};
  std::atomic<uint64_t> m_builder{0};
  std::mutex m_mutex;
};
