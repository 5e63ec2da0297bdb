#include "CounterGen.h"

static bool SingleSignalOrUnion(const SMOXSSBlockCounter& c) {
  return c.wholeMask == 0 || __builtin_popcount(c.mask) == 1;
}

bool CounterGenBlockSum(SMOXSSBlockCounter& a, const SMOXSSBlockCounter& b) {
  if (a.group != b.group || a.configA != b.configA || a.configB != b.configB) return false;
  if (!SingleSignalOrUnion(a) || !SingleSignalOrUnion(b)) return false;
  a.mask |= b.mask;
  a.wholeMask = 0;
  return true;
}

static bool SingleBitOrUnion(const SMOXSSExtendedCounter& c) {
  return c.extraBits == 0 || c.bitUnion != 0;
}

bool CounterGenExtendedSum(SMOXSSExtendedCounter& a, const SMOXSSExtendedCounter& b) {
  if (a.group != b.group) return false;
  // Compared in 64 bits so that no pair of words wraps into looking adjacent.
  const uint64_t aNext = uint64_t(a.firstBit) + a.extraBits + 1;
  const uint64_t bNext = uint64_t(b.firstBit) + b.extraBits + 1;
  const bool bAbove = aNext == b.firstBit;
  if (!bAbove && bNext != a.firstBit) return false;
  if (!SingleBitOrUnion(a) || !SingleBitOrUnion(b)) return false;
  const SMOXSSExtendedCounter& low = bAbove ? a : b;
  const SMOXSSExtendedCounter& high = bAbove ? b : a;
  const uint32_t first = low.firstBit;
  a.extraBits = high.firstBit + high.extraBits - first;
  a.firstBit = first;
  a.bitUnion = 1;
  return true;
}
