// The server's log: every message of the server, its data paths and the counter library goes
// to standard output as it is, whatever the sink. Written out at once: the status line has no
// line end, and a terminal would otherwise show it only when the buffer fills.
#include <cstdarg>
#include <cstdio>

#include "ToPrintf.h"

void ToPrintf(SToPrintf*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
  fflush(stdout);
}
