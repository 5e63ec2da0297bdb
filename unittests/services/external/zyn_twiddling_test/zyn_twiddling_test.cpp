// Twiddling test: for every power-of-two size from the requested one down to the minimum, the
// transfer queue copies a linear surface whose texels encode their coordinates into the twiddled
// layout, and every texel of the result is checked against the twiddled address computed here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pixel_format.h"
#include "srv_unittest_utils.h"
#include "zek_um.h"

// The path the ERROR EXIT lines name.
#define TWIDDLING_SOURCE "unittests/services/external/zyn_twiddling_test/zyn_twiddling_test"

namespace {

// DumpResult opens this in append mode, so the results of successive sizes, repeats and runs pile
// up in one file in the working directory.
const char* const kGoldenFile = "zyn_twiddling_test_golden.bin";
// Surfaces are allocated at the largest size: anything above this is a typing error, not a test.
const uint64_t kMaxSurfaceBytes = 1ull << 30;
const uint32_t kAllocFlagsSource = 0x21;
const uint32_t kAllocFlagsDestination = 0x33;
const uint64_t kSurfaceAlignment = 4096;
// Limits only the detailed lines of one size; the matrix printed afterwards still marks each
// mismatching texel.
const uint32_t kMaxFailedLines = 4;

// Byte layout of the transfer command and its parts.
const size_t kCommandSize = 472;
// A surface descriptor in bytes 0 to 111, then the fields Transfer writes at 112, 116 and 124, and
// the mapping's address at 128.
const size_t kSourceEntrySize = 136;
// Two 16-byte rectangles, at offsets 4 and 20, end exactly at byte 36.
const size_t kMappingSize = 36;
// PutSurface clears this many bytes, so the place it writes to must have that much room: in the
// command the descriptor runs from 56 to 167.
const size_t kSurfaceDescriptorSize = 112;

struct SPixelFormatChoice {
  const char* pszSelector;  // value of -px
  const char* pszName;      // as printed
  uint32_t ui32FormatId;
};

// SConfig::ui32Format is an index into this table, and its default of 2 means the R8G8B8 entry.
// Reordering the rows changes the default.
const SPixelFormatChoice g_asFormats[] = {
    {"R8", "R8", 77},
    {"BGR565", "B5G6R5", 86},
    {"RGB8888", "R8G8B8", 161},
    {"RGBA8888", "R8G8B8A8", 32},
    {"R32G32", "R32G32", 18},
    {"R32G32B32A32", "R32G32B32A32", 3},
};

// OPT_COUNT is both the table length and the value ParseOptions reads as "no known option".
enum EOption : uint32_t { OPT_REPEAT, OPT_HEIGHT, OPT_WIDTH, OPT_PIXEL_FORMAT, OPT_ROUTE, OPT_DUMP, OPT_COUNT };

// The -device option is not listed because ParseOptions compares that string itself.
const sutu_option g_asOptions[OPT_COUNT] = {
    {"-rp", OPT_REPEAT, "{d}\t", "test repeat count"},
    {"-th", OPT_HEIGHT, "{d}\t", "height for twiddled texture, pow of 2"},
    {"-tw", OPT_WIDTH, "{n}\t", "width for twiddled texture, pow of 2"},
    {"-px", OPT_PIXEL_FORMAT, "{s}\t", "[R8|BGR565|RGB888|RGBA8888|R32G32|R32G32B32A32]"},
    {"-route", OPT_ROUTE, "{x}\t", "route to take in TQ, see api"},
    {"-dsab", OPT_DUMP, "{}\t", "dump reference SAB"},
};

// Sizes stay 64-bit until they are known to fit the surface limit.
struct SConfig {
  int iRepeat = 1;
  // Each side has a start and a minimum. With the defaults both sides run through 64, 32, 16, 8,
  // 4, 2 and 1, which makes 49 sizes per repeat. Giving -tw or -th sets start and minimum to the
  // same value, so that side is tested at one length only.
  uint64_t ui64Width = 64;
  uint64_t ui64MinWidth = 1;
  uint64_t ui64Height = 64;
  uint64_t ui64MinHeight = 1;
  uint32_t ui32Format = 2;
  uint32_t ui32Route = 0x2000000;
  bool bDump = false;
};

// Filled step by step by main and then passed as const to the test functions. The two surfaces and
// the matrix are made once for the largest size and reused by the smaller ones.
struct SRun {
  MOXSRV_CONNECTION hConnection = nullptr;
  ZYN_DEVMEMCONTEXT hGpuMemContext = nullptr;
  MOXSRV_DEVMEMCONTEXT hSrvMemContext = nullptr;
  ZYN_TRANSFER_CONTEXT hTransferContext = nullptr;
  MOXSRV_MEMINFO* psSource = nullptr;
  MOXSRV_MEMINFO* psDestination = nullptr;
  // Picture of one size: a space for a match, an x for a mismatch, and a newline after each row.
  char* pszMatrix = nullptr;
  uint32_t ui32Width = 0;  // W: the allocation width and row length
  uint32_t ui32Bytes = 0;  // B: bytes per texel
  // W x H x B for the largest size; main has checked it against kMaxSurfaceBytes before any
  // allocation.
  uint64_t ui64SurfaceBytes = 0;
};

// The flush comes first because abort need not write out buffered output, and the message would be
// lost when stdout is a pipe or a file.
[[noreturn]] void ErrorExit(const char* pszName, unsigned uLine) {
  printf("%s: %s:%u ERROR EXIT\n", pszName, TWIDDLING_SOURCE, uLine);
  fflush(stdout);
  abort();
}

// Clearing the lowest set bit must leave nothing: 64 & 63 is 0, while 48 & 47 is 32. The sign test
// comes first, so zero, which strtoll also returns for text without digits, is refused.
bool IsPowerOfTwo(long long llValue) { return llValue > 0 && (llValue & (llValue - 1)) == 0; }

// Later options override earlier ones. The library parser is called for each argument the loop
// visits, including -device and the number after it, before this function decides to skip them.
void ParseOptions(int argc, char** argv, SConfig* psConfig) {
  bool bDeviceNumberNext = false;
  for (int i = 1; i < argc; ++i) {
    // Reset on each pass, so an argument for which the parser sets no id is treated as unknown
    // instead of inheriting the previous one.
    uint32_t ui32Id = OPT_COUNT;
    sutu_parse_option(argv[0], argv[i], g_asOptions, OPT_COUNT, &ui32Id);
    // The argument after -device is a device number, not an option, and would otherwise end in the
    // error exit below.
    if (bDeviceNumberNext) {
      bDeviceNumberNext = false;
      continue;
    }
    if (strcmp(argv[i], "-device") == 0) {
      bDeviceNumberNext = true;
      continue;
    }
    // Handled before the check for a following argument, because this option takes no value and
    // may stand last.
    if (ui32Id == OPT_DUMP) {
      psConfig->bDump = true;
      continue;
    }
    if (ui32Id >= OPT_COUNT) {
      printf("Error parsing command line args\n");
      ErrorExit("ParseOptions", __LINE__);
    }
    // Only the last argument can get here. Parsing ends, and the settings read so far stay in
    // force.
    if (i + 1 >= argc) {
      printf("Sub option is missing on cmd line - ignoring option %s\n", argv[i]);
      return;
    }
    // Advancing i consumes the value, so the loop does not take it for an option on its next pass.
    const char* pszValue = argv[++i];
    switch (ui32Id) {
      case OPT_REPEAT:
        psConfig->iRepeat = static_cast<int>(strtol(pszValue, nullptr, 10));
        break;
      case OPT_HEIGHT: {
        long long llValue = strtoll(pszValue, nullptr, 10);
        if (!IsPowerOfTwo(llValue)) {
          printf("height specified is not power of 2\n");
          exit(1);
        }
        // With -th 16 alone, the height stays at 16 while the width still runs from 64 down to 1.
        psConfig->ui64Height = psConfig->ui64MinHeight = static_cast<uint64_t>(llValue);
        break;
      }
      case OPT_WIDTH: {
        long long llValue = strtoll(pszValue, nullptr, 10);
        if (!IsPowerOfTwo(llValue)) {
          printf("width specified is not power of 2\n");
          exit(1);
        }
        psConfig->ui64Width = psConfig->ui64MinWidth = static_cast<uint64_t>(llValue);
        break;
      }
      case OPT_PIXEL_FORMAT: {
        bool bFound = false;
        for (uint32_t f = 0; f < sizeof g_asFormats / sizeof g_asFormats[0]; ++f) {
          if (strcmp(pszValue, g_asFormats[f].pszSelector) == 0) {
            psConfig->ui32Format = f;
            bFound = true;
          }
        }
        // An unknown name is reported but not fatal: the format chosen before it stays, and
        // parsing goes on.
        if (!bFound) printf("Wrong argument: %s", pszValue);
        break;
      }
      case OPT_ROUTE: {
        unsigned int uRoute = 0;
        // The %x conversion accepts the number with or without a leading 0x.
        if (sscanf(pszValue, "%x", &uRoute) != 1) {
          printf("cannot parse routing (not a valid hex value) : %s\n", pszValue);
          exit(-1);
        }
        psConfig->ui32Route = uRoute;
        break;
      }
    }
  }
}

// The bit index of a power of two.
uint32_t GetBitIndex(uint32_t ui32Value) {
  // Each mask covers the bit positions whose index has one particular binary digit set. For 64,
  // which is bit 6, the 0xF0 and 0xCC masks hit and the others miss, giving 4 + 2 = 6. The sum is
  // an index only when exactly one bit is set.
  uint32_t ui32Index = ui32Value > 0xFFFF ? 16 : 0;
  if (ui32Value & 0xFF00FF00u) ui32Index += 8;
  if (ui32Value & 0xF0F0F0F0u) ui32Index += 4;
  if (ui32Value & 0xCCCCCCCCu) ui32Index += 2;
  if (ui32Value & 0xAAAAAAAAu) ui32Index += 1;
  return ui32Index;
}

// Texel index in the twiddled layout: the low bits of y and x interleave (y in the even bits),
// the rest of the longer side's bits follow above them.
uint32_t TwiddledIndex(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // m is the number of bit pairs that interleave, set by the shorter side. For w = 8, h = 2 it is
  // 1: texel (5, 1) gets bit 0 from y and bit 1 from x, then the upper x bits 0 and 1 at positions
  // 2 and 3, so its index is 1 + 2 + 8 = 11.
  const uint32_t a = GetBitIndex(w), b = GetBitIndex(h), m = a < b ? a : b;
  uint32_t ui32Index = 0;
  for (uint32_t i = 0; i < m; ++i) {
    ui32Index |= ((y >> i) & 1u) << (2 * i);
    ui32Index |= ((x >> i) & 1u) << (2 * i + 1);
  }
  // The first m pairs fill bits 0 to 2m - 1, so bit m of the longer side lands at 2m with no gap.
  // At most one of these two loops runs, and neither does for a square.
  for (uint32_t i = m; i < a; ++i) ui32Index |= ((x >> i) & 1u) << (m + i);
  for (uint32_t i = m; i < b; ++i) ui32Index |= ((y >> i) & 1u) << (m + i);
  return ui32Index;
}

// The bytes of texel (x, y); false for a texel size without a pattern.
bool TexelPattern(uint32_t x, uint32_t y, uint32_t ui32Bytes, uint8_t* pui8Texel) {
  // Coordinates are cut to eight bits, so texels whose coordinates differ by multiples of 256
  // carry the same bytes.
  const uint8_t X = static_cast<uint8_t>(x), Y = static_cast<uint8_t>(y);
  switch (ui32Bytes) {
    // One byte has room for four bits of each coordinate: x = 0x12, y = 0x34 gives 0x24.
    case 1: pui8Texel[0] = static_cast<uint8_t>(((X & 0xF) << 4) | (Y & 0xF)); return true;
    case 2: pui8Texel[0] = X; pui8Texel[1] = Y; return true;
    case 3: pui8Texel[0] = X; pui8Texel[1] = 0; pui8Texel[2] = Y; return true;
    case 4: pui8Texel[0] = 0xFF; pui8Texel[1] = X; pui8Texel[2] = 0; pui8Texel[3] = Y; return true;
    // Groups of four equal bytes alternate, X first: XXXXYYYY, and the same again for 16 bytes.
    case 8:
    case 16:
      for (uint32_t i = 0; i < ui32Bytes; ++i) pui8Texel[i] = (i / 4) % 2 ? Y : X;
      return true;
    default: return false;
  }
}

// memcpy keeps the write valid at any offset, whatever its alignment, and stores the value in host
// byte order.
void PutU32(uint8_t* pui8, size_t uOffset, uint32_t ui32Value) { memcpy(pui8 + uOffset, &ui32Value, 4); }
void PutU64(uint8_t* pui8, size_t uOffset, uint64_t ui64Value) { memcpy(pui8 + uOffset, &ui64Value, 8); }
// Only the address is stored, widened to eight bytes; what it points to must stay alive while the
// command is in use.
void PutPointer(uint8_t* pui8, size_t uOffset, const void* pv) {
  PutU64(pui8, uOffset, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pv)));
}
// Sixteen bytes: an origin of (0, 0) followed by the width and height.
void PutRect(uint8_t* pui8, size_t uOffset, uint32_t w, uint32_t h) {
  PutU32(pui8, uOffset, 0);
  PutU32(pui8, uOffset + 4, 0);
  PutU32(pui8, uOffset + 8, w);
  PutU32(pui8, uOffset + 12, h);
}

// The row length is separate from w because a smaller size still lies in a surface whose rows are
// as long as the largest width. Transfer passes layout 0 for the linear source and 1 for the
// twiddled destination.
void PutSurface(uint8_t* pui8Descriptor, const MOXSRV_MEMINFO* psMemory, uint32_t w, uint32_t h, uint32_t ui32RowLength,
                uint32_t ui32Format, uint32_t ui32Layout) {
  // Fields not written below must read as zero, whatever the buffer held before.
  memset(pui8Descriptor, 0, kSurfaceDescriptorSize);
  PutU64(pui8Descriptor, 8, psMemory->sDevVAddr);
  PutPointer(pui8Descriptor, 16, psMemory->hMemDesc);
  PutU32(pui8Descriptor, 68, w);
  PutU32(pui8Descriptor, 72, h);
  PutU32(pui8Descriptor, 84, ui32RowLength);
  PutU32(pui8Descriptor, 88, ui32Format);
  PutU32(pui8Descriptor, 92, ui32Layout);
}

// Each mapping taken here has to be given back by the caller with MOXSRVReleaseCPUMapping on the
// same memory descriptor.
void* MapSurface(const MOXSRV_MEMINFO* psMemory) {
  void* pv = nullptr;
  sutu_fail_if_error_quietI(MOXSRVAcquireCPUMapping(psMemory->hMemDesc, &pv));
  return pv;
}

// Rows start W texels apart even when w is smaller, matching the row length that Transfer puts in
// the descriptor. Rows from h on are left as they were, since the transfer covers only w x h.
void FillSource(const SRun& r, uint32_t w, uint32_t h) {
  uint8_t* pui8 = static_cast<uint8_t*>(MapSurface(r.psSource));
  const size_t uRowBytes = static_cast<size_t>(r.ui32Width) * r.ui32Bytes;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* pui8Row = pui8 + y * uRowBytes;
    for (uint32_t x = 0; x < w; ++x) TexelPattern(x, y, r.ui32Bytes, pui8Row + static_cast<size_t>(x) * r.ui32Bytes);
    // Overwrites the part of the row beyond w, which would otherwise keep the pattern of a wider
    // size. With W = 64, w = 16 and 4-byte texels, a row is 256 bytes: 64 of pattern and 192 of
    // filler. At w = W the length is zero.
    memset(pui8Row + static_cast<size_t>(w) * r.ui32Bytes, 0xF0, static_cast<size_t>(r.ui32Width - w) * r.ui32Bytes);
  }
  MOXSRVReleaseCPUMapping(r.psSource->hMemDesc);
}

// The command points to the source entry, which points to the mapping. All three are local arrays,
// so they last through the queue call. The function waits before it returns because TestSize reads
// the destination straight afterwards.
void Transfer(const SRun& r, const SConfig& c, uint32_t w, uint32_t h) {
  alignas(8) uint8_t aui8Command[kCommandSize] = {};
  alignas(8) uint8_t aui8SourceEntry[kSourceEntrySize] = {};
  alignas(8) uint8_t aui8Mapping[kMappingSize] = {};
  const uint32_t ui32FormatId = g_asFormats[c.ui32Format].ui32FormatId;

  // Both rectangles are the same w x h area at the origin, so texels map one to one without
  // scaling or offset.
  PutRect(aui8Mapping, 4, w, h);
  PutRect(aui8Mapping, 20, w, h);
  PutSurface(aui8SourceEntry, r.psSource, w, h, r.ui32Width, ui32FormatId, 0);
  PutU32(aui8SourceEntry, 112, 7);
  PutU32(aui8SourceEntry, 116, 1);
  PutU32(aui8SourceEntry, 124, 1);
  PutPointer(aui8SourceEntry, 128, aui8Mapping);

  PutU32(aui8Command, 8, 1);
  PutPointer(aui8Command, 16, aui8SourceEntry);
  PutRect(aui8Command, 40, w, h);
  // The destination descriptor is embedded in the command itself, unlike the source, which is
  // reached through the pointer at offset 16.
  PutSurface(aui8Command + 56, r.psDestination, w, h, r.ui32Width, ui32FormatId, 1);
  PutU32(aui8Command, 384, 0xFFFFFFFFu);
  PutU32(aui8Command, 448, c.ui32Route);

  MOXSRV_FENCE hFence = MOXSRV_NO_FENCE;
  sutu_fail_if_error_quietI(ZYNQueueTransfer(r.hTransferContext, aui8Command, &hFence, "tqtwidd"));
  if (hFence == MOXSRV_NO_FENCE)
    sutu_fail_if_error_quietI(MOXSRVFenceWaitI(r.hConnection, MOXSRV_NO_FENCE, MOXSRV_WAIT_FOREVER));
  else
    sutu_fail_if_error_quietI(traced_fence_wait(r.hConnection, hFence, MOXSRV_WAIT_FOREVER));
  sutu_fail_if_error_quietI(traced_fence_destroy(r.hConnection, hFence));
}

// The caller passes w x B x h bytes from the start of the surface, since the twiddled texels of a
// size are packed there without row padding.
void DumpResult(const uint8_t* pui8Result, size_t uBytes) {
  FILE* psFile = fopen(kGoldenFile, "ab");
  if (!psFile) {
    printf("open failed\n");
    exit(1);
  }
  const bool bWritten = fwrite(pui8Result, 1, uBytes, psFile) == uBytes;
  // fclose is evaluated first, so the file is closed even after a short write, and an error that
  // shows only when the buffer is flushed is caught too.
  if (fclose(psFile) != 0 || !bWritten) {
    printf("write failed\n");
    exit(1);
  }
}

// The little-endian word holding the texel's first byte; bytes past the surface read as 0.
uint32_t DebugWord(const SRun& r, const uint8_t* pui8Result, uint64_t ui64Offset) {
  // Rounds down to a multiple of four: a 3-byte texel at offset 6 is shown in the word of bytes 4
  // to 7, starting at its third byte. The bound in the loop matters for tiny surfaces, such as one
  // texel of one byte.
  const uint64_t ui64Word = ui64Offset & ~uint64_t(3);
  uint32_t ui32Value = 0;
  for (uint32_t b = 0; b < 4 && ui64Word + b < r.ui64SurfaceBytes; ++b)
    ui32Value |= static_cast<uint32_t>(pui8Result[ui64Word + b]) << (8 * b);
  return ui32Value;
}

// One size: false when some texel did not land where the twiddled layout puts it.
bool TestSize(const SRun& r, const SConfig& c, uint32_t w, uint32_t h) {
  const uint32_t B = r.ui32Bytes;
  printf("Testing %dx%d %s twiddling: ", static_cast<int>(w), static_cast<int>(h), g_asFormats[c.ui32Format].pszName);

  // Wipes the result of the previous size, so that texels the transfer fails to write cannot pass
  // on old contents.
  memset(MapSurface(r.psDestination), 0xCD, static_cast<size_t>(r.ui64SurfaceBytes));
  MOXSRVReleaseCPUMapping(r.psDestination->hMemDesc);
  // Filled anew for each size, because the boundary between pattern and filler moves with w.
  FillSource(r, w, h);
  Transfer(r, c, w, h);

  const uint8_t* pui8Result = static_cast<const uint8_t*>(MapSurface(r.psDestination));
  // Written before the comparison, so a result with mismatches is dumped as well.
  if (c.bDump) DumpResult(pui8Result, static_cast<size_t>(w) * B * h);

  uint32_t ui32Mismatches = 0;
  // Takes h x (w + 1) characters and a terminator, which fits because the buffer was sized for the
  // largest w and h.
  char* pszCell = r.pszMatrix;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Sixteen bytes is the largest texel TexelPattern can write.
      uint8_t aui8Expected[16];
      TexelPattern(x, y, B, aui8Expected);
      // The index depends on w and h, not on the allocation width. Texel (1, 0) of a 4x4 size has
      // index 2, so with 4-byte texels it is expected at byte 8.
      const uint64_t ui64Offset = uint64_t(TwiddledIndex(x, y, w, h)) * B;
      const bool bMatch = memcmp(pui8Result + ui64Offset, aui8Expected, B) == 0;
      *pszCell++ = bMatch ? ' ' : 'x';
      if (bMatch) continue;
      // Ends the unfinished "Testing" line before the first failure is listed.
      if (ui32Mismatches == 0) printf("\n");
      if (ui32Mismatches < kMaxFailedLines)
        printf("FAILED size: %dx%d @ (0x%02x, 0x%02x) dbgval : %8.8x\n", static_cast<int>(w), static_cast<int>(h), x, y,
               DebugWord(r, pui8Result, ui64Offset));
      ++ui32Mismatches;
    }
    *pszCell++ = '\n';
  }
  *pszCell = '\0';
  MOXSRVReleaseCPUMapping(r.psDestination->hMemDesc);

  if (ui32Mismatches) {
    printf("%s", r.pszMatrix);
    return false;
  }
  printf("PASSED\n");
  return true;
}

// The connection has to exist first, because the memory context is created on it.
void ConnectAndCreateGpuMemContext(int bVerbose, MOXSRV_CONNECTION* phConnection, ZYN_DEVMEMCONTEXT* phGpuMemContext,
                                   MOXSRV_DEVMEMCONTEXT* phSrvMemContext, int* piFlag) {
  sutu_connect(bVerbose, phConnection, nullptr, piFlag);
  ZYNCreateDeviceMemContext(*phConnection, phGpuMemContext, phSrvMemContext);
}

// Undoes the pair above in reverse order.
void ReleaseGpuMemContextAndDisconnect(int bVerbose, MOXSRV_CONNECTION hConnection, ZYN_DEVMEMCONTEXT hGpuMemContext) {
  ZYNReleaseDeviceMemContext(hGpuMemContext);
  sutu_disconnect(bVerbose, hConnection, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  printf("----------------- ZYN Twiddling test ----------------\n");
  printf("----------------------- Start -----------------------\n");
  SConfig c;
  ParseOptions(argc, argv, &c);

  SRun r;
  r.ui32Bytes = PixelFormatGetBitsPerPixel(g_asFormats[c.ui32Format].ui32FormatId) / 8;
  // The probe result is not used; the call only finds out whether the texel size has a pattern.
  // Passing it lets FillSource and TestSize ignore the return value later, and rules out zero
  // bytes per texel before the division below.
  uint8_t aui8Probe[16];
  if (!TexelPattern(0, 0, r.ui32Bytes, aui8Probe)) {
    printf("no texel pattern for %u bytes per texel\n", r.ui32Bytes);
    return 1;
  }
  // W x H x B in 64 bits, so large sizes are refused instead of wrapping to a small surface.
  if (c.ui64Width > kMaxSurfaceBytes / r.ui32Bytes / c.ui64Height) {
    printf("surface of %llux%llu texels at %u bytes each exceeds the limit of %llu bytes\n",
           static_cast<unsigned long long>(c.ui64Width), static_cast<unsigned long long>(c.ui64Height), r.ui32Bytes,
           static_cast<unsigned long long>(kMaxSurfaceBytes));
    return 1;
  }
  // The limit keeps each side at or below 2^30, so narrowing loses nothing. 16384 x 16384 at 4
  // bytes just passes: 2^30 / 4 / 16384 is 16384, which is not less than the width.
  r.ui32Width = static_cast<uint32_t>(c.ui64Width);
  const uint32_t ui32Height = static_cast<uint32_t>(c.ui64Height);
  r.ui64SurfaceBytes = c.ui64Width * c.ui64Height * r.ui32Bytes;

  int iFlag = 0;
  ConnectAndCreateGpuMemContext(1, &r.hConnection, &r.hGpuMemContext, &r.hSrvMemContext, &iFlag);
  MOXSRV_HEAP hHeap = nullptr;
  printf("Looking up General heap handle\n");
  sutu_fail_if_errorI(MOXSRVFindHeapByName(r.hSrvMemContext, "General", &hHeap));
  printf("Attempt to create transfer context for ZYN:\n");
  const ZYN_TRANSFER_CONTEXT_CREATE_INFO sCreateInfo = {0, r.hSrvMemContext};
  sutu_fail_if_errorI(ZYNCreateTransferContext(r.hConnection, &sCreateInfo, &r.hTransferContext));

  sutu_fail_if_errorI(MOXSRVSubAllocDeviceMemMIW(1, hHeap, r.ui64SurfaceBytes, kSurfaceAlignment, kAllocFlagsSource,
                                                 "SurfPixXYStrided", &r.psSource));
  sutu_fail_if_errorI(MOXSRVSubAllocDeviceMemMIW(1, hHeap, r.ui64SurfaceBytes, kSurfaceAlignment,
                                                 kAllocFlagsDestination, "SurfResultUntwiddled", &r.psDestination));

  // One character per texel, one newline per row and the terminator: 4096 + 64 + 1 = 4161 for
  // 64x64.
  const uint64_t ui64MatrixBytes = c.ui64Width * c.ui64Height + c.ui64Height + 1;
  r.pszMatrix = static_cast<char*>(malloc(static_cast<size_t>(ui64MatrixBytes)));
  if (!r.pszMatrix) {
    printf("(%s:%u) Test Memory Allocation FAILED (%s == %p)\n", TWIDDLING_SOURCE, __LINE__, "pszMatrix",
           static_cast<void*>(r.pszMatrix));
    ErrorExit("main", __LINE__);
  }

  // A failing size sets the exit status, but the remaining sizes still run. Halving 1 gives 0,
  // which is below the minimum of at least 1, so both size loops end.
  int iResult = 0;
  for (int iRepeat = 0; iRepeat < c.iRepeat; ++iRepeat)
    for (uint32_t w = r.ui32Width; w >= c.ui64MinWidth; w /= 2)
      for (uint32_t h = ui32Height; h >= c.ui64MinHeight; h /= 2)
        if (!TestSize(r, c, w, h)) iResult = 1;

  // Released in reverse order of dependence: surfaces, transfer context, then the memory context
  // and the connection they were made on.
  MOXSRVFreeDeviceMemMIW(r.psSource);
  MOXSRVFreeDeviceMemMIW(r.psDestination);
  free(r.pszMatrix);
  printf("Destroy the transfer context:\n");
  sutu_fail_if_errorI(ZYNDestroyTransferContext(r.hTransferContext));
  ReleaseGpuMemContextAndDisconnect(1, r.hConnection, r.hGpuMemContext);
  printf("----------------- ZYN Twiddling test ----------------\n");
  printf("------------------------ End ------------------------\n");
  return iResult;
}
