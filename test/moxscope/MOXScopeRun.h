// Comparing what a script printed with a case of MOXScopeCases.h.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "MOXScopeCases.h"

namespace moxscope {

// The printed lines without definitions and their count, and "read" lines without their
// clock readings.
inline std::vector<std::string> Comparable(const std::string& printed) {
  std::vector<std::string> lines;
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("def ", 0) == 0 || line.rfind("counters ", 0) == 0) continue;
    if (line.rfind("read ", 0) == 0) line = line.substr(0, 6);
    lines.push_back(line);
  }
  return lines;
}

// Whether the calls hold the expected lines as consecutive calls, each matched by prefix.
inline bool HasRun(const std::vector<std::string>& calls, const std::vector<std::string>& run) {
  if (run.empty()) return true;
  for (size_t start = 0; start + run.size() <= calls.size(); ++start) {
    size_t k = 0;
    while (k < run.size() && calls[start + k].rfind(run[k], 0) == 0) ++k;
    if (k == run.size()) return true;
  }
  return false;
}

inline void ExpectCase(const SScriptCase& c, const std::string& printed, const std::string& log) {
  EXPECT_EQ(Comparable(printed), c.expect) << printed;
  const std::vector<std::string> calls = moxss::Calls(log);
  std::string all;
  for (const std::string& line : calls) all += line + "\n";
  EXPECT_TRUE(HasRun(calls, c.logHas)) << all;
}

// The value printed for standard counter n by the k-th reading (0-based) that printed it.
inline double StandardValue(const std::string& printed, unsigned n, unsigned k) {
  std::istringstream in(printed);
  const std::string prefix = "std " + std::to_string(n) + " ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0 && k-- == 0) return std::stod(line.substr(prefix.size()));
  }
  return -1.0;
}

}  // namespace moxscope
