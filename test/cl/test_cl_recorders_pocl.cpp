// The OpenCL recorders on the system's OpenCL (PoCL): the platform records against what the
// application's own queries answer, a failing call, and the platform records of a recording
// that starts at a later frame (the frames swapped on Mesa through egl::).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClProbeRun.h"
#include "trace/cl/ClApi.h"

using clprobe::describe;
using clprobe::runProbe;
using clprobe::SRun;
using moxtest::ByteCursor;
using moxtest::TraceRecord;

namespace {

struct SText {
  uint64_t address = 0;
  std::string text;
};

SText readText(ByteCursor& c) {
  SText t;
  t.address = c.u64();
  const uint32_t n = c.u32();
  std::vector<uint8_t> bytes;
  if (c.bytes(n, bytes)) t.text.assign(bytes.begin(), bytes.end());
  return t;
}

TEST(ClRecordersOnPocl, PlatformRecordsMatchTheApplicationsQueries) {
  SRun run = runProbe("platform", "");
  ASSERT_RAN(run);
  const auto platforms = run.records(6000);
  ASSERT_GE(platforms.size(), 1u);
  EXPECT_EQ(0, run.first(6000));
  EXPECT_EQ(static_cast<long>(platforms.size()), run.first(6001));

  ByteCursor c(platforms[0]->payload);
  EXPECT_EQ(run.number("platform"), c.u64());
  const SText vendor = readText(c), name = readText(c);
  EXPECT_EQ("The pocl project", vendor.text);
  EXPECT_EQ(run.app["platform-vendor"], "0 " + vendor.text);
  EXPECT_EQ("Portable Computing Language", name.text);
  EXPECT_EQ(run.app["platform-name"].substr(run.app["platform-name"].find(" 0 ") + 3), name.text);
  // No terminator in the texts.
  EXPECT_EQ(std::string::npos, vendor.text.find('\0'));
  const uint32_t devices = c.u32();
  ASSERT_EQ(1u, devices);
  EXPECT_EQ(run.number("devices", 2), c.u64());
  const SText deviceVendor = readText(c), deviceName = readText(c);
  EXPECT_EQ(run.app["device-vendor"], "0 " + deviceVendor.text);
  EXPECT_EQ(run.app["device-name"], "0 " + deviceName.text);
  EXPECT_EQ(std::string::npos, deviceName.text.find('\0'));
  EXPECT_EQ(static_cast<uint64_t>(CL_DEVICE_TYPE_CPU), c.u64());
  EXPECT_EQ(static_cast<unsigned long long>(CL_DEVICE_TYPE_CPU), run.number("device-type"));
  EXPECT_TRUE(c.ok() && c.atEnd());

  // An invalid device: the driver's error in the head.
  ByteCursor bad(run.records(6004).back()->payload);
  const uint32_t head = bad.u32();
  EXPECT_EQ(static_cast<uint32_t>(CL_INVALID_DEVICE), head);
  EXPECT_EQ(static_cast<uint32_t>(run.number("bad-device")), head);
}

TEST(ClRecordersOnPocl, NoPlatformRecordWithoutRecordData) {
  SRun run = runProbe("platform", R"("RecordData": false)");
  ASSERT_RAN(run);
  EXPECT_TRUE(run.records(6000).empty());
  EXPECT_EQ(2u, run.records(6001).size());
}

// Frames 0 and 1 are not saved: the platform records come with frame 2's first OpenCL call.
TEST(ClRecordersOnPocl, ARecordingFromFrameTwo) {
  SRun run = runProbe("swap", R"("StartFrame": 2, "EndFrame": 100)", "", "", "", {{"EGL_PLATFORM", "surfaceless"}});
  ASSERT_RAN(run);
  const auto platforms = run.records(6000);
  ASSERT_EQ(1u, platforms.size());
  ASSERT_EQ(1u, run.records(6001).size());
  EXPECT_EQ(run.first(6000) + 1, run.first(6001));
}

}  // namespace
