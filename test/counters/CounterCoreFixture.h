// A counter library instance with an identified core, freed in the order its owner frees it.
#pragma once

#include <memory>
#include <vector>

#include "CounterGen.h"
#include "CounterGenHW.h"

struct SCounterCore {
  SCounterGenData* data = CounterGenInitialise();
  std::unique_ptr<CCounterGenHW> hw;
  std::vector<SCounterGenBlock> blocks;  // the object keeps a pointer to these

  SCounterCore() = default;
  SCounterCore(const char* name, unsigned flags = 0, unsigned revision = 0,
               std::vector<SCounterGenBlock> coreBlocks = {})
      : blocks(std::move(coreBlocks)) {
    hw.reset(CounterGenIDHW(*data, flags, name, revision));
    hw->InitialiseCGHW(blocks.empty() ? nullptr : blocks.data(), unsigned(blocks.size()));
  }
  ~SCounterCore() {
    CounterGenDeinitialise(&data);
    hw.reset();
  }

  CAbstractProgrammable& Programmable() { return *hw->GetProgrammable(); }
  const SCounterGenInput& Input(unsigned id) const { return data->inputs.at(id); }
};

// Later-family blocks of one layout: ids first, first + 1000, ..., last.
inline std::vector<SCounterGenBlock> LaterBlocks(uint32_t first, uint32_t last, uint32_t instances,
                                                 uint32_t slots) {
  std::vector<SCounterGenBlock> blocks;
  for (uint32_t b = first; b <= last; b += 1000) blocks.push_back({b, instances, slots});
  return blocks;
}
