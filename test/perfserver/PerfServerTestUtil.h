// Shared by the server's tests: the private namespaces a test enters before it opens ports,
// shared-memory objects or fixture files at the paths the server reads.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Namespaces.h"

namespace perftest {

// The host name the tests give their private namespaces.
constexpr char kHostName[] = "perfhost";

// A layout with a fresh /dev/shm, a network namespace of its own and the tests' host name.
inline moxtest::NamespaceLayout PrivateLayout() {
  moxtest::NamespaceLayout layout;
  layout.shm = moxtest::NamespaceLayout::Shm::fresh;
  layout.network = true;
  layout.hostName = kHostName;
  return layout;
}

}  // namespace perftest

// Moves the test process into the layout's namespaces; fails the test with what is missing.
#define PERFTEST_ENTER(layout)                                                               \
  do {                                                                                       \
    const std::string perftestFailure = moxtest::enterNamespaces(layout);                    \
    ASSERT_EQ(perftestFailure, "") << "the test needs private namespaces (root, or "         \
                                      "unprivileged user namespaces) to run";                \
  } while (0)
