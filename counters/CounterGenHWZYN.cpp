// Raw counters of the ZYN1 block layout (raw 0-306). Only the rows whose group and mask are
// documented are present; the numbers between them answer no block.
#include "CounterGenHWTable.h"

static constexpr uint32_t c_uZYN1Count = 307;

static constexpr SBlockRange c_asZYN1Blocks[] = {
    {10000, 0}, {11000, 76}, {14000, 138}, {12000, 176}, {13000, 235},
};

// {raw, group, mask, wholeMask}
static constexpr SBlockCounterRow c_asZYN1Rows[] = {
    // block 10000: group 0 holds all sixteen signals
    {0, 0, 0x8000, 1}, {1, 0, 0x4000, 1}, {2, 0, 0x2000, 1}, {3, 0, 0x1000, 1},
    {4, 0, 0x0800, 1}, {5, 0, 0x0400, 1}, {6, 0, 0x0200, 1}, {7, 0, 0x0100, 1},
    {8, 0, 0x0080, 1}, {9, 0, 0x0040, 1}, {10, 0, 0x0020, 1}, {11, 0, 0x0010, 1},
    {12, 0, 0x0008, 1}, {13, 0, 0x0004, 1}, {14, 0, 0x0002, 1}, {15, 0, 0x0001, 1},
    {16, 1, 0x0007, 1},
    {64, 7, 0x0004, 1}, {65, 7, 0x0002, 1},
    // block 11000: the five-bit fields of groups 1 to 10
    {92, 1, 0x001F, 1}, {93, 2, 0x001F, 1}, {94, 3, 0x001F, 1}, {95, 4, 0x001F, 1},
    {96, 5, 0x001F, 1}, {97, 6, 0x001F, 1}, {98, 7, 0x001F, 1}, {99, 8, 0x001F, 1},
    {100, 9, 0x001F, 1}, {101, 10, 0x001F, 1},
    {127, 13, 0x003C, 1}, {129, 13, 0x0001, 1},
    // block 14000
    {167, 6, 0x0010, 1}, {168, 6, 0x0008, 1},
    // block 12000
    {176, 0, 0x0020, 1}, {178, 0, 0x0008, 1}, {179, 0, 0x0004, 1},
    // block 13000
    {247, 1, 0x1000, 1}, {248, 1, 0x0800, 1}, {249, 1, 0x0400, 1}, {250, 1, 0x01FF, 1},
    {252, 2, 0x1000, 1}, {253, 2, 0x0800, 1}, {254, 2, 0x0400, 1},
    {279, 5, 0x0100, 1}, {280, 5, 0x0080, 1}, {281, 5, 0x0040, 1}, {282, 5, 0x0020, 1},
    {296, 8, 0x1000, 1}, {297, 8, 0x0800, 1}, {298, 8, 0x0400, 1}, {299, 8, 0x0200, 1},
    {300, 8, 0x0100, 1}, {301, 8, 0x0080, 1}, {302, 8, 0x0040, 1}, {303, 8, 0x0020, 1},
    {306, 10, 0x0001, 1},
};

static_assert(CounterGenRowsAscend(c_asZYN1Rows, c_uZYN1Count), "ZYN1 rows out of order");
static_assert(CounterGenRangesAscend(c_asZYN1Blocks, c_uZYN1Count), "ZYN1 blocks out of order");

EMOXSSBlock CounterGenSetupHWCounterZYN1(SMOXSSBlockCounter& counter, EZYN1RawCounter raw) {
  return CounterGenLookupBlockCounter(counter, raw, c_asZYN1Rows, std::size(c_asZYN1Rows),
                                      c_asZYN1Blocks, std::size(c_asZYN1Blocks));
}
