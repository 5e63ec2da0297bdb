/*
 * Tests the layer beneath the typed senders: packing of the description word, exact-length reads,
 * discarding, and the write cache. Reads run on a FakePath whose scripted chunks decide how many
 * bytes each transport call yields. Writes run on a small subclass of CDataPathCached that records
 * what reaches the transport. Across the read tests, 0 means refused or failed, 1 means not
 * complete yet and 2 means done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DataPath.h"
#include "FakePath.h"

namespace {

std::string word(uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); }

TEST(BlockDescription, PacksAndRefusesOutOfRangeValues) {
  // The accepted rows include both extremes: id 255 with info 16777215 fills all 32 bits, and 0
  // with 0 gives 0. For eRcMark, id 184 is 0xB8 and info 20 is 0x14, hence 0xB8000014.
  struct Case {
    uint32_t id;
    uint32_t info;
    bool accepted;
    uint32_t word;
  } cases[] = {
      {256, 0, false, 0},
      {1, 16777216, false, 0},
      {0xFFFFFFFF, 0, false, 0},
      {255, 16777215, true, 0xFFFFFFFF},
      {eRcMark, 20, true, 0xB8000014},
      {0, 0, true, 0},
      {eRcHelloRequest, 0, true, 0x40000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " info " << c.info);
    FakePath path;
    EXPECT_EQ(DataPathSendBlockDescription(path, static_cast<ERcIdentifier>(c.id), c.info),
              c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(path.sends.empty());
      // A refused case has no meaningful word, so the unpacking checks are skipped.
      continue;
    }
    ASSERT_EQ(path.sends.size(), 1u);
    EXPECT_EQ(path.sends[0], word(c.word));
    EXPECT_EQ(DataPathBlockDescriptionUnpackID(c.word), c.id);
    EXPECT_EQ(DataPathBlockDescriptionUnpackInfo(c.word), c.info);
  }
  // Packing keeps only the low 24 bits of info.
  EXPECT_EQ(DataPathBlockDescriptionPack(eRcMark, 0x12345678), 0xB8345678u);
}

TEST(ExactRead, CompletesOverSeveralCallsAndKeepsPartialBytes) {
  FakePath path;
  // The empty chunk stands for a call that finds nothing: the read stays pending and the bytes
  // already held are kept, which is why 2 is requested twice in a row.
  path.chunks = {"a", "b", "", "c", "d", "e"};
  char out[4] = {};
  const uint32_t expected[] = {1, 1, 1, 1, 2};
  for (uint32_t r : expected) EXPECT_EQ(path.DataReceiveBytes(out, 4), r);
  EXPECT_EQ(std::string(out, 4), "abcd");
  // Each call only asks the transport for what is still missing.
  EXPECT_EQ(path.requested, (std::vector<uint32_t>{4, 3, 2, 2, 1}));
  // The cache was emptied: the next byte starts a fresh read.
  char one = 0;
  EXPECT_EQ(path.DataReceiveBytes(&one, 1), 2u);
  EXPECT_EQ(one, 'e');
}

TEST(ExactRead, RefusesZeroBytesRawReadsMidwayAndShrinkingCounts) {
  FakePath path;
  char out[16] = {};
  EXPECT_EQ(path.DataReceiveBytes(out, 0), 0u);

  // The three refusals that follow must leave these two bytes untouched; the read that completes
  // with "xyzw" proves it.
  path.chunks = {"xy"};
  EXPECT_EQ(path.DataReceiveBytes(out, 4), 1u);  // two bytes held
  uint32_t got = 99;
  EXPECT_EQ(path.DataReceiveBytes(out, 4, &got), 0u);  // raw read would overtake them
  EXPECT_EQ(path.DataReceiveBytes(out, 2), 0u);        // not more than already held
  EXPECT_EQ(path.DataReceiveBytes(out, 16), 0u);       // cannot grow while holding bytes
  path.chunks = {"zw"};
  EXPECT_EQ(path.DataReceiveBytes(out, 4), 2u);  // the read in progress goes on
  EXPECT_EQ(std::string(out, 4), "xyzw");

  // Larger reads grow the cache once it is empty.
  const std::string big(10000, 'q');
  // The first read takes only 4 bytes from the transport and leaves 9996 in the chunk, so the
  // second starts with nothing held and can be larger.
  path.chunks = {big};
  EXPECT_EQ(path.DataReceiveBytes(out, 4), 2u);
  std::vector<char> rest(9996);
  EXPECT_EQ(path.DataReceiveBytes(rest.data(), 9996), 2u);
  EXPECT_EQ(std::string(rest.begin(), rest.end()), big.substr(4));
}

TEST(ExactRead, RawReadsAndCachedReadsPassTransportResultsOn) {
  FakePath path;
  char out[8];
  // Starts nonzero to prove that a raw read which finds nothing writes 0 to it.
  uint32_t got = 5;
  EXPECT_EQ(path.DataReceiveBytes(out, 8, &got), 1u);
  EXPECT_EQ(got, 0u);
  path.chunks = {"hello"};
  // Passing a received count makes this a raw read, done with whatever arrived: 5 of 8 bytes is
  // enough here, where an exact read would still be pending.
  EXPECT_EQ(path.DataReceiveBytes(out, 8, &got), 2u);
  EXPECT_EQ(got, 5u);

  path.chunks = {"abc"};
  char* p = nullptr;
  EXPECT_EQ(path.DataReceiveCached(&p, 3), 2u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 3), "abc");

  path.failReceive = true;
  EXPECT_EQ(path.DataReceiveBytes(out, 4), 0u);
  EXPECT_EQ(path.DataReceiveBytes(out, 4, &got), 0u);
  EXPECT_EQ(path.prefetch(4), 0u);
}

TEST(DiscardBytes, DropsExactlyTheCountInBoundedReads) {
  FakePath path;
  // The gap in the middle must not end the discard, and "next" must survive it, which shows that
  // not one byte too many is taken.
  path.chunks = {std::string(5000, 'a'), "", std::string(5000, 'b') + "next"};
  EXPECT_TRUE(DataPathDiscardBytes(path, 10000));
  for (uint32_t r : path.requested) EXPECT_LE(r, 4096u);
  char out[4];
  EXPECT_EQ(path.DataReceiveBytes(out, 4), 2u);
  EXPECT_EQ(std::string(out, 4), "next");
  EXPECT_TRUE(DataPathDiscardBytes(path, 0));
}

TEST(DiscardBytes, FailsOnBrokenPathAndOnBytesThatNeverCome) {
  FakePath broken;
  broken.chunks = {"abc"};
  // FakePath checks this flag before its chunks, so the read fails although enough bytes are
  // waiting.
  broken.failReceive = true;
  EXPECT_FALSE(DataPathDiscardBytes(broken, 3));

  FakePath silent;  // announces nothing more: the loop must give up, not spin forever
  silent.chunks = {"ab"};
  EXPECT_FALSE(DataPathDiscardBytes(silent, 100));
}

// Replaces only the transport under CDataPathCached, so the inherited DataSendBytes and
// DataSendFlush are what the tests exercise. Each entry in writes is one run handed to the
// transport.
class FakeCachedPath : public CDataPathCached {
 public:
  FakeCachedPath() : CDataPathCached(nullptr) {}
  std::vector<std::string> writes;
  bool failWrites = false;
  bool DataOpenServerTryAccept() override { return true; }
  uint32_t DataOpenClientTryAccept() override { return kDataPathDone; }
  uint32_t DataReceiveData(char*, uint32_t, uint32_t* received) override {
    if (received) *received = 0;
    return kDataPathPending;
  }
  bool DataSendUncached(const char* bytes, uint32_t count) override {
    // A rejected run is not recorded, so writes lists only what the transport accepted.
    if (failWrites) return false;
    writes.emplace_back(bytes, count);
    return true;
  }
};

TEST(CachedPath, WritesInCacheSizedRuns) {
  // The cache holds 16384 bytes and is written out only when another byte needs room, so filling
  // it exactly writes nothing until the flush. For 40000 bytes, two full runs go out first and the
  // flush writes the remaining 7232. Flushing an empty cache writes nothing.
  struct Case {
    std::vector<uint32_t> sends;           // sizes of successive DataSendBytes
    std::vector<uint32_t> beforeFlush;     // DataSendUncached sizes before DataSendFlush
    std::vector<uint32_t> afterFlush;      // ... including those of the flush
  } cases[] = {
      {{16385}, {16384}, {16384, 1}},
      {{0}, {}, {}},
      {{100, 200}, {}, {300}},
      {{16384}, {}, {16384}},
      {{16384, 1}, {16384}, {16384, 1}},
      {{40000}, {16384, 16384}, {16384, 16384, 7232}},
  };
  for (const Case& c : cases) {
    FakeCachedPath path;
    std::string all;
    for (uint32_t n : c.sends) {
      std::string chunk(n, '\0');
      // Numbers bytes by their offset in the whole stream. As 253 does not divide 16384, runs that
      // were swapped or repeated would not match: offset 0 holds 0, offset 16384 holds 192.
      for (uint32_t i = 0; i < n; ++i) chunk[i] = static_cast<char>((all.size() + i) % 253);
      EXPECT_TRUE(path.DataSendBytes(chunk.data(), n));
      all += chunk;
    }
    auto sizes = [&] {
      std::vector<uint32_t> s;
      for (const auto& w : path.writes) s.push_back(static_cast<uint32_t>(w.size()));
      return s;
    };
    EXPECT_EQ(sizes(), c.beforeFlush);
    EXPECT_TRUE(path.DataSendFlush());
    EXPECT_EQ(sizes(), c.afterFlush);
    std::string written;
    for (const auto& w : path.writes) written += w;
    EXPECT_EQ(written, all);
  }
}

TEST(CachedPath, FailedTransportWriteKeepsTheCache) {
  FakeCachedPath path;
  const std::string bytes(16384, 'x');
  EXPECT_TRUE(path.DataSendBytes(bytes.data(), 16384));
  path.failWrites = true;
  EXPECT_FALSE(path.DataSendBytes("y", 1));  // full cache, flush fails
  EXPECT_FALSE(path.DataSendFlush());
  path.failWrites = false;
  // The earlier attempt must not have stored its "y", or it would appear twice in the final
  // writes.
  EXPECT_TRUE(path.DataSendBytes("y", 1));
  EXPECT_TRUE(path.DataSendFlush());
  ASSERT_EQ(path.writes.size(), 2u);
  EXPECT_EQ(path.writes[0], bytes);
  EXPECT_EQ(path.writes[1], "y");
}

}  // namespace
