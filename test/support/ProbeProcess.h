// Pieces of the recording probes (stand-in applications run in a child process by the tests).
#pragma once

#include <cstdint>

namespace moxtest {

// A pointer as the number the probes print.
inline unsigned long long ptr(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace moxtest
