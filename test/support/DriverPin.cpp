// Keeps the driver's libraries mapped for the life of a test process. Mesa and PoCL keep some
// blocks only in globals of their own libraries and unload those libraries at eglTerminate or
// when their loader goes. Unmapped before the leak check at exit, such a block has no reference
// left and is reported as a leak from an unknown module, on some machines and not on others.
// So whoever closes a library (the driver itself included: the executable's dlclose comes first
// in every library's lookup), the driver's libraries loaded at that moment are pinned first.
// MOX_TEST_UNPINNED=1 leaves them unpinned, to show what the leak check finds without the pin.
#include "DriverPin.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace moxtest {

bool isDriverLibrary(const char* path) {
  if (!path) return false;
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  // The same libraries as test/sanitizers/lsan.supp, and the stand-in driver of test/fakes.
  static const char* const kPrefixes[] = {"libEGL_mesa.so", "libglapi.so",  "libgallium",      "libLLVM",
                                          "libpocl",        "libOpenCL.so", "libmoxfake_driver"};
  for (const char* prefix : kPrefixes) {
    if (strncmp(base, prefix, strlen(prefix)) == 0) return true;
  }
  const size_t length = strlen(base);
  return length > 7 && strcmp(base + length - 7, "_dri.so") == 0;
}

bool driverPinEnabled() {
  const char* off = getenv("MOX_TEST_UNPINNED");
  return !(off && strcmp(off, "1") == 0);
}

void pinDriverLibraries() {
  if (!driverPinEnabled()) return;
  // Never destroyed: the loader's own clean-up at exit may still close libraries.
  static auto* const s_lock = new std::mutex;
  static auto* const s_pinned = new std::set<std::string>;
  std::vector<std::string> found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (isDriverLibrary(info->dlpi_name)) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &found);
  std::lock_guard<std::mutex> hold(*s_lock);
  for (const auto& path : found) {
    // The handle is kept on purpose: the library stays for the life of the process anyway.
    if (s_pinned->count(path) == 0 && dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
      s_pinned->insert(path);
  }
}

}  // namespace moxtest

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
  using CloseFn = int (*)(void*);
  static const CloseFn s_next = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "dlclose"));
  moxtest::pinDriverLibraries();
  return s_next ? s_next(handle) : -1;
}
