// The counter library's state for one scope-services connection and the free functions over
// it: formula inputs, derived counters (outputs) with their reverse-Polish formulas, display
// groups, counter source names, the block buffers exchanged with the services, and the
// standard counters every core gets. The caller serialises all calls on one instance.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CounterGenTypes.h"
#include "StringHelp.h"

class CCounterGenHW;
class CMOXScopeCnt;

// One derived counter. Its position in the outputs is its counter index everywhere.
struct SCounterGenOutput {
  uint32_t source;        // index of its counter source name
  char* name;             // owned; null when empty
  bool percentage;        // the formula gives a fraction, read as a percentage
  bool listed;            // offered in group listings
  bool available;         // every capability and source the formula needs exists
  float scale;            // expected value range, for display
  char* unit;             // owned; null when empty
  CMOXScopeCnt* formula;  // owned
};

enum ECounterGenInputKind : uint32_t {
  CG_INPUT_SYSTEM = 0,     // a: caller's index, b: ERawCounterSystem
  CG_INPUT_PID = 1,        // a: process id, b: ERawCounterPID
  CG_INPUT_ABSTRACT = 2,   // a: EAbstractSource
  CG_INPUT_HW_SOURCE = 3,  // a: EMOXSSBlock, b: position in that block's source list
  CG_INPUT_CUSTOM = 4,     // a: ECgCustomCounters
  CG_INPUT_KIND_LAST = CG_INPUT_CUSTOM,
};

// A value formulas may read; its position in the inputs is its input id.
struct SCounterGenInput {
  uint32_t kind;
  uint32_t a;
  uint32_t b;
};

// A display group: the hardware group number it shows (CCounterGenHW::GetGroupInputs).
struct SCounterGenGroup {
  unsigned* hwGroup;
};

struct SCounterGenData {
  // Hardware counter selections of one block that have been given input ids.
  struct SBlock {
    using SSource = SCounterGenUserGroupCounter;
    std::vector<SSource> sources;
  };

  std::vector<SCounterGenOutput> outputs;
  std::vector<SCounterGenInput> inputs;
  std::vector<SCounterGenGroup*> groups;
  std::map<std::string, unsigned> sourceNameIndex;
  std::vector<std::string> sourceNames;
  std::map<EMOXSSBlock, SBlock> blocks;
};

// What one calculation reads: input values by input id.
struct SCounterGenCalcData {
  const SFloatValidated* inputs;
};

// An owned array of results. Copies start empty, so holders can sit in growable arrays.
class CCounterGenResultArray {
 public:
  CCounterGenResultArray() = default;
  CCounterGenResultArray(const CCounterGenResultArray&) {}
  CCounterGenResultArray& operator=(const CCounterGenResultArray&) = delete;
  ~CCounterGenResultArray() { delete[] m_values; }

  // Keeps the array when n is the current count; else n new, uninitialised elements.
  void resize(unsigned n);
  unsigned size() const { return m_count; }
  SFloatValidated* data() { return m_values; }
  const SFloatValidated* data() const { return m_values; }
  SFloatValidated& operator[](unsigned i) { return m_values[i]; }
  const SFloatValidated& operator[](unsigned i) const { return m_values[i]; }

 private:
  SFloatValidated* m_values = nullptr;
  unsigned m_count = 0;
};

// Life cycle. The new instance knows the twelve built-in source names, name i at index i.
SCounterGenData* CounterGenInitialise();
void CounterGenDeinitialise(SCounterGenData** data);

// Inputs. Each gives the id of an equal input when one exists (answer false), else appends
// a new one (answer true).
bool CounterGenAddInputsFromAbstract(SCounterGenData& data, unsigned& id, EAbstractSource source);
bool CounterGenAddInputsFromCustom(SCounterGenData& data, unsigned& id, ECgCustomCounters custom);
bool CounterGenAddInputsFromHWSourceID(SCounterGenData& data, unsigned& id, EMOXSSBlock block,
                                       unsigned index);
bool CounterGenAddInputsFromPID(SCounterGenData& data, unsigned& id, unsigned pid,
                                ERawCounterPID raw);
bool CounterGenAddInputsFromSystem(SCounterGenData& data, unsigned& id, unsigned index,
                                   ERawCounterSystem raw);
bool CustomCounterToInputID(const SCounterGenData& data, unsigned& id, ECgCustomCounters custom);
ECgCustomCounters CustomCounterFromInputID(const SCounterGenData& data, unsigned id);
unsigned CounterGenGetInputCount(const SCounterGenData& data);
unsigned CounterGenGetOutputCount(const SCounterGenData& data);
// Null when index is not below the output count.
SCounterGenOutput* CounterGenGetOutput(SCounterGenData& data, unsigned index);
const SCounterGenOutput* CounterGenGetOutput(const SCounterGenData& data, unsigned index);

// Queries on outputs.
void CounterGenGetCounterInputIDs(const SCounterGenData& data, std::vector<unsigned>& ids,
                                  unsigned output);
bool CounterGenGetOutputPID(const SCounterGenData& data, unsigned output, unsigned& pid);
void CounterGenGetGroupCounters(const SCounterGenData& data, const CCounterGenHW& hw,
                                std::set<unsigned>& set, unsigned group);

// Display groups.
unsigned CounterGenGetGroupCount(const SCounterGenData& data);
SCounterGenGroup* CounterGenGetGroup(SCounterGenData& data, unsigned i);
const SCounterGenGroup* CounterGenGetGroup(const SCounterGenData& data, unsigned i);
void CounterGenDeleteGroups(SCounterGenData& data, bool remove);
// Whether a formula may be shown in a group (null: a group listing no hardware inputs).
bool MOXScopeCntInGroup(const SCounterGenData& data, const CCounterGenHW& hw,
                        const CMOXScopeCnt& formula, const SCounterGenGroup* group);

// Counter source names (display categories).
unsigned CounterGenGetCounterSourceIndex(SCounterGenData& data, const char* name);
const char* CounterGenGetCounterSourceName(const SCounterGenData& data, unsigned index);
unsigned CounterGenGetCounterSourceCount(const SCounterGenData& data);
void CounterGenRenameCounterSourceIndex(SCounterGenData& data, unsigned index,
                                        const char* newName);
const char* GetCounterSourceString(unsigned n);

// Custom counter numbers between the library and the services.
ECgCustomCounters CgCustomCounterFromMOXSSCustomCounter(EMOXSSCustomCounters custom);
EMOXSSCustomCounters CgCustomCounterToMOXSSCustomCounter(ECgCustomCounters custom);

// Block buffers exchanged with the services. An allocation that fails gives null.
// Either block form, each block with room for one instance's counters.
template <typename TBlock>
TBlock* CounterGenNewBlocks(const SCounterGenBlock* blocks, unsigned n);
template <typename TBlock>
void CounterGenDeleteBlocks(TBlock* blocks, unsigned n);
SMOXSSBlock* CounterGenAllocBlock(const SCounterGenBlock* blocks, unsigned n);
void CounterGenFreeBlock(SMOXSSBlock* blocks, unsigned n);
void CounterGenCommitBlock(SMOXSSBlock* dst, const SCounterGenUserGroupBlock* src, unsigned n);
// The earlier cores take exactly eight extended records: the selections' records first, then
// zero records; selections beyond eight are not written.
constexpr unsigned c_uCounterGenExtendedRecords = 8;
void CounterGenCommitExtended(SMOXSSExtendedCounter* dst, const SCounterGenUserGroupBlock* src,
                              unsigned n);
void CounterGenCopy(SMOXSSBlock* dst, const SMOXSSBlock* src, unsigned n);
void CounterGenZeroUnusedCounters(SMOXSSBlock* dst, const SCounterGenBlock* blocks, unsigned n);

// Unites two later-family selections of one signal group into a; a mask of several bits
// can only take part when its record says it is a union (wholeMask 0). a is changed only
// on success.
bool CounterGenBlockSum(SMOXSSBlockCounter& a, const SMOXSSBlockCounter& b);

// Unites two touching bit ranges of one register into a, which then counts the sum of their
// bits; a range of several bits can only take part when it is itself a sum (bitUnion 1).
// a is changed only on success.
bool CounterGenExtendedSum(SMOXSSExtendedCounter& a, const SMOXSSExtendedCounter& b);

// ---- Derived counters by reverse-Polish formula ----

enum ERevPolishOp : uint32_t {
  RPN_CONST = 0,      // push the next constant
  RPN_INPUT = 1,      // push the next input's value
  RPN_INPUT_AVG = 2,  // push the next input's value divided by its sample count
  RPN_CAP = 3,        // push the next capability of the core
  RPN_ADD = 4,
  RPN_SUB = 5,
  RPN_MUL = 6,
  RPN_DIV = 7,
  RPN_MAX = 8,
  RPN_LOG2 = 9,  // of the top entry, in place
  RPN_END = 10,
};

// Results of CMOXScopeCnt::defineCounter.
enum : unsigned {
  CG_DEFINED = 0,
  CG_DEFINED_UNAVAILABLE = 1,  // a capability or abstract source is missing on this core
  CG_MALFORMED = 2,
};

constexpr unsigned c_uCounterGenNoIndex = 0xFFFFFFFF;

class CMOXScopeCnt {
 public:
  explicit CMOXScopeCnt(CCounterGenHW& hw) : m_hw(hw) {}

  // Checks a formula and binds its operands: with abstractInputs the inputs are abstract
  // sources turned into input ids by the core (a missing one binds to id 0), else input ids.
  unsigned defineCounter(const ERevPolishOp* ops, unsigned nOps, const float* consts,
                         unsigned nConsts, const unsigned* inputs, unsigned nInputs,
                         bool abstractInputs, const EMOXScopeHWCap* caps, unsigned nCaps);

  // Evaluates over the input values; false when the value cannot be computed now. stack is
  // the caller's scratch space, reused across calls.
  bool calc(float& out, std::vector<float>& stack, const SCounterGenCalcData& data) const;

  // Operations, constants, input ids and capabilities equal; the core is not compared.
  bool operator==(const CMOXScopeCnt& other) const;

  const std::vector<ERevPolishOp>& Operations() const { return m_ops; }
  const std::vector<float>& Constants() const { return m_consts; }
  const std::vector<unsigned>& InputIDs() const { return m_inputs; }
  const std::vector<EMOXScopeHWCap>& Capabilities() const { return m_caps; }

 private:
  CCounterGenHW& m_hw;
  std::vector<ERevPolishOp> m_ops;  // without the end marker
  std::vector<float> m_consts;
  std::vector<unsigned> m_inputs;
  std::vector<EMOXScopeHWCap> m_caps;
};

// Defines a formula and registers it as an output unless an identical one exists; the
// output index, or c_uCounterGenNoIndex when the formula is malformed or fits no group.
unsigned MOXScopeCntAdd_RPN(SCounterGenData& data, CCounterGenHW& hw, unsigned source,
                            const char* name, const ERevPolishOp* ops, unsigned nOps,
                            const float* consts, unsigned nConsts, const unsigned* inputs,
                            unsigned nInputs, bool abstractInputs, const EMOXScopeHWCap* caps,
                            unsigned nCaps, bool percentage, bool listed, float scale,
                            const char* unit);
unsigned MOXScopeCntAdd_RPNv(SCounterGenData& data, CCounterGenHW& hw, unsigned source,
                             const char* name, const std::vector<ERevPolishOp>& ops,
                             const std::vector<float>& consts, const std::vector<unsigned>& inputs,
                             bool abstractInputs, const std::vector<EMOXScopeHWCap>& caps,
                             bool percentage, bool listed, float scale, const char* unit);
// Whether the formula is well formed; nothing is registered.
bool MOXScopeCntTest_RPN(CCounterGenHW& hw, const std::vector<ERevPolishOp>& ops,
                         const std::vector<float>& consts, const std::vector<unsigned>& inputs,
                         bool abstractInputs, const std::vector<EMOXScopeHWCap>& caps);

// A rate or ratio: (A + B) / C × K, B left out when it is the no-operand value, and A × K
// when C is.
struct SCounterGenDef {
  uint32_t source;
  const char* name;
  uint32_t numerator;     // A
  uint32_t numerator2;    // B
  uint32_t denominator;   // C
  float factor;           // K
  bool percentage;
  float scale;
  const char* unit;
};

// A unit load: avg(S1) / (capability P × clock cycles), combined with the same term for S2.
struct SCounterGenCounterDef_Load {
  uint32_t source;
  const char* name;
  uint32_t capability;  // P
  uint32_t source1;     // S1
  uint32_t selector;    // X: a capability for S2 when at most 6
  uint32_t source2;     // S2
};

unsigned MOXScopeCntAdd_Div(SCounterGenData& data, CCounterGenHW& hw, const SCounterGenDef& def,
                            bool abstractInputs, bool listed);
unsigned MOXScopeCntAdd_Load(SCounterGenData& data, CCounterGenHW& hw,
                             const SCounterGenCounterDef_Load& def);

// Evaluates every output into results[i] (value and valid; percentages times 100).
// Nothing happens when results or inputs is null.
void CounterGenCalc(SFloatValidated* results, std::vector<float>& stack,
                    const SCounterGenData& data, const SFloatValidated* inputs);

// ---- Standard counters ----

// The display groups and standard counters of the core; once, after InitialiseCGHW.
void CounterGenCreateCounters(SCounterGenData& data, CCounterGenHW& hw);
// Rates over inputs the caller created: operands are input ids.
void CounterGenAddOutputs(SCounterGenData& data, CCounterGenHW& hw, const SCounterGenDef* defs,
                          unsigned n, bool listed);
// flags 4: "<name> per frame"; flags 8: "<name> per second".
enum : unsigned {
  CG_STANDARD_PER_FRAME = 4,
  CG_STANDARD_PER_SECOND = 8,
};
void CounterGenAddStandardOutputs(SCounterGenData& data, CCounterGenHW& hw, unsigned input,
                                  const char* name, unsigned source, unsigned flags, bool listed);
