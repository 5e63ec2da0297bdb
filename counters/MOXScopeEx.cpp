// Loading the scope services, learning the core, programming counter selections and keeping
// the clock correlation.
#include "MOXScopeEx.h"

#include <dlfcn.h>

#include <new>

#include "StringHelp.h"

namespace {

constexpr const char* c_pszMOXSSLibrary = "libMOXScopeServices.so";
// The one symbol looked up by name; the resolver it leads to gives the other entries by number.
constexpr const char* c_pszMOXSSResolver = "moxssGetProcAddress";
using PFNMOXSSGetProcAddress = void* (*)(uint32_t);

// Capability word bits, as the key and the information record give them.
constexpr uint32_t c_uCapBit0 = 1u << 0;
constexpr uint32_t c_uCapBit1 = 1u << 1;
constexpr uint32_t c_uCapBit3 = 1u << 3;

}  // namespace

// The counter data exists before any service is loaded, so derived constructors can already add
// inputs to it.
CMOXScopeEx::CMOXScopeEx() : m_counterGenData(CounterGenInitialise()) {}

// The order matters: the stream buffer is released while the connection is open, and the library
// is unloaded after the last call into it. Members that initialisation did not reach are null or
// guarded, so this also cleans up after a failed start.
CMOXScopeEx::~CMOXScopeEx() {
  delete[] m_timingPackets;
  delete[] m_timingData;
  if (m_connection) {
    // Nothing was placed in a buffer that never existed.
    if (m_pfnReleaseStream && m_streamBuffer) m_pfnReleaseStream(m_connection, m_streamBuffer);
    delete m_streamBuffer;
    m_streamBuffer = nullptr;
    // An open connection implies a close entry, since MOXScopeExInitialise checks both entries
    // before it opens one.
    m_pfnClose(&m_connection);
  }
  CounterGenDeinitialise(&m_counterGenData);
  if (m_counterGenHW) {
    // The programmable part is reached through m_counterGenHW, so the group block has to be freed
    // before that object is deleted.
    if (CAbstractProgrammable* p = m_counterGenHW->GetProgrammable()) p->FreeGroupBlock(m_groupBlock);
    delete m_counterGenHW;
  }
  CounterGenFreeBlock(m_committedBlocks, m_blockCount);
  CounterGenFreeBlock(m_sentBlocks, m_blockCount);
  delete[] m_counters;
  delete m_flexPacket;
  if (m_library) dlclose(m_library->handle);
  delete m_library;
  delete[] m_driverBuild;
  delete[] m_coreName;
  delete[] m_blocks;
}

// Takes ownership of text, which must come from new[] or be null, and must not be the string the
// member already holds.
void CMOXScopeEx::SetText(char*& member, char* text) {
  delete[] member;
  member = text;
}

// Leaves m_library either null or with an open handle, so the destructor can call dlclose without
// a further test.
bool CMOXScopeEx::MOXScopeExInitialise_LoadMOXSS(const char* path) {
  m_library = new SMOXSSLibrary;
  m_library->handle = dlopen(path ? path : c_pszMOXSSLibrary, RTLD_LAZY);
  if (!m_library->handle) {
    delete m_library;
    m_library = nullptr;
    return false;
  }
  const auto resolver =
      reinterpret_cast<PFNMOXSSGetProcAddress>(dlsym(m_library->handle, c_pszMOXSSResolver));
  if (!resolver) {
    dlclose(m_library->handle);
    delete m_library;
    m_library = nullptr;
    return false;
  }
// Each entry goes into its own member, and later code chooses its way of working by testing these
// members for null. With m_disableFlex2 set, entries 25001 and 27000 are not asked for and their
// members keep their initial value.
#define MOXSS_RESOLVE_ENTRY(number, member, result, params)                  \
  if (!(m_disableFlex2 && (number == 25001 || number == 27000)))             \
    member = reinterpret_cast<decltype(member)>(resolver(number));
  MOXSS_ENTRIES(MOXSS_RESOLVE_ENTRY)
#undef MOXSS_RESOLVE_ENTRY
  return true;
}

// Learns the core through the keyed queries if at least one of them exists, else through the older
// information record. With neither, the core name stays null and the method fails near its end.
bool CMOXScopeEx::MOXScopeExInitialise_QueryInfo() {
  // Both start at 0, so a query that writes nothing means no capability bits and no packet types.
  uint32_t capabilities = 0;
  uint32_t timingTypes = 0;
  if (m_pfnQueryString || m_pfnQueryValue || m_pfnQueryArray) {
    if (m_pfnQueryString) {
      const struct {
        uint32_t key;
        char*& member;
      } texts[] = {{MOXSS_KEY_CORE_NAME, m_coreName}, {MOXSS_KEY_DRIVER_BUILD, m_driverBuild}};
      for (const auto& t : texts) {
        uint32_t length = 0;
        const char* text = nullptr;
        // A text that is not answered leaves its member as it was. That is fatal for the core name
        // but not for the driver build, which gets a default below.
        if (m_pfnQueryString(m_connection, t.key, &length, &text) == 1)
          SetText(t.member, StringHelp_strdup(text, length, true));
      }
    }
    if (m_pfnQueryValue) {
      uint32_t unused = 0;
      const struct {
        uint32_t key;
        uint32_t& value;
      } values[] = {
          {MOXSS_KEY_DRIVER_VERSION, m_driverVersion}, {MOXSS_KEY_CORE_REVISION, m_coreRevision},
          {MOXSS_KEY_CORE_COUNT, m_coreCount},         {MOXSS_KEY_COUNTERS_PER_CORE, m_countersPerCore},
          {MOXSS_KEY_UNUSED_500, unused},              {MOXSS_KEY_CAPABILITIES, capabilities},
          {MOXSS_KEY_TIMING_TYPES, timingTypes},
      };
      for (const auto& v : values) m_pfnQueryValue(m_connection, v.key, &v.value);
    }
    if (m_pfnQueryArray) {
      // Block ids, slots per instance and instances: one entry per block in each.
      const uint32_t keys[] = {MOXSS_KEY_BLOCK_IDS, MOXSS_KEY_BLOCK_SLOTS, MOXSS_KEY_BLOCK_INSTANCES};
      uint32_t counts[3] = {};
      const uint32_t* arrays[3] = {};
      bool answered = true;
      for (unsigned k = 0; k < 3 && answered; ++k)
        answered = m_pfnQueryArray(m_connection, keys[k], &counts[k], &arrays[k]) == 1;
      // The old table goes first, so an incomplete answer leaves an empty table with count 0 and
      // not a stale one.
      delete[] m_blocks;
      m_blocks = nullptr;
      m_blockCount = 0;
      // The arrays are parallel, so differing lengths would pair a block with another's figures or
      // read past an end.
      if (answered && counts[0] != 0 && counts[0] == counts[1] && counts[0] == counts[2] &&
          arrays[0] && arrays[1] && arrays[2]) {
        m_blocks = new (std::nothrow) SCounterGenBlock[counts[0]];
        if (m_blocks) {
          // The block record wants instances before slots, while the keys deliver slots before
          // instances, hence index 2 ahead of index 1.
          for (uint32_t i = 0; i < counts[0]; ++i)
            m_blocks[i] = SCounterGenBlock{arrays[0][i], arrays[2][i], arrays[1][i]};
          m_blockCount = counts[0];
        }
      }
      if (timingTypes > 0) {
        delete m_flexPacket;
        m_flexPacket = new CFlexPacket;
        for (uint32_t t = 0; t < timingTypes; ++t) {
          uint32_t count = 0;
          const uint32_t* tags = nullptr;
          if (m_pfnQueryArray(m_connection, MOXSS_KEY_TIMING_TAGS, &count, &tags) == 1 && count &&
              tags)
            m_flexPacket->FlexAddTimingType(reinterpret_cast<const EMOXSSTimingData*>(tags), count);
        }
      }
    }
    // Plain assignments, so one capability flag remains: bit 3 wins over bit 1, and bit 1 over bit
    // 0. A word of binary 1011 gives MOXSCOPEEX_FLAG_CAP_BIT3 alone.
    if (capabilities & c_uCapBit1)
      m_flags = MOXSCOPEEX_FLAG_CAP_BIT1;
    else if (capabilities & c_uCapBit0)
      m_flags = MOXSCOPEEX_FLAG_CAP_BIT0;
    if (capabilities & c_uCapBit3) m_flags = MOXSCOPEEX_FLAG_CAP_BIT3;
  } else if (m_pfnGetInfoRecord) {
    if (const SMOXSSLegacyInfo* info = m_pfnGetInfoRecord(m_connection)) {
      SetText(m_coreName, StringHelp_strdup(info->coreName));
      SetText(m_driverBuild, StringHelp_strdup(info->driverBuild));
      m_driverVersion = info->driverVersion;
      m_coreRevision = info->coreRevision;
      m_coreCount = info->coreCount;
      m_countersPerCore = info->countersPerCore;
      // The older record must carry bit 1 or bit 0; without either the core is refused, whereas
      // the keyed queries accept a word with no bits.
      if (info->capabilities & c_uCapBit1)
        m_flags = MOXSCOPEEX_FLAG_CAP_BIT1;
      else if (info->capabilities & c_uCapBit0)
        m_flags = MOXSCOPEEX_FLAG_CAP_BIT0;
      else
        return false;
    }
  }
  // Committing by blocks needs the block table. Clearing the pointer makes the later tests treat
  // the entry as absent.
  if (m_pfnCommitBlocks && m_blockCount == 0) m_pfnCommitBlocks = nullptr;
  if (!m_coreName) return false;
  if (!m_driverBuild) m_driverBuild = StringHelp_strdup("unknown");
  // Added with OR after the capability choice above, whose assignments would wipe these flags.
  if (m_pfnCommitExtended) m_flags |= MOXSCOPEEX_FLAG_EXTENDED;
  if (m_pfnCommitBlocks) m_flags |= MOXSCOPEEX_FLAG_BLOCKS;
  if (m_pfnSetCustomCounters) m_flags |= MOXSCOPEEX_FLAG_CUSTOM;
  return true;
}

// Each stage has its own failure code. Whatever was acquired before a failure stays in the members
// for the destructor to release.
uint32_t CMOXScopeEx::MOXScopeExInitialise(const char* path) {
  if (!MOXScopeExInitialise_LoadMOXSS(path)) return MOXSCOPEEX_NO_LIBRARY;
  if (!m_pfnOpen || !m_pfnClose) return MOXSCOPEEX_NO_ENTRIES;
  m_connection = m_pfnOpen(c_uMOXSSOpenArgument);
  if (!m_connection) return MOXSCOPEEX_NO_CONNECTION;
  if (!MOXScopeExInitialise_QueryInfo()) {
    m_pfnClose(&m_connection);
    // Closed either way: the destructor must not close it again.
    m_connection = nullptr;
    return MOXSCOPEEX_NO_INFO;
  }

  m_counterGenHW = CounterGenIDHW(*m_counterGenData, m_flags, m_coreName, m_coreRevision);
  // The earlier cores' one counter block, when the services report none.
  if (m_pfnCommitExtended && m_blockCount == 0) {
    const struct {
      EMOXScopeHWName name;
      EMOXSSBlock block;
    } earlier[] = {{MOXSCOPE_HW_VYXF, MOXSS_BLOCK_VYXF},
                   {MOXSCOPE_HW_VYXG, MOXSS_BLOCK_VYXG},
                   {MOXSCOPE_HW_VYXK, MOXSS_BLOCK_VYXK}};
    for (const auto& e : earlier) {
      if (e.name != m_counterGenHW->GetHWName()) continue;
      m_blocks = new (std::nothrow) SCounterGenBlock[1];
      if (m_blocks) {
        // The core count becomes the instances and the counters per core the slots: 4 cores with 8
        // counters give a capacity of 32 below.
        m_blocks[0] = SCounterGenBlock{e.block, m_coreCount, m_countersPerCore};
        m_blockCount = 1;
      }
    }
  }
  // Takes the block table, so the fallback for earlier cores has to come first; the counters are
  // then created for the prepared core.
  m_counterGenHW->InitialiseCGHW(m_blocks, m_blockCount);
  CounterGenCreateCounters(*m_counterGenData, *m_counterGenHW);

  CAbstractProgrammable* programmable = m_counterGenHW->GetProgrammable();
  if ((m_pfnCommitBlocks || m_pfnCommitExtended) && programmable)
    m_groupBlock = programmable->AllocGroupBlock();
  // Two sets, because MOXScopeExSetAbstractGroup zeroes unused counters in the copy it sends and
  // keeps the committed set as it is.
  if (m_pfnCommitBlocks && m_blockCount > 0) {
    m_committedBlocks = CounterGenAllocBlock(m_blocks, m_blockCount);
    m_sentBlocks = CounterGenAllocBlock(m_blocks, m_blockCount);
  }
  // The services' figures: a capacity beyond 32 bits or beyond memory leaves no counter list.
  uint64_t capacity = 0;
  // One factor is widened first, so the product is formed in 64 bits and a figure beyond 32 bits
  // is noticed rather than cut off.
  for (uint32_t i = 0; i < m_blockCount; ++i)
    capacity += uint64_t(m_blocks[i].instances) * m_blocks[i].slots;
  if (capacity <= UINT32_MAX) m_counters = new (std::nothrow) uint32_t[capacity]();
  m_counterCapacity = m_counters ? uint32_t(capacity) : 0;

  // The stream is preferred, then packets, then records. MOXScopeExDiscardTimingData tests the
  // entries in the same order, so the buffer made here suits the read used there.
  if (m_pfnReadStream) {
    m_streamBuffer = new SMOXSSFlex2Buffer{};
  } else if (m_pfnReadTimingPackets) {
    m_timingPackets = new SMOXSSTimingFlex[c_uMOXSSTimingPackets]();
    m_timingData = new uint8_t[c_uMOXSSTimingDataBytes]();
  } else if (m_pfnReadTimingRecords) {
    m_timingData = new uint8_t[c_uMOXSSTimingDataBytes]();
  }
  // Drops timing data queued before this point. It comes after the allocations because the record
  // entry needs m_timingData to read into.
  MOXScopeExDiscardTimingData();
  return MOXSCOPEEX_OK;
}

void CMOXScopeEx::MOXScopeExGetInfo(SMOXScopeGetInfo* info) const {
  if (info) info->groupCount = m_counterGenHW ? m_counterGenHW->GetGroupNum() : 0;
}

bool CMOXScopeEx::MOXScopeExSetAbstractGroup(const uint32_t* abstractIds, uint32_t count) {
  CAbstractProgrammable* programmable = m_counterGenHW ? m_counterGenHW->GetProgrammable() : nullptr;
  if (!programmable) return false;
  // Working buffers the services' figures could not be given.
  if (m_blockCount > 0 && (!m_groupBlock || !m_counters)) return false;
  if (m_pfnCommitExtended) {
    // The services take exactly eight records: a larger selection is refused before anything
    // changes, rather than cut short.
    unsigned selections = 0;
    // A trial run with no block or counter array, made just to learn the number of selections. If
    // it fails, the real call below reports it.
    programmable->CounterGenSetGroup(abstractIds, count, nullptr, &selections, nullptr, 0);
    if (selections > c_uCounterGenExtendedRecords) return false;
  } else if (m_pfnCommitBlocks && (!m_committedBlocks || !m_sentBlocks)) {
    return false;
  }
  if (!programmable->CounterGenSetGroup(abstractIds, count, m_groupBlock, &m_counterCount,
                                        m_counters, m_counterCapacity))
    return false;
  if (m_pfnCommitExtended) {
    SMOXSSExtendedCounter records[c_uCounterGenExtendedRecords];
    CounterGenCommitExtended(records, m_groupBlock, m_blockCount);
    // With this entry the counter list is reported at its full capacity, in place of the count
    // CounterGenSetGroup gave.
    m_counterCount = m_counterCapacity;
    return m_pfnCommitExtended(m_connection, records) != 0;
  }
  if (m_pfnCommitBlocks) {
    CounterGenCommitBlock(m_committedBlocks, m_groupBlock, m_blockCount);
    // The services get a copy, so zeroing its unused counters leaves m_committedBlocks as
    // committed.
    CounterGenCopy(m_sentBlocks, m_committedBlocks, m_blockCount);
    CounterGenZeroUnusedCounters(m_sentBlocks, m_blocks, m_blockCount);
    return m_pfnCommitBlocks(m_connection, m_sentBlocks, m_blockCount) == 1;
  }
  // With no commit entry the selection was worked out but could not be sent, so it counts as
  // failed.
  return false;
}

// Gives the ids in the order of the hardware values. After a commit these are the programmed
// counters, otherwise the core's fixed list for the active group. The result may be null, which
// MOXScopeReadCounters treats as no hardware values.
const uint32_t* CMOXScopeEx::MOXScopeExGetCountersArray(uint32_t& count) const {
  if (m_pfnCommitBlocks || m_pfnCommitExtended) {
    count = m_counterCount;
    return m_counters;
  }
  count = 0;
  if (!m_counterGenHW) return nullptr;
  return m_counterGenHW->GetGroup(count, uint32_t(m_activeGroup));
}

void CMOXScopeEx::MOXScopeExDiscardTimingData() {
  if (m_pfnReadStream) {
    m_pfnReadStream(m_connection, nullptr, MOXSS_STREAM_1000);
  } else if (m_pfnReadTimingPackets) {
    m_pfnReadTimingPackets(m_connection, nullptr, nullptr, nullptr, nullptr);
  } else if (m_pfnReadTimingRecords && m_timingData) {
    // The count goes in as the room in the buffer; the records read are simply left there unused.
    uint32_t count = c_uMOXSSTimingRecords, unused1 = 0, unused2 = 0;
    m_pfnReadTimingRecords(m_connection, m_timingData, &count, &unused1, &unused2);
  }
}

// Keeps the pairing of CPU and GPU time current. A type with the four clock tags sets a new base,
// and other types with a GPU timer serve to count its wraps. Packets must arrive in time order, as
// an older timer value would look like a wrap.
void CMOXScopeEx::MOXScopeExCheckPacketForClockTransform(const SMOXSSTimingFlex& packet,
                                                         const SMOXScopeTimingType& type) {
  const auto has = [&](ETimingValues tag) { return type.positions[tag] >= 0; };
  // The caller vouches for the packet's length; a shorter one is still not read beyond.
  const auto word = [&](ETimingValues tag, uint32_t& value) {
    const int32_t p = type.positions[tag];
    if (p < 0 || uint32_t(p) >= packet.wordCount || !packet.words) return false;
    value = packet.words[p];
    return true;
  };
  if (has(TIMING_CLOCK_RATE) && has(TIMING_CLOCK_CPU_LOW) && has(TIMING_CLOCK_CPU_HIGH) &&
      has(TIMING_CLOCK_GPU)) {
    uint32_t rate = 0, cpuLow = 0, cpuHigh = 0, gpu = 0;
    // A short packet or a rate of 0 leaves the previous correlation untouched.
    if (!word(TIMING_CLOCK_RATE, rate) || !word(TIMING_CLOCK_CPU_LOW, cpuLow) ||
        !word(TIMING_CLOCK_CPU_HIGH, cpuHigh) || !word(TIMING_CLOCK_GPU, gpu) || rate == 0)
      return;
    const uint64_t cpuNs = uint64_t(cpuHigh) << 32 | cpuLow;
    // Dividing by 8 and then 125 turns nanoseconds into microseconds. A high word of 1 and a low
    // word of 705032704 make 5000000000 ns, which is 5000000 us.
    const uint64_t cpuUs = cpuNs / 8 / 125;
    // A correlation older than the current one is ignored; one with the same time replaces it.
    if (cpuUs < m_clockCpuTimeUs) return;
    m_clockCpuTimeUs = cpuUs;
    // The timer counts units of 256 cycles, so the base is kept in cycles, widened before the
    // multiplication to keep the upper bits.
    m_clockGpuTime = uint64_t(gpu) * 256;
    m_clockRate = rate;
    // Wraps are counted from the new base, so the count restarts and this packet's timer becomes
    // the value to compare with.
    m_clockWrapCount = 0;
    m_clockLastGpuTime = gpu;
    return;
  }
  uint32_t timer = 0;
  if (!word(TIMING_GPU_TIMER, timer)) return;
  // A smaller value than the last one means the 32-bit timer passed its end: 0xFFFFFFF0 followed
  // by 5 adds one wrap. Equal values add none.
  if (timer < m_clockLastGpuTime) ++m_clockWrapCount;
  m_clockLastGpuTime = timer;
}
