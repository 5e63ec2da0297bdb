// Abstract counter sources on the VYXK core: the earlier cores' shared mapping in block 300,
// without the sources VYXK does not count.
#include <algorithm>
#include <iterator>

#include "CounterGenHWTable.h"
#include "CounterGenSourceMap.h"

static constexpr uint32_t c_auVYXKUnmapped[] = {95, 96, 97};

EMOXSSBlock CounterGenSetupCounterVYXK(SMOXSSExtendedCounter& counter, EAbstractSource source) {
  if (std::find(std::begin(c_auVYXKUnmapped), std::end(c_auVYXKUnmapped), uint32_t(source)) !=
      std::end(c_auVYXKUnmapped))
    return MOXSS_BLOCK_NONE;
  return CounterGenSetupCounterEarlier(
      counter, source, MOXSS_BLOCK_VYXK, [](SMOXSSExtendedCounter& c, uint32_t raw) {
        return CounterGenSetupHWCounterVYXK(c, EVYXKRawCounter(raw));
      });
}
