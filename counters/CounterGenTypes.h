// Numbers and records the counter library shares with the scope services: block ids,
// abstract sources, raw counter numbers per layout, and the two counter configuration
// records. Arrays of the records are handed to the services, so their layout is fixed.
#pragma once

#include <cstddef>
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

// A counter slot of a user counter group: the record of the block's family at its start
// (a later-family block record, or an extended record in the first 16 bytes with the last
// word unused). Slots are copied into the 20-byte records handed to the services.
struct SCounterGenUserGroupCounter {
  uint32_t word[5];
};
static_assert(sizeof(SCounterGenUserGroupCounter) == sizeof(SMOXSSBlockCounter),
              "a slot is as large as a block record");
static_assert(std::is_trivially_copyable<SCounterGenUserGroupCounter>::value,
              "slots are plain data");

// A counter block as the services report it.
struct SCounterGenBlock {
  uint32_t block;      // EMOXSSBlock
  uint32_t instances;  // instances of the block in the GPU
  uint32_t slots;      // counters one instance counts at a time
};
static_assert(sizeof(SCounterGenBlock) == 12, "the services report 12-byte block records");

// A block's selection as handed to the services: 20-byte records and the count in use.
struct SMOXSSBlock {
  uint32_t block;
  SMOXSSBlockCounter* counters;
  uint32_t count;
};

// The working form of a block's selection, one slot per counter.
struct SCounterGenUserGroupBlock {
  uint32_t block;
  SCounterGenUserGroupCounter* counters;
  uint32_t count;
};
static_assert(offsetof(SMOXSSBlock, counters) == offsetof(SCounterGenUserGroupBlock, counters) &&
                  offsetof(SMOXSSBlock, count) == offsetof(SCounterGenUserGroupBlock, count),
              "both block forms share one layout");

// A formula input or result: the sum of count samples and whether it holds data at all.
struct SFloatValidated {
  float value;
  uint32_t count;
  bool valid;
};

// Row of the capability table: identifies the core for display and formulas.
enum EMOXScopeHWName : uint32_t {
  MOXSCOPE_HW_NONE = 0,
  MOXSCOPE_HW_VYXF = 5,
  MOXSCOPE_HW_VYXG = 6,
  MOXSCOPE_HW_VYXK = 8,
  MOXSCOPE_HW_ZYNAP = 23,
  MOXSCOPE_HW_LAST = 34,
};

// Core configuration: 0 unidentified, 1 earlier family, 2-6 later-family variants.
enum EHWConfig : uint32_t {};

// Counter block layout of the core, kept for the owner.
enum EHWConfigCounterBlocks : uint32_t {};

// Index 0-7 into a capability row.
enum EMOXScopeHWCap : uint32_t {
  MOXSCOPE_HW_CAP_COUNT = 8,
};

// A unit of the core whose activity is timed.
enum EMOXScopeCoreType : uint32_t {
  MOXSCOPE_CORE_EARLIER = 0,
  MOXSCOPE_CORE_TILER = 1,
  MOXSCOPE_CORE_RENDERER = 2,
  MOXSCOPE_CORE_2D = 3,
  MOXSCOPE_CORE_COMPUTE = 5,
  MOXSCOPE_CORE_RTU = 12,
  MOXSCOPE_CORE_SHG = 13,
  MOXSCOPE_CORE_TDM = 14,
};

// Custom counters in the library's numbering (0-40) and in the services' numbering (0-36).
enum ECgCustomCounters : uint32_t {
  CG_CUSTOM_NONE = 41,
};
enum EMOXSSCustomCounters : uint32_t {
  MOXSS_CUSTOM_NONE = 37,
};

// Values a caller keeps per system or per process; the library only tells them apart.
enum ERawCounterSystem : uint32_t {};
enum ERawCounterPID : uint32_t {};
