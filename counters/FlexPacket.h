// Timing packets of the scope services. The services describe each packet type once, by the
// list of tags its leading words carry; a packet of that type holds one word per tag in list
// order, then hardware counter values. CFlexPacket keeps the type descriptions and answers
// the readers' questions of a packet without searching: each type knows the word position of
// every tag the system reads.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "CounterGenTypes.h"

// A timing tag value, as the services number it.
enum EMOXSSTimingData : uint32_t {};

// The index of a tag the system knows (0 to 34); c_aeTimingTags gives its value.
enum ETimingValues : uint32_t {
  TIMING_VALUE0 = 0,            // second argument of ConvTiming4
  TIMING_DATA_MASTER = 1,       // EMOXSSDataMaster
  TIMING_FRAME = 2,             // frame number
  TIMING_PROCESS_ID = 6,
  TIMING_SAMPLE = 13,           // 1: a counter sample
  TIMING_TYPE = 15,             // EMOXSSTimingType4
  TIMING_SAMPLE_RESTART = 16,   // 0xFFFFFFFF: a counter sample that restarts the interval
  TIMING_GPU_TIME = 18,         // units of 16 GPU clock cycles
  TIMING_GPU_TIMER = 19,        // units of 256 GPU clock cycles
  TIMING_LIST_COUNT = 21,       // count of the list that follows it
  TIMING_CLOCK_RATE = 22,       // clock correlation: rate
  TIMING_CLOCK_CPU_LOW = 23,    // clock correlation: CPU time in ns, low word
  TIMING_CLOCK_CPU_HIGH = 24,   // clock correlation: CPU time in ns, high word
  TIMING_CLOCK_GPU = 25,        // clock correlation: GPU timer (tag 19 units)
  TIMING_VALUE_COUNT = 35,
};
extern const EMOXSSTimingData c_aeTimingTags[TIMING_VALUE_COUNT];

// The services' timing type and data master, as packets carry them.
enum EMOXSSTimingType4 : uint32_t {};
enum EMOXSSDataMaster : uint32_t {};

enum EMOXScopeActivityType : uint32_t {
  MOXSCOPE_ACTIVITY_SPM = 12,  // on the renderer
};
enum EMOXScopeProcessType : uint32_t {
  MOXSCOPE_PROCESS_NONE = 0,
  MOXSCOPE_PROCESS_BEGIN = 1,
  MOXSCOPE_PROCESS_END = 2,
};

// process << 16 | activity << 8 | core (EMOXScopeCoreType).
enum EMOXScopeEventType : uint32_t {
  MOXSCOPE_EVENT_NONE = 0x104,
  MOXSCOPE_EVENT_COUNTER_SAMPLE = 0x10004,
};

inline EMOXScopeCoreType EventCore(EMOXScopeEventType e) { return EMOXScopeCoreType(e & 0xFF); }
inline EMOXScopeActivityType EventActivity(EMOXScopeEventType e) {
  return EMOXScopeActivityType((e >> 8) & 0xFF);
}
inline EMOXScopeProcessType EventProcess(EMOXScopeEventType e) {
  return EMOXScopeProcessType((e >> 16) & 0xFF);
}

// One timing packet as the services hand it over (the target's layout: pointer, then two words).
struct SMOXSSTimingFlex {
  const uint32_t* words;
  uint32_t wordCount;
  uint32_t type;  // index of a registered type
};
static_assert(sizeof(SMOXSSTimingFlex) == 16, "the services exchange 16-byte packet records");
static_assert(std::is_standard_layout<SMOXSSTimingFlex>::value, "packet records are plain data");

// One registered packet type: its tags as delivered and each known tag's word position.
struct SMOXScopeTimingType {
  std::vector<EMOXSSTimingData> tags;
  int32_t positions[TIMING_VALUE_COUNT];  // -1: the type does not carry the tag
};

// Fills positions from tags; a tag listed twice keeps its last position.
void TimingFindIndices(SMOXScopeTimingType& type);

// Timing types above 54 are no event; the two other arguments do not change the result.
EMOXScopeEventType ConvTiming4(EMOXSSTimingType4 timingType, uint32_t value0,
                               EMOXSSDataMaster dataMaster);

class CFlexPacket {
 public:
  // Registers a type; its number is the size before the call.
  void FlexAddTimingType(const EMOXSSTimingData* tags, uint32_t count);

  bool empty() const { return m_types.empty(); }
  uint32_t size() const { return uint32_t(m_types.size()); }
  // index must be below size().
  SMOXScopeTimingType& type(uint32_t index) { return m_types[index]; }
  const SMOXScopeTimingType& type(uint32_t index) const { return m_types[index]; }

  // False for an unregistered type, a tag the type lacks or a position beyond the words.
  bool FlexGetValue(const SMOXSSTimingFlex& packet, ETimingValues tag, uint32_t& value) const;
  // The words after the tag list; null (count 0) for an unregistered type.
  const uint32_t* FlexGetCounters(const SMOXSSTimingFlex& packet, uint32_t& count) const;
  // The values recorded for a firmware address: the counter values read as records of
  // stride words, each an address and stride - 1 values; null when no record has it.
  const uint32_t* FlexGetFWAddrValues(const SMOXSSTimingFlex& packet, uint32_t address,
                                      uint32_t stride) const;
  // Whether any registered type carries the tag.
  bool FlexCheckFor(ETimingValues tag) const;
  // The event the packet stands for; false without a timing type word.
  bool FlexGetValueType(const SMOXSSTimingFlex& packet, EMOXScopeEventType& event) const;

 private:
  std::vector<SMOXScopeTimingType> m_types;
};
