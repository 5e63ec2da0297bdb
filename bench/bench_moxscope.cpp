// One MOXScopeReadCounters on a later-family core (five counter blocks, group 0 programmed,
// custom counters on) with a delivery of 300 timing packets, each carrying the group's
// counter values: time per reading and allocations per reading. The stand-in's delivery is
// taken once and then handed out again by a replaying read entry, so every reading drains
// the same 300 packets.
#include <benchmark/benchmark.h>

#include <vector>

#include "AllocationCount.h"
#include "MOXScopeImpl.h"
#include "MOXScopeScenarios.h"

namespace {

std::vector<uint32_t> g_delivery;

uint32_t Replay(void*, SMOXSSFlex2Buffer* buffer, uint32_t stream) {
  if (!buffer) return 1;
  buffer->words = stream == MOXSS_STREAM_1000 ? g_delivery.data() : nullptr;
  buffer->wordCount = stream == MOXSS_STREAM_1000 ? uint32_t(g_delivery.size()) : 0;
  return 1;
}

uint32_t g_now = 0;
uint32_t Clock(SMOXTime*) { return g_now += 1000; }

}  // namespace

static void ReadCounters(benchmark::State& state) {
  constexpr uint32_t c_uPackets = 300;
  Json::Value s = moxscope::Scenario();
  // Tiler and renderer intervals in turn, a counter sample every 50 packets; group 0
  // delivers 4 hardware and 8 custom values.
  std::vector<Json::Value> packets;
  for (uint32_t i = 0; i < c_uPackets; ++i) {
    const uint32_t type = i % 50 == 0 ? 8 : 2 + i % 4;
    std::vector<uint32_t> counters;
    for (uint32_t k = 0; k < 12; ++k) counters.push_back(i * (k + 1));
    packets.push_back(moxscope::Event(type, i * 10, i / 30, counters, i, 1234));
  }
  s["streams"]["0x1000"].append(moxss::Delivery(packets));
  moxtest::TempDir dir;
  moxss::Use(dir, s);

  SMOXScopeImplData* handle = nullptr;
  SMOXScopeCounterDef* defs = nullptr;
  uint32_t count = 0;
  SMOXScopeCounterReading reading{};
  if (MOXScopeInitialiseOnClock(&handle, Clock) != 0 ||
      !MOXScopeGetCounters(handle, &count, &defs, &reading)) {
    state.SkipWithError("the stand-in did not initialise (LD_LIBRARY_PATH must name it)");
    MOXScopeDeInitialise(&handle, &defs, &reading);
    return;
  }
  SMOXSSFlex2Buffer taken{};
  handle->m_pfnReadStream(handle->m_connection, &taken, MOXSS_STREAM_1000);
  g_delivery.assign(taken.words, taken.words + taken.wordCount);
  handle->m_pfnReadStream = Replay;
  MOXScopeSetGroup(handle, 0);
  // The first reading programs the group and sizes the reused arrays.
  if (!MOXScopeReadCounters(handle, &reading) || !MOXScopeReadCounters(handle, &reading)) {
    state.SkipWithError("no reading");
    MOXScopeDeInitialise(&handle, &defs, &reading);
    return;
  }

  const size_t before = AllocationCount();
  for (auto _ : state) {
    const bool ok = MOXScopeReadCounters(handle, &reading);
    benchmark::DoNotOptimize(ok);
  }
  const size_t after = AllocationCount();
  state.counters["packets"] = double(c_uPackets);
  state.counters["values"] = double(reading.valueCount);
  state.counters["allocs_per_reading"] = double(after - before) / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()));
  MOXScopeDeInitialise(&handle, &defs, &reading);
}
BENCHMARK(ReadCounters);

BENCHMARK_MAIN();
