// Running a recording probe (a stand-in application that drives the library's entry functions on
// the real driver) in a child process with its own configuration, and comparing the records it
// leaves byte for byte. A probe prints "app KEY VALUE..." for what the application was answered
// and "tracker KEY VALUE..." for what the context's state tracker holds; it writes "t.moxtrace".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TraceReader.h"

namespace moxtest {

struct ProbeRun {
  ChildResult child;
  TraceReader trace;
  bool parsed = false;
  std::map<std::string, std::string> app;      // "app KEY VALUE..." lines
  std::map<std::string, std::string> tracker;  // "tracker KEY VALUE..." lines
  // The same lines keyed by their first two words ("KEY WORD" -> the rest), for keys that repeat.
  std::map<std::string, std::string> app2, tracker2;

  std::vector<const TraceRecord*> records(uint16_t id) const {
    std::vector<const TraceRecord*> found;
    for (const TraceRecord& r : trace.records())
      if (r.id == id) found.push_back(&r);
    return found;
  }
  // Word `word` of an app line as a number (0x for hexadecimal); all bits set when missing.
  unsigned long long appNumber(const std::string& key, size_t word = 0) const {
    auto it = app.find(key);
    if (it == app.end()) return ~0ull;
    std::istringstream in(it->second);
    std::string text;
    for (size_t i = 0; i <= word; ++i) in >> text;
    return std::stoull(text, nullptr, 0);
  }
};

// Runs argv in a fresh directory holding `config` as "moxtraceconfig.json", headless, and reads
// the trace and the probe's lines.
inline ProbeRun runProbeProgram(const std::vector<std::string>& argv, const std::string& config,
                                const std::map<std::string, std::string>& env = {}) {
  TempDir dir;
  dir.write("moxtraceconfig.json", config);
  ChildOptions options;
  options.cwd = dir.path();
  options.setEnv["EGL_PLATFORM"] = "surfaceless";
  for (const auto& kv : env) options.setEnv[kv.first] = kv.second;
  ProbeRun run;
  run.child = runChild(argv, options);
  if (dir.exists("t.moxtrace")) run.parsed = run.trace.load(dir.file("t.moxtrace"));
  std::istringstream out(run.child.out);
  for (std::string line; std::getline(out, line);) {
    std::istringstream words(line);
    std::string kind, key;
    words >> kind >> key;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (kind == "app") run.app[key] = rest;
    if (kind == "tracker") run.tracker[key] = rest;
    const size_t space = rest.find(' ');
    const std::string key2 = key + " " + rest.substr(0, space);
    const std::string rest2 = space == std::string::npos ? "" : rest.substr(space + 1);
    if (kind == "app") run.app2[key2] = rest2;
    if (kind == "tracker") run.tracker2[key2] = rest2;
  }
  return run;
}

#define ASSERT_PROBE_RAN(run)                                                                       \
  ASSERT_TRUE((run).child.exited && (run).child.exitCode == 0) << (run).child.out << (run).child.err; \
  ASSERT_EQ((run).app.count("done"), 1u) << (run).child.out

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
