// An application of the MOXScope interface: the client program, linked with libMOXTrace,
// runs the scripts in a child process with the scope-services stand-in on its library path.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "MOXScopeRun.h"

namespace {

using namespace moxscope;

class MOXScopeClient : public testing::Test {
 protected:
  moxtest::ChildResult Run(const Json::Value& scenario, const std::vector<std::string>& commands,
                           const std::string& libraryPath = moxss::StandInDir()) {
    m_log = moxss::Write(m_dir, scenario).log;
    std::vector<std::string> argv = {MOXSCOPE_CLIENT};
    argv.insert(argv.end(), commands.begin(), commands.end());
    moxtest::ChildOptions options;
    options.setEnv["MOXSS_SCENARIO"] = m_dir.file("moxss.json");
    options.setEnv["LD_LIBRARY_PATH"] = libraryPath;
    moxtest::ChildResult r = moxtest::runChild(argv, options);
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
    return r;
  }

  moxtest::TempDir m_dir;
  std::string m_log;
};

TEST_F(MOXScopeClient, Scripts) {
  for (const SScriptCase& c : ScriptCases()) {
    SCOPED_TRACE(c.name);
    ExpectCase(c, Run(c.scenario, c.commands).out, m_log);
  }
}

TEST_F(MOXScopeClient, NoServicesOnTheLibraryPath) {
  const moxtest::ChildResult r = Run(Scenario(), {"description", "init", "readnull", "deinit"},
                                     m_dir.path());
  EXPECT_EQ(Comparable(r.out), (std::vector<std::string>{"description MOXScopeDeveloper v14.143",
                                                         "init 2 0", "readnull 0",
                                                         "deinit 0 0 0"}));
}

// Frames 5, 6, 5, 7, 5 count 3 and 1, 2, 3, 4, 1 count 5: the frames per second times the
// interval, which lies between the end of one read call and the start of the next (at
// least) and the start of one and the end of the next (at most).
TEST_F(MOXScopeClient, FramesPerSecondOverTheMeasuredInterval) {
  const auto frames = [](std::vector<uint32_t> numbers) {
    std::vector<Json::Value> packets;
    for (uint32_t f : numbers) packets.push_back(Event(TT_NONE, 10, f));
    return packets;
  };
  const moxtest::ChildResult r =
      Run(WithReads(Scenario(), {Quiet(), frames({5, 6, 5, 7, 5}), frames({1, 2, 3, 4, 1})}),
          {"init", "counters", "read", "sleep 200", "read 0", "sleep 200", "read 0"});
  std::vector<std::pair<double, double>> calls;  // clock before and after each read
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    int ok = 0;
    double before = 0, after = 0;
    if (std::sscanf(line.c_str(), "read %d %lf %lf", &ok, &before, &after) == 3)
      calls.push_back({before, after});
  }
  ASSERT_EQ(calls.size(), 3u) << r.out;
  const double expected[] = {3, 5};
  for (unsigned k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const double fps = StandardValue(r.out, 0, k);
    const double shortest = calls[k + 1].first - calls[k].second;
    const double longest = calls[k + 1].second - calls[k].first;
    EXPECT_LE(fps * shortest / 1e6, expected[k] + 1e-3) << r.out;
    EXPECT_GE(fps * longest / 1e6, expected[k] - 1e-3) << r.out;
    // The bracket is narrow enough to tell the counts apart.
    EXPECT_LT(fps * (longest - shortest) / 1e6, 1.0);
  }
}

}  // namespace
