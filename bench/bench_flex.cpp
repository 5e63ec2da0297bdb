// Decoding one delivery of 2,048 timing packets through the packet types the binding
// registered, as a reading does per packet (a tag value, the counter values and the event),
// against the scope-services stand-in's delivery: time per packet and allocations.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "AllocationCount.h"
#include "MOXScopeEx.h"
#include "ScopeServicesScenario.h"

static void FlexDecode(benchmark::State& state) {
  // Frame, process, timing type, GPU time, GPU timer, then eight counter values.
  constexpr uint32_t c_uPackets = 2048;
  Json::Value s;
  s["entries"] = moxss::Array({0, 1, 30020, 30030, 30040, 25000, 35000});
  s["info"]["coreName"] = "VYXF";
  s["info"]["coreCount"] = 1;
  s["info"]["countersPerCore"] = 8;
  s["info"]["tagLists"].append(moxss::Array({0x200000, 0x300000, 0x500000, 0x800000, 0x900000}));
  std::vector<Json::Value> packets;
  for (uint32_t i = 0; i < c_uPackets; ++i)
    packets.push_back(moxss::Packet(0, {i / 16, 1234, i % 55, i * 10, i, 1, 2, 3, 4, 5, 6, 7, i}));
  s["packetReads"].append(moxss::Delivery(packets));
  moxtest::TempDir dir;
  moxss::Use(dir, s);

  CMOXScopeEx scope;
  if (scope.MOXScopeExInitialise(moxss::StandInPath()) != MOXSCOPEEX_OK) {
    state.SkipWithError("the stand-in did not initialise");
    return;
  }
  uint32_t count = c_uMOXSSTimingPackets, bytes = c_uMOXSSTimingDataBytes;
  if (scope.m_pfnReadTimingPackets(scope.m_connection, scope.m_timingPackets, &count,
                                   scope.m_timingData, &bytes) != 1 ||
      count != c_uPackets) {
    state.SkipWithError("the stand-in delivered no packets");
    return;
  }
  const CFlexPacket& flex = *scope.m_flexPacket;
  const SMOXSSTimingFlex* delivered = scope.m_timingPackets;

  const size_t before = AllocationCount();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const SMOXSSTimingFlex& p = delivered[i];
      uint32_t time = 0, n = 0;
      if (flex.FlexGetValue(p, TIMING_GPU_TIME, time)) sum += time;
      const uint32_t* counters = flex.FlexGetCounters(p, n);
      if (n) sum += counters[n - 1];
      EMOXScopeEventType event{};
      if (flex.FlexGetValueType(p, event)) sum += event;
    }
    benchmark::DoNotOptimize(sum);
  }
  const size_t after = AllocationCount();
  state.counters["packets"] = double(count);
  state.counters["allocs_decoding"] = double(after - before);
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(FlexDecode);

BENCHMARK_MAIN();
