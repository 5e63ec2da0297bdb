// Evaluating every standard counter of a fully built core, as each counter reading does, with
// one reused stack array: time per evaluation and heap allocations after the first.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "CounterGen.h"
#include "CounterGenHW.h"

static std::atomic<size_t> g_allocations{0};

// Counting replacements of the global allocation functions; kept out of line so that the
// compiler pairs every free with this malloc.
[[gnu::noinline]] void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

static std::vector<SCounterGenBlock> Blocks(uint32_t first, uint32_t last, uint32_t instances,
                                            uint32_t slots) {
  std::vector<SCounterGenBlock> blocks;
  for (uint32_t b = first; b <= last; b += 1000) blocks.push_back({b, instances, slots});
  return blocks;
}

static void CounterCalc(benchmark::State& state, const char* name, unsigned flags,
                        std::vector<SCounterGenBlock> blocks) {
  const size_t start = g_allocations.load();
  SCounterGenData* data = CounterGenInitialise();
  std::unique_ptr<CCounterGenHW> hw(CounterGenIDHW(*data, flags, name, 0));
  hw->InitialiseCGHW(blocks.empty() ? nullptr : blocks.data(), unsigned(blocks.size()));
  CounterGenCreateCounters(*data, *hw);

  std::vector<SFloatValidated> inputs(CounterGenGetInputCount(*data));
  for (size_t i = 0; i < inputs.size(); ++i) inputs[i] = {float(i + 1), 2, true};
  std::vector<SFloatValidated> results(CounterGenGetOutputCount(*data));
  std::vector<float> stack;
  CounterGenCalc(results.data(), stack, *data, inputs.data());  // grows the stack

  const size_t before = g_allocations.load();
  for (auto _ : state) {
    CounterGenCalc(results.data(), stack, *data, inputs.data());
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  const size_t after = g_allocations.load();

  state.counters["outputs"] = double(results.size());
  state.counters["allocs_building"] = double(before - start);  // shows the counting works
  state.counters["allocs_after_first"] = double(after - before);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(results.size()));
  CounterGenDeinitialise(&data);
}

BENCHMARK_CAPTURE(CounterCalc, ZYNAP_ZYN2_blocks, "ZYN6.0.4.38", 0u, Blocks(20000, 30000, 2, 4));
BENCHMARK_CAPTURE(CounterCalc, ZYNAG_ZYN1_blocks, "ZYN4.40.2.30", 0u, Blocks(10000, 14000, 1, 4));
BENCHMARK_CAPTURE(CounterCalc, VYXF_extended, "VYXF", c_uCounterGenFlagExtended,
                  std::vector<SCounterGenBlock>{{100, 2, 8}});
BENCHMARK_CAPTURE(CounterCalc, VYXB_fixed, "VYXB", 0u, std::vector<SCounterGenBlock>{});

BENCHMARK_MAIN();
