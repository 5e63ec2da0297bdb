// Pieces shared by the OpenCL end-to-end tests: configurations, the stand-in driver's scenario
// and log, and text helpers.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "test/fakes/opencl/FakeOpenCL.h"

namespace cltest {

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

inline std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The sections of a configuration per mode; the host path is added when not empty.
enum class EMode { passThrough, profile, record };
inline const char* modeName(EMode m) {
  return m == EMode::passThrough ? "pass-through" : m == EMode::profile ? "profile" : "record";
}
inline std::string config(EMode mode, const std::string& clPath) {
  std::string section = mode == EMode::passThrough ? "\"Enabled\": false"
                        : mode == EMode::profile   ? "\"Profiling\": {\"Enabled\": true}"
                                                   : "\"Tracing\": {\"OutputFilename\": \"app.moxtrace\"}";
  if (!clPath.empty()) section += ", \"Host\": {\"ClLibraryPath\": " + jsonString(clPath) + "}";
  return "{\"*\": {" + section + "}}\n";
}

// A run directory with its configuration and, for the stand-in driver, a scenario that logs to
// "driver.log" there (plus any further scenario lines).
struct SRunDir {
  moxtest::TempDir dir;
  SRunDir(const std::string& configText, const std::string& scenarioExtra = "") {
    dir.write("moxtraceconfig.json", configText);
    dir.write("scenario.txt", "log " + dir.file("driver.log") + "\n" + scenarioExtra);
  }
  moxtest::ChildOptions options() const {
    moxtest::ChildOptions o;
    o.cwd = dir.path();
    o.setEnv[MOXFAKE_CL_SCENARIO] = dir.file("scenario.txt");
    o.timeoutSeconds = 120;
    return o;
  }
  std::string driverLog() const { return dir.exists("driver.log") ? dir.read("driver.log") : std::string(); }
};

inline std::string describe(const moxtest::ChildResult& r) {
  return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) + "\n" + r.out + r.err;
}

}  // namespace cltest
