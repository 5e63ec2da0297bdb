// Running the OpenGL ES 1 recording probe in a child process on the system's OpenGL ES 1
// library, with its own configuration.
#pragma once

#include <cstdint>
#include <string>

#include "ProbeRun.h"

namespace es1test {

// The OpenGL ES 1 call ids, by GL name, from the OpenGL ES 1 list.
namespace Id {
#define MOX_ES1(ID, FORM, REC, RET, GLNAME, ...) constexpr uint16_t GLNAME = ID;
#include "gles1_entries.inc"
}  // namespace Id

inline std::string systemLibrary(const std::string& name) {
  moxtest::ChildOptions options;
  options.unsetEnv = {"LD_LIBRARY_PATH"};
  moxtest::ChildResult r = moxtest::runChild({MOX_FIND_LIB, name}, options);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.exited && r.exitCode == 0 ? r.out : "";
}

// Runs the probe scenario; `tracing` adds members to the "Tracing" section, `sections` adds
// sections ("Name": {...}) or members of the process section, `es1Host` replaces the system's
// OpenGL ES 1 library.
inline moxtest::ProbeRun runProbe(const std::string& scenario, const std::string& tracing = "",
                                  const std::string& sections = "", const std::string& es1Host = "") {
  static const std::string s_gles1 = systemLibrary("libGLESv1_CM.so.1");
  std::string config = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace")";
  if (!tracing.empty()) config += ", " + tracing;
  config += R"(}, "Host": {"Es1LibraryPath": ")" + (es1Host.empty() ? s_gles1 : es1Host) + "\"}";
  if (!sections.empty()) config += ", " + sections;
  config += "}}";
  return moxtest::runProbeProgram({ES1_RECORD_PROBE, scenario}, config);
}

}  // namespace es1test
