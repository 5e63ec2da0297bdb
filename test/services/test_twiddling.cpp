// zyn_twiddling_test run as a child process against the stand-in libzek_um: its output, its exit
// status, what the stand-in saw and the reference file it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ServiceRun.h"

namespace {

using namespace zektest;

const char* const kProgramPath = "unittests/services/external/zyn_twiddling_test/zyn_twiddling_test";
// A bare file name, so the program writes it to its working directory. Tests that dump pass a
// temporary directory as cwd to keep their files apart.
const char* const kGolden = "zyn_twiddling_test_golden.bin";

ServiceRun runTwiddling(const std::vector<std::string>& args, const Env& env = {}, const std::string& cwd = "") {
  return zektest::runService(ZYN_TWIDDLING_TEST, "zyn_twiddling_test", args, env, cwd);
}

// Used for the size of a surface and also for a position in it, where w is x and h is y.
struct Size {
  uint32_t w, h;
};

std::string sizeText(const Size& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// The order of the runs: widths from the largest down, heights from the largest down within each.
std::vector<Size> sizesFrom(uint32_t w, uint32_t h) {
  // Integer halving ends each loop, as 1 / 2 is 0. From 64 a side takes the seven values 64, 32,
  // 16, 8, 4, 2, 1, so 64 x 64 yields 49 sizes.
  std::vector<Size> sizes;
  for (uint32_t x = w; x >= 1; x /= 2)
    for (uint32_t y = h; y >= 1; y /= 2) sizes.push_back({x, y});
  return sizes;
}

// The texel (x, y) that twiddled index t holds in a w x h surface: index bits 2i and 2i + 1 are
// bit i of y and of x while both sides have bit i; above that the longer side's bits follow.
Size untwiddle(uint32_t t, uint32_t w, uint32_t h) {
  Size p{0, 0};
  unsigned bit = 0;
  // Both sides must be powers of two. Trace t = 13 (binary 1101) in 8 x 2: bit 0 sets y to 1, bit
  // 1 leaves bit 0 of x clear, and as y has no more bits, bits 2 and 3 add 2 and 4 to x. The
  // result is x = 6, y = 1. For 1 x 1 the loop does not run and the position is (0, 0).
  for (unsigned i = 0; (1u << i) < w || (1u << i) < h; ++i) {
    // y takes its bit before x. Swapping these two lines would transpose the layout.
    if ((1u << i) < h) p.h |= ((t >> bit++) & 1u) << i;
    if ((1u << i) < w) p.w |= ((t >> bit++) & 1u) << i;
  }
  return p;  // w: x, h: y
}

// The bytes the program is expected to put into texel (x, y). From two bytes up, positions in a 64
// x 64 surface all differ, so a misplaced texel is noticed.
std::vector<uint8_t> pattern(uint32_t x, uint32_t y, uint32_t bytes) {
  const uint8_t X = static_cast<uint8_t>(x), Y = static_cast<uint8_t>(y);
  switch (bytes) {
    // One byte has room for four bits of each coordinate, so the pattern repeats every 16 texels:
    // (18, 35) gives 0x23, the same as (2, 3).
    case 1: return {static_cast<uint8_t>(((x % 16) << 4) | (y % 16))};
    case 2: return {X, Y};
    case 3: return {X, 0, Y};
    case 4: return {0xFF, X, 0, Y};
    case 8: return {X, X, X, X, Y, Y, Y, Y};
    case 16: return {X, X, X, X, Y, Y, Y, Y, X, X, X, X, Y, Y, Y, Y};
  }
  // An unsupported texel size records a failure and adds no bytes, so the caller's surface also
  // comes out too short.
  ADD_FAILURE() << "no pattern for " << bytes << " bytes";
  return {};
}

// The destination of one size as the transfer must leave it.
std::string twiddled(const Size& s, uint32_t bytes) {
  // Walks the destination in memory order and asks untwiddle which texel belongs at each index.
  // The result is w * h * bytes long, with no padding between or after the texels.
  std::string out;
  for (uint32_t t = 0; t < s.w * s.h; ++t) {
    Size p = untwiddle(t, s.w, s.h);
    for (uint8_t b : pattern(p.w, p.h, bytes)) out += static_cast<char>(b);
  }
  return out;
}

const char* const kBanner = "----------------- ZYN Twiddling test ----------------\n";

// The exact line for a size that passed. The name is the one the program prints, which may differ
// from the selector given to -px.
std::string passed(const Size& s, const char* format) {
  return "Testing " + sizeText(s) + " " + format + " twiddling: PASSED\n";
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Continues behind the match just found, so overlapping matches are not counted. An empty search
  // text would never advance and must not be passed.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(TwiddlingRun, DefaultRunTestsEverySizeLargestFirst) {
  ServiceRun r = runTwiddling({});
  expectEnd(r, End::Success);
  std::vector<Size> sizes = sizesFrom(64, 64);
  ASSERT_EQ(49u, sizes.size());
  // The whole transcript is built and compared for equality, so an additional line anywhere fails
  // as surely as a missing one.
  std::string expected = std::string(kBanner) + "----------------------- Start -----------------------\n" +
                         "Call MOXSRVConnectionCreateDevice with a valid argument:\n"
                         "Connecting to first (0) default mox device OK\n"
                         "Looking up General heap handle\n OK\n"
                         "Attempt to create transfer context for ZYN:\n OK\n OK\n OK\n";
  for (const Size& s : sizes) expected += passed(s, "R8G8B8");
  expected += "Destroy the transfer context:\n OK\nDisconnect from services:\n OK\n" + std::string(kBanner) +
              "------------------------ End ------------------------\n";
  EXPECT_EQ(expected, r.child.out);

  std::vector<LogLine> allocs = zektest::linesOf(r.log, "MOXSRVSubAllocDeviceMemMIW");
  // Two surfaces serve all 49 sizes, so they are allocated for the largest one: 64 * 64 texels of
  // 3 bytes are 12288 bytes. The first is the source and the second the destination of each
  // transfer.
  ASSERT_EQ(2u, allocs.size());
  const char* names[] = {"SurfPixXYStrided", "SurfResultUntwiddled"};
  const char* flags[] = {"0x21", "0x33"};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(names[i], allocs[i]["name"]);
    EXPECT_EQ(flags[i], allocs[i]["flags"]);
    EXPECT_EQ("12288", allocs[i]["size"]);
    EXPECT_EQ("4096", allocs[i]["alignment"]);
    EXPECT_EQ("1", allocs[i]["count"]);
  }
  EXPECT_EQ("General", zektest::linesOf(r.log, "MOXSRVFindHeapByName").at(0)["name"]);
  std::vector<LogLine> transfers = zektest::linesOf(r.log, "ZYNQueueTransfer");
  // Stops here on a wrong count, because the loop below uses the same index for both lists.
  ASSERT_EQ(sizes.size(), transfers.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(std::to_string(sizes[i].w), transfers[i]["width"]);
    EXPECT_EQ(std::to_string(sizes[i].h), transfers[i]["height"]);
    // The row length stays at 64 texels while the width shrinks: a 2 x 1 transfer still reads from
    // a source laid out 64 texels wide.
    EXPECT_EQ("64", transfers[i]["rowlength"]);
    EXPECT_EQ("161", transfers[i]["format"]);
    EXPECT_EQ("0x2000000", transfers[i]["route"]);
    EXPECT_EQ("tqtwidd", transfers[i]["name"]);
    EXPECT_EQ(allocs[0]["allocation"], transfers[i]["source"]);
    EXPECT_EQ(allocs[1]["allocation"], transfers[i]["destination"]);
  }
  // Every transfer's fence is waited for without a limit, then destroyed.
  std::vector<LogLine> waits = zektest::linesOf(r.log, "MOXSRVFenceWaitI");
  ASSERT_EQ(sizes.size(), waits.size());
  for (size_t i = 0; i < waits.size(); ++i) {
    // Matching by index shows that each wait is for the fence of its own transfer, in the order of
    // submission.
    EXPECT_EQ(transfers[i]["fence"], waits[i]["fence"]);
    EXPECT_EQ("4294967295", waits[i]["timeout"]);
  }
  EXPECT_EQ(sizes.size(), zektest::linesOf(r.log, "MOXSRVFenceDestroyI").size());
  // Mappings come in pairs and everything the run created is gone before it disconnects.
  EXPECT_EQ(zektest::linesOf(r.log, "MOXSRVAcquireCPUMapping").size(),
            zektest::linesOf(r.log, "MOXSRVReleaseCPUMapping").size());
  // The counts in this line are of objects still alive at the disconnect, so a leak of any listed
  // kind shows up as a number other than 0.
  std::vector<LogLine> bye = zektest::linesOf(r.log, "MOXSRVDisconnect");
  ASSERT_EQ(1u, bye.size());
  for (const char* kind : {"fences", "pending", "memcontexts", "gpumemcontexts", "allocations", "mappings",
                           "transfercontexts"})
    EXPECT_EQ("0", bye[0][kind]) << kind;
}

// The reference file grows by each run's surfaces and is never truncated.
TEST(TwiddlingRun, DumpAppendsEverySizeToTheReferenceFile) {
  moxtest::TempDir dir;
  std::string once;
  for (const Size& s : sizesFrom(64, 64)) once += twiddled(s, 3);
  // Checks the reference itself: the sides add up to 127 in each direction, so the sizes hold 127
  // * 127 = 16129 texels, and at 3 bytes each that is 48387.
  ASSERT_EQ(48387u, once.size());

  ServiceRun first = runTwiddling({"-dsab"}, {}, dir.path());
  expectEnd(first, End::Success);
  ASSERT_TRUE(dir.exists(kGolden));
  // Compared inside EXPECT_TRUE, so a mismatch prints the size instead of some 48 KB of binary
  // data.
  EXPECT_TRUE(dir.read(kGolden) == once) << "first run: " << dir.read(kGolden).size() << " bytes";

  // A run without -dsab must leave the file alone. Its sizes 2x2, 2x1, 1x2 and 1x1 would add 27
  // bytes and spoil the last comparison.
  ServiceRun without = runTwiddling({"-tw", "2", "-th", "2"}, {}, dir.path());
  expectEnd(without, End::Success);
  ServiceRun second = runTwiddling({"-dsab"}, {}, dir.path());
  expectEnd(second, End::Success);
  EXPECT_TRUE(dir.read(kGolden) == once + once) << "second run: " << dir.read(kGolden).size() << " bytes";
}

TEST(TwiddlingRun, EveryPixelFormatPassesAtItsTexelSize) {
  struct Case {
    const char* selector;
    const char* name;
    const char* id;
    uint32_t bytes;
  };
  // RGB8888 selects the three-byte format R8G8B8. The spelling matters, since RGB888 is rejected
  // as a wrong argument.
  const Case cases[] = {
      {"R8", "R8", "77", 1},           {"BGR565", "B5G6R5", "86", 2},       {"RGB8888", "R8G8B8", "161", 3},
      {"RGBA8888", "R8G8B8A8", "32", 4}, {"R32G32", "R32G32", "18", 8}, {"R32G32B32A32", "R32G32B32A32", "3", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    moxtest::TempDir dir;
    ServiceRun r = runTwiddling({"-px", c.selector, "-dsab"}, {}, dir.path());
    expectEnd(r, End::Success);
    std::vector<std::string> lines;
    std::string golden;
    for (const Size& s : sizesFrom(64, 64)) {
      lines.push_back(passed(s, c.name));
      golden += twiddled(s, c.bytes);
    }
    // Looks for the lines in the order of the sizes and leaves the rest of the output open; the
    // default run compares the full text.
    expectInOrder(r.child.out, lines);
    ASSERT_TRUE(dir.exists(kGolden));
    std::string dump = dir.read(kGolden);
    EXPECT_TRUE(dump == golden) << dump.size() << " bytes, expected " << golden.size();
    for (const LogLine& a : zektest::linesOf(r.log, "MOXSRVSubAllocDeviceMemMIW"))
      EXPECT_EQ(std::to_string(64 * 64 * c.bytes), a["size"]);
    for (const LogLine& t : zektest::linesOf(r.log, "ZYNQueueTransfer")) EXPECT_EQ(c.id, t["format"]);
    if (c.bytes == 1) {
      // The first 32 x 32 surface of the dump: texels 16 apart in x or in y hold the same byte.
      const size_t offset = 64 * 64 + 64 * 32 + 64 * 16 + 64 * 8 + 64 * 4 + 64 * 2 + 64;
      ASSERT_GE(dump.size(), offset + 32 * 32);
      std::vector<uint8_t> at(32 * 32);
      // The offset is 64 * 127 = 8128, just past the seven surfaces of width 64. The 1024 bytes
      // read from there start the 32 x 64 surface and are its upper 32 rows: y's sixth bit is
      // index bit 10, so below index 1024 the layout equals that of 32 x 32.
      for (uint32_t t = 0; t < 32 * 32; ++t) {
        Size p = untwiddle(t, 32, 32);
        // Puts the texels back into rows, so neighbours in x and y can be compared by plain index
        // arithmetic.
        at[p.h * 32 + p.w] = static_cast<uint8_t>(dump[offset + t]);
      }
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
          EXPECT_EQ(at[y * 32 + x], at[y * 32 + x + 16]);
          EXPECT_EQ(at[y * 32 + x], at[(y + 16) * 32 + x]);
        }
    }
  }
}

TEST(TwiddlingOptions, CommandLines) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Env env;
    End end;
    std::vector<std::string> out;  // in this order
    std::vector<std::string> sizes;
    // Whether the run gets as far as the driver. Errors in the options must be found before any
    // connection is made.
    bool connects;
  };
  // A side given on the command line is tested at that value alone, while a side left out runs
  // from 64 down to 1. So "-tw 16 -th 8" gives one size, and "-tw 16" with the value of -th
  // missing gives seven. In the help case "-tw 3" comes too late to matter: -h ends parsing with
  // success.
  const Case cases[] = {
      {"one size", {"-tw", "16", "-th", "8"}, {}, End::Success, {passed({16, 8}, "R8G8B8")}, {"16x8"}, true},
      {"width not a power of two", {"-tw", "12"}, {}, End::Failure, {"width specified is not power of 2\n"}, {}, false},
      {"zero width", {"-tw", "0"}, {}, End::Failure, {"width specified is not power of 2\n"}, {}, false},
      {"negative width", {"-tw", "-4"}, {}, End::Failure, {"width specified is not power of 2\n"}, {}, false},
      {"height not a power of two", {"-tw", "4", "-th", "3"}, {}, End::Failure, {"height specified is not power of 2\n"},
       {}, false},
      {"format the help names but the table lacks", {"-px", "RGB888", "-tw", "4", "-th", "2"}, {}, End::Success,
       {"Wrong argument: RGB888Call MOXSRVConnectionCreateDevice", passed({4, 2}, "R8G8B8")}, {"4x2"}, true},
      {"a wrong format keeps the one before", {"-px", "R8", "-px", "RGB888", "-tw", "2", "-th", "1"}, {}, End::Success,
       {"Wrong argument: RGB888", passed({2, 1}, "R8")}, {"2x1"}, true},
      {"route not hexadecimal", {"-route", "zz"}, {}, End::StatusMinusOne,
       {"cannot parse routing (not a valid hex value) : zz\n"}, {}, false},
      {"no repeat allocates and tests nothing", {"-rp", "0"}, {}, End::Success,
       {" OK\n OK\nDestroy the transfer context:\n"}, {}, true},
      {"repeat", {"-rp", "2", "-tw", "2", "-th", "1", "-route", "1f"}, {}, End::Success, {}, {"2x1", "2x1"}, true},
      {"value missing stops parsing", {"-tw", "16", "-th"}, {}, End::Success,
       {"Sub option is missing on cmd line - ignoring option -th\n", passed({16, 64}, "R8G8B8")},
       {"16x64", "16x32", "16x16", "16x8", "16x4", "16x2", "16x1"}, true},
      {"unknown option", {"-tw", "2", "-bogus"}, {}, End::Failure, {"Unknown option -bogus\nUse -h for help\n"}, {},
       false},
      {"help", {"-h", "-tw", "3"}, {}, End::Success,
       {"zyn_twiddling_test options:\n-rp {d}\t\ttest repeat count\n-th {d}\t\theight for twiddled texture, pow of 2\n"
        "-tw {n}\t\twidth for twiddled texture, pow of 2\n-px {s}\t\t[R8|BGR565|RGB888|RGBA8888|R32G32|R32G32B32A32]\n"
        "-route {x}\t\troute to take in TQ, see api\n-dsab {}\t\tdump reference SAB\nSutu Default Options:\n"
        "-device \tDevice selection param (0-15)\n"},
       {}, false},
      {"device chosen", {"-device", "1", "-tw", "1", "-th", "1"}, {{"ZEK_UM_DEVICES", "2"}}, End::Success,
       {"Connecting to mox device ID: 1 (11)\n OK\n", passed({1, 1}, "R8G8B8")}, {"1x1"}, true},
      // 64 Ki x 64 Ki texels would wrap to nothing in 32 bits.
      {"surface over 1 GiB", {"-tw", "65536", "-th", "65536"}, {}, End::Failure,
       {"surface of 65536x65536 texels at 3 bytes each exceeds the limit of 1073741824 bytes\n"}, {}, false},
      {"width beyond 32 bits", {"-tw", "1099511627776", "-th", "1", "-px", "R8"}, {}, End::Failure,
       {"surface of 1099511627776x1 texels at 1 bytes each exceeds the limit of 1073741824 bytes\n"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceRun r = runTwiddling(c.args, c.env);
    expectEnd(r, c.end);
    expectInOrder(r.child.out, c.out);
    std::vector<std::string> tested;
    // The sizes come from the driver's log and not from the output, so they show what was
    // submitted, in order and with repeats.
    for (const LogLine& t : zektest::linesOf(r.log, "ZYNQueueTransfer")) tested.push_back(t["width"] + "x" + t["height"]);
    EXPECT_EQ(c.sizes, tested);
    // No size may be reported as passed without a transfer, or be transferred without a verdict.
    EXPECT_EQ(c.sizes.size(), occurrences(r.child.out, "PASSED\n"));
    EXPECT_EQ(c.connects, !zektest::linesOf(r.log, "MOXSRVConnectionCreateDevice").empty()) << r.logText;
    // Allocated once, at the largest size, whether any size runs or not.
    EXPECT_EQ(c.connects ? 2u : 0u, zektest::linesOf(r.log, "MOXSRVSubAllocDeviceMemMIW").size());
    // Finds the option so that the value after it can be compared with the route in the log: "1f"
    // must arrive as 0x1f. Indexing with 1 is valid because the cases that use -route all give it
    // a value.
    auto route = std::find(c.args.begin(), c.args.end(), "-route");
    for (const LogLine& t : zektest::linesOf(r.log, "ZYNQueueTransfer"))
      EXPECT_EQ(route == c.args.end() ? "0x2000000" : "0x" + route[1], t["route"]);
  }
}

// A transfer the driver completes before it returns hands back no fence: the program then waits
// on none.
TEST(TwiddlingRun, TransferWithoutFence) {
  ServiceRun r = runTwiddling({"-tw", "4", "-th", "4", "-rp", "3"}, {{"ZEK_UM_TRANSFER_SYNC", "1"}});
  expectEnd(r, End::Success);
  EXPECT_EQ(3u, occurrences(r.child.out, passed({4, 4}, "R8G8B8")));
  std::vector<LogLine> waits = zektest::linesOf(r.log, "MOXSRVFenceWaitI");
  // The wait call is still made once per repeat, but with fence -1 and the usual timeout.
  ASSERT_EQ(3u, waits.size());
  for (const LogLine& w : waits) {
    EXPECT_EQ("-1", w["fence"]);
    EXPECT_EQ("4294967295", w["timeout"]);
  }
}

// The stand-in corrupts chosen texels: the size they belong to fails with its FAILED lines and
// matrix, every other size still runs and passes, and the run ends with status 1.
TEST(TwiddlingRun, CorruptTexelsFailTheirSize) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    uint32_t bytes;
    const char* format;
    std::vector<Size> sizes;   // of the run, in order
    // Counts from 0. In the second case 9 is 32x16: seven sizes of width 64 come first, then 32x64
    // and 32x32.
    size_t failing;            // index of the size in the run
    // The check goes row by row, so the list is sorted by y and then by x. Each position must lie
    // inside the failing size.
    std::vector<Size> texels;  // corrupted, in the order the check meets them
  };
  const Case cases[] = {
      {"one texel", {}, 3, "R8G8B8", sizesFrom(64, 64), 0, {{3, 2}}},
      {"five texels, four reported", {"-px", "R8"}, 1, "R8", sizesFrom(64, 64), 9,
       {{1, 0}, {15, 0}, {0, 3}, {2, 3}, {31, 15}}},
      {"the second repeat", {"-px", "RGBA8888", "-tw", "2", "-th", "2", "-rp", "2"}, 4, "R8G8B8A8", {{2, 2}, {2, 2}}, 1,
       {{1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Size>& sizes = c.sizes;
    // Builds one transfer:x:y entry per texel, joined by commas. Transfers count from 1 here,
    // hence the + 1: the first case gives "1:3:2" and the third "2:1:0".
    std::string corrupt;
    for (const Size& t : c.texels)
      corrupt += (corrupt.empty() ? "" : ",") + std::to_string(c.failing + 1) + ":" + std::to_string(t.w) + ":" +
              std::to_string(t.h);
    ServiceRun r = runTwiddling(c.args, {{"ZEK_UM_CORRUPT_TEXEL", corrupt}});
    expectEnd(r, End::Failure);

    std::string middle;
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (i != c.failing) {
        middle += passed(sizes[i], c.format);
        continue;
      }
      const Size s = sizes[i];
      std::string surface = twiddled(s, c.bytes);
      std::vector<std::string> matrix(s.h, std::string(s.w, ' '));
      std::vector<size_t> offsets;
      for (const Size& t : c.texels) {
        // Searches for the index that holds the texel by trying them in turn. The search ends only
        // if the texel is inside the surface.
        uint32_t index = 0;
        while (untwiddle(index, s.w, s.h).w != t.w || untwiddle(index, s.w, s.h).h != t.h) ++index;
        offsets.push_back(size_t(index) * c.bytes);
        // A corrupted texel has all the bits of all its bytes inverted. The words are read after
        // this loop, as one word can cover bytes of more than one texel.
        for (uint32_t b = 0; b < c.bytes; ++b) surface[offsets.back() + b] = static_cast<char>(~surface[offsets.back() + b]);
        matrix[t.h][t.w] = 'x';
      }
      middle += "Testing " + sizeText(s) + " " + c.format + " twiddling: \n";
      // The program reports at most four texels in words, while the matrix below marks all of
      // them.
      for (size_t k = 0; k < c.texels.size() && k < 4; ++k) {
        // dbgval is the aligned 32-bit word around the texel's first byte, lowest byte first. In
        // the first case texel (3, 2) has index 14 and offset 42, so the word starts at 40. It
        // holds 0x00 and 0x03 from texel (2, 3), then the inverted 0xFC and 0xFF, which makes
        // fffc0300.
        uint32_t word = 0;
        for (size_t b = 0; b < 4; ++b) {
          size_t at = (offsets[k] & ~size_t(3)) + b;
          word |= uint32_t(at < surface.size() ? static_cast<uint8_t>(surface[at]) : 0) << (8 * b);
        }
        char line[96];
        snprintf(line, sizeof line, "FAILED size: %ux%u @ (0x%02x, 0x%02x) dbgval : %08x\n", s.w, s.h, c.texels[k].w,
                 c.texels[k].h, word);
        middle += line;
      }
      for (const std::string& row : matrix) middle += row + "\n";
    }
    // Passed as one string, so the verdicts, FAILED lines and matrix must follow each other
    // without a gap, from the allocations to the clean-up.
    expectInOrder(r.child.out, {" OK\n OK\n" + middle + "Destroy the transfer context:\n OK\n", "End"});
    EXPECT_EQ(std::to_string(c.texels.size()), zektest::linesOf(r.log, "transfer").at(c.failing)["corrupted"]);
  }
}

// Driver results the program tests stop it at the first failure; the ones it ignores do not.
TEST(TwiddlingRun, FailedDriverCalls) {
  struct Case {
    const char* call;
    End end;
    const char* check;  // the function the ERROR EXIT line names
  };
  // The calls with End::Success at the end of the list release things, and the program carries on
  // when they fail. The other release calls are tested and abort.
  const Case cases[] = {
      {"MOXSRVConnectionCreateDevice", End::Abort, "sutu_fail_if_errorI"},
      {"ZYNCreateDeviceMemContext", End::Abort, "sutu_fail_if_errorI"},  // the heap look-up fails then
      {"MOXSRVFindHeapByName", End::Abort, "sutu_fail_if_errorI"},
      {"ZYNCreateTransferContext", End::Abort, "sutu_fail_if_errorI"},
      {"MOXSRVSubAllocDeviceMemMIW", End::Abort, "sutu_fail_if_errorI"},
      {"MOXSRVAcquireCPUMapping", End::Abort, "sutu_fail_if_error_quietI"},
      {"ZYNQueueTransfer", End::Abort, "sutu_fail_if_error_quietI"},
      {"MOXSRVFenceWaitI", End::Abort, "sutu_fail_if_error_quietI"},
      {"MOXSRVFenceDestroyI", End::Abort, "sutu_fail_if_error_quietI"},
      {"ZYNDestroyTransferContext", End::Abort, "sutu_fail_if_errorI"},
      {"MOXSRVDisconnect", End::Abort, "sutu_fail_if_errorI"},
      {"MOXSRVReleaseCPUMapping", End::Success, nullptr},
      {"MOXSRVFreeDeviceMemMIW", End::Success, nullptr},
      {"ZYNReleaseDeviceMemContext", End::Success, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Makes the named call return 3, which the output spells MOXSRV_ERROR_INVALID_PARAMS. One 2x2
    // size is enough to reach all the calls in the table.
    ServiceRun r = runTwiddling({"-tw", "2", "-th", "2"}, {{"ZEK_UM_FAIL", std::string(c.call) + ":3"}});
    expectEnd(r, c.end);
    // Proves that the program made the call. Without this, a success case would pass even if the
    // call were never reached.
    EXPECT_FALSE(zektest::linesOf(r.log, c.call).empty());
    if (c.check) {
      expectInOrder(r.child.out, {" FAIL - MOXSRV_ERROR_INVALID_PARAMS(3)\n"});
      EXPECT_TRUE(endsWithErrorExit(r.child.out, c.check, kUtilsPath)) << r.child.out;
    } else {
      // The size must still pass and the closing line appear, so an ignored failure changes
      // neither the verdict nor the course of the run.
      expectInOrder(r.child.out, {passed({2, 2}, "R8G8B8"), "------------------------ End ------------------------\n"});
    }
  }
}

TEST(TwiddlingRun, TransferErrorStopsTheRunAtThatSize) {
  // The value is call:result:occurrence. The second transfer fails with 1, which the output shows
  // as MOXSRV_ERROR_OUT_OF_MEMORY.
  ServiceRun r = runTwiddling({}, {{"ZEK_UM_FAIL", "ZYNQueueTransfer:1:2"}});
  expectEnd(r, End::Abort);
  // The text in front of the verdict is printed before the transfer is checked, so the failure
  // message continues the line of 64x32.
  expectInOrder(r.child.out, {passed({64, 64}, "R8G8B8") +
                              "Testing 64x32 R8G8B8 twiddling:  FAIL - MOXSRV_ERROR_OUT_OF_MEMORY(1)\n"
                              "sutu_fail_if_error_quietI: " + kUtilsPath});
  EXPECT_TRUE(endsWithErrorExit(r.child.out, "sutu_fail_if_error_quietI", kUtilsPath)) << r.child.out;
  // Two transfers were logged, the good one and the failed one: the abort keeps the other 47 sizes
  // from being submitted.
  EXPECT_EQ(2u, zektest::linesOf(r.log, "ZYNQueueTransfer").size());
}

}  // namespace
