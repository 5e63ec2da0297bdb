// Runs a driver-services test program as a child process against the stand-in libzek_um, and the
// checks its tests share.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ZekLog.h"

namespace zektest {

using Env = std::map<std::string, std::string>;

enum class End { Success, Failure, Abort, StatusMinusOne };

struct ServiceRun {
  moxtest::ChildResult child;
  std::string logText;
  std::vector<LogLine> log;
};

// The stand-in's log goes to a fresh file; cwd empty: the test's own directory.
inline ServiceRun runService(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                             const Env& env, const std::string& cwd = "") {
  moxtest::TempDir dir;
  moxtest::ChildOptions opts;
  opts.argv0 = argv0;
  opts.setEnv = env;
  opts.setEnv["ZEK_UM_LOG"] = dir.file("zek.log");
  opts.timeoutSeconds = 120;
  opts.cwd = cwd;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  ServiceRun r;
  r.child = moxtest::runChild(argv, opts);
  r.logText = dir.exists("zek.log") ? dir.read("zek.log") : "";
  r.log = parseLog(r.logText);
  return r;
}

inline void expectEnd(const ServiceRun& r, End end) {
  // Nothing on standard error: no sanitizer report, no stray message.
  EXPECT_EQ("", r.child.err);
  switch (end) {
    case End::Success:
      EXPECT_TRUE(r.child.exited && r.child.exitCode == 0) << r.child.out;
      break;
    case End::Failure:
      EXPECT_TRUE(r.child.exited && r.child.exitCode == 1) << r.child.out;
      break;
    case End::Abort:
      EXPECT_EQ(SIGABRT, r.child.signal) << r.child.out;
      break;
    case End::StatusMinusOne:
      EXPECT_TRUE(r.child.exited && r.child.exitCode == 255) << r.child.out;
      break;
  }
}

// Each text in turn, in this order, in the output.
inline void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    size_t found = out.find(t, at);
    EXPECT_NE(std::string::npos, found) << "missing after offset " << at << ": " << t << "\n--- output:\n" << out;
    if (found != std::string::npos) at = found + t.size();
  }
}

inline bool endsWithErrorExit(const std::string& out, const std::string& function, const std::string& path) {
  return std::regex_search(out, std::regex("\n" + function + ": " + path + ":[0-9]+ ERROR EXIT\n$"));
}

const char* const kUtilsPath = "unittests/services/common/libsrvut/wexal/srv_unittest_utils";

}  // namespace zektest
