// Makes the library take a configuration of the benchmarks (most a pass-through one) for the entry
// functions: the library reads its configuration from the working directory on its first call.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "trace/core/TraceConfig.h"

// Makes the library take the configuration `json`; true when it runs in `mode` afterwards.
inline bool useConfigText(const char* json, int mode) {
  char dir[] = "/tmp/moxbench.XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string file = std::string(dir) + "/moxtraceconfig.json";
  FILE* f = fopen(file.c_str(), "w");
  if (!f) return false;
  fputs(json, f);
  fclose(f);
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir) != 0) return false;
  const bool taken = CTraceConfig::getMode() == mode;
  const bool back = chdir(old) == 0;
  unlink(file.c_str());
  rmdir(dir);
  return taken && back;
}

inline bool usePassThroughConfig() { return useConfigText(R"({"*": {"Enabled": false}})", 0); }
