// The binding to the GPU maker's scope-services library, loaded at run time. CMOXScopeEx
// resolves the library's numbered entries through its one exported resolver, opens a
// connection, learns the core and its counter blocks, builds the core's counters, programs
// counter selections and keeps the latest CPU-to-GPU clock correlation. Its owners (the
// MOXScope handle and the performance server) call the resolved entries directly to read
// timing data, so the entries, buffers and information are public members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "CounterGen.h"
#include "CounterGenHW.h"
#include "FlexPacket.h"
#include "MOXScope.h"  // SMOXScopeGetInfo

// Records exchanged with the services, in the target's layout (little-endian, 8-byte pointers).

// A stream read by entry 25001: a sequence of packets {u32 n, u32 type, n words}.
struct SMOXSSFlex2Buffer {
  uint32_t* words;
  uint32_t wordCount;
  uint8_t unused[12];
};
static_assert(sizeof(SMOXSSFlex2Buffer) == 24 && offsetof(SMOXSSFlex2Buffer, wordCount) == 8,
              "the services fill a 24-byte stream buffer");

// A timing record of entry 20001 (the services' older timing interface).
struct SMOXSSTimingRecord {
  uint32_t eventId;
  uint32_t processId;
  uint32_t word8;
  uint32_t timingType;  // EMOXSSTimingType4
  int32_t progress;     // -1: a counter sample
  uint32_t word20;
  uint32_t gpuTime;
  uint32_t word28;
  const uint32_t* counters;  // core count x counters per core values
  const void* extra;         // null, or a record whose words at +20 and +24 are forwarded
};
static_assert(sizeof(SMOXSSTimingRecord) == 48 && offsetof(SMOXSSTimingRecord, gpuTime) == 24 &&
                  offsetof(SMOXSSTimingRecord, counters) == 32 &&
                  offsetof(SMOXSSTimingRecord, extra) == 40,
              "the services write 48-byte timing records");

// The information record of entry 30001, offered by services without the key queries.
struct SMOXSSLegacyInfo {
  const char* coreName;
  uint32_t driverVersion;
  uint32_t unused12;
  const char* driverBuild;
  uint32_t coreRevision;
  uint32_t coreCount;
  uint32_t countersPerCore;
  uint32_t unused36;
  uint32_t unused40;
  uint32_t capabilities;  // bits 0 and 1 as the capability key
};
static_assert(sizeof(SMOXSSLegacyInfo) == 48 && offsetof(SMOXSSLegacyInfo, driverBuild) == 16 &&
                  offsetof(SMOXSSLegacyInfo, coreRevision) == 24 &&
                  offsetof(SMOXSSLegacyInfo, capabilities) == 44,
              "the services' information record has 48 bytes");

// Information keys of entries 30020 (texts), 30030 (values) and 30040 (arrays).
enum EMOXSSInfoKey : uint32_t {
  MOXSS_KEY_CORE_NAME = 0x10000100,
  MOXSS_KEY_DRIVER_BUILD = 0x10000200,
  MOXSS_KEY_DRIVER_VERSION = 0x20000100,
  MOXSS_KEY_CORE_REVISION = 0x20000200,
  MOXSS_KEY_CORE_COUNT = 0x20000300,
  MOXSS_KEY_COUNTERS_PER_CORE = 0x20000400,
  MOXSS_KEY_UNUSED_500 = 0x20000500,
  MOXSS_KEY_CAPABILITIES = 0x20000700,
  MOXSS_KEY_TIMING_TYPES = 0x20000800,
  MOXSS_KEY_BLOCK_IDS = 0x30000100,
  MOXSS_KEY_BLOCK_SLOTS = 0x30000110,
  MOXSS_KEY_BLOCK_INSTANCES = 0x30000120,
  MOXSS_KEY_TIMING_TAGS = 0x30000200,
};

// Timing streams of entry 25001; the services give them their meaning.
enum : uint32_t {
  MOXSS_STREAM_1000 = 0x1000,
  MOXSS_STREAM_2000 = 0x2000,
  MOXSS_STREAM_3000 = 0x3000,
};

// Entry 50000's word: 0 off, else the base with bit 0 (periodic) and/or bit 1 (graphics).
enum : uint32_t {
  MOXSS_TIMING_BASE = 0x608,
  MOXSS_TIMING_PERIODIC = 1,
  MOXSS_TIMING_GRAPHICS = 2,
  MOXSS_TIMING_ALL = MOXSS_TIMING_BASE | MOXSS_TIMING_PERIODIC | MOXSS_TIMING_GRAPHICS,
};

// m_flags bits.
enum : uint32_t {
  MOXSCOPEEX_FLAG_CAP_BIT0 = 0x00010000,
  MOXSCOPEEX_FLAG_CAP_BIT1 = 0x00020000,
  MOXSCOPEEX_FLAG_CAP_BIT3 = 0x00100000,  // the services also offer stream 0x3000
  MOXSCOPEEX_FLAG_EXTENDED = 0x01000000,  // entry 35000
  MOXSCOPEEX_FLAG_BLOCKS = 0x02000000,    // entry 35010 with known blocks
  MOXSCOPEEX_FLAG_CUSTOM = 0x04000000,    // entry 60000
};

// Results of MOXScopeExInitialise; 1 is never given.
enum : uint32_t {
  MOXSCOPEEX_OK = 0,
  MOXSCOPEEX_NO_LIBRARY = 2,     // the library or its resolver was not found
  MOXSCOPEEX_NO_ENTRIES = 3,     // entry 0 or entry 1 is missing
  MOXSCOPEEX_NO_CONNECTION = 4,  // entry 0 gave no connection
  MOXSCOPEEX_NO_INFO = 5,        // the information query failed
};

constexpr uint32_t c_uMOXSSOpenArgument = 3;
constexpr uint32_t c_uMOXSSTimingPackets = 2048;
constexpr uint32_t c_uMOXSSTimingDataBytes = 1048576;
constexpr uint32_t c_uMOXSSTimingRecords = c_uMOXSSTimingDataBytes / sizeof(SMOXSSTimingRecord);
static_assert(c_uMOXSSTimingRecords == 21845, "the data buffer holds 21,845 timing records");

// The loaded library.
struct SMOXSSLibrary {
  void* handle = nullptr;
};

// The entries: {number, member, result, parameters}, in the order they are resolved. Every
// entry but 0 and 1 takes the connection first.
#define MOXSS_ENTRIES(X)                                                                        \
  X(0, m_pfnOpen, void*, (uint32_t))                                                            \
  X(1, m_pfnClose, void, (void**))                                                              \
  X(30001, m_pfnGetInfoRecord, const SMOXSSLegacyInfo*, (void*))                                \
  X(30020, m_pfnQueryString, uint32_t, (void*, uint32_t, uint32_t*, const char**))              \
  X(30030, m_pfnQueryValue, uint32_t, (void*, uint32_t, uint32_t*))                             \
  X(30040, m_pfnQueryArray, uint32_t, (void*, uint32_t, uint32_t*, const uint32_t**))           \
  X(50000, m_pfnSetTimingEnables, uint8_t, (void*, uint32_t))                                   \
  X(20001, m_pfnReadTimingRecords, uint8_t, (void*, void*, uint32_t*, uint32_t*, uint32_t*))    \
  X(25000, m_pfnReadTimingPackets, uint32_t,                                                    \
    (void*, SMOXSSTimingFlex*, uint32_t*, void*, uint32_t*))                                    \
  X(25001, m_pfnReadStream, uint32_t, (void*, SMOXSSFlex2Buffer*, uint32_t))                    \
  X(27000, m_pfnReleaseStream, void, (void*, SMOXSSFlex2Buffer*))                               \
  X(35000, m_pfnCommitExtended, uint8_t, (void*, const SMOXSSExtendedCounter*))                 \
  X(35010, m_pfnCommitBlocks, uint32_t, (void*, SMOXSSBlock*, uint32_t))                        \
  X(40000, m_pfnSelectGroup, uint8_t, (void*, uint32_t))                                        \
  X(60000, m_pfnSetCustomCounters, uint32_t, (void*, const EMOXSSCustomCounters*, uint32_t))

class CMOXScopeEx {
 public:
  CMOXScopeEx();
  virtual ~CMOXScopeEx();
  CMOXScopeEx(const CMOXScopeEx&) = delete;
  CMOXScopeEx& operator=(const CMOXScopeEx&) = delete;

  // Once per object; path null loads "libMOXScopeServices.so" by name. MOXSCOPEEX_* result.
  uint32_t MOXScopeExInitialise(const char* path);
  bool MOXScopeExInitialise_LoadMOXSS(const char* path);
  bool MOXScopeExInitialise_QueryInfo();

  void MOXScopeExGetInfo(SMOXScopeGetInfo* info) const;
  // Programs a selection of abstract sources; false on any failure.
  bool MOXScopeExSetAbstractGroup(const uint32_t* abstractIds, uint32_t count);
  // The ids of the counter values the services deliver for the current selection.
  const uint32_t* MOXScopeExGetCountersArray(uint32_t& count) const;
  void MOXScopeExDiscardTimingData();
  // Takes a newer clock sample, or counts GPU timer wraps; type is the packet's registered
  // type and the packet holds at least as many words as it has tags.
  void MOXScopeExCheckPacketForClockTransform(const SMOXSSTimingFlex& packet,
                                              const SMOXScopeTimingType& type);

  bool m_disableFlex2 = false;  // set before initialising: entries 25001 and 27000 unused
  SMOXSSLibrary* m_library = nullptr;
#define MOXSS_DECLARE_ENTRY(number, member, result, params) result(*member) params = nullptr;
  MOXSS_ENTRIES(MOXSS_DECLARE_ENTRY)
#undef MOXSS_DECLARE_ENTRY
  void* m_connection = nullptr;
  char* m_driverBuild = nullptr;
  char* m_coreName = nullptr;
  uint32_t m_driverVersion = 0;
  uint32_t m_coreRevision = 0;
  uint32_t m_coreCount = 1;
  uint32_t m_countersPerCore = 0;
  SCounterGenBlock* m_blocks = nullptr;
  uint32_t m_blockCount = 0;
  uint32_t m_flags = 0;
  SCounterGenData* m_counterGenData = nullptr;
  CCounterGenHW* m_counterGenHW = nullptr;
  int32_t m_requestedGroup = -1;  // -1: none pending
  SCounterGenUserGroupBlock* m_groupBlock = nullptr;
  SMOXSSBlock* m_committedBlocks = nullptr;
  SMOXSSBlock* m_sentBlocks = nullptr;
  uint32_t* m_counters = nullptr;  // delivery order
  uint32_t m_counterCapacity = 0;
  uint32_t m_counterCount = 0;
  SMOXSSTimingFlex* m_timingPackets = nullptr;  // c_uMOXSSTimingPackets
  uint8_t* m_timingData = nullptr;              // c_uMOXSSTimingDataBytes
  SMOXSSFlex2Buffer* m_streamBuffer = nullptr;
  int32_t m_activeGroup = -2;
  CFlexPacket* m_flexPacket = nullptr;
  uint64_t m_clockCpuTimeUs = 0;
  uint64_t m_clockGpuTime = 0;     // GPU timer << 8
  uint32_t m_clockRate = 0;        // 0 until a sample exists
  uint32_t m_clockWrapCount = 0;   // since the sample
  uint32_t m_clockLastGpuTime = 0;

 private:
  void SetText(char*& member, char* text);
};
