// Timing packet types: tag positions, the queries of a packet and the timing-type table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FlexPacket.h"

namespace {

using Words = std::vector<uint32_t>;

// The 35 known tags in index order, as the services number them.
const uint32_t c_auKnownTags[] = {
    0x100000,  0x110000,  0x200000,  0x210000,  0x220000,  0x290000,  0x300000,
    0x380000,  0x400000,  0x480000,  0x490000,  0x4A0000,  0x4A1000,  0x4B0000,
    0x4B1000,  0x500000,  0x600000,  0x700000,  0x800000,  0x900000,  0xA00000,
    0xB00000,  0xD00000,  0xE00000,  0xE00001,  0xF00000,  0x1000000, 0x1000001,
    0x1100000, 0x1200000, 0x1300000, 0x1300001, 0x1400000, 0x1500000, 0x1600000,
};
static_assert(sizeof(c_auKnownTags) / sizeof(c_auKnownTags[0]) == 35, "35 known tags");

void AddType(CFlexPacket& flex, const Words& tags) {
  flex.FlexAddTimingType(reinterpret_cast<const EMOXSSTimingData*>(tags.data()),
                         uint32_t(tags.size()));
}

SMOXSSTimingFlex PacketOf(const Words& words, uint32_t type) {
  return SMOXSSTimingFlex{words.data(), uint32_t(words.size()), type};
}

TEST(FlexPacket, PositionsOfKnownTags) {
  // Every known tag, listed backwards behind two unknown ones: tag i sits at word 36 - i.
  Words tags = {0x123456, 0x100001};
  for (size_t i = 35; i-- > 0;) tags.push_back(c_auKnownTags[i]);
  CFlexPacket flex;
  AddType(flex, tags);
  ASSERT_EQ(flex.size(), 1u);
  const SMOXScopeTimingType& type = flex.type(0);
  EXPECT_EQ(type.tags.size(), 37u);
  for (uint32_t i = 0; i < 35; ++i) EXPECT_EQ(type.positions[i], int32_t(36 - i)) << "tag " << i;

  // A tag listed twice keeps its last position; tags not listed have none.
  SMOXScopeTimingType twice;
  twice.tags = {EMOXSSTimingData(0x800000), EMOXSSTimingData(0x200000), EMOXSSTimingData(0x800000)};
  TimingFindIndices(twice);
  EXPECT_EQ(twice.positions[TIMING_GPU_TIME], 2);
  EXPECT_EQ(twice.positions[TIMING_FRAME], 1);
  for (uint32_t i = 0; i < 35; ++i) {
    if (i != TIMING_GPU_TIME && i != TIMING_FRAME) {
      EXPECT_EQ(twice.positions[i], -1) << i;
    }
  }
}

TEST(FlexPacket, ValuesAndCounters) {
  CFlexPacket flex;
  EXPECT_TRUE(flex.empty());
  AddType(flex, {0x200000, 0x300000, 0x800000});   // type 0: frame, process, time
  AddType(flex, {0x777777, 0x888888});              // type 1: no known tag
  AddType(flex, {});                                // type 2: no tags at all
  EXPECT_FALSE(flex.empty());
  ASSERT_EQ(flex.size(), 3u);

  const Words words = {5, 1234, 900, 11, 22, 33};
  uint32_t value = 0, count = 99;
  const SMOXSSTimingFlex p0 = PacketOf(words, 0);
  EXPECT_TRUE(flex.FlexGetValue(p0, TIMING_FRAME, value));
  EXPECT_EQ(value, 5u);
  EXPECT_TRUE(flex.FlexGetValue(p0, TIMING_PROCESS_ID, value));
  EXPECT_EQ(value, 1234u);
  EXPECT_TRUE(flex.FlexGetValue(p0, TIMING_GPU_TIME, value));
  EXPECT_EQ(value, 900u);
  EXPECT_FALSE(flex.FlexGetValue(p0, TIMING_GPU_TIMER, value));
  EXPECT_EQ(flex.FlexGetCounters(p0, count), words.data() + 3);
  EXPECT_EQ(count, 3u);

  // No known tags: every tag is absent, the words after the list are counters.
  const SMOXSSTimingFlex p1 = PacketOf(words, 1);
  for (uint32_t t = 0; t < TIMING_VALUE_COUNT; ++t)
    EXPECT_FALSE(flex.FlexGetValue(p1, ETimingValues(t), value)) << t;
  EXPECT_EQ(flex.FlexGetCounters(p1, count), words.data() + 2);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(flex.FlexGetCounters(PacketOf(words, 2), count), words.data());
  EXPECT_EQ(count, 6u);

  // Shorter than the tag list: lower positions answer, the others do not; no counters.
  const SMOXSSTimingFlex shortPacket{words.data(), 2, 0};
  EXPECT_TRUE(flex.FlexGetValue(shortPacket, TIMING_PROCESS_ID, value));
  EXPECT_EQ(value, 1234u);
  value = 77;
  EXPECT_FALSE(flex.FlexGetValue(shortPacket, TIMING_GPU_TIME, value));
  EXPECT_EQ(value, 77u);
  count = 99;
  EXPECT_EQ(flex.FlexGetCounters(shortPacket, count), words.data() + 3);
  EXPECT_EQ(count, 0u);
  const SMOXSSTimingFlex exact{words.data(), 3, 0};
  EXPECT_EQ(flex.FlexGetCounters(exact, count), words.data() + 3);
  EXPECT_EQ(count, 0u);

  // A type equal to size() and beyond is unregistered; a tag index beyond the known ones too.
  for (uint32_t type : {3u, 4u, 0xFFFFFFFFu}) {
    count = 99;
    EXPECT_FALSE(flex.FlexGetValue(PacketOf(words, type), TIMING_FRAME, value)) << type;
    EXPECT_EQ(flex.FlexGetCounters(PacketOf(words, type), count), nullptr) << type;
    EXPECT_EQ(count, 0u) << type;
  }
  EXPECT_FALSE(flex.FlexGetValue(p0, ETimingValues(35), value));
}

TEST(FlexPacket, FirmwareAddressRecords) {
  CFlexPacket flex;
  AddType(flex, {0x200000});
  // Seven counter values after the frame: records {10, 1, 2} and {20, 3, 4}; the seventh value
  // (30) is never an address.
  const Words words = {9, 10, 1, 2, 20, 3, 4, 30};
  const SMOXSSTimingFlex p = PacketOf(words, 0);
  EXPECT_EQ(flex.FlexGetFWAddrValues(p, 10, 3), words.data() + 2);
  EXPECT_EQ(flex.FlexGetFWAddrValues(p, 20, 3), words.data() + 5);
  EXPECT_EQ(flex.FlexGetFWAddrValues(p, 30, 3), nullptr);
  EXPECT_EQ(flex.FlexGetFWAddrValues(p, 1, 3), nullptr);  // a value, not an address
  // Stride 1: every value is an address; stride 0 or wider than the values: no record.
  EXPECT_EQ(flex.FlexGetFWAddrValues(p, 30, 1), words.data() + 8);
  EXPECT_EQ(flex.FlexGetFWAddrValues(p, 10, 0), nullptr);
  EXPECT_EQ(flex.FlexGetFWAddrValues(p, 10, 8), nullptr);
  EXPECT_EQ(flex.FlexGetFWAddrValues(p, 10, 7), words.data() + 2);
  // No counter values, or an unregistered type.
  EXPECT_EQ(flex.FlexGetFWAddrValues(SMOXSSTimingFlex{words.data(), 1, 0}, 9, 1), nullptr);
  EXPECT_EQ(flex.FlexGetFWAddrValues(PacketOf(words, 1), 10, 3), nullptr);
}

TEST(FlexPacket, CheckForTags) {
  CFlexPacket flex;
  EXPECT_FALSE(flex.FlexCheckFor(TIMING_FRAME));
  AddType(flex, {0x200000});
  AddType(flex, {0xB00000, 0x123});
  EXPECT_TRUE(flex.FlexCheckFor(TIMING_FRAME));
  EXPECT_TRUE(flex.FlexCheckFor(TIMING_LIST_COUNT));
  EXPECT_FALSE(flex.FlexCheckFor(TIMING_PROCESS_ID));
  EXPECT_FALSE(flex.FlexCheckFor(ETimingValues(35)));
}

TEST(FlexPacket, EventType) {
  CFlexPacket flex;
  AddType(flex, {0x100000, 0x110000, 0x500000});
  AddType(flex, {0x500000});
  AddType(flex, {0x100000, 0x110000});
  EMOXScopeEventType event = EMOXScopeEventType(7);
  // Tags 0 and 1 are read but do not change the event.
  EXPECT_TRUE(flex.FlexGetValueType(PacketOf({0xFFFF, 0xFFFF, 3}, 0), event));
  EXPECT_EQ(event, 0x20A01u);
  EXPECT_TRUE(flex.FlexGetValueType(PacketOf({41}, 1), event));
  EXPECT_EQ(event, 0x1120Cu);
  EXPECT_TRUE(flex.FlexGetValueType(PacketOf({0, 0, 99}, 0), event));
  EXPECT_EQ(event, 0x104u);
  // No timing type: no event, and the answer is left alone.
  event = EMOXScopeEventType(7);
  EXPECT_FALSE(flex.FlexGetValueType(PacketOf({1, 2}, 2), event));
  EXPECT_FALSE(flex.FlexGetValueType(PacketOf({1, 2}, 0), event));
  EXPECT_FALSE(flex.FlexGetValueType(PacketOf({3}, 5), event));
  EXPECT_EQ(event, 7u);
  // The event's parts.
  EXPECT_EQ(EventCore(EMOXScopeEventType(0x20C02)), MOXSCOPE_CORE_RENDERER);
  EXPECT_EQ(EventActivity(EMOXScopeEventType(0x20C02)), MOXSCOPE_ACTIVITY_SPM);
  EXPECT_EQ(EventProcess(EMOXScopeEventType(0x20C02)), MOXSCOPE_PROCESS_END);
}

TEST(FlexPacket, TimingTypeTable) {
  // Every timing type 0-54 with its event; the rest are no event.
  const uint32_t events[55] = {
      0x10D02, 0x20D02, 0x10A01, 0x20A01, 0x10B02, 0x20B02, 0x10E03, 0x20E03, 0x10004, 0x20004,
      0x104,   0x10C02, 0x20C02, 0x104,   0x104,   0x104,   0x104,   0x104,   0x104,   0x104,
      0x104,   0x104,   0x104,   0x104,   0x104,   0x104,   0x104,   0x104,   0x104,   0x104,
      0x104,   0x104,   0x104,   0x10F05, 0x20F05, 0x104,   0x104,   0x104,   0x104,   0x104,
      0x104,   0x1120C, 0x2120C, 0x1130D, 0x2130D, 0x104,   0x104,   0x10F01, 0x20F01, 0x10F02,
      0x20F02, 0x1140E, 0x2140E, 0x11501, 0x21501,
  };
  for (uint32_t type = 0; type < 55; ++type) {
    EXPECT_EQ(ConvTiming4(EMOXSSTimingType4(type), 0, EMOXSSDataMaster(0)), events[type]) << type;
    EXPECT_EQ(ConvTiming4(EMOXSSTimingType4(type), 0xFFFFFFFF, EMOXSSDataMaster(7)), events[type])
        << type;
  }
  for (uint32_t type : {55u, 56u, 1000u, 0x80000000u, 0xFFFFFFFFu})
    EXPECT_EQ(ConvTiming4(EMOXSSTimingType4(type), 0, EMOXSSDataMaster(0)), 0x104u) << type;
}

}  // namespace
