// The recording set-up of a test program that records in-process: a configuration in a
// directory of its own, made the working directory, and the trace file opened before any test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "trace/core/TraceConfig.h"

namespace moxtest {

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
