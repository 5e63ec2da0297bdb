// The server's command line: "name=value" or bare "name" arguments, looked up by name
// without regard to case.
#pragma once

#include <cstdint>

struct SCommandLineItem {
  char* name;
  char* value;  // null when the argument had no "="
};

class CommandLine {
 public:
  CommandLine(int argc, const char* const* argv);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Index of the first item of that name, or GetCount() when there is none.
  int32_t Find(const char* name) const;
  uint32_t GetCount() const { return uint32_t(m_count); }
  SCommandLineItem* GetItems() const { return m_items; }
  // Found: out is true for a bare argument and false for one with a value.
  bool GetFlag(const char* name, bool& out) const;
  // False when absent or without a value; else strtol in base 10, truncated to 32 bits.
  bool GetUint(const char* name, uint32_t& out) const;
  bool GetFloat(const char* name, float& out) const;

 private:
  const char* ValueOf(const char* name) const;

  char** m_copies = nullptr;
  int32_t m_copyCount = 0;
  SCommandLineItem* m_items = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
};
