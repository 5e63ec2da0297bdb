// The private namespaces a server bench runs in (network with its broadcast route, /dev/shm,
// host name), so that it owns the server's port and shared-memory name without touching the
// machine. False, after a message, when they cannot be made.
#pragma once

#include <cstdio>
#include <string>

#include "Namespaces.h"

inline bool EnterBenchNamespaces() {
  moxtest::NamespaceLayout layout;
  layout.network = true;
  layout.shm = moxtest::NamespaceLayout::Shm::fresh;
  layout.hostName = "benchhost";
  const std::string failure = moxtest::enterNamespaces(layout);
  if (!failure.empty()) fprintf(stderr, "%s\n", failure.c_str());
  return failure.empty();
}
