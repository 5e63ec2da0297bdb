/*
 * Checks the typed DataPathSend functions against exact wire bytes, using a FakePath that records
 * each send as a separate entry. A table pairs a sender call with the bytes and the number of
 * sends it should produce. One test runs each case to completion, and a second reruns the cases
 * with their last send failing. A third covers calls that must be refused before anything is
 * written, then sends one payload of the largest size that fits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DataPathHL.h"
#include "FakePath.h"

namespace {

// Builds expected wire bytes.
struct Bytes {
  // Raw bytes, embedded zeros included, because the integer methods append by explicit length.
  // Integers go in using the machine's own byte order, and each method returns the object so that
  // a layout can be chained in wire order.
  std::string s;
  Bytes& u32(uint32_t v) {
    s.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Bytes& u64(uint64_t v) {
    s.append(reinterpret_cast<const char*>(&v), 8);
    return *this;
  }
  Bytes& text(const std::string& t) {
    s += t;
    return *this;
  }
  // The id takes the top 8 bits and info the low 24, so word(48, 4) gives 0x30000004. Nothing is
  // masked here: an info of 2^24 or more would spill into the id bits.
  Bytes& word(uint32_t id, uint32_t info) { return u32(id << 24 | info); }
};

struct SenderCase {
  const char* name;
  std::function<bool(CDataPath&)> send;
  std::string expected;
  // Empty fields count too: "uintarray empty" expects 3 sends, the last one with no bytes, which
  // FakePath records as an empty entry.
  size_t sendCalls;  // description word plus one per field
};

std::vector<SenderCase> senderCases() {
  // These arrays are static because the lambdas run after this function has returned. Static
  // storage keeps them alive until then and lets the lambdas name them without a capture.
  static const uint32_t values[3] = {7, 8, 9};
  static const SCommsCPUUsage2 perCpu[2] = {{11, 12}, {13, 14}};
  static const uint32_t blocks[6] = {1, 2, 3, 4, 5, 6};
  return {
      {"1uint", [](CDataPath& p) { return DataPathSend1uint(p, eRcCPUPeriod, 100); },
       Bytes().word(48, 4).u32(100).s, 2},
      {"2uint", [](CDataPath& p) { return DataPathSend2uint(p, eRcAppLibConnected, 1, 2); },
       Bytes().word(140, 8).u32(1).u32(2).s, 3},
      {"3uint", [](CDataPath& p) { return DataPathSend3uint(p, eRcCounterData, 1, 2, 3); },
       Bytes().word(182, 12).u32(1).u32(2).u32(3).s, 4},
      {"4uint", [](CDataPath& p) { return DataPathSend4uint(p, eRcProcessLoad, 1, 2, 3, 4); },
       Bytes().word(194, 16).u32(1).u32(2).u32(3).u32(4).s, 5},
      {"uintarray", [](CDataPath& p) { return DataPathSenduintarray(p, eRcScopeList, 3, values); },
       Bytes().word(224, 16).u32(3).u32(7).u32(8).u32(9).s, 3},
      {"uintarray empty",
       [](CDataPath& p) { return DataPathSenduintarray(p, eRcHWCounterList, 0, nullptr); },
       Bytes().word(199, 4).u32(0).s, 3},
      {"1uint1String",
       [](CDataPath& p) { return DataPathSend1uint1String(p, eRcProcessCommandLine, 42, "app -x", 6); },
       Bytes().word(142, 14).u32(42).u32(6).text("app -x").s, 4},
      {"2uint1String",
       [](CDataPath& p) { return DataPathSend2uint1String(p, eRcMark, 5, 6, "abc", 3); },
       Bytes().word(184, 15).u32(5).u32(6).u32(3).text("abc").s, 5},
      {"2String",
       [](CDataPath& p) { return DataPathSend2String(p, eRcHelloReply, "app", 3, "lib!", 4); },
       Bytes().word(80, 15).u32(3).text("app").u32(4).text("lib!").s, 5},
      {"2String empty",
       [](CDataPath& p) { return DataPathSend2String(p, eRcHelloReply, nullptr, 0, "", 0); },
       Bytes().word(80, 8).u32(0).u32(0).s, 5},
      {"1uintNbytes",
       [](CDataPath& p) { return DataPathSend1uintNbytes(p, eRcLibraryItemData, 3, "\1\2\3\4", 4); },
       Bytes().word(112, 8).u32(3).text("\1\2\3\4").s, 3},
      {"settings none", [](CDataPath& p) { return DataPathSendSettingsMOXScope(p, {0, 0}); },
       Bytes().word(36, 0).s, 1},
      {"settings periodic", [](CDataPath& p) { return DataPathSendSettingsMOXScope(p, {1, 0}); },
       Bytes().word(36, 1).s, 1},
      {"settings graphics", [](CDataPath& p) { return DataPathSendSettingsMOXScope(p, {0, 7}); },
       Bytes().word(36, 2).s, 1},
      {"settings both", [](CDataPath& p) { return DataPathSendSettingsMOXScope(p, {1, 1}); },
       Bytes().word(36, 3).s, 1},
      {"clock transform",
       [](CDataPath& p) {
         // Every byte of the two 64-bit values differs, so swapped halves, swapped arguments or a
         // truncated value would show up in the comparison.
         return DataPathSendClockTransform(p, 0x1122334455667788ull, 0x99AABBCCDDEEFF00ull, 9);
       },
       Bytes().word(232, 20).u64(0x1122334455667788ull).u64(0x99AABBCCDDEEFF00ull).u32(9).s, 4},
      {"cpu time", [](CDataPath& p) { return DataPathSendCPUTime(p, 1234); },
       Bytes().word(188, 4).u32(1234).s, 2},
      {"cpu usage",
       [](CDataPath& p) { return DataPathSendCPUUsage2(p, {1, 2}, perCpu, 2, 30, 40); },
       Bytes().word(193, 32).u32(1).u32(2).u32(11).u32(12).u32(13).u32(14).u32(30).u32(40).s, 6},
      {"cpu usage no cpus",
       [](CDataPath& p) { return DataPathSendCPUUsage2(p, {1, 2}, nullptr, 0, 30, 40); },
       Bytes().word(193, 16).u32(1).u32(2).u32(30).u32(40).s, 6},
      {"initial data",
       [](CDataPath& p) {
         // The expected info is 88 for 22 integers, 24 for the blocks and 111 for the texts, 223
         // in all. The 22 integers are 14 values followed by the 8 text lengths; the block data
         // and then the texts themselves come after them.
         SCommsInitialData d{};
         d.scopeAvailable = 1;
         for (uint32_t i = 0; i < 6; ++i) d.deviceValues[i] = 100 + i;
         d.blocks = blocks;
         // One block is three integers, or 12 bytes, so a count of 2 covers all six values of the
         // array.
         d.blockCount = 2;
         d.scopeText1 = "s1";
         // A null text and an empty one give the same result: length 0 and no bytes, yet still one
         // send each among the 8 counted for texts.
         d.scopeText2 = nullptr;
         d.scopeText3 = "";
         d.hostText = "board";
         d.serverVersion = "MOXPerfServerDeveloper v14.143";
         d.serverBuild = "17.1@4676419";
         d.localTime = "Mon, 01 Jan 2024 10:11:12 +0100";
         // Local and UTC hours differ on purpose, so a sender that mixed up the two groups would
         // fail.
         d.localHour = 10;
         d.localMinute = 11;
         d.localSecond = 12;
         d.utcTime = "Mon, 01 Jan 2024 09:11:12 +0000";
         d.utcHour = 9;
         d.utcMinute = 11;
         d.utcSecond = 12;
         return DataPathSendInitialData(p, d);
       },
       Bytes()
           .word(178, 88 + 24 + 2 + 0 + 0 + 5 + 30 + 12 + 31 + 31)
           .u32(1).u32(100).u32(101).u32(102).u32(103).u32(104).u32(105)
           .u32(2).u32(10).u32(11).u32(12).u32(9).u32(11).u32(12)
           .u32(2).u32(0).u32(0).u32(5).u32(30).u32(12).u32(31).u32(31)
           .u32(1).u32(2).u32(3).u32(4).u32(5).u32(6)
           .text("s1").text("board").text("MOXPerfServerDeveloper v14.143").text("17.1@4676419")
           .text("Mon, 01 Jan 2024 10:11:12 +0100").text("Mon, 01 Jan 2024 09:11:12 +0000")
           .s,
       1 + 22 + 1 + 8},
  };
}

TEST(TypedSenders, WriteTheirLayoutsFieldByField) {
  for (const SenderCase& c : senderCases()) {
    SCOPED_TRACE(c.name);
    FakePath path;
    EXPECT_TRUE(c.send(path));
    EXPECT_EQ(path.sent(), c.expected);
    EXPECT_EQ(path.sends.size(), c.sendCalls);
    // Stops here if nothing was sent, since the next check reads the first entry.
    ASSERT_FALSE(path.sends.empty());
    EXPECT_EQ(path.sends[0].size(), 4u);  // the description word goes first, on its own
  }
}

TEST(TypedSenders, StopAtTheFirstFailedSendLeavingWhatWasWritten) {
  for (const SenderCase& c : senderCases()) {
    // The settings cases carry their flags in the info bits and send only the description word, so
    // they have no later field to fail.
    if (c.sendCalls < 2) continue;
    SCOPED_TRACE(c.name);
    FakePath path;
    // For "1uint" with 2 sends this is 1: the description word gets through and the value is
    // rejected. For cases ending in an empty field, it also shows that the empty send is really
    // made and its failure reported.
    path.sendsBeforeFailure = static_cast<int>(c.sendCalls) - 1;  // the last field fails
    EXPECT_FALSE(c.send(path));
    ASSERT_EQ(path.sends.size(), c.sendCalls - 1);
    // What was written must be an exact prefix of the full layout, so nothing is rolled back or
    // reordered after a failure.
    EXPECT_EQ(path.sent(), c.expected.substr(0, path.sent().size()));
  }
}

TEST(TypedSenders, RefuseOversizedOrMissingPayloadsBeforeWritingAnything) {
  // These buffers are far smaller than the counts passed with them below, so a sender has to
  // refuse on the count alone, before reading the data.
  static const char text[] = "abc";
  static const uint32_t one[1] = {1};
  static const SCommsCPUUsage2 cpu[1] = {{1, 2}};
  // The sums show why 32-bit arithmetic is not enough. In "wrapping text", 8 + 0xFFFFFFF8 is 2^32
  // and wraps to 0; in "cpu usage wrap", 0x20000000 entries of 8 bytes also wrap to 0. "text at
  // limit" does not wrap: 12 + 16777204 is exactly 2^24, one more than 24 bits can hold.
  const std::vector<std::pair<const char*, std::function<bool(CDataPath&)>>> refusals = {
      // (n + 1) * 4 reaches 2^24
      {"array at limit", [](CDataPath& p) { return DataPathSenduintarray(p, eRcScopeList, 4194303, one); }},
      // lengths whose 32-bit sums would wrap to something small
      {"wrapping text", [](CDataPath& p) { return DataPathSend1uint1String(p, eRcMark, 1, text, 0xFFFFFFF8u); }},
      {"wrapping pair", [](CDataPath& p) { return DataPathSend2String(p, eRcHelloReply, text, 0x80000000u, text, 0x7FFFFFF8u); }},
      {"wrapping bytes", [](CDataPath& p) { return DataPathSend1uintNbytes(p, eRcMark, 1, text, 0xFFFFFFFCu); }},
      {"text at limit", [](CDataPath& p) { return DataPathSend2uint1String(p, eRcMark, 1, 2, text, 16777216 - 12); }},
      {"cpu usage wrap", [](CDataPath& p) { return DataPathSendCPUUsage2(p, {0, 0}, cpu, 0x20000000u, 0, 0); }},
      {"null text", [](CDataPath& p) { return DataPathSend1uint1String(p, eRcMark, 1, nullptr, 3); }},
      {"null array", [](CDataPath& p) { return DataPathSenduintarray(p, eRcScopeList, 2, nullptr); }},
      {"bad identifier", [](CDataPath& p) { return DataPathSend1uint(p, static_cast<ERcIdentifier>(300), 1); }},
      {"initial data blocks", [](CDataPath& p) {
         SCommsInitialData d{};
         d.blocks = one;
         // The product is 2^32 + 8, which would pass as just 8 bytes of blocks.
         d.blockCount = 0x15555556u;  // 12 * count wraps in 32 bits
         return DataPathSendInitialData(p, d);
       }},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.first);
    FakePath path;
    EXPECT_FALSE(r.second(path));
    EXPECT_TRUE(path.sends.empty());
  }
  // Just below the limit goes out.
  FakePath path;
  // Three integers take 12 bytes and the text 16777203, which makes 16777215, the largest info
  // that 24 bits can hold.
  std::string big(16777216 - 13, 'z');
  EXPECT_TRUE(DataPathSend2uint1String(path, eRcMark, 1, 2, big.data(), static_cast<uint32_t>(big.size())));
  EXPECT_EQ(path.sends[0], Bytes().word(184, 16777215).s);
}

}  // namespace
