/* Stands in for the GPU maker's scope-services library (libMOXScopeServices.so) in tests. */
/*
 * Only the surface the binding relies on: one exported resolver and the numbered entries,
 * with their arguments and results. What the services answer is scripted by a scenario file
 * (JSON) named by the environment variable MOXSS_SCENARIO; every call is written to a log
 * file that the tests read. Without MOXSS_SCENARIO the resolver offers no entry.
 *
 * Scenario (every member optional):
 *   "log"         path of the log file; default: the scenario's path with ".log" appended
 *   "entries"     entry numbers the resolver offers; default: all fifteen
 *   "connection"  false: entry 0 answers null
 *   "info"        what the information entries know; a missing member is an unknown key:
 *                 "coreName" 0x10000100, "driverBuild" 0x10000200 (texts),
 *                 "driverVersion" 0x20000100, "coreRevision" 0x20000200, "coreCount" 0x20000300,
 *                 "countersPerCore" 0x20000400, "value500" 0x20000500, "capabilities"
 *                 0x20000700, "timingTypes" 0x20000800 (default: the number of "tagLists"),
 *                 "blockIds" 0x30000100, "blockSlots" 0x30000110, "blockInstances" 0x30000120
 *                 (arrays), "tagLists" 0x30000200: one list per ask, in order; null: unknown
 *   "legacy"      true: entry 30001 answers an information record built from "info"
 *   "results"     {"<entry>": answer} of entries 50000, 35000, 35010, 40000, 60000 (default 1)
 *   "streams"     {"0x2000": [delivery, ...], ...}: one delivery per read of that stream (25001)
 *   "packetReads" [delivery, ...]: one per read of entry 25000
 *   "recordReads" [delivery, ...]: one per read of entry 20001 (its discard call is a read)
 * A delivery: {"result": answer (default 1; other than 1 delivers nothing),
 *              "packets": [{"type": t, "words": [...], "n": announced count (default: words)}],
 *              "raw": [words appended after the packets of a stream],
 *              "records": [{"event", "pid", "word8", "type", "progress", "word20", "time",
 *                           "word28", "counters": [...], "extra": [word at +20, word at +24]}]}
 * A read beyond the scripted deliveries succeeds with nothing. Numbers may be written as
 * JSON numbers (negative ones wrap to 32 bits) or as texts ("0x4B0000").
 * Memory handed out (stream words, record counters) stays valid until the next read of the
 * same stream or entry; 27000 and entry 1 release it.
 *
 * Log lines:
 *   resolve <entry>                       every resolver call, offered or not
 *   0 <argument>                          1
 *   30001 | 30020 0x<key> | 30030 0x<key> | 30040 0x<key>
 *   50000 0x<enables>                     40000 <group>
 *   20001 <capacity>                      25000 <capacity> <bytes> | 25000 discard
 *   25001 0x<stream> | 25001 discard 0x<stream>      27000
 *   35000 r r r r r r r r                 each record's four words as w/w/w/w
 *   35010 <n> [<block> <count>: r ...] ... each record's five words as w/w/w/w/w
 *   60000 <count>: <custom> ...  | 60000 <count>: null
 *   <entry> bad-connection                a call with a connection entry 0 did not give
 * Numbers are decimal unless written with 0x.
 */
#ifndef MOX_TEST_FAKE_SCOPE_SERVICES_H
#define MOX_TEST_FAKE_SCOPE_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  MOXSS_ENTRY_OPEN = 0,
  MOXSS_ENTRY_CLOSE = 1,
  MOXSS_ENTRY_READ_RECORDS = 20001,
  MOXSS_ENTRY_READ_PACKETS = 25000,
  MOXSS_ENTRY_READ_STREAM = 25001,
  MOXSS_ENTRY_RELEASE_STREAM = 27000,
  MOXSS_ENTRY_INFO_RECORD = 30001,
  MOXSS_ENTRY_QUERY_STRING = 30020,
  MOXSS_ENTRY_QUERY_VALUE = 30030,
  MOXSS_ENTRY_QUERY_ARRAY = 30040,
  MOXSS_ENTRY_COMMIT_EXTENDED = 35000,
  MOXSS_ENTRY_COMMIT_BLOCKS = 35010,
  MOXSS_ENTRY_SELECT_GROUP = 40000,
  MOXSS_ENTRY_TIMING_ENABLES = 50000,
  MOXSS_ENTRY_CUSTOM_COUNTERS = 60000
};

typedef struct moxss_stream_buffer {
  uint32_t* words;
  uint32_t word_count;
  uint8_t reserved[12];
} moxss_stream_buffer;

typedef struct moxss_packet {
  const uint32_t* words;
  uint32_t word_count;
  uint32_t type;
} moxss_packet;

typedef struct moxss_timing_record {
  uint32_t word[7]; /* event id, process id, -, timing type, progress marker, -, GPU time */
  uint32_t word28;
  const uint32_t* counters;
  const uint32_t* extra; /* seven words; the last two are forwarded */
} moxss_timing_record;

typedef struct moxss_info_record {
  const char* core_name;
  uint32_t driver_version;
  uint32_t pad12;
  const char* driver_build;
  uint32_t core_revision;
  uint32_t core_count;
  uint32_t counters_per_core;
  uint32_t word36;
  uint32_t pad40;
  uint32_t capabilities;
} moxss_info_record;

typedef struct moxss_extended_counter {
  uint32_t word[4];
} moxss_extended_counter;

typedef struct moxss_block_counter {
  uint32_t word[5];
} moxss_block_counter;

typedef struct moxss_block {
  uint32_t block;
  const moxss_block_counter* counters;
  uint32_t count;
} moxss_block;

#ifdef __cplusplus
static_assert(sizeof(moxss_stream_buffer) == 24 && sizeof(moxss_packet) == 16 &&
                  sizeof(moxss_timing_record) == 48 && sizeof(moxss_info_record) == 48 &&
                  sizeof(moxss_block) == 24,
              "records of the 64-bit target");
#endif

/* The entries. */
typedef void* (*moxss_open_fn)(uint32_t argument);
typedef void (*moxss_close_fn)(void** connection);
typedef const moxss_info_record* (*moxss_info_record_fn)(void* connection);
typedef uint32_t (*moxss_query_string_fn)(void* connection, uint32_t key, uint32_t* length,
                                          const char** text);
typedef uint32_t (*moxss_query_value_fn)(void* connection, uint32_t key, uint32_t* value);
typedef uint32_t (*moxss_query_array_fn)(void* connection, uint32_t key, uint32_t* count,
                                         const uint32_t** array);
typedef uint8_t (*moxss_timing_enables_fn)(void* connection, uint32_t enables);
typedef uint8_t (*moxss_read_records_fn)(void* connection, moxss_timing_record* records,
                                         uint32_t* count, uint32_t* unused1, uint32_t* unused2);
typedef uint32_t (*moxss_read_packets_fn)(void* connection, moxss_packet* packets,
                                          uint32_t* count, void* data, uint32_t* bytes);
typedef uint32_t (*moxss_read_stream_fn)(void* connection, moxss_stream_buffer* buffer,
                                         uint32_t stream);
typedef void (*moxss_release_stream_fn)(void* connection, moxss_stream_buffer* buffer);
typedef uint8_t (*moxss_commit_extended_fn)(void* connection,
                                            const moxss_extended_counter* records);
typedef uint32_t (*moxss_commit_blocks_fn)(void* connection, const moxss_block* blocks,
                                           uint32_t count);
typedef uint8_t (*moxss_select_group_fn)(void* connection, uint32_t group);
typedef uint32_t (*moxss_custom_counters_fn)(void* connection, const uint32_t* list,
                                             uint32_t count);

/* The one exported symbol: the entry's address, or null when it is not offered. */
void* moxssGetProcAddress(uint32_t entry);

#ifdef __cplusplus
}
#endif

#endif
