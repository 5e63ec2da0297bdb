// What the profiled test programs share with the test that runs them: their process id in the
// file "pid", and the "waitN" step (the file "atN" created, then a wait for "goN").
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace probe {

// Line-buffered output, and the process id for the test, which finds this process's
// connections by it.
inline void start() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (FILE* f = fopen("pid.tmp", "w")) {
    fprintf(f, "%d\n", static_cast<int>(getpid()));
    fclose(f);
    rename("pid.tmp", "pid");
  }
}

// "waitN": false when the test gave no go within 20 s. `each` (when given) runs at every
// millisecond of the wait.
inline bool waitStep(const std::string& step, void (*each)() = nullptr) {
  if (FILE* f = fopen(("at" + step.substr(4)).c_str(), "w")) fclose(f);
  const std::string go = "go" + step.substr(4);
  for (int i = 0; i < 20000; ++i) {
    if (access(go.c_str(), F_OK) == 0) return true;
    if (each) each();
    usleep(1000);
  }
  return false;
}

}  // namespace probe
