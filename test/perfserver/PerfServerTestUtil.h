// Shared by the server's tests: the private namespaces a test enters before it opens ports,
// shared-memory objects or fixture files at the paths the server reads.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// The objects in /dev/shm as this process sees it.
inline std::vector<std::string> SharedMemoryObjects() {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* e = readdir(dir)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(dir);
  }
  return names;
}

// Runs body in a forked copy of the test process moved into the layout's namespaces, so that
// fixture files bound over /proc go with it; its failures fail the test.
inline void InNamespaces(const moxtest::NamespaceLayout& layout, const std::function<void()>& body) {
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string failure = moxtest::enterNamespaces(layout);
    if (!failure.empty()) {
      fprintf(stderr, "%s (the test needs root or unprivileged user namespaces)\n", failure.c_str());
      _exit(2);
    }
    body();
    fflush(stdout);
    fflush(stderr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFEXITED(status) && WEXITSTATUS(status) == 2 ? "the namespaces could not be made"
                                                        : "the checks above failed in the namespaces");
}

}  // namespace perftest

// Moves the test process into the layout's namespaces; fails the test with what is missing.
#define PERFTEST_ENTER(layout)                                                       \
  do {                                                                               \
    const std::string perftestFailure = moxtest::enterNamespaces(layout);            \
    ASSERT_EQ(perftestFailure, "") << "the test needs private namespaces (root, or " \
                                      "unprivileged user namespaces) to run";        \
  } while (0)
