// The exported MOXScope functions: the handle, which derived counters each group shows, and
// the evaluation of one reading.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "MOXScopeImpl.h"
#include "trace/links/ToPrintf.h"

namespace {

// The abstract sources of the standard inputs, in input order.
constexpr EAbstractSource c_aeStandardSources[c_uMOXScopeStandardInputs] = {
    EAbstractSource(5),   EAbstractSource(7),   EAbstractSource(11),  EAbstractSource(16),
    EAbstractSource(26),  EAbstractSource(27),  EAbstractSource(28),  EAbstractSource(223),
    EAbstractSource(226), EAbstractSource(22),  EAbstractSource(23),  EAbstractSource(24),
    EAbstractSource(219), EAbstractSource(222), EAbstractSource(227),
};
// The cores whose intervals the standard inputs count: event counts, then busy times.
constexpr EMOXScopeCoreType c_aeStandardCores[] = {MOXSCOPE_CORE_TILER, MOXSCOPE_CORE_RENDERER,
                                                   MOXSCOPE_CORE_2D, MOXSCOPE_CORE_COMPUTE,
                                                   MOXSCOPE_CORE_TDM};
// Inputs 0 to 3 take the elapsed time, the GPU cycles, the latest GPU time and the frames. Inputs
// 4 to 8 then take one event count per entry of c_aeStandardCores, 9 to 13 the busy times in the
// same core order, and 14 the SPM busy time. These offsets must move together with
// c_aeStandardSources and the core list.
constexpr unsigned c_uFirstEventInput = 4;
constexpr unsigned c_uFirstBusyInput = 9;
constexpr unsigned c_uSpmBusyInput = 14;

// Indexed by the standardCounter argument. A text must equal an output's name exactly, because
// FindCounter compares with strcmp.
const char* const c_apszStandardCounters[] = {
    "Frames per second (FPS)",  "2D active",
    "Renderer active",          "Tiler active",
    "Compute active",           "Processing load: pixel",
    "Processing load: vertex",  "Processing load: compute",
};

constexpr const char* c_pszDescription = "MOXScopeDeveloper v14.143";

// Replaces whatever the input held and leaves its count at 0, unlike
// MOXScopeReadCounters_DoCalcFillCounters, which adds to it.
void SetStandardInput(SFloatValidated& input, float value) { input = {value, 0, true}; }

// Records r = 0 .. G: which outputs are valid with the standard inputs, the group's inputs
// (r > 0) and the custom inputs set. First pass counts, second fills. An output that lacks a
// source or capability on this core is in no record: its missing sources read another input,
// so its values would look measured.
void DiscoverGroups(SMOXScopeImplData& h) {
  const unsigned outputs = CounterGenGetOutputCount(*h.m_counterGenData);
  const unsigned groups = h.m_counterGenHW->GetGroupNum();
  // Both passes must set up the same inputs: pass 1 writes into arrays sized by pass 0 without a
  // further bounds check.
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned r = 0; r <= groups; ++r) {
      MOXScopeReadCounters_DoCalcInit(h);
      // The results are read here for their validity alone, so the 1.0 values need not make sense
      // as measurements.
      for (uint32_t id : h.m_standardInputs) SetStandardInput(h.m_inputs[id], 1.0f);
      if (r > 0) {
        unsigned count = 0;
        // Record r stands for group r - 1, since record 0 holds the outputs that need no group. A
        // null list counts as empty.
        const unsigned* ids = h.m_counterGenHW->GetGroupInputs(count, r - 1);
        MOXScopeReadCounters_DoCalcFillCounters(h, nullptr, ids, ids ? count : 0);
      }
      if (h.m_pfnSetCustomCounters)
        MOXScopeReadCounters_DoCalcFillCounters(h, nullptr, h.m_customInputs.data(),
                                                uint32_t(h.m_customInputs.size()));
      CounterGenCalc(h.m_results.get(), h.m_calcStack, *h.m_counterGenData, h.m_inputs.data());
      SMOXScopeGroupOutputs& record = h.m_groupOutputs[r];
      int32_t n = 0;
      for (unsigned o = 0; o < outputs; ++o) {
        if (!h.m_results[o].valid || !CounterGenGetOutput(*h.m_counterGenData, o)->available)
          continue;
        // Record 0 comes first and marks its outputs, so that the later records leave them out. A
        // reading joins record 0 with one group's record and therefore gives no output twice.
        if (r == 0) {
          h.m_outputInEveryGroup[o] = true;
        } else if (h.m_outputInEveryGroup[o]) {
          continue;
        }
        if (pass == 1) record.outputs[n] = o;
        ++n;
      }
      if (pass == 0) {
        record.count = n;
        record.outputs.reset(new uint32_t[std::max(n, 1)]);
      }
    }
  }
}

}  // namespace

// The base constructor has already made m_counterGenData, so the standard inputs get their ids
// here, before any core is identified. Later code reaches these inputs through the kept ids.
SMOXScopeImplData::SMOXScopeImplData() {
  for (unsigned i = 0; i < c_uMOXScopeStandardInputs; ++i) {
    unsigned id = 0;
    CounterGenAddInputsFromAbstract(*m_counterGenData, id, c_aeStandardSources[i]);
    m_standardInputs[i] = id;
  }
}

SMOXScopeImplData::~SMOXScopeImplData() { MOXTimeFree(m_time); }

// Sizes the array to the present input count as well as clearing it, because inputs may have been
// added since the last calculation. It must run before any input is set.
void MOXScopeReadCounters_DoCalcInit(SMOXScopeImplData& h) {
  h.m_inputs.assign(CounterGenGetInputCount(*h.m_counterGenData), SFloatValidated{0.0f, 0, false});
}

// Adds rather than assigns, so several counter slots may feed one input: two slots with the same
// id reading 100 and 40 give value 140 and count 2. Null values add 1.0 per slot, which
// DiscoverGroups uses to mark inputs as present.
void MOXScopeReadCounters_DoCalcFillCounters(SMOXScopeImplData& h, const uint32_t* values,
                                             const uint32_t* inputIndices, uint32_t n) {
  if (!inputIndices) return;
  for (uint32_t i = 0; i < n; ++i) {
    // An id the core could not give an input to takes no value.
    if (inputIndices[i] >= h.m_inputs.size()) continue;
    SFloatValidated& input = h.m_inputs[inputIndices[i]];
    input.value += values ? float(values[i]) : 1.0f;
    ++input.count;
    input.valid = true;
  }
}

// The index counts just the definitions a reading of this group would contain, so it can be used
// directly on reading->values. With definitions of groups -1, -1, 0, 1, the last one is found for
// group 1 at index 2, not 3, as the group 0 entry is skipped.
int32_t FindCounter(uint32_t count, const SMOXScopeCounterDef* definitions, uint32_t group,
                    const char* name) {
  if (!definitions || !name) return -1;
  uint32_t index = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const SMOXScopeCounterDef& d = definitions[i];
    if (d.group != int32_t(group) && d.group != -1) continue;
    if (d.name && std::strcmp(d.name, name) == 0) {
      ToPrintf(nullptr, "\"%s\" found: index %u\n", name, index);
      return int32_t(index);
    }
    ++index;
  }
  return -1;
}

// Takes the clock as a parameter and stores it for all later interval measurements. The handle is
// set at the very end, so a caller sees either a complete object or null.
uint32_t MOXScopeInitialiseOnClock(SMOXScopeImplData** handle, uint32_t (*clock)(SMOXTime*)) {
  if (!handle) return MOXSCOPEEX_NO_LIBRARY;
  *handle = nullptr;
  auto* h = new SMOXScopeImplData;
  h->m_time = MOXTimeAlloc();
  h->m_getTimeUs = clock;
  const uint32_t result = h->MOXScopeExInitialise(nullptr);
  if (result != MOXSCOPEEX_OK) {
    // The destructor copes with an object whose initialisation stopped part way, so one delete
    // releases whatever was made so far.
    delete h;
    return result;
  }
  if (h->m_pfnSetTimingEnables) h->m_pfnSetTimingEnables(h->m_connection, MOXSS_TIMING_ALL);
  if (h->m_pfnSetCustomCounters) {
    unsigned count = 0;
    const EMOXSSCustomCounters* list = h->m_counterGenHW->GetGroupCustom(count);
    if (!list) count = 0;
    h->m_pfnSetCustomCounters(h->m_connection, list, count);
    // The ids are stored in the order of the list given to the services. MOXScopeReadCounters
    // relies on this when it pairs them with the values at the end of a delivery.
    for (unsigned i = 0; i < count; ++i) {
      unsigned id = 0;
      CounterGenAddInputsFromCustom(*h->m_counterGenData, id,
                                    CgCustomCounterFromMOXSSCustomCounter(list[i]));
      h->m_customInputs.push_back(id);
    }
  }
  const unsigned outputs = CounterGenGetOutputCount(*h->m_counterGenData);
  // One record per group, plus record 0 for the outputs that every group has.
  h->m_groupOutputs.reset(new SMOXScopeGroupOutputs[h->m_counterGenHW->GetGroupNum() + 1]);
  h->m_results.reset(new SFloatValidated[std::max(outputs, 1u)]());
  h->m_outputInEveryGroup.reset(new bool[std::max(outputs, 1u)]());
  // Needs the custom inputs and the three arrays above, and leaves its trial results in m_results
  // until the first reading overwrites them.
  DiscoverGroups(*h);
  // The first reading covers the time since now; the clock is far from 0 on a running system.
  h->m_lastReadTimeUs = h->m_getTimeUs(h->m_time);
  *handle = h;
  return MOXSCOPEEX_OK;
}

extern "C" {

MOX_EXPORT const char* MOXScopeGetDescription(void) { return c_pszDescription; }

MOX_EXPORT uint32_t MOXScopeInitialise(SMOXScopeImplData** handle) {
  return MOXScopeInitialiseOnClock(handle, MOXTimeGetUS);
}

// Lists the definitions in record order, the order in which MOXScopeReadCounters writes values.
// The caller owns both arrays and gives them back through MOXScopeDeInitialise.
MOX_EXPORT bool MOXScopeGetCounters(SMOXScopeImplData* handle, uint32_t* count,
                                    SMOXScopeCounterDef** definitions,
                                    SMOXScopeCounterReading* reading) {
  if (!handle || !count || !definitions || !reading) return false;
  const unsigned groups = handle->m_counterGenHW->GetGroupNum();
  uint32_t total = 0;
  for (unsigned r = 0; r <= groups; ++r) total += uint32_t(handle->m_groupOutputs[r].count);
  auto* defs = new SMOXScopeCounterDef[std::max(total, 1u)]();
  uint32_t i = 0;
  for (unsigned r = 0; r <= groups; ++r) {
    const SMOXScopeGroupOutputs& record = handle->m_groupOutputs[r];
    for (int32_t k = 0; k < record.count; ++k) {
      const SCounterGenOutput* o = CounterGenGetOutput(*handle->m_counterGenData, record.outputs[k]);
      // The name is borrowed, so the definitions must not be used for their texts once the handle
      // is gone. Record 0 becomes group -1, record 1 becomes group 0, and so on.
      defs[i++] = SMOXScopeCounterDef{o->name ? o->name : "", o->percentage ? 1u : 0u,
                                      int32_t(r) - 1};
    }
  }
  *count = total;
  *definitions = defs;
  // Sized by the number of outputs, which no reading can exceed because an output occurs at most
  // once in it. The array therefore fits whatever group is active.
  reading->values = new float[std::max(CounterGenGetOutputCount(*handle->m_counterGenData), 1u)]();
  return true;
}

MOX_EXPORT void MOXScopeGetInfo(SMOXScopeImplData* handle, SMOXScopeGetInfo* info) {
  if (handle) handle->MOXScopeExGetInfo(info);
}

MOX_EXPORT int32_t MOXScopeFindStandardCounter(uint32_t count,
                                               const SMOXScopeCounterDef* definitions,
                                               uint32_t group, uint32_t standardCounter) {
  if (standardCounter >= std::size(c_apszStandardCounters)) return -1;
  return FindCounter(count, definitions, group, c_apszStandardCounters[standardCounter]);
}

// Just notes the wish. Readings go on reporting m_readingGroup, which may differ from the
// requested group for a while.
MOX_EXPORT void MOXScopeSetGroup(SMOXScopeImplData* handle, uint32_t group) {
  if (handle) handle->m_requestedGroup = int32_t(group);
}

MOX_EXPORT bool MOXScopeReadCounters(SMOXScopeImplData* handle, SMOXScopeCounterReading* reading) {
  if (!handle) return false;
  // Only an array from MOXScopeGetCounters is known to hold every value.
  if (reading && !reading->values) return false;
  SMOXScopeImplData& h = *handle;
  if (!MOXScopeReadCounters_DoMOXSS(h)) return false;
  // Without a reading the clock, the last counts and the accumulated values stay as they are, so
  // the next full reading covers this stretch too.
  if (!reading) return true;

  const uint32_t now = h.m_getTimeUs(h.m_time);
  // Unsigned subtraction stays right when the 32-bit microsecond clock wraps: from 0xFFFFFF00 to
  // 0x100 gives 512.
  const uint32_t dt = now - h.m_lastReadTimeUs;
  // Stored before the range test, so one overlong gap refuses a single reading instead of making
  // the following ones too long as well.
  h.m_lastReadTimeUs = now;
  if (dt == 0 || dt > c_uMOXScopeMaxIntervalUs) return false;

  CounterProgressTake(h);

  uint32_t n = 0;
  const uint32_t* ids = h.MOXScopeExGetCountersArray(n);
  const uint32_t c = uint32_t(h.m_customInputs.size());
  // Values are matched to ids by position alone, so the delivery must hold exactly the n hardware
  // values and the c custom ones: 10 and 2 need 12. On a mismatch no hardware input is set, and
  // the outputs that depend on one read 0.
  if (!ids || uint64_t(n) + c != h.m_progressCount) n = 0;
  h.m_hwInputs.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    unsigned id = 0;
    // UINT32_MAX lies beyond any input index, so the fill step skips that slot while the others
    // keep their positions.
    h.m_hwInputs[i] = h.m_counterGenHW->FindOrCreateAbstractInput(id, ids[i]) ? id : UINT32_MAX;
  }

  // Must follow the lookups above, which may create inputs that need a place in the array. The
  // pointer taken below would be invalid after another resize.
  MOXScopeReadCounters_DoCalcInit(h);
  const float dtf = float(dt);
  const uint32_t gpuCycles = h.m_gpuElapsed * 16;
  SFloatValidated* in = h.m_inputs.data();
  const uint32_t* std = h.m_standardInputs;
  SetStandardInput(in[std[0]], dtf);
  SetStandardInput(in[std[1]], float(gpuCycles));
  SetStandardInput(in[std[2]], float(h.m_gpuLatestTime) * 16.0f);
  SetStandardInput(in[std[3]], float(h.m_frameCount - h.m_lastFrameCount));
  h.m_lastFrameCount = h.m_frameCount;
  // Scales busy units of 16 cycles to microseconds by their share of the elapsed cycles. With dt
  // 10000, 16000 cycles and a delta of 250, the result is 10000 * 250 * 16 / 16000 = 2500. No
  // elapsed cycles give 0 rather than a division by zero.
  const auto busy = [&](uint32_t delta) {
    return gpuCycles == 0 ? 0.0f : (dtf * float(delta) * 16.0f) / float(gpuCycles);
  };
  for (unsigned k = 0; k < std::size(c_aeStandardCores); ++k) {
    const EMOXScopeCoreType core = c_aeStandardCores[k];
    // The core totals keep running and are compared with the previous reading's, whereas
    // m_progressAccum and m_gpuElapsed are set back to 0 after use.
    SetStandardInput(in[std[c_uFirstEventInput + k]],
                     float(h.m_coreEventCount[core] - h.m_lastCoreEventCount[core]));
    SetStandardInput(in[std[c_uFirstBusyInput + k]], busy(h.m_coreBusy[core] - h.m_lastCoreBusy[core]));
    h.m_lastCoreEventCount[core] = h.m_coreEventCount[core];
    h.m_lastCoreBusy[core] = h.m_coreBusy[core];
  }
  SetStandardInput(in[std[c_uSpmBusyInput]], busy(h.m_spmBusy - h.m_lastSpmBusy));
  h.m_lastSpmBusy = h.m_spmBusy;

  MOXScopeReadCounters_DoCalcFillCounters(h, h.m_progressAccum.get(), h.m_hwInputs.data(), n);
  // The custom counters' values close every delivery, however many hardware values came
  // before them; a delivery too short to hold them leaves them invalid.
  if (h.m_pfnSetCustomCounters && c > 0 && h.m_progressCount >= c)
    MOXScopeReadCounters_DoCalcFillCounters(h, h.m_progressAccum.get() + (h.m_progressCount - c),
                                            h.m_customInputs.data(), c);
  CounterGenCalc(h.m_results.get(), h.m_calcStack, *h.m_counterGenData, h.m_inputs.data());
  // Cleared once the calculation has used the values, so the next reading starts from zero.
  if (h.m_progressCount) std::fill_n(h.m_progressAccum.get(), h.m_progressCount, 0u);
  h.m_gpuElapsed = 0;

  reading->activeGroup = h.m_readingGroup;
  uint32_t written = 0;
  const auto write = [&](const SMOXScopeGroupOutputs& record) {
    for (int32_t k = 0; k < record.count; ++k) {
      // An invalid result still takes its place as 0, which keeps the positions equal to those in
      // the definitions.
      const SFloatValidated& r = h.m_results[record.outputs[k]];
      reading->values[written++] = r.valid ? r.value : 0.0f;
    }
  };
  write(h.m_groupOutputs[0]);
  // A group of -1 or one out of range leaves the reading with the values of record 0.
  if (h.m_readingGroup >= 0 && unsigned(h.m_readingGroup) < h.m_counterGenHW->GetGroupNum())
    write(h.m_groupOutputs[h.m_readingGroup + 1]);
  reading->valueCount = written;
  return true;
}

// Works with two buffers: the one filled so far goes to the caller and the other is emptied for
// collecting. The returned packets thus stay untouched until the next call, which clears them for
// reuse.
MOX_EXPORT const SMOXScopeTimingPacket* MOXScopeReadTimingData(SMOXScopeImplData* handle,
                                                               uint32_t* count) {
  if (!count) return nullptr;
  *count = 0;
  if (!handle) return nullptr;
  SMOXScopeImplData& h = *handle;
  if (!h.m_timingBuffers) {
    h.m_timingBuffers.reset(new std::array<std::vector<SMOXScopeTimingPacket>, 2>);
    h.m_timingBufferIndex = 0;
  }
  // The result is ignored, because the current buffer is handed out even if this read brought
  // nothing new.
  MOXScopeReadCounters_DoMOXSS(h);
  std::vector<SMOXScopeTimingPacket>& filled = (*h.m_timingBuffers)[h.m_timingBufferIndex];
  h.m_timingBufferIndex ^= 1;
  (*h.m_timingBuffers)[h.m_timingBufferIndex].clear();
  if (filled.empty()) return nullptr;
  *count = uint32_t(filled.size());
  return filled.data();
}

MOX_EXPORT void MOXScopeDeInitialise(SMOXScopeImplData** handle, SMOXScopeCounterDef** definitions,
                                     SMOXScopeCounterReading* reading) {
  if (handle) {
    SMOXScopeImplData* h = *handle;
    *handle = nullptr;
    if (h) {
      // Must come before the delete, which closes the connection this call needs.
      if (h->m_pfnSetCustomCounters) h->m_pfnSetCustomCounters(h->m_connection, nullptr, 0);
      delete h;
    }
  }
  if (definitions) {
    // Frees the records without touching their names, which may already have gone with the handle.
    delete[] *definitions;
    *definitions = nullptr;
  }
  if (reading) {
    delete[] reading->values;
    reading->values = nullptr;
  }
}

}  // extern "C"
