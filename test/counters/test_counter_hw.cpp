// The counter hardware class tree: capabilities, unit presence, group building, and the
// placing of abstract sources into counter blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "CounterCoreFixture.h"
#include "CounterTestUtil.h"

namespace {

using Sources = std::vector<unsigned>;

// The extended flag makes VYXF a core with programmable counters. Without it GetProgrammable() is
// null for that name, and the tests here that bind a reference to it would dereference null.
const unsigned c_uExtended = c_uCounterGenFlagExtended;

// A slot is five generic words whose meaning depends on the block. Copying the bytes reads the
// first four as an extended record without breaking aliasing rules, and relies on the record being
// no larger than the slot. The fifth word is not looked at.
SMOXSSExtendedCounter ExtendedOf(const SCounterGenUserGroupCounter& slot) {
  SMOXSSExtendedCounter r;
  std::memcpy(&r, &slot, sizeof r);
  return r;
}

// The same copy for the later family, whose record fills all five words: group, mask, configA,
// configB and wholeMask.
SMOXSSBlockCounter BlockOf(const SCounterGenUserGroupCounter& slot) {
  SMOXSSBlockCounter r;
  std::memcpy(&r, &slot, sizeof r);
  return r;
}

TEST(CounterHW, SetGroupRepeatsIdsPerInstance) {
  // VYXF with one block of two instances: three sources give six ids and a count of 3.
  SCounterCore core("VYXF", c_uExtended, 0, {{100, 2, 8}});
  CAbstractProgrammable& p = core.Programmable();
  const unsigned sources[] = {65, 66, 77};
  SCounterGenUserGroupBlock* out = p.AllocGroupBlock();
  ASSERT_NE(out, nullptr);
  // The list is longer than the expected output, so an id written too far shows up as a changed
  // 0xEEEE.
  std::vector<unsigned> ids(16, 0xEEEE);
  unsigned total = 0;
  EXPECT_TRUE(p.CounterGenSetGroup(sources, 3, out, &total, ids.data(), 16));
  EXPECT_EQ(total, 6u);
  // The count belongs to one instance, so it stays 3 while total is 3 × 2 = 6.
  EXPECT_EQ(out[0].count, 3u);
  EXPECT_EQ(Sources(ids.begin(), ids.begin() + 7), (Sources{65, 66, 77, 65, 66, 77, 0xEEEE}));
  // The words are register, lowest bit, number of extra bits above it and a sum mark. {1, 24, 2,
  // 0} reads bits 24 to 26 of register 1 as one value; the other two records read a single bit.
  const SMOXSSExtendedCounter records[] = {{36, 17, 0, 0}, {1, 12, 0, 0}, {1, 24, 2, 0}};
  for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(ExtendedOf(out[0].counters[k]), records[k]) << k;

  // Without a block buffer nothing is repeated: the ids of one pass.
  std::fill(ids.begin(), ids.end(), 0xEEEE);
  EXPECT_TRUE(p.CounterGenSetGroup(sources, 3, nullptr, &total, ids.data(), 16));
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(Sources(ids.begin(), ids.begin() + 4), (Sources{65, 66, 77, 0xEEEE}));
  p.FreeGroupBlock(out);
}

// Blocks are given as {id, instances, slots}, and the order of the sources decides who gets a
// scarce slot. In "room for four" 118 and 219 take no slot, 65, 66, 77 and 83 fill the block, and
// 88 and 95 find it full. In "first able block full" 103 takes the single slot and 72 is dropped,
// although the second block has four free.
TEST(CounterHW, SetGroupPlacesSourcesByBlock) {
  const struct {
    const char* name;
    std::vector<SCounterGenBlock> blocks;
    Sources sources;
    Sources ids;
    std::vector<uint32_t> counts;
  } cases[] = {
      // Ids follow the blocks in array order; a block's ids repeat per instance.
      {"ZYN1 blocks", {{10000, 2, 4}, {11000, 1, 4}, {12000, 1, 4}, {13000, 1, 4}, {14000, 1, 4}},
       {65, 103, 150, 117, 72}, {103, 72, 103, 72, 65, 117, 150}, {2, 1, 1, 0, 1}},
      // A full block drops the rest; sources no block counts are skipped.
      {"room for four", {{100, 1, 4}}, {65, 118, 66, 77, 219, 83, 88, 95}, {65, 66, 77, 83}, {4}},
      // Only the first able block is tried, even when a later one has room.
      {"first able block full", {{10000, 1, 1}, {10000, 1, 4}}, {103, 72}, {103}, {1, 0}},
      // A block with no instances counts nothing.
      {"no instances", {{11000, 0, 4}, {10000, 1, 4}}, {65, 103}, {103}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first block id picks the core: ids from 10000 up need a ZYN name, lower ones need VYXF.
    // A case must therefore not mix the two families.
    const bool later = c.blocks[0].block >= 10000;
    SCounterCore core(later ? "ZYN4.40.2.30" : "VYXF", c_uExtended, 0, c.blocks);
    CAbstractProgrammable& p = core.Programmable();
    SCounterGenUserGroupBlock* out = p.AllocGroupBlock();
    ASSERT_NE(out, nullptr);
    std::vector<unsigned> ids(32, 0xEEEE);
    unsigned total = 0;
    p.CounterGenSetGroup(c.sources.data(), unsigned(c.sources.size()), out, &total, ids.data(), 32);
    // In the first case block 10000 takes 103 and 72 and has two instances, which gives 103, 72,
    // 103, 72. Then come 65 from 11000, 117 from 12000 and 150 from 14000, seven ids in all,
    // whatever order the sources were asked for.
    EXPECT_EQ(Sources(ids.begin(), ids.begin() + total), c.ids);
    for (size_t j = 0; j < c.counts.size(); ++j) EXPECT_EQ(out[j].count, c.counts[j]) << j;
    p.FreeGroupBlock(out);
  }
  // The records of the first case are the layout's own.
  SCounterCore core("ZYN4.40.2.30", 0, 0, LaterBlocks(10000, 14000, 1, 4));
  SCounterGenUserGroupBlock* out = core.Programmable().AllocGroupBlock();
  // The two sources go to different blocks, so each is counter 0 of its own: 72 in out[0] and 65
  // in out[1].
  const unsigned sources[] = {72, 65};
  // Null total and null ids with a capacity of 0 are accepted, and the block buffer is still
  // filled.
  core.Programmable().CounterGenSetGroup(sources, 2, out, nullptr, nullptr, 0);
  // 72 is stored as a union of two bits (0x0006, wholeMask 0), while 65 below is a single bit with
  // wholeMask 1.
  EXPECT_EQ(BlockOf(out[0].counters[0]), BlockRecord(7, 0x0006, 0));
  EXPECT_EQ(BlockOf(out[1].counters[0]), BlockRecord(13, 0x0001, 1));
  core.Programmable().FreeGroupBlock(out);
}

// A core whose groups are given directly, to show how groups are built.
class CGivenGroups : public CCounterGenHW {
 public:
  // The base gets no hardware name and configuration 0, so the groups come from the given lists
  // alone. A base constructor cannot reach the overrides below, so InitialiseCGHW has to be called
  // once the object is complete.
  CGivenGroups(SCounterGenData& data, std::vector<Sources> groups)
      : CCounterGenHW(data, MOXSCOPE_HW_NONE, EHWConfig(0), EHWConfigCounterBlocks(0)),
        m_given(std::move(groups)) {}
  unsigned GetGroupNum() const override { return unsigned(m_given.size()); }
  // An index past the end and an empty group look the same to the caller: count 0 and null.
  // Otherwise the pointer leads into m_given and lasts no longer than this object.
  const unsigned* GetGroup(unsigned& count, unsigned index) const override {
    count = index < m_given.size() ? unsigned(m_given[index].size()) : 0;
    return count ? m_given[index].data() : nullptr;
  }

 private:
  std::vector<Sources> m_given;
};

// A group is empty when an earlier group already has what it shows. The comparison goes by source
// and not by input id: {16, 118} and {16, 219} both read inputs {2, 0}, yet only the first is
// empty, because 16 was seen before and 118 adds nothing, while 219 is new.
TEST(CounterHW, GroupsThatShowNothingNewAreEmpty) {
  SCounterGenData* data = CounterGenInitialise();
  {
    // Sources 5, 7 and 16 always have inputs (ids in order of first use); 118 and 219 have
    // none on this core, so their entries stay 0.
    CGivenGroups hw(*data, {{5, 7}, {7, 5}, {118, 118}, {}, {5, 16}, {16, 118}, {16, 219}});
    hw.InitialiseCGHW(nullptr, 0);
    const struct {
      bool empty;
      Sources inputs;
    } expect[] = {
        {false, {0, 1}}, {true, {1, 0}}, {true, {0, 0}}, {true, {}},
        {false, {0, 2}}, {true, {2, 0}}, {false, {2, 0}},
    };
    for (unsigned i = 0; i < std::size(expect); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(hw.GetGroupIsEmpty(i), expect[i].empty);
      // Starting at 99 proves that count is written even for group 3, which has no sources.
      unsigned count = 99;
      const unsigned* ids = hw.GetGroupInputs(count, i);
      EXPECT_EQ(Sources(ids, ids + count), expect[i].inputs);
    }
    // Seven groups were given, so 7 is the first index outside. It counts as empty, and its inputs
    // are null with a count of 0.
    EXPECT_TRUE(hw.GetGroupIsEmpty(7));
    unsigned count = 99;
    EXPECT_EQ(hw.GetGroupInputs(count, 7), nullptr);
    EXPECT_EQ(count, 0u);
  }
  {
    // Only a later group can repeat an earlier one.
    CounterGenDeinitialise(&data);
    data = CounterGenInitialise();
    CGivenGroups hw(*data, {{118}, {118}});
    hw.InitialiseCGHW(nullptr, 0);
    // Group 0 shows nothing real either, but it has no earlier group to repeat and so is not
    // empty. The identical group 1 is.
    EXPECT_FALSE(hw.GetGroupIsEmpty(0));
    EXPECT_TRUE(hw.GetGroupIsEmpty(1));
  }
  // The hardware objects refer to this data, so both have gone out of scope before it is released.
  CounterGenDeinitialise(&data);
}

TEST(CounterHW, PresenceCountersAndCapabilities) {
  SCounterGenData* data = CounterGenInitialise();
  // Core types present per configuration, one bit per type.
  const uint32_t presence[] = {0, 0x000F, 0x0FEE, 0x3FEE, 0x0FEE, 0x4FEE, 0x4FEE, 0};
  // Bit n of the word stands for core type n. Configuration 3 is 0x3FEE: types 1 to 3 and 5 to 13
  // are present, while 0, 4, 14 and 15 are not.
  for (uint32_t config = 0; config < std::size(presence); ++config) {
    const CCounterGenHW hw(*data, MOXSCOPE_HW_NONE, EHWConfig(config), EHWConfigCounterBlocks(0));
    for (uint32_t type = 0; type < 16; ++type) {
      EXPECT_EQ(hw.GetCorePresence(EMOXScopeCoreType(type)), bool((presence[config] >> type) & 1))
          << "configuration " << config << ", core type " << type;
    }
    // 40 is beyond the width of a 32-bit mask, where a shift is undefined, so answering false
    // takes a range check before any shift.
    EXPECT_FALSE(hw.GetCorePresence(EMOXScopeCoreType(40)));
  }
  // Name 40 has no capability in the table below and still counts as having counters; in this
  // sweep just 25 and 26 do not.
  for (uint32_t name = 0; name <= 40; ++name) {
    const CCounterGenHW hw(*data, EMOXScopeHWName(name), EHWConfig(2), EHWConfigCounterBlocks(0));
    EXPECT_EQ(hw.GetCoreHasCounters(), name != 25 && name != 26) << name;
  }

  // The hexadecimal literals name exact floats, which lets the values be compared without a
  // tolerance: 0x1.555556p-3f is 1/6 rounded to float and 0x1.99999ap-3f is 0.2.
  const struct {
    uint32_t name, cap;
    bool ok;
    float value;
  } caps[] = {
      {16, 0, true, 1},   {16, 2, true, 32},  {16, 3, true, 4},     {16, 4, true, 0.5f},
      {16, 5, false, 0},  {16, 7, false, 0},  {16, 8, false, 0},    {0, 0, true, 1},
      {0, 1, false, 0},   {25, 0, false, 0},  {34, 0, false, 0},    {35, 0, false, 0},
      {40, 0, false, 0},  {1, 5, true, 0x1.555556p-3f},             {1, 6, true, 0x1.555556p-4f},
      {5, 5, true, 0x1.99999ap-3f},           {5, 6, true, 0x1.c71c72p-4f},
      {9, 6, true, 0x1.555556p-5f},           {10, 3, true, 0x1.99999ap+1f},
      {19, 2, true, 64},  {8, 1, true, 8},
  };
  for (const auto& c : caps) {
    const CCounterGenHW hw(*data, EMOXScopeHWName(c.name), EHWConfig(2), EHWConfigCounterBlocks(0));
    // The -1 shows that GetCap leaves its output alone when it refuses, as for capabilities 5 and
    // 8 of name 16.
    float out = -1;
    EXPECT_EQ(hw.GetCap(out, EMOXScopeHWCap(c.cap)), c.ok) << c.name << "/" << c.cap;
    EXPECT_EQ(out, c.ok ? c.value : -1.0f) << c.name << "/" << c.cap;
  }
  // Row i has to describe name i, so that a name can serve as the index of its row. A row inserted
  // out of order would break this.
  for (uint32_t i = 0; i < c_uCounterGenHWNames; ++i) EXPECT_EQ(c_asHWCapabilities[i].name, i);
  CounterGenDeinitialise(&data);
}

TEST(CounterHW, AbstractInputsWithoutHardware) {
  SCounterGenData* data = CounterGenInitialise();
  // Per configuration, which sources get an input without hardware counters.
  const uint32_t always[] = {0, 5, 7, 11, 12, 16, 17, 228, 229};
  // Each source here depends on one core type. Configuration 1 (0x000F) has type 0 but not type 5,
  // so 21 gets an input and 219 does not; under configuration 2 (0x0FEE) it is the other way
  // round.
  const struct {
    uint32_t source, core;
  } units[] = {{21, 0},  {25, 0},  {22, 1},  {26, 1},  {23, 2},  {27, 2},  {227, 2},
               {24, 3},  {28, 3},  {219, 5}, {223, 5}, {220, 12}, {224, 12}, {221, 13},
               {225, 13}, {222, 14}, {226, 14}};
  // The passes share one data object, so an input made under an earlier configuration can be found
  // again. The checks therefore look at what an input holds and not at the value of its id.
  for (uint32_t config = 0; config <= 6; ++config) {
    CCounterGenHW hw(*data, MOXSCOPE_HW_NONE, EHWConfig(config), EHWConfigCounterBlocks(0));
    for (uint32_t source : always) {
      unsigned id = 999;
      EXPECT_TRUE(hw.FindOrCreateAbstractInput(id, source));
      EXPECT_EQ(data->inputs.at(id).kind, unsigned(CG_INPUT_ABSTRACT));
      EXPECT_EQ(data->inputs.at(id).a, source);
    }
    for (const auto& u : units) {
      unsigned id = 999;
      const bool present = hw.GetCorePresence(EMOXScopeCoreType(u.core));
      EXPECT_EQ(hw.FindOrCreateAbstractInput(id, u.source), present)
          << "configuration " << config << ", source " << u.source;
      // A refusal leaves the id at 999, so a caller has to look at the returned flag before using
      // it.
      if (present) EXPECT_EQ(data->inputs.at(id).a, u.source);
      else EXPECT_EQ(id, 999u);
    }
    // 65 and 103 can be counted in blocks, but this object has none, so they are refused under
    // each configuration.
    for (uint32_t source : {1u, 65u, 103u, 118u, 230u}) {
      unsigned id = 999;
      EXPECT_FALSE(hw.FindOrCreateAbstractInput(id, source)) << source;
    }
  }
  CounterGenDeinitialise(&data);
}

TEST(CounterHW, ProgrammableInputsAndBlocks) {
  SCounterCore core("ZYN4.40.2.30", 0, 0,
                    {{10000, 2, 3}, {11000, 1, 2}, {12000, 0, 2}, {13000, 1, 2}, {14000, 1, 2}});
  CAbstractProgrammable& p = core.Programmable();
  EXPECT_EQ(p.GetBlockCount(), 5u);
  // This compares addresses and not contents: the core uses the given array itself, which must
  // outlive it.
  EXPECT_EQ(p.GetBlocks(), core.blocks.data());
  EXPECT_EQ(p.GetBlockIndex(EMOXSSBlock(13000)), 3u);
  // An unknown block is reported as the block count, 5, one past the last valid index, so the
  // answer must be checked before it is used as an index.
  EXPECT_EQ(p.GetBlockIndex(EMOXSSBlock(15000)), 5u);
  // HaveBlock asks whether the block is listed, not whether it can count: 12000 is found although
  // it has no instances.
  EXPECT_TRUE(p.HaveBlock(EMOXSSBlock(12000)));
  EXPECT_FALSE(p.HaveBlock(EMOXSSBlock(20000)));

  // The same source twice gives one input; a hardware input names its block and the
  // selection's position in that block's list.
  const unsigned before = CounterGenGetInputCount(*core.data);
  unsigned a = 0, b = 0, c = 0;
  EXPECT_TRUE(core.hw->FindOrCreateAbstractInput(a, 121));
  EXPECT_TRUE(core.hw->FindOrCreateAbstractInput(b, 122));
  EXPECT_TRUE(core.hw->FindOrCreateAbstractInput(c, 121));
  EXPECT_EQ(a, c);
  // Three requests add two inputs, because the second request for 121 finds the first.
  EXPECT_EQ(CounterGenGetInputCount(*core.data), before + 2);
  const SCounterGenData::SBlock& block = core.data->blocks.at(EMOXSSBlock(13000));
  const SCounterGenInput& inA = core.Input(a);
  const SCounterGenInput& inB = core.Input(b);
  EXPECT_EQ(inA.kind, unsigned(CG_INPUT_HW_SOURCE));
  EXPECT_EQ(inA.a, 13000u);
  EXPECT_EQ(inB.a, 13000u);
  // b is a position within block 13000. 122 was first asked for directly after 121, so it takes
  // the next place.
  EXPECT_EQ(inB.b, inA.b + 1);
  EXPECT_EQ(BlockOf(block.sources.at(inA.b)), BlockRecord(1, 0x0800, 1));
  EXPECT_EQ(BlockOf(block.sources.at(inB.b)), BlockRecord(1, 0x0400, 1));
  // 117 lies in block 12000, which has no instances on this core.
  EXPECT_FALSE(core.hw->FindOrCreateAbstractInput(a, 117));
  EXPECT_FALSE(core.hw->FindOrCreateAbstractInput(a, 96));

  // One working selection per block, with room for one instance's counters.
  SCounterGenUserGroupBlock* g = p.AllocGroupBlock();
  ASSERT_NE(g, nullptr);
  for (unsigned j = 0; j < 5; ++j) {
    EXPECT_EQ(g[j].block, core.blocks[j].block);
    EXPECT_EQ(g[j].count, 0u);
    // Writing the last slot touches the far end of each buffer, index 2 for block 10000 with its 3
    // slots. Block 12000 has its two slots in spite of having no instances.
    g[j].counters[core.blocks[j].slots - 1] = SCounterGenUserGroupCounter{{1, 2, 3, 4, 5}};
  }
  p.FreeGroupBlock(g);
  p.FreeGroupBlock(nullptr);

  unsigned count = 99;
  // This core has groups 0 and 1. Index 2 gives null and sets count from 99 to 0.
  EXPECT_EQ(core.hw->GetGroup(count, 2), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(CounterHW, SelectionsAreComparedByTheirFamilysWords) {
  SCounterGenData* data = CounterGenInitialise();
  // b differs from a only in the fifth word and c only in the fourth, so the ids show how many
  // words take part in the comparison.
  const SCounterGenUserGroupCounter a{{1, 2, 3, 4, 5}}, b{{1, 2, 3, 4, 6}}, c{{1, 2, 3, 5, 5}};
  // Later-family records are five words; the earlier family's extended records four.
  EXPECT_EQ(CounterGenFindOrCreateIDHWCounter(*data, a, EMOXSSBlock(20000), nullptr), 0u);
  EXPECT_EQ(CounterGenFindOrCreateIDHWCounter(*data, b, EMOXSSBlock(20000), nullptr), 1u);
  EXPECT_EQ(CounterGenFindOrCreateIDHWCounter(*data, a, EMOXSSBlock(20000), nullptr), 0u);
  // Ids are counted per block, so each block starts at 0 again. b gets the id of a because the
  // fifth word is ignored, and c differs in the fourth and gets 1.
  for (uint32_t block : {100u, 200u, 300u}) {
    EXPECT_EQ(CounterGenFindOrCreateIDHWCounter(*data, a, EMOXSSBlock(block), nullptr), 0u);
    EXPECT_EQ(CounterGenFindOrCreateIDHWCounter(*data, b, EMOXSSBlock(block), nullptr), 0u);
    EXPECT_EQ(CounterGenFindOrCreateIDHWCounter(*data, c, EMOXSSBlock(block), nullptr), 1u);
  }
  CounterGenDeinitialise(&data);
}

TEST(CounterHW, SourceForBlockAsksTheBlocksFunction) {
  const struct {
    uint32_t source, block;
    bool in;
  } cases[] = {
      {65, 11000, true},  {65, 10000, false}, {65, 11500, false},  {72, 10000, true},
      {103, 20000, true}, {103, 21000, false}, {69, 100000, true}, {69, 105000, false},
      {65, 100, true},    {65, 200, true},    {65, 300, true},     {95, 300, false},
      {95, 200, true},    {65, 15000, false}, {65, 99000, false},  {65, 0, false},
      // A block id no function serves is compared with the no-block answer.
      {65, 0x7FFFFFFF, true},
  };
  for (const auto& c : cases) {
    SCounterGenUserGroupCounter sel{};
    EXPECT_EQ(SetupAbstractCounterForBlock(sel, EAbstractSource(c.source), EMOXSSBlock(c.block)),
              c.in)
        << c.source << " in " << c.block;
  }
  SCounterGenUserGroupCounter sel{};
  ASSERT_TRUE(SetupAbstractCounterForBlock(sel, EAbstractSource(65), EMOXSSBlock(200)));
  EXPECT_EQ(ExtendedOf(sel), (SMOXSSExtendedCounter{36, 17, 0, 0}));
  EXPECT_EQ(sel.word[4], 0u);
  // sel still holds the extended record from block 200, so the new record has to replace all five
  // words.
  ASSERT_TRUE(SetupAbstractCounterForBlock(sel, EAbstractSource(65), EMOXSSBlock(11000)));
  EXPECT_EQ(BlockOf(sel), BlockRecord(13, 0x0001, 1));

  // The first block, in array order, that counts the source and has instances.
  const SCounterGenBlock blocks[] = {{10000, 1, 4}, {11000, 0, 4}, {11000, 2, 4}, {13000, 1, 4}};
  // Indexes 1 and 2 are both block 11000, but index 1 has no instances, so 65 lands on 2. No block
  // here counts 117, so the answer is the number of blocks, 4, the same as for a null array.
  EXPECT_EQ(SetupAbstractCounter(blocks, 4, sel, EAbstractSource(65)), 2u);
  EXPECT_EQ(SetupAbstractCounter(blocks, 4, sel, EAbstractSource(103)), 0u);
  EXPECT_EQ(SetupAbstractCounter(blocks, 4, sel, EAbstractSource(117)), 4u);
  EXPECT_EQ(SetupAbstractCounter(nullptr, 4, sel, EAbstractSource(65)), 4u);
}

TEST(CounterHW, LaterFamilyGroups) {
  // Compute leaves out 147 and 146 and has 217 and 123 after 139; the other sources are the same
  // and in the same order.
  const Sources graphics = {149, 108, 84, 88, 65, 145, 147, 146, 139, 69, 116, 117, 103, 143, 150, 218};
  const Sources compute = {149, 108, 84, 88, 65, 145, 139, 217, 123, 69, 116, 117, 103, 143, 150, 218};
  const Sources rayTracing = {149, 108, 84, 88, 65, 113, 139, 69, 116, 117,
                              103, 143, 150, 218, 168, 157, 159, 173, 174, 175};
  const struct {
    const char* core;
    std::vector<std::string> names;
    std::vector<Sources> raw;
    Sources custom;
  } cases[] = {
      {"ZYN6.0.4.38", {"Graphics", "Compute", "Ray Tracing"}, {graphics, compute, rayTracing},
       {0, 1, 5, 6, 23, 24, 26, 27, 31, 32, 33, 34}},
      {"ZYN4.40.2.30", {"Graphics", "Compute"}, {graphics, compute}, {0, 1, 5, 6, 23, 24, 26, 27}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.core);
    SCounterCore core(c.core);
    auto* zyn = dynamic_cast<CAbstractZYN*>(core.hw.get());
    ASSERT_NE(zyn, nullptr);
    EXPECT_TRUE(zyn->IsBlock());
    EXPECT_EQ(zyn->GetSourceBitCount(), 16u);
    ASSERT_EQ(zyn->GetGroupNum(), c.names.size());
    for (unsigned g = 0; g < c.names.size(); ++g) {
      EXPECT_EQ(zyn->GetGroupName(g), c.names[g]);
      unsigned count = 0;
      // The raw list is what the group asks for before anything is fitted into blocks, so it is
      // complete even where the group is empty on this core.
      const unsigned* raw = zyn->GetGroupRaw(count, g);
      EXPECT_EQ(Sources(raw, raw + count), c.raw[g]);
      // No blocks: nothing fits, so every group is empty.
      EXPECT_TRUE(zyn->GetGroupIsEmpty(g));
    }
    unsigned count = 0;
    // The ray-tracing core has the same first eight custom counters as the other one, followed by
    // 31 to 34.
    const EMOXSSCustomCounters* custom = zyn->GetGroupCustom(count);
    EXPECT_EQ(Sources(custom, custom + count), c.custom);
  }
}

TEST(CounterHW, BaseGroupNames) {
  SCounterGenData* data = CounterGenInitialise();
  const CCounterGenHW hw(*data, MOXSCOPE_HW_NONE, EHWConfig(0), EHWConfigCounterBlocks(0));
  // An index without a name gives an empty string and not null, also for 10 and 11 at the end of
  // the list.
  const char* const names[] = {"Core Overview", "Primitive Clipping", "Scene Buffer", "ISP", "TSP",
                               "Shader", "Texturing", "", "", "Core Overview 2", "", ""};
  for (unsigned i = 0; i < std::size(names); ++i) EXPECT_STREQ(hw.GetGroupName(i), names[i]) << i;
  // Names are answered although this class has no groups of its own, so GetGroupName is not
  // limited by GetGroupNum.
  EXPECT_EQ(hw.GetGroupNum(), 0u);
  EXPECT_FALSE(hw.IsBlock());
  EXPECT_EQ(hw.GetProgrammable(), nullptr);
  CounterGenDeinitialise(&data);
}

// The ten groups of the first earlier series by name and revision (E = empty slot).
constexpr unsigned E = 118;
using GaxaTable = std::array<std::array<unsigned, 9>, 10>;

// The expected tables differ in three places: the last source of group 1, slots 4 and 5 of group
// 4, and the whole of group 9. The rest is shared, with groups 7 and 8 left empty.
GaxaTable GaxaGroups(unsigned g1Last, bool g4Extra, std::array<unsigned, 9> g9) {
  GaxaTable t = {{
      {77, 100, 83, 88, 95, 96, 73, 65, 66},
      {67, 68, 69, 70, 71, 72, 73, 74, g1Last},
      {77, 78, 79, 80, E, E, E, E, E},
      {81, 82, 83, 84, E, E, E, E, E},
      {85, 86, 87, 88, g4Extra ? 89u : E, g4Extra ? 90u : E, E, E, E},
      {91, 92, 93, 94, 95, 96, 97, 98, E},
      {99, 100, 101, E, E, E, E, E, E},
      {E, E, E, E, E, E, E, E, E},
      {E, E, E, E, E, E, E, E, E},
      g9,
  }};
  return t;
}

TEST(CounterHW, FirstSeriesGroupTable) {
  const std::array<unsigned, 9> none = {E, E, E, E, E, E, E, E, E};
  // Revisions 0x100FF and 0x10100 are neighbours on either side of a switch. VYXB gains 89 and 90
  // there and its group 9 goes from 65 … 87 to 70 … 88, while VYXD changes 76 to 75.
  const struct {
    const char* model;
    unsigned revision;
    GaxaTable groups;
  } cases[] = {
      {"VYXB", 0x100FF, GaxaGroups(75, false, {65, 95, 96, 97, 98, 99, 101, 84, 87})},
      {"VYXB", 0x10100, GaxaGroups(75, true, {70, 95, 96, 97, 98, 99, 101, 84, 88})},
      {"VYXD", 0x100FF, GaxaGroups(76, false, none)},
      {"VYXD", 0x10100, GaxaGroups(75, false, none)},
      {"VYXH", 0x100FF, GaxaGroups(75, true, {70, 95, 96, 97, 98, 99, 101, 84, 87})},
      {"ZYNAQ", 0xFFFFFFFF, GaxaGroups(75, true, {70, 95, 96, 97, 98, 99, 101, 84, 88})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " revision " + std::to_string(c.revision));
    SCounterCore core(c.model, 0, c.revision);
    ASSERT_NE(dynamic_cast<CAbstractGaxa*>(core.hw.get()), nullptr);
    ASSERT_EQ(core.hw->GetGroupNum(), 10u);
    for (unsigned g = 0; g < 10; ++g) {
      unsigned count = 0;
      const unsigned* sources = core.hw->GetGroup(count, g);
      // A group has nine entries with its empty slots included, so a reader has to expect 118
      // among them.
      EXPECT_EQ(Sources(sources, sources + count), Sources(c.groups[g].begin(), c.groups[g].end()))
          << "group " << g;
    }
    unsigned count = 99;
    EXPECT_EQ(core.hw->GetGroup(count, 10), nullptr);
    EXPECT_EQ(count, 0u);
    // Table sources (the empty-slot value too) get inputs; others do not.
    unsigned id = 0;
    EXPECT_TRUE(core.hw->FindOrCreateAbstractInput(id, 99));
    EXPECT_EQ(core.Input(id).a, 99u);
    EXPECT_TRUE(core.hw->FindOrCreateAbstractInput(id, 118));
    // 103 is not in the table. Neither is 5 below, but that one is counted without hardware and so
    // still gets an input.
    EXPECT_FALSE(core.hw->FindOrCreateAbstractInput(id, 103));
    EXPECT_TRUE(core.hw->FindOrCreateAbstractInput(id, 5));
  }
  // A name that never uses this class keeps every slot empty.
  SCounterGenData* data = CounterGenInitialise();
  // Built directly, because identification gives VYXF another class. That also means FillRegs has
  // to be called by hand.
  CAbstractGaxa other(*data, MOXSCOPE_HW_VYXF, EHWConfig(1), EHWConfigCounterBlocks(0));
  other.FillRegs(0x10100);
  for (unsigned g = 0; g < 10; ++g) {
    unsigned count = 0;
    const unsigned* sources = other.GetGroup(count, g);
    EXPECT_EQ(Sources(sources, sources + count), Sources(none.begin(), none.end()));
  }
  CounterGenDeinitialise(&data);
}

}  // namespace
