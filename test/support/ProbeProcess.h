// Pieces of the recording probes (stand-in applications run in a child process by the tests).
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstdint>

namespace moxtest {

// Keeps every library loaded so far mapped until the process ends, so that the leak checker of
// the sanitizer build can name the driver's own allocations (and the test can suppress them)
// instead of reporting them from unloaded code.
inline void pinLoadedLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

// A pointer as the number the probes print.
inline unsigned long long ptr(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace moxtest
