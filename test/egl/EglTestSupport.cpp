/*
 * Prepares a process for tracing real EGL calls and reads back what the recorder wrote.
 * Environment::SetUp has to run first, because it sets g_dir, from which TraceFilePath derives the
 * file that flushedSize and TraceTail work on. A TraceTail keeps the flushed length of that file
 * as a byte offset; a later read flushes again and parses just the bytes between the two lengths.
 * Payload then walks one record with a cursor, so its reads must follow the order of the record's
 * fields.
 */
#include "EglTestSupport.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ChildProcess.h"
#include "TraceConfig.h"
#include "TraceRecordManager.h"

namespace egltest {

namespace {

std::string g_dir;

class Environment : public ::testing::Environment {
 public:
  Environment(std::string eglPath, std::string hostMembers)
      : m_eglPath(std::move(eglPath)), m_hostMembers(std::move(hostMembers)) {}

  void SetUp() override {
    // The host table closes its library at exit; holding a reference keeps the driver mapped,
    // so the leak checker still sees the driver's own bookkeeping then.
    ASSERT_NE(nullptr, dlopen(m_eglPath.c_str(), RTLD_NOW | RTLD_GLOBAL)) << dlerror();
    // Static, because the tests go on using the directory long after SetUp has returned.
    static moxtest::TempDir dir;
    g_dir = dir.path();
    dir.write("moxtraceconfig.json", std::string(R"({"*": {"Host": {"EglLibraryPath": ")") + m_eglPath + "\"" +
                                            (m_hostMembers.empty() ? "" : ", " + m_hostMembers) +
                                            R"(}, "Tracing": {"OutputFilename": "egl.moxtrace", "EndFrame": 4000000000}}})");
    // The configuration and the trace have relative names, so the change of directory must come
    // before getMode below reads the configuration.
    ASSERT_EQ(0, chdir(g_dir.c_str()));
    setenv("EGL_PLATFORM", "surfaceless", 1);
    // Reads the configuration and opens the trace now, before any test measures the file.
    ASSERT_EQ(2, CTraceConfig::getMode());
  }

 private:
  std::string m_eglPath;
  std::string m_hostMembers;
};

uint64_t flushedSize() {
  CTraceRecordManager::Instance()->Flush();
  struct stat st;
  // A file that cannot be examined counts as empty, so a mark taken then starts at offset 0.
  if (stat(TraceFilePath().c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

::testing::Environment* MakeEnvironment(const std::string& eglLibraryPath, const std::string& hostMembers) {
  return ::testing::AddGlobalTestEnvironment(new Environment(eglLibraryPath, hostMembers));
}

std::string TraceFilePath() { return g_dir + "/egl.moxtrace"; }

void* FakeControl(const char* path, const char* name) {
  // RTLD_NOLOAD gives a handle only for a library that is already mapped, so this lookup cannot
  // load the driver itself.
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  void* p = handle ? dlsym(handle, name) : nullptr;
  EXPECT_NE(nullptr, p) << name;
  return p;
}

TraceTail::TraceTail() : m_start(flushedSize()) {}

void TraceTail::mark() { m_start = flushedSize(); }

std::vector<moxtest::TraceRecord> TraceTail::allRecords() const {
  const uint64_t end = flushedSize();
  std::vector<uint8_t> bytes;
  std::vector<moxtest::TraceRecord> all;
  if (!moxtest::TraceReader::readFile(TraceFilePath(), bytes)) {
    ADD_FAILURE() << "cannot read " << TraceFilePath();
    return all;
  }
  std::string error;
  if (!moxtest::TraceReader::parseRecords(bytes, m_start, end, all, nullptr, nullptr, error)) {
    ADD_FAILURE() << "trace records: " << error;
  }
  return all;
}

std::vector<moxtest::TraceRecord> TraceTail::records() const {
  std::vector<moxtest::TraceRecord> out;
  for (auto& r : allRecords()) {
    if (r.id != 1 && r.id != 2) out.push_back(std::move(r));
  }
  return out;
}

std::vector<moxtest::TraceRecord> TraceTail::records(uint16_t id) const {
  std::vector<moxtest::TraceRecord> out;
  for (auto& r : records()) {
    if (r.id == id) out.push_back(r);
  }
  return out;
}

Phase::Phase(Kind kind) : m_startFrame(CTraceConfig::getStartFrame()) {
  // Swaps advance the frame, so the window ends far away: a start frame above the current one
  // keeps the model and records nothing; a start frame of 0 records and leaves the
  // updateRenderState events out.
  CTraceConfig::setStartFrame(kind == Recording ? 0 : 1000000);
}

// Puts back the value saved at construction, so overlapping phases must end in reverse order.
Phase::~Phase() { CTraceConfig::setStartFrame(m_startFrame); }

Payload::Block Payload::block(size_t elementSize) {
  Block b;
  b.pointer = m_cursor.u64();
  b.count = m_cursor.u32();
  // The count comes from the record: 3 elements of 4 bytes advance the cursor by 12 bytes.
  m_cursor.bytes(b.count * elementSize, b.bytes);
  return b;
}

std::vector<int32_t> Payload::ints(size_t n) {
  std::vector<uint8_t> bytes;
  m_cursor.bytes(n * 4, bytes);
  return AsInts(bytes);
}

std::vector<int64_t> Payload::longs(size_t n) {
  std::vector<uint8_t> bytes;
  m_cursor.bytes(n * 8, bytes);
  std::vector<int64_t> out(n);
  // If the cursor delivered another number of bytes, nothing is copied and the result stays n
  // zeros.
  if (bytes.size() == n * 8 && n) std::memcpy(out.data(), bytes.data(), n * 8);
  return out;
}

std::string Payload::text(size_t n) {
  std::vector<uint8_t> bytes;
  m_cursor.bytes(n, bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<int32_t> AsInts(const std::vector<uint8_t>& bytes) {
  // The division rounds down: 10 bytes give 2 values and the last 2 bytes are dropped.
  std::vector<int32_t> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::vector<uint64_t> AsU64s(const std::vector<uint8_t>& bytes) {
  std::vector<uint64_t> out(bytes.size() / 8);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 8);
  return out;
}

}  // namespace egltest
