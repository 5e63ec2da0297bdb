/*
 * Turns the bytes of a trace file into a header, a list of records and, where present, a footer
 * value. load reads the whole file into memory and hands it to parse, which resets the earlier
 * results, reads the header and then walks the records from the offset where the header ended.
 * Header and record fields go through a ByteCursor, whose first failed read makes every later one
 * fail, so callers can check once after several reads. A record that does not fit goes to
 * describeShortRecord, whose verdict decides whether parse may still succeed. inflateAt stands
 * apart and uses no reader state.
 */
#include "TraceReader.h"

#include <zlib.h>

#include <cstdio>

#include "trace/core/TraceFormat.h"

namespace moxtest {

namespace {

using TraceFormat::kFooterSize;

// A header text: length byte L and L characters; L 0 is followed by one zero byte.
bool readText(ByteCursor& c, std::string& out) {
  const uint8_t length = c.u8();
  std::vector<uint8_t> chars;
  if (length == 0) {
    c.u8();
    out.clear();
    return c.ok();
  }
  if (!c.bytes(length, chars)) return false;
  out.assign(chars.begin(), chars.end());
  return true;
}

// A record at pos that does not fit before end: a cut when the data ends there and no footer
// follows (the writer stopped inside the record, every record before it is whole); otherwise
// damage. The error text says which; cut, when given, is set for a cut.
void describeShortRecord(const std::vector<uint8_t>& bytes, size_t pos, size_t end, uint32_t size, uint16_t id,
                         std::string& error, TraceCut* cut) {
  const size_t left = end - pos;
  char text[200];
  // The range stops before the data does, so this says nothing about how the file ends; cut stays
  // untouched.
  if (end != bytes.size()) {
    snprintf(text, sizeof text, "record at byte %zu (call %u, payload %u) runs past the end of the range (%zu left)",
             pos, unsigned(id), unsigned(size), left);
    error = text;
    return;
  }
  // The writer puts its footer after the last whole record: a record that runs into one has a
  // wrong size, and nothing after it can be trusted. (A cut whose last bytes happen to read as a
  // footer is refused too: the safe side.)
  static const uint8_t kFooter[kFooterSize] = {TraceFormat::kRenderStateByte1, TraceFormat::kRenderStateByte2};
  // The length test keeps the compared bytes behind pos, within what is left of this record.
  if (left > kFooterSize && std::memcmp(&bytes[end - kFooterSize], kFooter, kFooterSize) == 0) {
    snprintf(text, sizeof text, "record at byte %zu (call %u, payload %u) runs into the footer: the trace is damaged",
             pos, unsigned(id), unsigned(size));
    error = text;
    return;
  }
  TraceCut here;
  here.offset = pos;
  // The size word takes 4 bytes and the call id 2, so what is left tells which fields were read.
  // With 20 bytes left and a size of 100, the last branch reports 14 of 100 payload bytes.
  if (left < 4) {
    snprintf(text, sizeof text, "the trace ends inside a record at byte %zu, in its size word: call unknown", pos);
  } else if (left < 6) {
    snprintf(text, sizeof text, "the trace ends inside a record at byte %zu, in its call id: call unknown, payload %u bytes",
             pos, unsigned(size));
  } else {
    here.id = id;
    snprintf(text, sizeof text, "the trace ends inside a record of call %u at byte %zu: %zu of its %u payload bytes",
             unsigned(id), pos, left - 6, unsigned(size));
  }
  here.text = text;
  error = here.text;
  if (cut) *cut = here;
}

}  // namespace

// Comparing n with what remains, not adding it to m_pos, cannot overflow for a huge n. On failure
// out and the position stay as they were.
bool ByteCursor::bytes(size_t n, std::vector<uint8_t>& out) {
  if (!m_ok || remaining() < n) {
    m_ok = false;
    return false;
  }
  out.assign(m_data + m_pos, m_data + m_pos + n);
  m_pos += n;
  return true;
}

bool ByteCursor::skip(size_t n) {
  if (!m_ok || remaining() < n) {
    m_ok = false;
    return false;
  }
  m_pos += n;
  return true;
}

bool TraceReader::readFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it must be asked before fclose.
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool TraceReader::load(const std::string& path, ECut cut) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, bytes)) {
    m_error = "cannot read " + path;
    return false;
  }
  return parse(bytes, cut);
}

bool TraceReader::parseHeader(const std::vector<uint8_t>& bytes, TraceHeader& h, std::string& error) {
  ByteCursor c(bytes);
  std::vector<uint8_t> magic;
  c.bytes(sizeof TraceFormat::kMagic, magic);
  h.magic.assign(magic.begin(), magic.end());
  h.formatMark = c.u32();
  h.formatVersion = c.u32();
  h.flags = c.u8();
  h.saveFrameBuffer = c.u8();
  readText(c, h.version);
  readText(c, h.osText);
  readText(c, h.description);
  h.network = c.u8();
  h.startFrame = c.u32();
  h.endFrame = c.u32();
  h.constant2 = c.u32();
  const uint8_t typeCount = c.u8();
  std::vector<uint8_t> types;
  c.bytes(typeCount, types);
  h.typeSizes.assign(types.begin(), types.end());
  const uint8_t reservedCount = c.u8();
  h.reserved.clear();
  // A failed read ends the loop, so a short file does not run through the full count.
  for (unsigned i = 0; i < reservedCount && c.ok(); ++i) h.reserved.push_back(c.u64());
  h.trailer[0] = c.u32();
  h.trailer[1] = c.u32();
  if (!c.ok()) {
    error = "header runs past the end of the file";
    return false;
  }
  // Built with an explicit length, so both sides hold exactly the bytes counted by sizeof.
  if (h.magic != std::string(TraceFormat::kMagic, sizeof TraceFormat::kMagic)) {
    error = "not a trace: magic is '" + h.magic + "'";
    return false;
  }
  h.size = c.position();
  return true;
}

// Appends to out without clearing it, and writes footerValue only when a footer is found.
bool TraceReader::parseRecords(const std::vector<uint8_t>& bytes, size_t begin, size_t end,
                               std::vector<TraceRecord>& out, bool* footer, uint64_t* footerValue,
                               std::string& error, TraceCut* cut) {
  if (footer) *footer = false;
  if (begin > end || end > bytes.size()) {
    error = "range outside the data";
    return false;
  }
  size_t pos = begin;
  while (pos < end) {
    const size_t left = end - pos;
    // A record needs at least 6 bytes plus its payload; 10 bytes starting 13 10 cannot be one.
    if (left == kFooterSize && bytes[pos] == TraceFormat::kRenderStateByte1 &&
        bytes[pos + 1] == TraceFormat::kRenderStateByte2) {
      if (footer) *footer = true;
      if (footerValue) std::memcpy(footerValue, &bytes[pos + 2], 8);
      return true;
    }
    // The cursor ends at end, not at the end of the data, so a record cannot borrow bytes from
    // beyond the range.
    ByteCursor c(bytes.data() + pos, left);
    const uint32_t size = c.u32();
    const uint16_t id = c.u16();
    if (!c.ok() || c.remaining() < size) {
      describeShortRecord(bytes, pos, end, size, id, error, cut);
      return false;
    }
    TraceRecord r;
    r.id = id;
    r.offset = pos;
    c.bytes(size, r.payload);
    out.push_back(std::move(r));
    // Size word and id take 6 bytes: a record at 100 with a payload of 4 is followed by one at
    // 110. Even an empty payload moves pos on, so the loop ends.
    pos += 6 + size_t(size);
  }
  return true;
}

bool TraceReader::parse(const std::vector<uint8_t>& bytes, ECut cut) {
  m_bytes = bytes;
  m_records.clear();
  m_hasFooter = false;
  m_footerValue = 0;
  m_isCut = false;
  m_cut = TraceCut();
  m_error.clear();
  if (!parseHeader(m_bytes, m_header, m_error)) return false;
  if (parseRecords(m_bytes, m_header.size, m_bytes.size(), m_records, &m_hasFooter, &m_footerValue, m_error, &m_cut))
    return true;
  // Only a cut fills in the text; for damage it stays empty, and parse fails whatever the caller
  // asked for.
  m_isCut = !m_cut.text.empty();
  if (!m_isCut || cut == ECut::kRefuse) return false;
  // The cut's text was also stored as the error; an accepted cut counts as success and keeps it in
  // m_cut alone.
  m_error.clear();
  return true;
}

bool TraceReader::inflateAt(const std::vector<uint8_t>& data, size_t offset, std::vector<uint8_t>& out,
                            size_t& consumed) {
  out.clear();
  consumed = 0;
  if (offset > data.size()) return false;
  z_stream s;
  // zlib wants the allocator fields set before inflateInit; zero selects its default ones.
  std::memset(&s, 0, sizeof s);
  if (inflateInit(&s) != Z_OK) return false;
  s.next_in = const_cast<Bytef*>(data.data() + offset);
  s.avail_in = static_cast<uInt>(data.size() - offset);
  uint8_t buf[65536];
  int ret;
  do {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    ret = inflate(&s, Z_NO_FLUSH);
    // Runs before the result is checked, because the call that ends the stream can still deliver
    // bytes. Input that stops early gives Z_BUF_ERROR, which ends the loop and returns false with
    // the partial output in out.
    out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
  } while (ret == Z_OK);
  consumed = s.total_in;
  inflateEnd(&s);
  return ret == Z_STREAM_END;
}

}  // namespace moxtest
