/*
 * Measures, copies and compares strings with null accepted throughout; the whole-string copy
 * measures its source and passes through the sized one.
 */
#include "StringHelp.h"

#include <cstring>
#include <new>

size_t StringHelp_strlen(const char* s) { return s ? std::strlen(s) : 0; }

char* StringHelp_strdup(const char* s, size_t len, bool terminate) {
  if (!s || len == 0) return nullptr;
  // Running out of memory gives null, just as empty input does.
  char* copy = new (std::nothrow) char[len + (terminate ? 1 : 0)];
  if (!copy) return nullptr;
  std::memcpy(copy, s, len);
  if (terminate) copy[len] = '\0';
  return copy;
}

char* StringHelp_strdup(const char* s) { return StringHelp_strdup(s, StringHelp_strlen(s), true); }

bool StringHelp_strcmp(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}
