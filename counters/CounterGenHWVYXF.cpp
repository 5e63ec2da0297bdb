// Raw counters of the VYXF core (raw 0-1304, block 100). Only the rows whose fields are
// documented are present; the numbers between them answer no block.
#include "CounterGenHWTable.h"

static constexpr uint32_t c_uVYXFCount = 1305;

// {raw, register, first bit, extra bits, bit union}
static constexpr SExtendedCounterRow c_asVYXFRows[] = {
#define MOX_VYX_ROW(raw, group, first, extra, sum) {raw, group, first, extra, sum},
#define MOX_VYX_ROW_WIDER_ON_VYXK MOX_VYX_ROW
#include "CounterGenHWVYXFRows.inc"
#undef MOX_VYX_ROW_WIDER_ON_VYXK
#undef MOX_VYX_ROW
    // from here on VYXK's registers differ
    {541, 64, 6, 1, 1},
    {591, 69, 13, 17, 0},
    {1304, 122, 12, 0, 0},
};

static_assert(CounterGenRowsAscend(c_asVYXFRows, c_uVYXFCount), "VYXF rows out of order");

EMOXSSBlock CounterGenSetupHWCounterVYXF(SMOXSSExtendedCounter& counter, EVYXFRawCounter raw) {
  return CounterGenLookupExtendedCounter(counter, raw, c_asVYXFRows, std::size(c_asVYXFRows),
                                         MOXSS_BLOCK_VYXF);
}
