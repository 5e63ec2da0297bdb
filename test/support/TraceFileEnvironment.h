// The recording set-up of a test program that records in-process: a configuration in a
// directory of its own, made the working directory, and the trace file opened before any test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TraceReader.h"
#include "trace/core/OSFuncs.h"
#include "trace/core/TraceConfig.h"

namespace moxtest {

// The records `write` commits to this process's trace file `file`, read back from it.
inline std::vector<TraceRecord> recordsWrittenBy(const std::string& file, const std::function<void()>& write) {
  // The writer's own thread wrote last, so no thread-switch record comes first.
  CTraceConfig::setLastThreadId(OS::getThreadId());
  const uint64_t from = CTraceConfig::getTraceFilePosition();
  write();
  std::vector<uint8_t> bytes;
  TraceReader::readFile(file, bytes);
  std::vector<TraceRecord> records;
  std::string error;
  EXPECT_TRUE(TraceReader::parseRecords(bytes, from, bytes.size(), records, nullptr, nullptr, error)) << error;
  return records;
}

class TraceFileEnvironment : public ::testing::Environment {
 public:
  explicit TraceFileEnvironment(std::string outputName) : m_outputName(std::move(outputName)) {}

  void SetUp() override {
    m_dir.reset(new TempDir);
    m_dir->write("moxtraceconfig.json", R"({"*": {"Debug": {"Level": 0}, "Tracing": {"OutputFilename": ")" +
                                            m_outputName + "\"}}}");
    ASSERT_EQ(0, chdir(m_dir->path().c_str()));
    CTraceConfig::getData();
    ASSERT_TRUE(CTraceConfig::isTraceFileOpen());
  }

  void TearDown() override {
    if (chdir("/") != 0) {
      // The directory is removed either way.
    }
    m_dir.reset();
  }

 private:
  std::string m_outputName;
  std::unique_ptr<TempDir> m_dir;
};

}  // namespace moxtest
