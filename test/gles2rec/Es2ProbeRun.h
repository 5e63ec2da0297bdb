// Runs the OpenGL ES 2 recorder probe (es2_record_probe) in a child process with a configuration
// of its own, through the shared probe runner.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ProbeRun.h"

namespace moxtest {

// Runs the probe scenario with the given members of the "Tracing" section (JSON without braces)
// and further sections of the configuration ("Name": {...}, comma-separated).
// With es2Only the library's host EGL is the vendor EGL stand-in, which reports the probe's
// configuration without OpenGL ES 3 support.
// env: variables set for the probe.
inline ProbeRun runEs2Probe(const std::string& scenario, const std::string& tracing = "",
                            const std::string& sections = "", bool es2Only = false,
                            const std::map<std::string, std::string>& env = {}) {
  std::string config = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace")";
  if (!tracing.empty()) config += ", " + tracing;
  config += "}";
  if (!sections.empty()) config += ", " + sections;
  if (es2Only) config += std::string(R"(, "Host": {"EglLibraryPath": ")") + MOXFAKE_EGL_MESA + "\"}";
  config += "}}";
  std::vector<std::string> argv{ES2_RECORD_PROBE, scenario};
  if (es2Only) argv.insert(argv.end(), {"es2only", MOXFAKE_EGL_MESA});
  return runProbeProgram(argv, config, env);
}

}  // namespace moxtest
