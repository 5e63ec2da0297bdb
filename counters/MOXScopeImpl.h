// The MOXScope handle: the scope-services binding plus what one reading needs (which
// derived counters each group shows, the evaluation state, the accounting of frames and
// GPU busy time, the counter deltas between sample points and the timing packets).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "MOXScope.h"
#include "MOXScopeEx.h"
#include "trace/links/MOXTime.h"

constexpr unsigned c_uMOXScopeCoreTypes = 15;
constexpr unsigned c_uMOXScopeStandardInputs = 15;
// The longest interval one reading accepts, in microseconds.
constexpr uint32_t c_uMOXScopeMaxIntervalUs = 251658240;

// The derived counters a record shows: record 0 those of every group, record g + 1 group g's.
struct SMOXScopeGroupOutputs {
  int32_t count = 0;
  std::unique_ptr<uint32_t[]> outputs;
};

struct SMOXScopeImplData : public CMOXScopeEx {
  SMOXScopeImplData();
  ~SMOXScopeImplData() override;

  std::unique_ptr<SMOXScopeGroupOutputs[]> m_groupOutputs;
  std::vector<SFloatValidated> m_inputs;
  std::unique_ptr<SFloatValidated[]> m_results;
  std::unique_ptr<bool[]> m_outputInEveryGroup;

  uint32_t m_lastFrameCount = 0;
  uint32_t m_lastCoreEventCount[c_uMOXScopeCoreTypes] = {};
  uint32_t m_lastCoreBusy[c_uMOXScopeCoreTypes] = {};
  uint32_t m_lastSpmBusy = 0;
  uint32_t m_frameCount = 0;
  uint32_t m_coreEventCount[c_uMOXScopeCoreTypes] = {};
  uint32_t m_coreBusy[c_uMOXScopeCoreTypes] = {};
  uint32_t m_spmBusy = 0;
  bool m_coreActive[c_uMOXScopeCoreTypes] = {};
  uint32_t m_coreStart[c_uMOXScopeCoreTypes] = {};
  uint32_t m_spmStart = 0;
  uint32_t m_recentFrames[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  uint32_t m_lastReadTimeUs = 0;

  std::unique_ptr<uint32_t[]> m_progressBaseline;
  std::unique_ptr<uint32_t[]> m_progressAccum;
  uint32_t m_progressCount = 0;
  bool m_resetBaseline = false;
  bool m_resetStart = false;
  const uint32_t* m_progressValues = nullptr;  // inside the services' buffers, until the next read

  int32_t m_readingGroup = -2;
  std::vector<uint32_t> m_customInputs;
  uint32_t m_standardInputs[c_uMOXScopeStandardInputs] = {};
  uint32_t m_gpuStartTime = 0;
  uint32_t m_gpuLatestTime = 0;
  uint32_t m_gpuElapsed = 0;
  std::unique_ptr<std::array<std::vector<SMOXScopeTimingPacket>, 2>> m_timingBuffers;
  uint32_t m_timingBufferIndex = 0;
  SMOXTime* m_time = nullptr;

  // The reading clock (MOXTimeGetUS but in tests).
  uint32_t (*m_getTimeUs)(SMOXTime*) = MOXTimeGetUS;
  // Reused by every reading: the evaluator's stack and the hardware values' input ids.
  std::vector<float> m_calcStack;
  std::vector<uint32_t> m_hwInputs;
};

// MOXScopeInitialise with the clock that times the readings.
uint32_t MOXScopeInitialiseOnClock(SMOXScopeImplData** handle, uint32_t (*clock)(SMOXTime*));

// Reading new data from the services and accounting it.
bool MOXScopeReadCounters_DoMOXSS(SMOXScopeImplData& handle);
void MOXScopeReadCounters_DoMOXSSFlex2(SMOXScopeImplData& handle, bool& sampled,
                                       const uint32_t* words, uint32_t wordCount);
void MOXScopeReadCounters_DoMOXSSFlex(SMOXScopeImplData& handle, bool& sampled,
                                      const SMOXSSTimingFlex* packet);
void MOXScopeCountEvents(SMOXScopeImplData& handle, uint32_t frame, uint32_t time,
                         EMOXScopeCoreType core, EMOXScopeActivityType activity,
                         EMOXScopeProcessType process);
void CounterProgressSet(SMOXScopeImplData& handle, const uint32_t* values, uint32_t count);
void CounterProgressTake(SMOXScopeImplData& handle);

// The application's kind of a GPU event; false for events it is not told about.
bool MOXScopeEventKind(EMOXScopeEventType event, uint32_t& kind);

// Evaluation helpers.
void MOXScopeReadCounters_DoCalcInit(SMOXScopeImplData& handle);
void MOXScopeReadCounters_DoCalcFillCounters(SMOXScopeImplData& handle, const uint32_t* values,
                                             const uint32_t* inputIndices, uint32_t n);

// Position of name among the definitions a reading of group shows, or -1.
int32_t FindCounter(uint32_t count, const SMOXScopeCounterDef* definitions, uint32_t group,
                    const char* name);
