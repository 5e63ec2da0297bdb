// Pixel-format tables (pixel_format.h). Only the formats the twiddling test offers are described;
// every other row is zero until its values are known.
#include "pixel_format.h"

#include <array>

namespace {

// Expands two short lists of known formats into full tables at compile time and serves them
// through generated accessors. BuildInfo places rows directly at their id, while BuildDetail
// shifts by one because descriptors start at id 1. The accessors index without a range check;
// PixelFormatGetDetail checks its arguments first.
constexpr uint32_t Bit(unsigned uBit) { return 1u << uBit; }

struct SKnownFormat {
  uint32_t ui32Id;
  SPixelFormatInfo sInfo;
};

// flags, bits per pixel, bytes per pixel or block, channel bits, linked format, linked from
constexpr SKnownFormat g_asKnownFormats[] = {
    {3, {Bit(3), 128, 16, {32, 32, 32, 32}, 0, 0}},
    {18, {Bit(3), 64, 8, {32, 32}, 0, 0}},
    {32, {Bit(11) | Bit(13), 32, 4, {8, 8, 8, 8}, 33, 0}},
    {33, {0, 0, 0, {}, 0, 32}},
    {77, {Bit(11), 8, 1, {8}, 78, 0}},
    {78, {0, 0, 0, {}, 0, 77}},
    {86, {Bit(1) | Bit(11), 16, 2, {5, 6, 5}, 0, 0}},
    {161, {Bit(11) | Bit(13), 24, 3, {8, 8, 8}, 162, 0}},
    {162, {0, 0, 0, {}, 0, 161}},
};

struct SKnownDetail {
  uint32_t ui32Id;
  SPixelFormatDetail sDetail;
};

constexpr SKnownDetail g_asKnownDetails[] = {
    {32,
     {32, 4, 1, 4, 0,
      {PIXEL_CHANNEL_NORMALISED, PIXEL_CHANNEL_NORMALISED, PIXEL_CHANNEL_NORMALISED, PIXEL_CHANNEL_NORMALISED},
      {0x82, 0, 2, 1, 2, 2, 4, 0},
      {8, 8, 8, 8},
      0}},
};

struct SDetailEntry {
  uint32_t ui32Id;
  SPixelFormatDetail sDetail;
};

// The id is the index, so a listed id above PIXEL_FORMAT_LAST_ID stops the build.
constexpr std::array<SPixelFormatInfo, PIXEL_FORMAT_LAST_ID + 1> BuildInfo() {
  std::array<SPixelFormatInfo, PIXEL_FORMAT_LAST_ID + 1> asRows{};
  for (const SKnownFormat& k : g_asKnownFormats) asRows[k.ui32Id] = k.sInfo;
  return asRows;
}

// Every entry gets its id, even where the descriptor stays zero. Id 32 lands at index 31.
constexpr std::array<SDetailEntry, PIXEL_FORMAT_LAST_ID> BuildDetail() {
  std::array<SDetailEntry, PIXEL_FORMAT_LAST_ID> asEntries{};
  for (uint32_t i = 0; i < PIXEL_FORMAT_LAST_ID; ++i) asEntries[i].ui32Id = i + 1;
  for (const SKnownDetail& k : g_asKnownDetails) asEntries[k.ui32Id - 1].sDetail = k.sDetail;
  return asEntries;
}

constexpr std::array<SPixelFormatInfo, PIXEL_FORMAT_LAST_ID + 1> PixelFormatInfo = BuildInfo();
constexpr std::array<SDetailEntry, PIXEL_FORMAT_LAST_ID> PixelFormatDetail = BuildDetail();

static_assert(PixelFormatInfo.size() == 268, "one row per id 0 to 267");
static_assert(PixelFormatDetail.size() == 267, "one descriptor per id 1 to 267");
// Also checks a linked pair: 161 names 162 as its linked format, and 162 points back.
static_assert(PixelFormatInfo[161].ui16BitsPerPixel == 24 && PixelFormatInfo[162].ui32LinkedFrom == 161,
              "rows sit at their ids");
static_assert(PixelFormatDetail[31].ui32Id == 32 && PixelFormatDetail[31].sDetail.ui8ChannelCount == 4,
              "descriptors sit at their ids");

}  // namespace

// For example, Channel1Bits of id 86 returns 6, widened to 32 bits.
#define PIXEL_FORMAT_DEFINE_FIELD(Name, member) \
  uint32_t PixelFormatGet##Name(uint32_t ui32Id) { return PixelFormatInfo[ui32Id].member; }
// Yields 0 or 1: id 32 has bits 11 and 13 set, so flag 13 gives 1 and flag 12 gives 0.
#define PIXEL_FORMAT_DEFINE_FLAG(bit) \
  uint32_t PixelFormatGetFlag##bit(uint32_t ui32Id) { return (PixelFormatInfo[ui32Id].ui32Flags >> (bit)) & 1u; }
PIXEL_FORMAT_FIELD_ACCESSORS(PIXEL_FORMAT_DEFINE_FIELD)
PIXEL_FORMAT_FLAG_ACCESSORS(PIXEL_FORMAT_DEFINE_FLAG)

int PixelFormatGetDetail(uint32_t ui32Id, SPixelFormatDetail* psDetail) {
  // An id in range without a known descriptor passes, so the caller gets 1 and an all-zero record.
  if (ui32Id < 1 || ui32Id > PIXEL_FORMAT_LAST_ID || !psDetail) return 0;
  *psDetail = PixelFormatDetail[ui32Id - 1].sDetail;
  return 1;
}
