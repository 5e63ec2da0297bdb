// Runs the recorder probe (es2_record_probe) in a child process with a configuration of its own
// and reads what it left: the trace, and the lines it printed about the application's answers
// and the tracker. Payload states an expected record with the pointers the test cannot know
// masked.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ExpectedPayload.h"
#include "TraceReader.h"

namespace probetest {

using moxtest::TraceRecord;

struct ProbeRun {
  moxtest::ChildResult child;
  moxtest::TraceReader trace;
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
  unsigned long long appNumber(const std::string& key, size_t word = 0) const {
    auto it = app.find(key);
    if (it == app.end()) return ~0ull;
    std::istringstream in(it->second);
    std::string text;
    for (size_t i = 0; i <= word; ++i) in >> text;
    return std::stoull(text, nullptr, 0);
  }
};

// Runs the probe scenario with the given members of the "Tracing" section (JSON without braces)
// and further sections of the configuration ("Name": {...}, comma-separated).
// With es2Only the library's host EGL is the vendor EGL stand-in, which reports the probe's
// configuration without OpenGL ES 3 support.
// env: variables set for the probe.
inline ProbeRun runProbe(const std::string& scenario, const std::string& tracing = "",
                         const std::string& sections = "", bool es2Only = false,
                         const std::map<std::string, std::string>& env = {}) {
  moxtest::TempDir dir;
  std::string config = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace")";
  if (!tracing.empty()) config += ", " + tracing;
  config += "}";
  if (!sections.empty()) config += ", " + sections;
  if (es2Only) config += std::string(R"(, "Host": {"EglLibraryPath": ")") + MOXFAKE_EGL_MESA + "\"}";
  config += "}}";
  dir.write("moxtraceconfig.json", config);
  moxtest::ChildOptions options;
  options.cwd = dir.path();
  options.setEnv = env;
  options.setEnv["EGL_PLATFORM"] = "surfaceless";
  std::vector<std::string> argv{ES2_RECORD_PROBE, scenario};
  if (es2Only) argv.insert(argv.end(), {"es2only", MOXFAKE_EGL_MESA});
  ProbeRun run;
  run.child = moxtest::runChild(argv, options);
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

}  // namespace probetest
