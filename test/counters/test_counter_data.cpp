// The counter library's data: inputs, source names, custom counter numbers, block buffers,
// group membership of formulas, and the string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CounterCoreFixture.h"
#include "CounterTestUtil.h"

namespace {

// Five add functions run through one table, then the custom-number lookups run on what they left.
// The later checks depend on the order of the adds, because ids are handed out from 0 upwards
// without gaps.
TEST(CounterData, InputsAreFoundBeforeTheyAreAdded) {
  SCounterCore c;
  SCounterGenData& d = *c.data;
  // Each kind with its identifying words; a second add of the same values finds the first.
  const struct {
    const char* name;
    // The lambdas capture nothing, so they convert to this plain function pointer. Each one casts
    // the raw words to the enum types its add function takes; the abstract and custom rows drop
    // the second word, which is then stored as 0.
    bool (*add)(SCounterGenData&, unsigned&, uint32_t, uint32_t);
    uint32_t a, b;
    SCounterGenInput expect;
  } kinds[] = {
      {"abstract", [](SCounterGenData& dd, unsigned& id, uint32_t a, uint32_t) {
         return CounterGenAddInputsFromAbstract(dd, id, EAbstractSource(a));
       }, 65, 0, {2, 65, 0}},
      {"custom", [](SCounterGenData& dd, unsigned& id, uint32_t a, uint32_t) {
         return CounterGenAddInputsFromCustom(dd, id, ECgCustomCounters(a));
       }, 5, 0, {4, 5, 0}},
      {"hardware", [](SCounterGenData& dd, unsigned& id, uint32_t a, uint32_t b) {
         return CounterGenAddInputsFromHWSourceID(dd, id, EMOXSSBlock(a), b);
       }, 20000, 3, {3, 20000, 3}},
      {"process", [](SCounterGenData& dd, unsigned& id, uint32_t a, uint32_t b) {
         return CounterGenAddInputsFromPID(dd, id, a, ERawCounterPID(b));
       }, 4242, 1, {1, 4242, 1}},
      {"system", [](SCounterGenData& dd, unsigned& id, uint32_t a, uint32_t b) {
         return CounterGenAddInputsFromSystem(dd, id, a, ERawCounterSystem(b));
       }, 7, 2, {0, 7, 2}},
  };
  // The id the next new input must get. It rises once per row, so a row's position is its id: the
  // custom row is 1, which the lookups at the end rely on.
  unsigned next = 0;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // 99 is an id no add returns here, so a call that left the id unwritten would fail the next
    // check.
    unsigned id = 99;
    EXPECT_TRUE(k.add(d, id, k.a, k.b));
    EXPECT_EQ(id, next);
    const SCounterGenInput& in = c.Input(id);
    EXPECT_EQ(in.kind, k.expect.kind);
    EXPECT_EQ(in.a, k.expect.a);
    EXPECT_EQ(in.b, k.expect.b);
    unsigned again = 99;
    // False means found, not failed: the id is still written and names the existing input.
    EXPECT_FALSE(k.add(d, again, k.a, k.b));
    EXPECT_EQ(again, next);
    ++next;
  }
  // A different second word, or the same words under another kind, is another input.
  unsigned id = 0;
  // These three become inputs 5, 6 and 7. The last shares the word 65 with abstract input 0 and
  // differs from it only in kind.
  EXPECT_TRUE(CounterGenAddInputsFromHWSourceID(d, id, EMOXSSBlock(20000), 4));
  EXPECT_EQ(id, next++);
  EXPECT_TRUE(CounterGenAddInputsFromPID(d, id, 4242, ERawCounterPID(2)));
  EXPECT_EQ(id, next++);
  EXPECT_TRUE(CounterGenAddInputsFromCustom(d, id, ECgCustomCounters(65)));
  EXPECT_EQ(id, next++);
  // Eight in all, so the five repeated adds appended nothing.
  EXPECT_EQ(CounterGenGetInputCount(d), next);

  EXPECT_TRUE(CustomCounterToInputID(d, id, ECgCustomCounters(5)));
  EXPECT_EQ(id, 1u);
  // Custom counter 6 was never added, and the lookup must not add it. Otherwise it would sit at id
  // 8, and the last check of this test would read 6 there instead of none.
  EXPECT_FALSE(CustomCounterToInputID(d, id, ECgCustomCounters(6)));
  EXPECT_EQ(CustomCounterFromInputID(d, 1), ECgCustomCounters(5));
  EXPECT_EQ(CustomCounterFromInputID(d, 0), CG_CUSTOM_NONE);  // an abstract input
  EXPECT_EQ(CustomCounterFromInputID(d, next), CG_CUSTOM_NONE);  // no such input
}

// Up to 29 both numberings agree; above that the library has four numbers the services lack, so
// only the way from the services to the library and back returns the starting number.
TEST(CounterData, CustomCounterNumbersBothWays) {
  // The services' numbers 0-36 (37 none) against the library's 0-40 (41 none).
  for (uint32_t s = 0; s < 30; ++s) {
    EXPECT_EQ(CgCustomCounterFromMOXSSCustomCounter(EMOXSSCustomCounters(s)), ECgCustomCounters(s));
    EXPECT_EQ(CgCustomCounterToMOXSSCustomCounter(ECgCustomCounters(s)), EMOXSSCustomCounters(s));
  }
  // Library numbers 30, 31, 33 and 34 have no service number of their own and fall back to the
  // nearest lower one: 31 gives 29, and 34 gives 30. Service number 31 becomes 35 and comes back
  // as 31. Values past the end turn into the target's none.
  const struct {
    uint32_t from, to;
  } fromServices[] = {{30, 32}, {31, 35}, {32, 36}, {33, 37}, {34, 38}, {35, 39},
                      {36, 40}, {37, 41}, {38, 41}, {0xFFFFFFFF, 41}},
    toServices[] = {{30, 29}, {31, 29}, {32, 30}, {33, 30}, {34, 30}, {35, 31}, {36, 32},
                    {37, 33}, {38, 34}, {39, 35}, {40, 36}, {41, 37}, {0xFFFFFFFF, 37}};
  for (const auto& c : fromServices) {
    EXPECT_EQ(CgCustomCounterFromMOXSSCustomCounter(EMOXSSCustomCounters(c.from)),
              ECgCustomCounters(c.to))
        << c.from;
  }
  for (const auto& c : toServices) {
    EXPECT_EQ(CgCustomCounterToMOXSSCustomCounter(ECgCustomCounters(c.from)),
              EMOXSSCustomCounters(c.to))
        << c.from;
  }
}

// Each step builds on the names left by the one before, so the steps can't be reordered. Two
// things are tracked: the text stored at each index, and the registration that leads from a text
// to one index.
TEST(CounterData, SourceNamesAndRenaming) {
  SCounterCore c;
  SCounterGenData& d = *c.data;
  const char* const builtIn[] = {"Overview", "GPU Advanced", "GPU Advanced/Tiler",
                                 "GPU Advanced/Renderer", "GPU Advanced/Ray Tracer",
                                 "GPU Advanced/Shader", "GPU Advanced/Texturing", "API",
                                 "Processes", "User", "System Advanced", "GPU"};
  ASSERT_EQ(CounterGenGetCounterSourceCount(d), 12u);
  for (unsigned i = 0; i < 12; ++i) {
    EXPECT_STREQ(GetCounterSourceString(i), builtIn[i]);
    EXPECT_STREQ(CounterGenGetCounterSourceName(d, i), builtIn[i]);
  }
  // Past the end the two lookups differ: the fixed table gives a printable text, the instance
  // gives null, which a caller has to check for.
  EXPECT_STREQ(GetCounterSourceString(12), "unknown");
  EXPECT_STREQ(GetCounterSourceString(0xFFFFFFFF), "unknown");
  EXPECT_EQ(CounterGenGetCounterSourceName(d, 12), nullptr);

  EXPECT_EQ(CounterGenGetCounterSourceIndex(d, "Overview"), 0u);
  // Looking up an unknown name appends it, here at 12; the second lookup finds that entry, so the
  // count grows by one only.
  EXPECT_EQ(CounterGenGetCounterSourceIndex(d, "Mine"), 12u);
  EXPECT_EQ(CounterGenGetCounterSourceIndex(d, "Mine"), 12u);
  EXPECT_EQ(CounterGenGetCounterSourceCount(d), 13u);

  // Renaming index 3 unregisters its old name: looking it up registers it anew.
  CounterGenRenameCounterSourceIndex(d, 3, "Fragments");
  EXPECT_STREQ(CounterGenGetCounterSourceName(d, 3), "Fragments");
  EXPECT_EQ(CounterGenGetCounterSourceIndex(d, "Fragments"), 3u);
  // Index 12 is taken by "Mine", so the old name lands at 13 and the count becomes 14.
  EXPECT_EQ(CounterGenGetCounterSourceIndex(d, "GPU Advanced/Renderer"), 13u);

  // A name registered elsewhere follows the rename; its old index keeps the text.
  CounterGenRenameCounterSourceIndex(d, 4, "Overview");
  EXPECT_EQ(CounterGenGetCounterSourceIndex(d, "Overview"), 4u);
  EXPECT_STREQ(CounterGenGetCounterSourceName(d, 0), "Overview");
  EXPECT_STREQ(CounterGenGetCounterSourceName(d, 4), "Overview");
  // Index 0's text is registered (for 4): renaming 0 takes that registration away.
  CounterGenRenameCounterSourceIndex(d, 0, "Summary");
  EXPECT_EQ(CounterGenGetCounterSourceIndex(d, "Summary"), 0u);
  // Index 4's text is no longer registered: renaming it changes nothing.
  CounterGenRenameCounterSourceIndex(d, 4, "Other");
  EXPECT_STREQ(CounterGenGetCounterSourceName(d, 4), "Overview");
  // The count is 14 here. "Other" getting index 14 shows that the refused rename registered
  // nothing, and the final count of 15 shows that renaming index 1000 did not grow the list.
  const unsigned count = CounterGenGetCounterSourceCount(d);
  EXPECT_EQ(CounterGenGetCounterSourceIndex(d, "Other"), count);
  CounterGenRenameCounterSourceIndex(d, 1000, "Nowhere");  // no such index
  EXPECT_EQ(CounterGenGetCounterSourceCount(d), count + 1);
}

// One selection of five raw words. Their meaning depends on the commit call: the extended commit
// takes the first four, the block commit all five.
SCounterGenUserGroupCounter Slot(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
  return SCounterGenUserGroupCounter{{w0, w1, w2, w3, w4}};
}

TEST(CounterData, CommitExtendedWritesEightRecords) {
  // The 77 in the fifth word has no field in the extended record and must not show up in the
  // output.
  SCounterGenUserGroupCounter first[] = {Slot(1, 2, 3, 0, 77), Slot(4, 5, 0, 1, 77)};
  SCounterGenUserGroupCounter second[] = {Slot(6, 7, 1, 1, 77)};
  const SCounterGenUserGroupBlock src[] = {{100, first, 2}, {100, second, 1}};
  // One guard record behind the eight the services take.
  std::vector<SMOXSSExtendedCounter> dst(9, SentinelRecord<SMOXSSExtendedCounter>());
  CounterGenCommitExtended(dst.data(), src, 2);
  // The two source blocks are flattened in order, 2 + 1 = 3 records. The other five entries of
  // this array are zero, so the commit has to clear the unused records over the sentinel pattern.
  const SMOXSSExtendedCounter expect[8] = {{1, 2, 3, 0}, {4, 5, 0, 1}, {6, 7, 1, 1}};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(dst[i], expect[i]) << i;
  EXPECT_TRUE(IsSentinel(dst[8]));

  // More selections than eight: the first eight are written and nothing past them.
  std::vector<SCounterGenUserGroupCounter> many;
  for (uint32_t i = 0; i < 11; ++i) many.push_back(Slot(i, i + 1, 0, 0, 0));
  // The limit falls inside the second block: all six selections of the first are written, then two
  // of the five. The pointers are taken after the vector is filled, since growing it could move
  // the elements.
  const SCounterGenUserGroupBlock big[] = {{100, many.data(), 6}, {100, many.data() + 6, 5}};
  std::fill(dst.begin(), dst.end(), SentinelRecord<SMOXSSExtendedCounter>());
  CounterGenCommitExtended(dst.data(), big, 2);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(dst[i], (SMOXSSExtendedCounter{i, i + 1, 0, 0})) << i;
  EXPECT_TRUE(IsSentinel(dst[8]));
}

// Follows one selection from the commit through a copy into a second buffer to the padding of that
// copy. Each block is described by id, instances and counter slots.
TEST(CounterData, BlockBuffersRoundTrip) {
  const SCounterGenBlock blocks[] = {{20000, 2, 3}, {23000, 1, 2}};
  SMOXSSBlock* committed = CounterGenAllocBlock(blocks, 2);
  SMOXSSBlock* sent = CounterGenAllocBlock(blocks, 2);
  ASSERT_NE(committed, nullptr);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(committed[0].block, 20000u);
  EXPECT_EQ(committed[1].block, 23000u);
  EXPECT_EQ(committed[0].count, 0u);

  SCounterGenUserGroupCounter a[] = {Slot(1, 0x10, 0x3FFF, 0, 1), Slot(2, 0x20, 0x3FFF, 0, 0)};
  SCounterGenUserGroupCounter b[] = {Slot(3, 0x30, 0x3FFF, 0, 1)};
  const SCounterGenUserGroupBlock selection[] = {{20000, a, 2}, {23000, b, 1}};
  CounterGenCommitBlock(committed, selection, 2);
  EXPECT_EQ(committed[0].count, 2u);
  EXPECT_EQ(committed[0].counters[1], (SMOXSSBlockCounter{2, 0x20, 0x3FFF, 0, 0}));
  EXPECT_EQ(committed[1].counters[0], (SMOXSSBlockCounter{3, 0x30, 0x3FFF, 0, 1}));

  // The copy keeps its own ids; unused records are zeroed up to one instance's room.
  sent[0].counters[2] = SentinelRecord<SMOXSSBlockCounter>();
  // Together these two calls turn the counts 2 and 1 into 3 and 2. The copied records stay in
  // front, and the pattern in record 2 of the first block has to become zero.
  CounterGenCopy(sent, committed, 2);
  CounterGenZeroUnusedCounters(sent, blocks, 2);
  // Three is the slot count of one instance; the block's two instances do not double it to six.
  EXPECT_EQ(sent[0].count, 3u);
  EXPECT_EQ(sent[1].count, 2u);
  EXPECT_EQ(sent[0].counters[0], committed[0].counters[0]);
  EXPECT_EQ(sent[0].counters[1], committed[0].counters[1]);
  EXPECT_EQ(sent[0].counters[2], SMOXSSBlockCounter{});
  EXPECT_EQ(sent[1].counters[0], committed[1].counters[0]);
  EXPECT_EQ(sent[1].counters[1], SMOXSSBlockCounter{});
  EXPECT_EQ(committed[0].count, 2u);  // the source is not touched

  CounterGenFreeBlock(committed, 2);
  CounterGenFreeBlock(sent, 2);
  CounterGenFreeBlock(nullptr, 2);
  EXPECT_EQ(CounterGenAllocBlock(blocks, 0), nullptr);
}

TEST(CounterData, StringHelpers) {
  EXPECT_EQ(StringHelp_strlen(nullptr), 0u);
  EXPECT_EQ(StringHelp_strlen("abc"), 3u);
  // An empty, null or zero-length source gives null instead of an empty string, so callers must
  // expect null. Other results belong to the caller and are released as arrays.
  EXPECT_EQ(StringHelp_strdup(""), nullptr);
  EXPECT_EQ(StringHelp_strdup(nullptr), nullptr);
  EXPECT_EQ(StringHelp_strdup("abc", 0, true), nullptr);
  std::unique_ptr<char[]> whole(StringHelp_strdup("counter"));
  EXPECT_STREQ(whole.get(), "counter");
  std::unique_ptr<char[]> part(StringHelp_strdup("counter", 4, true));
  EXPECT_STREQ(part.get(), "coun");
  std::unique_ptr<char[]> raw(StringHelp_strdup("counter", 3, false));
  // Without the terminator flag only the three copied bytes may be read, hence a byte compare and
  // not a string compare.
  EXPECT_EQ(std::memcmp(raw.get(), "cou", 3), 0);

  // The helper returns true on equality, the reverse of the standard strcmp, and treats null and
  // the empty string as equal.
  const struct {
    const char *a, *b;
    bool equal;
  } cmp[] = {{"a", "a", true},  {"a", "b", false},     {"ab", "a", false}, {nullptr, nullptr, true},
             {nullptr, "", true}, {"", nullptr, true}, {nullptr, "a", false}};
  for (const auto& c : cmp) {
    EXPECT_EQ(StringHelp_strcmp(c.a, c.b), c.equal)
        << (c.a ? c.a : "(null)") << " / " << (c.b ? c.b : "(null)");
  }
}

TEST(CounterData, ResultArray) {
  CCounterGenResultArray r;
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.data(), nullptr);
  r.resize(3);
  ASSERT_EQ(r.size(), 3u);
  r[2] = {1.5f, 1, true};
  SFloatValidated* before = r.data();
  r.resize(3);  // the same count keeps the elements
  EXPECT_EQ(r.data(), before);
  EXPECT_EQ(r[2].value, 1.5f);
  // Passing such an array by value therefore hands over no results.
  const CCounterGenResultArray copy(r);  // a copy starts empty
  EXPECT_EQ(copy.size(), 0u);
  r.resize(0);
  EXPECT_EQ(r.size(), 0u);
}

// Formulas over given input ids on a plain core; the data holds one input of each kind.
class CounterGroupMembership : public ::testing::Test {
 protected:
  void SetUp() override {
    // The core is built directly, without the identification and block setup that SCounterCore
    // does.
    hw.reset(new CCounterGenHW(*data, MOXSCOPE_HW_NONE, EHWConfig(0), EHWConfigCounterBlocks(0)));
    unsigned id = 0;
    CounterGenAddInputsFromSystem(*data, id, 0, ERawCounterSystem(0));         // 0
    CounterGenAddInputsFromPID(*data, id, 31, ERawCounterPID(1));              // 1
    CounterGenAddInputsFromAbstract(*data, id, EAbstractSource(7));            // 2
    CounterGenAddInputsFromHWSourceID(*data, id, EMOXSSBlock(20000), 0);       // 3
    CounterGenAddInputsFromCustom(*data, id, ECgCustomCounters(0));            // 4
    CounterGenAddInputsFromAbstract(*data, id, ABSTRACT_SOURCE_NONE);          // 5
    // Pushed by hand, because the add functions above produce kinds 0 to 4 only.
    data->inputs.push_back({5, 0, 0});                                         // 6: no kind
  }
  void TearDown() override {
    CounterGenDeinitialise(&data);
    hw.reset();
  }

  // The sum of the given inputs.
  CMOXScopeCnt Formula(std::vector<unsigned> ids) {
    CMOXScopeCnt f(*hw);
    // Reverse Polish order: n inputs, then n - 1 additions, so {2, 3} becomes input, input, add.
    // The empty list is tested first because its unsigned size minus one would wrap around; it
    // becomes a lone constant, a valid formula without inputs.
    std::vector<ERevPolishOp> ops(ids.size(), RPN_INPUT);
    ops.insert(ops.end(), ids.empty() ? 0 : ids.size() - 1, RPN_ADD);
    if (ids.empty()) ops = {RPN_CONST};
    const float one = 1;
    // Defining a formula does not reject an id the data lacks: 99 passes here and is turned down
    // only by the membership test.
    EXPECT_NE(f.defineCounter(ops.data(), unsigned(ops.size()), &one, 1, ids.data(),
                              unsigned(ids.size()), false, nullptr, 0),
              unsigned(CG_MALFORMED));
    return f;
  }

  // Created with the fixture object, before SetUp dereferences it. Each test gets a fresh fixture,
  // so input ids start at 0 again.
  SCounterGenData* data = CounterGenInitialise();
  std::unique_ptr<CCounterGenHW> hw;
};

// One rejected input is enough to keep the whole formula out: abstract input 2 passes among
// others, but {2, 3} fails because of 3.
TEST_F(CounterGroupMembership, NullGroupRejectsOnlyHardwareSources) {
  const struct {
    std::vector<unsigned> ids;
    bool in;
  } cases[] = {
      {{}, true},           // no inputs: in every group
      {{0, 1, 2, 4}, true}, // system, process, abstract, custom
      {{3}, false},         // a hardware source no group lists
      {{2, 3}, false},
      {{5}, false},         // the no-source marker
      {{6}, false},         // an unknown kind
      {{99}, false},        // an id the data does not hold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MOXScopeCntInGroup(*data, *hw, Formula(c.ids), nullptr), c.in)
        << ::testing::PrintToString(c.ids);
  }
}

TEST_F(CounterGroupMembership, OutputQueries) {
  // Outputs over (process 1, abstract 2), (abstract 2, custom 4, abstract 2) and (system 0).
  const std::vector<ERevPolishOp> two = {RPN_INPUT, RPN_INPUT, RPN_ADD};
  const std::vector<ERevPolishOp> three = {RPN_INPUT, RPN_INPUT, RPN_INPUT, RPN_ADD, RPN_ADD};
  // The returned values are the output indexes used below, so a wrong one ends the test here.
  ASSERT_EQ(MOXScopeCntAdd_RPNv(*data, *hw, 9, "a", two, {}, {1, 2}, false, {}, false, true, 1, "u"), 0u);
  ASSERT_EQ(MOXScopeCntAdd_RPNv(*data, *hw, 9, "b", three, {}, {2, 4, 2}, false, {}, false, true, 1, "u"), 1u);
  ASSERT_EQ(MOXScopeCntAdd_RPNv(*data, *hw, 9, "c", {RPN_INPUT}, {}, {0}, false, {}, false, false, 1, "u"), 2u);

  // Ids are appended in formula order without repeats, to what the list already holds.
  std::vector<unsigned> ids = {4};
  // Output 1 reads 2, 4, 2: the first 2 is appended, 4 is already held, the second 2 is a repeat.
  // Output 0 then adds only 1.
  CounterGenGetCounterInputIDs(*data, ids, 1);
  EXPECT_EQ(ids, (std::vector<unsigned>{4, 2}));
  CounterGenGetCounterInputIDs(*data, ids, 0);
  EXPECT_EQ(ids, (std::vector<unsigned>{4, 2, 1}));

  unsigned pid = 0;
  // Output 0 reads process input 1, whose first word is 31. Output 1 has no process input and
  // output 7 does not exist; both give false.
  EXPECT_TRUE(CounterGenGetOutputPID(*data, 0, pid));
  EXPECT_EQ(pid, 31u);
  EXPECT_FALSE(CounterGenGetOutputPID(*data, 1, pid));
  EXPECT_FALSE(CounterGenGetOutputPID(*data, 7, pid));

  // Without groups of the core every formula here passes; output 2 is not listed.
  std::set<unsigned> set = {42};
  // Unlike the id list above, the set is replaced: the 42 it held is gone afterwards.
  CounterGenGetGroupCounters(*data, *hw, set, 0);
  EXPECT_EQ(set, (std::set<unsigned>{0, 1}));

  data->groups.push_back(new SCounterGenGroup{new unsigned(0)});
  EXPECT_EQ(CounterGenGetGroupCount(*data), 1u);
  EXPECT_NE(CounterGenGetGroup(*data, 0), nullptr);
  EXPECT_EQ(CounterGenGetGroup(*data, 1), nullptr);
  // With false the group stays in the list; with true the list is emptied. The test does not
  // delete the group it allocated.
  CounterGenDeleteGroups(*data, false);
  EXPECT_EQ(CounterGenGetGroupCount(*data), 1u);
  CounterGenDeleteGroups(*data, true);
  EXPECT_EQ(CounterGenGetGroupCount(*data), 0u);
}

}  // namespace
