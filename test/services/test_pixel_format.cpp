// The pixel-format tables through their accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pixel_format.h"

namespace {

using Accessor = uint32_t (*)(uint32_t);

// The list macro applies this once per flag bit, and the trailing comma turns the results into
// array elements. expectRow reads flag n at kFlags[n - 1], so the list has to run from bit 1
// upward without gaps.
#define FLAG_ACCESSOR(bit) PixelFormatGetFlag##bit,
const Accessor kFlags[] = {PIXEL_FORMAT_FLAG_ACCESSORS(FLAG_ACCESSOR)};
#undef FLAG_ACCESSOR
const Accessor kChannels[] = {PixelFormatGetChannel0Bits, PixelFormatGetChannel1Bits, PixelFormatGetChannel2Bits,
                              PixelFormatGetChannel3Bits, PixelFormatGetChannel4Bits, PixelFormatGetChannel5Bits,
                              PixelFormatGetChannel6Bits, PixelFormatGetChannel7Bits, PixelFormatGetChannel8Bits,
                              PixelFormatGetChannel9Bits};

struct Row {
  uint32_t id;
  uint32_t bits, bytes;
  // Widths from channel 0 on. expectRow takes channels beyond the end as 0, so {5, 6, 5} also
  // demands that channels 3 to 9 read 0.
  std::vector<uint32_t> channels;
  std::vector<uint32_t> flags;  // bits set, from 1 to 14
  // 0 stands for no link. Format 77 names 78 in linked, so the row of 78 names 77 in linkedFrom.
  uint32_t linked, linkedFrom;
};

void expectRow(const Row& r) {
  SCOPED_TRACE(testing::Message() << "format " << r.id);
  EXPECT_EQ(r.bits, PixelFormatGetBitsPerPixel(r.id));
  EXPECT_EQ(r.bytes, PixelFormatGetBytesPerPixelOrBlock(r.id));
  for (uint32_t c = 0; c < 10; ++c) EXPECT_EQ(c < r.channels.size() ? r.channels[c] : 0u, kChannels[c](r.id)) << c;
  for (uint32_t bit = 1; bit <= 14; ++bit) {
    bool set = std::find(r.flags.begin(), r.flags.end(), bit) != r.flags.end();
    EXPECT_EQ(set ? 1u : 0u, kFlags[bit - 1](r.id)) << "flag " << bit;
  }
  EXPECT_EQ(r.linked, PixelFormatGetLinkedFormat(r.id));
  EXPECT_EQ(r.linkedFrom, PixelFormatGetLinkedFrom(r.id));
}

TEST(PixelFormat, KnownRowsAndZeroRows) {
  const Row rows[] = {
      {77, 8, 1, {8}, {11}, 78, 0},
      {86, 16, 2, {5, 6, 5}, {1, 11}, 0, 0},
      {161, 24, 3, {8, 8, 8}, {11, 13}, 162, 0},
      {32, 32, 4, {8, 8, 8, 8}, {11, 13}, 33, 0},
      {18, 64, 8, {32, 32}, {3}, 0, 0},
      {3, 128, 16, {32, 32, 32, 32}, {3}, 0, 0},
      {33, 0, 0, {}, {}, 0, 32},
      {162, 0, 0, {}, {}, 0, 161},
      {78, 0, 0, {}, {}, 0, 77},
      // Row 0 is no format; the others are placeholders until their values are known.
      {0, 0, 0, {}, {}, 0, 0},
      {1, 0, 0, {}, {}, 0, 0},
      {160, 0, 0, {}, {}, 0, 0},
      {267, 0, 0, {}, {}, 0, 0},
  };
  for (const Row& r : rows) expectRow(r);
}

TEST(PixelFormat, LinksPointBothWays) {
  for (uint32_t id = 0; id <= PIXEL_FORMAT_LAST_ID; ++id) {
    // Both directions are followed from their own end: a link without its return entry fails the
    // first check, a return entry without its link fails the second.
    uint32_t to = PixelFormatGetLinkedFormat(id);
    if (to) {
      EXPECT_EQ(id, PixelFormatGetLinkedFrom(to)) << id;
    }
    uint32_t from = PixelFormatGetLinkedFrom(id);
    if (from) {
      EXPECT_EQ(id, PixelFormatGetLinkedFormat(from)) << id;
    }
  }
}

TEST(PixelFormat, Detail) {
  SPixelFormatDetail d;
  // Filled with a pattern first, so a field the call leaves alone shows up as 0xAB instead of
  // passing by chance as 0.
  memset(&d, 0xAB, sizeof d);
  ASSERT_EQ(1, PixelFormatGetDetail(32, &d));
  EXPECT_EQ(32, d.ui8BitsPerPixel);
  EXPECT_EQ(4, d.ui8BytesPerPixelOrBlock);
  EXPECT_EQ(1, d.ui8PlaneCount);
  EXPECT_EQ(4, d.ui8ChannelCount);
  // This word is separate from the flag accessors: they report flags 11 and 13 for format 32,
  // while the record holds 0 here.
  EXPECT_EQ(0u, d.ui32Flags);
  for (uint32_t t : d.aui32ChannelType) EXPECT_EQ(2u, t);
  EXPECT_EQ((std::vector<uint8_t>{0x82, 0, 2, 1, 2, 2, 4, 0}),
            std::vector<uint8_t>(d.aui8ChannelOrder, d.aui8ChannelOrder + 8));
  for (uint8_t b : d.aui8ChannelBits) EXPECT_EQ(8, b);
  EXPECT_EQ(0u, d.ui32Last);

  // The ends of the range answer with their (placeholder) record.
  for (uint32_t id : {1u, 267u}) {
    memset(&d, 0xAB, sizeof d);
    EXPECT_EQ(1, PixelFormatGetDetail(id, &d)) << id;
    EXPECT_EQ(0, d.ui8BitsPerPixel) << id;
  }
  // Outside the range nothing is written.
  for (uint32_t id : {0u, 268u, 0xFFFFFFFFu}) {
    memset(&d, 0xAB, sizeof d);
    // 268 is one past the last id, and 0xFFFFFFFF would slip through a bound that adds 1 to the
    // id, since the sum wraps to 0.
    EXPECT_EQ(0, PixelFormatGetDetail(id, &d)) << id;
    EXPECT_EQ(0xAB, d.ui8BitsPerPixel) << id;
  }
  // A valid id with no record to fill gets the same 0 as an id outside the range.
  EXPECT_EQ(0, PixelFormatGetDetail(32, nullptr));
}

}  // namespace
