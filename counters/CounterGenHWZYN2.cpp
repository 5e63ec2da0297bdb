// Raw counters of the ZYN2 block layout (raw 0-885). Only the rows whose group and mask are
// documented are present; the numbers between them answer no block.
#include "CounterGenHWTable.h"

static constexpr uint32_t c_uZYN2Count = 886;

static constexpr SBlockRange c_asZYN2Blocks[] = {
    {20000, 0},   {21000, 77},  {24000, 114}, {25000, 229}, {22000, 266}, {23000, 435},
    {28000, 543}, {26000, 614}, {27000, 727}, {29000, 825}, {30000, 878},
};

// {raw, group, mask, wholeMask}
static constexpr SBlockCounterRow c_asZYN2Rows[] = {
    // block 20000
    {0, 0, 0x0800, 1}, {1, 0, 0x0400, 1}, {2, 0, 0x0200, 1},
    {51, 10, 0x0004, 1}, {52, 10, 0x0002, 1},
    // block 24000: two five-bit fields per group, high field first
    {114, 0, 0x03E0, 1}, {115, 0, 0x001F, 1},
    // block 25000
    {242, 4, 0x0008, 1}, {243, 4, 0x0004, 1},
    // block 22000
    {268, 0, 0x0008, 1}, {269, 0, 0x0004, 1},
    // block 23000
    {452, 1, 0x1000, 1}, {453, 1, 0x0800, 1}, {454, 1, 0x0400, 1}, {455, 1, 0x03FF, 1},
    {456, 2, 0x1000, 1}, {457, 2, 0x0800, 1},
    {459, 2, 0x0200, 1}, {460, 2, 0x0100, 1}, {461, 2, 0x0080, 1},
    {462, 2, 0x007F, 0},  // seven signals counted together
    {501, 11, 0x0008, 1}, {502, 11, 0x0004, 1}, {503, 11, 0x0002, 1}, {504, 11, 0x0001, 1},
    {505, 12, 0x0080, 1}, {506, 12, 0x0040, 1}, {507, 12, 0x0020, 1}, {508, 12, 0x0010, 1},
    {509, 12, 0x0008, 1}, {510, 12, 0x0004, 1}, {511, 12, 0x0002, 1}, {512, 12, 0x0001, 1},
    // block 30000
    {878, 0, 0xFF00, 1},
    {885, 2, 0x0001, 1},
};

static_assert(CounterGenRowsAscend(c_asZYN2Rows, c_uZYN2Count), "ZYN2 rows out of order");
static_assert(CounterGenRangesAscend(c_asZYN2Blocks, c_uZYN2Count), "ZYN2 blocks out of order");

EMOXSSBlock CounterGenSetupHWCounterZYN2(SMOXSSBlockCounter& counter, EZYN2RawCounter raw) {
  return CounterGenLookupBlockCounter(counter, raw, c_asZYN2Rows, std::size(c_asZYN2Rows),
                                      c_asZYN2Blocks, std::size(c_asZYN2Blocks));
}
