/*
 * Messages are formatted into a 1024-byte line, so longer ones are cut, and appended under a mutex
 * to one string, which TakeLinkLog swaps for an empty one.
 */
#include "RecordingSink.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "ToPrintf.h"

namespace {
std::mutex g_logMutex;
std::string g_log;
}  // namespace

void ToPrintf(SToPrintf*, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log += line;
}

std::string TakeLinkLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::string out;
  out.swap(g_log);
  return out;
}
