// The counter hardware class tree: capabilities, unit presence, display groups, and the
// placing of abstract sources into the counter blocks of programmable cores.
#include "CounterGenHW.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "CounterGenSourceMap.h"

namespace {

// Decides which abstract sources a core can count and turns them into input ids. InitialiseCGHW
// sets up the counter blocks, then resolves each display group through FindOrCreateAbstractInput.
// That lookup first tries the sources that need no hardware counter; afterwards CAbstractGaxa
// consults its fixed table, while CAbstractProgrammable asks the per-core functions for a block
// and a selection. CounterGenSetGroup deals a group's sources out to the blocks within their
// slots. Equal selections in a block share one entry in the counter data and one cached input id.
constexpr uint32_t c_uNoInput = 0xFFFFFFFF;
constexpr uint32_t c_uAnyCore = 0xFFFFFFFF;

// Sources counted without hardware counters: always, or when the core has the unit.
struct SNonHardwareSource {
  uint32_t source;
  uint32_t core;  // EMOXScopeCoreType, or c_uAnyCore
};
// One row per source: the lookup stops at the first match, even if that row's core type is absent.
// Source 222, for example, needs type 14, which only configurations 5 and 6 have.
constexpr SNonHardwareSource c_asNonHardwareSources[] = {
    {0, c_uAnyCore},   {5, c_uAnyCore},   {7, c_uAnyCore},   {11, c_uAnyCore},  {12, c_uAnyCore},
    {16, c_uAnyCore},  {17, c_uAnyCore},  {228, c_uAnyCore}, {229, c_uAnyCore},
    {21, 0},           {25, 0},           {22, 1},           {26, 1},           {23, 2},
    {27, 2},           {227, 2},          {24, 3},           {28, 3},           {219, 5},
    {223, 5},          {220, 12},         {224, 12},         {221, 13},         {225, 13},
    {222, 14},         {226, 14},
};

// Core types present, one bit per type, by configuration (index).
constexpr uint32_t c_auCorePresence[] = {
    0,       // unidentified
    0x000F,  // 1: 0-3
    0x0FEE,  // 2: 1-3, 5-11
    0x3FEE,  // 3: 1-3, 5-13
    0x0FEE,  // 4: as 2
    0x4FEE,  // 5: 1-3, 5-11, 14
    0x4FEE,  // 6: as 5
};

// The two empty names keep "Core Overview 2" at index 9, the number its group has in both earlier
// series' tables.
const char* const c_apszBaseGroupNames[] = {
    "Core Overview", "Primitive Clipping", "Scene Buffer", "ISP", "TSP", "Shader", "Texturing",
    "", "", "Core Overview 2",
};

// When a row of the first earlier series' group table applies (old: revision <= 0x100FF).
enum EGaxaWhen {
  GAXA_ALWAYS,
  GAXA_NAME3_OLD,
  // Negates both conditions together, so a newer revision of name 3 qualifies as well.
  GAXA_NOT_NAME3_OLD,
  GAXA_NAME1_OLD,
  GAXA_NOT_NAME3_NOR_NAME1_OLD,
  GAXA_NOT_NAME3,
  GAXA_NOT_NAME3_NEW,
  // Here the negation covers the name only: the revision must be old.
  GAXA_NOT_NAME3_AND_OLD,
};

struct SGaxaRow {
  uint8_t group;
  uint8_t firstSlot;
  EGaxaWhen when;
  // Bounds the copy in FillRegs; the places of sources beyond it hold 0, which is a source in its
  // own right, not an empty slot.
  uint8_t count;
  uint8_t sources[CAbstractGaxa::c_uSlots];
};

// Group table of the first earlier series; slots no row fills stay empty (118).
constexpr SGaxaRow c_asGaxaRegs[] = {
    {0, 0, GAXA_ALWAYS, 9, {77, 100, 83, 88, 95, 96, 73, 65, 66}},
    {1, 0, GAXA_ALWAYS, 8, {67, 68, 69, 70, 71, 72, 73, 74}},
    {1, 8, GAXA_NAME3_OLD, 1, {76}},
    {1, 8, GAXA_NOT_NAME3_OLD, 1, {75}},
    {2, 0, GAXA_ALWAYS, 4, {77, 78, 79, 80}},
    {3, 0, GAXA_ALWAYS, 4, {81, 82, 83, 84}},
    {4, 0, GAXA_ALWAYS, 4, {85, 86, 87, 88}},
    {4, 4, GAXA_NOT_NAME3_NOR_NAME1_OLD, 2, {89, 90}},
    {5, 0, GAXA_ALWAYS, 8, {91, 92, 93, 94, 95, 96, 97, 98}},
    {6, 0, GAXA_ALWAYS, 3, {99, 100, 101}},
    {9, 0, GAXA_NAME1_OLD, 1, {65}},
    {9, 0, GAXA_NOT_NAME3_NOR_NAME1_OLD, 1, {70}},
    {9, 1, GAXA_NOT_NAME3, 7, {95, 96, 97, 98, 99, 101, 84}},
    {9, 8, GAXA_NOT_NAME3_NEW, 1, {88}},
    {9, 8, GAXA_NOT_NAME3_AND_OLD, 1, {87}},
};

// FillRegs copies rows without a bounds check of its own and relies on this one at compile time. A
// row may end exactly at the group's last slot, hence > and not >=.
constexpr bool GaxaRowsFit() {
  for (const SGaxaRow& r : c_asGaxaRegs) {
    if (r.group >= CAbstractGaxa::c_uGroups || r.firstSlot + r.count > CAbstractGaxa::c_uSlots)
      return false;
  }
  return true;
}
static_assert(GaxaRowsFit(), "a group table row runs out of its group");

// The hardware names that use the first earlier series' class.
constexpr uint32_t c_auGaxaNames[] = {1, 2, 3, 4, 7, 9, 24};

// Rows for the same slot have conditions that exclude each other, so at most one applies: slot 8
// of group 9 gets 88 on newer revisions, 87 on old ones and nothing for name 3.
bool GaxaRowApplies(EGaxaWhen when, uint32_t name, unsigned revision) {
  const bool old = revision <= 0x100FF;
  const bool name3 = name == 3;
  const bool name1Old = name == 1 && old;
  switch (when) {
    case GAXA_ALWAYS: return true;
    case GAXA_NAME3_OLD: return name3 && old;
    case GAXA_NOT_NAME3_OLD: return !(name3 && old);
    case GAXA_NAME1_OLD: return name1Old;
    case GAXA_NOT_NAME3_NOR_NAME1_OLD: return !name3 && !name1Old;
    case GAXA_NOT_NAME3: return !name3;
    case GAXA_NOT_NAME3_NEW: return !name3 && !old;
    case GAXA_NOT_NAME3_AND_OLD: return !name3 && old;
  }
  return false;
}

// Groups of the second earlier series: 8 abstract sources each.
constexpr unsigned c_uGaxbSlots = 8;
// Groups 6 and 8 list no source but hold their place so that group 9 keeps its index.
constexpr unsigned c_auGaxbGroups[10][c_uGaxbSlots] = {
    {65, 66, 77, 83, 88, 95, 96, 84},
    {67, 69, 70, 71, 72, 74, 75, 65},
    {77, 79, 69, 70, 72, 81, 82, 85},
    {81, 82, 83, 84, 118, 103, 97, 95},
    {85, 86, 88, 104, 118, 95, 97, 84},
    {95, 96, 97, 65, 88, 104, 84, 86},
    {118, 118, 118, 118, 118, 118, 118, 118},
    {141, 142, 118, 118, 118, 118, 118, 118},
    {118, 118, 118, 118, 118, 118, 118, 118},
    {65, 103, 108, 118, 118, 118, 118, 118},
};

// Named groups of the later family; the ray-tracing group only on the core that has the unit.
constexpr unsigned c_auZYNGraphics[] = {149, 108, 84, 88, 65, 145, 147, 146,
                                        139, 69,  116, 117, 103, 143, 150, 218};
// Has 217 and 123, which "Slot occupancy" needs, where the graphics list has 147 and 146. Order
// matters in these lists: a block with few slots takes the sources named first and drops the rest.
constexpr unsigned c_auZYNCompute[] = {149, 108, 84, 88, 65, 145, 139, 217,
                                       123, 69,  116, 117, 103, 143, 150, 218};
constexpr unsigned c_auZYNRayTracing[] = {149, 108, 84,  88,  65,  113, 139, 69,  116, 117,
                                          103, 143, 150, 218, 168, 157, 159, 173, 174, 175};
constexpr EMOXSSCustomCounters c_aeZYNGraphicsCustom[] = {
    EMOXSSCustomCounters(0),  EMOXSSCustomCounters(1),  EMOXSSCustomCounters(5),
    EMOXSSCustomCounters(6),  EMOXSSCustomCounters(23), EMOXSSCustomCounters(24),
    EMOXSSCustomCounters(26), EMOXSSCustomCounters(27)};
constexpr EMOXSSCustomCounters c_aeZYNRayTracingCustom[] = {
    EMOXSSCustomCounters(31), EMOXSSCustomCounters(32), EMOXSSCustomCounters(33),
    EMOXSSCustomCounters(34)};

struct SZYNGroupDef {
  const char* name;
  const unsigned* sources;
  size_t sourceCount;
  const EMOXSSCustomCounters* custom;
  size_t customCount;
  uint32_t onlyName;  // EMOXScopeHWName, or c_uAnyCore for every core
};
const SZYNGroupDef c_asZYNGroups[] = {
    {"Graphics", c_auZYNGraphics, std::size(c_auZYNGraphics), c_aeZYNGraphicsCustom,
     std::size(c_aeZYNGraphicsCustom), c_uAnyCore},
    {"Compute", c_auZYNCompute, std::size(c_auZYNCompute), nullptr, 0, c_uAnyCore},
    {"Ray Tracing", c_auZYNRayTracing, std::size(c_auZYNRayTracing), c_aeZYNRayTracingCustom,
     std::size(c_aeZYNRayTracingCustom), MOXSCOPE_HW_ZYNAP},
};

// Which per-core function serves a block id: the earlier cores' single blocks and the later
// layouts' ranges in steps of 1000.
struct SBlockFamily {
  uint32_t first;
  uint32_t last;
  // Used as a divisor, so a single block takes 1, not 0. With 10000 to 14000 in steps of 1000 the
  // family has five blocks, and 10500 is not one of them.
  uint32_t step;
  EMOXSSBlock (*later)(SMOXSSBlockCounter&, EAbstractSource);
  EMOXSSBlock (*earlier)(SMOXSSExtendedCounter&, EAbstractSource);
};
const SBlockFamily c_asBlockFamilies[] = {
    {100, 100, 1, nullptr, CounterGenSetupCounterVYXF},
    {200, 200, 1, nullptr, CounterGenSetupCounterVYXG},
    {300, 300, 1, nullptr, CounterGenSetupCounterVYXK},
    {10000, 14000, 1000, CounterGenSetupCounterZYN, nullptr},
    {20000, 30000, 1000, CounterGenSetupCounterZYN2, nullptr},
    {100000, 105000, 1000, CounterGenSetupCounterZYN3, nullptr},
};

// Must list the same blocks as the rows above with an earlier function, since it decides how many
// words of a selection are compared.
bool IsEarlierBlock(uint32_t block) { return block == 100 || block == 200 || block == 300; }

}  // namespace

// ---- CCounterGenHW ----

const char* CCounterGenHW::GetGroupName(unsigned index) const {
  return index < std::size(c_apszBaseGroupNames) ? c_apszBaseGroupNames[index] : "";
}

const unsigned* CCounterGenHW::GetGroup(unsigned& count, unsigned) const {
  count = 0;
  return nullptr;
}

const EMOXSSCustomCounters* CCounterGenHW::GetGroupCustom(unsigned& count) const {
  count = 0;
  return nullptr;
}

// Leaves id untouched and returns false when the source is not in the table or its unit is absent;
// the derived classes then go on to their own search.
bool CCounterGenHW::FindOrCreateAbstractInput(unsigned& id, unsigned source) {
  for (const SNonHardwareSource& s : c_asNonHardwareSources) {
    if (s.source != source) continue;
    if (s.core != c_uAnyCore && !GetCorePresence(EMOXScopeCoreType(s.core))) return false;
    CounterGenAddInputsFromAbstract(m_data, id, EAbstractSource(source));
    return true;
  }
  return false;
}

void CCounterGenHW::InitialiseBlocks(const SCounterGenBlock*, unsigned) {}

// Zero in the table counts as no value: out then keeps what it held.
bool CCounterGenHW::GetCap(float& out, EMOXScopeHWCap cap) const {
  if (m_name >= c_uCounterGenHWNames || cap >= MOXSCOPE_HW_CAP_COUNT) return false;
  const float value = c_asHWCapabilities[m_name].caps[cap];
  if (value == 0.0f) return false;
  out = value;
  return true;
}

bool CCounterGenHW::GetCoreHasCounters() const { return m_name != 25 && m_name != 26; }

// Shifting a 32-bit value by 32 or more is undefined, hence the limit on core. For type 12,
// configuration 3 gives 0x3FEE >> 12 = 3, whose lowest bit is set; configuration 2 gives 0x0FEE >>
// 12 = 0.
bool CCounterGenHW::GetCorePresence(EMOXScopeCoreType core) const {
  if (m_config >= std::size(c_auCorePresence) || core >= 32) return false;
  return (c_auCorePresence[m_config] >> core) & 1;
}

bool CCounterGenHW::GetGroupIsEmpty(unsigned index) const {
  return index >= m_groups.size() || m_groups[index].empty;
}

// A group marked empty because it repeats another still returns its ids. The pointer leads into
// m_groups, so running InitialiseGroups again can invalidate it.
const unsigned* CCounterGenHW::GetGroupInputs(unsigned& count, unsigned index) const {
  count = 0;
  if (index >= GetGroupNum() || index >= m_groups.size() || m_groups[index].inputs.empty())
    return nullptr;
  count = unsigned(m_groups[index].inputs.size());
  return m_groups[index].inputs.data();
}

// The order matters: InitialiseGroups reads the groups through GetGroup, and a programmable core
// prepares them in InitialiseBlocks.
void CCounterGenHW::InitialiseCGHW(const SCounterGenBlock* blocks, unsigned n) {
  InitialiseBlocks(blocks, n);
  InitialiseGroups();
}

// Every source of group i is empty (118) or one of group j's.
static bool CoveredBy(const unsigned* sources, unsigned n, const unsigned* earlier, unsigned m) {
  for (unsigned k = 0; k < n; ++k) {
    if (sources[k] != ABSTRACT_SOURCE_NONE && std::find(earlier, earlier + m, sources[k]) == earlier + m)
      return false;
  }
  return true;
}

void CCounterGenHW::InitialiseGroups() {
  const unsigned groups = GetGroupNum();
  m_groups.resize(groups);
  for (unsigned i = 0; i < groups; ++i) {
    unsigned n = 0;
    const unsigned* sources = GetGroup(n, i);
    if (!sources) n = 0;
    // A group that shows nothing new repeats an earlier one.
    bool empty = n == 0;
    // Compares with one earlier group at a time, not with their union: after {65, 66} and {67}, a
    // group {66, 67} still counts as new.
    for (unsigned j = 0; j < i && !empty; ++j) {
      unsigned m = 0;
      const unsigned* earlier = GetGroup(m, j);
      if (earlier && m > 0 && CoveredBy(sources, n, earlier, m)) empty = true;
    }
    SGroup& g = m_groups[i];
    g.empty = empty;
    g.inputs.resize(n);
    for (unsigned k = 0; k < n; ++k) FindOrCreateAbstractInput(g.inputs[k], sources[k]);
  }
}

// ---- CAbstractGaxa ----

CAbstractGaxa::CAbstractGaxa(SCounterGenData& data, EMOXScopeHWName name, EHWConfig config,
                             EHWConfigCounterBlocks layout)
    : CCounterGenHW(data, name, config, layout) {
  std::fill(&m_table[0][0], &m_table[0][0] + c_uGroups * c_uSlots, ABSTRACT_SOURCE_NONE);
}

// Hands out all slots, including those holding 118, unlike CAbstractProgrammable, which returns
// only sources that found a counter.
const unsigned* CAbstractGaxa::GetGroup(unsigned& count, unsigned index) const {
  if (index >= c_uGroups) {
    count = 0;
    return nullptr;
  }
  count = c_uSlots;
  return m_table[index];
}

bool CAbstractGaxa::FindOrCreateAbstractInput(unsigned& id, unsigned source) {
  if (CCounterGenHW::FindOrCreateAbstractInput(id, source)) return true;
  const unsigned* first = &m_table[0][0];
  // Any slot of any group will do, so FillRegs must have run before. No counter block is involved:
  // the input is made from the abstract source itself.
  if (std::find(first, first + c_uGroups * c_uSlots, source) == first + c_uGroups * c_uSlots)
    return false;
  CounterGenAddInputsFromAbstract(m_data, id, EAbstractSource(source));
  return true;
}

// Call it before InitialiseCGHW, which resolves the groups from this table. Each call starts from
// empty slots, and a name outside the list leaves them empty. Name 1 at revision 0x100 gets 65,
// 95, 96, 97, 98, 99, 101, 84 and 87 as group 9; at 0x10100 the first becomes 70 and the last 88.
void CAbstractGaxa::FillRegs(unsigned revision) {
  std::fill(&m_table[0][0], &m_table[0][0] + c_uGroups * c_uSlots, ABSTRACT_SOURCE_NONE);
  const uint32_t name = GetHWName();
  if (std::find(std::begin(c_auGaxaNames), std::end(c_auGaxaNames), name) == std::end(c_auGaxaNames))
    return;
  for (const SGaxaRow& r : c_asGaxaRegs) {
    if (!GaxaRowApplies(r.when, name, revision)) continue;
    std::copy(r.sources, r.sources + r.count, &m_table[r.group][r.firstSlot]);
  }
}

// ---- CAbstractProgrammable ----

const unsigned* CAbstractProgrammable::GetGroup(unsigned& count, unsigned index) const {
  count = 0;
  if (index >= GetGroupNum() || index >= m_groupSources.size() || m_groupSources[index].empty())
    return nullptr;
  count = unsigned(m_groupSources[index].size());
  return m_groupSources[index].data();
}

// Needs only a block able to count the source and ignores how many slots it has; that limit
// applies in CounterGenSetGroup.
bool CAbstractProgrammable::FindOrCreateAbstractInput(unsigned& id, unsigned source) {
  if (CCounterGenHW::FindOrCreateAbstractInput(id, source)) return true;
  // Zeroed so that words the per-core function leaves alone compare equal when the selection is
  // looked up.
  SCounterGenUserGroupCounter sel{};
  const unsigned j = SetupAbstractCounter(m_blocks, m_blockCount, sel, EAbstractSource(source));
  if (j >= m_blockCount) return false;
  FindOrCreateInputs(&id, EMOXSSBlock(m_blocks[j].block), &sel, 1);
  return true;
}

void CAbstractProgrammable::InitialiseBlocks(const SCounterGenBlock* blocks, unsigned n) {
  // Keeps the pointer, not a copy, so the array must outlive this object.
  m_blocks = blocks;
  m_blockCount = blocks ? n : 0;
  // Comes before the group calls below because CAbstractZYN builds its group list in here.
  InitialiseHWGroups();
  m_groupSources.assign(GetGroupNum(), {});
  for (unsigned g = 0; g < m_groupSources.size(); ++g) {
    unsigned count = 0;
    const unsigned* raw = GetGroupRaw(count, g);
    unsigned fit = 0;
    // This pass only counts what fits; the next one writes it. With out null, sources are not
    // repeated per instance, so both arrive at the same number.
    CounterGenSetGroup(raw, count, nullptr, &fit, nullptr, 0);
    m_groupSources[g].resize(fit);
    CounterGenSetGroup(raw, count, nullptr, nullptr, m_groupSources[g].data(), fit);
  }
}

// Returns m_blockCount for an unknown block, so check the result before using it as an index.
unsigned CAbstractProgrammable::GetBlockIndex(EMOXSSBlock block) const {
  for (unsigned i = 0; i < m_blockCount; ++i) {
    if (m_blocks[i].block == block) return i;
  }
  return m_blockCount;
}

// One entry per block in the order of m_blocks, as CounterGenSetGroup expects in out. Give the
// array back through FreeGroupBlock while m_blockCount is still the same.
SCounterGenUserGroupBlock* CAbstractProgrammable::AllocGroupBlock() const {
  return CounterGenNewBlocks<SCounterGenUserGroupBlock>(m_blocks, m_blockCount);
}

void CAbstractProgrammable::FreeGroupBlock(SCounterGenUserGroupBlock* groupBlock) const {
  CounterGenDeleteBlocks(groupBlock, m_blockCount);
}

// Goes block by block and collects the sources whose first able block it is, so ids come out in
// block order. Without out, each placed source appears once; with out, once per instance: two
// sources in a block of four instances add 8 to total, not 2. ids needs room for total entries,
// which a call with ids null can find. The result is true even if sources were dropped.
bool CAbstractProgrammable::CounterGenSetGroup(const unsigned* sources, unsigned n,
                                               SCounterGenUserGroupBlock* out, unsigned* total,
                                               unsigned* ids, unsigned) const {
  if (!sources) n = 0;
  unsigned pos = 0;
  for (unsigned j = 0; j < m_blockCount; ++j) {
    const unsigned start = pos;
    uint32_t taken = 0;
    for (unsigned s = 0; s < n; ++s) {
      SCounterGenUserGroupCounter sel{};
      if (SetupAbstractCounter(m_blocks, m_blockCount, sel, EAbstractSource(sources[s])) != j)
        continue;
      // Only the first able block is tried: a source it has no room for is dropped.
      if (taken >= m_blocks[j].slots) continue;
      if (out) out[j].counters[taken] = sel;
      if (ids) ids[pos] = sources[s];
      ++pos;
      ++taken;
    }
    if (!out) continue;
    out[j].count = taken;
    // The services deliver each instance's values: the block's ids once per instance.
    for (uint32_t instance = 1; taken > 0 && instance < m_blocks[j].instances; ++instance) {
      if (ids) std::copy(ids + start, ids + start + taken, ids + pos);
      // Advances without ids too, so that a counting call gives the right total.
      pos += taken;
    }
  }
  if (total) *total = pos;
  return true;
}

void CAbstractProgrammable::FindOrCreateInputs(unsigned* ids, EMOXSSBlock block,
                                               const SCounterGenUserGroupCounter* sels,
                                               unsigned n) {
  // Holds, for each position in the block's source list, the input id already made for it, so
  // asking twice adds no second input.
  std::vector<uint32_t>& cache = m_inputCache[block];
  for (unsigned i = 0; i < n; ++i) {
    const unsigned p = CounterGenFindOrCreateIDHWCounter(m_data, sels[i], block, nullptr);
    // A first position of 2 gives three entries, with 0 and 1 marked as having no input yet.
    if (cache.size() <= p) cache.resize(size_t(p) + 1, c_uNoInput);
    if (cache[p] == c_uNoInput) {
      unsigned id = 0;
      CounterGenAddInputsFromHWSourceID(m_data, id, block, p);
      cache[p] = id;
    }
    if (ids) ids[i] = cache[p];
  }
}

// ---- CAbstractGaxb ----

unsigned CAbstractGaxb::GetGroupNum() const { return unsigned(std::size(c_auGaxbGroups)); }

const unsigned* CAbstractGaxb::GetGroupRaw(unsigned& count, unsigned index) const {
  if (index >= std::size(c_auGaxbGroups)) {
    count = 0;
    return nullptr;
  }
  count = c_uGaxbSlots;
  return c_auGaxbGroups[index];
}

// ---- CAbstractZYN ----

const char* CAbstractZYN::GetGroupName(unsigned index) const {
  return index < m_namedGroups.size() ? m_namedGroups[index].name.c_str() : "";
}

const EMOXSSCustomCounters* CAbstractZYN::GetGroupCustom(unsigned& count) const {
  count = unsigned(m_custom.size());
  return m_custom.empty() ? nullptr : m_custom.data();
}

// Appends without clearing, so InitialiseBlocks is for one call per object.
void CAbstractZYN::InitialiseHWGroups() {
  for (const SZYNGroupDef& d : c_asZYNGroups) {
    if (d.onlyName != c_uAnyCore && d.onlyName != GetHWName()) continue;
    m_namedGroups.push_back({d.name, std::vector<unsigned>(d.sources, d.sources + d.sourceCount)});
    // For a group without custom counters this is null plus 0, an empty range that inserts
    // nothing.
    m_custom.insert(m_custom.end(), d.custom, d.custom + d.customCount);
  }
}

const unsigned* CAbstractZYN::GetGroupRaw(unsigned& count, unsigned index) const {
  if (index >= m_namedGroups.size()) {
    count = 0;
    return nullptr;
  }
  count = unsigned(m_namedGroups[index].sources.size());
  return m_namedGroups[index].sources.data();
}

// ---- Sources in blocks ----

bool SetupAbstractCounterForBlock(SCounterGenUserGroupCounter& sel, EAbstractSource source,
                                  EMOXSSBlock block) {
  // A per-core function answers with a block, and only an answer equal to the one asked about
  // means yes. sel is written back before that is known, so its content counts only when the
  // result is true.
  for (const SBlockFamily& f : c_asBlockFamilies) {
    if (block < f.first || block > f.last || (block - f.first) % f.step != 0) continue;
    // The per-core functions take the family's record, which sits at the start of the slot.
    if (f.earlier) {
      SMOXSSExtendedCounter rec;
      std::memcpy(&rec, &sel, sizeof rec);
      const EMOXSSBlock answer = f.earlier(rec, source);
      std::memcpy(&sel, &rec, sizeof rec);
      return answer == block;
    }
    SMOXSSBlockCounter rec;
    std::memcpy(&rec, &sel, sizeof rec);
    const EMOXSSBlock answer = f.later(rec, source);
    std::memcpy(&sel, &rec, sizeof rec);
    return answer == block;
  }
  // Whatever no function serves compares with what they answer for a source they cannot count.
  return block == MOXSS_BLOCK_NONE;
}

// Takes the first block in list order that can count the source, skipping blocks with no
// instances. A result of n means none, also for a null list.
unsigned SetupAbstractCounter(const SCounterGenBlock* blocks, unsigned n,
                              SCounterGenUserGroupCounter& sel, EAbstractSource source) {
  if (!blocks) return n;
  for (unsigned i = 0; i < n; ++i) {
    if (blocks[i].instances != 0 && SetupAbstractCounterForBlock(sel, source, EMOXSSBlock(blocks[i].block)))
      return i;
  }
  return n;
}

unsigned CounterGenFindOrCreateIDHWCounter(SCounterGenData& data,
                                           const SCounterGenUserGroupCounter& sel,
                                           EMOXSSBlock block, const char*) {
  std::vector<SCounterGenData::SBlock::SSource>& sources = data.blocks[block].sources;
  // The earlier family's record fills four words; the fifth is not part of it.
  const size_t words = IsEarlierBlock(block) ? 4 : 5;
  // The position in this list is the id and FindOrCreateInputs keys its cache by it, so entries
  // must keep their places. For blocks 100, 200 and 300, selections that differ in the fifth word
  // alone are the same counter.
  for (size_t i = 0; i < sources.size(); ++i) {
    if (std::equal(sel.word, sel.word + words, sources[i].word)) return unsigned(i);
  }
  sources.push_back(sel);
  return unsigned(sources.size() - 1);
}
