#include "HostLib.h"

#include <dlfcn.h>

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
  void* fn = GetLibFunction(handle, name);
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
