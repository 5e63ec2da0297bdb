// Timing packet types and the queries the readers make of a packet.
#include "FlexPacket.h"

#include <algorithm>
#include <array>
#include <iterator>

// Decodes timing packets whose words follow a per-type tag list, with counter words after the
// tagged ones. FlexAddTimingType registers a type and packet.type indexes that list, so types must
// be added in the order of the numbers the packets carry. TimingFindIndices turns the tags into
// one position per known tag, which FlexGetValue and FlexCheckFor read without searching.
// FlexGetValueType maps the timing type to an event through a table built at compile time. The
// order of this tag table must match ETimingValues, because the readers use those values as
// indices into the positions.
const EMOXSSTimingData c_aeTimingTags[TIMING_VALUE_COUNT] = {
    EMOXSSTimingData(0x100000),  EMOXSSTimingData(0x110000),  EMOXSSTimingData(0x200000),
    EMOXSSTimingData(0x210000),  EMOXSSTimingData(0x220000),  EMOXSSTimingData(0x290000),
    EMOXSSTimingData(0x300000),  EMOXSSTimingData(0x380000),  EMOXSSTimingData(0x400000),
    EMOXSSTimingData(0x480000),  EMOXSSTimingData(0x490000),  EMOXSSTimingData(0x4A0000),
    EMOXSSTimingData(0x4A1000),  EMOXSSTimingData(0x4B0000),  EMOXSSTimingData(0x4B1000),
    EMOXSSTimingData(0x500000),  EMOXSSTimingData(0x600000),  EMOXSSTimingData(0x700000),
    EMOXSSTimingData(0x800000),  EMOXSSTimingData(0x900000),  EMOXSSTimingData(0xA00000),
    EMOXSSTimingData(0xB00000),  EMOXSSTimingData(0xD00000),  EMOXSSTimingData(0xE00000),
    EMOXSSTimingData(0xE00001),  EMOXSSTimingData(0xF00000),  EMOXSSTimingData(0x1000000),
    EMOXSSTimingData(0x1000001), EMOXSSTimingData(0x1100000), EMOXSSTimingData(0x1200000),
    EMOXSSTimingData(0x1300000), EMOXSSTimingData(0x1300001), EMOXSSTimingData(0x1400000),
    EMOXSSTimingData(0x1500000), EMOXSSTimingData(0x1600000),
};

namespace {

// The timing types come in pairs: the first of a pair begins an activity of a core, the next
// ends it. {first type, activity << 8 | core}.
struct STimingPair {
  uint32_t type;
  uint32_t activityCore;
};
constexpr STimingPair c_asTimingPairs[] = {
    {0, 0x0D02},  {2, 0x0A01},  {4, 0x0B02},  {6, 0x0E03},  {8, 0x0004},
    {11, 0x0C02}, {33, 0x0F05}, {41, 0x120C}, {43, 0x130D}, {47, 0x0F01},
    {49, 0x0F02}, {51, 0x140E}, {53, 0x1501},
};

// The last pair covers 53 and 54, so 55 entries are enough; a pair beyond that needs a larger
// count.
constexpr uint32_t c_uTimingTypes = 55;

constexpr std::array<uint32_t, c_uTimingTypes> TimingEvents() {
  std::array<uint32_t, c_uTimingTypes> events{};
  // Types outside the pairs, such as 10, keep this value.
  for (uint32_t& e : events) e = MOXSCOPE_EVENT_NONE;
  for (const STimingPair& p : c_asTimingPairs) {
    // The pair {2, 0x0A01} makes type 2 the begin and type 3 the end of activity 0x0A on core 1.
    events[p.type] = MOXSCOPE_PROCESS_BEGIN << 16 | p.activityCore;
    events[p.type + 1] = MOXSCOPE_PROCESS_END << 16 | p.activityCore;
  }
  return events;
}
constexpr std::array<uint32_t, c_uTimingTypes> c_auTimingEvents = TimingEvents();

}  // namespace

EMOXScopeEventType ConvTiming4(EMOXSSTimingType4 timingType, uint32_t, EMOXSSDataMaster) {
  return EMOXScopeEventType(timingType < c_uTimingTypes ? c_auTimingEvents[timingType]
                                                        : uint32_t(MOXSCOPE_EVENT_NONE));
}

// Unknown tags get no position but still take up a word, and of a repeated tag the last position
// wins.
void TimingFindIndices(SMOXScopeTimingType& type) {
  std::fill(std::begin(type.positions), std::end(type.positions), -1);
  for (size_t i = 0; i < type.tags.size(); ++i) {
    const EMOXSSTimingData* known =
        std::find(std::begin(c_aeTimingTags), std::end(c_aeTimingTags), type.tags[i]);
    if (known != std::end(c_aeTimingTags)) type.positions[known - c_aeTimingTags] = int32_t(i);
  }
}

void CFlexPacket::FlexAddTimingType(const EMOXSSTimingData* tags, uint32_t count) {
  SMOXScopeTimingType type;
  // Null tags register a type without tags, so all words of its packets count as counters.
  if (tags) type.tags.assign(tags, tags + count);
  TimingFindIndices(type);
  m_types.push_back(std::move(type));
}

bool CFlexPacket::FlexGetValue(const SMOXSSTimingFlex& packet, ETimingValues tag,
                               uint32_t& value) const {
  if (packet.type >= m_types.size() || tag >= TIMING_VALUE_COUNT) return false;
  const int32_t p = m_types[packet.type].positions[tag];
  // A packet shorter than its type's tag list lacks the later tags; value then stays as the caller
  // set it.
  if (p < 0 || uint32_t(p) >= packet.wordCount || !packet.words) return false;
  value = packet.words[p];
  return true;
}

const uint32_t* CFlexPacket::FlexGetCounters(const SMOXSSTimingFlex& packet,
                                             uint32_t& count) const {
  count = 0;
  // A packet without words has neither tags nor counters to offer.
  if (packet.type >= m_types.size() || !packet.words) return nullptr;
  const size_t n = m_types[packet.type].tags.size();
  // With 9 tags and 12 words, count is 3 and the counters start at word 9. If the words do not
  // outnumber the tags, count stays 0, so callers must go by count and not by the pointer.
  if (n < packet.wordCount) count = uint32_t(packet.wordCount - n);
  return packet.words + n;
}

const uint32_t* CFlexPacket::FlexGetFWAddrValues(const SMOXSSTimingFlex& packet, uint32_t address,
                                                 uint32_t stride) const {
  uint32_t count = 0;
  const uint32_t* values = FlexGetCounters(packet, count);
  if (count == 0) return nullptr;
  // A stride of 0 gives no records instead of a division by zero, and an incomplete last record is
  // ignored: 12 words at stride 5 make 2 records.
  const uint32_t records = stride ? count / stride : 0;
  for (uint32_t r = 0; r < records; ++r) {
    const uint32_t* record = values + size_t(r) * stride;
    // The first word of a record is its address, so stride - 1 values follow the returned pointer.
    if (record[0] == address) return record + 1;
  }
  return nullptr;
}

bool CFlexPacket::FlexCheckFor(ETimingValues tag) const {
  if (tag >= TIMING_VALUE_COUNT) return false;
  return std::any_of(m_types.begin(), m_types.end(),
                     [tag](const SMOXScopeTimingType& t) { return t.positions[tag] >= 0; });
}

bool CFlexPacket::FlexGetValueType(const SMOXSSTimingFlex& packet, EMOXScopeEventType& event) const {
  uint32_t value0 = 0, dataMaster = 0, timingType = 0;
  FlexGetValue(packet, TIMING_VALUE0, value0);
  FlexGetValue(packet, TIMING_DATA_MASTER, dataMaster);
  // Only the timing type is required; the other two fall back to 0, and ConvTiming4 ignores them.
  if (!FlexGetValue(packet, TIMING_TYPE, timingType)) return false;
  event = ConvTiming4(EMOXSSTimingType4(timingType), value0, EMOXSSDataMaster(dataMaster));
  return true;
}
