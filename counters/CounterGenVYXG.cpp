// Abstract counter sources on the VYXG core: the earlier cores' shared mapping in block 200.
#include "CounterGenHWTable.h"
#include "CounterGenSourceMap.h"

EMOXSSBlock CounterGenSetupCounterVYXG(SMOXSSExtendedCounter& counter, EAbstractSource source) {
  return CounterGenSetupCounterEarlier(
      counter, source, MOXSS_BLOCK_VYXG, [](SMOXSSExtendedCounter& c, uint32_t raw) {
        return CounterGenSetupHWCounterVYXG(c, EVYXGRawCounter(raw));
      });
}
