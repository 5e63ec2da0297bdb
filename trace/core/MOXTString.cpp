/*
 * Keeps a counted text in one C-allocator block and builds its editing, comparison, formatting and
 * searching on that. m_size leaves the terminator out and m_capacity includes it, so m_size stays
 * below m_capacity and the byte at m_size is zero after an edit. assign() and append() make room
 * through fitExactly(), while clear(), vformat() and the text form of substitute() put a new block
 * in place. A request that cannot get memory is not reported: the text simply stays as it was.
 * Many overloads only clamp their arguments and pass them to one counted version, which holds the
 * actual rules.
 */
#include "MOXTString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kWhiteSpace[] = " \t\n\r";

// npos means that the text is terminated and is measured in full. With a real count, strnlen looks
// at no more than n bytes, so the text may then lack a terminator.
size_t boundedLength(const char* s, size_t n) { return n == CMOXTString::npos ? strlen(s) : strnlen(s, n); }

// Character-wise comparison of two counted texts: -1 or 1 at the first difference, otherwise
// by length.
int compareParts(const char* a, size_t alen, const char* b, size_t blen) {
  // Only the shared length is compared byte by byte; "ab" against "abc" finds no difference in two
  // steps and then gives -1 by length.
  size_t common = alen < blen ? alen : blen;
  for (size_t k = 0; k < common; ++k) {
    // Plain char may be signed. Comparing as unsigned puts bytes from 0x80 up after ASCII, the
    // same order strcmp uses in the whole-text comparisons.
    unsigned char ca = static_cast<unsigned char>(a[k]);
    unsigned char cb = static_cast<unsigned char>(b[k]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (alen < blen) return -1;
  if (alen > blen) return 1;
  return 0;
}

// The length test comes first because a null set arrives here with length 0 and must not reach
// memchr. Unlike strchr, memchr does not count the set's terminator as a member.
bool inSet(char c, const char* set, size_t setLen) {
  return setLen != 0 && memchr(set, c, setLen) != nullptr;
}

}  // namespace

// ---- construction and the block ----

CMOXTString::CMOXTString() : m_pString(static_cast<char*>(calloc(1, 1))), m_size(0), m_capacity(1) {}

// Delegating to the default constructor gives the object a valid block first, which assign()
// relies on when it tests the capacity and reallocates.
CMOXTString::CMOXTString(const char* s, size_t n) : CMOXTString() {
  if (s) assign(s, n == npos ? strlen(s) : n);
}

// Copies the characters into a block of its own; spare capacity of the other string is not carried
// over.
CMOXTString::CMOXTString(const CMOXTString& other) : CMOXTString() { assign(other.m_pString, other.m_size); }

CMOXTString::CMOXTString(const CMOXTString& other, size_t pos, size_t n) : CMOXTString() {
  assign(other, pos, n);
}

CMOXTString::CMOXTString(size_t n, char c) : CMOXTString() { assign(n, c); }

CMOXTString::CMOXTString(char c) : CMOXTString() { assign(1, c); }

// Each block comes from calloc, malloc or realloc, so it has to go back through free; a block from
// new must never be stored in m_pString.
CMOXTString::~CMOXTString() { free(m_pString); }

// Never shrinks the block. The capacity includes the terminator, hence the strict comparison: with
// capacity 4, three characters fit, and a fourth makes realloc ask for 5 bytes.
bool CMOXTString::fitExactly(size_t n) {
  if (n > max_size()) return false;
  if (n < m_capacity) return true;
  char* block = static_cast<char*>(realloc(m_pString, n + 1));
  // A failed realloc leaves the old block valid, so m_pString may only be overwritten after this
  // test.
  if (!block) return false;
  m_pString = block;
  m_capacity = n + 1;
  return true;
}

// ---- assign ----

CMOXTString& CMOXTString::assign(const char* s, size_t n) {
  // A null text empties the string but keeps its block, whereas clear() gives the block back.
  if (!s) return assign("", 0);
  if (!fitExactly(n)) return *this;
  // s may lie inside our own block; it is then shorter than the capacity, so the block was
  // not moved, and memmove copes with the overlap.
  memmove(m_pString, s, n);
  // n is taken as a real count here, not as "up to the terminator": npos exceeds max_size() and
  // has already been turned away by fitExactly().
  m_size = n;
  m_pString[n] = '\0';
  return *this;
}

CMOXTString& CMOXTString::assign(const char* s) { return assign(s ? s : "", s ? strlen(s) : 0); }

CMOXTString& CMOXTString::assign(const CMOXTString& other) {
  if (&other == this) return *this;
  return assign(other.m_pString, other.m_size);
}

// A start past the end gives the empty string. Otherwise n is cut to what remains: from "abcdef",
// pos 2 and npos leave a rest of 4 and give "cdef". Assigning a part of the string to itself
// works, since the counted assign() allows overlap.
CMOXTString& CMOXTString::assign(const CMOXTString& other, size_t pos, size_t n) {
  if (pos > other.m_size) return assign("", 0);
  size_t rest = other.m_size - pos;
  return assign(other.m_pString + pos, n < rest ? n : rest);
}

CMOXTString& CMOXTString::assign(size_t n, char c) {
  if (!fitExactly(n)) return *this;
  memset(m_pString, c, n);
  m_size = n;
  m_pString[n] = '\0';
  return *this;
}

// ---- append ----

CMOXTString& CMOXTString::append(const char* s, size_t n) {
  if (!s || n == 0) return *this;
  // Written as a subtraction so that m_size + n cannot wrap around for a huge n such as npos.
  if (n > max_size() - m_size) return *this;
  // Appending a part of ourselves: the block may move, so keep the offset.
  uintptr_t source = reinterpret_cast<uintptr_t>(s);
  uintptr_t block = reinterpret_cast<uintptr_t>(m_pString);
  // The range test is made on integers because ordering pointers into unrelated blocks is not
  // defined in C++. The offset computed next means something only when this is true.
  bool inside = source >= block && source < block + m_capacity;
  size_t offset = static_cast<size_t>(source - block);
  if (!fitExactly(m_size + n)) return *this;
  // Appending "ab" to itself has offset 0: the block grows to 5 bytes, perhaps elsewhere, and the
  // source is then read from the new block, giving "abab".
  const char* from = inside ? m_pString + offset : s;
  memmove(m_pString + m_size, from, n);
  m_size += n;
  m_pString[m_size] = '\0';
  return *this;
}

CMOXTString& CMOXTString::append(const char* s) { return s ? append(s, strlen(s)) : *this; }

CMOXTString& CMOXTString::append(const CMOXTString& other) { return append(other.m_pString, other.m_size); }

// A start at or past the end appends nothing; a count beyond the end, npos included, is cut to the
// rest.
CMOXTString& CMOXTString::append(const CMOXTString& other, size_t pos, size_t n) {
  if (pos >= other.m_size) return *this;
  size_t rest = other.m_size - pos;
  return append(other.m_pString + pos, n < rest ? n : rest);
}

CMOXTString& CMOXTString::append(size_t n, char c) {
  if (n == 0 || n > max_size() - m_size) return *this;
  if (!fitExactly(m_size + n)) return *this;
  memset(m_pString + m_size, c, n);
  m_size += n;
  m_pString[m_size] = '\0';
  return *this;
}

// ---- size and editing ----

void CMOXTString::clear() {
  // Really gives the memory back, so pointers obtained from c_str() or data() become invalid. The
  // new block is obtained before the old one is freed; if that fails, the old block stays in use,
  // with its capacity, as an empty string.
  char* block = static_cast<char*>(calloc(1, 1));
  if (!block) {
    m_size = 0;
    m_pString[0] = '\0';
    return;
  }
  free(m_pString);
  m_pString = block;
  m_size = 0;
  m_capacity = 1;
}

// Worth calling before a series of appends, which otherwise grow the block to the exact size each
// time. Failure shows only in capacity(), and a smaller n changes nothing.
void CMOXTString::reserve(size_t n) { fitExactly(n); }

// Growing fills with c and goes through append(), so the size stays put when there is no memory.
// Shrinking only moves the terminator and keeps the block.
void CMOXTString::resize(size_t n, char c) {
  if (n > m_size) {
    append(n - m_size, c);
  } else {
    m_size = n;
    m_pString[n] = '\0';
  }
}

CMOXTString& CMOXTString::erase(size_t pos, size_t n) {
  if (pos > m_size) return *this;
  // Comparing n with the remaining length avoids computing pos + n, which could wrap around. A
  // count reaching the end simply cuts the tail off.
  if (n == npos || n >= m_size - pos) {
    m_size = pos;
  } else {
    // The ranges may overlap, hence memmove. Erasing 2 characters at 1 from "abcdef" moves the 3
    // characters from index 3 down to index 1 and leaves "adef".
    memmove(m_pString + pos, m_pString + pos + n, m_size - pos - n);
    m_size -= n;
  }
  m_pString[m_size] = '\0';
  return *this;
}

CMOXTString CMOXTString::substr(size_t pos, size_t n) const { return CMOXTString(*this, pos, n); }

// Exchanges only the three fields, so it needs no memory and cannot fail; text pointers follow the
// block to the other object. substitute() relies on this to install its rebuilt text.
void CMOXTString::swap(CMOXTString& other) {
  char* p = m_pString;
  m_pString = other.m_pString;
  other.m_pString = p;
  size_t t = m_size;
  m_size = other.m_size;
  other.m_size = t;
  t = m_capacity;
  m_capacity = other.m_capacity;
  other.m_capacity = t;
}

// With pos at or past the end, dst is left untouched. The return value is the count asked for, so
// a caller that needs the number copied must work it out from size().
size_t CMOXTString::copy(char* dst, size_t n, size_t pos) const {
  if (pos < m_size) {
    size_t rest = m_size - pos;
    memcpy(dst, m_pString + pos, n < rest ? n : rest);
  }
  return n;
}

// ---- comparisons ----

int CMOXTString::compare(const CMOXTString& other) const { return strcmp(m_pString, other.m_pString); }

int CMOXTString::compare(const char* s) const { return strcmp(m_pString, s ? s : ""); }

int CMOXTString::compare(size_t pos, size_t n, const CMOXTString& other) const {
  return compare(pos, n, other, 0, npos);
}

int CMOXTString::compare(size_t pos, size_t n, const CMOXTString& other, size_t pos2, size_t m) const {
  // A start past the end becomes the end, which compares as an empty part instead of reading
  // outside the block.
  size_t start2 = pos2 < other.m_size ? pos2 : other.m_size;
  size_t rest2 = other.m_size - start2;
  return compare(pos, n, other.m_pString + start2, m < rest2 ? m : rest2);
}

int CMOXTString::compare(size_t pos, size_t n, const char* s) const {
  return compare(pos, n, s, npos);
}

// Both ends of the part are clamped, then the lengths count too: in "abcdef", part (2, 3) is "cde"
// and gives -1 against "cdz", and 1 against "cd". A null s compares as the empty text.
int CMOXTString::compare(size_t pos, size_t n, const char* s, size_t m) const {
  if (!s) s = "";
  size_t start = pos < m_size ? pos : m_size;
  size_t rest = m_size - start;
  return compareParts(m_pString + start, n < rest ? n : rest, s, boundedLength(s, m));
}

// ---- formatting ----

void CMOXTString::vformat(const char* fmt, va_list args) {
  if (!fmt) {
    assign("", 0);
    return;
  }
  va_list measure;
  // vsnprintf uses up the argument list it is given, and the text is formatted twice: once to
  // measure and once to write. The measuring pass therefore works on a copy.
  va_copy(measure, args);
  int len = vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (len < 0 || static_cast<size_t>(len) > max_size()) {
    assign("", 0);
    return;
  }
  char* block = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
  if (!block) return;
  // The old block is still alive while this runs, so an argument may point to this string's own
  // text, as in s.format("%s!", s.c_str()). Freeing first would break that.
  vsnprintf(block, static_cast<size_t>(len) + 1, fmt, args);
  free(m_pString);
  m_pString = block;
  m_size = static_cast<size_t>(len);
  m_capacity = static_cast<size_t>(len) + 1;
}

CMOXTString CMOXTString::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vformat(fmt, args);
  va_end(args);
  return *this;
}

// Shares vformat() with format(); numbered arguments such as %2$s are left to the platform's
// vsnprintf.
CMOXTString CMOXTString::formatPositional(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vformat(fmt, args);
  va_end(args);
  return *this;
}

CMOXTString MOXTStringFromFormattedStr(const char* fmt, ...) {
  CMOXTString result;
  va_list args;
  va_start(args, fmt);
  char* text = nullptr;
  int len = vasprintf(&text, fmt ? fmt : "", args);
  va_end(args);
  // After a failure vasprintf leaves text undefined, so it may be read and freed only when the
  // length is not negative. The failure itself gives an empty result.
  if (len >= 0) {
    result.assign(text, static_cast<size_t>(len));
    free(text);
  }
  return result;
}

CMOXTString MOXTStringFromFormattedStrPositional(const char* fmt, ...) {
  CMOXTString result;
  va_list args;
  va_start(args, fmt);
  char* text = nullptr;
  int len = vasprintf(&text, fmt ? fmt : "", args);
  va_end(args);
  if (len >= 0) {
    result.assign(text, static_cast<size_t>(len));
    free(text);
  }
  return result;
}

// ---- substitution, case, left/right ----

void CMOXTString::substitute(char from, char to, bool all) {
  for (size_t i = 0; i < m_size; ++i) {
    if (m_pString[i] != from) continue;
    m_pString[i] = to;
    if (!all) return;
  }
}

void CMOXTString::substitute(const char* from, const char* to, bool all) {
  // An empty search text would match forever at the same place.
  if (m_size == 0 || !from || !*from) return;
  if (!to) to = "";
  size_t fromLen = strlen(from);
  size_t toLen = strlen(to);
  size_t index = 0;
  // The addition on the right keeps the test correct when the text has become shorter than the
  // search text; subtracting from m_size would wrap around.
  while (m_size >= fromLen + index) {
    if (memcmp(m_pString + index, from, fromLen) != 0) {
      ++index;
      continue;
    }
    CMOXTString rebuilt(m_pString, index);
    rebuilt.append(to, toLen);
    rebuilt.append(m_pString + index + fromLen, m_size - index - fromLen);
    // Installs the new text; the old block passes to rebuilt and is freed at the end of this
    // round. With all set, from and to must therefore not point into this string.
    swap(rebuilt);
    if (!all) return;
    // Steps over the replacement so that it is not searched again: turning "a" into "aa" in "ba"
    // gives "baa" with index at 3 and stops, instead of growing forever.
    index += toLen;
  }
}

// Changes only the 26 ASCII letters, whatever the locale, so the bytes of multi-byte UTF-8
// characters stay intact. The walk ends at the first zero byte.
void CMOXTString::toLower() {
  for (char* p = m_pString; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

void CMOXTString::toUpper() {
  for (char* p = m_pString; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

CMOXTString CMOXTString::left(size_t n) const { return n >= m_size ? *this : substr(0, n); }

// The first case also keeps m_size - n from wrapping around; right(2) of "abcdef" is substr(4),
// "ef".
CMOXTString CMOXTString::right(size_t n) const { return n >= m_size ? *this : substr(m_size - n); }

// ---- searches ----

bool CMOXTString::occursAt(size_t i, const char* s, size_t n) const {
  // The order matters: i is checked first so that m_size - i cannot wrap, and memcmp runs only
  // when n characters really remain.
  return i <= m_size && n <= m_size - i && memcmp(m_pString + i, s, n) == 0;
}

size_t CMOXTString::find(const char* s, size_t pos) const { return s ? find(s, pos, strlen(s)) : npos; }

size_t CMOXTString::find(const char* s, size_t pos, size_t n) const {
  if (!s || m_size < n) return npos;
  // The end itself is tried as well, so an empty text is found at size(). Near the end the
  // compared part is cut short and fails by its length.
  for (size_t i = pos; i <= m_size; ++i) {
    if (compare(i, n, s) == 0) return i;
  }
  return npos;
}

size_t CMOXTString::find(const CMOXTString& s, size_t pos) const { return find(s.m_pString, pos, s.m_size); }

// Treats the character as a set of one; the count of 1 is needed because no terminator follows c.
size_t CMOXTString::find_first_of(char c, size_t pos) const { return find_first_of(&c, pos, 1); }

size_t CMOXTString::find_first_of(const char* set, size_t pos) const {
  return set ? find_first_of(set, pos, strlen(set)) : npos;
}

size_t CMOXTString::find_first_of(const char* set, size_t pos, size_t n) const {
  if (!set) return npos;
  size_t setLen = boundedLength(set, n);
  for (size_t i = pos; i < m_size; ++i) {
    if (inSet(m_pString[i], set, setLen)) return i;
  }
  return npos;
}

size_t CMOXTString::find_first_of(const CMOXTString& set, size_t pos) const {
  return find_first_of(set.m_pString, pos, set.m_size);
}

size_t CMOXTString::find_first_not_of(char c, size_t pos) const { return find_first_not_of(&c, pos, 1); }

// A null set counts as empty here, so the first character from pos on already qualifies, while
// find_first_of() with a null set finds nothing.
size_t CMOXTString::find_first_not_of(const char* set, size_t pos) const {
  return find_first_not_of(set ? set : "", pos, set ? strlen(set) : 0);
}

size_t CMOXTString::find_first_not_of(const char* set, size_t pos, size_t n) const {
  size_t setLen = set ? boundedLength(set, n) : 0;
  for (size_t i = pos; i < m_size; ++i) {
    if (!inSet(m_pString[i], set, setLen)) return i;
  }
  return npos;
}

size_t CMOXTString::find_first_not_of(const CMOXTString& set, size_t pos) const {
  return find_first_not_of(set.m_pString, pos, set.m_size);
}

size_t CMOXTString::find_last_of(char c, size_t pos) const { return find_last_of(&c, pos, 1); }

size_t CMOXTString::find_last_of(const char* set, size_t pos) const {
  return set ? find_last_of(set, pos, strlen(set)) : npos;
}

size_t CMOXTString::find_last_of(const char* set, size_t pos, size_t n) const {
  if (!set || pos >= m_size) return npos;
  size_t setLen = boundedLength(set, n);
  // Decrementing inside the test lets the unsigned index reach 0 without wrapping. In "a.b.c",
  // searching for '.' with pos 2 starts at index 2 and finds 1; with pos 0 it starts at 4 and
  // finds 3.
  for (size_t i = m_size - pos; i-- > 0;) {
    if (inSet(m_pString[i], set, setLen)) return i;
  }
  return npos;
}

size_t CMOXTString::find_last_of(const CMOXTString& set, size_t pos) const {
  return find_last_of(set.m_pString, pos, set.m_size);
}

size_t CMOXTString::find_last_not_of(char c, size_t pos) const { return find_last_not_of(&c, pos, 1); }

size_t CMOXTString::find_last_not_of(const char* set, size_t pos) const {
  return find_last_not_of(set ? set : "", pos, set ? strlen(set) : 0);
}

size_t CMOXTString::find_last_not_of(const char* set, size_t pos, size_t n) const {
  if (pos >= m_size) return npos;
  size_t setLen = set ? boundedLength(set, n) : 0;
  for (size_t i = m_size - pos; i-- > 0;) {
    if (!inSet(m_pString[i], set, setLen)) return i;
  }
  return npos;
}

size_t CMOXTString::find_last_not_of(const CMOXTString& set, size_t pos) const {
  return find_last_not_of(set.m_pString, pos, set.m_size);
}

size_t CMOXTString::find_first_ofn(const char* s, size_t pos, size_t n) const {
  if (!s || m_size < n || pos >= m_size) return npos;
  // occursAt() reads n bytes of s, so a shorter s has to be turned away before the loop.
  if (strnlen(s, n) < n) return npos;  // s has fewer than n characters
  for (size_t i = pos; i + n <= m_size; ++i) {
    if (occursAt(i, s, n)) return i;
  }
  return npos;
}

size_t CMOXTString::find_number_of(char c, size_t pos) const {
  size_t count = 0;
  for (size_t i = pos; i < m_size; ++i) {
    if (m_pString[i] == c) ++count;
  }
  return count;
}

size_t CMOXTString::find_number_of(const char* s, size_t pos) const {
  return s ? find_number_of(s, pos, strlen(s)) : 0;
}

size_t CMOXTString::find_number_of(const char* s, size_t pos, size_t n) const {
  if (!s || pos >= m_size) return 0;
  // An empty text is counted once per remaining character; the loop below would also count the
  // position at the end.
  if (n == 0) return m_size - pos;
  if (strnlen(s, n) < n) return 0;
  size_t count = 0;
  // Moves on by one even after a hit, so "aa" is counted 3 times in "aaaa", at 0, 1 and 2.
  for (size_t i = pos; i + n <= m_size; ++i) {
    if (occursAt(i, s, n)) ++count;
  }
  return count;
}

size_t CMOXTString::find_number_of(const CMOXTString& s, size_t pos) const {
  return find_number_of(s.m_pString, pos, s.m_size);
}

// The casts to int in this family lose nothing, since max_size() is the largest 32-bit int.
// Callers must test for size(), not npos or -1.
int CMOXTString::find_next_occurance_of(char c, size_t pos) const {
  for (size_t i = pos; i < m_size; ++i) {
    if (m_pString[i] == c) return static_cast<int>(i);
  }
  return static_cast<int>(m_size);
}

int CMOXTString::find_next_occurance_of(const char* s, size_t pos) const {
  return find_next_occurance_of(s, pos, s ? strlen(s) : 0);
}

int CMOXTString::find_next_occurance_of(const char* s, size_t pos, size_t n) const {
  if (!s || pos >= m_size) return static_cast<int>(m_size);
  if (n == 0) return static_cast<int>(pos);
  if (strnlen(s, n) < n) return static_cast<int>(m_size);
  for (size_t i = pos; i + n <= m_size; ++i) {
    if (occursAt(i, s, n)) return static_cast<int>(i);
  }
  return static_cast<int>(m_size);
}

int CMOXTString::find_next_occurance_of(const CMOXTString& s, size_t pos) const {
  return find_next_occurance_of(s.m_pString, pos, s.m_size);
}

int CMOXTString::find_previous_occurance_of(char c, size_t pos) const {
  if (pos == 0 || m_size == 0) return -1;
  // A start past the end is pulled back to the last character; in "/a/b", pos 9 starts at 3 and
  // finds the slash at 2.
  size_t start = pos < m_size ? pos : m_size - 1;
  for (size_t i = start; i >= 1; --i) {
    if (m_pString[i] == c) return static_cast<int>(i);
  }
  return -1;
}

int CMOXTString::find_previous_occurance_of(const char* s, size_t pos) const {
  return find_previous_occurance_of(s, pos, s ? strlen(s) : 0);
}

int CMOXTString::find_previous_occurance_of(const char* s, size_t pos, size_t n) const {
  if (!s || pos == 0) return -1;
  if (n == 0) return static_cast<int>(pos);
  if (m_size < n || strnlen(s, n) < n) return -1;
  // The last index where n characters still fit; the length check above keeps the subtraction from
  // wrapping. For "ab" in "abcab", pos 9 becomes 3, which is a hit.
  size_t start = pos < m_size - n ? pos : m_size - n;
  for (size_t i = start; i >= 1; --i) {
    if (occursAt(i, s, n)) return static_cast<int>(i);
  }
  return -1;
}

int CMOXTString::find_previous_occurance_of(const CMOXTString& s, size_t pos) const {
  return find_previous_occurance_of(s.m_pString, pos, s.m_size);
}

// ---- concatenation ----

CMOXTString operator+(const CMOXTString& a, const CMOXTString& b) { return CMOXTString(a).append(b); }
CMOXTString operator+(const CMOXTString& a, const char* b) { return CMOXTString(a).append(b); }
CMOXTString operator+(const CMOXTString& a, char b) { return CMOXTString(a).append(1, b); }
CMOXTString operator+(const char* a, const CMOXTString& b) { return CMOXTString(a).append(b); }
CMOXTString operator+(char a, const CMOXTString& b) { return CMOXTString(a).append(b); }

// ---- paths and white space ----

CMOXTString MOXTStringGetFileExtension(const CMOXTString& path) {
  // Only the last dot counts: "a.tar.gz" gives ".gz".
  size_t dot = path.find_last_of('.');
  return dot == CMOXTString::npos ? CMOXTString() : path.substr(dot);
}

namespace {
// A backslash matters only when there is no slash at all, so in a path with both, the backslashes
// are ordinary characters.
size_t lastSeparator(const CMOXTString& path) {
  size_t slash = path.find_last_of('/');
  return slash != CMOXTString::npos ? slash : path.find_last_of('\\');
}
}  // namespace

// The separator is dropped: "/tmp/x" has it at 4 and gives "/tmp", while "/x" has it at 0 and
// gives the empty string.
CMOXTString MOXTStringGetContainingDirectoryPath(const CMOXTString& path) {
  size_t sep = lastSeparator(path);
  return sep == CMOXTString::npos ? CMOXTString() : path.substr(0, sep);
}

CMOXTString MOXTStringGetFileName(const CMOXTString& path) {
  size_t sep = lastSeparator(path);
  // A path ending in its separator gives an empty name, because substr() then starts exactly at
  // the end.
  return sep == CMOXTString::npos ? path : path.substr(sep + 1);
}

CMOXTString MOXTStringStripWhiteSpaceFromStartOf(const CMOXTString& text) {
  size_t first = text.find_first_not_of(kWhiteSpace);
  return first == CMOXTString::npos ? text : text.substr(first);
}

CMOXTString MOXTStringStripWhiteSpaceFromEndOf(const CMOXTString& text) {
  // The index found is that of the last character to keep, hence the + 1 below: "ab \n" gives 1
  // and keeps 2 characters.
  size_t last = text.find_last_not_of(kWhiteSpace);
  return last == CMOXTString::npos ? text : text.substr(0, last + 1);
}
