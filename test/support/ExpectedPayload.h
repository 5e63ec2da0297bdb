// An expected call-record payload written out by a test, compared byte for byte with a record
// of the trace; pointers the test cannot know are masked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TraceReader.h"

namespace moxtest {

// Bytes as two hex digits each, every one followed by separator.
inline std::string hexBytes(const std::vector<uint8_t>& bytes, const char* separator) {
  std::string s;
  char byte[3];
  for (uint8_t c : bytes) {
    snprintf(byte, sizeof byte, "%02x", c);
    s += byte;
    s += separator;
  }
  return s;
}

// An expected payload; pointer fields whose value the test cannot know are masked: they must be
// non-null and are otherwise taken from the record.
class Payload {
 public:
  template <class T>
  Payload& v(T value) {
    return raw(&value, sizeof value);
  }
  Payload& raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
    return *this;
  }
  Payload& anyPointer() {
    m_masked.push_back(m_bytes.size());
    return v<uint64_t>(0);
  }
  Payload& text(const std::string& s) { return raw(s.data(), s.size()); }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

  ::testing::AssertionResult matches(const TraceRecord* record) const {
    if (!record) return ::testing::AssertionFailure() << "no record";
    std::vector<uint8_t> expected = m_bytes;
    const std::vector<uint8_t>& actual = record->payload;
    for (size_t at : m_masked) {
      if (at + 8 > actual.size()) break;
      uint64_t p = 0;
      std::memcpy(&p, &actual[at], 8);
      if (p == 0) return ::testing::AssertionFailure() << "null pointer at offset " << at;
      std::memcpy(&expected[at], &p, 8);
    }
    if (expected == actual) return ::testing::AssertionSuccess();
    auto hex = [](const std::vector<uint8_t>& b) { return hexBytes(b, " "); };
    return ::testing::AssertionFailure() << "record " << record->id << "\n  actual   " << hex(actual)
                                         << "\n  expected " << hex(expected);
  }

 private:
  std::vector<uint8_t> m_bytes;
  std::vector<size_t> m_masked;
};

inline const TraceRecord* nth(const std::vector<const TraceRecord*>& records, size_t i) {
  return i < records.size() ? records[i] : nullptr;
}

}  // namespace moxtest
