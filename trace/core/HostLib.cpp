#include "HostLib.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "MOXTraceCore.h"

namespace {

void reportDlopenFailure(const char* path) {
  if (const char* err = dlerror()) MoxError("dlopen failed with error: %s => %s", err, path);
}

}  // namespace

void* OpenLibrary(const char* path) {
  if (!path) return nullptr;
  if (void* h = dlopen(path, RTLD_LAZY | RTLD_GLOBAL)) return h;
  reportDlopenFailure(path);

  // A bare name is also tried in the working directory.
  std::string modified = std::string("./") + path;
  if (modified.size() > 255) return nullptr;
  void* h = dlopen(modified.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (h)
    MoxPrint("dlopen loaded (MOD PATH) %s", modified.c_str());
  else
    reportDlopenFailure(modified.c_str());
  return h;
}

void* GetLibFunction(void* handle, const char* name) {
  if (!handle || !name) return nullptr;
  return dlsym(handle, name);
}

int CloseLibrary(void* handle) { return handle ? dlclose(handle) : 0; }

#define MOX_STRINGIFY2(x) #x
#define MOX_STRINGIFY(x) MOX_STRINGIFY2(x)

namespace {

// Load address of the object holding this library's code (the program itself when the
// library's objects are linked into it).
const void* ownBase() {
  static const void* const s_base = [] {
    Dl_info self{};
    return dladdr(reinterpret_cast<const void*>(&ownBase), &self) ? self.dli_fbase : nullptr;
  }();
  return s_base;
}

// Whether the object loaded at `base` (file `file`) defines the forwarder marker itself; a
// marker found in one of its dependencies does not count.
bool definesForwarderMarker(const char* file, const void* base) {
  if (!file || !*file) return false;
  void* h = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
  if (!h) return false;
  bool own = false;
  if (void* marker = dlsym(h, MOX_STRINGIFY(MOX_FORWARDER_MARKER))) {
    Dl_info where{};
    own = dladdr(marker, &where) && where.dli_fbase == base;
  }
  dlclose(h);
  return own;
}

}  // namespace

bool CHostEntryGuard::callsBack(const void* fn) {
  if (!fn) return false;
  Dl_info where{};
  if (!dladdr(fn, &where) || !where.dli_fbase) return false;
  if (where.dli_fbase == m_lastBase) return m_lastVerdict;
  m_lastBase = where.dli_fbase;
  m_lastVerdict = where.dli_fbase == ownBase() || definesForwarderMarker(where.dli_fname, where.dli_fbase);
  return m_lastVerdict;
}

void* CHostEntryGuard::check(void* fn, const char* name) {
  if (!callsBack(fn)) return fn;
  // One message per library: a wrongly named host library would otherwise fill the screen.
  if (std::find(m_reported.begin(), m_reported.end(), m_lastBase) == m_reported.end()) {
    m_reported.push_back(m_lastBase);
    Dl_info where{};
    const char* file = dladdr(fn, &where) && where.dli_fname && *where.dli_fname ? where.dli_fname : "the program";
    MoxError("Refusing host entry %s and every other entry of '%s': that library calls back into MOXTrace, "
             "so each call would recurse for ever. Name the real driver library in the Host section of %s",
             name ? name : "(unnamed)", file, mox::kConfigFileName);
  }
  return nullptr;
}

SHostLib::SHostLib(CMOXTString pathList) {
  MoxPrint("Loading host library '%s'", pathList.c_str());
  const char* list = pathList.c_str();
  const char* end = list + pathList.size();
  for (const char* entry = list; entry <= end && !handle;) {
    const char* sep = static_cast<const char*>(memchr(entry, ';', static_cast<size_t>(end - entry)));
    const char* stop = sep ? sep : end;
    std::string name(entry, stop);
    if (!name.empty()) {
      handle = OpenLibrary(name.c_str());
      // A stray trailing character (a blank, say) is forgiven. An entry of one character is
      // not retried: an empty name would make dlopen hand out the main program.
      if (!handle && name.size() > 1) {
        name.pop_back();
        handle = OpenLibrary(name.c_str());
      }
    }
    entry = stop + 1;
  }
  if (!handle) {
    MoxError("Could not load host library '%s'", pathList.c_str());
    loadFailed = true;
  } else {
    MoxPrint("Host library '%s' loaded", pathList.c_str());
  }
}

SHostLib::SHostLib(EHostStubsOnly) : loadFailed(true) {}

SHostLib::~SHostLib() { CloseLib(); }

void* SHostLib::GetFunction(const char* name) {
  void* fn = entryGuard.check(GetLibFunction(handle, name), name);
  if (fn || optional) return fn;
  loadFailed = true;
  MoxPrint("Error getting function %s", name);
  return nullptr;
}

void SHostLib::CloseLib() {
  if (!handle) return;
  CloseLibrary(handle);
  handle = nullptr;
}
