// The shared body of the three extension-flag sets: clear, and fill from a list by the
// whole-word test.
#pragma once

#include <cstddef>

bool isExtensionSupported(const char* list, const char* name);

namespace mox_ext {

template <class Set, size_t N>
void clearFlags(Set& set, bool Set::* const (&flags)[N]) {
  for (size_t i = 0; i < N; ++i) set.*flags[i] = false;
  set.initialised = false;
}

template <class Set, size_t N>
void initialiseFlags(Set& set, bool Set::* const (&flags)[N], const char* const (&names)[N], const char* list) {
  set.initialised = true;
  if (!list) return;
  for (size_t i = 0; i < N; ++i) set.*flags[i] = isExtensionSupported(list, names[i]);
}

}  // namespace mox_ext
