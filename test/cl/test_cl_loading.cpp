// The OpenCL host table as the cl:: entry functions of the real library meet it, in a child
// process with its own configuration: host path lists that fail or fall through, drivers that
// lack functions, a host path naming the wrapper, concurrent first calls, the stand-ins of empty
// entries in every mode, and the extension look-ups in pass-through mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClTestSupport.h"

using cltest::count;
using cltest::describe;
using cltest::EMode;
using cltest::SRunDir;

namespace {

moxtest::ChildResult probe(const SRunDir& run, std::vector<std::string> args) {
  args.insert(args.begin(), MOX_CL_PROBE);
  return moxtest::runChild(args, run.options());
}

// What the loader prints when a list entry cannot be opened: the name, then "./name", then both
// without their last character.
std::string loaderFailures(const std::string& name) {
  const char* notFound = ": cannot open shared object file: No such file or directory";
  std::string out;
  for (const std::string& n : {name, name.substr(0, name.size() - 1)})
    for (const std::string& tried : {n, "./" + n})
      out += "ERROR: dlopen failed with error: " + tried + notFound + " => " + tried + "\n";
  return out;
}

const char* const kRequired[] = {
    "clGetPlatformIDs", "clGetPlatformInfo", "clGetDeviceIDs", "clGetDeviceInfo", "clCreateContext",
    "clCreateContextFromType", "clRetainContext", "clReleaseContext", "clGetContextInfo", "clCreateCommandQueue",
    "clRetainCommandQueue", "clReleaseCommandQueue", "clGetCommandQueueInfo", "clCreateBuffer", "clRetainMemObject",
    "clReleaseMemObject", "clGetSupportedImageFormats", "clGetMemObjectInfo", "clGetImageInfo", "clCreateSampler",
    "clRetainSampler", "clReleaseSampler", "clGetSamplerInfo", "clCreateProgramWithSource",
    "clCreateProgramWithBinary", "clRetainProgram", "clReleaseProgram", "clBuildProgram", "clGetProgramInfo",
    "clGetProgramBuildInfo", "clCreateKernel", "clCreateKernelsInProgram", "clRetainKernel", "clReleaseKernel",
    "clSetKernelArg", "clGetKernelInfo", "clGetKernelWorkGroupInfo", "clWaitForEvents", "clGetEventInfo",
    "clRetainEvent", "clReleaseEvent", "clGetEventProfilingInfo", "clFlush", "clFinish", "clEnqueueReadBuffer",
    "clEnqueueWriteBuffer", "clEnqueueCopyBuffer", "clEnqueueReadImage", "clEnqueueWriteImage", "clEnqueueCopyImage",
    "clEnqueueCopyImageToBuffer", "clEnqueueCopyBufferToImage", "clEnqueueMapBuffer", "clEnqueueMapImage",
    "clEnqueueUnmapMemObject", "clEnqueueNDRangeKernel", "clEnqueueTask", "clEnqueueNativeKernel"};

TEST(ClHostPaths, AMissingEntryIsReportedAndTheNextOneLoads) {
  SRunDir run(cltest::config(EMode::passThrough, "missing.so;libOpenCL.so"));
  auto r = probe(run, {"platforms"});
  ASSERT_TRUE(r.exited && r.exitCode == 0) << describe(r);
  const std::string expected = "Loading host library 'missing.so;libOpenCL.so'\n" + loaderFailures("missing.so") +
                               "Host library 'missing.so;libOpenCL.so' loaded\n";
  EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out;
  EXPECT_EQ(0u, count(r.out, "Error getting function")) << r.out;
  // The system's loader and its driver answer.
  EXPECT_NE(std::string::npos, r.out.find(" err=0\nafter\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("platforms=0 ")) << r.out;
}

TEST(ClHostPaths, NoLoadableEntryReportsEveryRequiredFunctionAndEndsTheProcess) {
  SRunDir run(cltest::config(EMode::passThrough, "missing.so"));
  auto r = probe(run, {"platforms"});
  ASSERT_TRUE(r.exited) << describe(r);
  EXPECT_EQ(255, r.exitCode) << describe(r);
  std::string expected = "Loading host library 'missing.so'\n" + loaderFailures("missing.so") +
                         "ERROR: Could not load host library 'missing.so'\n";
  for (const char* name : kRequired) expected += std::string("Error getting function ") + name + "\n";
  EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out;
  EXPECT_EQ(58u, count(r.out, "Error getting function")) << r.out;
  // The call that needed the table never returned.
  EXPECT_EQ(std::string::npos, r.out.find("after")) << r.out;
}

TEST(ClHostPaths, ADriverLackingARequiredFunctionEndsTheProcess) {
  SRunDir run(cltest::config(EMode::record, MOXFAKE_OPENCL_NO_FINISH));
  auto r = probe(run, {"platforms"});
  ASSERT_TRUE(r.exited) << describe(r);
  EXPECT_EQ(255, r.exitCode) << describe(r);
  EXPECT_NE(std::string::npos,
            r.out.find(std::string("Host library '") + MOXFAKE_OPENCL_NO_FINISH +
                       "' loaded\nError getting function clFinish\n"))
      << r.out;
  EXPECT_EQ(1u, count(r.out, "Error getting function")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("after")) << r.out;
  // The driver was loaded but never called.
  EXPECT_EQ("load\n", run.driverLog());
}

TEST(ClHostPaths, ADriverLackingAnOptionalFunctionLoadsSilently) {
  SRunDir run(cltest::config(EMode::record, MOXFAKE_OPENCL_NO_SUBBUFFER));
  auto r = probe(run, {"platforms"});
  ASSERT_TRUE(r.exited && r.exitCode == 0) << describe(r);
  EXPECT_NE(std::string::npos,
            r.out.find(std::string("Host library '") + MOXFAKE_OPENCL_NO_SUBBUFFER + "' loaded\nplatforms=1 err=0\nafter\n"))
      << r.out;
  EXPECT_EQ(0u, count(r.out, "ERROR")) << r.out;
}

TEST(ClHostPaths, AHostPathNamingTheWrapperIsRefusedAndEndsTheProcess) {
  const std::string wrapper = std::string(MOX_WRAPPER_DIR) + "/libOpenCL.so.1";
  SRunDir run(cltest::config(EMode::passThrough, wrapper));
  auto r = probe(run, {"platforms"});
  ASSERT_TRUE(r.exited) << describe(r);
  EXPECT_EQ(255, r.exitCode) << describe(r);
  EXPECT_NE(std::string::npos, r.out.find("ERROR: Refusing host entry clGetPlatformIDs and every other entry of '" +
                                          wrapper + "': that library calls back into MOXTrace"))
      << r.out;
  EXPECT_EQ(1u, count(r.out, "Refusing host entry")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("after")) << r.out;
}

TEST(ClHostThreads, EightFirstCallsTogetherBuildOneTable) {
  SRunDir run(cltest::config(EMode::passThrough, MOXFAKE_OPENCL));
  auto r = probe(run, {"threads"});
  ASSERT_TRUE(r.exited && r.exitCode == 0) << describe(r);
  EXPECT_EQ(1u, count(r.out, "Loading host library")) << r.out;
  EXPECT_EQ(1u, count(r.out, "Host library '")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("answers: 1 1 1 1 1 1 1 1\n")) << r.out;
  const std::string log = run.driverLog();
  EXPECT_EQ(1u, count(log, "load\n")) << log;
  EXPECT_EQ(8u, count(log, "clGetPlatformIDs(0, 0, 0x")) << log;
}

TEST(ClHostThreads, EightFirstCallsTogetherOnAFailedLoadEndTheProcessOnce) {
  SRunDir run(cltest::config(EMode::passThrough, "missing.so"));
  auto r = probe(run, {"threads"});
  ASSERT_TRUE(r.exited) << describe(r);
  EXPECT_EQ(255, r.exitCode) << describe(r);
  EXPECT_EQ(1u, count(r.out, "Loading host library")) << r.out;
  EXPECT_EQ(58u, count(r.out, "Error getting function")) << r.out;
  // No thread went on with an answer of the failed table.
  EXPECT_EQ(std::string::npos, r.out.find("answers:")) << r.out;
}

// An empty entry answers for the driver in every mode: an optional function the driver lacks
// is not called; an interop function called before its look-up reaches the driver when the
// library has it and answers CL_INVALID_OPERATION when not.
TEST(ClHostStandIns, EmptyEntriesInEveryMode) {
  for (EMode mode : {EMode::passThrough, EMode::profile, EMode::record}) {
    SCOPED_TRACE(cltest::modeName(mode));
    {
      SRunDir run(cltest::config(mode, MOXFAKE_OPENCL_NO_SUBBUFFER));
      auto r = probe(run, {"stubs"});
      ASSERT_TRUE(r.exited && r.exitCode == 0) << describe(r);
      EXPECT_NE(std::string::npos, r.out.find("subBuffer=(nil) err=-59\nsubBufferNoErrcode=(nil)\n")) << r.out;
      EXPECT_NE(std::string::npos, r.out.find("eglSyncEvent=0xc1090001 err=0\nacquire=0\n")) << r.out;
      const std::string log = run.driverLog();
      EXPECT_EQ(0u, count(log, "clCreateSubBuffer")) << log;
      EXPECT_EQ(1u, count(log, "clCreateEventFromEGLSyncKHR(0xc1030001, 0x5151, 0xd15, 0x")) << log;
      EXPECT_EQ(1u, count(log, "clEnqueueAcquireEGLObjectsKHR(0xc1040001, 1, 0x")) << log;
    }
    {
      SRunDir run(cltest::config(mode, MOXFAKE_OPENCL_NO_KHR));
      auto r = probe(run, {"stubs"});
      ASSERT_TRUE(r.exited && r.exitCode == 0) << describe(r);
      EXPECT_NE(std::string::npos, r.out.find("eglSyncEvent=(nil) err=-59\nacquire=-59\n")) << r.out;
      const std::string log = run.driverLog();
      EXPECT_EQ(0u, count(log, "KHR(")) << log;
      // That driver has clCreateSubBuffer.
      EXPECT_EQ(2u, count(log, "clCreateSubBuffer(")) << log;
    }
  }
}

TEST(ClHostLookUps, PassThroughHandsOutTheDriversOwnAddresses) {
  SRunDir run(cltest::config(EMode::passThrough, MOXFAKE_OPENCL));
  auto r = probe(run, {"lookup", MOXFAKE_OPENCL});
  ASSERT_TRUE(r.exited && r.exitCode == 0) << describe(r);
  EXPECT_NE(std::string::npos, r.out.find("driver=1 byName=1 forPlatform=1 entry=0\nunknown=(nil)\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("called=0xc1090001 err=0\n")) << r.out;
  // The call through the driver's address reaches the driver once and no entry function.
  EXPECT_EQ(1u, count(run.driverLog(), "clCreateEventFromEGLSyncKHR(0xc1030001, 0x5151, 0xd15, 0x")) << run.driverLog();
}

}  // namespace
