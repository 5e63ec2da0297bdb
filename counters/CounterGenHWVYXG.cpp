// Raw counters of the VYXG core: VYXF's rows in VYXG's block 200.
#include "CounterGenHWTable.h"

EMOXSSBlock CounterGenSetupHWCounterVYXG(SMOXSSExtendedCounter& counter, EVYXGRawCounter raw) {
  return CounterGenSetupHWCounterVYXF(counter, EVYXFRawCounter(uint32_t(raw))) == MOXSS_BLOCK_VYXF
             ? MOXSS_BLOCK_VYXG
             : MOXSS_BLOCK_NONE;
}
