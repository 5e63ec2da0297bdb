// Raw counters of the ZYN3 block layout (raw 0-636). Only the rows whose group and mask are
// documented are present; the numbers between them answer no block.
#include "CounterGenHWTable.h"

static constexpr uint32_t c_uZYN3Count = 637;

static constexpr SBlockRange c_asZYN3Blocks[] = {
    {100000, 0},   {102000, 160}, {101000, 239},
    {103000, 374}, {104000, 489}, {105000, 591},
};

// {raw, group, mask, wholeMask}
static constexpr SBlockCounterRow c_asZYN3Rows[] = {
    // block 100000
    {0, 0, 0x0400, 1},
    {51, 3, 0x0010, 1}, {52, 3, 0x0008, 1}, {54, 3, 0x0002, 1}, {55, 3, 0x0001, 1},
    {57, 4, 0x2000, 1}, {60, 4, 0x0400, 1}, {63, 4, 0x0080, 1}, {65, 4, 0x0020, 1},
    {66, 4, 0x0010, 1}, {68, 4, 0x0004, 1}, {69, 4, 0x0002, 1},
    {135, 11, 0x0200, 1}, {137, 11, 0x0080, 1}, {139, 11, 0x0020, 1}, {141, 11, 0x0008, 1},
    {143, 11, 0x0002, 1},
    // block 101000: in groups 11, 13, 15 and 17 the 0x003F field comes before 0x3F00
    {252, 4, 0x0008, 1}, {253, 4, 0x0004, 1},
    {260, 7, 0x0200, 1}, {263, 7, 0x0040, 1}, {266, 7, 0x0008, 1}, {269, 7, 0x0001, 1},
    {286, 11, 0xFF00, 1}, {287, 11, 0x003F, 1}, {288, 11, 0x3F00, 1},
    {307, 20, 0xFFFF, 1},
    {320, 33, 0x0400, 1}, {321, 33, 0x0200, 1},
    // block 103000: two-bit fields from the top
    {374, 0, 0xC000, 1}, {375, 0, 0x3000, 1}, {376, 0, 0x0C00, 1}, {377, 0, 0x0300, 1},
    {378, 0, 0x00C0, 1},
    {381, 0, 0x0008, 1}, {382, 0, 0x0004, 1},
    // block 104000
    {504, 1, 0x1000, 1}, {505, 1, 0x0800, 1}, {506, 1, 0x0400, 1},
    {512, 2, 0x007F, 0},  // seven signals counted together
    {553, 11, 0x0008, 1}, {554, 11, 0x0004, 1}, {555, 11, 0x0002, 1}, {556, 11, 0x0001, 1},
    {557, 12, 0x0080, 1}, {558, 12, 0x0040, 1}, {559, 12, 0x0020, 1}, {560, 12, 0x0010, 1},
    {561, 12, 0x0008, 1}, {562, 12, 0x0004, 1}, {563, 12, 0x0002, 1}, {564, 12, 0x0001, 1},
    // block 105000
    {636, 7, 0x0001, 1},
};

static_assert(CounterGenRowsAscend(c_asZYN3Rows, c_uZYN3Count), "ZYN3 rows out of order");
static_assert(CounterGenRangesAscend(c_asZYN3Blocks, c_uZYN3Count), "ZYN3 blocks out of order");

EMOXSSBlock CounterGenSetupHWCounterZYN3(SMOXSSBlockCounter& counter, EZYN3RawCounter raw) {
  return CounterGenLookupBlockCounter(counter, raw, c_asZYN3Rows, std::size(c_asZYN3Rows),
                                      c_asZYN3Blocks, std::size(c_asZYN3Blocks));
}
