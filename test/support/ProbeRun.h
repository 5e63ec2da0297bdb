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
#include "ExpectedPayload.h"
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

}  // namespace moxtest
