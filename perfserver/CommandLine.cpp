/*
 * Splits the program's arguments into name and value pairs and looks them up. The constructor
 * copies each argument and cuts the copy at its first "=", so the items point into the copies,
 * which must live until the destructor. The getters go through Find and leave the caller's output
 * untouched when they return false, which lets preset defaults stand.
 */
#include "CommandLine.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

CommandLine::CommandLine(int argc, const char* const* argv) {
  if (argc <= 0 || !argv) return;
  m_copies = static_cast<char**>(calloc(size_t(argc), sizeof(char*)));
  if (!m_copies) return;
  for (int i = 0; i < argc; ++i) {
    char* copy = strdup(argv[i] ? argv[i] : "");
    if (!copy) continue;
    m_copies[m_copyCount++] = copy;
    // Later signs stay in the value: "--sendto=a=b" gives the name "--sendto" and the value "a=b".
    char* sign = strchr(copy, '=');
    if (sign) *sign = '\0';
    if (m_count == m_capacity) {
      // Capacity runs 0, 1, 3, 7; the added one lets growth start from zero.
      const int32_t capacity = 2 * m_capacity + 1;
      void* grown = realloc(m_items, size_t(capacity) * sizeof(SCommandLineItem));
      if (!grown) continue;  // the argument is dropped
      m_items = static_cast<SCommandLineItem*>(grown);
      m_capacity = capacity;
    }
    m_items[m_count++] = SCommandLineItem{copy, sign ? sign + 1 : nullptr};
  }
}

CommandLine::~CommandLine() {
  for (int32_t i = 0; i < m_copyCount; ++i) free(m_copies[i]);
  free(m_copies);
  free(m_items);
}

int32_t CommandLine::Find(const char* name) const {
  // With duplicates the earliest argument wins.
  for (int32_t i = 0; i < m_count; ++i) {
    if (strcasecmp(m_items[i].name, name) == 0) return i;
  }
  return m_count;
}

bool CommandLine::GetFlag(const char* name, bool& out) const {
  const int32_t i = Find(name);
  if (i == m_count) return false;
  out = m_items[i].value == nullptr;
  return true;
}

const char* CommandLine::ValueOf(const char* name) const {
  const int32_t i = Find(name);
  return i == m_count ? nullptr : m_items[i].value;
}

bool CommandLine::GetUint(const char* name, uint32_t& out) const {
  const char* value = ValueOf(name);
  if (!value) return false;
  out = uint32_t(strtol(value, nullptr, 10));
  return true;
}

bool CommandLine::GetFloat(const char* name, float& out) const {
  const char* value = ValueOf(name);
  if (!value) return false;
  out = float(strtod(value, nullptr));
  return true;
}
