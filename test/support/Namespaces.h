// Fresh namespaces for a test's child process, so that a test can lay files at the fixed paths a
// program reads (under /usr, say) without touching the machine: what the child sees there exists
// in its own mount namespace only and goes with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace moxtest {

struct NamespaceLayout {
  // Folders made writable inside the namespace only: each gets an overlay whose upper layer
  // lies on a tmpfs of the namespace, so nothing made below it reaches the machine.
  std::vector<std::string> overlays;
  // {source, target}: the source folder or file is bound over the target. A missing target
  // (and its missing parent folders) is made first, which needs a writable place: an overlay
  // above it, or a folder of the test's own.
  std::vector<std::pair<std::string, std::string>> binds;
  // A fresh network namespace with loopback up: fixed ports are the child's own. With
  // broadcastToLoopback, datagrams to 255.255.255.255 are delivered on loopback.
  bool network = false;
  bool broadcastToLoopback = false;
};

// Status a child exits with when its namespace could not be made (after a message on its
// standard error that starts with "namespace: ").
constexpr int kNamespaceFailureExit = 125;

// Runs argv as runChild does, inside a fresh mount namespace (private propagation, so nothing
// mounted there is seen outside) set up as the layout says.
ChildResult runChildInNamespaces(const std::vector<std::string>& argv, const NamespaceLayout& layout,
                                 ChildOptions opts = {});

// The helper's message when the child's namespace could not be made; empty otherwise.
std::string namespaceFailure(const ChildResult& result);

// Moves the calling process into a fresh network namespace with loopback up (and the
// broadcast route on loopback when asked). Call it before the process starts threads: a thread
// made earlier stays outside. Answers the cause of a failure, empty on success.
std::string enterNetworkNamespace(bool broadcastToLoopback);

}  // namespace moxtest
