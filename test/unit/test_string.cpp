// The string class and its free helpers.
#include <gtest/gtest.h>

#include <string>

#include "MOXTString.h"

namespace {

// Exercises the string class from construction through editing, comparison, formatting and
// searching, then the free helpers for paths and white space. The tests share no state besides
// this constant; each builds its own strings, and many run a table of inputs and expected results
// through one loop. Two conventions run through them: capacity counts the terminator, so it is at
// least size plus one, and positions or lengths past the end are cut to the text instead of
// failing. Most plain searches report a miss as npos, while the occurrence searches have results
// of their own.
const size_t npos = CMOXTString::npos;

TEST(MOXTString, ConstructionForms) {
  CMOXTString empty;
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(empty.size(), 0u);
  // An empty string still has room for its terminator, hence 1 and not 0.
  EXPECT_EQ(empty.capacity(), 1u);
  EXPECT_TRUE(empty.empty());

  EXPECT_STREQ(CMOXTString("hello").c_str(), "hello");
  EXPECT_STREQ(CMOXTString("hello", 3).c_str(), "hel");
  // A null text gives an empty string. The cast picks the overload, since a bare nullptr does not
  // say which pointer constructor is meant.
  EXPECT_STREQ(CMOXTString(static_cast<const char*>(nullptr)).c_str(), "");
  CMOXTString base("abcdef");
  EXPECT_STREQ(CMOXTString(base, 2).c_str(), "cdef");
  EXPECT_STREQ(CMOXTString(base, 2, 3).c_str(), "cde");
  // Only 2 characters remain from index 4, so the requested 100 is cut to 2. A start past the end,
  // as in the next check, gives an empty string.
  EXPECT_STREQ(CMOXTString(base, 4, 100).c_str(), "ef");
  EXPECT_STREQ(CMOXTString(base, 9).c_str(), "");
  EXPECT_STREQ(CMOXTString(3, 'z').c_str(), "zzz");
  EXPECT_STREQ(CMOXTString('q').c_str(), "q");
  CMOXTString copy(base);
  EXPECT_EQ(copy, base);
  // The texts are equal but the addresses differ: a copy has its own block, so changing one string
  // leaves the other alone.
  EXPECT_NE(copy.c_str(), base.c_str());
  EXPECT_EQ(base.max_size(), 2147483647u);
}

TEST(MOXTString, AssignKeepsTheBlockWhileItFits) {
  CMOXTString s("0123456789");
  // 10 characters plus the terminator.
  ASSERT_EQ(s.capacity(), 11u);
  s.assign("abc");
  // A shorter text reuses the block, so the capacity stays at 11 while the size drops to 3.
  EXPECT_EQ(s.capacity(), 11u);
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_EQ(s.size(), 3u);
  // 11 characters need 12 bytes, one more than the block has, so it grows to exactly that.
  s.assign(std::string(11, 'x').c_str());
  EXPECT_EQ(s.capacity(), 12u);
  s = static_cast<const char*>(nullptr);
  EXPECT_STREQ(s.c_str(), "");
  s = 'k';
  EXPECT_STREQ(s.c_str(), "k");
  s.assign(4, '-');
  EXPECT_STREQ(s.c_str(), "----");
  CMOXTString other("uvwxyz");
  s.assign(other, 1, 2);
  EXPECT_STREQ(s.c_str(), "vw");
  // The start lies past the 6 characters of other, so the result is empty and the old text is
  // gone.
  s.assign(other, 10, 2);
  EXPECT_STREQ(s.c_str(), "");
  s = other;
  // Assigning a string to itself must not free or clear the text before it is read.
  s = s;
  EXPECT_STREQ(s.c_str(), "uvwxyz");
  // From a part of itself.
  s.assign(s.c_str() + 2);
  // The source pointed into the string's own block, so the copy had to cope with overlapping
  // source and target.
  EXPECT_STREQ(s.c_str(), "wxyz");
}

TEST(MOXTString, AppendGrowsToTheExactSize) {
  CMOXTString s("ab");
  s.append("cde");
  EXPECT_STREQ(s.c_str(), "abcde");
  // 5 characters and the terminator: growth adds no spare room.
  EXPECT_EQ(s.capacity(), 6u);
  // Only the first character of xyz is taken because of the length 1.
  s.append("xyz", 1);
  s += 'f';
  s += CMOXTString("g");
  s += "h";
  s.push_back('i');
  s.append(2, '!');
  EXPECT_STREQ(s.c_str(), "abcdexfghi!!");
  EXPECT_EQ(s.size(), 12u);
  // The steps add 1, 1, 1, 1, 1 and 2 characters to the first 5, which makes 12, plus one byte for
  // the terminator.
  EXPECT_EQ(s.capacity(), 13u);

  CMOXTString t("keep");
  // Appending null is allowed and changes neither text nor size.
  t.append(static_cast<const char*>(nullptr));
  t += static_cast<const char*>(nullptr);
  EXPECT_STREQ(t.c_str(), "keep");
  EXPECT_EQ(t.size(), 4u);

  CMOXTString part("0123");
  CMOXTString u;
  u.append(part, 2, 100);  // reaches past the end: up to the end
  u.append(part, 4, 1);    // at the end: nothing
  u.append(part, 9, 1);    // past the end: nothing
  u.append(part, 0, 1);
  EXPECT_STREQ(u.c_str(), "230");
}

TEST(MOXTString, AppendOfItself) {
  CMOXTString s("abc");
  // Source and target are the same object, so the length to copy has to be fixed before the text
  // grows over its old terminator.
  s.append(s);
  EXPECT_STREQ(s.c_str(), "abcabc");
  CMOXTString t("abc");
  t.append(t.c_str() + 1);  // the block moves while growing
  EXPECT_STREQ(t.c_str(), "abcbc");
}

TEST(MOXTString, ClearReserveResize) {
  CMOXTString s("abcdef");
  s.clear();
  EXPECT_STREQ(s.c_str(), "");
  // clear goes back to the smallest block, unlike assign, which keeps the larger one.
  EXPECT_EQ(s.capacity(), 1u);
  s.reserve(10);
  // reserve takes a number of characters and adds the terminator itself: 10 gives 11.
  EXPECT_EQ(s.capacity(), 11u);
  // A smaller request does not shrink the block.
  s.reserve(4);
  EXPECT_EQ(s.capacity(), 11u);
  s = "ab";
  // Growing fills the new places with the given character: ab becomes abxxx. Shrinking, as below,
  // cuts the text at the new size.
  s.resize(5, 'x');
  EXPECT_STREQ(s.c_str(), "abxxx");
  EXPECT_EQ(s.size(), 5u);
  s.resize(1);
  EXPECT_STREQ(s.c_str(), "a");
  EXPECT_EQ(s.length(), 1u);
}

TEST(MOXTString, Erase) {
  // A count that reaches past the end, npos included, erases up to the end. A start at or behind
  // the end changes nothing, so abcd with start 4 stays whole.
  struct SCase {
    const char* text;
    size_t pos, n;
    const char* expected;
  } cases[] = {
      {"abcd", 1, 2, "ad"}, {"abcd", 1, npos, "a"}, {"abcd", 1, 3, "a"}, {"abcd", 1, 10, "a"},
      {"abcd", 0, 1, "bcd"}, {"abcd", 4, 1, "abcd"}, {"abcd", 7, 1, "abcd"}, {"abcd", 2, 0, "abcd"},
  };
  for (const SCase& c : cases) {
    CMOXTString s(c.text);
    s.erase(c.pos, c.n);
    EXPECT_STREQ(s.c_str(), c.expected) << c.pos << "," << c.n;
    // The stored size is compared with a fresh measurement, since a wrong size would not show in
    // the text comparison.
    EXPECT_EQ(s.size(), strlen(c.expected));
  }
}

TEST(MOXTString, SubstrSwapCopy) {
  CMOXTString s("hello world");
  EXPECT_STREQ(s.substr(6).c_str(), "world");
  EXPECT_STREQ(s.substr(0, 5).c_str(), "hello");
  CMOXTString t("x");
  s.swap(t);
  EXPECT_STREQ(s.c_str(), "x");
  EXPECT_STREQ(t.c_str(), "hello world");

  char buf[8];
  // The filler shows which bytes copy really writes and that it adds no terminator.
  memset(buf, '#', sizeof(buf));
  // The arguments are target, count and start. From index 8 only rld is left.
  EXPECT_EQ(t.copy(buf, 5, 8), 5u);  // three characters remain; the result is still n
  EXPECT_EQ(std::string(buf, 4), "rld#");
  EXPECT_EQ(t.copy(buf, 2, 0), 2u);
  // The two new characters replace rl, and the d from the first copy stays behind them.
  EXPECT_EQ(std::string(buf, 3), "hed");  // only two characters written
}

TEST(MOXTString, WholeComparisons) {
  CMOXTString a("abc"), b("abd"), a2("abc");
  EXPECT_LT(a.compare(b), 0);
  EXPECT_GT(b.compare(a), 0);
  EXPECT_EQ(a.compare(a2), 0);
  EXPECT_EQ(a.compare("abc"), 0);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a == a2);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a == "abc");
  EXPECT_FALSE(a == "ab");
  // Null equals no string, not even the empty one checked below. This differs from construction
  // and assignment, where null acts as an empty text.
  EXPECT_FALSE(a == static_cast<const char*>(nullptr));
  EXPECT_TRUE(a != static_cast<const char*>(nullptr));
  EXPECT_FALSE(CMOXTString() == static_cast<const char*>(nullptr));
  // Bytes compare unsigned.
  EXPECT_LT(CMOXTString("a").compare("\xe9"), 0);
}

TEST(MOXTString, PartialComparisons) {
  CMOXTString s("abcdef");
  // The rows expect exactly -1, 0 or 1, not just a sign. The part is cut to the string first:
  // start 4 with count 10 is ef, and start 9 is empty. If one text is the beginning of the other,
  // the shorter one is less, so ab against abc gives -1.
  struct SCase {
    size_t pos, n;
    const char* other;
    int expected;
  } cases[] = {
      {0, 3, "abc", 0},  {1, 3, "bcd", 0},  {1, 3, "bce", -1}, {1, 3, "bcc", 1},   {0, 2, "abc", -1},
      {0, 4, "abc", 1},  {4, 10, "ef", 0},  {4, 10, "efg", -1}, {9, 2, "", 0},     {9, 2, "a", -1},
      {0, 0, "", 0},     {0, 1, "\xff", -1},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(s.compare(c.pos, c.n, c.other), c.expected) << c.pos << "," << c.n << "," << c.other;
    // The overload taking a string object must agree with the one taking a plain text.
    EXPECT_EQ(s.compare(c.pos, c.n, CMOXTString(c.other)), c.expected) << c.pos << "," << c.n;
  }
  // Limited other texts.
  EXPECT_EQ(s.compare(0, 2, "abXX", 2), 0);
  // The other text is limited to ab, so abc is longer and therefore greater.
  EXPECT_EQ(s.compare(0, 3, "abXX", 2), 1);
  // The limit of 5 does not read past the terminator of the other text: ab is compared with a,
  // which gives 1.
  EXPECT_EQ(s.compare(0, 2, "a", 5), 1);
  CMOXTString other("xxcdyy");
  EXPECT_EQ(s.compare(2, 2, other, 2, 2), 0);
  EXPECT_EQ(s.compare(2, 2, other, 2, 100), -1);  // other part runs to its end: "cdyy"
  // A start past the end of other makes its part empty, and cd is greater than an empty text.
  EXPECT_EQ(s.compare(2, 2, other, 50, 2), 1);
}

TEST(MOXTString, Concatenation) {
  CMOXTString a("ab");
  EXPECT_STREQ((a + CMOXTString("cd")).c_str(), "abcd");
  EXPECT_STREQ((a + "cd").c_str(), "abcd");
  EXPECT_STREQ((a + 'c').c_str(), "abc");
  EXPECT_STREQ(("x" + a).c_str(), "xab");
  EXPECT_STREQ(('y' + a).c_str(), "yab");
  // The operators build new strings; the left operand used above is unchanged.
  EXPECT_STREQ(a.c_str(), "ab");
}

TEST(MOXTString, Formatting) {
  EXPECT_STREQ(MOXTStringFromFormattedStr("%s=%d", "a", 5).c_str(), "a=5");
  // The text is far too long for a small fixed buffer, so the formatter has to size its result by
  // the real length, here 100,000 plus the two brackets.
  std::string big(100000, 'q');
  CMOXTString whole = MOXTStringFromFormattedStr("<%s>", big.c_str());
  EXPECT_EQ(whole.size(), big.size() + 2);
  EXPECT_EQ(std::string(whole.c_str()), "<" + big + ">");
  // The numbers in the format choose the argument: the second, x, is printed first and then the
  // first, 7.
  EXPECT_STREQ(MOXTStringFromFormattedStrPositional("%2$s-%1$d", 7, "x").c_str(), "x-7");

  CMOXTString s("previous contents that are long");
  // format replaces the old content of s and also returns the result, so both s and copy hold the
  // 4 characters 42/z.
  CMOXTString copy = s.format("%d/%s", 42, "z");
  EXPECT_STREQ(s.c_str(), "42/z");
  EXPECT_EQ(s.size(), 4u);
  EXPECT_STREQ(copy.c_str(), "42/z");
  CMOXTString big2;
  big2.format("%s", big.c_str());
  EXPECT_EQ(big2.size(), big.size());
  s.formatPositional("%2$s%1$s", "b", "a");
  EXPECT_STREQ(s.c_str(), "ab");
}

TEST(MOXTString, SubstituteCharacters) {
  CMOXTString s("a.b.c");
  // With false as the last argument only the first match is replaced, so the second dot stays
  // until the call with true.
  s.substitute('.', '/', false);
  EXPECT_STREQ(s.c_str(), "a/b.c");
  s.substitute('.', '/', true);
  EXPECT_STREQ(s.c_str(), "a/b/c");
  // A character that does not occur leaves the text as it was.
  s.substitute('q', 'x', true);
  EXPECT_STREQ(s.c_str(), "a/b/c");
}

TEST(MOXTString, SubstituteTexts) {
  // Matches are taken from left to right without overlap, and the search goes on behind the
  // inserted text: xxxx with xx to y gives yy. A null replacement works like an empty one and
  // removes the match, so abc without b becomes ac.
  struct SCase {
    const char* text;
    const char* from;
    const char* to;
    bool all;
    const char* expected;
  } cases[] = {
      {"a b  c", " ", "", true, "abc"},
      {"a b  c", " ", "", false, "ab  c"},
      {"aba", "a", "aa", true, "aabaa"},     // the inserted text is not searched again
      {"xxxx", "xx", "y", true, "yy"},
      {"hello", "hello", "bye", true, "bye"},
      {"hello", "lo!", "x", true, "hello"},  // longer than what is left
      {"abc", "b", nullptr, true, "ac"},
      {"", "a", "b", true, ""},
      // An empty search text changes nothing (and must not loop forever).
      {"abc", "", "x", true, "abc"},
      {"abc", "", "x", false, "abc"},
      {"abc", nullptr, "x", true, "abc"},
  };
  for (const SCase& c : cases) {
    CMOXTString s(c.text);
    s.substitute(c.from, c.to, c.all);
    // Some rows search for null, which must not be streamed as a text, so a word is printed in its
    // place.
    EXPECT_STREQ(s.c_str(), c.expected) << c.text << " / " << (c.from ? c.from : "(null)");
    EXPECT_EQ(s.size(), strlen(c.expected));
  }
}

TEST(MOXTString, CaseConversionTouchesOnlyAsciiLetters) {
  // The two escaped bytes are one accented letter in UTF-8. Changing either of them would break
  // the character, so both must come through unchanged in each direction.
  CMOXTString s("Ab1-Z\xc3\xa9z");
  s.toLower();
  EXPECT_STREQ(s.c_str(), "ab1-z\xc3\xa9z");
  s.toUpper();
  EXPECT_STREQ(s.c_str(), "AB1-Z\xc3\xa9Z");
}

TEST(MOXTString, LeftAndRight) {
  CMOXTString s("abc");
  EXPECT_STREQ(s.left(10).c_str(), "abc");
  // Asking for exactly the whole length, or for more as above, returns the full text; 0 gives an
  // empty string.
  EXPECT_STREQ(s.left(3).c_str(), "abc");
  EXPECT_STREQ(s.left(1).c_str(), "a");
  EXPECT_STREQ(s.left(0).c_str(), "");
  EXPECT_STREQ(s.right(2).c_str(), "bc");
  EXPECT_STREQ(s.right(10).c_str(), "abc");
  EXPECT_STREQ(s.right(0).c_str(), "");
}

TEST(MOXTString, Find) {
  CMOXTString s("abcabcd");
  EXPECT_EQ(s.find("bc"), 1u);
  // The start only moves where the search begins. The result is still counted from the beginning
  // of the string, so the second bc is at 4.
  EXPECT_EQ(s.find("bc", 2), 4u);
  EXPECT_EQ(s.find("cd"), 5u);
  EXPECT_EQ(s.find("xy"), npos);
  // Null is never found, while an empty text is found right at the start position, as the last
  // check shows.
  EXPECT_EQ(s.find(static_cast<const char*>(nullptr)), npos);
  EXPECT_EQ(s.find(CMOXTString("abcd")), 3u);
  // The third argument limits how much of the search text is used.
  EXPECT_EQ(s.find("abc", 0, 3), 0u);
  EXPECT_EQ(s.find("abcdefgh", 0, 8), npos);  // longer than the string
  EXPECT_EQ(CMOXTString("ab").find("abc"), npos);
  EXPECT_EQ(s.find("", 2), 2u);
}

TEST(MOXTString, FirstAndLastOf) {
  CMOXTString s("abca");
  // For the last_of and last_not_of searches the number is how many characters to skip from the
  // end, not an index. In abca, last_of a with 1 skips the final a and finds index 0; with 4
  // nothing is left, so the result is npos. A third argument limits the set: bc with 1 is only b.
  struct SCase {
    const char* what;
    // The result is already computed while the table is built; the loop only compares it and uses
    // the label to name a failing row.
    size_t got, expected;
  } cases[] = {
      {"first_of b", s.find_first_of('b'), 1},
      {"first_of a from 1", s.find_first_of('a', 1), 3},
      {"first_of set", s.find_first_of("xc"), 2},
      {"first_of set n", s.find_first_of("xcb", 0, 2), 2},
      {"first_of string", s.find_first_of(CMOXTString("cb")), 1},
      {"first_of empty set", s.find_first_of(""), npos},
      {"first_of none", s.find_first_of('z'), npos},
      {"first_not_of a", s.find_first_not_of('a'), 1},
      {"first_not_of set", s.find_first_not_of("ab"), 2},
      {"first_not_of empty set", s.find_first_not_of("", 2), 2},
      {"first_not_of empty set outside", s.find_first_not_of("", 4), npos},
      {"first_not_of all", s.find_first_not_of("abc"), npos},
      {"first_not_of string", s.find_first_not_of(CMOXTString("a"), 3), npos},
      {"last_of a", s.find_last_of('a', 0), 3},
      {"last_of a skip one", s.find_last_of('a', 1), 0},
      {"last_of set", s.find_last_of("bc"), 2},
      {"last_of set n", s.find_last_of("bc", 0, 1), 1},
      {"last_of string", s.find_last_of(CMOXTString("b")), 1},
      {"last_of pos outside", s.find_last_of('a', 4), npos},
      {"last_of empty set", s.find_last_of(""), npos},
      {"last_not_of a", s.find_last_not_of('a'), 2},
      {"last_not_of set", s.find_last_not_of("ac"), 1},
      {"last_not_of skip", s.find_last_not_of('x', 2), 1},
      {"last_not_of all", s.find_last_not_of("abc"), npos},
      {"last_not_of string", s.find_last_not_of(CMOXTString("ca")), 1},
  };
  for (const SCase& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(MOXTString, CountingAndOccurrenceSearches) {
  // Matches may overlap when counted: aa is found in aaaa at 0, 1 and 2, so 3 times, and twice
  // when starting at 1.
  CMOXTString aaaa("aaaa");
  CMOXTString s("abcabc");
  struct SCase {
    const char* what;
    // The functions return signed and unsigned results, so both are widened to one signed type and
    // share a table. A miss looks different in each group: npos for ofn, 0 for number, the
    // string's length for next and -1 for prev. The prev rows also give -1 when the only match is
    // at index 0, as with ab searched from 2 in abcabc. An empty text counts once per remaining
    // position, 4 times from index 2 of 6.
    long long got, expected;
  } cases[] = {
      {"ofn", static_cast<long long>(s.find_first_ofn("cab", 0, 2)), 2},
      {"ofn from", static_cast<long long>(s.find_first_ofn("ab", 1, 2)), 3},
      {"ofn none", static_cast<long long>(s.find_first_ofn("ac", 0, 2)), -1},
      {"ofn pos outside", static_cast<long long>(s.find_first_ofn("a", 6, 1)), -1},
      {"ofn too long", static_cast<long long>(CMOXTString("ab").find_first_ofn("abc", 0, 3)), -1},
      {"ofn null", static_cast<long long>(s.find_first_ofn(nullptr, 0, 1)), -1},
      {"number aa", static_cast<long long>(aaaa.find_number_of("aa", 0)), 3},
      {"number aa from 1", static_cast<long long>(aaaa.find_number_of("aa", 1)), 2},
      {"number n", static_cast<long long>(aaaa.find_number_of("aab", 0, 2)), 3},
      {"number string", static_cast<long long>(s.find_number_of(CMOXTString("bc"))), 2},
      {"number char", static_cast<long long>(s.find_number_of('c', 3)), 1},
      {"number char outside", static_cast<long long>(s.find_number_of('c', 9)), 0},
      {"number empty", static_cast<long long>(s.find_number_of("", 2)), 4},
      {"number null", static_cast<long long>(s.find_number_of(static_cast<const char*>(nullptr))), 0},
      {"next x", CMOXTString("abc").find_next_occurance_of('x', 0), 3},
      {"next b", s.find_next_occurance_of('b', 2), 4},
      {"next outside", s.find_next_occurance_of('a', 10), 6},
      {"next text", s.find_next_occurance_of("ca", 0), 2},
      {"next text n", s.find_next_occurance_of("bcX", 2, 2), 4},
      {"next string", s.find_next_occurance_of(CMOXTString("abc"), 1), 3},
      {"next none", s.find_next_occurance_of("cc", 0), 6},
      {"next empty", s.find_next_occurance_of("", 2), 2},
      {"prev a", CMOXTString("abc").find_previous_occurance_of('a', 2), -1},
      {"prev a found", s.find_previous_occurance_of('a', 5), 3},
      {"prev at pos", s.find_previous_occurance_of('c', 5), 5},
      {"prev pos 0", s.find_previous_occurance_of('a', 0), -1},
      {"prev text", s.find_previous_occurance_of("bc", 5), 4},
      {"prev text skip", s.find_previous_occurance_of("bc", 3), 1},
      {"prev text index 0", s.find_previous_occurance_of("ab", 2), -1},
      {"prev text n", s.find_previous_occurance_of("caX", 5, 2), 2},
      {"prev string", s.find_previous_occurance_of(CMOXTString("abc"), 5), 3},
      {"prev empty", s.find_previous_occurance_of("", 4), 4},
      {"prev beyond end", s.find_previous_occurance_of('c', 100), 5},
  };
  for (const SCase& c : cases) {
    // Rows whose label starts with o write a miss as -1, which is turned into npos here; the prev
    // rows expect a real -1. A new label starting with o therefore falls under the npos rule.
    long long expected = c.expected == -1 && c.what[0] == 'o' ? static_cast<long long>(npos) : c.expected;
    EXPECT_EQ(c.got, expected) << c.what;
  }
}

TEST(MOXTString, PathHelpers) {
  // The extension starts at the last dot and includes it, so libEGL.so.1 has .1. The directory
  // comes without its final separator and is empty when the path has none. A path that ends in a
  // slash, such as /dir/, has an empty file name.
  struct SCase {
    const char* path;
    const char* extension;
    const char* directory;
    const char* fileName;
  } cases[] = {
      {"trace.json", ".json", "", "trace.json"},
      {"/tmp/a.txt", ".txt", "/tmp", "a.txt"},
      {"a.txt", ".txt", "", "a.txt"},
      {"/usr/lib/libEGL.so.1", ".1", "/usr/lib", "libEGL.so.1"},
      {"noext", "", "", "noext"},
      {"/dir/", "", "/dir", ""},
      {"C:\\traces\\x.moxtrace", ".moxtrace", "C:\\traces", "x.moxtrace"},
      {"a\\b/c", "", "a\\b", "c"},  // a slash wins over a backslash
      {"", "", "", ""},
  };
  for (const SCase& c : cases) {
    CMOXTString path(c.path);
    EXPECT_STREQ(MOXTStringGetFileExtension(path).c_str(), c.extension) << c.path;
    EXPECT_STREQ(MOXTStringGetContainingDirectoryPath(path).c_str(), c.directory) << c.path;
    EXPECT_STREQ(MOXTStringGetFileName(path).c_str(), c.fileName) << c.path;
  }
}

TEST(MOXTString, WhiteSpaceHelpers) {
  // Each helper works on one end only and leaves blanks inside the text alone: the first row keeps
  // the blank between a and b in both results. Blank, tab, carriage return and newline count as
  // white space.
  struct SCase {
    const char* text;
    const char* fromStart;
    const char* fromEnd;
  } cases[] = {
      {"  a b \t", "a b \t", "  a b"},
      {"\r\n\tx", "x", "\r\n\tx"},
      {"x\r\n", "x\r\n", "x"},
      {"plain", "plain", "plain"},
      {" \t\r\n ", " \t\r\n ", " \t\r\n "},  // only white space: unchanged
      {"", "", ""},
  };
  for (const SCase& c : cases) {
    EXPECT_STREQ(MOXTStringStripWhiteSpaceFromStartOf(CMOXTString(c.text)).c_str(), c.fromStart) << c.text;
    EXPECT_STREQ(MOXTStringStripWhiteSpaceFromEndOf(CMOXTString(c.text)).c_str(), c.fromEnd) << c.text;
  }
}

}  // namespace
