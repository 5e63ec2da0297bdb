// The server's log: every message of the server, its data paths and the counter library goes
// to standard output as it is, whatever the sink.
#include <cstdarg>
#include <cstdio>

#include "ToPrintf.h"

void ToPrintf(SToPrintf*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}
