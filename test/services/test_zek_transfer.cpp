// The stand-in libzek_um's device memory and transfer queue, called in this process: the
// twiddled layout it writes and the commands it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "zek_um.h"

namespace {

// This value goes into the format field of both descriptors; the cases below also try 5 and 161
// there, and expect each to be refused.
const uint32_t kFormat4 = 32;  // four bytes per texel
// Side of both surfaces and the row length written in both descriptors, so each allocation is 64 *
// 64 * 4 = 16384 bytes. Smaller copies still step through the source 64 texels per row.
const uint64_t kSide = 64;
// Source texels hold at most 64 * 64 - 1 = 4095, so this value in the destination can only mean
// that nothing was copied there.
const uint32_t kEmpty = 0xEEEEEEEEu;

// A connection with a transfer context and two 64 x 64 surfaces of four-byte texels.
class StandInTransfer : public testing::Test {
 protected:
  // Each step uses a handle made by an earlier one. A failed ASSERT leaves SetUp at once with the
  // later members still null, which is what TearDown tests before it frees anything.
  void SetUp() override {
    ASSERT_EQ(MOXSRV_OK, MOXSRVConnectionCreateDevice(&m_connection, -1, 0));
    ASSERT_EQ(MOXSRV_OK, ZYNCreateDeviceMemContext(m_connection, &m_gpuContext, &m_srvContext));
    ASSERT_EQ(MOXSRV_OK, MOXSRVFindHeapByName(m_srvContext, "General", &m_heap));
    ZYN_TRANSFER_CONTEXT_CREATE_INFO info = {0, m_srvContext};
    ASSERT_EQ(MOXSRV_OK, ZYNCreateTransferContext(m_connection, &info, &m_transfer));
    for (MOXSRV_MEMINFO** m : {&m_source, &m_destination}) {
      ASSERT_EQ(MOXSRV_OK, MOXSRVSubAllocDeviceMemMIW(1, m_heap, kSide * kSide * 4, 4096, 0, "surface", m));
    }
  }

  // Runs even when SetUp stopped half way. It releases in the reverse order of creation: memory,
  // transfer context, device memory context, connection.
  void TearDown() override {
    for (MOXSRV_MEMINFO* m : {m_source, m_destination}) {
      if (m) {
        EXPECT_EQ(MOXSRV_OK, MOXSRVFreeDeviceMemMIW(m));
      }
    }
    if (m_transfer) {
      EXPECT_EQ(MOXSRV_OK, ZYNDestroyTransferContext(m_transfer));
    }
    if (m_gpuContext) {
      EXPECT_EQ(MOXSRV_OK, ZYNReleaseDeviceMemContext(m_gpuContext));
    }
    if (m_connection) {
      EXPECT_EQ(MOXSRV_OK, MOXSRVDisconnect(m_connection));
    }
  }

  // Pair each call with unmap on the same allocation: a release without a mapping is an error, as
  // the last test checks.
  uint32_t* map(MOXSRV_MEMINFO* m) {
    void* p = nullptr;
    EXPECT_EQ(MOXSRV_OK, MOXSRVAcquireCPUMapping(m->hMemDesc, &p));
    return static_cast<uint32_t*>(p);
  }
  void unmap(MOXSRV_MEMINFO* m) { EXPECT_EQ(MOXSRV_OK, MOXSRVReleaseCPUMapping(m->hMemDesc)); }

  // Source texel (x, y) of a w x h surface holds y * w + x; the destination is all kEmpty.
  void fill(uint32_t w, uint32_t h) {
    // The whole destination is reset, not just w x h texels, so that stray writes past a small
    // copy show up.
    uint32_t* d = map(m_destination);
    for (uint64_t i = 0; i < kSide * kSide; ++i) d[i] = kEmpty;
    unmap(m_destination);
    uint32_t* s = map(m_source);
    // Position and value use different row lengths: rows lie kSide texels apart, but values count
    // as if rows were w long. For w = 4, texel (1, 2) is stored at s[129] and holds 9.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) s[y * kSide + x] = y * w + x;
    unmap(m_source);
  }

  // Copying the bytes with memcpy lets a field be written at any offset of a byte buffer without
  // breaking alignment or aliasing rules.
  static void put32(uint8_t* p, size_t at, uint32_t v) { memcpy(p + at, &v, 4); }
  static void put64(uint8_t* p, size_t at, uint64_t v) { memcpy(p + at, &v, 8); }
  // Writes one surface description at fixed byte offsets: address at 8, memory handle at 16, width
  // at 68, height at 72, row length in texels at 84, format at 88 and layout at 92. Layout 0 is
  // linear and 1 is twiddled. The refusal cases below patch these same offsets.
  static void surface(uint8_t* d, const MOXSRV_MEMINFO* m, uint32_t w, uint32_t h, uint32_t layout) {
    put64(d, 8, m->sDevVAddr);
    put64(d, 16, reinterpret_cast<uintptr_t>(m->hMemDesc));
    put32(d, 68, w);
    put32(d, 72, h);
    put32(d, 84, static_cast<uint32_t>(kSide));
    put32(d, 88, kFormat4);
    put32(d, 92, layout);
  }

  // A command copying w x h texels; edit may change it before it is queued.
  MOXSRV_ERROR transfer(uint32_t w, uint32_t h, MOXSRV_FENCE* fence,
                        const std::function<void(uint8_t* command, uint8_t* entry)>& edit = {}) {
    // Both buffers start zeroed, so a field that no line here sets reaches the queue as 0.
    alignas(8) uint8_t command[ZYN_TRANSFER_COMMAND_SIZE] = {};
    alignas(8) uint8_t entry[136] = {};
    surface(entry, m_source, w, h, 0);
    // The command holds just the address of the source description, so entry must stay alive until
    // the queue call returns.
    put64(command, 16, reinterpret_cast<uintptr_t>(entry));
    // The destination description lies inside the command itself, from byte 56. An edit of its
    // width, for example, writes at 56 + 68.
    surface(command + 56, m_destination, w, h, 1);
    // The edit comes last so that its bytes win over the valid ones. An empty function tests false
    // and leaves the command as built.
    if (edit) edit(command, entry);
    return ZYNQueueTransfer(m_transfer, command, fence, "test");
  }

  // Destination texel i of a w x h copy: the source index it came from.
  std::vector<uint32_t> twiddle(uint32_t w, uint32_t h) {
    fill(w, h);
    MOXSRV_FENCE fence = MOXSRV_NO_FENCE;
    EXPECT_EQ(MOXSRV_OK, transfer(w, h, &fence));
    // The destination may be read only after the fence has signalled, since queueing a copy does
    // not by itself mean it is finished.
    EXPECT_EQ(MOXSRV_OK, MOXSRVFenceWaitI(m_connection, fence, MOXSRV_WAIT_FOREVER));
    EXPECT_EQ(MOXSRV_OK, MOXSRVFenceDestroyI(m_connection, fence));
    uint32_t* d = map(m_destination);
    // Takes all 4096 texels, so that callers can also look at those past the w * h copied ones.
    std::vector<uint32_t> out(d, d + kSide * kSide);
    unmap(m_destination);
    return out;
  }

  MOXSRV_CONNECTION m_connection = nullptr;
  ZYN_DEVMEMCONTEXT m_gpuContext = nullptr;
  MOXSRV_DEVMEMCONTEXT m_srvContext = nullptr;
  MOXSRV_HEAP m_heap = nullptr;
  ZYN_TRANSFER_CONTEXT m_transfer = nullptr;
  MOXSRV_MEMINFO* m_source = nullptr;
  MOXSRV_MEMINFO* m_destination = nullptr;
};

TEST_F(StandInTransfer, TwiddleMatchesTheWorkedExamples) {
  struct Case {
    uint32_t w, h, x, y, index;
  };
  // The low bits of y and x alternate, y first, for as many bits as the shorter side has; the rest
  // of the longer coordinate goes above them. In 8 x 2 one bit pair alternates: for (4, 1), y
  // gives 1, the low bit of x gives 0, and the remaining x bits (4 >> 1 = 2) are shifted by 2 to
  // give 8, so the index is 9. The source value expected there is 1 * 8 + 4 = 12.
  const Case cases[] = {{4, 4, 1, 0, 2}, {4, 4, 0, 1, 1}, {4, 4, 3, 3, 15}, {8, 2, 4, 1, 9}, {1, 1, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " (" << c.x << ", " << c.y << ")");
    EXPECT_EQ(c.y * c.w + c.x, twiddle(c.w, c.h)[c.index]);
  }
}

TEST_F(StandInTransfer, TwiddleIsAPermutationOfEverySize) {
  // Seven widths by seven heights, from 1 to 64, so the long and narrow shapes are covered both
  // ways round.
  for (uint32_t w = 1; w <= kSide; w *= 2)
    for (uint32_t h = 1; h <= kSide; h *= 2) {
      SCOPED_TRACE(testing::Message() << w << "x" << h);
      std::vector<uint32_t> d = twiddle(w, h);
      // w * h distinct values with 0 as the smallest and w * h - 1 as the largest can only be each
      // source index exactly once. A texel left at kEmpty would break the upper bound.
      std::set<uint32_t> seen(d.begin(), d.begin() + w * h);
      ASSERT_EQ(w * h, seen.size());
      EXPECT_EQ(0u, *seen.begin());
      EXPECT_EQ(w * h - 1, *seen.rbegin());
      // Nothing past the copy is touched.
      for (size_t i = w * h; i < d.size(); ++i) ASSERT_EQ(kEmpty, d[i]) << i;
    }
}

// Commands whose descriptors do not match the allocations, or would reach past them, are refused
// and leave the destination as it was.
TEST_F(StandInTransfer, RefusesCommandsThatDoNotFitTheAllocations) {
  using Edit = std::function<void(uint8_t*, uint8_t*)>;
  struct Case {
    const char* what;
    uint32_t w, h;
    Edit edit;
  };
  // Local copies of the pointers let the lambdas below capture them by value without capturing the
  // fixture.
  const MOXSRV_MEMINFO* src = m_source;
  const MOXSRV_MEMINFO* dst = m_destination;
  // In each edit c is the command, with the destination from byte 56, and e is the source entry.
  // The limits are tight: a source starting at row 61 needs 4 rows but has 3 left, and a 64 x 64
  // destination fills its allocation, so moving it by one texel overruns it. With row length
  // 0xFFFFFFFF the extent 63 * 0xFFFFFFFF + 64 wraps to 1 in 32-bit arithmetic, so it has to be
  // computed wider.
  const Case cases[] = {
      {"no source entry", 4, 4, [](uint8_t* c, uint8_t*) { put64(c, 16, 0); }},
      {"source handle of the destination", 4, 4,
       [dst](uint8_t*, uint8_t* e) { put64(e, 16, reinterpret_cast<uintptr_t>(dst->hMemDesc)); }},
      {"unknown destination handle", 4, 4, [](uint8_t* c, uint8_t*) { put64(c, 56 + 16, 0x1234); }},
      {"address before the allocation", 4, 4, [src](uint8_t*, uint8_t* e) { put64(e, 8, src->sDevVAddr - 4); }},
      {"address past the allocation", 4, 4,
       [src](uint8_t*, uint8_t* e) { put64(e, 8, src->sDevVAddr + kSide * kSide * 4); }},
      {"source rows reach past the allocation", 4, 4,
       [src](uint8_t*, uint8_t* e) { put64(e, 8, src->sDevVAddr + kSide * 4 * 61); }},
      {"destination reaches past the allocation", 64, 64,
       [dst](uint8_t* c, uint8_t*) { put64(c, 56 + 8, dst->sDevVAddr + 4); }},
      {"rows shorter than the width", 64, 4, [](uint8_t*, uint8_t* e) { put32(e, 84, 32); }},
      {"row length that wraps", 64, 64, [](uint8_t*, uint8_t* e) { put32(e, 84, 0xFFFFFFFFu); }},
      {"more texels than the surface", 128, 64, {}},
      {"width not a power of two", 12, 4, {}},
      {"zero height", 4, 0, {}},
      {"sizes differ", 4, 4, [](uint8_t* c, uint8_t*) { put32(c, 56 + 68, 8); }},
      {"unknown format", 4, 4,
       [](uint8_t* c, uint8_t* e) {
         // Both sides get the same unknown format, so that a mismatch between them cannot be the
         // reason for the refusal.
         put32(e, 88, 5);
         put32(c, 56 + 88, 5);
       }},
      {"formats differ", 4, 4, [](uint8_t* c, uint8_t*) { put32(c, 56 + 88, 161); }},
      {"source not linear", 4, 4, [](uint8_t*, uint8_t* e) { put32(e, 92, 1); }},
      {"destination not twiddled", 4, 4, [](uint8_t* c, uint8_t*) { put32(c, 56 + 92, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill(4, 4);
    // An arbitrary start value: a refused command must not write the fence at all.
    MOXSRV_FENCE fence = 77;
    EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, transfer(c.w, c.h, &fence, c.edit));
    EXPECT_EQ(77, fence);
    uint32_t* d = map(m_destination);
    // Texel (0, 0) lands at index 0 for any size and holds 0 in the source, so a copy to the start
    // of the destination would have replaced kEmpty here.
    EXPECT_EQ(kEmpty, d[0]);
    unmap(m_destination);
  }
  // The same command unedited goes through.
  MOXSRV_FENCE fence = MOXSRV_NO_FENCE;
  // 64 x 64 uses both allocations to their last byte, so this also shows that the range checks
  // accept an exact fit.
  EXPECT_EQ(MOXSRV_OK, transfer(64, 64, &fence));
  EXPECT_EQ(MOXSRV_OK, MOXSRVFenceWaitI(m_connection, fence, MOXSRV_WAIT_FOREVER));
  EXPECT_EQ(MOXSRV_OK, MOXSRVFenceDestroyI(m_connection, fence));
}

TEST_F(StandInTransfer, MemoryCallsRefuseWhatTheyDoNotKnow) {
  MOXSRV_HEAP heap = nullptr;
  EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, MOXSRVFindHeapByName(m_srvContext, "Other", &heap));
  EXPECT_EQ(MOXSRV_OK, MOXSRVFindHeapByName(m_srvContext, "General", &heap));
  EXPECT_EQ(m_heap, heap);

  MOXSRV_MEMINFO* m = nullptr;
  // Refused in turn: a size of zero, an alignment that is not a power of two, a missing heap, and
  // a size of 2^40 bytes, which has an error code of its own. m must still be null after all four.
  EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, MOXSRVSubAllocDeviceMemMIW(1, m_heap, 0, 4096, 0, "empty", &m));
  EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, MOXSRVSubAllocDeviceMemMIW(1, m_heap, 16, 3000, 0, "odd alignment", &m));
  EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, MOXSRVSubAllocDeviceMemMIW(1, nullptr, 16, 4096, 0, "no heap", &m));
  EXPECT_EQ(MOXSRV_ERROR_OUT_OF_MEMORY, MOXSRVSubAllocDeviceMemMIW(1, m_heap, 1ull << 40, 4096, 0, "huge", &m));
  EXPECT_EQ(nullptr, m);

  // Allocations are aligned, apart from each other, and mapped whole.
  ASSERT_EQ(MOXSRV_OK, MOXSRVSubAllocDeviceMemMIW(1, m_heap, 10, 65536, 0, "small", &m));
  EXPECT_EQ(0u, m->sDevVAddr % 65536);
  // Two ranges are apart when one starts at or after the end of the other; the new one is 10 bytes
  // long, the others 16384.
  for (const MOXSRV_MEMINFO* other : {m_source, m_destination})
    EXPECT_TRUE(m->sDevVAddr >= other->sDevVAddr + kSide * kSide * 4 || m->sDevVAddr + 10 <= other->sDevVAddr);
  uint8_t* p = reinterpret_cast<uint8_t*>(map(m));
  // Writes the last of the 10 bytes, the furthest one that the mapping has to reach.
  p[9] = 0x5A;
  unmap(m);
  // The one mapping was released just above, so there is nothing left to release.
  EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, MOXSRVReleaseCPUMapping(m->hMemDesc));
  EXPECT_EQ(MOXSRV_OK, MOXSRVFreeDeviceMemMIW(m));
  EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, MOXSRVFreeDeviceMemMIW(m));
  void* none = nullptr;
  EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, MOXSRVAcquireCPUMapping(nullptr, &none));
}

}  // namespace
