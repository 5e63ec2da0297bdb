// What a test needs to drive the scope-services stand-in: the libraries' paths, scenario
// files (format in MOXScopeServices.h) and the stand-in's log.
#pragma once

#include <json/json.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace moxss {

inline const char* StandInPath() { return MOXSS_STANDIN; }
inline const char* StandInDir() { return MOXSS_STANDIN_DIR; }
inline const char* StandInWithoutResolverPath() { return MOXSS_STANDIN_NORESOLVER; }

inline Json::Value Array(const std::vector<uint32_t>& values) {
  Json::Value a(Json::arrayValue);
  for (uint32_t v : values) a.append(Json::UInt(v));
  return a;
}

// A packet of a stream (25001) or of a packet read (25000).
inline Json::Value Packet(uint32_t type, const std::vector<uint32_t>& words) {
  Json::Value p;
  p["type"] = Json::UInt(type);
  p["words"] = Array(words);
  return p;
}

// A delivery of packets; result other than 1 delivers nothing.
inline Json::Value Delivery(const std::vector<Json::Value>& packets, uint32_t result = 1) {
  Json::Value d;
  d["packets"] = Json::Value(Json::arrayValue);
  for (const Json::Value& p : packets) d["packets"].append(p);
  if (result != 1) d["result"] = Json::UInt(result);
  return d;
}

struct SScenarioFiles {
  std::string scenario;
  std::string log;
};

// Writes the scenario into dir with its log beside it (an old log is removed); a child
// process is pointed at it with MOXSS_SCENARIO=files.scenario.
inline SScenarioFiles Write(const moxtest::TempDir& dir, Json::Value scenario,
                            const std::string& name = "moxss") {
  SScenarioFiles files{dir.file(name + ".json"), dir.file(name + ".log")};
  scenario["log"] = files.log;
  std::remove(files.log.c_str());
  Json::StreamWriterBuilder builder;
  dir.write(name + ".json", Json::writeString(builder, scenario));
  return files;
}

// Writes the scenario and points this process's stand-in at it; the log's path.
inline std::string Use(const moxtest::TempDir& dir, const Json::Value& scenario) {
  const SScenarioFiles files = Write(dir, scenario);
  setenv("MOXSS_SCENARIO", files.scenario.c_str(), 1);
  return files.log;
}

inline std::vector<std::string> ReadLog(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log without the resolver's lines: the entry calls in order.
inline std::vector<std::string> Calls(const std::string& path) {
  std::vector<std::string> calls;
  for (const std::string& line : ReadLog(path)) {
    if (line.rfind("resolve ", 0) != 0) calls.push_back(line);
  }
  return calls;
}

// The entry numbers the resolver was asked for, in order.
inline std::vector<uint32_t> Resolved(const std::string& path) {
  std::vector<uint32_t> entries;
  for (const std::string& line : ReadLog(path)) {
    if (line.rfind("resolve ", 0) == 0) entries.push_back(uint32_t(std::stoul(line.substr(8))));
  }
  return entries;
}

// Whether the process has a file of that path mapped.
inline bool Mapped(const std::string& file) {
  char resolved[PATH_MAX];
  const std::string path = realpath(file.c_str(), resolved) ? resolved : file;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
      return true;
  }
  return false;
}

}  // namespace moxss
