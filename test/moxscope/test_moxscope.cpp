// The MOXScope functions in-process against the scope-services stand-in, on a clock the tests
// drive: the scripts the client program runs, then what needs the handle's insides or an
// exact interval.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MOXScopeImpl.h"
#include "MOXScopeRun.h"
#include "MOXScopeScript.h"

namespace {

using namespace moxscope;

// Initialising and each reading ask the clock once; it advances by g_step microseconds per
// call. It starts where a running system's clock is, beyond the longest interval a reading
// accepts.
constexpr uint32_t c_uClockStart = 300000000;
uint32_t g_now = c_uClockStart;
uint32_t g_step = 1000;
uint32_t TestClock(SMOXTime*) { return g_now += g_step; }
uint32_t InitialiseOnTestClock(SMOXScopeImplData** handle) {
  return MOXScopeInitialiseOnClock(handle, TestClock);
}

class MOXScopeInProcess : public testing::Test {
 protected:
  void SetUp() override {
    g_now = c_uClockStart;
    g_step = 1000;
  }
  void TearDown() override { MOXScopeDeInitialise(&m_handle, &m_defs, &m_reading); }

  void Use(const Json::Value& scenario) { m_log = moxss::Use(m_dir, scenario); }
  std::string Run(const std::vector<std::string>& commands) {
    std::vector<const char*> argv;
    for (const std::string& c : commands) argv.push_back(c.c_str());
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    EXPECT_EQ(MOXScopeRunScript(int(argv.size()), argv.data(), out, InitialiseOnTestClock), 0);
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    return printed;
  }
  // A handle on the test clock with its definitions and value array.
  void Open(const Json::Value& scenario) {
    Use(scenario);
    ASSERT_EQ(InitialiseOnTestClock(&m_handle), 0u);
    ASSERT_TRUE(MOXScopeGetCounters(m_handle, &m_count, &m_defs, &m_reading));
  }
  uint32_t Defined(int32_t group) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_count; ++i) n += m_defs[i].group == group;
    return n;
  }
  float Value(const char* name) const {
    const int32_t i = FindCounter(m_count, m_defs, uint32_t(m_reading.activeGroup), name);
    return i >= 0 && uint32_t(i) < m_reading.valueCount ? m_reading.values[i] : -1.0f;
  }

  moxtest::TempDir m_dir;
  std::string m_log;
  SMOXScopeImplData* m_handle = nullptr;
  SMOXScopeCounterDef* m_defs = nullptr;
  uint32_t m_count = 0;
  SMOXScopeCounterReading m_reading{};
};

TEST_F(MOXScopeInProcess, Scripts) {
  for (const SScriptCase& c : ScriptCases()) {
    SCOPED_TRACE(c.name);
    Use(c.scenario);
    ExpectCase(c, Run(c.commands), m_log);
  }
}

TEST_F(MOXScopeInProcess, DefinitionsByGroup) {
  // ZYNAG (ZYN4.40.2.30): two groups, no ray-tracing, SHG or TDM unit. ZYNAP (ZYN6.0.4.38):
  // three groups, the ray-tracing and SHG units but no TDM unit. Both count with the ZYN1
  // blocks the scenario reports.
  // Counters over the standard inputs alone belong to every group; those over hardware
  // sources (ZYN1 counts 65, 103, 117 and 150) to the groups that select them, once per
  // group; a counter over a source this core cannot count is offered in no group, whether
  // its source is a hardware one (69, 88, 143, 157, 173 and 217 are not counted here) or a
  // unit's busy time (220, 221 and 222 on ZYNAG, 222 on ZYNAP).
  const struct {
    const char* core;
    uint32_t groups;
    const char* name;
    uint32_t percentage;
    std::vector<int32_t> groupsOffering;
  } rows[] = {
      {"ZYN4.40.2.30", 2, "Frames per second (FPS)", 0, {-1}},
      {"ZYN4.40.2.30", 2, "Tiler active", 1, {-1}},
      {"ZYN4.40.2.30", 2, "Renderer active", 1, {-1}},
      {"ZYN4.40.2.30", 2, "SPM active", 1, {-1}},
      {"ZYN4.40.2.30", 2, "Shaded vertices per second", 0, {0, 1}},
      {"ZYN4.40.2.30", 2, "Triangles input per second", 0, {0, 1}},
      {"ZYN4.40.2.30", 2, "Texture overload", 1, {0, 1}},
      {"ZYN4.40.2.30", 2, "Z load/store", 1, {0, 1}},
      {"ZYN4.40.2.30", 2, "Slot occupancy", 1, {}},
      {"ZYN4.40.2.30", 2, "RTU active", 1, {}},
      {"ZYN4.40.2.30", 2, "SHG active", 1, {}},
      {"ZYN4.40.2.30", 2, "TDM active", 1, {}},
      {"ZYN4.40.2.30", 2, "TDM time per frame", 0, {}},
      {"ZYN4.40.2.30", 2, "Triangles output per second", 0, {}},
      {"ZYN4.40.2.30", 2, "Output pixels per second", 0, {}},
      {"ZYN4.40.2.30", 2, "Cycles per pixel", 0, {}},
      {"ZYN4.40.2.30", 2, "Cycles per vertex", 0, {}},
      {"ZYN6.0.4.38", 3, "Tiler active", 1, {-1}},
      {"ZYN6.0.4.38", 3, "Rays emitted per second", 0, {-1}},
      {"ZYN6.0.4.38", 3, "Shaded vertices per second", 0, {0, 1, 2}},
      {"ZYN6.0.4.38", 3, "TDM active", 1, {}},
      {"ZYN6.0.4.38", 3, "SHF triangles per second", 0, {}},
      {"ZYN6.0.4.38", 3, "Rays per second", 0, {}},
      {"ZYN6.0.4.38", 3, "Ray tasks per second", 0, {}},
  };
  std::string opened;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.core) + ": " + r.name);
    if (opened != r.core) {
      MOXScopeDeInitialise(&m_handle, &m_defs, &m_reading);
      Open(Scenario(r.core));
      opened = r.core;
      SMOXScopeGetInfo info{};
      MOXScopeGetInfo(m_handle, &info);
      ASSERT_EQ(info.groupCount, r.groups);
      // Every-group counters first, then each group's own, in group order.
      for (uint32_t i = 1; i < m_count; ++i) EXPECT_LE(m_defs[i - 1].group, m_defs[i].group) << i;
      EXPECT_GT(Defined(-1), 0u);
    }
    std::vector<int32_t> groups;
    for (uint32_t i = 0; i < m_count; ++i) {
      if (std::string(m_defs[i].name) != r.name) continue;
      groups.push_back(m_defs[i].group);
      EXPECT_EQ(m_defs[i].isPercentage, r.percentage);
    }
    EXPECT_EQ(groups, r.groupsOffering);
  }
}

TEST_F(MOXScopeInProcess, ReadingHoldsTheOfferedCountersOnly) {
  // On ZYNAG, two frames over 1000 us: every-group values only, frames per second at the
  // index the definitions give it, behind the place of the counters not offered.
  Open(WithReads(Scenario(), {{Event(TT_NONE, 10, 1), Event(TT_NONE, 20, 2)}}));
  ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
  EXPECT_EQ(m_reading.valueCount, Defined(-1));
  EXPECT_EQ(m_count, Defined(-1) + Defined(0) + Defined(1));
  EXPECT_FLOAT_EQ(Value("Frames per second (FPS)"), 2000.0f);
  EXPECT_FLOAT_EQ(Value("Frame time"), 0.0005f);
  EXPECT_EQ(Value("RTU active"), -1.0f);
}

TEST_F(MOXScopeInProcess, ReadingGroups) {
  // A sample packet in every read, so each reading belongs to the group active then.
  const std::vector<Json::Value> sample = {moxss::Packet(3, {0xFFFFFFFF, 0, 10})};
  Open(WithReads(Scenario(), {sample, sample, sample, sample}));
  const struct {
    int32_t request;  // -1: none
    int32_t group;
    uint32_t values;
  } cases[] = {
      {-1, -2, Defined(-1)},
      {5, 5, Defined(-1)},
      {0, 0, Defined(-1) + Defined(0)},
      {-1, 0, Defined(-1) + Defined(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    if (c.request != -1) MOXScopeSetGroup(m_handle, uint32_t(c.request));
    ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
    EXPECT_EQ(m_reading.activeGroup, c.group);
    EXPECT_EQ(m_reading.valueCount, c.values);
  }
}

TEST_F(MOXScopeInProcess, FramesPerSecond) {
  // Frames 5, 6, 5, 7, 5 are three frames; 1, 2, 3, 4, 1 five: a number counts again once
  // three others came after it.
  const auto frames = [](std::vector<uint32_t> numbers) {
    std::vector<Json::Value> packets;
    for (uint32_t f : numbers) packets.push_back(Event(TT_NONE, 10, f));
    return packets;
  };
  Open(WithReads(Scenario(), {frames({5, 6, 5, 7, 5}), frames({1, 2, 3, 4, 1})}));
  g_step = 250000;
  ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
  EXPECT_FLOAT_EQ(Value("Frames per second (FPS)"), 3 * 4.0f);
  g_step = 2000;
  ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
  EXPECT_FLOAT_EQ(Value("Frames per second (FPS)"), 5 * 500.0f);
}

TEST_F(MOXScopeInProcess, RefusedIntervals) {
  const std::vector<Json::Value> end = {Event(TT_TILER_END, 10)};
  Open(WithReads(Scenario(), {end, end, end, end}));
  ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
  const SMOXScopeCounterReading before = m_reading;
  const float first = m_reading.values[0];
  // Within the same microsecond, and beyond the longest interval: refused, untouched.
  for (uint32_t step : {0u, c_uMOXScopeMaxIntervalUs + 1}) {
    SCOPED_TRACE(step);
    g_step = step;
    m_reading.values[0] = first;
    EXPECT_FALSE(MOXScopeReadCounters(m_handle, &m_reading));
    EXPECT_EQ(m_reading.valueCount, before.valueCount);
    EXPECT_EQ(m_reading.activeGroup, before.activeGroup);
    EXPECT_EQ(m_reading.values[0], first);
    // The refused call's time starts the next interval.
    EXPECT_EQ(m_handle->m_lastReadTimeUs, g_now);
  }
  // The longest interval is still accepted.
  g_step = c_uMOXScopeMaxIntervalUs;
  EXPECT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
}

TEST_F(MOXScopeInProcess, FirstReadingCoversTheTimeSinceInitialising) {
  // Frames 1, 2 and 3 over 2000 us: 1500 frames per second. Also with a clock that wraps
  // between initialising and the reading.
  for (uint32_t start : {c_uClockStart, 0xFFFFF000u}) {
    SCOPED_TRACE(start);
    g_now = start;
    g_step = 1000;
    Open(WithReads(Scenario(),
                   {{Event(TT_NONE, 10, 1), Event(TT_NONE, 20, 2), Event(TT_NONE, 30, 3)}}));
    g_step = 2000;
    ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
    EXPECT_FLOAT_EQ(m_handle->m_inputs[m_handle->m_standardInputs[0]].value, 2000.0f);
    EXPECT_FLOAT_EQ(Value("Frames per second (FPS)"), 1500.0f);
    MOXScopeDeInitialise(&m_handle, &m_defs, &m_reading);
  }
}

TEST_F(MOXScopeInProcess, CustomCounterValuesCloseTheDelivery) {
  // No group is programmed, so no hardware value is expected, yet the services deliver some
  // before the eight custom values (custom counters 0, 1, 5, 6, 23, 24, 26, 27; those read
  // are 0, 5, 23 and 26). Over 1000 us a value v is v x 1000 per second.
  const struct {
    const char* name;
    Words delivered;
    float read, all;  // words per second; 0: invalid
  } cases[] = {
      {"five hardware values, then the custom ones",
       {300, 0, 800, 0, 400, 1, 2000, 10, 0, 100, 0, 1000, 0}, 1111000.0f, 3111000.0f},
      {"fewer values than custom counters", {300, 0, 800, 0, 400, 0, 2000}, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first packet sets the baseline, the second's growth is the reading's.
    const Words zeros(c.delivered.size(), 0);
    Open(WithReads(Scenario(),
                   {{Event(TT_NONE, 10, 1, zeros), Event(TT_NONE, 20, 1, c.delivered)}}));
    ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
    EXPECT_FLOAT_EQ(Value("GPU memory read words per second"), c.read);
    EXPECT_FLOAT_EQ(Value("GPU memory words per second"), c.all);
    MOXScopeDeInitialise(&m_handle, &m_defs, &m_reading);
  }
}

TEST_F(MOXScopeInProcess, BusyTimeAndIntervals) {
  Open(WithReads(Scenario(), {{Event(TT_TILER_BEGIN, 100), Event(TT_NONE, 150)},
                              {Event(TT_TILER_END, 180), Event(TT_RENDERER_END, 200)}}));
  ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
  const uint32_t* in = m_handle->m_standardInputs;
  const auto input = [&](unsigned k) { return m_handle->m_inputs[in[k]].value; };
  // dt 1000 us; GPU time 150 x 16 cycles; the tiler busy 50 of 150 so far, its interval open.
  EXPECT_FLOAT_EQ(input(0), 1000.0f);
  EXPECT_FLOAT_EQ(input(1), 2400.0f);
  EXPECT_FLOAT_EQ(input(2), 2400.0f);
  EXPECT_FLOAT_EQ(input(4), 0.0f);
  EXPECT_FLOAT_EQ(input(9), 1000.0f * 50 * 16 / 2400);
  EXPECT_FLOAT_EQ(Value("GPU clock speed"), 2400.0f * 1000);
  ASSERT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
  // The tiler's interval ends (one interval, 30 more), and the renderer's end without a
  // begin counts one interval of 200 - 0.
  EXPECT_FLOAT_EQ(input(4), 1.0f);
  EXPECT_FLOAT_EQ(input(5), 1.0f);
  EXPECT_FLOAT_EQ(input(9), 1000.0f * 30 * 16 / (50 * 16));
  EXPECT_FLOAT_EQ(input(10), 1000.0f * 200 * 16 / (50 * 16));
  EXPECT_FLOAT_EQ(Value("Tiler active"), 60.0f);
}

TEST_F(MOXScopeInProcess, EventKinds) {
  const struct {
    uint32_t event;
    int kind;  // -1: none
  } rows[] = {
      {0x10F05, 0},  {0x20F05, 1},  {0x10A01, 2},  {0x20A01, 3},  {0x10B02, 4}, {0x10C02, 4},
      {0x10D02, 4},  {0x20B02, 5},  {0x20C02, 5},  {0x20D02, 5},  {0x10E03, 6}, {0x20E03, 7},
      {0x1120C, 8},  {0x2120C, 9},  {0x1130D, 10}, {0x2130D, 11}, {0x104, -1},  {0x10004, -1},
      {0x10F01, -1}, {0x1140E, -1}, {0x10F02, -1},
  };
  for (const auto& r : rows) {
    uint32_t kind = 99;
    EXPECT_EQ(MOXScopeEventKind(EMOXScopeEventType(r.event), kind), r.kind >= 0) << std::hex << r.event;
    if (r.kind >= 0) {
      EXPECT_EQ(kind, uint32_t(r.kind)) << std::hex << r.event;
    }
  }
}

TEST_F(MOXScopeInProcess, InitialiseReadReleaseLoop) {
  const std::vector<Json::Value> reads = {Event(TT_TILER_BEGIN, 5, 1, {1, 2, 3}),
                                          Event(TT_TILER_END, 9, 2, {4, 5, 6})};
  for (int i = 0; i < 3; ++i) {
    Open(WithReads(Scenario(), {reads, reads}));
    uint32_t n = 0;
    MOXScopeReadTimingData(m_handle, &n);
    EXPECT_TRUE(MOXScopeReadCounters(m_handle, &m_reading));
    MOXScopeDeInitialise(&m_handle, &m_defs, &m_reading);
    EXPECT_EQ(m_handle, nullptr);
    EXPECT_EQ(m_defs, nullptr);
    EXPECT_EQ(m_reading.values, nullptr);
  }
}

}  // namespace
