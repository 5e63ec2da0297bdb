/*
 * Formats messages into a temporary string and prints each as one line on standard output, flushed
 * at once so that it is not lost in the buffer if the process dies.
 */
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
  // Covers both a format error and an empty result.
  if (n <= 0) return std::string();
  // The extra byte takes vsnprintf's terminator and is cut off again below.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&s[0], s.size(), fmt, ap);
  s.resize(static_cast<size_t>(n));
  return s;
}

// Formats the arguments and prints them with the given line format.
#define MOX_PRINT_FORMATTED(lineFormat, fmt)   \
  do {                                         \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    std::string text = vformat(fmt, ap);       \
    va_end(ap);                                \
    printf(lineFormat, text.c_str());          \
    fflush(stdout);                            \
  } while (0)

void MoxError(const char* fmt, ...) { MOX_PRINT_FORMATTED("ERROR: %s\n", fmt); }

void MoxWarning(const char* fmt, ...) { MOX_PRINT_FORMATTED("WARNING: %s\n", fmt); }

void MoxPrint(const char* fmt, ...) { MOX_PRINT_FORMATTED("%s\n", fmt); }

void MoxLog(int minLevel, const char* fmt, ...) {
  // Tested before formatting, so a suppressed message costs little: level 1 drops minLevel 2.
  if (CTraceConfig::getDebugLevel() < minLevel) return;
  MOX_PRINT_FORMATTED("%s\n", fmt);
}
