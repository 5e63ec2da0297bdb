// Abstract counter sources on the VYXF core, and the mapping the three earlier cores share:
// {source, raw counters in merge order}. The lists are the same on VYXF, VYXG and VYXK, each
// in its own raw table; VYXK leaves some sources out (CounterGenVYXK).
#include <iterator>

#include "CounterGen.h"
#include "CounterGenHWTable.h"
#include "CounterGenSourceMap.h"

static constexpr SCounterGenSourceMap c_asVYXSources[] = {
    {65, {313}},
    {66, {35}},
    {67, {331}},
    {69, {24}},
    {70, {23}},
    {71, {350}},
    {72, {352, 353}},
    {74, {322, 323}},
    {75, {338}},
    {77, {43}},
    {79, {380}},
    {81, {414}},
    {82, {429}},
    {83, {403}},
    {84, {44}},
    {85, {450}},
    {86, {445}},
    {88, {405}},
    {95, {29, 30}},
    {96, {31, 32}},
    {97, {3, 4}},
    {103, {306}},
    {104, {38, 39, 40, 41}},
    {108, {19}},
    {109, {360}},
    {110, {362}},
    {115, {22}},
    {141, {408}},
    {142, {409}},
    {143, {466}},
    {144, {456}},
    {148, {318, 317, 319}},
    {149, {378}},
    {150, {426, 427}},
    {151, {441}},
    {180, {406}},
    {181, {404}},
    {182, {473}},
    {214, {318}},
    {215, {317}},
    {216, {319}},
};

static_assert(CounterGenSourcesAscend(c_asVYXSources), "earlier-family sources out of order");

EMOXSSBlock CounterGenSetupCounterEarlier(SMOXSSExtendedCounter& counter, EAbstractSource source,
                                          EMOXSSBlock block, CounterGenExtendedRawFn raw) {
  const SCounterGenSourceMap* row =
      CounterGenFindSource(c_asVYXSources, std::size(c_asVYXSources), source);
  if (!row) return MOXSS_BLOCK_NONE;
  return CounterGenResolveSource(counter, *row, block, raw, CounterGenExtendedSum);
}

EMOXSSBlock CounterGenSetupCounterVYXF(SMOXSSExtendedCounter& counter, EAbstractSource source) {
  return CounterGenSetupCounterEarlier(
      counter, source, MOXSS_BLOCK_VYXF, [](SMOXSSExtendedCounter& c, uint32_t raw) {
        return CounterGenSetupHWCounterVYXF(c, EVYXFRawCounter(raw));
      });
}
