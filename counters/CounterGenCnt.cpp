// Derived counters as reverse-Polish formulas: definition against the identified core,
// evaluation over the current input values, and registration as outputs.
#include <cmath>
#include <iterator>
#include <memory>

#include "CounterGen.h"
#include "CounterGenHW.h"

// Walks the formula once and tracks only how deep the stack would be: a push adds one, a
// two-operand operation takes one away, a logarithm leaves it as it is. Input, input, divide,
// constant, multiply runs 1, 2, 1, 2, 1 and is accepted because it ends at 1. The lists are
// appended to and not cleared, even when the formula turns out malformed, so define each object
// once and drop it on that result.
unsigned CMOXScopeCnt::defineCounter(const ERevPolishOp* ops, unsigned nOps, const float* consts,
                                     unsigned nConsts, const unsigned* inputs, unsigned nInputs,
                                     bool abstractInputs, const EMOXScopeHWCap* caps,
                                     unsigned nCaps) {
  if (!ops) nOps = 0;
  if (!consts) nConsts = 0;
  if (!inputs) nInputs = 0;
  if (!caps) nCaps = 0;
  if (nOps == 0 || ops[0] == RPN_END) return CG_MALFORMED;

  unsigned depth = 0, nextConst = 0, nextInput = 0, nextCap = 0;
  bool available = true;
  for (unsigned i = 0; i < nOps && ops[i] != RPN_END; ++i) {
    const ERevPolishOp op = ops[i];
    m_ops.push_back(op);
    switch (op) {
      case RPN_CONST:
        if (nextConst >= nConsts) return CG_MALFORMED;
        m_consts.push_back(consts[nextConst++]);
        ++depth;
        break;
      case RPN_INPUT:
      case RPN_INPUT_AVG: {
        if (nextInput >= nInputs) return CG_MALFORMED;
        unsigned id = inputs[nextInput++];
        if (abstractInputs) {
          unsigned found = 0;
          // A source the core cannot count reads input 0; the output says it is unavailable.
          if (!m_hw.FindOrCreateAbstractInput(found, id)) {
            found = 0;
            available = false;
          }
          id = found;
        }
        m_inputs.push_back(id);
        ++depth;
        break;
      }
      case RPN_CAP: {
        if (nextCap >= nCaps) return CG_MALFORMED;
        float value = 0;
        // Only the presence of the capability matters here; the value is thrown away and calc asks
        // for it again. A missing one does not end the walk, since a formula malformed further on
        // must still be reported as such.
        if (!m_hw.GetCap(value, caps[nextCap])) available = false;
        m_caps.push_back(caps[nextCap++]);
        ++depth;
        break;
      }
      case RPN_ADD:
      case RPN_SUB:
      case RPN_MUL:
      case RPN_DIV:
      case RPN_MAX:
        if (depth < 2) return CG_MALFORMED;
        --depth;
        break;
      case RPN_LOG2:
        if (depth < 1) return CG_MALFORMED;
        break;
      default:
        return CG_MALFORMED;
    }
  }
  // More than one entry left means an operation is missing. Surplus constants, inputs or
  // capabilities are ignored.
  if (depth != 1) return CG_MALFORMED;
  return available ? CG_DEFINED : CG_DEFINED_UNAVAILABLE;
}

// An infinite or undefined result (a logarithm of 0 or less, an overflow) is no reading.
static bool Finish(float& out, float result) {
  if (!std::isfinite(result)) return false;
  out = result;
  return true;
}

// Takes constants, inputs and capabilities in the order defineCounter stored them. A false answer
// leaves out untouched. The input array must reach the highest id the formula holds, as ids are
// not compared with a length here.
bool CMOXScopeCnt::calc(float& out, std::vector<float>& stack,
                        const SCounterGenCalcData& data) const {
  // A well-formed formula of n operations never holds more than n / 2 + 1 entries.
  stack.resize(m_ops.size() / 2 + 1);
  // Gives a formula without operations the result 0, as nothing else would write the first entry.
  stack[0] = 0.0f;
  size_t h = 0, nextConst = 0, nextInput = 0, nextCap = 0;
  for (ERevPolishOp op : m_ops) {
    float pushed = 0.0f;
    switch (op) {
      case RPN_CONST:
        if (nextConst >= m_consts.size()) return false;
        pushed = m_consts[nextConst++];
        break;
      case RPN_INPUT:
      case RPN_INPUT_AVG: {
        if (nextInput >= m_inputs.size() || !data.inputs) return false;
        const SFloatValidated& in = data.inputs[m_inputs[nextInput++]];
        if (!in.valid) return false;
        if (op == RPN_INPUT) {
          pushed = in.value;
        } else {
          if (in.count == 0) return false;
          pushed = in.value / float(in.count);
        }
        break;
      }
      case RPN_CAP:
        if (nextCap >= m_caps.size() || !m_hw.GetCap(pushed, m_caps[nextCap++])) return false;
        break;
      case RPN_ADD:
      case RPN_SUB:
      case RPN_MUL:
      case RPN_DIV:
      case RPN_MAX: {
        if (h < 2) return false;
        // The top entry is the right-hand operand, so pushes of 6 and 2 give 6 - 2 and 6 / 2. The
        // result overwrites the left operand in place, and continue skips the push at the end of
        // the loop.
        const float b = stack[--h];
        float& a = stack[h - 1];
        if (op == RPN_ADD) a = a + b;
        else if (op == RPN_SUB) a = a - b;
        else if (op == RPN_MUL) a = a * b;
        else if (op == RPN_DIV) {
          // A zero denominator, such as no clock cycles counted, makes the output invalid instead
          // of infinite.
          if (b == 0.0f) return false;
          a = a / b;
        } else if (!(b <= a)) {
          // Because the comparison is negated, b also replaces an a that is not a number.
          a = b;
        }
        continue;
      }
      case RPN_LOG2:
        if (h < 1) return false;
        // Dividing the natural logarithm by that of 2 gives base 2, so 8 becomes 3.
        stack[h - 1] = float(std::log(double(stack[h - 1])) / 0.6931471805599453);
        continue;
      case RPN_END:
        return Finish(out, stack[0]);
      default:
        return false;
    }
    if (h >= stack.size()) return false;
    stack[h++] = pushed;
  }
  return Finish(out, stack[0]);
}

bool CMOXScopeCnt::operator==(const CMOXScopeCnt& other) const {
  return m_ops == other.m_ops && m_consts == other.m_consts && m_inputs == other.m_inputs &&
         m_caps == other.m_caps;
}

// Defines the formula, tests it against the groups, looks for a duplicate and only then hands over
// ownership; until release, the unique_ptr frees the formula on every early return. An unavailable
// formula is registered all the same, with available false.
unsigned MOXScopeCntAdd_RPN(SCounterGenData& data, CCounterGenHW& hw, unsigned source,
                            const char* name, const ERevPolishOp* ops, unsigned nOps,
                            const float* consts, unsigned nConsts, const unsigned* inputs,
                            unsigned nInputs, bool abstractInputs, const EMOXScopeHWCap* caps,
                            unsigned nCaps, bool percentage, bool listed, float scale,
                            const char* unit) {
  std::unique_ptr<CMOXScopeCnt> formula(new CMOXScopeCnt(hw));
  const unsigned defined = formula->defineCounter(ops, nOps, consts, nConsts, inputs, nInputs,
                                                  abstractInputs, caps, nCaps);
  if (defined == CG_MALFORMED) return c_uCounterGenNoIndex;

  // Once groups exist, a counter no group can show is not offered at all.
  if (!data.groups.empty()) {
    bool shown = false;
    for (const SCounterGenGroup* g : data.groups) {
      if (MOXScopeCntInGroup(data, hw, *formula, g)) {
        shown = true;
        break;
      }
    }
    if (!shown) return c_uCounterGenNoIndex;
  }

  for (size_t i = 0; i < data.outputs.size(); ++i) {
    const SCounterGenOutput& o = data.outputs[i];
    // The listed flag is not compared, so an existing output keeps its own when the same counter
    // is added with another. Name and unit do count: one formula under two names makes two
    // outputs.
    if (o.source == source && StringHelp_strcmp(o.name, name) && o.percentage == percentage &&
        o.scale == scale && StringHelp_strcmp(o.unit, unit) && *o.formula == *formula)
      return unsigned(i);
  }

  data.outputs.push_back(SCounterGenOutput{source, StringHelp_strdup(name), percentage, listed,
                                           defined == CG_DEFINED, scale, StringHelp_strdup(unit),
                                           formula.release()});
  return unsigned(data.outputs.size() - 1);
}

template <typename T>
static const T* DataOrNull(const std::vector<T>& v) {
  return v.empty() ? nullptr : v.data();
}

unsigned MOXScopeCntAdd_RPNv(SCounterGenData& data, CCounterGenHW& hw, unsigned source,
                             const char* name, const std::vector<ERevPolishOp>& ops,
                             const std::vector<float>& consts, const std::vector<unsigned>& inputs,
                             bool abstractInputs, const std::vector<EMOXScopeHWCap>& caps,
                             bool percentage, bool listed, float scale, const char* unit) {
  return MOXScopeCntAdd_RPN(data, hw, source, name, DataOrNull(ops), unsigned(ops.size()),
                            DataOrNull(consts), unsigned(consts.size()), DataOrNull(inputs),
                            unsigned(inputs.size()), abstractInputs, DataOrNull(caps),
                            unsigned(caps.size()), percentage, listed, scale, unit);
}

bool MOXScopeCntTest_RPN(CCounterGenHW& hw, const std::vector<ERevPolishOp>& ops,
                         const std::vector<float>& consts, const std::vector<unsigned>& inputs,
                         bool abstractInputs, const std::vector<EMOXScopeHWCap>& caps) {
  // The trial formula lives only for this call. A well-formed one that the core cannot supply
  // still passes, because only CG_MALFORMED counts as failure.
  CMOXScopeCnt formula(hw);
  return formula.defineCounter(DataOrNull(ops), unsigned(ops.size()), DataOrNull(consts),
                               unsigned(consts.size()), DataOrNull(inputs), unsigned(inputs.size()),
                               abstractInputs, DataOrNull(caps), unsigned(caps.size())) !=
         CG_MALFORMED;
}

// The standard shapes.
static const ERevPolishOp c_aeDivTimes[] = {RPN_INPUT, RPN_CONST, RPN_MUL, RPN_END};
static const ERevPolishOp c_aeDivRatio[] = {RPN_INPUT, RPN_INPUT, RPN_DIV, RPN_CONST, RPN_MUL,
                                            RPN_END};
// A and B are added before C is pushed: with 30, 10, 80 and a factor of 0.5 this gives 40 / 80 ×
// 0.5 = 0.25.
static const ERevPolishOp c_aeDivSumRatio[] = {RPN_INPUT, RPN_INPUT, RPN_ADD,  RPN_INPUT,
                                               RPN_DIV,   RPN_CONST, RPN_MUL, RPN_END};
// Each half builds its divisor, capability times cycles, on the stack before dividing. An average
// of 400 with capability 2 and 1000 cycles gives 0.2; if the other half gives 0.5, the result is
// 0.5.
static const ERevPolishOp c_aeLoadMax[] = {RPN_INPUT_AVG, RPN_CAP, RPN_INPUT, RPN_MUL,
                                           RPN_DIV,       RPN_INPUT_AVG, RPN_CAP, RPN_INPUT,
                                           RPN_MUL,       RPN_DIV, RPN_MAX, RPN_END};
static const ERevPolishOp c_aeLoadOne[] = {RPN_INPUT_AVG, RPN_CAP, RPN_INPUT, RPN_MUL, RPN_DIV,
                                           RPN_END};
static const ERevPolishOp c_aeLoadSum[] = {RPN_INPUT_AVG, RPN_CAP, RPN_INPUT, RPN_MUL,
                                           RPN_DIV,       RPN_INPUT_AVG, RPN_CAP, RPN_INPUT,
                                           RPN_MUL,       RPN_DIV, RPN_ADD, RPN_END};

// Clock cycles: the time base of unit loads.
static constexpr unsigned c_uClockCycles = 7;

// Picks the shape without the operands that are left out, because a formula that reads the
// no-operand source fits no group. The denominator is tested first, so B is ignored too when C is
// absent.
unsigned MOXScopeCntAdd_Div(SCounterGenData& data, CCounterGenHW& hw, const SCounterGenDef& def,
                            bool abstractInputs, bool listed) {
  unsigned none = ABSTRACT_SOURCE_NONE;
  // Among input ids the no-operand value is itself an input, so its id is looked up, or created,
  // before the operands are compared with it. With abstract inputs the enum value is compared
  // directly.
  if (!abstractInputs) CounterGenAddInputsFromAbstract(data, none, ABSTRACT_SOURCE_NONE);
  const ERevPolishOp* ops = c_aeDivSumRatio;
  unsigned nOps = unsigned(std::size(c_aeDivSumRatio));
  unsigned inputs[] = {def.numerator, def.numerator2, def.denominator};
  unsigned nInputs = 3;
  if (def.denominator == none) {
    ops = c_aeDivTimes;
    nOps = unsigned(std::size(c_aeDivTimes));
    nInputs = 1;
  } else if (def.numerator2 == none) {
    ops = c_aeDivRatio;
    nOps = unsigned(std::size(c_aeDivRatio));
    // The ratio shape reads two inputs in a row, so C moves up into B's place.
    inputs[1] = def.denominator;
    nInputs = 2;
  }
  return MOXScopeCntAdd_RPN(data, hw, def.source, def.name, ops, nOps, &def.factor, 1, inputs,
                            nInputs, abstractInputs, nullptr, 0, def.percentage, listed, def.scale,
                            def.unit);
}

unsigned MOXScopeCntAdd_Load(SCounterGenData& data, CCounterGenHW& hw,
                             const SCounterGenCounterDef_Load& def) {
  // Same order as the pushes: a source, then the cycles, for each half. The one-term shape uses
  // just the first two.
  const unsigned inputs[] = {def.source1, c_uClockCycles, def.source2, c_uClockCycles};
  EMOXScopeHWCap caps[] = {EMOXScopeHWCap(def.capability), EMOXScopeHWCap(def.capability)};
  const ERevPolishOp* ops = c_aeLoadSum;
  unsigned nOps = unsigned(std::size(c_aeLoadSum));
  unsigned nInputs = 4, nCaps = 2;
  // A selector that names a capability (0-6) scales S2 by it and takes the larger load.
  if (def.selector <= 6) {
    ops = c_aeLoadMax;
    nOps = unsigned(std::size(c_aeLoadMax));
    caps[1] = EMOXScopeHWCap(def.selector);
  } else if (def.source2 == ABSTRACT_SOURCE_NONE) {
    ops = c_aeLoadOne;
    nOps = unsigned(std::size(c_aeLoadOne));
    nInputs = 2;
    nCaps = 1;
  }
  // The formula gives a fraction that CounterGenCalc multiplies by 100, so a load of 0.2 reads 20
  // on a scale of 100.
  return MOXScopeCntAdd_RPN(data, hw, def.source, def.name, ops, nOps, nullptr, 0, inputs,
                            nInputs, true, caps, nCaps, true, true, 100.0f, "%");
}

// Values are placed by output index, so results needs one element per output. No output reads
// another's result, so their order does not matter, and stack is passed along only to reuse its
// memory.
void CounterGenCalc(SFloatValidated* results, std::vector<float>& stack,
                    const SCounterGenData& data, const SFloatValidated* inputs) {
  if (!results || !inputs) return;
  const SCounterGenCalcData calcData{inputs};
  for (size_t i = data.outputs.size(); i-- > 0;) {
    const SCounterGenOutput& o = data.outputs[i];
    float value = 0.0f;
    const bool valid = o.formula->calc(value, stack, calcData);
    // A failed calculation is stored as 0 with valid false, so no value from an earlier round
    // remains. The count of the result is not written.
    if (!valid) value = 0.0f;
    if (o.percentage) value *= 100.0f;
    results[i].value = value;
    results[i].valid = valid;
  }
}
