// Derived counters: defining, evaluating and registering reverse-Polish formulas, and the
// division and load shapes of the standard counters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CounterCoreFixture.h"
#include "CounterTestUtil.h"

namespace {

using Ops = std::vector<ERevPolishOp>;
using Caps = std::vector<EMOXScopeHWCap>;

// Short names so that a formula in the tables reads like its notation: {IN, IN, DIV} is the first
// input divided by the second. LOG2 takes one operand and the other operators take two.
constexpr ERevPolishOp K = RPN_CONST, IN = RPN_INPUT, AVG = RPN_INPUT_AVG, CAP = RPN_CAP,
                       ADD = RPN_ADD, SUB = RPN_SUB, MUL = RPN_MUL, DIV = RPN_DIV, MAX = RPN_MAX,
                       LOG2 = RPN_LOG2, END = RPN_END;

// ZYNAG's capabilities: 1, 1, 32, 4, 0.5, then 0 (not available).
const char* const c_pszZYNAG = "ZYN4.40.2.30";

// Passes each list with its own length, so a case can leave out a constant, input or capability
// and the definition has to notice. With abstractInputs the numbers in inputs are source numbers,
// otherwise input ids. The result is one of the CG_ codes.
unsigned Define(CMOXScopeCnt& f, const Ops& ops, const std::vector<float>& consts,
                const std::vector<unsigned>& inputs, bool abstractInputs, const Caps& caps) {
  return f.defineCounter(ops.data(), unsigned(ops.size()), consts.data(), unsigned(consts.size()),
                         inputs.data(), unsigned(inputs.size()), abstractInputs, caps.data(),
                         unsigned(caps.size()));
}

// Each case defines a formula and evaluates it against the fixed input values. "operands in order"
// runs as 2 + 8 / 2 = 6, then 6 × 0.5 = 3, then 3 / 0.5 = 6; operands taken in the wrong order
// would give another number.
TEST(CounterFormula, Evaluation) {
  SCounterCore core(c_pszZYNAG);
  // Input values by id.
  const SFloatValidated values[] = {
      {2, 1, true},   // 0
      {0, 1, true},   // 1: zero
      {6, 3, true},   // 2: average 2
      {5, 0, true},   // 3: no samples
      {7, 1, false},  // 4: invalid
      {8, 2, true},   // 5: average 4
  };
  // An input id is the index into values, so the order of that array matters to the cases below.
  const SCounterGenCalcData calcData{values};
  const struct {
    const char* name;
    Ops ops;
    std::vector<float> consts;
    std::vector<unsigned> inputs;
    Caps caps;
    bool valid;
    float value;
  } cases[] = {
      {"add", {K, K, ADD}, {2, 3}, {}, {}, true, 5},
      {"subtract a - b", {K, K, SUB}, {2, 3}, {}, {}, true, -1},
      {"multiply", {K, K, MUL}, {2, 3}, {}, {}, true, 6},
      {"divide a / b", {K, K, DIV}, {1, 4}, {}, {}, true, 0.25f},
      {"maximum keeps a", {K, K, MAX}, {4, -1}, {}, {}, true, 4},
      {"maximum takes b", {K, K, MAX}, {-1, 4}, {}, {}, true, 4},
      {"division by an input of 0", {IN, IN, DIV}, {}, {0, 1}, {}, false, 0},
      {"division by -0", {K, K, DIV}, {1, -0.0f}, {}, {}, false, 0},
      {"input value", {IN}, {}, {0}, {}, true, 2},
      {"input without samples is still a value", {IN}, {}, {3}, {}, true, 5},
      {"invalid input", {IN}, {}, {4}, {}, false, 0},
      {"invalid input deep in a formula", {K, IN, ADD, K, MUL}, {1, 2}, {4}, {}, false, 0},
      {"average", {AVG}, {}, {2}, {}, true, 2},
      {"average of no samples", {AVG}, {}, {3}, {}, false, 0},
      {"average of an invalid input", {AVG}, {}, {4}, {}, false, 0},
      {"capability", {CAP}, {}, {}, {EMOXScopeHWCap(2)}, true, 32},
      {"capability 0 is missing", {CAP, K, ADD}, {1}, {}, {EMOXScopeHWCap(5)}, false, 0},
      {"operands in order", {IN, AVG, ADD, K, MUL, CAP, DIV}, {0.5f}, {0, 5},
       {EMOXScopeHWCap(4)}, true, 6},  // (2 + 4) × 0.5 / 0.5
      // A result that is not a finite number is no value, whatever produced it.
      {"log2 of 0 is -infinity", {K, LOG2}, {0}, {}, {}, false, 0},
      {"log2 of -4 is not a number", {K, LOG2}, {-4}, {}, {}, false, 0},
      {"log2 of 0 deep in a formula", {K, LOG2, K, ADD}, {0, 1}, {}, {}, false, 0},
      {"product beyond the float range", {K, K, MUL}, {1e30f, 1e30f}, {}, {}, false, 0},
      {"-infinity then a maximum with 0 is 0", {K, LOG2, K, MAX}, {0, 0}, {}, {}, true, 0},
  };
  // One stack serves all evaluations, failed ones included, so calc must not depend on what an
  // earlier formula left in it.
  std::vector<float> stack;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMOXScopeCnt f(*core.hw);
    // Only a malformed formula stops the test. One that is defined but unavailable is let through,
    // because the case with capability 5 has to reach calc and fail there.
    ASSERT_NE(Define(f, c.ops, c.consts, c.inputs, false, c.caps), unsigned(CG_MALFORMED));
    // -99 is the result of no case, so it tells an untouched output from a written 0.
    float out = -99;
    EXPECT_EQ(f.calc(out, stack, calcData), c.valid);
    // The comparison is exact, which works because the expected results, such as 0.25, have an
    // exact float form.
    if (c.valid) EXPECT_EQ(out, c.value);
    else EXPECT_EQ(out, -99);  // nothing is written for a failure
  }

  // The base-2 logarithm goes through double precision.
  const struct {
    float in, out;
  } logs[] = {{8, 3}, {0.5f, -1}, {10, 3.321928f}};
  for (const auto& l : logs) {
    CMOXScopeCnt f(*core.hw);
    ASSERT_EQ(Define(f, {K, LOG2}, {l.in}, {}, false, {}), unsigned(CG_DEFINED));
    float out = 0;
    ASSERT_TRUE(f.calc(out, stack, calcData));
    // A tolerance is needed here, since the logarithm of 10 has no exact float value.
    EXPECT_NEAR(out, l.out, 1e-6) << l.in;
  }

  // A formula without operations is 0.
  const CMOXScopeCnt empty(*core.hw);
  float out = -1;
  // A formula that was never defined evaluates to a valid 0, whereas defining one from an empty
  // list is refused as malformed.
  EXPECT_TRUE(empty.calc(out, stack, calcData));
  EXPECT_EQ(out, 0.0f);
}

// Checks the walk that accepts or refuses a formula and what is kept of it. The walk has to end
// with one value: {K, ADD} lacks an operand and {K, K} leaves two. A formula whose source or
// capability the core lacks is still well formed and is kept as unavailable.
TEST(CounterFormula, Definition) {
  SCounterCore core(c_pszZYNAG);
  unsigned elapsed = 0;
  // Makes the input for source 5 first, so that its id is known when the expected inputs are
  // written into the table.
  CounterGenAddInputsFromAbstract(*core.data, elapsed, EAbstractSource(5));
  const struct {
    const char* name;
    Ops ops;
    std::vector<float> consts;
    std::vector<unsigned> inputs;
    bool abstractInputs;
    Caps caps;
    unsigned result;
    Ops stored;
    std::vector<unsigned> storedInputs;
  } cases[] = {
      {"two constants added", {K, K, ADD}, {2, 3}, {}, false, {}, CG_DEFINED, {K, K, ADD}, {}},
      {"operator short of operands", {K, ADD}, {1}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"logarithm of nothing", {LOG2, K}, {1}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"two values left", {K, K}, {1, 2}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"end marker stops the walk", {K, END, K, K}, {1}, {}, false, {}, CG_DEFINED, {K}, {}},
      {"empty", {}, {}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"starts with the end marker", {END, K}, {1}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"unknown operation", {K, K, ERevPolishOp(11)}, {1, 2}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"constant missing", {K, K, ADD}, {1}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"input missing", {IN}, {}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"capability missing", {CAP}, {}, {}, false, {}, CG_MALFORMED, {}, {}},
      {"logarithm in place", {K, LOG2}, {8}, {}, false, {}, CG_DEFINED, {K, LOG2}, {}},
      {"capability 0 on this core", {CAP}, {}, {}, false, {EMOXScopeHWCap(5)},
       CG_DEFINED_UNAVAILABLE, {CAP}, {}},
      {"capability outside the row", {CAP}, {}, {}, false, {EMOXScopeHWCap(8)},
       CG_DEFINED_UNAVAILABLE, {CAP}, {}},
      {"input ids kept as given", {IN, AVG, ADD}, {}, {7, 3}, false, {}, CG_DEFINED,
       {IN, AVG, ADD}, {7, 3}},
      {"abstract source counted without hardware", {IN}, {}, {5}, true, {}, CG_DEFINED, {IN},
       {elapsed}},
      // The TDM unit is not on this core: the source reads input 0.
      {"abstract source missing", {IN, IN, ADD}, {}, {5, 222}, true, {}, CG_DEFINED_UNAVAILABLE,
       {IN, IN, ADD}, {elapsed, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMOXScopeCnt f(*core.hw);
    EXPECT_EQ(Define(f, c.ops, c.consts, c.inputs, c.abstractInputs, c.caps), c.result);
    // The test function answers whether the formula is well formed, so it is true for an
    // unavailable one as well.
    EXPECT_EQ(MOXScopeCntTest_RPN(*core.hw, c.ops, c.consts, c.inputs, c.abstractInputs, c.caps),
              c.result != CG_MALFORMED);
    // After a refusal there is no stored formula to compare.
    if (c.result == CG_MALFORMED) continue;
    // The end marker and what follows it are not stored: {K, END, K, K} is kept as {K}.
    EXPECT_EQ(f.Operations(), c.stored);
    EXPECT_EQ(f.InputIDs(), c.storedInputs);
    // Capabilities are kept as given even where this core lacks them, so the lack shows in the
    // result code and not in the list.
    EXPECT_EQ(f.Capabilities(), c.caps);
  }
  EXPECT_EQ(CounterGenGetOutputCount(*core.data), 0u);  // testing registers nothing
}

// Registering an output that is already there returns its index instead of adding another. The
// steps depend on their order, since each expected index counts the outputs registered so far.
TEST(CounterFormula, RegistrationFindsIdenticalOutputs) {
  SCounterCore core(c_pszZYNAG);
  SCounterGenData& d = *core.data;
  // The formula is a single constant, so neither inputs nor hardware play a part and the constant
  // alone tells two formulas apart.
  auto add = [&](unsigned source, const char* name, std::vector<float> consts, bool percentage,
                 bool listed, float scale, const char* unit) {
    return MOXScopeCntAdd_RPNv(d, *core.hw, source, name, {K}, consts, {}, false, {}, percentage,
                               listed, scale, unit);
  };
  ASSERT_EQ(add(1, "rate", {2}, false, true, 10, "things"), 0u);
  const SCounterGenOutput* o = CounterGenGetOutput(d, 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->source, 1u);
  EXPECT_STREQ(o->name, "rate");
  EXPECT_STREQ(o->unit, "things");
  EXPECT_FALSE(o->percentage);
  EXPECT_TRUE(o->listed);
  // Nothing here depends on the core, so the output is available.
  EXPECT_TRUE(o->available);
  EXPECT_EQ(o->scale, 10.0f);

  // The listed flag is not compared; everything else is.
  EXPECT_EQ(add(1, "rate", {2}, false, false, 10, "things"), 0u);
  EXPECT_EQ(CounterGenGetOutputCount(d), 1u);
  // The registrations run while this array is built. C++ evaluates a braced list from first to
  // last, so the seven new outputs get indexes 1 to 7 in the order written.
  const struct {
    const char* name;
    unsigned index;
  } differing[] = {
      {"source", add(2, "rate", {2}, false, true, 10, "things")},
      {"name", add(1, "rate2", {2}, false, true, 10, "things")},
      {"formula", add(1, "rate", {3}, false, true, 10, "things")},
      {"percentage", add(1, "rate", {2}, true, true, 10, "things")},
      {"scale", add(1, "rate", {2}, false, true, 11, "things")},
      {"unit", add(1, "rate", {2}, false, true, 10, "items")},
      {"empty unit", add(1, "rate", {2}, false, true, 10, "")},
  };
  // Index 0 belongs to the first registration, so the differing ones are expected from 1 on. After
  // the loop next is 8, and next - 1 is the output with the empty unit.
  unsigned next = 1;
  for (const auto& c : differing) EXPECT_EQ(c.index, next++) << c.name;
  // An empty name or unit is stored as null and equals only another empty one.
  EXPECT_EQ(CounterGenGetOutput(d, next - 1)->unit, nullptr);
  EXPECT_EQ(add(1, "rate", {2}, false, true, 10, ""), next - 1);
  const unsigned unnamed = add(1, "", {2}, false, true, 10, "");
  // The empty name differs from "rate", so this becomes output 8.
  EXPECT_EQ(unnamed, next);
  EXPECT_EQ(CounterGenGetOutput(d, unnamed)->name, nullptr);
  EXPECT_EQ(add(1, "", {2}, false, true, 10, ""), unnamed);

  // A malformed formula is not registered.
  EXPECT_EQ(MOXScopeCntAdd_RPNv(d, *core.hw, 1, "bad", {K, ADD}, {1}, {}, false, {}, false, true,
                                1, "x"),
            c_uCounterGenNoIndex);
  // Available is not compared either: an unavailable first registration is found again.
  const unsigned tdm = MOXScopeCntAdd_RPNv(d, *core.hw, 0, "tdm", {IN}, {}, {222}, true, {},
                                           false, true, 1, "us");
  // Source 222 needs core type 14, which this core's configuration lacks, so the output exists but
  // is marked as not available.
  EXPECT_FALSE(CounterGenGetOutput(d, tdm)->available);
  EXPECT_EQ(MOXScopeCntAdd_RPNv(d, *core.hw, 0, "tdm", {IN}, {}, {222}, true, {}, false, true,
                                1, "us"),
            tdm);
}

// The group check applies only once groups exist. The same source, 119, is registered while the
// list is empty and refused after two groups have been added. Each read has its own name, so that
// none of them is answered by finding an earlier output.
TEST(CounterFormula, HardwareSourceOutsideEveryGroupIsRejected) {
  // ZYN1 blocks: 119 has a counter in block 13000 but neither named group lists it; 65 is
  // in both.
  SCounterCore core(c_pszZYNAG, 0, 0, LaterBlocks(10000, 14000, 1, 4));
  SCounterGenData& d = *core.data;
  unsigned none = 0;
  // Makes an input for the no-source marker and keeps its id in none, so that a formula can read
  // it by id below.
  CounterGenAddInputsFromAbstract(d, none, ABSTRACT_SOURCE_NONE);
  // The meaning of input follows abstractInputs: a source number when true, an input id when
  // false.
  auto read = [&](const char* name, unsigned input, bool abstractInputs) {
    return MOXScopeCntAdd_RPNv(d, *core.hw, 0, name, {IN}, {}, {input}, abstractInputs, {}, false,
                               true, 1, "x");
  };
  EXPECT_EQ(read("no groups yet", 119, true), 0u);
  EXPECT_EQ(read("no-source marker, no groups", none, false), 1u);

  // Lists the core's groups by index, 0 and 1. From here on a hardware source has to be in one of
  // them.
  for (unsigned g = 0; g < core.hw->GetGroupNum(); ++g)
    d.groups.push_back(new SCounterGenGroup{new unsigned(g)});
  ASSERT_EQ(CounterGenGetGroupCount(d), 2u);
  EXPECT_EQ(read("outside every group", 119, true), c_uCounterGenNoIndex);
  EXPECT_EQ(read("no-source marker", none, false), c_uCounterGenNoIndex);
  // The two refusals used up no index, so the next accepted output is 2.
  EXPECT_EQ(read("in a group", 65, true), 2u);
  // Source 5 is in no group either, but it is counted without hardware, so the group check does
  // not apply to it.
  EXPECT_EQ(read("not hardware", 5, true), 3u);
  EXPECT_EQ(CounterGenGetOutputCount(d), 4u);
}

// Covers a good percentage, a failing formula and a plain value in one call, and then calls with a
// null pointer on either side.
TEST(CounterFormula, CalcEvaluatesEveryOutput) {
  SCounterCore core(c_pszZYNAG);
  SCounterGenData& d = *core.data;
  // Inputs 0 and 1 by id; outputs: 0.25 as a percentage, an invalid percentage, 3.
  ASSERT_EQ(MOXScopeCntAdd_RPNv(d, *core.hw, 0, "fraction", {IN, K, DIV}, {4}, {0}, false, {},
                                true, true, 100, "%"),
            0u);
  ASSERT_EQ(MOXScopeCntAdd_RPNv(d, *core.hw, 0, "broken", {IN}, {}, {1}, false, {}, true, true,
                                100, "%"),
            1u);
  ASSERT_EQ(MOXScopeCntAdd_RPNv(d, *core.hw, 0, "plain", {K}, {3}, {}, false, {}, false, true, 1,
                                "x"),
            2u);
  // Input 0 is 1 and input 1 is invalid, which makes the second output fail while the other two
  // succeed.
  const SFloatValidated inputs[] = {{1, 1, true}, {5, 1, false}};
  SFloatValidated results[3];
  // The results start as valid with a value of -7, so a failing output has to overwrite both
  // fields.
  for (SFloatValidated& r : results) r = {-7, 77, true};
  std::vector<float> stack;
  CounterGenCalc(results, stack, d, inputs);
  // The formula gives 1 / 4 = 0.25, which is reported as 25 because the output was registered as a
  // percentage.
  EXPECT_EQ(results[0].value, 25.0f);
  EXPECT_TRUE(results[0].valid);
  // calc writes nothing for a failure, so CounterGenCalc itself has to put 0 here and clear valid.
  EXPECT_EQ(results[1].value, 0.0f);
  EXPECT_FALSE(results[1].valid);
  EXPECT_EQ(results[2].value, 3.0f);
  EXPECT_TRUE(results[2].valid);
  for (const SFloatValidated& r : results) EXPECT_EQ(r.count, 77u);  // not written

  SFloatValidated untouched[3];
  for (SFloatValidated& r : untouched) r = {-7, 77, true};
  // Without inputs nothing is evaluated and the results keep their -7. Null results in the next
  // call must be accepted as well.
  CounterGenCalc(untouched, stack, d, nullptr);
  CounterGenCalc(nullptr, stack, d, inputs);
  for (const SFloatValidated& r : untouched) EXPECT_EQ(r.value, -7.0f);
}

// The shape follows from which operands are given. Without C there is no division, without B there
// is no sum, and the multiplication by the constant comes last in all three.
TEST(CounterFormula, DivisionShapes) {
  SCounterCore core(c_pszZYNAG);
  SCounterGenData& d = *core.data;
  // Sources 5, 7 and 16 are counted on every core.
  const struct {
    const char* name;
    uint32_t a, b, c;
    Ops ops;
    std::vector<uint32_t> sources;
  } cases[] = {
      {"A × K", 7, 118, 118, {IN, K, MUL}, {7}},
      {"A / C × K", 7, 118, 5, {IN, IN, DIV, K, MUL}, {7, 5}},
      {"(A + B) / C × K", 7, 16, 5, {IN, IN, ADD, IN, DIV, K, MUL}, {7, 16, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are the output's source, its name, the operands A, B and C, the constant, the
    // percentage flag, the scale and the unit. The constant goes into the formula, while the scale
    // of 42 is stored with the output.
    const SCounterGenDef def = {3, c.name, c.a, c.b, c.c, 2.5f, true, 42, "u"};
    // The last two arguments say that the operands are source numbers and that the output is not
    // listed.
    const unsigned index = MOXScopeCntAdd_Div(d, *core.hw, def, true, false);
    ASSERT_NE(index, c_uCounterGenNoIndex);
    const SCounterGenOutput& o = *CounterGenGetOutput(d, index);
    EXPECT_EQ(o.formula->Operations(), c.ops);
    EXPECT_EQ(o.formula->Constants(), std::vector<float>{2.5f});
    EXPECT_TRUE(o.formula->Capabilities().empty());
    ASSERT_EQ(o.formula->InputIDs().size(), c.sources.size());
    for (size_t k = 0; k < c.sources.size(); ++k) {
      // Ids depend on what was created before, so each one is traced back to its source number,
      // and the order has to match the IN operations.
      const SCounterGenInput& in = core.Input(o.formula->InputIDs()[k]);
      EXPECT_EQ(in.kind, unsigned(CG_INPUT_ABSTRACT));
      EXPECT_EQ(in.a, c.sources[k]);
    }
    EXPECT_EQ(o.source, 3u);
    EXPECT_TRUE(o.percentage);
    EXPECT_FALSE(o.listed);
    EXPECT_EQ(o.scale, 42.0f);
    EXPECT_STREQ(o.unit, "u");
  }

  // With input ids the no-operand value is the id of abstract source 118, created on demand.
  // The abstract operands above made inputs 0 (7), 1 (5) and 2 (16).
  ASSERT_EQ(CounterGenGetInputCount(d), 3u);
  // The operands are now input ids: 0 (source 7), 2 (source 16) and 1 (source 5), the same formula
  // as in the last case above.
  const SCounterGenDef sumDef = {3, "ids", 0, 2, 1, 1, false, 1, "u"};
  const unsigned sum = MOXScopeCntAdd_Div(d, *core.hw, sumDef, false, true);
  // The one new input is the no-operand marker, which now has id 3.
  ASSERT_EQ(CounterGenGetInputCount(d), 4u);
  EXPECT_EQ(core.Input(3).kind, unsigned(CG_INPUT_ABSTRACT));
  EXPECT_EQ(core.Input(3).a, 118u);
  EXPECT_EQ(CounterGenGetOutput(d, sum)->formula->Operations(), (Ops{IN, IN, ADD, IN, DIV, K, MUL}));
  EXPECT_EQ(CounterGenGetOutput(d, sum)->formula->InputIDs(), (std::vector<unsigned>{0, 2, 1}));
  // B is 3, the marker's id, so it is left out and A / C remains.
  const SCounterGenDef ratioDef = {3, "ids", 0, 3, 1, 1, false, 1, "u"};
  const unsigned ratio = MOXScopeCntAdd_Div(d, *core.hw, ratioDef, false, true);
  EXPECT_EQ(CounterGenGetOutput(d, ratio)->formula->Operations(), (Ops{IN, IN, DIV, K, MUL}));
  EXPECT_EQ(CounterGenGetOutput(d, ratio)->formula->InputIDs(), (std::vector<unsigned>{0, 1}));
  // C is the marker here and B is a real input, yet the formula reads only A. Without a divisor B
  // is not used.
  const SCounterGenDef timesDef = {3, "ids", 2, 0, 3, 1, false, 1, "u"};
  const unsigned times = MOXScopeCntAdd_Div(d, *core.hw, timesDef, false, true);
  EXPECT_EQ(CounterGenGetOutput(d, times)->formula->Operations(), (Ops{IN, K, MUL}));
  EXPECT_EQ(CounterGenGetOutput(d, times)->formula->InputIDs(), (std::vector<unsigned>{2}));
  // The marker's input is found again by the later calls and not created a second time.
  EXPECT_EQ(CounterGenGetInputCount(d), 4u);
}

// A load is the average of a source divided by capability × clock cycles. The selector decides how
// a second load is joined: with 3 it uses capability 3 and the larger load counts, with 7 it
// shares the first capability and the two are added. An S2 of 118 leaves one load.
TEST(CounterFormula, LoadShapes) {
  SCounterCore core(c_pszZYNAG);
  SCounterGenData& d = *core.data;
  // S1 = source 5, S2 = source 16; capability 2 is 32, 3 is 4. Clock cycles (7) = 2.
  const struct {
    const char* name;
    uint32_t selector, s2;
    Ops ops;
    Caps caps;
    std::vector<uint32_t> sources;
    float value;  // read as a percentage
  } cases[] = {
      // max(64 / (32 × 2), 12 / (4 × 2)) = 1.5
      {"larger of two loads", 3, 16, {AVG, CAP, IN, MUL, DIV, AVG, CAP, IN, MUL, DIV, MAX},
       {EMOXScopeHWCap(2), EMOXScopeHWCap(3)}, {5, 7, 16, 7}, 150},
      {"one load", 7, 118, {AVG, CAP, IN, MUL, DIV}, {EMOXScopeHWCap(2)}, {5, 7}, 100},
      // 64 / (32 × 2) + 12 / (32 × 2) = 1.1875
      {"sum of two loads", 7, 16, {AVG, CAP, IN, MUL, DIV, AVG, CAP, IN, MUL, DIV, ADD},
       {EMOXScopeHWCap(2), EMOXScopeHWCap(2)}, {5, 7, 16, 7}, 118.75f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 6 is the output's source, 2 the capability of the first load and 5 its source; the selector
    // and the second source follow.
    const SCounterGenCounterDef_Load def = {6, c.name, 2, 5, c.selector, c.s2};
    const unsigned index = MOXScopeCntAdd_Load(d, *core.hw, def);
    ASSERT_NE(index, c_uCounterGenNoIndex);
    const SCounterGenOutput& o = *CounterGenGetOutput(d, index);
    EXPECT_EQ(o.formula->Operations(), c.ops);
    // Capabilities are taken in the order of the CAP operations, so the first entry belongs to the
    // first load.
    EXPECT_EQ(o.formula->Capabilities(), c.caps);
    EXPECT_TRUE(o.formula->Constants().empty());
    ASSERT_EQ(o.formula->InputIDs().size(), c.sources.size());
    // Clock cycles appear once per load, so a formula with two loads reads source 7 twice.
    for (size_t k = 0; k < c.sources.size(); ++k)
      EXPECT_EQ(core.Input(o.formula->InputIDs()[k]).a, c.sources[k]);
    EXPECT_EQ(o.source, 6u);
    // The definition has no fields for these: a load is a listed percentage with scale 100 and
    // unit "%".
    EXPECT_TRUE(o.percentage);
    EXPECT_TRUE(o.listed);
    EXPECT_TRUE(o.available);
    EXPECT_EQ(o.scale, 100.0f);
    EXPECT_STREQ(o.unit, "%");

    // Inputs start out invalid, so a formula that reads one it should not comes out as invalid
    // instead of giving a plausible number.
    std::vector<SFloatValidated> inputs(CounterGenGetInputCount(d), SFloatValidated{0, 0, false});
    for (unsigned id = 0; id < inputs.size(); ++id) {
      const uint32_t source = core.Input(id).a;
      if (source == 5) inputs[id] = {64, 1, true};
      if (source == 7) inputs[id] = {2, 1, true};
      // 24 over 2 samples averages 12. Reading the plain value instead would double the second
      // load.
      if (source == 16) inputs[id] = {24, 2, true};
    }
    // The data still holds the outputs of the earlier cases and CounterGenCalc evaluates them all,
    // so there must be room for each.
    std::vector<SFloatValidated> results(CounterGenGetOutputCount(d));
    std::vector<float> stack;
    CounterGenCalc(results.data(), stack, d, inputs.data());
    EXPECT_TRUE(results[index].valid);
    // One load gives 64 / (32 × 2) = 1, so 100. In the sum the second load adds 12 / 64 = 0.1875,
    // which makes 118.75.
    EXPECT_EQ(results[index].value, c.value);
  }
}

}  // namespace
