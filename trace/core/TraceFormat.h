// The trace file's fixed values: the header's magic, format mark, version, type sizes and text
// limits, the ids of the two records the library writes of its own accord, and the footer. The
// writer (CTraceRecordManager, CTraceBlock) and the trace reader of utilities/ both take them
// from here, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TraceFormat {

// Header, in the order written.
constexpr char kMagic[8] = {'M', 'O', 'X', 'T', 'r', 'a', 'c', 'e'};
constexpr uint32_t kFormatMark = 0xFFFE0100u;
constexpr uint32_t kFormatVersion = 22;
constexpr unsigned kOsTextMax = 80;
constexpr unsigned kDescriptionMax = 50;

// Widths of the traced value types as the trace viewer expects them; negative for signed types.
constexpr signed char kTypeSizes[41] = {8,  -4, 4,  4,  8, 8, 8,  8, 8, 8, 8, 8,  4,  1,
                                        4,  -1, -2, -4, -4, 1, 2,  4, 4, 4, -4, -8, -8, -4,
                                        8,  8,  -8, 8,  8,  8, -4, 4, 8, 8, -8, -8, 8};

// Records the library adds itself; no API call has these ids. A thread switch precedes the
// record of a thread other than the one that wrote last (its payload: the u64 thread id); two
// snapshot brackets enclose the state snapshot.
constexpr unsigned short kThreadSwitchId = 1;
constexpr unsigned short kSnapshotBracketId = 2;

// Footer: these two bytes and a u64 value. Ten bytes that start with them cannot be a whole record
// (its size word would ask for more than four payload bytes): at a trace's end they are its footer.
constexpr unsigned char kRenderStateByte1 = 0x13;
constexpr unsigned char kRenderStateByte2 = 0x10;
constexpr size_t kFooterSize = 2 + 8;

}  // namespace TraceFormat
