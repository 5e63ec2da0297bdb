// Shared set-up of the in-process tests of the gles:: entry functions: the configuration is
// built once, from a pass-through file in a temporary directory naming the stand-in driver
// libraries, and the tests then choose the mode by setting it directly.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

#include "ChildProcess.h"
#include "trace/core/TraceConfig.h"

namespace moxtest {

inline void buildEntryTestConfig() {
  static bool s_built = false;
  if (s_built) return;
  s_built = true;
  static TempDir s_dir;
  s_dir.write("moxtraceconfig.json", std::string(R"({"*": {"Enabled": false, "Host": {"EglLibraryPath": ")") +
                                         MOXFAKE_EGL + R"(", "Es2LibraryPath": ")" + MOXFAKE_GLES2 + R"("}}})");
  char old[PATH_MAX];
  if (!getcwd(old, sizeof old)) old[0] = '\0';
  if (chdir(s_dir.path().c_str()) != 0) return;
  CTraceConfig::getMode();
  if (old[0] && chdir(old) != 0) {
    // The configuration is built; the working directory does not matter any more.
  }
}

// Sets the operating mode the entry functions read on their next call.
inline void setMode(uint32_t mode) {
  buildEntryTestConfig();
  CTraceConfig::getData()->m_mode = mode;
}

}  // namespace moxtest
