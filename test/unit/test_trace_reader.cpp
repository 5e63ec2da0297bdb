// The trace reader's decision at a trace's end: a record cut short by its writer's death is a
// cut (the records before it are whole and usable), a record whose size runs into the footer or
// past a range that is not the file's end is damage, refused either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TraceReader.h"

using moxtest::TraceReader;

namespace {

// A header of zero fields, then records of 4 payload bytes each, ids 2001, 2002, ...
std::vector<uint8_t> trace(int records) {
  std::vector<uint8_t> file = {'M', 'O', 'X', 'T', 'r', 'a', 'c', 'e'};
  file.resize(8 + 39, 0);
  for (int i = 0; i < records; ++i) {
    const uint8_t id = static_cast<uint8_t>(0xD1 + i);  // 2001 = 0x07D1
    file.insert(file.end(), {4, 0, 0, 0, id, 0x07, 0xAA, 0xBB, 0xCC, static_cast<uint8_t>(i)});
  }
  return file;
}

constexpr size_t kHeader = 47;
constexpr size_t kRecord = 10;
const std::vector<uint8_t> kFooter = {0x13, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};

struct SEnd {
  const char* name;
  std::vector<uint8_t> file;
  size_t whole;       // records read
  bool cut;           // a cut, accepted when asked for
  int32_t cutId;      // the cut record's call id (-1 unknown)
  std::string error;  // the text a refusing load gives (a cut's description, or the damage)
};

// The file of records + 1 records, ending after bytesOfNext bytes of the last; a negative count
// cuts into the header.
std::vector<uint8_t> cutAfter(int records, long bytesOfNext) {
  std::vector<uint8_t> file = trace(records + 1);
  file.resize(static_cast<size_t>(static_cast<long>(kHeader + kRecord * records) + bytesOfNext));
  return file;
}

std::vector<uint8_t> withFooter(std::vector<uint8_t> file) {
  file.insert(file.end(), kFooter.begin(), kFooter.end());
  return file;
}

// The second of three records claims 100 payload bytes: it runs over the third into the footer.
std::vector<uint8_t> oversizedBeforeFooter() {
  std::vector<uint8_t> file = withFooter(trace(3));
  file[kHeader + kRecord] = 100;
  return file;
}

TEST(TraceReader, ACutLastRecordIsReadUpToItAndDamageIsRefused) {
  const SEnd ends[] = {
      {"whole, no footer", trace(3), 3, false, -1, ""},
      {"whole, footer", withFooter(trace(3)), 3, false, -1, ""},
      {"in the size word", cutAfter(2, 3), 2, true, -1,
       "the trace ends inside a record at byte 67, in its size word: call unknown"},
      {"in the call id", cutAfter(2, 5), 2, true, -1,
       "the trace ends inside a record at byte 67, in its call id: call unknown, payload 4 bytes"},
      {"in the payload", cutAfter(2, 8), 2, true, 2003,
       "the trace ends inside a record of call 2003 at byte 67: 2 of its 4 payload bytes"},
      {"first record", cutAfter(0, 7), 0, true, 2001,
       "the trace ends inside a record of call 2001 at byte 47: 1 of its 4 payload bytes"},
      {"runs into the footer", oversizedBeforeFooter(), 1, false, -1,
       "record at byte 57 (call 2002, payload 100) runs into the footer: the trace is damaged"},
      {"header cut", cutAfter(0, -10), 0, false, -1,
       "header runs past the end of the file"},
  };
  for (const SEnd& e : ends) {
    SCOPED_TRACE(e.name);
    TraceReader strict;
    EXPECT_EQ(e.error.empty(), strict.parse(e.file));
    EXPECT_EQ(e.error, strict.error());
    EXPECT_EQ(e.cut, strict.isCut());

    TraceReader reader;
    EXPECT_EQ(e.error.empty() || e.cut, reader.parse(e.file, TraceReader::ECut::kAccept));
    EXPECT_EQ(e.cut ? "" : e.error, reader.error());
    ASSERT_EQ(e.cut, reader.isCut());
    EXPECT_EQ(e.whole, reader.records().size());
    for (size_t i = 0; i < reader.records().size(); ++i) {
      EXPECT_EQ(2001 + i, reader.records()[i].id);
      EXPECT_EQ(kHeader + kRecord * i, reader.records()[i].offset);
      EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xBB, 0xCC, static_cast<uint8_t>(i)}), reader.records()[i].payload);
    }
    if (e.cut) {
      EXPECT_EQ(e.error, reader.cut().text);
      EXPECT_EQ(kHeader + kRecord * e.whole, reader.cut().offset);
      EXPECT_EQ(e.cutId, reader.cut().id);
    }
  }
}

// Records parsed in a range that stops before the data's end: one that runs past the range is
// not a cut of the file.
TEST(TraceReader, ARecordRunningPastARangeIsNoCut) {
  const std::vector<uint8_t> file = trace(3);
  std::vector<moxtest::TraceRecord> records;
  std::string error;
  moxtest::TraceCut cut;
  EXPECT_FALSE(TraceReader::parseRecords(file, kHeader, kHeader + kRecord + 7, records, nullptr, nullptr, error, &cut));
  EXPECT_EQ("record at byte 57 (call 2002, payload 4) runs past the end of the range (7 left)", error);
  EXPECT_EQ("", cut.text);
  EXPECT_EQ(1u, records.size());
}

}  // namespace
