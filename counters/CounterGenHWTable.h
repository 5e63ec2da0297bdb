// Raw hardware counter tables: one lookup per layout from a raw counter number to its
// configuration record and block. A raw number without a row (past the end, or a row
// whose fields are not known) answers MOXSS_BLOCK_NONE and leaves the record untouched.
//
// The lookups are inline so that a table's source compiles alone into an object with no
// dependency beyond the C++ runtime (CounterGenHWVYXK is delivered that way).
#pragma once

#include <algorithm>
#include <iterator>
#include <cstddef>
#include <cstdint>

#include "CounterGenTypes.h"

EMOXSSBlock CounterGenSetupHWCounterZYN1(SMOXSSBlockCounter& counter, EZYN1RawCounter raw);
EMOXSSBlock CounterGenSetupHWCounterZYN2(SMOXSSBlockCounter& counter, EZYN2RawCounter raw);
EMOXSSBlock CounterGenSetupHWCounterZYN3(SMOXSSBlockCounter& counter, EZYN3RawCounter raw);
EMOXSSBlock CounterGenSetupHWCounterVYXF(SMOXSSExtendedCounter& counter, EVYXFRawCounter raw);
EMOXSSBlock CounterGenSetupHWCounterVYXG(SMOXSSExtendedCounter& counter, EVYXGRawCounter raw);
EMOXSSBlock CounterGenSetupHWCounterVYXK(SMOXSSExtendedCounter& counter, EVYXKRawCounter raw);

// configA and configB are the same in every later-family row.
constexpr uint32_t c_uBlockCounterConfigA = 0x3FFF;
constexpr uint32_t c_uBlockCounterConfigB = 0;

// One later-family row; the block follows from the raw number's range.
struct SBlockCounterRow {
  uint16_t raw;
  uint8_t group;
  uint16_t mask;
  uint8_t wholeMask;
};

// Blocks follow each other in raw order (not id order); a block runs to the next one's start.
struct SBlockRange {
  uint32_t block;
  uint16_t firstRaw;
};

// One earlier-family row: a bit range of a register of the core's single block.
struct SExtendedCounterRow {
  uint16_t raw;
  uint8_t group;
  uint8_t firstBit;
  uint8_t extraBits;
  uint8_t bitUnion;
};

// Rows are found by binary search, so a table must ascend strictly and stay below its count.
template <typename TRow, size_t N>
constexpr bool CounterGenRowsAscend(const TRow (&rows)[N], uint32_t count) {
  for (size_t i = 0; i < N; ++i) {
    if (rows[i].raw >= count || (i > 0 && rows[i - 1].raw >= rows[i].raw)) return false;
  }
  return true;
}

template <size_t N>
constexpr bool CounterGenRangesAscend(const SBlockRange (&ranges)[N], uint32_t count) {
  if (N == 0 || ranges[0].firstRaw != 0) return false;
  for (size_t i = 1; i < N; ++i) {
    if (ranges[i - 1].firstRaw >= ranges[i].firstRaw || ranges[i].firstRaw >= count) return false;
  }
  return true;
}

template <typename TRow>
inline const TRow* CounterGenFindRawRow(const TRow* rows, size_t n, uint32_t raw) {
  const TRow* end = rows + n;
  const TRow* row =
      std::lower_bound(rows, end, raw, [](const TRow& r, uint32_t v) { return r.raw < v; });
  return (row != end && row->raw == raw) ? row : nullptr;
}

inline EMOXSSBlock CounterGenLookupBlockCounter(SMOXSSBlockCounter& counter, uint32_t raw,
                                                const SBlockCounterRow* rows, size_t nRows,
                                                const SBlockRange* ranges, size_t nRanges) {
  const SBlockCounterRow* row = CounterGenFindRawRow(rows, nRows, raw);
  if (!row) return MOXSS_BLOCK_NONE;
  size_t r = nRanges - 1;
  while (r > 0 && ranges[r].firstRaw > raw) --r;
  counter.group = row->group;
  counter.mask = row->mask;
  counter.configA = c_uBlockCounterConfigA;
  counter.configB = c_uBlockCounterConfigB;
  counter.wholeMask = row->wholeMask;
  return EMOXSSBlock(ranges[r].block);
}

inline EMOXSSBlock CounterGenLookupExtendedCounter(SMOXSSExtendedCounter& counter, uint32_t raw,
                                                   const SExtendedCounterRow* rows, size_t nRows,
                                                   EMOXSSBlock block) {
  const SExtendedCounterRow* row = CounterGenFindRawRow(rows, nRows, raw);
  if (!row) return MOXSS_BLOCK_NONE;
  counter.group = row->group;
  counter.firstBit = row->firstBit;
  counter.extraBits = row->extraBits;
  counter.bitUnion = row->bitUnion;
  return block;
}
