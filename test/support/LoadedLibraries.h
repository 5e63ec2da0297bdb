// Keeps every library loaded so far mapped until the process ends, so that the leak checker of
// the sanitizer build can name the driver's own allocations (and a test can suppress them)
// instead of reporting them from unloaded code. For the probe programs that drive Mesa.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace moxtest {

inline void pinLoadedLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

}  // namespace moxtest
