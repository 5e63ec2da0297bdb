// Runs the OpenCL recorder probe (cl_record_probe) in a child process with a configuration of
// its own and reads what it left: the trace and the lines it printed ("app KEY VALUE" for the
// application's answers, "tracker KEY VALUE" for the object registry).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ExpectedPayload.h"
#include "TraceReader.h"
#include "test/fakes/opencl/FakeOpenCL.h"

namespace clprobe {

using moxtest::TraceRecord;
using moxtest::Payload;

struct SRun {
  moxtest::ChildResult child;
  moxtest::TraceReader trace;
  bool parsed = false;
  std::map<std::string, std::string> app, tracker;

  std::vector<const TraceRecord*> records(uint16_t id) const {
    std::vector<const TraceRecord*> found;
    for (const TraceRecord& r : trace.records())
      if (r.id == id) found.push_back(&r);
    return found;
  }
  // The OpenCL records (ids from 6000 on) in trace order: the trace writer's own records (a
  // thread's first record is preceded by one naming it) left out.
  std::vector<const TraceRecord*> clRecords() const {
    std::vector<const TraceRecord*> found;
    for (const TraceRecord& r : trace.records())
      if (r.id >= 6000) found.push_back(&r);
    return found;
  }
  // Position of the first record with the id among clRecords(), or -1.
  long first(uint16_t id) const {
    const auto cl = clRecords();
    for (size_t i = 0; i < cl.size(); ++i)
      if (cl[i]->id == id) return static_cast<long>(i);
    return -1;
  }
  // The word-th word of an "app" line as a number.
  unsigned long long number(const std::string& key, size_t word = 0) const {
    auto it = app.find(key);
    if (it == app.end()) return ~0ull;
    size_t pos = 0;
    std::string text = it->second;
    for (size_t i = 0; i < word; ++i) pos = text.find(' ', pos) + 1;
    return std::stoull(text.substr(pos), nullptr, 0);
  }
};

inline std::string describe(const SRun& r) { return r.child.out + r.child.err; }

// Runs the probe with these members of the "Tracing" section, further sections of the
// configuration ("Name": {...}) and the driver library (empty: the system's OpenCL); scenario
// lines go to the stand-in driver.
inline SRun runProbe(const std::string& scenario, const std::string& tracing, const std::string& driverScenario = "",
                     const std::string& driver = "", const std::string& sections = "",
                     const std::map<std::string, std::string>& env = {}) {
  moxtest::TempDir dir;
  std::string config = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace")";
  if (!tracing.empty()) config += ", " + tracing;
  config += "}";
  if (!driver.empty()) config += R"(, "Host": {"ClLibraryPath": ")" + driver + "\"}";
  if (!sections.empty()) config += ", " + sections;
  config += "}}";
  dir.write("moxtraceconfig.json", config);
  dir.write("scenario.txt", driverScenario);
  moxtest::ChildOptions options;
  options.cwd = dir.path();
  options.setEnv = env;
  options.setEnv[MOXFAKE_CL_SCENARIO] = dir.file("scenario.txt");
  // PoCL's kernel cache stays in the run's own directory.
  options.setEnv["POCL_CACHE_DIR"] = dir.path();
  options.timeoutSeconds = 120;
  SRun run;
  run.child = moxtest::runChild({CL_RECORD_PROBE, scenario}, options);
  if (dir.exists("t.moxtrace")) run.parsed = run.trace.load(dir.file("t.moxtrace"));
  std::istringstream out(run.child.out);
  for (std::string line; std::getline(out, line);) {
    std::istringstream words(line);
    std::string kind, key, rest;
    words >> kind >> key;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (kind == "app") run.app[key] = rest;
    if (kind == "tracker") run.tracker[key] = rest;
  }
  return run;
}

#define ASSERT_RAN(run)                                                                            \
  ASSERT_TRUE((run).child.exited && (run).child.exitCode == 0) << clprobe::describe(run);                   \
  ASSERT_EQ(1u, (run).app.count("done")) << clprobe::describe(run);                                         \
  ASSERT_TRUE((run).parsed) << (run).trace.error()


// The probe's fill: bytes i + seed.
inline std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i + seed);
  return s;
}

// The lines a probe scenario prints the same traced and untraced ("out ...").
inline std::string outLines(const std::string& out) {
  std::string lines;
  for (size_t at = out.find("out "); at != std::string::npos; at = out.find("out ", at + 1))
    if (at == 0 || out[at - 1] == '\n') lines += out.substr(at, out.find('\n', at) - at) + "\n";
  return lines;
}

inline Payload& text(Payload& p, const std::string& s) { return p.anyPointer().v(static_cast<uint32_t>(s.size())).text(s); }

}  // namespace clprobe
