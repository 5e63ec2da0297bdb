// Runs ext_probe (EXT_PROBE) in a directory of its own with a configuration and environment, and
// gathers what it printed ("app KEY VALUE" lines, the lines after "call NAME") and the trace it
// left, read by the project's own reader.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TraceReader.h"

namespace moxtest {

struct SRun {
  ChildResult child;
  std::vector<std::string> lines;
  std::map<std::string, std::string> app;  // "app KEY VALUE"
  bool haveTrace = false;
  bool parsed = false;
  TraceReader trace;
  std::string pixels;

  std::vector<const TraceRecord*> records(uint16_t id) const {
    std::vector<const TraceRecord*> found;
    for (const TraceRecord& r : trace.records())
      if (r.id == id) found.push_back(&r);
    return found;
  }
  // The lines printed between "call NAME" (its n-th occurrence) and the next line of the probe.
  std::vector<std::string> after(const std::string& name, size_t n = 0) const {
    std::vector<std::string> out;
    size_t seen = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != "call " + name || seen++ != n) continue;
      for (size_t j = i + 1; j < lines.size(); ++j) {
        const std::string& l = lines[j];
        if (l.rfind("call ", 0) == 0 || l.rfind("app ", 0) == 0 || l.rfind("effect ", 0) == 0) break;
        out.push_back(l);
      }
      break;
    }
    return out;
  }
};

inline SRun runProbe(const std::vector<std::string>& args, const std::string& config,
                     const std::map<std::string, std::string>& env = {}, const char* program = EXT_PROBE) {
  TempDir dir;
  dir.write("moxtraceconfig.json", config);
  ChildOptions options;
  options.cwd = dir.path();
  options.setEnv = env;
  options.setEnv["EGL_PLATFORM"] = "surfaceless";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  SRun run;
  run.child = runChild(argv, options);
  run.haveTrace = dir.exists("t.moxtrace");
  if (run.haveTrace) run.parsed = run.trace.load(dir.file("t.moxtrace"));
  if (dir.exists("pixels.bin")) run.pixels = dir.read("pixels.bin");
  std::istringstream out(run.child.out);
  for (std::string line; std::getline(out, line);) {
    run.lines.push_back(line);
    if (line.rfind("app ", 0) != 0) continue;
    const size_t space = line.find(' ', 4);
    run.app[line.substr(4, space - 4)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return run;
}

#define ASSERT_PROBE_RAN(run)                                                                       \
  ASSERT_TRUE((run).child.exited && (run).child.exitCode == 0) << (run).child.out << (run).child.err; \
  ASSERT_EQ(1u, (run).app.count("done")) << (run).child.out

inline std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return bytes;
}

inline size_t extensionRecords(const TraceReader& trace) {
  size_t n = 0;
  for (const TraceRecord& r : trace.records()) n += r.id >= 4001 && r.id <= 4340;
  return n;
}

}  // namespace moxtest
