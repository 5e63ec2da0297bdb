// The library's base linked alone: no API layer, no profiler and no start-up of the library, so
// no hook of the layers above is filled. The program starts the base itself, which reads its
// configuration, decides calls and writes a trace that a reader takes whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "LayerHooks.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "TraceReader.h"
#include "TraceStart.h"

namespace {

constexpr unsigned short kGlClear = 2016;

TEST(BaseAlone, StartsRecordsACallAndEndsTheTraceWithAFooter) {
  // Nothing above the base is linked, so nothing has filled the hooks.
  EXPECT_EQ(nullptr, g_layerHooks.createProfiler);
  EXPECT_EQ(nullptr, g_layerHooks.querySurfaceSize);

  moxtest::TempDir dir;
  dir.write("moxtraceconfig.json",
            R"({"*": {"Debug": {"Level": 0}, "Tracing": {"OutputFilename": "base.moxtrace"}}})");
  ASSERT_EQ(0, chdir(dir.path().c_str()));

  StartTraceBase();
  ASSERT_TRUE(CTraceConfig::isTraceFileOpen());
  CTraceConfig::SFunctionConfig config;
  CTraceConfig::getFunctionConfig(kGlClear, config, nullptr);
  EXPECT_TRUE(config.saving);
  EXPECT_TRUE(config.hostCalling);
  EXPECT_EQ(nullptr, config.profiler);
  {
    CTraceBlock clear(kGlClear);
    clear.AppendValue(uint32_t(0x4100));
  }
  StopTraceBase();
  EXPECT_FALSE(CTraceConfig::isTraceFileOpen());

  moxtest::TraceReader reader;
  ASSERT_TRUE(reader.load(dir.file("base.moxtrace"))) << reader.error();
  EXPECT_TRUE(reader.hasFooter());
  const moxtest::TraceRecord* clear = nullptr;
  for (const moxtest::TraceRecord& r : reader.records())
    if (r.id == kGlClear) clear = &r;
  ASSERT_NE(nullptr, clear);
  ASSERT_EQ(4u, clear->payload.size());
  uint32_t mask = 0;
  std::memcpy(&mask, clear->payload.data(), 4);
  EXPECT_EQ(0x4100u, mask);

  ASSERT_EQ(0, chdir("/"));
}

}  // namespace
