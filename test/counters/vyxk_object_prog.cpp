// Linked with the delivered CounterGenHWVYXK object and nothing else of the library: the
// object must resolve on its own and give the VYXK table's rows.
#include <cstdio>
#include <cstring>

#include "CounterGenHWTable.h"

// Calls the counter setup function directly for four raw values that have a row and for 2071,
// which must answer no block. Each check adds to one of two totals, and a failure total above zero
// makes the exit status 1.
static int g_failed = 0;
static int g_passed = 0;

static void Check(const char* what, bool ok) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAILED: %s\n", what);
  }
}

static bool Row(uint32_t raw, uint32_t group, uint32_t first, uint32_t extra, uint32_t sum) {
  // All-ones start values keep a field the call does not write from passing as an expected 0.
  SMOXSSExtendedCounter c = {~0u, ~0u, ~0u, ~0u};
  return CounterGenSetupHWCounterVYXK(c, EVYXKRawCounter(raw)) == MOXSS_BLOCK_VYXK &&
         c.group == group && c.firstBit == first && c.extraBits == extra && c.bitUnion == sum;
}

int main() {
  Check("raw 0 is register 0, bit 0", Row(0, 0, 0, 0, 0));
  Check("raw 493 is fourteen extra bits wide", Row(493, 52, 17, 14, 0));
  Check("raw 541 is register 57, bits 0 and 1 summed", Row(541, 57, 0, 1, 1));
  Check("raw 2070 is register 249, bit 31", Row(2070, 249, 31, 0, 0));

  SMOXSSExtendedCounter c = {1, 2, 3, 4};
  // Four different start values let the byte compare notice a write to the record.
  const SMOXSSExtendedCounter before = c;
  Check("raw 2071 answers no block",
        CounterGenSetupHWCounterVYXK(c, EVYXKRawCounter(2071)) == MOXSS_BLOCK_NONE);
  Check("raw 2071 leaves the record", std::memcmp(&c, &before, sizeof c) == 0);

  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
