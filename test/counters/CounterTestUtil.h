// Shared helpers of the counter tests: records pre-filled with a pattern, so that a lookup
// that must not write can be seen to have left every word alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>

#include "CounterGenTypes.h"

template <typename TCounter>
TCounter SentinelRecord() {
  TCounter c;
  std::memset(&c, 0xA5, sizeof c);
  return c;
}

template <typename TCounter>
bool IsSentinel(const TCounter& c) {
  const TCounter s = SentinelRecord<TCounter>();
  return std::memcmp(&c, &s, sizeof c) == 0;
}

inline bool operator==(const SMOXSSBlockCounter& a, const SMOXSSBlockCounter& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator==(const SMOXSSExtendedCounter& a, const SMOXSSExtendedCounter& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline std::ostream& operator<<(std::ostream& os, const SMOXSSBlockCounter& c) {
  return os << "{group " << c.group << ", mask 0x" << std::hex << c.mask << ", configA 0x"
            << c.configA << std::dec << ", configB " << c.configB << ", wholeMask "
            << c.wholeMask << "}";
}
inline std::ostream& operator<<(std::ostream& os, const SMOXSSExtendedCounter& c) {
  return os << "{group " << c.group << ", firstBit " << c.firstBit << ", extraBits "
            << c.extraBits << ", bitUnion " << c.bitUnion << "}";
}

// A later-family record as every table row writes it.
inline SMOXSSBlockCounter BlockRecord(uint32_t group, uint32_t mask, uint32_t wholeMask) {
  return SMOXSSBlockCounter{group, mask, 0x3FFF, 0, wholeMask};
}
