// The recorder's string class: the operations of the standard string under the same names,
// plus printf-style formatting, substitution, left/right extraction, ASCII case conversion
// and extra searches. The characters live in a C-allocator block that is always terminated.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "MOXTraceCore.h"

class MOX_EXPORT CMOXTString {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  CMOXTString();
  // n npos: up to the terminator; a null s gives the empty string.
  CMOXTString(const char* s, size_t n = npos);
  CMOXTString(const CMOXTString& other);
  CMOXTString(const CMOXTString& other, size_t pos, size_t n = npos);
  CMOXTString(size_t n, char c);
  CMOXTString(char c);
  virtual ~CMOXTString();

  CMOXTString& assign(const char* s, size_t n);
  CMOXTString& assign(const char* s);
  CMOXTString& assign(const CMOXTString& other);
  CMOXTString& assign(const CMOXTString& other, size_t pos, size_t n);
  CMOXTString& assign(size_t n, char c);
  CMOXTString& operator=(const char* s) { return assign(s); }
  CMOXTString& operator=(const CMOXTString& other) { return assign(other); }
  CMOXTString& operator=(char c) { return assign(1, c); }

  CMOXTString& append(const char* s, size_t n);
  CMOXTString& append(const char* s);
  CMOXTString& append(const CMOXTString& other);
  CMOXTString& append(const CMOXTString& other, size_t pos, size_t n);
  CMOXTString& append(size_t n, char c);
  CMOXTString& operator+=(const char* s) { return append(s); }
  CMOXTString& operator+=(const CMOXTString& other) { return append(other); }
  CMOXTString& operator+=(char c) { return append(1, c); }
  void push_back(char c) { append(1, c); }

  const char* c_str() const { return m_pString; }
  const char* data() const { return m_pString; }
  size_t size() const { return m_size; }
  size_t length() const { return m_size; }
  size_t capacity() const { return m_capacity; }
  bool empty() const { return m_size == 0; }
  size_t max_size() const { return 2147483647; }
  char& operator[](size_t i) { return m_pString[i]; }
  const char& operator[](size_t i) const { return m_pString[i]; }

  void clear();
  void reserve(size_t n);
  void resize(size_t n, char c = '\0');
  CMOXTString& erase(size_t pos = 0, size_t n = npos);
  CMOXTString substr(size_t pos = 0, size_t n = npos) const;
  void swap(CMOXTString& other);
  // Copies the smaller of n and size() - pos characters (no terminator); returns n.
  size_t copy(char* dst, size_t n, size_t pos = 0) const;

  // Whole-text comparisons, byte-wise like strcmp.
  int compare(const CMOXTString& other) const;
  int compare(const char* s) const;
  // Part [pos, pos + n) (cut at the end) against another text: -1 or 1 at the first
  // difference, otherwise by length.
  int compare(size_t pos, size_t n, const CMOXTString& other) const;
  int compare(size_t pos, size_t n, const CMOXTString& other, size_t pos2, size_t m) const;
  int compare(size_t pos, size_t n, const char* s) const;
  int compare(size_t pos, size_t n, const char* s, size_t m) const;
  bool operator<(const CMOXTString& other) const { return compare(other) < 0; }
  bool operator==(const CMOXTString& other) const { return compare(other) == 0; }
  bool operator!=(const CMOXTString& other) const { return compare(other) != 0; }
  bool operator==(const char* s) const { return s != nullptr && compare(s) == 0; }
  bool operator!=(const char* s) const { return !(*this == s); }

  // printf-style; replaces the contents and returns a copy of the result.
  CMOXTString format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  CMOXTString formatPositional(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  void substitute(char from, char to, bool all);
  // Replaces from by to (the first occurrence, or all); an empty from changes nothing.
  void substitute(const char* from, const char* to, bool all);
  void toLower();
  void toUpper();
  CMOXTString left(size_t n) const;
  CMOXTString right(size_t n) const;

  size_t find(const char* s, size_t pos = 0) const;
  size_t find(const char* s, size_t pos, size_t n) const;
  size_t find(const CMOXTString& s, size_t pos = 0) const;

  size_t find_first_of(char c, size_t pos = 0) const;
  size_t find_first_of(const char* set, size_t pos = 0) const;
  size_t find_first_of(const char* set, size_t pos, size_t n) const;
  size_t find_first_of(const CMOXTString& set, size_t pos = 0) const;
  size_t find_first_not_of(char c, size_t pos = 0) const;
  size_t find_first_not_of(const char* set, size_t pos = 0) const;
  size_t find_first_not_of(const char* set, size_t pos, size_t n) const;
  size_t find_first_not_of(const CMOXTString& set, size_t pos = 0) const;
  // For the last-of family pos counts from the end: the search starts at size() - 1 - pos.
  size_t find_last_of(char c, size_t pos = 0) const;
  size_t find_last_of(const char* set, size_t pos = 0) const;
  size_t find_last_of(const char* set, size_t pos, size_t n) const;
  size_t find_last_of(const CMOXTString& set, size_t pos = 0) const;
  size_t find_last_not_of(char c, size_t pos = 0) const;
  size_t find_last_not_of(const char* set, size_t pos = 0) const;
  size_t find_last_not_of(const char* set, size_t pos, size_t n) const;
  size_t find_last_not_of(const CMOXTString& set, size_t pos = 0) const;

  // First index >= pos where the first n characters of s occur.
  size_t find_first_ofn(const char* s, size_t pos, size_t n) const;

  // Occurrences at indexes >= pos, overlapping ones included.
  size_t find_number_of(char c, size_t pos = 0) const;
  size_t find_number_of(const char* s, size_t pos = 0) const;
  size_t find_number_of(const char* s, size_t pos, size_t n) const;
  size_t find_number_of(const CMOXTString& s, size_t pos = 0) const;

  // First index >= pos of an occurrence; size() when there is none.
  int find_next_occurance_of(char c, size_t pos = 0) const;
  int find_next_occurance_of(const char* s, size_t pos = 0) const;
  int find_next_occurance_of(const char* s, size_t pos, size_t n) const;
  int find_next_occurance_of(const CMOXTString& s, size_t pos = 0) const;
  // Going from pos down to 1 (index 0 is never examined); -1 when there is none.
  int find_previous_occurance_of(char c, size_t pos) const;
  int find_previous_occurance_of(const char* s, size_t pos) const;
  int find_previous_occurance_of(const char* s, size_t pos, size_t n) const;
  int find_previous_occurance_of(const CMOXTString& s, size_t pos) const;

 private:
  // Grows the block to exactly n + 1 bytes when n characters do not fit; false when the
  // length is too large or memory runs out (the string is then unchanged).
  bool fitExactly(size_t n);
  void vformat(const char* fmt, va_list args);
  // True when the n characters of s (which must have at least n before its terminator)
  // stand at index i.
  bool occursAt(size_t i, const char* s, size_t n) const;

  char* m_pString;
  size_t m_size;
  size_t m_capacity;
};

CMOXTString operator+(const CMOXTString& a, const CMOXTString& b);
CMOXTString operator+(const CMOXTString& a, const char* b);
CMOXTString operator+(const CMOXTString& a, char b);
CMOXTString operator+(const char* a, const CMOXTString& b);
CMOXTString operator+(char a, const CMOXTString& b);

CMOXTString MOXTStringFromFormattedStr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
CMOXTString MOXTStringFromFormattedStrPositional(const char* fmt, ...)
    __attribute__((format(printf, 1, 2)));

// From the last dot to the end, dot included; empty without a dot.
CMOXTString MOXTStringGetFileExtension(const CMOXTString& path);
// Before the last slash (or, without one, the last backslash); empty without either.
CMOXTString MOXTStringGetContainingDirectoryPath(const CMOXTString& path);
// After the last slash (or, without one, the last backslash); the whole path without either.
CMOXTString MOXTStringGetFileName(const CMOXTString& path);
// Without leading (respectively trailing) blanks, tabs, newlines and carriage returns; a text
// made only of those is returned unchanged.
CMOXTString MOXTStringStripWhiteSpaceFromStartOf(const CMOXTString& text);
CMOXTString MOXTStringStripWhiteSpaceFromEndOf(const CMOXTString& text);
