// The standard counters per core. The expected lists were worked out by hand from the
// definition tables and the counter rows this build holds: a source without a counter on
// the core reads input 0 and makes its counter unavailable; a counter reading a hardware
// source that no group lists is not registered; a counter identical to an earlier one
// (same name, source, unit, scale and formula) is registered once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CounterCoreFixture.h"

namespace {

struct SExpectedOutput {
  const char* name;
  bool available;
};
using Expected = std::vector<SExpectedOutput>;

// Every standard counter in registration order, with its state per core (columns ZYNAP,
// ZYNAG, VYXF, VYXB): 'T' available, 'F' registered but unavailable, '-' not registered.
//
// - ZYNAP (ZYN6.0.4.38) on the ZYN2 blocks: of the sources the counters read, only 103,
//   117, 123 and 150 have counters; it has the RTU and SHG units, not the TDM unit.
// - ZYNAG (ZYN4.40.2.30) on the ZYN1 blocks: 65, 103, 117, 123 and 150 have counters; no
//   ray tracing. On both later cores the loads of 96, 95 and 97 read input 0 just like those
//   of 146, 147 and 113 before them and are found as duplicates.
// - VYXF with extended counters, one block of 2 x 8: every earlier-family source has a
//   counter, but 143, 149 and 150 are in none of the ten groups, and no group holds both 69
//   and 103, so the counters reading them are not registered.
// - VYXB at revision 0x10100: the sources of its fixed group table are counted.
const struct {
  const char* name;
  const char* state;
} c_asStandardOutputs[] = {
    {"GPU clock speed", "TTTT"},
    {"Tiler active", "TTTT"},
    {"Renderer active", "TTTT"},
    {"2D active", "TTTT"},
    {"Compute active", "TTFF"},
    {"RTU active", "TFFF"},
    {"SHG active", "TFFF"},
    {"TDM active", "FFFF"},
    {"Tiler time per frame", "TTTT"},
    {"Renderer time per frame", "TTTT"},
    {"2D time per frame", "TTTT"},
    {"Compute time per frame", "TTFF"},
    {"RTU time per frame", "TFFF"},
    {"SHG time per frame", "TFFF"},
    {"TDM time per frame", "FFFF"},
    {"Frames per second (FPS)", "TTTT"},
    {"Frame time", "TTTT"},
    {"SPM active", "TTTT"},
    {"Cycles per vertex", "FFTT"},  // 96 / 65
    {"Cycles per vertex", "FFFF"},  // 146 / 65
    {"Triangles input per second", "TTTF"},
    {"Shaded vertices per second", "FTTT"},
    {"Triangles input per frame", "TTTF"},
    {"Shaded vertices per frame", "FTTT"},
    {"Vertices per triangle", "FTTF"},
    {"Cycles per pixel", "FFTT"},  // 95 / 88
    {"Cycles per pixel", "FFFF"},  // 147 / 88
    {"Cycles per compute kernel", "FFFF"},
    {"Triangles input per draw", "FFTF"},
    {"Triangles output per second", "FFTT"},
    {"Triangles output per frame", "FFTT"},
    {"Output pixels per frame", "FF-F"},
    {"Output pixels per second", "FF-F"},
    {"Tiles per triangle", "FF-F"},
    {"Shaded pixels per frame", "FFTT"},
    {"Shaded pixels per second", "FFTT"},
    {"Compute kernels per frame", "FFFF"},
    {"Compute kernels per second", "FFFF"},
    // unit loads
    {"Shader processing load", "FFFF"},  // 113
    {"Processing load: compute", "FFFF"},
    {"Processing load: vertex", "FFFF"},  // 146
    {"Processing load: pixel", "FFFF"},   // 147
    {"Processing load: vertex", "--TT"},  // 96
    {"Processing load: pixel", "--TT"},   // 95
    {"Processing load: stall", "FFFT"},
    {"Shader processing load", "--TT"},  // 97
    {"Processing load + stall", "FFFT"},
    {"Register overload", "FFFF"},
    {"Texturing load", "FFFT"},
    {"Z load/store", "TT-F"},
    {"ISP pixel load", "FFTT"},
    // ray tracing
    {"SHF triangles per second", "F---"},
    {"SHG triangles per second", "F---"},
    {"Leaf voxels per triangle", "F---"},
    {"Rays per second", "F---"},
    {"Ray results per second", "F---"},
    {"Ray tasks per second", "F---"},
    {"Rays per task", "F---"},
    {"FBA load", "F---"},
    // hand-written formulas
    {"Texturing load", "FFFF"},
    {"Texture overload", "TTFF"},
    {"HSR efficiency", "FFTT"},
    {"Shader processing load", "FFFF"},
    {"Overdraw", "FF-F"},
    {"Slot occupancy", "FFFF"},
    {"Triangle ratio", "FF-F"},
    // custom counters
    {"Rays emitted per second", "T---"},
    {"GPU memory read words per second", "TTTT"},
    {"GPU memory write words per second", "TTTT"},
    {"GPU memory words per second", "TT--"},
};

Expected OutputsOf(unsigned column) {
  Expected e;
  for (const auto& row : c_asStandardOutputs) {
    if (row.state[column] != '-') e.push_back({row.name, row.state[column] == 'T'});
  }
  return e;
}

struct SCoreCase {
  const char* name;
  const char* core;
  unsigned flags;
  unsigned revision;
  std::vector<SCounterGenBlock> blocks;
  unsigned groups;
  Expected outputs;
};

std::vector<SCoreCase> Cores() {
  return {
      {"ZYNAP", "ZYN6.0.4.38", 0, 0, LaterBlocks(20000, 30000, 2, 4), 3, OutputsOf(0)},
      {"ZYNAG", "ZYN4.40.2.30", 0, 0, LaterBlocks(10000, 14000, 1, 4), 2, OutputsOf(1)},
      {"VYXF", "VYXF", c_uCounterGenFlagExtended, 0, {{100, 2, 8}}, 10, OutputsOf(2)},
      {"VYXB", "VYXB", 0, 0x10100, {}, 10, OutputsOf(3)},
  };
}

void ExpectOutputs(const SCounterGenData& d, const Expected& expect) {
  ASSERT_EQ(CounterGenGetOutputCount(d), expect.size());
  for (unsigned i = 0; i < expect.size(); ++i) {
    const SCounterGenOutput* o = CounterGenGetOutput(d, i);
    EXPECT_STREQ(o->name, expect[i].name) << "output " << i;
    EXPECT_EQ(o->available, expect[i].available) << "output " << i << " " << expect[i].name;
    EXPECT_TRUE(o->listed) << "output " << i;
  }
}

const SCounterGenOutput* FindOutput(const SCounterGenData& d, const std::string& name) {
  for (unsigned i = 0; i < CounterGenGetOutputCount(d); ++i) {
    const SCounterGenOutput* o = CounterGenGetOutput(d, i);
    if (o->name && name == o->name) return o;
  }
  return nullptr;
}

// The kinds and first words of a formula's inputs.
std::vector<std::pair<uint32_t, uint32_t>> InputsOf(const SCounterGenData& d,
                                                    const SCounterGenOutput& o) {
  std::vector<std::pair<uint32_t, uint32_t>> r;
  for (unsigned id : o.formula->InputIDs()) r.push_back({d.inputs.at(id).kind, d.inputs.at(id).a});
  return r;
}

TEST(CounterStandard, OutputsPerCore) {
  for (const SCoreCase& c : Cores()) {
    SCOPED_TRACE(c.name);
    SCounterCore core(c.core, c.flags, c.revision, c.blocks);
    CounterGenCreateCounters(*core.data, *core.hw);
    ASSERT_EQ(CounterGenGetGroupCount(*core.data), c.groups);
    for (unsigned g = 0; g < c.groups; ++g)
      EXPECT_EQ(*CounterGenGetGroup(*core.data, g)->hwGroup, g);
    ExpectOutputs(*core.data, c.outputs);

    // Calling again adds a second set of groups and finds every counter as a duplicate.
    CounterGenCreateCounters(*core.data, *core.hw);
    EXPECT_EQ(CounterGenGetGroupCount(*core.data), 2 * c.groups);
    for (unsigned g = 0; g < c.groups; ++g)
      EXPECT_EQ(*CounterGenGetGroup(*core.data, c.groups + g)->hwGroup, g);
    ExpectOutputs(*core.data, c.outputs);
  }
}

TEST(CounterStandard, CustomCounterRates) {
  using Inputs = std::vector<std::pair<uint32_t, uint32_t>>;
  const uint32_t custom = CG_INPUT_CUSTOM, abstract = CG_INPUT_ABSTRACT;
  const Inputs elapsed = {{abstract, 5}};
  auto customs = [&](std::initializer_list<uint32_t> list) {
    Inputs r;
    for (uint32_t v : list) r.push_back({custom, v});
    r.insert(r.end(), elapsed.begin(), elapsed.end());
    return r;
  };
  using Ops = std::vector<ERevPolishOp>;
  const Ops one = {RPN_INPUT, RPN_CONST, RPN_MUL, RPN_INPUT, RPN_DIV};
  const Ops four = {RPN_INPUT, RPN_INPUT, RPN_INPUT, RPN_INPUT, RPN_ADD, RPN_ADD, RPN_ADD,
                    RPN_CONST, RPN_MUL, RPN_INPUT, RPN_DIV};
  Ops eight(8, RPN_INPUT);
  eight.insert(eight.end(), 7, RPN_ADD);
  eight.insert(eight.end(), {RPN_CONST, RPN_MUL, RPN_INPUT, RPN_DIV});

  const struct {
    const char* core;
    unsigned flags;
    std::vector<SCounterGenBlock> blocks;
    const char* output;
    const char* unit;
    float scale;
    Ops ops;
    Inputs inputs;  // an empty list: the output must not exist
  } cases[] = {
      {"VYXF", c_uCounterGenFlagExtended, {{100, 1, 8}}, "GPU memory read words per second",
       "words", 1e8f, one, customs({0})},
      {"VYXF", c_uCounterGenFlagExtended, {{100, 1, 8}}, "GPU memory write words per second",
       "words", 1e8f, one, customs({1})},
      {"VYXF", c_uCounterGenFlagExtended, {{100, 1, 8}}, "GPU memory words per second", "", 0,
       {}, {}},
      {"VYXF", c_uCounterGenFlagExtended, {{100, 1, 8}}, "Rays emitted per second", "", 0, {}, {}},
      {"ZYN4.40.2.30", 0, {}, "GPU memory read words per second", "words", 1e8f, four,
       customs({0, 5, 23, 26})},
      {"ZYN4.40.2.30", 0, {}, "GPU memory write words per second", "words", 1e8f, four,
       customs({1, 6, 24, 27})},
      {"ZYN4.40.2.30", 0, {}, "GPU memory words per second", "words", 1e8f, eight,
       customs({0, 5, 23, 26, 1, 6, 24, 27})},
      {"ZYN4.40.2.30", 0, {}, "Rays emitted per second", "", 0, {}, {}},
      {"ZYN4.40.2.30", 0, {}, "FBA load", "", 0, {}, {}},
      {"ZYN6.0.4.38", 0, {}, "Rays emitted per second", "rays", 1e9f, four,
       customs({35, 36, 37, 38})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.core) + ": " + c.output);
    SCounterCore core(c.core, c.flags, 0, c.blocks);
    CounterGenCreateCounters(*core.data, *core.hw);
    const SCounterGenOutput* o = FindOutput(*core.data, c.output);
    if (c.inputs.empty()) {
      EXPECT_EQ(o, nullptr);
      continue;
    }
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->formula->Operations(), c.ops);
    EXPECT_EQ(o->formula->Constants(), std::vector<float>{1000000.0f});
    EXPECT_EQ(InputsOf(*core.data, *o), c.inputs);
    EXPECT_EQ(o->source, 0u);
    EXPECT_STREQ(o->unit, c.unit);
    EXPECT_EQ(o->scale, c.scale);
    EXPECT_FALSE(o->percentage);
    EXPECT_TRUE(o->available);
  }
}

TEST(CounterStandard, StandardOutputsOfACallersInput) {
  const struct {
    unsigned flags;
    std::vector<std::string> names;
  } cases[] = {
      {12, {"Draws per frame", "Draws per second"}},
      {4, {"Draws per frame"}},
      {8, {"Draws per second"}},
      {0, {}},
      {3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    SCounterCore core("VYXB", 0, 0x10100);
    SCounterGenData& d = *core.data;
    unsigned draws = 0;
    CounterGenAddInputsFromSystem(d, draws, 3, ERawCounterSystem(1));
    CounterGenAddStandardOutputs(d, *core.hw, draws, "Draws", 7, c.flags, false);

    // The four abstract inputs exist whatever the flags.
    unsigned none = 0, cycles = 0, frames = 0, elapsed = 0;
    EXPECT_FALSE(CounterGenAddInputsFromAbstract(d, none, ABSTRACT_SOURCE_NONE));
    EXPECT_FALSE(CounterGenAddInputsFromAbstract(d, cycles, EAbstractSource(7)));
    EXPECT_FALSE(CounterGenAddInputsFromAbstract(d, frames, EAbstractSource(16)));
    EXPECT_FALSE(CounterGenAddInputsFromAbstract(d, elapsed, EAbstractSource(5)));

    ASSERT_EQ(CounterGenGetOutputCount(d), c.names.size());
    for (unsigned i = 0; i < c.names.size(); ++i) {
      const SCounterGenOutput& o = *CounterGenGetOutput(d, i);
      EXPECT_EQ(o.name, c.names[i]);
      EXPECT_STREQ(o.unit, "Draws");
      EXPECT_EQ(o.source, 7u);
      EXPECT_EQ(o.scale, 1e9f);
      EXPECT_FALSE(o.percentage);
      EXPECT_FALSE(o.listed);
      const bool perSecond = c.names[i].find("second") != std::string::npos;
      EXPECT_EQ(o.formula->Operations(),
                (std::vector<ERevPolishOp>{RPN_INPUT, RPN_INPUT, RPN_DIV, RPN_CONST, RPN_MUL}));
      EXPECT_EQ(o.formula->InputIDs(), (std::vector<unsigned>{draws, perSecond ? elapsed : frames}));
      EXPECT_EQ(o.formula->Constants(), std::vector<float>{perSecond ? 1e6f : 1.0f});
    }
  }
}

}  // namespace
