// The payload vocabulary of the extension recorders, in-process: items are appended to a record
// of their own, the record is committed into this program's trace file and read back. Expected
// bytes are written out from the payload notation (u8, i16, u32, i32, f32, x32, u64, data(n),
// cdata(n), str(s), cnt(n x k)); memory the capture must not read lies on a guard page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TraceConfig.h"
#include "TraceFileEnvironment.h"
#include "TraceReader.h"
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles2/GLESPPHost.h"

using ExtRec::CPayload;
using ExtRec::SCapture;
using moxtest::TraceReader;
using moxtest::TraceRecord;

namespace {

// The id the records are written under; payloadOf checks it to be sure the record it read back is
// its own.
constexpr uint16_t kCallId = 4171;

// Registered during static initialisation, before the tests run; googletest takes ownership of the
// environment. The file name must stay the same as the one payloadOf reads back.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new moxtest::TraceFileEnvironment("vocabulary.moxtrace"));

// The payload (after the call id) of one record with error 0 and the items `fill` appends.
std::vector<uint8_t> payloadOf(const SCapture& capture, const std::function<void(CPayload&)>& fill) {
  // The payload object lives inside the lambda, so its destructor has run before recordsWrittenBy
  // gets control back and looks at what was written.
  const std::vector<TraceRecord> records = moxtest::recordsWrittenBy("vocabulary.moxtrace", [&] {
    CPayload p(kCallId, 0, capture);
    fill(p);
  });
  // ADD_FAILURE is used because ASSERT macros need a void function. The empty vector returned here
  // also fails the caller's comparison, as the expected payloads hold at least one byte.
  if (records.size() != 1 || records[0].id != kCallId) {
    ADD_FAILURE() << "expected one record, got " << records.size();
    return {};
  }
  // The error word is the frame's; the items follow it.
  return std::vector<uint8_t>(records[0].payload.begin() + 4, records[0].payload.end());
}

// Bytes written out item by item.
struct SBytes {
  std::vector<uint8_t> b;
  // Appends the object's own bytes in host order, with no padding between items. The width comes
  // from the deduced type, so callers go through the named methods below, which fix it.
  template <class T>
  SBytes& v(T value) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    b.insert(b.end(), p, p + sizeof value);
    return *this;
  }
  // The parameter types of these wrappers do the narrowing: i16(-2) appends two bytes although the
  // literal is an int.
  SBytes& u8(uint8_t x) { return v(x); }
  SBytes& i16(int16_t x) { return v(x); }
  SBytes& u32(uint32_t x) { return v(x); }
  SBytes& i32(int32_t x) { return v(x); }
  SBytes& f32(float x) { return v(x); }
  SBytes& u64(uint64_t x) { return v(x); }
  // Widened to 64 bits first, so a pointer takes 8 bytes whatever the pointer size of the build.
  SBytes& ptr(const void* p) { return u64(reinterpret_cast<uintptr_t>(p)); }
  // A length of 0 inserts nothing, which the cases with a zero count rely on.
  SBytes& raw(const void* p, size_t n) {
    b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  // Stands for the part of a block that its layout holds but the call does not read, such as the
  // last 3 bytes of a 24-byte image of which 21 are read.
  SBytes& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

// The defaults describe a call that succeeded under api 5, so a test spells out just what it
// varies. The name matters too: the size warnings are expected to contain it.
SCapture capture(bool recordData, bool succeeded = true, unsigned api = 5) {
  SCapture c;
  c.name = "glTexStorage1DEXT";
  c.api = api;
  c.recordData = recordData;
  c.succeeded = succeeded;
  return c;
}

// Filled by brace initialisation, so the order of the fields is part of its use. The fill lambdas
// hold references to locals of the test, which is fine because checkCases runs them before the
// test returns.
struct SCase {
  const char* what;
  SCapture capture;
  std::function<void(CPayload&)> fill;
  // A copy taken while the temporary SBytes that built it is still alive.
  std::vector<uint8_t> expected;
};

// Each case is written as a record of its own. EXPECT rather than ASSERT lets the remaining cases
// run after a mismatch, and the label tells which one failed.
void checkCases(const std::vector<SCase>& cases) {
  for (const SCase& c : cases) EXPECT_EQ(c.expected, payloadOf(c.capture, c.fill)) << c.what;
}

// A page of memory followed by an inaccessible one: `end(n)` is an n-byte region whose last byte
// is the last readable byte, so any read past it faults.
class CGuardPage {
 public:
  CGuardPage() {
    m_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Both pages come from one mapping, which guarantees that the second directly follows the
    // first.
    void* p = mmap(nullptr, 2 * m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not a null pointer, so it is turned into one here; ok() and the destructor can
    // then test for null.
    m_base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    // Access is taken away from the second page only, leaving the first readable and writable.
    if (m_base) mprotect(m_base + m_size, m_size, PROT_NONE);
  }
  ~CGuardPage() {
    if (m_base) munmap(m_base, 2 * m_size);
  }
  // n must not exceed the page size. With 4096-byte pages, end(21) is offset 4075 and its last
  // byte is offset 4095. The result is aligned for a GLint when n is a multiple of 4.
  uint8_t* end(size_t n) { return m_base + m_size - n; }
  // The first inaccessible byte, for cases in which not even one byte may be read.
  const uint8_t* guard() const { return m_base + m_size; }
  // To be asserted before end() or guard() is used, as both compute from the base address.
  bool ok() const { return m_base != nullptr; }

 private:
  uint8_t* m_base = nullptr;
  size_t m_size = 0;
};

// ---- Plain values ---------------------------------------------------------------------------------

TEST(ExtVocabulary, PlainValuesTakeTheWidthsOfTheirGLTypes) {
  // The values are variables of their GL types because the argument's type decides the width: a
  // bare -2 would be taken as an int and fill four bytes instead of two.
  const GLboolean b = GL_TRUE;
  const GLshort s = -2;
  const GLenum e = GL_TEXTURE_2D;
  const GLint i = -7;
  const GLfloat f = 1.5f;
  const GLfixed x = 0x18000;  // 1.5 in 16.16
  // Needs 33 bits, so a cut to 32 bits would show in the result.
  const GLintptr offset = 0x123456789;
  const GLuint64 handle = 0xFEDCBA9876543210ull;
  // A GLsync is an opaque pointer; the number is made up and serves purely as an address value to
  // be recorded.
  const GLsync sync = reinterpret_cast<GLsync>(static_cast<uintptr_t>(0xABCD0000));
  const void* pointer = &b;
  // The pointer case runs without recordData to show that the address is written regardless. The
  // last case gives 4 + 2 + 1 = 7 bytes, so items follow each other without alignment padding.
  checkCases({
      {"u8 GLboolean", capture(true), [&](CPayload& p) { p(b); }, SBytes().u8(1).b},
      {"i16 GLshort", capture(true), [&](CPayload& p) { p(s); }, SBytes().i16(-2).b},
      {"u32 GLenum", capture(true), [&](CPayload& p) { p(e); }, SBytes().u32(0x0DE1).b},
      {"i32 GLint", capture(true), [&](CPayload& p) { p(i); }, SBytes().i32(-7).b},
      {"f32 GLfloat", capture(true), [&](CPayload& p) { p(f); }, SBytes().f32(1.5f).b},
      {"x32 GLfixed", capture(true), [&](CPayload& p) { p(x); }, SBytes().u32(0x18000).b},
      {"u64 GLintptr", capture(true), [&](CPayload& p) { p(offset); }, SBytes().u64(0x123456789).b},
      {"u64 GLuint64", capture(true), [&](CPayload& p) { p(handle); }, SBytes().u64(0xFEDCBA9876543210ull).b},
      {"u64 GLsync", capture(true), [&](CPayload& p) { p(sync); }, SBytes().u64(0xABCD0000).b},
      {"u64 pointer", capture(false), [&](CPayload& p) { p(pointer); }, SBytes().ptr(pointer).b},
      {"in order", capture(true), [&](CPayload& p) { p(e, s, b); }, SBytes().u32(0x0DE1).i16(-2).u8(1).b},
  });
}

// ---- data(n) and cdata(n) -------------------------------------------------------------------------

TEST(ExtVocabulary, DataFollowsItsPointerWhenPresent) {
  // Five shorts make 10 bytes. The sizes handed to data() below are bytes, not elements, so the
  // case that passes 4 covers the first two shorts.
  const GLshort coords[5] = {1, -2, 3, -4, 5};
  const GLshort* none = nullptr;
  using ExtRec::data;
  // A data block carries no count of its own. When it is absent, null or of size 0, the payload
  // therefore ends after the 8-byte pointer.
  checkCases({
      {"recordData", capture(true), [&](CPayload& p) { p(data(coords, 10)); },
       SBytes().ptr(coords).raw(coords, 10).b},
      {"no recordData", capture(false), [&](CPayload& p) { p(data(coords, 10)); }, SBytes().ptr(coords).b},
      {"always", capture(false), [&](CPayload& p) { p(data(coords, 4, ExtRec::kAlways)); },
       SBytes().ptr(coords).raw(coords, 4).b},
      {"condition false", capture(true), [&](CPayload& p) { p(data(coords, 10, ExtRec::recordDataIf(false))); },
       SBytes().ptr(coords).b},
      {"null pointer", capture(true), [&](CPayload& p) { p(data(none, 10)); }, SBytes().u64(0).b},
      {"zero bytes", capture(true), [&](CPayload& p) { p(data(coords, 0)); }, SBytes().ptr(coords).b},
  });
}

TEST(ExtVocabulary, CompressibleBlocksAreDeflatedWhenCompressionIsOn) {
  // 4096 bytes in 64 runs of 64 equal values, regular enough that deflating surely makes them
  // smaller.
  std::vector<uint8_t> block(4096);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i / 64);
  // The setting is global to the program. It is switched off again before the first assertion,
  // because a failing ASSERT leaves the test at once and would otherwise keep compression on for
  // later tests.
  CTraceConfig::setUseCompression(true);
  const std::vector<uint8_t> compressed =
      payloadOf(capture(true), [&](CPayload& p) { p(ExtRec::cdata(block.data(), block.size())); });
  // 1024 elements of 4 bytes are the same 4096 bytes, this time with a count in front.
  const std::vector<uint8_t> counted =
      payloadOf(capture(true), [&](CPayload& p) { p(ExtRec::ccnt(block.data(), 1024, 4)); });
  const std::vector<uint8_t> plain =
      payloadOf(capture(true), [&](CPayload& p) { p(ExtRec::data(block.data(), block.size())); });
  CTraceConfig::setUseCompression(false);

  // Plain data() stays uncompressed even while compression is on; the c-variants are the ones that
  // deflate.
  EXPECT_EQ(SBytes().ptr(block.data()).raw(block.data(), block.size()).b, plain);
  // Offset 8 is where the block starts after the pointer. The assertion makes sure there is
  // something there to inflate.
  ASSERT_GT(compressed.size(), 8u);
  EXPECT_LT(compressed.size(), 8u + block.size());
  std::vector<uint8_t> inflated;
  size_t consumed = 0;
  ASSERT_TRUE(TraceReader::inflateAt(compressed, 8, inflated, consumed));
  EXPECT_EQ(block, inflated);
  // The pointer and the compressed block account for the whole payload, so nothing trails the
  // block.
  EXPECT_EQ(compressed.size(), 8u + consumed);
  // Here the block starts at 12: 8 bytes of pointer and 4 of count. Both stay uncompressed, and
  // the count is in elements (1024), not in bytes.
  ASSERT_GT(counted.size(), 12u);
  EXPECT_EQ(SBytes().ptr(block.data()).u32(1024).b, std::vector<uint8_t>(counted.begin(), counted.begin() + 12));
  ASSERT_TRUE(TraceReader::inflateAt(counted, 12, inflated, consumed));
  EXPECT_EQ(block, inflated);
}

// ---- str(s) ---------------------------------------------------------------------------------------

TEST(ExtVocabulary, StringsCarryTheirLengthAndBytesWithoutTheTerminator) {
  const GLchar* text = "marker";
  // Has no terminator, so its length must be given and not measured; the case below takes 3 of the
  // 4 characters.
  const GLchar unterminated[4] = {'a', 'b', 'c', 'd'};
  const GLchar* none = nullptr;
  const GLchar* empty = "";
  using ExtRec::str;
  // A null string still gets a length of 0 after its pointer, 12 bytes in all, while a string
  // withheld for lack of recordData leaves the 8-byte pointer alone. Without a condition, str()
  // writes the text even when recordData is off.
  checkCases({
      {"always", capture(false), [&](CPayload& p) { p(str(text)); }, SBytes().ptr(text).u32(6).raw(text, 6).b},
      {"recordData only, off", capture(false), [&](CPayload& p) { p(str(text, ExtRec::kRecordData)); },
       SBytes().ptr(text).b},
      {"null", capture(true), [&](CPayload& p) { p(str(none)); }, SBytes().u64(0).u32(0).b},
      {"empty", capture(true), [&](CPayload& p) { p(str(empty)); }, SBytes().ptr(empty).u32(0).b},
      {"a length given", capture(true), [&](CPayload& p) { p(str(unterminated, ExtRec::textIn(unterminated, 3))); },
       SBytes().ptr(unterminated).u32(3).raw(unterminated, 3).b},
  });
}

// ---- cnt(n x k): its count sources and presence conditions ---------------------------------------

TEST(ExtVocabulary, CountedBlocksTakeTheirCountFromTheirSource) {
  const GLuint names[4] = {11, 12, 13, 14};
  // Also serves as the returned length in the last case, where it cuts the 5 characters of "label"
  // down to 3.
  GLint reported = 3;
  // More than the capacity of 4 passed with it, so the count is held to 4 and 16 bytes are read,
  // not 36.
  GLint reportedTooMany = 9;
  GLint reportedNegative = -2;
  // 12 bytes with the final terminator. Measuring stops at the inner one and gives 5, while a
  // given length of 8 runs across it and takes "label", the zero byte and "af".
  const GLchar text[] = "label\0after";
  const GLuint* none = nullptr;
  using ExtRec::cnt;
  // The count and the byte length are separate arguments because elements can be wider than a
  // byte: 3 names are 12 bytes.
  auto counted = [&](const void* p, uint32_t n, size_t bytes) { return SBytes().ptr(p).u32(n).raw(p, bytes).b; };
  // With recordData on, a failed call, a null pointer or a negative count still writes the count,
  // as 0. A length of 0 depends on the source: textIn takes it literally, textInPositive measures
  // the text instead.
  checkCases({
      {"argument", capture(true), [&](CPayload& p) { p(cnt(names, 3, 4)); }, counted(names, 3, 12)},
      {"negative argument", capture(true), [&](CPayload& p) { p(cnt(names, -3, 4)); }, counted(names, 0, 0)},
      {"null pointer", capture(true), [&](CPayload& p) { p(cnt(none, 3, 4)); }, SBytes().u64(0).u32(0).b},
      {"on success", capture(true), [&](CPayload& p) { p(cnt(names, ExtRec::onSuccess(1), 4)); },
       counted(names, 1, 4)},
      {"on success, failed", capture(true, false), [&](CPayload& p) { p(cnt(names, ExtRec::onSuccess(1), 4)); },
       counted(names, 0, 0)},
      {"returned", capture(true), [&](CPayload& p) { p(cnt(names, ExtRec::returned(&reported, 4), 4)); },
       counted(names, 3, 12)},
      {"returned above capacity", capture(true),
       [&](CPayload& p) { p(cnt(names, ExtRec::returned(&reportedTooMany, 4), 4)); }, counted(names, 4, 16)},
      {"returned negative", capture(true),
       [&](CPayload& p) { p(cnt(names, ExtRec::returned(&reportedNegative, 4), 4)); }, counted(names, 0, 0)},
      {"returned, failed", capture(true, false), [&](CPayload& p) { p(cnt(names, ExtRec::returned(&reported, 4), 4)); },
       counted(names, 0, 0)},
      {"text in, measured", capture(true), [&](CPayload& p) { p(cnt(text, ExtRec::textIn(text, -1), 1)); },
       counted(text, 5, 5)},
      {"text in, length given", capture(true), [&](CPayload& p) { p(cnt(text, ExtRec::textIn(text, 8), 1)); },
       counted(text, 8, 8)},
      {"text in, 0 means measured", capture(true),
       [&](CPayload& p) { p(cnt(text, ExtRec::textInPositive(text, 0), 1)); }, counted(text, 5, 5)},
      {"text in, 0 is 0", capture(true), [&](CPayload& p) { p(cnt(text, ExtRec::textIn(text, 0), 1)); },
       counted(text, 0, 0)},
      {"text out", capture(true), [&](CPayload& p) { p(cnt(text, ExtRec::textOut(text, 12), 1)); },
       counted(text, 5, 5)},
      {"text out, bufSize 0", capture(true), [&](CPayload& p) { p(cnt(text, ExtRec::textOut(text, 0), 1)); },
       counted(text, 0, 0)},
      {"text out, failed", capture(true, false), [&](CPayload& p) { p(cnt(text, ExtRec::textOut(text, 12), 1)); },
       counted(text, 0, 0)},
      {"text within the returned length", capture(true),
       [&](CPayload& p) { p(cnt(text, ExtRec::textWithin(text, &reported), 1)); }, counted(text, 3, 3)},
  });
}

TEST(ExtVocabulary, CountedBlocksArePresentAsTheirConditionSays) {
  const GLuint names[2] = {21, 22};
  using ExtRec::cnt;
  // A false condition drops the count together with the elements, leaving 8 bytes. That differs
  // from a count of 0, which is written and gives 12.
  checkCases({
      {"recordData", capture(true), [&](CPayload& p) { p(cnt(names, 2, 4)); },
       SBytes().ptr(names).u32(2).raw(names, 8).b},
      {"no recordData: the pointer alone", capture(false), [&](CPayload& p) { p(cnt(names, 2, 4)); },
       SBytes().ptr(names).b},
      {"always", capture(false), [&](CPayload& p) { p(cnt(names, 2, 4, ExtRec::kAlways)); },
       SBytes().ptr(names).u32(2).raw(names, 8).b},
      {"recordData and n > 0", capture(true), [&](CPayload& p) { p(cnt(names, 2, 4, ExtRec::recordDataIf(2 > 0))); },
       SBytes().ptr(names).u32(2).raw(names, 8).b},
      {"recordData and n = 0", capture(true), [&](CPayload& p) { p(cnt(names, 0, 4, ExtRec::recordDataIf(0 > 0))); },
       SBytes().ptr(names).b},
      {"n > 0 without recordData", capture(false),
       [&](CPayload& p) { p(cnt(names, 2, 4, ExtRec::recordDataIf(2 > 0))); }, SBytes().ptr(names).b},
  });
}

TEST(ExtVocabulary, NameListsAreCountedOnlyWithRecordDataAndNamesToCount) {
  const GLuint list[3] = {31, 32, 33};
  const GLuint* none = nullptr;
  // The leading number is the call's own argument and is recorded as given, even when negative.
  // The list's count appears only for n above 0 with recordData; a null list with n = 2 then
  // counts 0, since there is nothing to read.
  checkCases({
      {"three names", capture(true), [&](CPayload& p) { p(3, ExtRec::names(list, 3)); },
       SBytes().i32(3).ptr(list).u32(3).raw(list, 12).b},
      {"no recordData", capture(false), [&](CPayload& p) { p(3, ExtRec::names(list, 3)); }, SBytes().i32(3).ptr(list).b},
      {"n = 0", capture(true), [&](CPayload& p) { p(0, ExtRec::names(list, 0)); }, SBytes().i32(0).ptr(list).b},
      {"n < 0", capture(true), [&](CPayload& p) { p(-1, ExtRec::names(list, -1)); }, SBytes().i32(-1).ptr(list).b},
      {"null list", capture(true), [&](CPayload& p) { p(2, ExtRec::names(none, 2)); }, SBytes().i32(2).u64(0).u32(0).b},
  });
}

// ---- The capture rules ----------------------------------------------------------------------------

TEST(ExtVocabulary, NegativeCountReadsNothing) {
  CGuardPage page;
  ASSERT_TRUE(page.ok());
  // A negative count is the application's to give; it counts 0 without a word.
  ::testing::internal::CaptureStdout();
  // The pointer is the first inaccessible byte, so reading a single element would crash the test.
  EXPECT_EQ(SBytes().ptr(page.guard()).u32(0).b,
            payloadOf(capture(true), [&](CPayload& p) { p(ExtRec::cnt(page.guard(), -5, 4)); }));
  // Silence is part of the rule: a negative count prints nothing, whereas a negative data size
  // does warn.
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

TEST(ExtVocabulary, CountsWiderThanWhatTheCallWritesReadOnlyTheWrittenBytes) {
  CGuardPage page;
  ASSERT_TRUE(page.ok());
  // One GLint written by the call, the last word before the guard page; the layout holds two.
  GLint* value = reinterpret_cast<GLint*>(page.end(sizeof(GLint)));
  *value = 0x8CE1;
  const GLint* none = nullptr;
  using ExtRec::cntRead;
  using ExtRec::onSuccess;
  const GLint pair[2] = {7, 8};
  // The last two arguments of cntRead are the element size and the number of readable bytes. Two
  // elements of 4 bytes with 4 readable keep their count of 2, and the second is filled with
  // zeros. With 0 readable bytes the pointer is not followed at all, yet the count of 1 and its
  // zeroed word are written.
  checkCases({
      {"one of two read", capture(true), [&](CPayload& p) { p(cntRead(value, onSuccess(2), 4, 4)); },
       SBytes().ptr(value).u32(2).i32(0x8CE1).i32(0).b},
      {"all readable", capture(true), [&](CPayload& p) { p(cntRead(pair, 2, 4, 8)); },
       SBytes().ptr(pair).u32(2).i32(7).i32(8).b},
      {"failed call", capture(true, false), [&](CPayload& p) { p(cntRead(value, onSuccess(2), 4, 4)); },
       SBytes().ptr(value).u32(0).b},
      {"null", capture(true), [&](CPayload& p) { p(cntRead(none, onSuccess(2), 4, 4)); }, SBytes().u64(0).u32(0).b},
      {"without recordData", capture(false), [&](CPayload& p) { p(cntRead(value, onSuccess(2), 4, 4)); },
       SBytes().ptr(value).b},
      {"nothing readable", capture(true), [&](CPayload& p) { p(cntRead(page.guard(), 1, 4, 0)); },
       SBytes().ptr(page.guard()).u32(1).i32(0).b},
  });
}

TEST(ExtVocabulary, ReturnedTextWithoutATerminatorIsReadUpToItsBufferSize) {
  CGuardPage page;
  ASSERT_TRUE(page.ok());
  GLchar* text = reinterpret_cast<GLchar*>(page.end(8));
  // All 8 bytes up to the guard page are non-zero, so a search for the terminator that ignored the
  // buffer size would fault.
  memset(text, 'x', 8);
  EXPECT_EQ(SBytes().ptr(text).u32(8).raw(text, 8).b,
            payloadOf(capture(true), [&](CPayload& p) { p(ExtRec::cnt(text, ExtRec::textOut(text, 8), 1)); }));
  // str() with a measured length lays out the same bytes as cnt() with elements of size 1.
  EXPECT_EQ(SBytes().ptr(text).u32(8).raw(text, 8).b,
            payloadOf(capture(true), [&](CPayload& p) { p(ExtRec::str(text, ExtRec::textOut(text, 8))); }));
  // A failed call leaves the buffer as the application had it: nothing is measured.
  EXPECT_EQ(SBytes().ptr(text).u32(0).b, payloadOf(capture(true, false), [&](CPayload& p) {
              p(ExtRec::str(text, ExtRec::textOut(text, 8)));
            }));
}

TEST(ExtVocabulary, SizesBeyond32BitsCountZeroWithOneWarningNamingTheCall) {
  CGuardPage page;
  ASSERT_TRUE(page.ok());
  // Points at inaccessible memory, so a size that slipped through the check would fault instead of
  // being copied.
  const void* p = page.guard();
  // The 1 is widened before the shift; shifting a 32-bit int by 32 is undefined.
  const int64_t fourGiB = int64_t(1) << 32;
  struct SRule {
    const char* what;
    std::function<void(CPayload&)> fill;
    std::vector<uint8_t> expected;
  };
  // The limit is on bytes, not on elements: 2^30 fits in 32 bits, but times 4 it is 2^32. Blocks
  // with a count end in a 0, while data(), which has none, leaves just the pointer.
  const SRule rules[] = {
      {"2^32 elements of 1 byte", [&](CPayload& c) { c(ExtRec::cnt(p, fourGiB, 1)); }, SBytes().ptr(p).u32(0).b},
      {"2^30 elements of 4 bytes", [&](CPayload& c) { c(ExtRec::cnt(p, fourGiB / 4, 4)); }, SBytes().ptr(p).u32(0).b},
      {"a 2^32-byte data block", [&](CPayload& c) { c(ExtRec::data(p, fourGiB)); }, SBytes().ptr(p).b},
      {"a negative data size", [&](CPayload& c) { c(ExtRec::data(p, -1)); }, SBytes().ptr(p).b},
      {"a 2^32-byte image block", [&](CPayload& c) { c(ExtRec::image(p, fourGiB, 16, ExtRec::EPixelBuffer::kNone)); },
       SBytes().ptr(p).u32(0).b},
  };
  for (const SRule& r : rules) {
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this one record, so the text examined below belongs to
    // this rule alone.
    const std::vector<uint8_t> payload = payloadOf(capture(true), r.fill);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.expected, payload) << r.what;
    // Position 0 means that the output starts with the prefix, not merely that it contains it.
    EXPECT_EQ(0u, printed.find("WARNING: ")) << r.what << ": " << printed;
    EXPECT_NE(std::string::npos, printed.find("glTexStorage1DEXT")) << r.what << ": " << printed;
    // One newline stands for one warning; a second message for the same block would fail here.
    EXPECT_EQ(1, std::count(printed.begin(), printed.end(), '\n')) << r.what << ": " << printed;
  }
  // Just below the limit nothing is said (and nothing is read: the count is 0).
  ::testing::internal::CaptureStdout();
  payloadOf(capture(true), [&](CPayload& c) { c(ExtRec::cnt(p, 0, 4)); });
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

// The buffer name that fakeGetIntegerv reports as bound for pixel unpacking; 0 means none.
GLint g_unpackBinding = 0;
// Answers the one query the test needs and leaves the output untouched for other names.
// GL_APIENTRY keeps the calling convention that of the entry point it replaces.
void GL_APIENTRY fakeGetIntegerv(GLenum pname, GLint* v) {
  if (pname == GL_PIXEL_UNPACK_BUFFER_BINDING) *v = g_unpackBinding;
}

TEST(ExtVocabulary, ImageBlocksKeepTheirSizeAndReadOnlyWhatTheCallReads) {
  CGuardPage page;
  ASSERT_TRUE(page.ok());
  // 3 x 2 RGB pixels at an unpack alignment of 4: the block is two padded rows, 24 bytes, of
  // which the call reads 21 (the last row unpadded); those end at the guard page.
  uint8_t* pixels = page.end(21);
  // The values run from 0x40 to 0x54 and are never 0, so pixels cannot be mistaken for the zero
  // fill behind them.
  for (int i = 0; i < 21; ++i) pixels[i] = static_cast<uint8_t>(0x40 + i);
  // A row is 3 x 3 = 9 bytes, padded to 12, so the block is 2 x 12 = 24. The last row needs no
  // padding to be read, hence 12 + 9 = 21.
  const int64_t block = GlImage2DSize(GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 0, 4, 0, 0, 0);
  const int64_t read = GlImage2DReadSize(GL_RGB, GL_UNSIGNED_BYTE, 3, 2, 0, 4, 0, 0, 0);
  ASSERT_EQ(24, block);
  ASSERT_EQ(21, read);
  auto fill = [&](CPayload& p) { p(ExtRec::image(pixels, block, read, ExtRec::EPixelBuffer::kUnpack)); };
  // The recorded size is the full 24; the 3 bytes beyond what the call reads are zeros instead of
  // memory from the guard page.
  const std::vector<uint8_t> padded = SBytes().ptr(pixels).u32(24).raw(pixels, 21).zeros(3).b;

  // The host's entry point is replaced for the rest of the test and put back on the last line. The
  // checks in between are EXPECTs, which do not return early and skip that.
  auto saved = PPHost()->glGetIntegerv;
  PPHost()->glGetIntegerv = fakeGetIntegerv;
  g_unpackBinding = 0;
  EXPECT_EQ(padded, payloadOf(capture(true), fill));
  // With a pixel unpack buffer bound the pointer is an offset into it (OpenGL ES 3 and later).
  g_unpackBinding = 5;
  // Under api 3 the bound buffer makes the count 0 and the pixels are left out. Under api 2, in
  // the next check, the same binding has no effect and the pixels are recorded.
  EXPECT_EQ(SBytes().ptr(pixels).u32(0).b, payloadOf(capture(true, true, 3), fill));
  EXPECT_EQ(padded, payloadOf(capture(true, true, 2), fill));
  // A block the call reads whole is referenced as it is.
  g_unpackBinding = 0;
  // Block size and read size are both 20 here, so no zeros follow the pixels.
  EXPECT_EQ(SBytes().ptr(pixels).u32(20).raw(pixels, 20).b, payloadOf(capture(true), [&](CPayload& p) {
              p(ExtRec::image(pixels, 20, 20, ExtRec::EPixelBuffer::kUnpack));
            }));
  // Without recordData even the size is left out and the pointer stands alone.
  EXPECT_EQ(SBytes().ptr(pixels).b, payloadOf(capture(false), fill));
  PPHost()->glGetIntegerv = saved;
}

}  // namespace
