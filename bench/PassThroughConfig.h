// Makes the library take a pass-through configuration, for the benchmarks of the entry
// functions: the library reads its configuration from the working directory on its first call.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "trace/core/TraceConfig.h"

inline bool usePassThroughConfig() {
  char dir[] = "/tmp/moxbench.XXXXXX";
  if (!mkdtemp(dir)) return false;
  const std::string file = std::string(dir) + "/moxtraceconfig.json";
  FILE* f = fopen(file.c_str(), "w");
  if (!f) return false;
  fputs(R"({"*": {"Enabled": false}})", f);
  fclose(f);
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir) != 0) return false;
  const bool passThrough = CTraceConfig::getMode() == 0;
  const bool back = chdir(old) == 0;
  unlink(file.c_str());
  rmdir(dir);
  return passThrough && back;
}
