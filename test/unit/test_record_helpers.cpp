// Record serialisers, the stopwatch and the error words that need no driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "trace/core/ErrorState.h"
#include "trace/core/Stopwatch.h"
#include "trace/gl/TraceRecordHelpers.h"

namespace {

// Stands in for the call record: keeps the bytes in order, data blocks marked.
struct FakeBlock {
  std::vector<std::string> items;  // "v:<hex bytes>" or "d:<bytes>" or "c:<bytes>"
  // Bytes are written in memory order, two hex digits each. A 4-byte 3 on a little-endian machine
  // becomes v:03000000, the form the expectations below use.
  void AppendValue(unsigned len, const void* p) {
    std::string s = "v:";
    const unsigned char* b = static_cast<const unsigned char*>(p);
    // Two digits and the terminator that snprintf adds.
    char hex[3];
    for (unsigned i = 0; i < len; ++i) {
      snprintf(hex, sizeof hex, "%02x", b[i]);
      s += hex;
    }
    items.push_back(s);
  }
  void AppendData(unsigned len, const void* p, bool compress) {
    // The text is built from the given length, so zero bytes are kept and nothing past len is
    // read. The compress flag changes only the prefix; the bytes stay as they are.
    items.push_back(std::string(compress ? "c:" : "d:") + std::string(static_cast<const char*>(p), len));
  }
};

// Gives the item expected for a pointer stored as 8 bytes, lowest byte first. For example, address
// 0x1234 gives v:3412000000000000; narrower pointers are padded with zero bytes.
std::string hex64(const void* p) {
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  std::string s;
  char hex[3];
  for (int i = 0; i < 8; ++i) {
    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>((v >> (8 * i)) & 0xFF));
    s += hex;
  }
  return "v:" + s;
}

TEST(RecordSerialisers, StringRecord) {
  const char* text = "abc";
  FakeBlock b;
  b << SStringR(text);
  // The record holds the text's address, its length in 4 bytes and then the characters. The length
  // is 3, so the terminator is not stored.
  EXPECT_EQ(b.items, (std::vector<std::string>{hex64(text), "v:03000000", "d:abc"}));

  FakeBlock n;
  n << SStringR(nullptr);
  // A null text still writes its address and a zero length, but no data block.
  EXPECT_EQ(n.items, (std::vector<std::string>{"v:0000000000000000", "v:00000000"}));

  FakeBlock e;
  e << SStringR("");
  EXPECT_EQ(e.items.size(), 2u) << "an empty text has no data block";
}

TEST(RecordSerialisers, StringListSizesFollowTheGlAndClConventions) {
  const char* texts[] = {"abcdef", "xyzuvw", nullptr};
  SStringListR gl(texts);
  // In the GL form a negative length means that the text is measured: -1 gives 6 for abcdef, while
  // 3 is taken as it is.
  const int lengths[] = {-1, 3, 5};
  gl.SetSizes(3, lengths);
  ASSERT_EQ(gl.m_count, 3u);
  EXPECT_EQ(gl.m_sizes[0], 6u);
  EXPECT_EQ(gl.m_sizes[1], 3u);
  // A second call replaces the earlier sizes. Without a length array the texts are measured, so
  // entry 1 goes from 3 to 6.
  gl.SetSizes(2, nullptr);
  EXPECT_EQ(gl.m_sizes[1], 6u);

  SStringListR cl(texts);
  // In the CL form zero, not a negative number, asks for measuring, and the result includes the
  // terminator: 6 + 1 = 7. The 9 given for the null text is ignored.
  const size_t clLengths[] = {0, 2, 9};
  cl.SetSizesCl(3, clLengths);
  ASSERT_EQ(cl.m_count, 3u);
  EXPECT_EQ(cl.m_sizes[0], 7u) << "zero length: text plus terminator";
  EXPECT_EQ(cl.m_sizes[1], 2u);
  EXPECT_EQ(cl.m_sizes[2], 0u) << "a null text has size 0";

  SStringListR negative(texts);
  negative.SetSizes(-4, nullptr);
  EXPECT_EQ(negative.m_count, 0u) << "a negative count from the application gives no texts";
}

TEST(RecordSerialisers, StringListRecord) {
  const char* texts[] = {"abcdef", "xyz"};
  SStringListR list(texts);
  const int lengths[] = {2, -1};
  list.SetSizes(2, lengths);
  FakeBlock b;
  b << list;
  // The list's own address and the count come first, then address, size and data for each text.
  // Length 2 cuts abcdef to ab, and -1 measures xyz as 3.
  EXPECT_EQ(b.items, (std::vector<std::string>{hex64(texts), "v:02000000", hex64(texts[0]), "v:02000000", "d:ab",
                                               hex64(texts[1]), "v:03000000", "d:xyz"}));

  SStringListR none(nullptr);
  // A null list gives a count of 0 even though 3 texts were announced, so no entry is read through
  // it.
  none.SetSizes(3, nullptr);
  FakeBlock n;
  n << none;
  EXPECT_EQ(n.items, (std::vector<std::string>{"v:0000000000000000", "v:00000000"}));
}

TEST(Stopwatch, MeasuresPerThread) {
  CStopwatch sw;
  sw.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Another thread's start in between changes nothing for this one.
  std::thread other([&sw] { sw.Start(); });
  other.join();
  sw.Stop();
  const uint64_t us = sw.ResultUS();
  // A sleep may last longer than asked but not shorter, so the lower bound is exact. The upper one
  // is a loose 20 seconds to allow for a busy machine.
  EXPECT_GE(us, 20000u);
  EXPECT_LT(us, 20000000u);

  // With a start of 0 the elapsed time is the whole clock value. The 60 seconds of slack cover the
  // gap between the thread's reading and the later GetTime call.
  uint64_t never = 0;
  std::thread fresh([&sw, &never] { never = sw.CurrentUS(); });
  fresh.join();
  EXPECT_GE(never, CStopwatch::GetTime() - 60u * 1000000u) << "a thread that never started counts from 0";
}

TEST(ErrorWords, FakeErrorsKeepTheFirstPending) {
  // The error words outlive a single test, so both the first error and the current one are reset
  // before anything is checked.
  Es2::firstError = 0;
  Es2::ClearError();
  Es3::setFakeHostError(0x0502);
  EXPECT_EQ(Es2::getError(), 0x0502u);
  // Reading does not clear the word, and a value set through Es3 is seen through Es2 as well.
  EXPECT_EQ(Es3::getError(), 0x0502u);
  Es31::setFakeHostError(0x0501);
  // The current word takes the newest error, 0x0501, while the first-error word keeps 0x0502.
  EXPECT_EQ(Es31::getError(), 0x0501u);
  EXPECT_EQ(Es2::getError(), 0x0501u);
  EXPECT_EQ(Es2::getFirstError(false), 0x0502u) << "the first pending error stays";
  // The argument decides whether the read also clears: false above only looked, true returns the
  // value and leaves 0 for the next call.
  EXPECT_EQ(Es2::getFirstError(true), 0x0502u);
  EXPECT_EQ(Es2::getFirstError(true), 0u);

  Es1::firstError = 0;
  Es1::setFakeHostError(0x0500);
  Es1::setFakeHostError(0x0501);
  EXPECT_EQ(Es1::getError(), 0x0501u);
  EXPECT_EQ(Es1::getFirstError(true), 0x0500u);
  EXPECT_EQ(Es1::getFirstError(true), 0u);

  Egl::ClearError();
  // A cleared EGL word reads 0x3000, not 0 as the first-error words do.
  EXPECT_EQ(Egl::getError(), 0x3000);
}

}  // namespace
