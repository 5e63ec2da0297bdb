// Loading and unloading the real libMOXTrace.so: what it does before any API call.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"

using moxtest::ChildOptions;
using moxtest::ChildResult;
using moxtest::runChild;
using moxtest::TempDir;

namespace {

const char kQueryVar[] = "MOXTRACE_INSTALLER_HOST_QUERY_WD48LZ";

TEST(Startup, QueryVariableMakesLoadAndUnloadSilentAndLeavesHostPathsEmpty) {
  for (const char* value : {"", "1"}) {
    TempDir dir;
    dir.write("moxtraceconfig.json", "{}");
    ChildOptions opts;
    opts.cwd = dir.path();
    opts.setEnv[kQueryVar] = value;
    ChildResult r = runChild({MOX_LIB_PROBE, MOX_LIBRARY}, opts);
    ASSERT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ(
        "probe: egl=\nprobe: es1=\nprobe: es2=\nprobe: cl=\nprobe: config opened at load=0\nprobe: unloaded\n",
        r.out)
        << "value '" << value << "'";
    EXPECT_EQ("", r.err);
  }
}

TEST(Startup, DefaultsAreInPlaceAndTheFileIsReadOnlyAtTheFirstCall) {
  TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Tracing": {"OutputFilename": "x.moxtrace"}}})");
  ChildOptions opts;
  opts.cwd = dir.path();
  opts.unsetEnv.push_back(kQueryVar);
  ChildResult r = runChild({MOX_LIB_PROBE, MOX_LIBRARY, "call"}, opts);
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  const std::string loadPart =
      "probe: egl=libEGL.so\nprobe: es1=libGLES_CM.so;libGLESv1_CM.so\nprobe: es2=libGLESv2.so\n"
      "probe: cl=libOpenCL.so\nprobe: config opened at load=0\n";
  ASSERT_EQ(loadPart, r.out.substr(0, loadPart.size())) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Config file found: " + dir.path() + "/moxtraceconfig.json\n"));
  EXPECT_NE(std::string::npos, r.out.find("probe: mode=2\nprobe: config opened by call=1\n")) << r.out;
  EXPECT_TRUE(dir.exists("x.moxtrace"));
}

TEST(Startup, ProcessWithoutApiCallsReadsNothingAndPrintsNothing) {
  TempDir dir;
  ChildOptions opts;
  opts.cwd = dir.path();
  opts.unsetEnv.push_back(kQueryVar);
  ChildResult r = runChild({MOX_LOAD_C}, opts);
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("c-program: done\n", r.out);
  EXPECT_EQ("", r.err);
}

TEST(Startup, LoadsInPythonCtypes) {
  TempDir dir;
  ChildOptions opts;
  opts.cwd = dir.path();
  ChildResult r = runChild({"/usr/bin/env", "python3", "-c",
                            "import ctypes, sys; ctypes.CDLL(sys.argv[1]); print('loaded')", MOX_LIBRARY},
                           opts);
  ASSERT_EQ(0, r.exitCode) << r.out << r.err;
  EXPECT_EQ("loaded\n", r.out);
}

}  // namespace
