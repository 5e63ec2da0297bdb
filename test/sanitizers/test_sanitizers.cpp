// The leak check of the sanitizer build: our own leaks are still reported while the driver is
// loaded, and the driver's blocks are not, whether or not this machine's driver leaves any (the
// stand-in driver of test/fakes leaves them on every machine).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DriverPin.h"

namespace {

const char* const kLeakReport = "ERROR: LeakSanitizer: detected memory leaks";

TEST(DriverPin, NamesTheDriversLibrariesOnly) {
  struct Case {
    const char* path;
    bool driver;
  };
  const Case cases[] = {
      {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", true},
      {"/usr/lib/aarch64-linux-gnu/dri/kms_swrast_dri.so", true},
      {"/usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0", true},
      {"/usr/lib/x86_64-linux-gnu/libglapi.so.0", true},
      {"/usr/lib/x86_64-linux-gnu/libgallium-24.2.8-1.so", true},
      {"/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", true},
      {"/usr/lib/x86_64-linux-gnu/libpocl.so.2", true},
      {"/usr/lib/x86_64-linux-gnu/pocl/libpocl-devices-pthread.so", true},
      {"/usr/lib/x86_64-linux-gnu/libOpenCL.so.1", true},
      {"libmoxfake_driver.so", true},
      // The dispatch libraries and ours keep their usual life; a folder's name does not count.
      {"/usr/lib/x86_64-linux-gnu/libEGL.so.1", false},
      {"/usr/lib/x86_64-linux-gnu/libGLESv2.so.2", false},
      {"/build/test/wrappers/libEGL.so.1", false},
      {"/build/libMOXTrace.so", false},
      {"/build/test/fakes/libmoxfake_egl_mesa.so", false},
      {"/home/mesa_dri.so/libz.so.1", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.driver, moxtest::isDriverLibrary(c.path)) << (c.path ? c.path : "null");
}

#if defined(__SANITIZE_ADDRESS__)

struct ProbeRun {
  const char* scenario;
  std::map<std::string, std::string> env;
  bool leakReported;
  std::vector<std::string> reportHolds;  // with leakReported
  std::vector<std::string> reportLacks;
};

moxtest::ChildResult runProbe(const ProbeRun& run) {
  moxtest::ChildOptions options;
  options.setEnv = run.env;
  options.setEnv["EGL_PLATFORM"] = "surfaceless";
  options.unsetEnv = {"MOX_TEST_UNPINNED"};
  return moxtest::runChild({SANITIZER_PROBE, run.scenario}, options);
}

TEST(SanitizerLeakCheck, ReportsOurLeaksAndNotTheDriversBlocks) {
  const ProbeRun runs[] = {
      // The stand-in's kept block stays reachable through its pinned global, its lost block is
      // suppressed by its library's name.
      {"driver", {}, false, {}, {}},
      // Unpinned, the library is unmapped before the check: both blocks are reported, from an
      // unknown module, as on a machine whose driver leaves blocks.
      {"driver",
       {{"MOX_TEST_UNPINNED", "1"}},
       true,
       {"Direct leak of 128 byte(s)", "Direct leak of 64 byte(s)", "<unknown module>"},
       {}},
      // Pinned without the suppressions: only the lost block is left, charged to the stand-in.
      {"driver",
       {{"LSAN_OPTIONS", "suppressions="}},
       true,
       {"Direct leak of 64 byte(s)", "moxfake_driver_start"},
       {"128 byte(s)"}},
      // Our leak after initialising EGL on Mesa is reported and named; without it Mesa is clean.
      {"own-leak", {}, true, {"Direct leak of 48 byte(s)", "leakOneBlockOfOurOwn"}, {}},
      {"clean", {}, false, {}, {}},
  };
  for (const ProbeRun& run : runs) {
    const std::string what = std::string(run.scenario) + (run.env.empty() ? "" : " " + run.env.begin()->first);
    const moxtest::ChildResult r = runProbe(run);
    ASSERT_FALSE(r.timedOut) << what;
    if (!run.leakReported) {
      EXPECT_TRUE(r.exited && r.exitCode == 0) << what << ": exit " << r.exitCode << " signal " << r.signal << "\n"
                                               << r.err;
      EXPECT_EQ(std::string::npos, r.err.find(kLeakReport)) << what << "\n" << r.err;
      continue;
    }
    EXPECT_FALSE(r.exited && r.exitCode == 0) << what << " ended as if nothing leaked\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(kLeakReport)) << what << "\n" << r.err;
    for (const std::string& text : run.reportHolds)
      EXPECT_NE(std::string::npos, r.err.find(text)) << what << ": no \"" << text << "\"\n" << r.err;
    for (const std::string& text : run.reportLacks)
      EXPECT_EQ(std::string::npos, r.err.find(text)) << what << ": \"" << text << "\"\n" << r.err;
  }
}

#else

TEST(SanitizerLeakCheck, ReportsOurLeaksAndNotTheDriversBlocks) {
  GTEST_SKIP() << "the leak check runs in the sanitizer build (build-asan)";
}

#endif

}  // namespace
