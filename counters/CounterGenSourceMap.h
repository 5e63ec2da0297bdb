// Abstract counter sources per block layout: each layout maps a source to a list of one to
// five raw counters of its raw table, all in one block, and merges their records into one.
// The mappings are data (one table per layout) read by CounterGenResolveSource.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "CounterGenTypes.h"

EMOXSSBlock CounterGenSetupCounterZYN(SMOXSSBlockCounter& counter, EAbstractSource source);
EMOXSSBlock CounterGenSetupCounterZYN2(SMOXSSBlockCounter& counter, EAbstractSource source);
EMOXSSBlock CounterGenSetupCounterZYN3(SMOXSSBlockCounter& counter, EAbstractSource source);
EMOXSSBlock CounterGenSetupCounterVYXF(SMOXSSExtendedCounter& counter, EAbstractSource source);
EMOXSSBlock CounterGenSetupCounterVYXG(SMOXSSExtendedCounter& counter, EAbstractSource source);
EMOXSSBlock CounterGenSetupCounterVYXK(SMOXSSExtendedCounter& counter, EAbstractSource source);

// One source of a layout: its raw counters in merge order and the block they lie in. The
// earlier cores share one table whose rows carry no block: each core answers its own.
struct SCounterGenSourceMap {
  static constexpr size_t c_uMaxRaw = 5;

  uint32_t source;
  uint32_t block;
  uint32_t count;
  uint16_t raw[c_uMaxRaw];

  constexpr SCounterGenSourceMap(uint32_t s, uint32_t b, std::initializer_list<uint16_t> list)
      : source(s), block(b), count(0), raw{} {
    // A sixth raw counter does not compile: the tables are constant-evaluated, and a write
    // past the array is rejected there.
    for (uint16_t r : list) raw[count++] = r;
  }
  constexpr SCounterGenSourceMap(uint32_t s, std::initializer_list<uint16_t> list)
      : SCounterGenSourceMap(s, 0, list) {}
};

// Sources are found by binary search, so a table must ascend strictly.
template <size_t N>
constexpr bool CounterGenSourcesAscend(const SCounterGenSourceMap (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].count == 0 || (i > 0 && rows[i - 1].source >= rows[i].source)) return false;
  }
  return true;
}

// The row of a source, or null when the table does not list it.
inline const SCounterGenSourceMap* CounterGenFindSource(const SCounterGenSourceMap* rows, size_t n,
                                                        EAbstractSource source) {
  const SCounterGenSourceMap* end = rows + n;
  const SCounterGenSourceMap* row = std::lower_bound(
      rows, end, uint32_t(source),
      [](const SCounterGenSourceMap& r, uint32_t s) { return r.source < s; });
  return (row != end && row->source == source) ? row : nullptr;
}

// A single raw counter answers what the raw table answers. A list fills counter from its
// first raw counter and merges the others into it; every raw counter must answer block and
// every merge must be accepted, else the answer is MOXSS_BLOCK_NONE and the record keeps
// what was written up to that step.
template <typename TCounter, typename TRawFn, typename TMergeFn>
EMOXSSBlock CounterGenResolveSource(TCounter& counter, const SCounterGenSourceMap& row,
                                    EMOXSSBlock block, TRawFn raw, TMergeFn merge) {
  if (row.count == 1) return raw(counter, row.raw[0]);
  if (raw(counter, row.raw[0]) != block) return MOXSS_BLOCK_NONE;
  for (uint32_t i = 1; i < row.count; ++i) {
    TCounter scratch{};
    if (raw(scratch, row.raw[i]) != block || !merge(counter, scratch)) return MOXSS_BLOCK_NONE;
  }
  return block;
}

// The earlier cores' shared mapping, resolved in the given core's raw table and block.
using CounterGenExtendedRawFn = EMOXSSBlock (*)(SMOXSSExtendedCounter&, uint32_t);
EMOXSSBlock CounterGenSetupCounterEarlier(SMOXSSExtendedCounter& counter, EAbstractSource source,
                                          EMOXSSBlock block, CounterGenExtendedRawFn raw);
