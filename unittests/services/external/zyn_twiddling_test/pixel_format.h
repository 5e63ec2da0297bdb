// Pixel-format tables: one row of properties per format id, and an extended descriptor per id.
#pragma once

#include <stdint.h>

// Ids run from 1 to PIXEL_FORMAT_LAST_ID; 0 is no format.
#define PIXEL_FORMAT_LAST_ID 267u

struct SPixelFormatInfo {
  uint32_t ui32Flags;  // single-bit properties in bits 1 to 14
  uint16_t ui16BitsPerPixel;
  uint16_t ui16BytesPerPixelOrBlock;
  uint8_t aui8ChannelBits[10];
  uint32_t ui32LinkedFormat;  // 0: none
  uint32_t ui32LinkedFrom;    // 0: none
};

// Channel data types of SPixelFormatDetail.
enum EPixelChannelType : uint32_t {
  PIXEL_CHANNEL_NONE = 0,
  PIXEL_CHANNEL_INTEGER = 1,
  PIXEL_CHANNEL_NORMALISED = 2,
  PIXEL_CHANNEL_FLOAT = 3,
};

struct SPixelFormatDetail {
  uint8_t ui8BitsPerPixel;
  uint8_t ui8BytesPerPixelOrBlock;
  uint8_t ui8PlaneCount;
  uint8_t ui8ChannelCount;
  uint32_t ui32Flags;
  uint32_t aui32ChannelType[4];
  uint8_t aui8ChannelOrder[8];
  uint8_t aui8ChannelBits[4];
  uint32_t ui32Last;
};

// The accessors read the row of the id as it is: the id must be 0 to PIXEL_FORMAT_LAST_ID.
#define PIXEL_FORMAT_FIELD_ACCESSORS(X)                    \
  X(BitsPerPixel, ui16BitsPerPixel)                        \
  X(BytesPerPixelOrBlock, ui16BytesPerPixelOrBlock)        \
  X(Channel0Bits, aui8ChannelBits[0])                      \
  X(Channel1Bits, aui8ChannelBits[1])                      \
  X(Channel2Bits, aui8ChannelBits[2])                      \
  X(Channel3Bits, aui8ChannelBits[3])                      \
  X(Channel4Bits, aui8ChannelBits[4])                      \
  X(Channel5Bits, aui8ChannelBits[5])                      \
  X(Channel6Bits, aui8ChannelBits[6])                      \
  X(Channel7Bits, aui8ChannelBits[7])                      \
  X(Channel8Bits, aui8ChannelBits[8])                      \
  X(Channel9Bits, aui8ChannelBits[9])                      \
  X(LinkedFormat, ui32LinkedFormat)                        \
  X(LinkedFrom, ui32LinkedFrom)
#define PIXEL_FORMAT_FLAG_ACCESSORS(X) \
  X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14)

#define PIXEL_FORMAT_DECLARE_FIELD(Name, member) uint32_t PixelFormatGet##Name(uint32_t ui32Id);
#define PIXEL_FORMAT_DECLARE_FLAG(bit) uint32_t PixelFormatGetFlag##bit(uint32_t ui32Id);
PIXEL_FORMAT_FIELD_ACCESSORS(PIXEL_FORMAT_DECLARE_FIELD)
PIXEL_FORMAT_FLAG_ACCESSORS(PIXEL_FORMAT_DECLARE_FLAG)
#undef PIXEL_FORMAT_DECLARE_FIELD
#undef PIXEL_FORMAT_DECLARE_FLAG

// Copies the extended descriptor of the id; 0 for an id outside 1 to PIXEL_FORMAT_LAST_ID or a
// null record, 1 otherwise.
int PixelFormatGetDetail(uint32_t ui32Id, SPixelFormatDetail* psDetail);
