// Abstract counter sources on the ZYN3 block layout: {source, block, raw counters in merge
// order}. Sources not listed have no counter on this layout.
#include <iterator>

#include "CounterGen.h"
#include "CounterGenHWTable.h"
#include "CounterGenSourceMap.h"

// Finds the counter record that measures an abstract source on ZYN3, from a constant table
// searched by source and the raw table behind CounterGenSetupHWCounterZYN3. A row with several raw
// counters succeeds only if all of them answer the row's block and CounterGenBlockSum accepts each
// merge. Source 216 uses the full list length of five: raw counter 69 fills the record, then 66,
// 63, 60 and 57 are merged into it, all in block 100000.
static constexpr SCounterGenSourceMap c_asZYN3Sources[] = {
    {65, 101000, {369}},
    {66, 100000, {1}},
    {67, 101000, {350}},
    {69, 100000, {68, 65}},
    {70, 101000, {341}},
    {72, 100000, {55, 52, 54, 51}},
    {83, 101000, {256}},
    {84, 101000, {257}},
    {86, 101000, {316}},
    {88, 101000, {306}},
    {103, 101000, {319}},
    {104, 104000, {574}},
    {108, 101000, {365}},
    {113, 104000, {578}},
    {114, 100000, {81}},
    {115, 101000, {366}},
    {116, 103000, {414}},
    {117, 103000, {382, 381}},
    {119, 104000, {504, 505, 506}},
    {120, 104000, {504}},
    {121, 104000, {505}},
    {122, 104000, {506}},
    {123, 104000, {509, 510, 511, 582}},  // different groups: never merges
    {124, 104000, {509}},
    {125, 104000, {510}},
    {126, 104000, {511}},
    {127, 104000, {553}},
    {128, 104000, {554}},
    {129, 104000, {556}},
    {130, 104000, {529, 530}},  // different groups: never merges
    {131, 104000, {532, 534}},  // different groups: never merges
    {132, 104000, {533, 535}},  // different groups: never merges
    {133, 104000, {560, 559, 558, 557}},
    {134, 104000, {564, 563, 562, 561}},
    {135, 104000, {568}},
    {137, 104000, {507}},
    {138, 104000, {499}},
    {139, 104000, {492}},
    {140, 104000, {579}},
    {141, 101000, {243}},
    {142, 101000, {269, 266, 263, 260}},
    {143, 105000, {594}},
    {144, 105000, {598}},
    {145, 104000, {577}},
    {146, 104000, {575}},
    {147, 104000, {576}},
    {149, 100000, {143, 141, 139, 137, 135}},
    {150, 101000, {253, 252}},
    {151, 101000, {312}},
    {153, 104000, {512}},
    {154, 101000, {320, 321}},
    {180, 101000, {307}},
    {181, 101000, {310}},
    {182, 105000, {599}},
    {183, 102000, {161}},
    {184, 102000, {160}},
    {185, 102000, {163}},
    {186, 102000, {162}},
    {187, 102000, {165}},
    {188, 102000, {164}},
    {189, 102000, {167}},
    {190, 102000, {166}},
    {191, 102000, {169}},
    {192, 102000, {168}},
    {193, 102000, {190}},
    {194, 102000, {191}},
    {199, 104000, {532}},
    {200, 104000, {533}},
    {201, 104000, {534}},
    {202, 104000, {535}},
    {203, 104000, {536}},
    {204, 104000, {537}},
    {209, 104000, {555}},
    {210, 104000, {555, 556, 553, 554}},
    {211, 104000, {543}},
    {212, 104000, {542}},
    {213, 104000, {541}},
    {214, 101000, {320}},
    {215, 101000, {321}},
    {216, 100000, {69, 66, 63, 60, 57}},
    {217, 104000, {508}},
    {218, 102000, {184}},
};

// A new row has to go in at its source number, not at the end of the table, or the build stops
// here.
static_assert(CounterGenSourcesAscend(c_asZYN3Sources), "ZYN3 sources out of order");

// The returned block decides whether the record may be used. For source 131, raw counter 532 is
// already written when the merge of 534 is refused, so MOXSS_BLOCK_NONE comes back with a filled
// record; the two stay available one at a time as sources 199 and 201.
EMOXSSBlock CounterGenSetupCounterZYN3(SMOXSSBlockCounter& counter, EAbstractSource source) {
  const SCounterGenSourceMap* row =
      CounterGenFindSource(c_asZYN3Sources, std::size(c_asZYN3Sources), source);
  if (!row) return MOXSS_BLOCK_NONE;
  // The resolver is shared between layouts and passes plain integers, so the lambda gives the
  // number its ZYN3 type.
  return CounterGenResolveSource(
      counter, *row, EMOXSSBlock(row->block),
      [](SMOXSSBlockCounter& c, uint32_t raw) { return CounterGenSetupHWCounterZYN3(c, EZYN3RawCounter(raw)); },
      CounterGenBlockSum);
}
