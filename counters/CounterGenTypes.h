// Numbers and records the counter library shares with the scope services: block ids,
// abstract sources, raw counter numbers per layout, and the two counter configuration
// records. Arrays of the records are handed to the services, so their layout is fixed.
#pragma once

#include <cstdint>
#include <type_traits>

// Counter block id as the scope services report it. Later-family layouts use disjoint
// ranges in steps of 1000 (10000-14000, 20000-30000, 100000-105000); the earlier cores
// have one block each.
enum EMOXSSBlock : uint32_t {
  MOXSS_BLOCK_VYXF = 100,
  MOXSS_BLOCK_VYXG = 200,
  MOXSS_BLOCK_VYXK = 300,
  MOXSS_BLOCK_NONE = 0x7FFFFFFF,
};

// A hardware quantity by a number that means the same on every core.
enum EAbstractSource : uint32_t {
  ABSTRACT_SOURCE_NONE = 118,  // no operand / empty group slot
};

// Raw hardware counter numbers, one numbering per layout; the tables give them meaning.
enum EZYN1RawCounter : uint32_t {};
enum EZYN2RawCounter : uint32_t {};
enum EZYN3RawCounter : uint32_t {};
enum EVYXFRawCounter : uint32_t {};
enum EVYXGRawCounter : uint32_t {};
enum EVYXKRawCounter : uint32_t {};

// Later family: a signal group of a block and the signals of it that one counter takes.
struct SMOXSSBlockCounter {
  uint32_t group;
  uint32_t mask;       // one bit per signal, bits 0-15
  uint32_t configA;    // passed through to the services
  uint32_t configB;    // passed through to the services
  uint32_t wholeMask;  // 1: the mask is one selection; 0: a union of single signals
};

// Earlier family: a bit range of one 32-bit counter register.
struct SMOXSSExtendedCounter {
  uint32_t group;      // register index
  uint32_t firstBit;
  uint32_t extraBits;  // width minus one
  uint32_t bitUnion;   // 1: each bit is a signal and the range counts their sum
};

static_assert(sizeof(SMOXSSBlockCounter) == 20, "the services take 20-byte block records");
static_assert(sizeof(SMOXSSExtendedCounter) == 16, "the services take 16-byte extended records");
static_assert(std::is_standard_layout<SMOXSSBlockCounter>::value &&
                  std::is_trivially_copyable<SMOXSSBlockCounter>::value,
              "block records are plain data");
static_assert(std::is_standard_layout<SMOXSSExtendedCounter>::value &&
                  std::is_trivially_copyable<SMOXSSExtendedCounter>::value,
              "extended records are plain data");
