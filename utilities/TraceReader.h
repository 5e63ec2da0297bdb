// Reads trace files as the recorder writes them: header, records, footer. Records are kept as
// (call id, payload bytes, file offset); compressed data blocks inside a payload can be inflated
// where the caller expects one. Every read is bounds-checked: a damaged trace yields an error text,
// never a crash. A trace whose writer died inside a record (killed, out of disk) ends in a cut
// record: the records before it are whole, and a reader that asks for it gets them.
// Used by mox_trace_summary and by the tests, whose namespace (moxtest) its names keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace moxtest {

struct TraceHeader {
  std::string magic;  // "MOXTrace"
  uint32_t formatMark = 0;
  uint32_t formatVersion = 0;
  uint8_t flags = 0;
  uint8_t saveFrameBuffer = 0;
  std::string version;
  std::string osText;
  std::string description;
  uint8_t network = 0;
  uint32_t startFrame = 0;
  uint32_t endFrame = 0;
  uint32_t constant2 = 0;
  std::vector<int8_t> typeSizes;
  std::vector<uint64_t> reserved;
  uint32_t trailer[2] = {0, 0};
  size_t size = 0;  // bytes the header takes in the file
};

struct TraceRecord {
  uint16_t id = 0;
  uint64_t offset = 0;  // file offset of the record's size word
  std::vector<uint8_t> payload;
};

// Sequential, bounds-checked reads of little pieces of a byte range (a payload, a header).
class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  explicit ByteCursor(const std::vector<uint8_t>& bytes) : ByteCursor(bytes.data(), bytes.size()) {}

  // False once any read ran past the end; the failed read yields zero / nothing.
  bool ok() const { return m_ok; }
  size_t position() const { return m_pos; }
  size_t remaining() const { return m_size - m_pos; }
  bool atEnd() const { return m_pos == m_size; }

  uint8_t u8() { return get<uint8_t>(); }
  uint16_t u16() { return get<uint16_t>(); }
  uint32_t u32() { return get<uint32_t>(); }
  uint64_t u64() { return get<uint64_t>(); }
  bool bytes(size_t n, std::vector<uint8_t>& out);
  bool skip(size_t n);

 private:
  template <typename T>
  T get() {
    T v{};
    if (!m_ok || remaining() < sizeof(T)) {
      m_ok = false;
      return v;
    }
    std::memcpy(&v, m_data + m_pos, sizeof(T));  // machine byte order, as written
    m_pos += sizeof(T);
    return v;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

// Where a trace cut short ends: the record the file ends inside.
struct TraceCut {
  uint64_t offset = 0;   // file offset of the cut record's size word
  int32_t id = -1;       // its call id; -1 when the file ends before the id
  std::string text;      // "the trace ends inside a record ...", with what can be said of it
};

class TraceReader {
 public:
  // What a load makes of a trace that ends inside its last record: refused (error() is the cut),
  // or read up to its last whole record with cut() saying where it ends.
  enum class ECut { kRefuse, kAccept };

  // Reads and parses a whole trace file; false with error() set when it is not one.
  bool load(const std::string& path, ECut cut = ECut::kRefuse);
  // Parses a whole trace held in memory.
  bool parse(const std::vector<uint8_t>& bytes, ECut cut = ECut::kRefuse);

  const TraceHeader& header() const { return m_header; }
  const std::vector<TraceRecord>& records() const { return m_records; }
  bool hasFooter() const { return m_hasFooter; }
  uint64_t footerValue() const { return m_footerValue; }
  const std::string& error() const { return m_error; }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }
  // Set when the file ends inside a record (whichever way the load treated it).
  bool isCut() const { return m_isCut; }
  const TraceCut& cut() const { return m_cut; }

  // Parses records in bytes[begin, end); stops at a footer (10 bytes: 13 10 and a u64) that
  // ends the range. False with error set when a record does not fit; when that is a cut (the
  // range is the data's end, and no footer follows), cut, when given, says where, and the
  // records before it are in out.
  static bool parseRecords(const std::vector<uint8_t>& bytes, size_t begin, size_t end,
                           std::vector<TraceRecord>& out, bool* footer, uint64_t* footerValue,
                           std::string& error, TraceCut* cut = nullptr);
  // Parses a header at the start of bytes.
  static bool parseHeader(const std::vector<uint8_t>& bytes, TraceHeader& out, std::string& error);

  // Inflates the zlib stream that starts at data[offset]; consumed is its length in bytes.
  static bool inflateAt(const std::vector<uint8_t>& data, size_t offset, std::vector<uint8_t>& out,
                        size_t& consumed);

  // Reads a file's bytes; false when it cannot be read.
  static bool readFile(const std::string& path, std::vector<uint8_t>& out);

 private:
  TraceHeader m_header;
  std::vector<TraceRecord> m_records;
  bool m_hasFooter = false;
  uint64_t m_footerValue = 0;
  bool m_isCut = false;
  TraceCut m_cut;
  std::string m_error;
  std::vector<uint8_t> m_bytes;
};

}  // namespace moxtest
