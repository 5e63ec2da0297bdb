// Every test of these programs runs in a network namespace of its own (loopback up, broadcast
// delivered on loopback), entered before any thread starts: the fixed ports of the remote-control
// server and of the broadcast are the test's alone. Without the namespace the tests fail.
#include <gtest/gtest.h>

#include <cstdio>

#include "Namespaces.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  moxtest::NamespaceLayout layout;
  layout.network = true;
  const std::string failure = moxtest::enterNamespaces(layout);
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
