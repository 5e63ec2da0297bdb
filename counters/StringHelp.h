// Small string helpers of the counter library; a null string counts as empty.
#pragma once

#include <cstddef>

size_t StringHelp_strlen(const char* s);

// A new[] copy of the first len characters, nul-terminated when terminate is set; null when
// s is null or len is 0. The one-argument form copies a whole string, so "" gives null.
char* StringHelp_strdup(const char* s, size_t len, bool terminate);
char* StringHelp_strdup(const char* s);

// Whether the two strings are equal (null and "" are equal).
bool StringHelp_strcmp(const char* a, const char* b);
