// Abstract counter sources on the ZYN1 block layout: {source, block, raw counters in merge
// order}. Sources not listed have no counter on this layout.
#include <iterator>

#include "CounterGen.h"
#include "CounterGenHWTable.h"
#include "CounterGenSourceMap.h"

// Turns an abstract source into a ZYN1 counter record: the source is looked up in this constant
// table and its row is resolved through CounterGenSetupHWCounterZYN1. A single raw counter is
// taken over as the raw table answers it, while a longer list is merged step by step with
// CounterGenBlockSum. Source 148, for instance, fills the record from raw counter 2 and then
// merges 3 and 1 into it.
static constexpr SCounterGenSourceMap c_asZYN1Sources[] = {
    {65, 11000, {129}},
    {66, 10000, {14}},
    {67, 10000, {46}},
    {69, 10000, {67}},
    {70, 10000, {17}},
    {72, 10000, {64, 65}},
    {83, 14000, {148}},
    {84, 14000, {153}},
    {86, 14000, {164}},
    {88, 14000, {152}},
    {103, 10000, {0}},
    {104, 13000, {274}},
    {108, 11000, {79}},
    {113, 13000, {275}},
    {114, 10000, {63}},
    {115, 11000, {78}},
    {116, 12000, {226}},
    {117, 12000, {179, 178}},
    {119, 13000, {247, 248, 249}},
    {120, 13000, {247}},
    {121, 13000, {248}},
    {122, 13000, {249}},
    {123, 13000, {252, 253, 254}},
    {124, 13000, {252}},
    {125, 13000, {253}},
    {126, 13000, {254}},
    {127, 13000, {282}},
    {128, 13000, {281}},
    {129, 13000, {279}},
    {130, 13000, {278}},
    {131, 13000, {277}},
    {132, 13000, {276}},
    {133, 13000, {303, 302, 301, 300}},
    {134, 13000, {299, 298, 297, 296}},
    {135, 13000, {304}},
    {136, 13000, {255}},
    {138, 13000, {242}},
    {139, 13000, {238}},
    {140, 13000, {294}},
    {141, 14000, {151}},
    {142, 14000, {144}},
    {143, 11000, {113}},
    {144, 11000, {104}},
    {145, 13000, {268}},
    {146, 13000, {270}},
    {147, 13000, {269}},
    {148, 10000, {2, 3, 1}},
    {149, 10000, {25}},
    {150, 14000, {168, 167}},
    {151, 14000, {163}},
    {180, 14000, {154}},
    {181, 14000, {138}},
    {182, 11000, {76}},
    {183, 11000, {92}},
    {184, 11000, {93}},
    {185, 11000, {94}},
    {186, 11000, {95}},
    {187, 11000, {96}},
    {188, 11000, {97}},
    {189, 11000, {98}},
    {190, 11000, {99}},
    {191, 11000, {100}},
    {192, 11000, {101}},
    {193, 11000, {88}},
    {194, 11000, {89}},
    {209, 13000, {280}},
    {210, 13000, {280, 279, 282, 281}},
    {211, 13000, {273}},
    {212, 13000, {272}},
    {213, 13000, {271}},
    {214, 10000, {2}},
    {215, 10000, {3}},
    {216, 10000, {1}},
    {217, 13000, {251}},
    {218, 11000, {137}},
};

// A misplaced or repeated source could make the binary search miss rows without any error at run
// time, so the build checks the order, and also that no raw list is empty.
static_assert(CounterGenSourcesAscend(c_asZYN1Sources), "ZYN1 sources out of order");

EMOXSSBlock CounterGenSetupCounterZYN(SMOXSSBlockCounter& counter, EAbstractSource source) {
  const SCounterGenSourceMap* row =
      CounterGenFindSource(c_asZYN1Sources, std::size(c_asZYN1Sources), source);
  // The record is still untouched here, whereas a failed merge leaves it partly filled.
  if (!row) return MOXSS_BLOCK_NONE;
  // The row's block matters only for lists: source 117 needs raw counters 179 and 178 both to
  // answer 12000, while a one-entry row returns the block that the raw table reports.
  return CounterGenResolveSource(
      counter, *row, EMOXSSBlock(row->block),
      [](SMOXSSBlockCounter& c, uint32_t raw) { return CounterGenSetupHWCounterZYN1(c, EZYN1RawCounter(raw)); },
      CounterGenBlockSum);
}
