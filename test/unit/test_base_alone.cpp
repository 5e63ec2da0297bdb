// The library's base linked alone: no API layer, no profiler and no start-up of the library, so
// no hook of the layers above is filled. The program starts the base itself, which reads its
// configuration, decides calls and writes a trace that a reader takes whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LayerHooks.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "TraceReader.h"
#include "TraceRecordManager.h"
#include "TraceStart.h"

namespace {

constexpr unsigned short kGlClear = 2016;

// The frame window is the base's own: the first frame is recorded, a swap ends it, and the next
// call's decision writes the footer and records nothing more.
TEST(BaseAlone, RecordsTheFramesOfItsWindowAndEndsTheTraceWithAFooter) {
  // Nothing above the base is linked, so nothing has filled the hooks.
  EXPECT_EQ(nullptr, g_layerHooks.createProfiler);
  EXPECT_EQ(nullptr, g_layerHooks.writeEglState);

  moxtest::TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Debug": {"Level": 0}, "Tracing": )"
                                   R"({"OutputFilename": "base.moxtrace", "EndFrame": 0}}})");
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
  CTraceConfig::performedSwapBuffer();
  CTraceConfig::SFunctionConfig after;
  CTraceConfig::getFunctionConfig(kGlClear, after, nullptr);
  EXPECT_FALSE(after.saving);
  EXPECT_TRUE(after.hostCalling);
  StopTraceBase();
  CTraceRecordManager::Instance()->Flush();

  moxtest::TraceReader reader;
  ASSERT_TRUE(reader.load(dir.file("base.moxtrace"))) << reader.error();
  EXPECT_TRUE(reader.hasFooter());
  std::vector<const moxtest::TraceRecord*> clears;
  for (const moxtest::TraceRecord& r : reader.records())
    if (r.id == kGlClear) clears.push_back(&r);
  ASSERT_EQ(1u, clears.size());
  ASSERT_EQ(4u, clears[0]->payload.size());
  uint32_t mask = 0;
  std::memcpy(&mask, clears[0]->payload.data(), 4);
  EXPECT_EQ(0x4100u, mask);

  ASSERT_EQ(0, chdir("/"));
}

// Threads that swap at once while others decide their calls: every swap advances the frame
// counter, none is lost.
TEST(BaseAlone, ThreadsSwappingAtOnceCountEveryFrame) {
  moxtest::TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Debug": {"Level": 0}, "Tracing": )"
                                   R"({"OutputFilename": "frames.moxtrace", "StartFrame": 4000000000}}})");
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  const uint32_t first = CTraceConfig::getCurrentFrame();
  ASSERT_EQ(0, chdir("/"));

  constexpr int kSwappers = 8, kSwaps = 1000000;
  std::atomic<int> waiting{2 * kSwappers};
  std::atomic<int> swapping{kSwappers};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSwappers; ++t) {
    threads.emplace_back([&] {
      // All start together, so that the swaps overlap.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      for (int i = 0; i < kSwaps; ++i) CTraceConfig::performedSwapBuffer();
      --swapping;
    });
    threads.emplace_back([&] {
      --waiting;
      while (swapping.load() > 0) {
        CTraceConfig::SFunctionConfig config;
        CTraceConfig::getFunctionConfig(kGlClear, config, nullptr);
        EXPECT_TRUE(config.updateRenderState);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(first + uint32_t(kSwappers * kSwaps), CTraceConfig::getCurrentFrame());
}

}  // namespace
