// The raw hardware counter tables, checked through their lookups: every raw number of each
// table is asked for, and the rows that come back must obey the numbering rules of their
// layout and match the documented rows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CounterGenHWTable.h"
#include "CounterTestUtil.h"

namespace {

using BlockLookup = EMOXSSBlock (*)(SMOXSSBlockCounter&, uint32_t);
using ExtendedLookup = EMOXSSBlock (*)(SMOXSSExtendedCounter&, uint32_t);

// Each table's lookup takes its own raw enum type, so these wrappers cast a plain uint32_t and
// give the lookups of a family one signature. That lets the tests hold them as function pointers
// in tables and ask for numbers that no enumerator names.
EMOXSSBlock ZYN1(SMOXSSBlockCounter& c, uint32_t raw) {
  return CounterGenSetupHWCounterZYN1(c, EZYN1RawCounter(raw));
}
EMOXSSBlock ZYN2(SMOXSSBlockCounter& c, uint32_t raw) {
  return CounterGenSetupHWCounterZYN2(c, EZYN2RawCounter(raw));
}
EMOXSSBlock ZYN3(SMOXSSBlockCounter& c, uint32_t raw) {
  return CounterGenSetupHWCounterZYN3(c, EZYN3RawCounter(raw));
}
EMOXSSBlock VYXF(SMOXSSExtendedCounter& c, uint32_t raw) {
  return CounterGenSetupHWCounterVYXF(c, EVYXFRawCounter(raw));
}
EMOXSSBlock VYXG(SMOXSSExtendedCounter& c, uint32_t raw) {
  return CounterGenSetupHWCounterVYXG(c, EVYXGRawCounter(raw));
}
EMOXSSBlock VYXK(SMOXSSExtendedCounter& c, uint32_t raw) {
  return CounterGenSetupHWCounterVYXK(c, EVYXKRawCounter(raw));
}

// One row as a lookup returned it. The raw number is kept because numbers without a row are left
// out, so a row's index in the vector can be lower than its raw number.
template <typename TCounter>
struct Row {
  uint32_t raw;
  EMOXSSBlock block;
  TCounter record;
};

// Asks for every raw number below count; a number without a row must answer no block and
// leave the record alone.
template <typename TCounter>
std::vector<Row<TCounter>> BuiltRows(EMOXSSBlock (*lookup)(TCounter&, uint32_t), uint32_t count) {
  std::vector<Row<TCounter>> rows;
  for (uint32_t raw = 0; raw < count; ++raw) {
    // A fresh sentinel for every number makes a stray write visible; a record reused from the last
    // call would already hold that row's values.
    TCounter c = SentinelRecord<TCounter>();
    const EMOXSSBlock block = lookup(c, raw);
    if (block == MOXSS_BLOCK_NONE) {
      EXPECT_TRUE(IsSentinel(c)) << "raw " << raw << " wrote without a row";
      continue;
    }
    rows.push_back({raw, block, c});
  }
  // The rows come back in ascending raw order, which the neighbour checks in both numbering tests
  // rely on.
  return rows;
}

// ---- later family ----

struct BlockSpan {
  // The raw numbers first to last, both included, belong to this block. In ZYN1, block 10000 ends
  // at 75 and block 11000 starts at 76.
  uint32_t block;
  uint32_t first;
  uint32_t last;
  // The highest group number allowed in the block, not the number of groups: 8 permits groups 0 to
  // 8.
  uint32_t maxGroup;
};

struct LaterLayout {
  const char* name;
  BlockLookup lookup;
  // One past the highest raw number, so it equals the last span's end plus one: 306 + 1 = 307 for
  // ZYN1.
  uint32_t count;
  std::vector<BlockSpan> spans;  // in raw order
  // Raw numbers whose row must have wholeMask 0; the other rows must have 1.
  std::set<uint32_t> wholeMaskZero;
};

const std::vector<LaterLayout>& LaterLayouts() {
  static const std::vector<LaterLayout> layouts = {
      {"ZYN1", ZYN1, 307,
       {{10000, 0, 75, 8},
        {11000, 76, 137, 16},
        {14000, 138, 175, 9},
        {12000, 176, 234, 5},
        {13000, 235, 306, 10}},
       {}},
      {"ZYN2", ZYN2, 886,
       {{20000, 0, 76, 14},
        {21000, 77, 113, 7},
        {24000, 114, 228, 61},
        {25000, 229, 265, 21},
        {22000, 266, 434, 30},
        {23000, 435, 542, 31},
        {28000, 543, 613, 4},
        {26000, 614, 726, 7},
        {27000, 727, 824, 9},
        {29000, 825, 877, 16},
        {30000, 878, 885, 2}},
       {462}},
      {"ZYN3", ZYN3, 637,
       {{100000, 0, 159, 12},
        {102000, 160, 238, 49},
        {101000, 239, 373, 46},
        {103000, 374, 488, 20},
        {104000, 489, 590, 30},
        {105000, 591, 636, 7}},
       {512}},
  };
  return layouts;
}

// Finds the span by linear search. The result refers into the layout, so the layout must outlive
// it.
const BlockSpan& SpanOf(const LaterLayout& layout, uint32_t raw) {
  for (const BlockSpan& s : layout.spans)
    if (raw >= s.first && raw <= s.last) return s;
  // ADD_FAILURE records the failure without leaving the function, so a valid span still has to be
  // returned. The first one serves, and the caller's further checks on that row may then fail as
  // well.
  ADD_FAILURE() << layout.name << " raw " << raw << " lies in no block";
  return layout.spans.front();
}

// In ZYN3's block 101000, groups 11, 13, 15 and 17 list the field 0x003F before 0x3F00.
bool MaskOrderException(const LaterLayout& layout, uint32_t block, uint32_t group,
                        uint32_t before, uint32_t after) {
  // Only this exact pair, in this order, is excused. In group 11, raw 286 to 287 goes from 0xFF00
  // down to 0x003F and passes the normal rule; raw 287 to 288 rises to 0x3F00 and needs the
  // exception.
  return std::string(layout.name) == "ZYN3" && block == 101000 &&
         (group == 11 || group == 13 || group == 15 || group == 17) && before == 0x003F &&
         after == 0x3F00;
}

TEST(CounterTables, LaterFamilyRowsFollowTheNumberingRules) {
  for (const LaterLayout& layout : LaterLayouts()) {
    SCOPED_TRACE(layout.name);
    const auto rows = BuiltRows(layout.lookup, layout.count);
    // Without any rows the loop below would check nothing and the layout would pass. A failure
    // here ends the whole test, so later layouts are not examined.
    ASSERT_FALSE(rows.empty());
    // Collects the rows that really have wholeMask 0. The check on each row cannot notice a listed
    // raw number that has no row at all; comparing the two sets at the end does.
    std::set<uint32_t> wholeMaskZeroSeen;
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& r = rows[i];
      SCOPED_TRACE("raw " + std::to_string(r.raw));
      const BlockSpan& span = SpanOf(layout, r.raw);
      EXPECT_EQ(r.block, span.block);
      EXPECT_LE(r.record.group, span.maxGroup);
      EXPECT_NE(r.record.mask, 0u);
      EXPECT_LE(r.record.mask, 0xFFFFu);
      EXPECT_EQ(r.record.configA, 0x3FFFu);
      EXPECT_EQ(r.record.configB, 0u);
      EXPECT_EQ(r.record.wholeMask, layout.wholeMaskZero.count(r.raw) ? 0u : 1u);
      if (r.record.wholeMask == 0) wholeMaskZeroSeen.insert(r.raw);
      // Group numbers start again in a new block, so its first row has no neighbour to compare
      // with. The neighbour is the previous existing row, which need not be raw - 1.
      if (i == 0 || rows[i - 1].block != r.block) continue;
      // Inside a block: groups ascend, and inside a group masks descend.
      const auto& p = rows[i - 1].record;
      EXPECT_LE(p.group, r.record.group);
      // Masks are compared only within one group. ZYN1 raw 15 is group 0 with mask 0x0001 and raw
      // 16 is group 1 with 0x0007, a rise that is allowed because the group changed.
      if (p.group == r.record.group &&
          !MaskOrderException(layout, r.block, p.group, p.mask, r.record.mask)) {
        // Strictly greater, so two rows of one group with the same mask fail too.
        EXPECT_GT(p.mask, r.record.mask) << "after raw " << rows[i - 1].raw;
      }
    }
    EXPECT_EQ(wholeMaskZeroSeen, layout.wholeMaskZero);
  }
}

struct LaterRowCase {
  const char* layout;
  BlockLookup lookup;
  uint32_t raw;
  uint32_t block;
  SMOXSSBlockCounter record;
};

std::vector<LaterRowCase> DocumentedLaterRows() {
  std::vector<LaterRowCase> cases = {
      {"ZYN1", ZYN1, 0, 10000, BlockRecord(0, 0x8000, 1)},
      {"ZYN1", ZYN1, 15, 10000, BlockRecord(0, 0x0001, 1)},
      {"ZYN1", ZYN1, 16, 10000, BlockRecord(1, 0x0007, 1)},
      {"ZYN1", ZYN1, 64, 10000, BlockRecord(7, 0x0004, 1)},
      {"ZYN1", ZYN1, 65, 10000, BlockRecord(7, 0x0002, 1)},
      {"ZYN1", ZYN1, 92, 11000, BlockRecord(1, 0x001F, 1)},
      {"ZYN1", ZYN1, 127, 11000, BlockRecord(13, 0x003C, 1)},
      {"ZYN1", ZYN1, 129, 11000, BlockRecord(13, 0x0001, 1)},
      {"ZYN1", ZYN1, 176, 12000, BlockRecord(0, 0x0020, 1)},
      {"ZYN1", ZYN1, 250, 13000, BlockRecord(1, 0x01FF, 1)},
      {"ZYN1", ZYN1, 306, 13000, BlockRecord(10, 0x0001, 1)},
      {"ZYN2", ZYN2, 0, 20000, BlockRecord(0, 0x0800, 1)},
      {"ZYN2", ZYN2, 114, 24000, BlockRecord(0, 0x03E0, 1)},
      {"ZYN2", ZYN2, 115, 24000, BlockRecord(0, 0x001F, 1)},
      {"ZYN2", ZYN2, 455, 23000, BlockRecord(1, 0x03FF, 1)},
      {"ZYN2", ZYN2, 462, 23000, BlockRecord(2, 0x007F, 0)},
      {"ZYN2", ZYN2, 878, 30000, BlockRecord(0, 0xFF00, 1)},
      {"ZYN2", ZYN2, 885, 30000, BlockRecord(2, 0x0001, 1)},
      {"ZYN3", ZYN3, 0, 100000, BlockRecord(0, 0x0400, 1)},
      {"ZYN3", ZYN3, 286, 101000, BlockRecord(11, 0xFF00, 1)},
      {"ZYN3", ZYN3, 287, 101000, BlockRecord(11, 0x003F, 1)},
      {"ZYN3", ZYN3, 288, 101000, BlockRecord(11, 0x3F00, 1)},
      {"ZYN3", ZYN3, 307, 101000, BlockRecord(20, 0xFFFF, 1)},
      {"ZYN3", ZYN3, 374, 103000, BlockRecord(0, 0xC000, 1)},
      {"ZYN3", ZYN3, 512, 104000, BlockRecord(2, 0x007F, 0)},
      {"ZYN3", ZYN3, 636, 105000, BlockRecord(7, 0x0001, 1)},
  };
  // The runs the documentation spells out as rules.
  for (uint32_t i = 0; i < 16; ++i)  // group 0 of block 10000: 0x8000 down to 0x0001
    cases.push_back({"ZYN1", ZYN1, i, 10000, BlockRecord(0, 0x8000u >> i, 1)});
  // k = 0 gives raw 92 in group 1 and k = 9 gives raw 101 in group 10. Raw 92 is also listed
  // above, which only checks it twice.
  for (uint32_t k = 0; k < 10; ++k)  // five-bit fields of groups 1 to 10
    cases.push_back({"ZYN1", ZYN1, 92 + k, 11000, BlockRecord(1 + k, 0x001F, 1)});
  // Each step moves the field down two bits: 0xC000, 0x3000, 0x0C00, 0x0300 and 0x00C0 for raw 374
  // to 378.
  for (uint32_t k = 0; k < 5; ++k)  // two-bit fields from the top of group 0
    cases.push_back({"ZYN3", ZYN3, 374 + k, 103000, BlockRecord(0, 0xC000u >> (2 * k), 1)});
  return cases;
}

TEST(CounterTables, LaterFamilyDocumentedRows) {
  for (const LaterRowCase& c : DocumentedLaterRows()) {
    SCOPED_TRACE(std::string(c.layout) + " raw " + std::to_string(c.raw));
    // Starting from the sentinel means a field the lookup fails to write keeps its sentinel value
    // instead of one left by the previous case.
    SMOXSSBlockCounter r = SentinelRecord<SMOXSSBlockCounter>();
    EXPECT_EQ(c.lookup(r, c.raw), c.block);
    EXPECT_EQ(r, c.record);
  }
}

// ---- earlier family ----

struct EarlierCore {
  const char* name;
  ExtendedLookup lookup;
  uint32_t count;
  EMOXSSBlock block;
  // The highest register a row may name; the record carries the register in its group field.
  uint32_t maxRegister;
  // Both ends of a range are included, so {67, 67} skips just register 67.
  std::vector<std::pair<uint32_t, uint32_t>> skipped;  // register ranges without rows
};

const std::vector<EarlierCore>& EarlierCores() {
  static const std::vector<std::pair<uint32_t, uint32_t>> vyxfSkipped = {
      {57, 63}, {67, 67}, {91, 95}, {99, 99}};
  static const std::vector<EarlierCore> cores = {
      {"VYXF", VYXF, 1305, MOXSS_BLOCK_VYXF, 122, vyxfSkipped},
      {"VYXG", VYXG, 1305, MOXSS_BLOCK_VYXG, 122, vyxfSkipped},
      {"VYXK", VYXK, 2071, MOXSS_BLOCK_VYXK, 249,
       {{89, 127}, {131, 131}, {171, 184}, {186, 191}, {195, 195}, {235, 248}}},
  };
  return cores;
}

TEST(CounterTables, EarlierFamilyRowsFollowTheNumberingRules) {
  for (const EarlierCore& core : EarlierCores()) {
    SCOPED_TRACE(core.name);
    const auto rows = BuiltRows(core.lookup, core.count);
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& r = rows[i].record;
      SCOPED_TRACE("raw " + std::to_string(rows[i].raw));
      EXPECT_EQ(rows[i].block, core.block);
      EXPECT_LE(r.group, core.maxRegister);
      for (const auto& s : core.skipped) {
        EXPECT_FALSE(r.group >= s.first && r.group <= s.second) << "row in a skipped register";
      }
      // extraBits is the width less one, so 17 allows fields of up to 18 bits. Raw 591 of VYXF,
      // {69, 13, 17, 0}, covers bits 13 to 30.
      EXPECT_LE(r.extraBits, 17u);
      // firstBit + extraBits is the field's last bit and must stay inside a 32-bit register. Raw
      // 78, {3, 16, 15, 0}, ends exactly at bit 31.
      EXPECT_LE(r.firstBit + r.extraBits, 31u);
      EXPECT_LE(r.bitUnion, 1u);
      // A row with bitUnion set covers exactly two neighbouring bits: raw 3, {0, 4, 1, 1}, takes
      // bits 4 and 5.
      if (r.bitUnion) {
        EXPECT_EQ(r.extraBits, 1u) << "a sum over other than two bits";
      }
      if (i == 0) continue;
      // Ascending by (register, first bit); ranges of one register do not overlap.
      const auto& p = rows[i - 1].record;
      EXPECT_TRUE(p.group < r.group || (p.group == r.group && p.firstBit < r.firstBit))
          << "after raw " << rows[i - 1].raw;
      if (p.group == r.group) {
        // The previous field's last bit must lie below this one's first. Raw 43 covers bits 24 to
        // 26 of register 1, and raw 44 may therefore start at 27.
        EXPECT_LT(p.firstBit + p.extraBits, r.firstBit);
      }
    }
  }
}

// VYXG has VYXF's rows; VYXK has them below 541, with raw 493 one bit wider.
TEST(CounterTables, EarlierCoresShareRows) {
  // VYXF and VYXG have 1305 raw numbers, so 1305 and 1306 also check that both cores stop at the
  // same place.
  for (uint32_t raw = 0; raw <= 1306; ++raw) {
    SCOPED_TRACE("raw " + std::to_string(raw));
    SMOXSSExtendedCounter f = SentinelRecord<SMOXSSExtendedCounter>();
    SMOXSSExtendedCounter g = SentinelRecord<SMOXSSExtendedCounter>();
    SMOXSSExtendedCounter k = SentinelRecord<SMOXSSExtendedCounter>();
    const EMOXSSBlock bf = VYXF(f, raw);
    const EMOXSSBlock bg = VYXG(g, raw);
    EXPECT_EQ(bg, bf == MOXSS_BLOCK_NONE ? MOXSS_BLOCK_NONE : MOXSS_BLOCK_VYXG);
    // This holds for numbers without a row as well, since both records then still carry the same
    // sentinel.
    EXPECT_EQ(g, f);
    // From 541 on the cores part: VYXF has {64, 6, 1, 1} there and VYXK has {57, 0, 1, 1}.
    if (raw >= 541) continue;
    const EMOXSSBlock bk = VYXK(k, raw);
    EXPECT_EQ(bk, bf == MOXSS_BLOCK_NONE ? MOXSS_BLOCK_NONE : MOXSS_BLOCK_VYXK);
    if (raw == 493) {
      ASSERT_EQ(bf, MOXSS_BLOCK_VYXF);
      // Turns VYXF's record into the one expected of VYXK, 13 extra bits becoming 14. It must
      // follow the comparison with VYXG, which has the unwidened row, and the assertion before it
      // ensures that a real row is changed.
      ++f.extraBits;
    }
    EXPECT_EQ(k, f);
  }
}

struct EarlierRowCase {
  uint32_t raw;
  SMOXSSExtendedCounter record;
  // Names of the cores that must return this record. A raw number on which the cores differ gets
  // one case per record, as 493 and 541 do.
  std::vector<const char*> cores;
};

// The record values are register, first bit, extra bits and bitUnion, in that order.
std::vector<EarlierRowCase> DocumentedEarlierRows() {
  const std::vector<const char*> all = {"VYXF", "VYXG", "VYXK"};
  const std::vector<const char*> fg = {"VYXF", "VYXG"};
  std::vector<EarlierRowCase> cases = {
      {0, {0, 0, 0, 0}, all},
      {1, {0, 1, 0, 0}, all},
      {3, {0, 4, 1, 1}, all},
      {4, {0, 6, 1, 1}, all},
      {43, {1, 24, 2, 0}, all},
      {44, {1, 27, 4, 0}, all},
      {77, {3, 0, 15, 0}, all},
      {78, {3, 16, 15, 0}, all},
      {252, {17, 0, 15, 0}, all},
      {253, {17, 16, 12, 0}, all},
      {313, {36, 17, 0, 0}, all},
      {493, {52, 17, 13, 0}, fg},
      {493, {52, 17, 14, 0}, {"VYXK"}},
      {541, {64, 6, 1, 1}, fg},
      {541, {57, 0, 1, 1}, {"VYXK"}},
      {591, {69, 13, 17, 0}, fg},
      {1304, {122, 12, 0, 0}, fg},
      {2070, {249, 31, 0, 0}, {"VYXK"}},
  };
  // Raw 29 to 34 step through bits 0 to 11 in pairs, and raw 108 to 113 through bits 0 to 29 in
  // fives. The last of these starts at bit 25.
  for (uint32_t k = 0; k < 6; ++k) {
    cases.push_back({29 + k, {1, 2 * k, 1, 1}, all});   // two-bit sums of register 1
    cases.push_back({108 + k, {5, 5 * k, 4, 0}, all});  // five-bit values of register 5
  }
  return cases;
}

TEST(CounterTables, EarlierFamilyDocumentedRows) {
  for (const EarlierRowCase& c : DocumentedEarlierRows()) {
    for (const char* name : c.cores) {
      for (const EarlierCore& core : EarlierCores()) {
        // A case runs only where the names match, so the names in the cases must be spelled as in
        // EarlierCores.
        if (std::string(core.name) != name) continue;
        SCOPED_TRACE(std::string(name) + " raw " + std::to_string(c.raw));
        SMOXSSExtendedCounter r = SentinelRecord<SMOXSSExtendedCounter>();
        EXPECT_EQ(core.lookup(r, c.raw), core.block);
        EXPECT_EQ(r, c.record);
      }
    }
  }
}

// Past the end, and in range without a known row: no block, record untouched.
TEST(CounterTables, RawNumbersWithoutRowAnswerNoBlock) {
  // Exactly one of the two lookups is set in each entry, because the families fill different
  // record types. The first number past the end equals the table's count; 17 lies inside ZYN1's
  // first block.
  const struct {
    const char* name;
    BlockLookup later;
    ExtendedLookup earlier;
    std::vector<uint32_t> raws;
  } cases[] = {
      {"ZYN1", ZYN1, nullptr, {17, 307, 0xFFFFFFFF}},
      {"ZYN2", ZYN2, nullptr, {886, 0xFFFFFFFF}},
      {"ZYN3", ZYN3, nullptr, {637, 0xFFFFFFFF}},
      {"VYXF", nullptr, VYXF, {1305, 0xFFFFFFFF}},
      {"VYXG", nullptr, VYXG, {1305, 0xFFFFFFFF}},
      {"VYXK", nullptr, VYXK, {2071, 0xFFFFFFFF}},
  };
  for (const auto& c : cases) {
    for (uint32_t raw : c.raws) {
      SCOPED_TRACE(std::string(c.name) + " raw " + std::to_string(raw));
      // The non-null pointer selects the family and with it the record type to prepare.
      if (c.later) {
        SMOXSSBlockCounter r = SentinelRecord<SMOXSSBlockCounter>();
        EXPECT_EQ(c.later(r, raw), MOXSS_BLOCK_NONE);
        EXPECT_TRUE(IsSentinel(r));
      } else {
        SMOXSSExtendedCounter r = SentinelRecord<SMOXSSExtendedCounter>();
        EXPECT_EQ(c.earlier(r, raw), MOXSS_BLOCK_NONE);
        EXPECT_TRUE(IsSentinel(r));
      }
    }
  }
}

}  // namespace
