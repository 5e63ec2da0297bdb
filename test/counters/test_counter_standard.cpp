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

// The division rows every core shares, 0-17: clock, unit activity, unit time per frame,
// frames, frame time, SPM; the units present decide availability.
Expected Overview(bool compute, bool rtu, bool shg, bool tdm) {
  return {
      {"GPU clock speed", true},          {"Tiler active", true},
      {"Renderer active", true},          {"2D active", true},
      {"Compute active", compute},        {"RTU active", rtu},
      {"SHG active", shg},                {"TDM active", tdm},
      {"Tiler time per frame", true},     {"Renderer time per frame", true},
      {"2D time per frame", true},        {"Compute time per frame", compute},
      {"RTU time per frame", rtu},        {"SHG time per frame", shg},
      {"TDM time per frame", tdm},        {"Frames per second (FPS)", true},
      {"Frame time", true},               {"SPM active", true},
  };
}

Expected Concat(Expected a, const Expected& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ZYN6.0.4.38 on the ZYN2 blocks: of the sources the counters read, only 103, 117, 123 and
// 150 have counters; 65 has none here. The unit loads of 146/96, 147/95 and 113/97 all
// read input 0 and collapse into one output each.
Expected ZYNAPOutputs() {
  return Concat(Overview(true, true, true, false), {
      {"Cycles per vertex", false}, {"Cycles per vertex", false},
      {"Triangles input per second", true}, {"Shaded vertices per second", false},
      {"Triangles input per frame", true}, {"Shaded vertices per frame", false},
      {"Vertices per triangle", false}, {"Cycles per pixel", false},
      {"Cycles per pixel", false}, {"Cycles per compute kernel", false},
      {"Triangles input per draw", false}, {"Triangles output per second", false},
      {"Triangles output per frame", false}, {"Output pixels per frame", false},
      {"Output pixels per second", false}, {"Tiles per triangle", false},
      {"Shaded pixels per frame", false}, {"Shaded pixels per second", false},
      {"Compute kernels per frame", false}, {"Compute kernels per second", false},
      // loads
      {"Shader processing load", false}, {"Processing load: compute", false},
      {"Processing load: vertex", false}, {"Processing load: pixel", false},
      {"Processing load: stall", false}, {"Processing load + stall", false},
      {"Register overload", false}, {"Texturing load", false}, {"Z load/store", true},
      {"ISP pixel load", false},
      // ray tracing
      {"SHF triangles per second", false}, {"SHG triangles per second", false},
      {"Leaf voxels per triangle", false}, {"Rays per second", false},
      {"Ray results per second", false}, {"Ray tasks per second", false},
      {"Rays per task", false}, {"FBA load", false},
      // hand-written formulas
      {"Texturing load", false}, {"Texture overload", true}, {"HSR efficiency", false},
      {"Shader processing load", false}, {"Overdraw", false}, {"Slot occupancy", false},
      {"Triangle ratio", false},
      // custom counters
      {"Rays emitted per second", true}, {"GPU memory read words per second", true},
      {"GPU memory write words per second", true}, {"GPU memory words per second", true},
  });
}

// ZYN4.40.2.30 on the ZYN1 blocks: 65, 103, 117, 123 and 150 have counters; no ray tracing.
Expected ZYNAGOutputs() {
  return Concat(Overview(true, false, false, false), {
      {"Cycles per vertex", false}, {"Cycles per vertex", false},
      {"Triangles input per second", true}, {"Shaded vertices per second", true},
      {"Triangles input per frame", true}, {"Shaded vertices per frame", true},
      {"Vertices per triangle", true}, {"Cycles per pixel", false},
      {"Cycles per pixel", false}, {"Cycles per compute kernel", false},
      {"Triangles input per draw", false}, {"Triangles output per second", false},
      {"Triangles output per frame", false}, {"Output pixels per frame", false},
      {"Output pixels per second", false}, {"Tiles per triangle", false},
      {"Shaded pixels per frame", false}, {"Shaded pixels per second", false},
      {"Compute kernels per frame", false}, {"Compute kernels per second", false},
      {"Shader processing load", false}, {"Processing load: compute", false},
      {"Processing load: vertex", false}, {"Processing load: pixel", false},
      {"Processing load: stall", false}, {"Processing load + stall", false},
      {"Register overload", false}, {"Texturing load", false}, {"Z load/store", true},
      {"ISP pixel load", false},
      {"Texturing load", false}, {"Texture overload", true}, {"HSR efficiency", false},
      {"Shader processing load", false}, {"Overdraw", false}, {"Slot occupancy", false},
      {"Triangle ratio", false},
      {"GPU memory read words per second", true}, {"GPU memory write words per second", true},
      {"GPU memory words per second", true},
  });
}

// VYXF with extended counters, one block of 2 × 8: every earlier-family source has a
// counter, but 143, 149 and 150 are in none of the ten groups, so "Output pixels per frame",
// "Output pixels per second", "Tiles per triangle", "Z load/store" and "Overdraw" are not
// registered, and no group holds both 69 and 103 ("Triangle ratio").
Expected VYXFOutputs() {
  return Concat(Overview(false, false, false, false), {
      {"Cycles per vertex", true}, {"Cycles per vertex", false},
      {"Triangles input per second", true}, {"Shaded vertices per second", true},
      {"Triangles input per frame", true}, {"Shaded vertices per frame", true},
      {"Vertices per triangle", true}, {"Cycles per pixel", true},
      {"Cycles per pixel", false}, {"Cycles per compute kernel", false},
      {"Triangles input per draw", true}, {"Triangles output per second", true},
      {"Triangles output per frame", true}, {"Shaded pixels per frame", true},
      {"Shaded pixels per second", true}, {"Compute kernels per frame", false},
      {"Compute kernels per second", false},
      {"Shader processing load", false}, {"Processing load: compute", false},
      {"Processing load: vertex", false}, {"Processing load: pixel", false},
      {"Processing load: vertex", true}, {"Processing load: pixel", true},
      {"Processing load: stall", false}, {"Shader processing load", true},
      {"Processing load + stall", false}, {"Register overload", false},
      {"Texturing load", false}, {"ISP pixel load", true},
      {"Texturing load", false}, {"Texture overload", false}, {"HSR efficiency", true},
      {"Shader processing load", false}, {"Slot occupancy", false},
      {"GPU memory read words per second", true}, {"GPU memory write words per second", true},
  });
}

// VYXB at revision 0x10100: the sources of its fixed group table are counted, nothing else.
Expected VYXBOutputs() {
  return Concat(Overview(false, false, false, false), {
      {"Cycles per vertex", true}, {"Cycles per vertex", false},
      {"Triangles input per second", false}, {"Shaded vertices per second", true},
      {"Triangles input per frame", false}, {"Shaded vertices per frame", true},
      {"Vertices per triangle", false}, {"Cycles per pixel", true},
      {"Cycles per pixel", false}, {"Cycles per compute kernel", false},
      {"Triangles input per draw", false}, {"Triangles output per second", true},
      {"Triangles output per frame", true}, {"Output pixels per frame", false},
      {"Output pixels per second", false}, {"Tiles per triangle", false},
      {"Shaded pixels per frame", true}, {"Shaded pixels per second", true},
      {"Compute kernels per frame", false}, {"Compute kernels per second", false},
      {"Shader processing load", false}, {"Processing load: compute", false},
      {"Processing load: vertex", false}, {"Processing load: pixel", false},
      {"Processing load: vertex", true}, {"Processing load: pixel", true},
      {"Processing load: stall", true}, {"Shader processing load", true},
      {"Processing load + stall", true}, {"Register overload", false},
      {"Texturing load", true}, {"Z load/store", false}, {"ISP pixel load", true},
      {"Texturing load", false}, {"Texture overload", false}, {"HSR efficiency", true},
      {"Shader processing load", false}, {"Overdraw", false}, {"Slot occupancy", false},
      {"Triangle ratio", false},
      {"GPU memory read words per second", true}, {"GPU memory write words per second", true},
  });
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
      {"ZYNAP", "ZYN6.0.4.38", 0, 0, LaterBlocks(20000, 30000, 2, 4), 3, ZYNAPOutputs()},
      {"ZYNAG", "ZYN4.40.2.30", 0, 0, LaterBlocks(10000, 14000, 1, 4), 2, ZYNAGOutputs()},
      {"VYXF", "VYXF", c_uCounterGenFlagExtended, 0, {{100, 2, 8}}, 10, VYXFOutputs()},
      {"VYXB", "VYXB", 0, 0x10100, {}, 10, VYXBOutputs()},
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
