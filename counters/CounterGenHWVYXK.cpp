// Raw counters of the VYXK core (raw 0-2070, block 300). Only the rows whose fields are
// documented are present; the numbers between them answer no block. This source is also
// delivered compiled alone, so it uses nothing but its header's inline lookup.
#include "CounterGenHWTable.h"

static constexpr uint32_t c_uVYXKCount = 2071;

// {raw, register, first bit, extra bits, bit union}
static constexpr SExtendedCounterRow c_asVYXKRows[] = {
#define MOX_VYX_ROW(raw, group, first, extra, sum) {raw, group, first, extra, sum},
#define MOX_VYX_ROW_WIDER_ON_VYXK(raw, group, first, extra, sum) \
  {raw, group, first, extra + 1, sum},
#include "CounterGenHWVYXFRows.inc"
#undef MOX_VYX_ROW_WIDER_ON_VYXK
#undef MOX_VYX_ROW
    // from here on VYXF's registers differ
    {541, 57, 0, 1, 1},
    {2070, 249, 31, 0, 0},
};

static_assert(CounterGenRowsAscend(c_asVYXKRows, c_uVYXKCount), "VYXK rows out of order");

EMOXSSBlock CounterGenSetupHWCounterVYXK(SMOXSSExtendedCounter& counter, EVYXKRawCounter raw) {
  return CounterGenLookupExtendedCounter(counter, raw, c_asVYXKRows, std::size(c_asVYXKRows),
                                         MOXSS_BLOCK_VYXK);
}
