#include "MOXTraceCore.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "TraceConfig.h"

static std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&s[0], s.size(), fmt, ap);
  s.resize(static_cast<size_t>(n));
  return s;
}

void MoxError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  printf("ERROR: %s\n", text.c_str());
  fflush(stdout);
}

void MoxWarning(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  printf("WARNING: %s\n", text.c_str());
  fflush(stdout);
}

void MoxPrint(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  puts(text.c_str());
  fflush(stdout);
}

void MoxLog(int minLevel, const char* fmt, ...) {
  if (CTraceConfig::getDebugLevel() < minLevel) return;
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  puts(text.c_str());
  fflush(stdout);
}
