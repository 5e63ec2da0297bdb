// Stands in for the library that loads the driver (Mesa's EGL): it opens the driver library at
// initialisation and closes it at termination, from its own code, as the driver's loader does.
#include <dlfcn.h>

namespace {
void* g_driver = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) int moxfake_loader_initialize(const char* driverPath) {
  if (g_driver) return 0;
  g_driver = dlopen(driverPath, RTLD_NOW | RTLD_LOCAL);
  auto start = g_driver ? reinterpret_cast<int (*)()>(dlsym(g_driver, "moxfake_driver_start")) : nullptr;
  return start && start();
}

extern "C" __attribute__((visibility("default"))) int moxfake_loader_terminate() {
  if (!g_driver) return 0;
  const int closed = dlclose(g_driver) == 0;
  g_driver = nullptr;
  return closed;
}
