/*
 * Keeps the tables that derived counters are built on and handles the selection buffers exchanged
 * with the scope services. Inputs, outputs and source names are known by their position in the
 * vectors of SCounterGenData, so formulas and results refer to them by plain number and the
 * positions must stay fixed. CounterGenInitialise comes first and CounterGenDeinitialise last.
 * Group queries go from an output through its formula's input ids to the kinds of those inputs.
 * The block functions do not touch the tables and work only on the buffers and counts they are
 * given.
 */
#include "CounterGen.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "CounterGenHW.h"

// ---- Life cycle ----

static const char* const c_apszCounterSources[] = {
    "Overview",
    "GPU Advanced",
    "GPU Advanced/Tiler",
    "GPU Advanced/Renderer",
    "GPU Advanced/Ray Tracer",
    "GPU Advanced/Shader",
    "GPU Advanced/Texturing",
    "API",
    "Processes",
    "User",
    "System Advanced",
    "GPU",
};

const char* GetCounterSourceString(unsigned n) {
  return n < std::size(c_apszCounterSources) ? c_apszCounterSources[n] : "unknown";
}

// Registering in array order is what gives built-in name i the index i, since a new name takes the
// next free number and no name in the array repeats.
SCounterGenData* CounterGenInitialise() {
  SCounterGenData* data = new SCounterGenData;
  for (unsigned i = 0; i < std::size(c_apszCounterSources); ++i)
    CounterGenGetCounterSourceIndex(*data, GetCounterSourceString(i));
  return data;
}

// Frees what the outputs and groups own through raw pointers before the instance itself, because
// the vectors would only drop the pointers. The caller's pointer is nulled, so a second call does
// nothing.
void CounterGenDeinitialise(SCounterGenData** data) {
  if (!data || !*data) return;
  SCounterGenData* d = *data;
  for (size_t i = d->outputs.size(); i-- > 0;) {
    SCounterGenOutput& o = d->outputs[i];
    delete[] o.name;
    delete[] o.unit;
    delete o.formula;
  }
  d->outputs.clear();
  CounterGenDeleteGroups(*d, true);
  delete d;
  *data = nullptr;
}

void CCounterGenResultArray::resize(unsigned n) {
  if (n == m_count) return;
  delete[] m_values;
  m_values = n ? new SFloatValidated[n] : nullptr;
  m_count = n;
}

// ---- Inputs ----

// Linear search in id order; the first equal input wins and a new one takes the next id.
static bool FindOrAppendInput(SCounterGenData& data, unsigned& id, const SCounterGenInput& in) {
  for (size_t i = 0; i < data.inputs.size(); ++i) {
    const SCounterGenInput& e = data.inputs[i];
    // All three fields must match, so position 5 in one block and position 5 in another get
    // separate ids. Ids are positions, which is why entries may be appended but not removed while
    // a formula refers to them.
    if (e.kind == in.kind && e.a == in.a && e.b == in.b) {
      id = unsigned(i);
      return false;
    }
  }
  id = unsigned(data.inputs.size());
  data.inputs.push_back(in);
  return true;
}

bool CounterGenAddInputsFromAbstract(SCounterGenData& data, unsigned& id, EAbstractSource source) {
  return FindOrAppendInput(data, id, {CG_INPUT_ABSTRACT, source, 0});
}

bool CounterGenAddInputsFromCustom(SCounterGenData& data, unsigned& id, ECgCustomCounters custom) {
  if (CustomCounterToInputID(data, id, custom)) return false;
  return FindOrAppendInput(data, id, {CG_INPUT_CUSTOM, custom, 0});
}

bool CounterGenAddInputsFromHWSourceID(SCounterGenData& data, unsigned& id, EMOXSSBlock block,
                                       unsigned index) {
  return FindOrAppendInput(data, id, {CG_INPUT_HW_SOURCE, block, index});
}

bool CounterGenAddInputsFromPID(SCounterGenData& data, unsigned& id, unsigned pid,
                                ERawCounterPID raw) {
  return FindOrAppendInput(data, id, {CG_INPUT_PID, pid, raw});
}

bool CounterGenAddInputsFromSystem(SCounterGenData& data, unsigned& id, unsigned index,
                                   ERawCounterSystem raw) {
  return FindOrAppendInput(data, id, {CG_INPUT_SYSTEM, index, raw});
}

// Leaves id untouched when the counter has no input yet, so test the answer before using id.
bool CustomCounterToInputID(const SCounterGenData& data, unsigned& id, ECgCustomCounters custom) {
  for (size_t i = 0; i < data.inputs.size(); ++i) {
    if (data.inputs[i].kind == CG_INPUT_CUSTOM && data.inputs[i].a == custom) {
      id = unsigned(i);
      return true;
    }
  }
  return false;
}

ECgCustomCounters CustomCounterFromInputID(const SCounterGenData& data, unsigned id) {
  if (id >= data.inputs.size() || data.inputs[id].kind != CG_INPUT_CUSTOM) return CG_CUSTOM_NONE;
  return ECgCustomCounters(data.inputs[id].a);
}

unsigned CounterGenGetInputCount(const SCounterGenData& data) {
  return unsigned(data.inputs.size());
}

unsigned CounterGenGetOutputCount(const SCounterGenData& data) {
  return unsigned(data.outputs.size());
}

// The pointer goes into the vector itself and holds only until another output is registered, which
// may move the elements.
SCounterGenOutput* CounterGenGetOutput(SCounterGenData& data, unsigned index) {
  return index < data.outputs.size() ? &data.outputs[index] : nullptr;
}

const SCounterGenOutput* CounterGenGetOutput(const SCounterGenData& data, unsigned index) {
  return index < data.outputs.size() ? &data.outputs[index] : nullptr;
}

// ---- Queries on outputs ----

void CounterGenGetCounterInputIDs(const SCounterGenData& data, std::vector<unsigned>& ids,
                                  unsigned output) {
  const SCounterGenOutput* o = CounterGenGetOutput(data, output);
  if (!o) return;
  // Ids are added to what the caller already holds and repeats are dropped: a formula reading 3,
  // 5, 3 adds 3 and 5 to an empty list. Calls for several outputs thus gather one combined list.
  for (unsigned id : o->formula->InputIDs()) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
}

bool CounterGenGetOutputPID(const SCounterGenData& data, unsigned output, unsigned& pid) {
  std::vector<unsigned> ids;
  CounterGenGetCounterInputIDs(data, ids, output);
  for (unsigned id : ids) {
    if (id < data.inputs.size() && data.inputs[id].kind == CG_INPUT_PID) {
      pid = data.inputs[id].a;
      return true;
    }
  }
  return false;
}

void CounterGenGetGroupCounters(const SCounterGenData& data, const CCounterGenHW& hw,
                                std::set<unsigned>& set, unsigned group) {
  set.clear();
  // A group number out of range gives a null group, and the set then holds just the listed outputs
  // that read no hardware source.
  const SCounterGenGroup* g = CounterGenGetGroup(data, group);
  for (size_t i = 0; i < data.outputs.size(); ++i) {
    const SCounterGenOutput& o = data.outputs[i];
    if (o.listed && MOXScopeCntInGroup(data, hw, *o.formula, g)) set.insert(unsigned(i));
  }
}

// ---- Groups ----

unsigned CounterGenGetGroupCount(const SCounterGenData& data) {
  return unsigned(data.groups.size());
}

SCounterGenGroup* CounterGenGetGroup(SCounterGenData& data, unsigned i) {
  return i < data.groups.size() ? data.groups[i] : nullptr;
}

const SCounterGenGroup* CounterGenGetGroup(const SCounterGenData& data, unsigned i) {
  return i < data.groups.size() ? data.groups[i] : nullptr;
}

void CounterGenDeleteGroups(SCounterGenData& data, bool remove) {
  if (!remove) return;
  for (SCounterGenGroup* g : data.groups) {
    delete g->hwGroup;
    delete g;
  }
  data.groups.clear();
}

// Each hardware source the formula reads has to be in the group's list, while system, process,
// custom and real abstract inputs pass in any group. A formula reading hardware ids 4 and 9 is
// refused by a group listing 4 and 7.
bool MOXScopeCntInGroup(const SCounterGenData& data, const CCounterGenHW& hw,
                        const CMOXScopeCnt& formula, const SCounterGenGroup* group) {
  unsigned count = 0;
  const unsigned* groupIds =
      group && group->hwGroup ? hw.GetGroupInputs(count, *group->hwGroup) : nullptr;
  // With no list the count must be 0, so that the search below runs over an empty range and finds
  // nothing.
  if (!groupIds) count = 0;
  for (unsigned id : formula.InputIDs()) {
    // An id the data does not hold has no kind to pass with.
    if (id >= data.inputs.size()) return false;
    const SCounterGenInput& in = data.inputs[id];
    if (in.kind > CG_INPUT_KIND_LAST) return false;
    if (in.kind == CG_INPUT_ABSTRACT && in.a == ABSTRACT_SOURCE_NONE) return false;
    if (in.kind == CG_INPUT_HW_SOURCE && std::find(groupIds, groupIds + count, id) == groupIds + count)
      return false;
  }
  return true;
}

// ---- Counter source names ----

unsigned CounterGenGetCounterSourceIndex(SCounterGenData& data, const char* name) {
  const std::string key(name ? name : "");
  const auto it = data.sourceNameIndex.find(key);
  if (it != data.sourceNameIndex.end()) return it->second;
  const unsigned index = unsigned(data.sourceNames.size());
  data.sourceNames.push_back(key);
  data.sourceNameIndex.emplace(key, index);
  return index;
}

// The text belongs to the stored string, so the pointer may dangle once a name is added or
// renamed.
const char* CounterGenGetCounterSourceName(const SCounterGenData& data, unsigned index) {
  return index < data.sourceNames.size() ? data.sourceNames[index].c_str() : nullptr;
}

unsigned CounterGenGetCounterSourceCount(const SCounterGenData& data) {
  return unsigned(data.sourceNames.size());
}

void CounterGenRenameCounterSourceIndex(SCounterGenData& data, unsigned index,
                                        const char* newName) {
  if (index >= data.sourceNames.size()) return;
  const auto old = data.sourceNameIndex.find(data.sourceNames[index]);
  if (old == data.sourceNameIndex.end()) return;
  // The old key goes before the new one is entered; the other way round, renaming to the same name
  // would remove the entry. Outputs store the index, so they follow the new name without being
  // touched.
  data.sourceNameIndex.erase(old);
  const std::string key(newName ? newName : "");
  data.sourceNameIndex[key] = index;
  data.sourceNames[index] = key;
}

// ---- Custom counter numbers ----

// The services' numbers 30-36 sit at library numbers 32 and 35-40.
static const uint32_t c_auCgCustomFromMOXSS[] = {32, 35, 36, 37, 38, 39, 40};
static_assert(std::size(c_auCgCustomFromMOXSS) == MOXSS_CUSTOM_NONE - 30, "services' numbers 30-36");

ECgCustomCounters CgCustomCounterFromMOXSSCustomCounter(EMOXSSCustomCounters custom) {
  if (custom < 30) return ECgCustomCounters(custom);
  if (custom < MOXSS_CUSTOM_NONE) return ECgCustomCounters(c_auCgCustomFromMOXSS[custom - 30]);
  return CG_CUSTOM_NONE;
}

// Library numbers 30-40 to the services' numbers; 30, 31 and 33, 34 have no counter of their
// own and answer the nearest one below.
static const uint32_t c_auCgCustomToMOXSS[] = {29, 29, 30, 30, 30, 31, 32, 33, 34, 35, 36};
static_assert(std::size(c_auCgCustomToMOXSS) == CG_CUSTOM_NONE - 30, "library numbers 30-40");

EMOXSSCustomCounters CgCustomCounterToMOXSSCustomCounter(ECgCustomCounters custom) {
  if (custom < 30) return EMOXSSCustomCounters(custom);
  // Not a true inverse: 35 gives 31 and comes back as 35, but 33 gives 30, which comes back as 32.
  if (custom < CG_CUSTOM_NONE) return EMOXSSCustomCounters(c_auCgCustomToMOXSS[custom - 30]);
  return MOXSS_CUSTOM_NONE;
}

// ---- Block buffers ----

template <typename TBlock>
TBlock* CounterGenNewBlocks(const SCounterGenBlock* blocks, unsigned n) {
  using TRecord = std::remove_pointer_t<decltype(TBlock::counters)>;
  if (!blocks || n == 0) return nullptr;
  // The parentheses zero every block, so after a failure part way the blocks not yet reached hold
  // null counters. If the second of three record arrays fails, the cleanup frees one array and
  // deletes two nulls, which has no effect.
  TBlock* out = new (std::nothrow) TBlock[n]();
  if (!out) return nullptr;
  for (unsigned i = 0; i < n; ++i) {
    out[i].block = blocks[i].block;
    out[i].counters = new (std::nothrow) TRecord[blocks[i].slots]();
    out[i].count = 0;
    if (!out[i].counters) {
      CounterGenDeleteBlocks(out, n);
      return nullptr;
    }
  }
  return out;
}

// Here n has to be the count given at allocation, since a smaller one would leak the remaining
// record arrays.
template <typename TBlock>
void CounterGenDeleteBlocks(TBlock* blocks, unsigned n) {
  if (!blocks) return;
  for (unsigned i = 0; i < n; ++i) delete[] blocks[i].counters;
  delete[] blocks;
}

// The template bodies are visible only in this source, so callers elsewhere link against these
// instantiations; another block type needs its own pair.
template SMOXSSBlock* CounterGenNewBlocks(const SCounterGenBlock*, unsigned);
template SCounterGenUserGroupBlock* CounterGenNewBlocks(const SCounterGenBlock*, unsigned);
template void CounterGenDeleteBlocks(SMOXSSBlock*, unsigned);
template void CounterGenDeleteBlocks(SCounterGenUserGroupBlock*, unsigned);

SMOXSSBlock* CounterGenAllocBlock(const SCounterGenBlock* blocks, unsigned n) {
  return CounterGenNewBlocks<SMOXSSBlock>(blocks, n);
}

void CounterGenFreeBlock(SMOXSSBlock* blocks, unsigned n) { CounterGenDeleteBlocks(blocks, n); }

// Selection records are copied as raw bytes up to the size of a service record, so they must begin
// with that layout. Slots in dst past the count keep their old content until
// CounterGenZeroUnusedCounters clears them.
void CounterGenCommitBlock(SMOXSSBlock* dst, const SCounterGenUserGroupBlock* src, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    dst[i].block = src[i].block;
    dst[i].count = src[i].count;
    for (uint32_t k = 0; k < src[i].count; ++k)
      std::memcpy(&dst[i].counters[k], &src[i].counters[k], sizeof(SMOXSSBlockCounter));
  }
}

void CounterGenCommitExtended(SMOXSSExtendedCounter* dst, const SCounterGenUserGroupBlock* src,
                              unsigned n) {
  unsigned written = 0;
  for (unsigned i = 0; i < n; ++i) {
    // The limit spans all blocks: with 5 and 6 selections, five and then three are copied. With 2
    // and 1, the loop further down adds five zero records.
    for (uint32_t k = 0; k < src[i].count && written < c_uCounterGenExtendedRecords; ++k)
      std::memcpy(&dst[written++], &src[i].counters[k], sizeof(SMOXSSExtendedCounter));
  }
  while (written < c_uCounterGenExtendedRecords) dst[written++] = SMOXSSExtendedCounter{};
}

// Block numbers are not copied, so both arrays must list the same blocks in the same order, with
// room in dst for the counts of src.
void CounterGenCopy(SMOXSSBlock* dst, const SMOXSSBlock* src, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    dst[i].count = src[i].count;
    std::copy(src[i].counters, src[i].counters + src[i].count, dst[i].counters);
  }
}

void CounterGenZeroUnusedCounters(SMOXSSBlock* dst, const SCounterGenBlock* blocks, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    for (uint32_t k = dst[i].count; k < blocks[i].slots; ++k) dst[i].counters[k] = SMOXSSBlockCounter{};
    // Raised only after clearing, because the loop starts from the old count. With 2 selections in
    // 6 slots the block ends up with 6 records, four of them zero.
    dst[i].count = blocks[i].slots;
  }
}

// ---- Record merging ----

static bool SingleSignalOrUnion(const SMOXSSBlockCounter& c) {
  return c.wholeMask == 0 || __builtin_popcount(c.mask) == 1;
}

bool CounterGenBlockSum(SMOXSSBlockCounter& a, const SMOXSSBlockCounter& b) {
  if (a.group != b.group || a.configA != b.configA || a.configB != b.configB) return false;
  if (!SingleSignalOrUnion(a) || !SingleSignalOrUnion(b)) return false;
  // Joining 0x1 and 0x4 gives 0x5, and wholeMask 0 marks it as a union, so a third selection can
  // be joined later.
  a.mask |= b.mask;
  a.wholeMask = 0;
  return true;
}

static bool SingleBitOrUnion(const SMOXSSExtendedCounter& c) {
  return c.extraBits == 0 || c.bitUnion != 0;
}

bool CounterGenExtendedSum(SMOXSSExtendedCounter& a, const SMOXSSExtendedCounter& b) {
  if (a.group != b.group) return false;
  // Compared in 64 bits so that no pair of words wraps into looking adjacent.
  const uint64_t aNext = uint64_t(a.firstBit) + a.extraBits + 1;
  const uint64_t bNext = uint64_t(b.firstBit) + b.extraBits + 1;
  const bool bAbove = aNext == b.firstBit;
  // Touching means neither gap nor overlap: bits 4-5 join with 6 or 3, not with 5 or 7.
  if (!bAbove && bNext != a.firstBit) return false;
  if (!SingleBitOrUnion(a) || !SingleBitOrUnion(b)) return false;
  const SMOXSSExtendedCounter& low = bAbove ? a : b;
  const SMOXSSExtendedCounter& high = bAbove ? b : a;
  const uint32_t first = low.firstBit;
  // Has to come before firstBit is written, because high may be a itself. With a at bits 8-9
  // (extraBits 1) and b at bit 7, first is 7 and extraBits becomes 8 + 1 - 7 = 2, which covers
  // bits 7-9.
  a.extraBits = high.firstBit + high.extraBits - first;
  a.firstBit = first;
  a.bitUnion = 1;
  return true;
}
