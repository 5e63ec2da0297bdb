// GPU core identification: later-family cores by their four-part core number, earlier-family
// cores by their model name; the capability table gives the numbers formulas multiply by.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "CounterGenHW.h"

// Eight values per row, in the order of EMOXScopeHWCap. The macro demands all eight, whereas a
// plain brace list that is one short would compile and fill the gap with 0, which reads as "not
// available".
#define MOX_CAPS(c0, c1, c2, c3, c4, c5, c6, c7) {c0, c1, c2, c3, c4, c5, c6, c7}

// The position of a row is its EMOXScopeHWName value, and CapabilityRow indexes by it without a
// search. The model text is also the key IdentifyByModel compares against, so changing one changes
// which names are recognised.
constexpr SCounterGenHWCapabilities c_asHWCapabilities[c_uCounterGenHWNames] = {
    {EMOXScopeHWName(0), "", "", MOX_CAPS(1, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(1), "Gaxa", "VYXB", MOX_CAPS(1, 2, 8, 1, 1, 1.0f / 6, 1.0f / 12, 0)},
    {EMOXScopeHWName(2), "Gaxa", "VYXC", MOX_CAPS(1, 2, 8, 1, 1, 1.0f / 6, 1.0f / 12, 0)},
    {EMOXScopeHWName(3), "Gaxa", "VYXD", MOX_CAPS(1, 2, 8, 2, 2, 1.0f / 6, 1.0f / 12, 0)},
    {EMOXScopeHWName(4), "Gaxa", "VYXE", MOX_CAPS(1, 4, 8, 2, 2, 1.0f / 6, 1.0f / 12, 0)},
    {EMOXScopeHWName(5), "Gaxb", "VYXF", MOX_CAPS(1, 4, 16, 2, 2, 0.2f, 1.0f / 9, 0)},
    {EMOXScopeHWName(6), "Gaxb", "VYXG", MOX_CAPS(1, 4, 16, 2, 2, 0.2f, 1.0f / 9, 0)},
    {EMOXScopeHWName(7), "Gaxa", "VYXH", MOX_CAPS(1, 4, 16, 2, 2, 1.0f / 6, 1.0f / 6, 0)},
    {EMOXScopeHWName(8), "Gaxb", "VYXK", MOX_CAPS(1, 8, 32, 2, 2, 1.0f / 6, 1.0f / 9, 0)},
    {EMOXScopeHWName(9), "Gaxa", "VYXA", MOX_CAPS(1, 1, 4, 1, 0.5f, 1.0f / 6, 1.0f / 24, 0)},
    {EMOXScopeHWName(10), "Gaxe", "ZYNAA", MOX_CAPS(1, 1, 16, 3.2f, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(11), "Gaxd", "ZYNAB", MOX_CAPS(1, 1, 32, 4, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(12), "Gaxd", "ZYNAC", MOX_CAPS(1, 1, 32, 4, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(13), "Gaxd", "ZYNAD", MOX_CAPS(1, 1, 32, 4, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(14), "Gaxd", "ZYNAE", MOX_CAPS(1, 1, 32, 4, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(15), "Gaxd", "ZYNAF", MOX_CAPS(1, 1, 32, 4, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(16), "Gaxf", "ZYNAG", MOX_CAPS(1, 1, 32, 4, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(17), "Gaxf", "ZYNAH", MOX_CAPS(1, 1, 32, 4, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(18), "Gaxf", "ZYNAJ", MOX_CAPS(1, 1, 32, 8, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(19), "Gaxf", "ZYNAK", MOX_CAPS(1, 1, 64, 12, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(20), "Gaxe", "ZYNAL", MOX_CAPS(1, 1, 16, 2, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(21), "Gaxe", "ZYNAM", MOX_CAPS(1, 1, 16, 2, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(22), "Gaxe", "ZYNAN", MOX_CAPS(1, 1, 16, 3.2f, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(23), "Gaxf", "ZYNAP", MOX_CAPS(1, 1, 32, 8, 0.5f, 0, 0, 0)},
    {EMOXScopeHWName(24), "Gaxc", "ZYNAQ", MOX_CAPS(1, 1, 4, 1, 0.5f, 1.0f / 6, 1.0f / 24, 0)},
    {EMOXScopeHWName(25), "Gaxe", "ZYNAR", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(26), "Gaxg", "ZYNAS", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(27), "Gaxg", "ZYNAT", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(28), "Gaxh", "ZYNAU", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(29), "Gaxh", "ZYNAV", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(30), "Gaxh", "ZYNAW", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(31), "Gaxh", "ZYNAX", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(32), "Gaxh", "ZYNAY", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(33), "Gaxk", "ZYNAZ", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
    {EMOXScopeHWName(34), "Gaxk", "ZYNBA", MOX_CAPS(0, 0, 0, 0, 0, 0, 0, 0)},
};

#undef MOX_CAPS

// Evaluated at compile time by the assertion below: a row inserted or moved without renumbering
// stops the build instead of giving a core its neighbour's capabilities.
static constexpr bool CapabilityRowsInOrder() {
  for (unsigned i = 0; i < c_uCounterGenHWNames; ++i) {
    if (c_asHWCapabilities[i].name != i) return false;
  }
  return true;
}

namespace {

// A core-number pattern {B, V, N, C}; 0 matches any value.
struct SBVNC {
  uint32_t b, v, n, c;
};

// The numbers are plain integers here and are cast to their enumerations when the core object is
// created. A name of 0 in a catch-all row means that the B is known but the model is not; config
// and layout still apply.
struct SCoreNumberRow {
  SBVNC pattern;
  uint32_t name;    // EMOXScopeHWName
  uint32_t config;  // EHWConfig
  uint32_t layout;  // EHWConfigCounterBlocks
};

// Tried in order, the first match wins: specific rows before the catch-all row of their B.
constexpr SCoreNumberRow cTable[] = {
    {{14, 0, 0, 0}, 25, 2, 0},  {{12, 0, 1, 46}, 21, 2, 0}, {{12, 0, 1, 0}, 20, 2, 0},
    {{5, 0, 1, 40}, 22, 2, 5},  {{5, 0, 1, 46}, 22, 2, 5},  {{5, 0, 1, 0}, 10, 2, 5},
    {{1, 0, 2, 3}, 12, 2, 4},   {{1, 0, 2, 30}, 12, 2, 4},  {{1, 0, 2, 0}, 11, 2, 4},
    {{1, 0, 4, 5}, 14, 2, 4},   {{1, 0, 4, 8}, 14, 2, 4},   {{1, 0, 4, 9}, 14, 2, 4},
    {{1, 0, 4, 10}, 14, 2, 4},  {{1, 0, 4, 12}, 14, 2, 4},  {{1, 0, 4, 18}, 14, 2, 4},
    {{1, 0, 4, 19}, 14, 2, 4},  {{1, 0, 4, 30}, 14, 2, 4},  {{1, 0, 4, 0}, 13, 2, 4},
    {{2, 0, 6, 0}, 15, 2, 4},   {{4, 0, 2, 30}, 16, 2, 6},  {{4, 0, 2, 0}, 17, 2, 6},
    {{4, 0, 4, 0}, 18, 2, 6},   {{4, 0, 6, 0}, 19, 2, 6},   {{6, 0, 4, 0}, 23, 3, 7},
    {{16, 0, 0, 0}, 26, 2, 0},  {{15, 0, 0, 0}, 27, 2, 5},  {{8, 0, 2, 0}, 28, 4, 8},
    {{8, 0, 4, 0}, 29, 4, 8},   {{8, 0, 6, 0}, 30, 4, 8},   {{8, 0, 8, 0}, 31, 4, 8},
    {{8, 0, 16, 0}, 32, 4, 8},  {{22, 0, 22, 0}, 33, 2, 5}, {{22, 0, 54, 0}, 34, 2, 5},
    {{1, 0, 0, 0}, 0, 2, 4},    {{2, 0, 0, 0}, 0, 2, 4},    {{3, 0, 0, 0}, 0, 2, 6},
    {{4, 0, 0, 0}, 0, 2, 6},    {{5, 0, 0, 0}, 0, 2, 5},    {{6, 0, 0, 0}, 0, 3, 7},
    {{7, 0, 0, 0}, 0, 2, 6},    {{12, 0, 0, 0}, 0, 2, 0},   {{14, 0, 0, 0}, 0, 2, 0},
    {{15, 0, 0, 0}, 0, 2, 5},   {{16, 0, 0, 0}, 0, 2, 0},   {{17, 0, 0, 0}, 0, 2, 5},
    {{18, 0, 0, 0}, 0, 2, 0},   {{19, 0, 0, 0}, 0, 2, 0},   {{22, 0, 0, 0}, 0, 2, 5},
    {{8, 0, 0, 0}, 0, 4, 8},    {{9, 0, 0, 0}, 0, 4, 8},    {{11, 0, 0, 0}, 0, 4, 8},
    {{13, 0, 0, 0}, 0, 4, 8},   {{10, 0, 0, 0}, 0, 5, 8},   {{23, 0, 0, 0}, 0, 5, 8},
    {{20, 0, 0, 0}, 0, 6, 0},   {{21, 0, 0, 0}, 0, 6, 0},
};
// Change the count together with the rows. It does not check their order: a catch-all row placed
// before a specific row of the same B would hide it.
static_assert(std::size(cTable) == 56, "the core-number table has 56 rows");

// Core numbers whose B offers no programmable counters.
constexpr uint32_t c_auPlainB[] = {12, 14, 16, 18};

// Earlier-family models with the first series' fixed groups, and the second series' models
// with their layouts.
constexpr uint32_t c_auGaxaModels[] = {1, 2, 3, 4, 7, 9, 24};
struct SGaxbModel {
  uint32_t name;
  uint32_t layout;
};
constexpr SGaxbModel c_asGaxbModels[] = {{5, 1}, {6, 2}, {8, 3}};

// Because 0 is the wildcard, a pattern cannot ask for a part that is 0; such a value is matched
// only by a 0 in the pattern.
bool FieldMatches(uint32_t pattern, uint32_t value) { return pattern == 0 || pattern == value; }

// One part of a core number as scanf's "%10u" reads it: blanks skipped, an optional sign,
// then digits within a field of ten characters, taken modulo 2^32; 0 when there are none.
uint32_t ReadCoreNumberPart(const char* p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // The sign counts towards the ten characters, so a signed part has at most nine digits.
  unsigned width = 10;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    --width;
  }
  // Ten digits reach 9999999999, more than 32 bits hold, so the sum is kept in 64 bits and reduced
  // afterwards: 4294967297 becomes 1.
  uint64_t value = 0;
  for (; width > 0 && *p >= '0' && *p <= '9'; --width, ++p) value = value * 10 + uint64_t(*p - '0');
  const uint32_t v = uint32_t(value);
  // Negation wraps as unsigned arithmetic does: "-1" gives 4294967295.
  return negative ? uint32_t(0u - v) : v;
}

// B, V, N and C of "ZYN<B>.<V>.<N>.<C>"; false when a dot is missing.
bool ReadCoreNumber(const char* name, SBVNC& out) {
  // The caller has already compared the three letters, so this stays within the string or on its
  // terminator.
  const char* p = name + 3;
  out.b = ReadCoreNumberPart(p);
  uint32_t* const rest[] = {&out.v, &out.n, &out.c};
  for (uint32_t* part : rest) {
    p = std::strchr(p, '.');
    // The parts read so far stay in out; the caller drops them and tries the name as a model
    // instead.
    if (!p) return false;
    ++p;
    *part = ReadCoreNumberPart(p);
  }
  return true;
}

template <size_t N>
bool Contains(const uint32_t (&list)[N], uint32_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// {1, 0, 2, 30} fails the row with C 3, matches the next one and becomes name 12, config 2, layout
// 4. {1, 0, 2, 7} passes both and ends at the row with C 0, name 11. V is 0 in every row, so it
// never decides.
CCounterGenHW* IdentifyLaterCore(SCounterGenData& data, const SBVNC& number) {
  // These zeros stay when no row matches, as for B 24; the core is then still created as a
  // CAbstractZYN.
  uint32_t name = 0, config = 0, layout = 0;
  for (const SCoreNumberRow& row : cTable) {
    if (FieldMatches(row.pattern.b, number.b) && FieldMatches(row.pattern.v, number.v) &&
        FieldMatches(row.pattern.n, number.n) && FieldMatches(row.pattern.c, number.c)) {
      name = row.name;
      config = row.config;
      layout = row.layout;
      break;
    }
  }
  // Tested on the number itself rather than the matched row, so it holds for specific and
  // catch-all rows alike.
  if (Contains(c_auPlainB, number.b)) {
    return new CCounterGenHW(data, EMOXScopeHWName(name), EHWConfig(config),
                             EHWConfigCounterBlocks(layout));
  }
  return new CAbstractZYN(data, EMOXScopeHWName(name), EHWConfig(config),
                          EHWConfigCounterBlocks(layout));
}

// The comparison is exact and case-sensitive. Names beginning with "ZYN" but lacking the three
// dots arrive here too: "ZYNAQ" is row 24 and gets the fixed groups of CAbstractGaxa.
CCounterGenHW* IdentifyByModel(SCounterGenData& data, unsigned flags, const char* name,
                               unsigned revision) {
  for (uint32_t i = 0; i < c_uCounterGenHWNames; ++i) {
    if (std::strcmp(c_asHWCapabilities[i].model, name) != 0) continue;
    const EMOXScopeHWName hw = EMOXScopeHWName(i);
    if (Contains(c_auGaxaModels, i)) {
      CAbstractGaxa* core = new CAbstractGaxa(data, hw, EHWConfig(1), EHWConfigCounterBlocks(0));
      // The constructor is not given the revision, so the group table is filled here, before the
      // caller can ask for a group.
      core->FillRegs(revision);
      return core;
    }
    for (const SGaxbModel& m : c_asGaxbModels) {
      if (m.name != i) continue;
      const EHWConfigCounterBlocks layout = EHWConfigCounterBlocks(m.layout);
      // Without the flag the core keeps its name and layout, so its capabilities can still be
      // looked up, but it offers no programmable blocks.
      if (flags & c_uCounterGenFlagExtended) return new CAbstractGaxb(data, hw, EHWConfig(1), layout);
      return new CCounterGenHW(data, hw, EHWConfig(1), layout);
    }
    // The model is in the table but in neither list, as with "ZYNAB", so it gets the same answer
    // as a name that was not found.
    break;
  }
  return new CCounterGenHW(data, MOXSCOPE_HW_NONE, EHWConfig(0), EHWConfigCounterBlocks(0));
}

}  // namespace

static_assert(CapabilityRowsInOrder(), "capability rows are indexed by their name");

// A full core number is looked up in cTable, any other name in the model column. Each path returns
// a new object, and a null or unrecognised name gives a plain core named MOXSCOPE_HW_NONE.
CCounterGenHW* CounterGenIDHW(SCounterGenData& data, unsigned flags, const char* name,
                              unsigned revision) {
  if (!name) return new CCounterGenHW(data, MOXSCOPE_HW_NONE, EHWConfig(0), EHWConfigCounterBlocks(0));
  SBVNC number{};
  // The order matters: the prefix test must succeed before ReadCoreNumber steps over three
  // characters.
  if (std::strncmp(name, "ZYN", 3) == 0 && ReadCoreNumber(name, number))
    return IdentifyLaterCore(data, number);
  return IdentifyByModel(data, flags, name, revision);
}

// Null for a name past the last row; both text functions then print "Moxcore " with nothing behind
// it.
static const SCounterGenHWCapabilities* CapabilityRow(EMOXScopeHWName name) {
  return name < c_uCounterGenHWNames ? &c_asHWCapabilities[name] : nullptr;
}

// For name 18 and four cores the buffer gets "Moxcore ZYNAJ", then "MP4" at offset 13. The result
// is then 3, the length of the suffix alone; with fewer than two cores it is 13.
int CounterGenDeviceVariant(char* buf, unsigned size, EMOXScopeHWName name, unsigned cores) {
  const SCounterGenHWCapabilities* row = CapabilityRow(name);
  int n = std::snprintf(buf, size, "Moxcore %s", row ? row->model : "");
  if (cores < 2 || n < 0) return n;
  // Appended behind what was written; a text cut short at the end of the buffer stays so.
  const unsigned used = unsigned(n) < size ? unsigned(n) : (size ? size - 1 : 0);
  // With size 10 the first text is cut to "Moxcore Z", used is 9 and the one byte left takes only
  // the terminator. With size 0 nothing is written and buf is passed on without an offset.
  return std::snprintf(size ? buf + used : buf, size - used, "MP%u", cores);
}

// As snprintf defines it, the result is the length of the whole text even when the buffer was too
// small, so a value of size or more means it was cut.
int CounterGenDeviceSeries(char* buf, unsigned size, EMOXScopeHWName name) {
  const SCounterGenHWCapabilities* row = CapabilityRow(name);
  return std::snprintf(buf, size, "Moxcore %s", row ? row->series : "");
}
