// Fresh namespaces for a test's child process, or for the test process itself, so that a test can
// lay files at the fixed paths a program reads (under /usr, /proc or /sys, say), use fixed ports and
// shared-memory names, and broadcast, without touching the machine: what the process sees there
// exists in its own namespaces only and goes with them.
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
  // {folder, bytes}: a fresh tmpfs of that size (whole pages) mounted on the folder, which must
  // exist: a small file system that fills up. What is written there goes with the namespace.
  std::vector<std::pair<std::string, size_t>> smallFileSystems;
  // /dev/shm as the process sees it: the machine's, a fresh tmpfs, or a fresh read-only one.
  enum class Shm { machine, fresh, readOnly };
  Shm shm = Shm::machine;
  // A fresh network namespace: loopback up and a route of 255.255.255.255/32 on it, so that a
  // broadcast is delivered locally and never leaves the machine.
  bool network = false;
  // Non-empty: a fresh UTS namespace with this host name.
  std::string hostName;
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

// Moves the calling process into fresh namespaces set up as the layout says. Call it before the
// process starts any thread (a test case runs as a process of its own under CTest). Empty on
// success, else what could not be made ("namespace: ...").
std::string enterNamespaces(const NamespaceLayout& layout);

}  // namespace moxtest
