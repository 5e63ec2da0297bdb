// main() of the test programs that own a fixed name of the machine: a TCP or UDP port (the
// remote-control server, the presence broadcast) or the performance server's shared-memory
// rendezvous. Every test runs in namespaces of its own, entered before any thread starts:
// loopback up with broadcast delivered on it, and a fresh /dev/shm, so that no other process
// of the machine (another test running beside it, say) reaches what it sets up. Without the
// namespaces the tests fail.
#include <gtest/gtest.h>

#include <cstdio>

#include "Namespaces.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  moxtest::NamespaceLayout layout;
  layout.network = true;
  layout.shm = moxtest::NamespaceLayout::Shm::fresh;
  const std::string failure = moxtest::enterNamespaces(layout);
  if (!failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
