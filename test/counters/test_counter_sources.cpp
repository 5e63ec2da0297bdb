// Abstract counter sources per layout. Each layout's expected table lists every source that
// resolves with the rows the raw tables hold, with the record it must produce (merged
// records worked out from the documented rows); every other source number must answer no
// block and leave the record alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CounterGen.h"
#include "CounterGenSourceMap.h"
#include "CounterTestUtil.h"

namespace {

// Sources 0-300 cover every mapped number (65-218) with room on both sides.
std::vector<uint32_t> SourcesToSweep() {
  std::vector<uint32_t> s;
  for (uint32_t i = 0; i <= 300; ++i) s.push_back(i);
  // Three values far past the mapped range, among them the largest signed and the largest unsigned
  // 32-bit numbers, check that a lookup rejects them instead of indexing beyond its table.
  s.push_back(1000);
  s.push_back(0x7FFFFFFF);
  s.push_back(0xFFFFFFFF);
  return s;
}

// The block is a plain number so the tables can be written without casts. The test compares it
// with the returned EMOXSSBlock, and the whole record with the one the call filled in.
struct LaterExpect {
  uint32_t block;
  SMOXSSBlockCounter record;
};

// A source that is missing from the map is an expectation too: the sweep then demands no block and
// an untouched record. Adding support for a source to a layout therefore needs a row here.
struct LaterLayoutSources {
  const char* name;
  EMOXSSBlock (*fn)(SMOXSSBlockCounter&, EAbstractSource);
  std::map<uint32_t, LaterExpect> resolving;
};

std::vector<LaterLayoutSources> LaterExpectations() {
  // A merged source carries the OR of its parts' masks and 0 as the last argument, where its parts
  // have 1. For example 119 is 0x1000 | 0x0800 | 0x0400 = 0x1C00 from 120 to 122, and 148 is
  // 0x7000 from 214 to 216. The map is not const because the loop below adds rows.
  std::map<uint32_t, LaterExpect> zyn1 = {
      {65, {11000, BlockRecord(13, 0x0001, 1)}},
      {66, {10000, BlockRecord(0, 0x0002, 1)}},
      {72, {10000, BlockRecord(7, 0x0006, 0)}},
      {103, {10000, BlockRecord(0, 0x8000, 1)}},
      {117, {12000, BlockRecord(0, 0x000C, 0)}},
      {119, {13000, BlockRecord(1, 0x1C00, 0)}},
      {120, {13000, BlockRecord(1, 0x1000, 1)}},
      {121, {13000, BlockRecord(1, 0x0800, 1)}},
      {122, {13000, BlockRecord(1, 0x0400, 1)}},
      {123, {13000, BlockRecord(2, 0x1C00, 0)}},
      {124, {13000, BlockRecord(2, 0x1000, 1)}},
      {125, {13000, BlockRecord(2, 0x0800, 1)}},
      {126, {13000, BlockRecord(2, 0x0400, 1)}},
      {127, {13000, BlockRecord(5, 0x0020, 1)}},
      {128, {13000, BlockRecord(5, 0x0040, 1)}},
      {129, {13000, BlockRecord(5, 0x0100, 1)}},
      {133, {13000, BlockRecord(8, 0x01E0, 0)}},
      {134, {13000, BlockRecord(8, 0x1E00, 0)}},
      {148, {10000, BlockRecord(0, 0x7000, 0)}},
      {150, {14000, BlockRecord(6, 0x0018, 0)}},
      {209, {13000, BlockRecord(5, 0x0080, 1)}},
      {210, {13000, BlockRecord(5, 0x01E0, 0)}},
      {214, {10000, BlockRecord(0, 0x2000, 1)}},
      {215, {10000, BlockRecord(0, 0x1000, 1)}},
      {216, {10000, BlockRecord(0, 0x4000, 1)}},
  };
  // Source and group advance together, so 183 lands in group 1 and 192 in group 10, all with the
  // same mask.
  for (uint32_t k = 0; k < 10; ++k)  // the five-bit fields of groups 1 to 10
    zyn1[183 + k] = {11000, BlockRecord(1 + k, 0x001F, 1)};

  // The same source can sit in another group or be built from other bits than in ZYN1. Here 124 to
  // 126 together give only 0x0380, while 123 is 0x1B80: it also takes 0x1000 and 0x0800 and skips
  // 0x0400. Source 216 has no row, so it must not resolve.
  const std::map<uint32_t, LaterExpect> zyn2 = {
      {72, {20000, BlockRecord(10, 0x0006, 0)}},
      {103, {20000, BlockRecord(0, 0x0800, 1)}},
      {117, {22000, BlockRecord(0, 0x000C, 0)}},
      {119, {23000, BlockRecord(1, 0x1C00, 0)}},
      {120, {23000, BlockRecord(1, 0x1000, 1)}},
      {121, {23000, BlockRecord(1, 0x0800, 1)}},
      {122, {23000, BlockRecord(1, 0x0400, 1)}},
      {123, {23000, BlockRecord(2, 0x1B80, 0)}},
      {124, {23000, BlockRecord(2, 0x0200, 1)}},
      {125, {23000, BlockRecord(2, 0x0100, 1)}},
      {126, {23000, BlockRecord(2, 0x0080, 1)}},
      {127, {23000, BlockRecord(11, 0x0008, 1)}},
      {128, {23000, BlockRecord(11, 0x0004, 1)}},
      {129, {23000, BlockRecord(11, 0x0001, 1)}},
      {133, {23000, BlockRecord(12, 0x00F0, 0)}},
      {134, {23000, BlockRecord(12, 0x000F, 0)}},
      {137, {23000, BlockRecord(1, 0x03FF, 1)}},
      {150, {25000, BlockRecord(4, 0x000C, 0)}},
      {153, {23000, BlockRecord(2, 0x007F, 0)}},
      {154, {20000, BlockRecord(0, 0x0600, 0)}},
      {176, {30000, BlockRecord(0, 0xFF00, 1)}},
      {178, {30000, BlockRecord(2, 0x0001, 1)}},
      {183, {24000, BlockRecord(0, 0x001F, 1)}},
      {184, {24000, BlockRecord(0, 0x03E0, 1)}},
      {209, {23000, BlockRecord(11, 0x0002, 1)}},
      {210, {23000, BlockRecord(11, 0x000F, 0)}},
      {214, {20000, BlockRecord(0, 0x0400, 1)}},
      {215, {20000, BlockRecord(0, 0x0200, 1)}},
  };

  // Some merges here use scattered bits, so a mask cannot be checked as one continuous range: 216
  // is 0x2492, bits 1, 4, 7, 10 and 13, and 142 is 0x0249, bits 0, 3, 6 and 9. Sources 123 to 126
  // resolve on the two layouts above but must fail on this one.
  const std::map<uint32_t, LaterExpect> zyn3 = {
      {69, {100000, BlockRecord(4, 0x0024, 0)}},
      {72, {100000, BlockRecord(3, 0x001B, 0)}},
      {117, {103000, BlockRecord(0, 0x000C, 0)}},
      {119, {104000, BlockRecord(1, 0x1C00, 0)}},
      {120, {104000, BlockRecord(1, 0x1000, 1)}},
      {121, {104000, BlockRecord(1, 0x0800, 1)}},
      {122, {104000, BlockRecord(1, 0x0400, 1)}},
      {127, {104000, BlockRecord(11, 0x0008, 1)}},
      {128, {104000, BlockRecord(11, 0x0004, 1)}},
      {129, {104000, BlockRecord(11, 0x0001, 1)}},
      {133, {104000, BlockRecord(12, 0x00F0, 0)}},
      {134, {104000, BlockRecord(12, 0x000F, 0)}},
      {142, {101000, BlockRecord(7, 0x0249, 0)}},
      {149, {100000, BlockRecord(11, 0x02AA, 0)}},
      {150, {101000, BlockRecord(4, 0x000C, 0)}},
      {153, {104000, BlockRecord(2, 0x007F, 0)}},
      {154, {101000, BlockRecord(33, 0x0600, 0)}},
      {180, {101000, BlockRecord(20, 0xFFFF, 1)}},
      {209, {104000, BlockRecord(11, 0x0002, 1)}},
      {210, {104000, BlockRecord(11, 0x000F, 0)}},
      {214, {101000, BlockRecord(33, 0x0400, 1)}},
      {215, {101000, BlockRecord(33, 0x0200, 1)}},
      {216, {100000, BlockRecord(4, 0x2492, 0)}},
  };

  return {{"ZYN1", CounterGenSetupCounterZYN, zyn1},
          {"ZYN2", CounterGenSetupCounterZYN2, zyn2},
          {"ZYN3", CounterGenSetupCounterZYN3, zyn3}};
}

TEST(CounterSources, LaterFamilyEverySource) {
  // The loop keeps the returned vector alive until it ends, so the reference and the iterators
  // into its maps stay valid.
  for (const LaterLayoutSources& layout : LaterExpectations()) {
    for (uint32_t source : SourcesToSweep()) {
      SCOPED_TRACE(std::string(layout.name) + " source " + std::to_string(source));
      // A fresh sentinel for each source keeps a record written by an earlier call from hiding a
      // missing write or looking like a wrong one.
      SMOXSSBlockCounter r = SentinelRecord<SMOXSSBlockCounter>();
      const EMOXSSBlock block = layout.fn(r, EAbstractSource(source));
      const auto it = layout.resolving.find(source);
      if (it == layout.resolving.end()) {
        EXPECT_EQ(block, MOXSS_BLOCK_NONE);
        EXPECT_TRUE(IsSentinel(r)) << r;
      } else {
        EXPECT_EQ(block, it->second.block);
        EXPECT_EQ(r, it->second.record);
      }
    }
  }
}

// onVYXK is false for a source that VYXF and VYXG resolve but VYXK must refuse, which is the case
// for 95, 96 and 97.
struct EarlierExpect {
  SMOXSSExtendedCounter record;
  bool onVYXK;
};

// The earlier cores' records, one table for all three.
const std::map<uint32_t, EarlierExpect>& EarlierExpectations() {
  // Built once and returned by reference. The sweep calls this function separately for find() and
  // end(), and those iterators can only be compared because both come from the same map.
  static const std::map<uint32_t, EarlierExpect> expect = {
      {65, {{36, 17, 0, 0}, true}},  {66, {{1, 12, 0, 0}, true}},
      {67, {{37, 5, 0, 0}, true}},   {69, {{0, 27, 0, 0}, true}},
      {70, {{0, 26, 0, 0}, true}},   {71, {{39, 9, 0, 0}, true}},
      {72, {{39, 11, 1, 1}, true}},  {74, {{36, 26, 1, 1}, true}},
      {75, {{37, 12, 0, 0}, true}},  {77, {{1, 24, 2, 0}, true}},
      {79, {{42, 9, 0, 0}, true}},   {81, {{44, 27, 3, 0}, true}},
      {82, {{45, 14, 3, 0}, true}},  {83, {{44, 6, 0, 0}, true}},
      {84, {{1, 27, 4, 0}, true}},   {85, {{48, 14, 0, 0}, true}},
      {86, {{48, 9, 0, 0}, true}},   {88, {{44, 10, 4, 0}, true}},
      {95, {{1, 0, 3, 1}, false}},   {96, {{1, 4, 3, 1}, false}},
      {97, {{0, 4, 3, 1}, false}},   {103, {{36, 5, 0, 0}, true}},
      {104, {{1, 15, 3, 1}, true}},  {108, {{0, 22, 0, 0}, true}},
      {109, {{39, 19, 0, 0}, true}}, {110, {{39, 21, 0, 0}, true}},
      {115, {{0, 25, 0, 0}, true}},  {141, {{44, 21, 0, 0}, true}},
      {142, {{44, 22, 0, 0}, true}}, {143, {{50, 11, 0, 0}, true}},
      {144, {{50, 1, 0, 0}, true}},  {148, {{36, 21, 2, 1}, true}},
      {149, {{42, 7, 0, 0}, true}},  {150, {{45, 11, 1, 1}, true}},
      {151, {{48, 5, 0, 0}, true}},  {180, {{44, 15, 4, 0}, true}},
      {181, {{44, 7, 2, 0}, true}},  {182, {{50, 18, 0, 0}, true}},
      {214, {{36, 22, 0, 0}, true}}, {215, {{36, 21, 0, 0}, true}},
      {216, {{36, 23, 0, 0}, true}},
  };
  return expect;
}

TEST(CounterSources, EarlierFamilyEverySource) {
  // The three cores share the expected records, so the block is what tells their answers apart:
  // each function must return its own.
  const struct {
    const char* name;
    EMOXSSBlock (*fn)(SMOXSSExtendedCounter&, EAbstractSource);
    EMOXSSBlock block;
    bool isVYXK;
  } cores[] = {
      {"VYXF", CounterGenSetupCounterVYXF, MOXSS_BLOCK_VYXF, false},
      {"VYXG", CounterGenSetupCounterVYXG, MOXSS_BLOCK_VYXG, false},
      {"VYXK", CounterGenSetupCounterVYXK, MOXSS_BLOCK_VYXK, true},
  };
  for (const auto& core : cores) {
    for (uint32_t source : SourcesToSweep()) {
      SCOPED_TRACE(std::string(core.name) + " source " + std::to_string(source));
      SMOXSSExtendedCounter r = SentinelRecord<SMOXSSExtendedCounter>();
      const EMOXSSBlock block = core.fn(r, EAbstractSource(source));
      const auto it = EarlierExpectations().find(source);
      // The end check has to come first, since the second half dereferences the iterator. Source
      // 95 shows both paths: VYXF and VYXG must give {1, 0, 3, 1}, VYXK no block.
      if (it == EarlierExpectations().end() || (core.isVYXK && !it->second.onVYXK)) {
        EXPECT_EQ(block, MOXSS_BLOCK_NONE);
        EXPECT_TRUE(IsSentinel(r)) << r;
      } else {
        EXPECT_EQ(block, core.block);
        // Comparing the full record matters: 148 and 215 both begin with 36, 21 and differ only in
        // the last two values.
        EXPECT_EQ(r, it->second.record);
      }
    }
  }
}

// The resolution steps on a small table of raw counters, for the failures no documented
// row reaches: a list whose raw counters lie in different groups or blocks, and a single
// raw counter answering another block.
EMOXSSBlock FixtureRaw(SMOXSSBlockCounter& c, uint32_t raw) {
  static const struct {
    uint32_t block;
    SMOXSSBlockCounter record;
  } rows[] = {
      {7000, BlockRecord(0, 0x0002, 1)},  // raw 0
      {7000, BlockRecord(0, 0x0001, 1)},  // raw 1
      {7000, BlockRecord(1, 0x0001, 1)},  // raw 2: another group
      {8000, BlockRecord(0, 0x0004, 1)},  // raw 3: another block
  };
  // A raw number of 4 or more, such as the 9 used below, returns before the record is touched.
  // That lets the test tell a failed lookup from one that wrote a record.
  if (raw >= std::size(rows)) return MOXSS_BLOCK_NONE;
  c = rows[raw].record;
  return EMOXSSBlock(rows[raw].block);
}

TEST(CounterSources, ResolutionStepsAndFailures) {
  const struct {
    const char* name;
    SCounterGenSourceMap row;
    uint32_t block;
    // Independent of the block: a failed resolution may still have written the record, so its
    // content means nothing unless a block was returned. When this is false the record field is
    // ignored and the sentinel must survive.
    bool written;
    SMOXSSBlockCounter record;  // when written
  } cases[] = {
      {"merge of one group", {1, 7000, {0, 1}}, 7000, true, BlockRecord(0, 0x0003, 0)},
      {"different groups", {1, 7000, {0, 2}}, MOXSS_BLOCK_NONE, true, BlockRecord(0, 0x0002, 1)},
      {"a later raw in another block", {1, 7000, {0, 1, 3}}, MOXSS_BLOCK_NONE, true,
       BlockRecord(0, 0x0003, 0)},
      {"first raw in another block", {1, 7000, {3, 0}}, MOXSS_BLOCK_NONE, true,
       BlockRecord(0, 0x0004, 1)},
      {"single raw answers its own block", {1, 7000, {3}}, 8000, true, BlockRecord(0, 0x0004, 1)},
      {"first raw without a row", {1, 7000, {9, 0}}, MOXSS_BLOCK_NONE, false, {}},
      {"later raw without a row", {1, 7000, {0, 9}}, MOXSS_BLOCK_NONE, true,
       BlockRecord(0, 0x0002, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SMOXSSBlockCounter r = SentinelRecord<SMOXSSBlockCounter>();
    // FixtureRaw stands in for a layout's raw lookup and CounterGenBlockSum combines the records,
    // so these cases depend on no real counter table.
    EXPECT_EQ(CounterGenResolveSource(r, c.row, EMOXSSBlock(c.row.block), FixtureRaw,
                                      CounterGenBlockSum),
              c.block);
    if (c.written) {
      EXPECT_EQ(r, c.record);
    } else {
      EXPECT_TRUE(IsSentinel(r));
    }
  }
}

}  // namespace
