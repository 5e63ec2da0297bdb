// Merging two counter records into one selection that counts both.
#include <gtest/gtest.h>

#include "CounterGen.h"
#include "CounterTestUtil.h"

namespace {

// Records merge when group, configA and configB agree and neither is a whole field. The masks are
// joined: 0x0004 and 0x0002 give 0x0006, and wholeMask becomes 0 to mark a union. A single bit may
// carry wholeMask 1, but several bits or none with it are refused.
TEST(CounterMerge, BlockSum) {
  const struct {
    const char* name;
    SMOXSSBlockCounter a, b;
    bool ok;
    SMOXSSBlockCounter result;  // a afterwards (unchanged on refusal)
  } cases[] = {
      {"two single signals", BlockRecord(7, 0x0004, 1), BlockRecord(7, 0x0002, 1), true,
       BlockRecord(7, 0x0006, 0)},
      // A union (wholeMask 0) of several bits takes further signals.
      {"into an earlier union", BlockRecord(7, 0x0006, 0), BlockRecord(7, 0x0001, 1), true,
       BlockRecord(7, 0x0007, 0)},
      {"union given as second", BlockRecord(2, 0x0080, 1), BlockRecord(2, 0x007F, 0), true,
       BlockRecord(2, 0x00FF, 0)},
      {"other group", BlockRecord(7, 0x0004, 1), BlockRecord(8, 0x0002, 1), false,
       BlockRecord(7, 0x0004, 1)},
      {"other configA", BlockRecord(7, 0x0004, 1), {7, 0x0002, 0x3FFE, 0, 1}, false,
       BlockRecord(7, 0x0004, 1)},
      {"other configB", BlockRecord(7, 0x0004, 1), {7, 0x0002, 0x3FFF, 1, 1}, false,
       BlockRecord(7, 0x0004, 1)},
      {"first is a whole field", BlockRecord(1, 0x01FF, 1), BlockRecord(1, 0x0200, 1), false,
       BlockRecord(1, 0x01FF, 1)},
      {"second is a whole field", BlockRecord(1, 0x0200, 1), BlockRecord(1, 0x01FF, 1), false,
       BlockRecord(1, 0x0200, 1)},
      {"empty whole mask", BlockRecord(1, 0x0000, 1), BlockRecord(1, 0x0001, 1), false,
       BlockRecord(1, 0x0000, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sum is written into the first argument, so a copy is used and the case stays as it was.
    SMOXSSBlockCounter a = c.a;
    EXPECT_EQ(CounterGenBlockSum(a, c.b), c.ok);
    EXPECT_EQ(a, c.result);
  }
}

// Bit ranges of one register merge when they touch. {1, 0, 1, 1} is bits 0 and 1, {1, 2, 1, 1} is
// bits 2 and 3, and together they start at bit 0 with 3 extra bits. Several bits without the sum
// mark form one value and are refused.
TEST(CounterMerge, ExtendedSum) {
  const struct {
    const char* name;
    SMOXSSExtendedCounter a, b;
    bool ok;
    SMOXSSExtendedCounter result;  // a afterwards (unchanged on refusal)
  } cases[] = {
      {"second above", {0, 4, 0, 0}, {0, 5, 0, 0}, true, {0, 4, 1, 1}},
      {"second below", {36, 22, 0, 0}, {36, 21, 0, 0}, true, {36, 21, 1, 1}},
      {"grows upward again", {36, 21, 1, 1}, {36, 23, 0, 0}, true, {36, 21, 2, 1}},
      {"two sums", {1, 0, 1, 1}, {1, 2, 1, 1}, true, {1, 0, 3, 1}},
      {"a single bit either way", {1, 11, 0, 1}, {1, 12, 0, 0}, true, {1, 11, 1, 1}},
      {"not adjacent", {0, 4, 0, 0}, {0, 6, 0, 0}, false, {0, 4, 0, 0}},
      {"overlapping", {0, 4, 1, 1}, {0, 5, 0, 0}, false, {0, 4, 1, 1}},
      {"other register", {0, 4, 0, 0}, {1, 5, 0, 0}, false, {0, 4, 0, 0}},
      {"first is one value", {1, 24, 2, 0}, {1, 27, 0, 0}, false, {1, 24, 2, 0}},
      {"second is one value", {1, 23, 0, 0}, {1, 24, 2, 0}, false, {1, 23, 0, 0}},
      // Unsigned words that would wrap into looking adjacent are not.
      {"wrapping range", {0, 0xFFFFFFFF, 0, 0}, {0, 0, 0, 0}, false, {0, 0xFFFFFFFF, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SMOXSSExtendedCounter a = c.a;
    // In the wrapping case 0xFFFFFFFF + 1 is 0 in 32-bit arithmetic, which equals the second low
    // bit, so a plain test for the next bit would accept it.
    EXPECT_EQ(CounterGenExtendedSum(a, c.b), c.ok);
    EXPECT_EQ(a, c.result);
  }
}

}  // namespace
