// In-process tests of the EGL layer against a real EGL: the process runs in a temporary
// directory whose configuration names the host EGL, and the tests read back what the recorder
// appended to the trace file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TraceReader.h"

namespace egltest {

// Sets up the process before the first test: a temporary working directory holding
// "moxtraceconfig.json" with the given host EGL, the trace file written there, and the
// surfaceless Mesa platform. Register one per test program.
// hostMembers: further members of the configuration's "Host" section (JSON, comma-separated).
::testing::Environment* MakeEnvironment(const std::string& eglLibraryPath, const std::string& hostMembers = "");

// The trace file of this process.
std::string TraceFilePath();

// A test control of a stand-in driver library the recorder has loaded (looked up by name in the
// library at `path`); null, with a test failure, when it is not there.
void* FakeControl(const char* path, const char* name);
template <class F>
F FakeControl(const char* path, const char* name) {
  return reinterpret_cast<F>(FakeControl(path, name));
}

// The records appended to the trace since construction (or the last mark), thread switches and
// snapshot brackets left out.
class TraceTail {
 public:
  TraceTail();
  void mark();
  std::vector<moxtest::TraceRecord> records() const;
  // Every record since the mark, thread switches (id 1) and snapshot brackets (id 2) included.
  std::vector<moxtest::TraceRecord> allRecords() const;
  // The records with this call id.
  std::vector<moxtest::TraceRecord> records(uint16_t id) const;

 private:
  uint64_t m_start;
};

// Recording on from the next call (frame window open, nothing tracked that waits for
// updateRenderState), or the model kept and nothing recorded; restored on destruction.
class Phase {
 public:
  enum Kind { Recording, Tracking };
  explicit Phase(Kind kind);
  ~Phase();

 private:
  uint32_t m_startFrame;
};

// Reads a payload in the EGL record conventions.
class Payload {
 public:
  explicit Payload(const moxtest::TraceRecord& r) : m_bytes(r.payload), m_cursor(m_bytes) {}
  uint32_t u32() { return m_cursor.u32(); }
  uint64_t u64() { return m_cursor.u64(); }
  // A counted block: u64 pointer, u32 count, count elements of `size` bytes.
  struct Block {
    uint64_t pointer = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
  };
  Block block(size_t elementSize);
  std::vector<int32_t> ints(size_t n);
  std::vector<int64_t> longs(size_t n);
  std::string text(size_t n);
  bool ok() const { return m_cursor.ok(); }
  bool atEnd() const { return m_cursor.atEnd(); }
  size_t remaining() const { return m_cursor.remaining(); }

 private:
  std::vector<uint8_t> m_bytes;
  moxtest::ByteCursor m_cursor;
};

std::vector<int32_t> AsInts(const std::vector<uint8_t>& bytes);
std::vector<uint64_t> AsU64s(const std::vector<uint8_t>& bytes);

inline uint64_t U64(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace egltest
