/* The MOXScope interface of libMOXTrace: an application reads GPU counters and GPU timing
 * in its own process. Link libMOXTrace and have libMOXScopeServices.so on the library path.
 *
 *   MOXScopeInitialise -> MOXScopeGetCounters -> (MOXScopeGetInfo, MOXScopeFindStandardCounter,
 *   MOXScopeSetGroup) -> MOXScopeReadCounters / MOXScopeReadTimingData as often as wanted ->
 *   MOXScopeDeInitialise.
 *
 * Records are in the target's C layout (little-endian, 8-byte pointers). */
#ifndef MOX_COUNTERS_MOXSCOPE_H
#define MOX_COUNTERS_MOXSCOPE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifndef MOX_EXPORT
#define MOX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SMOXScopeImplData SMOXScopeImplData;

/* One derived counter. group -1: available whatever group is chosen. */
typedef struct SMOXScopeCounterDef {
  const char* name; /* owned by the handle */
  uint32_t isPercentage;
  int32_t group;
} SMOXScopeCounterDef;

/* values has one element per derived counter; a reading fills valueCount of them: the
 * every-group counters first, then those of activeGroup. */
typedef struct SMOXScopeCounterReading {
  float* values;
  uint32_t valueCount;
  int32_t activeGroup;
} SMOXScopeCounterReading;

typedef struct SMOXScopeTimingPacket {
  uint32_t eventKind;
  double timeSeconds; /* on the CPU clock */
  uint32_t processId;
} SMOXScopeTimingPacket;

typedef struct SMOXScopeGetInfo {
  uint32_t groupCount;
} SMOXScopeGetInfo;

#ifdef __cplusplus
static_assert(sizeof(SMOXScopeCounterDef) == 16 && offsetof(SMOXScopeCounterDef, isPercentage) == 8 &&
                  offsetof(SMOXScopeCounterDef, group) == 12,
              "16-byte counter definitions");
static_assert(sizeof(SMOXScopeCounterReading) == 16 &&
                  offsetof(SMOXScopeCounterReading, valueCount) == 8 &&
                  offsetof(SMOXScopeCounterReading, activeGroup) == 12,
              "16-byte readings");
static_assert(sizeof(SMOXScopeTimingPacket) == 24 &&
                  offsetof(SMOXScopeTimingPacket, timeSeconds) == 8 &&
                  offsetof(SMOXScopeTimingPacket, processId) == 16,
              "24-byte timing packets");
#else
_Static_assert(sizeof(SMOXScopeCounterDef) == 16 && offsetof(SMOXScopeCounterDef, group) == 12,
               "16-byte counter definitions");
_Static_assert(sizeof(SMOXScopeCounterReading) == 16 &&
                   offsetof(SMOXScopeCounterReading, activeGroup) == 12,
               "16-byte readings");
_Static_assert(sizeof(SMOXScopeTimingPacket) == 24 &&
                   offsetof(SMOXScopeTimingPacket, processId) == 16,
               "24-byte timing packets");
#endif

MOX_EXPORT const char* MOXScopeGetDescription(void);
/* 0 with *handle set, else the binding's failure code (2 to 5) with *handle null. */
MOX_EXPORT uint32_t MOXScopeInitialise(SMOXScopeImplData** handle);
/* New arrays of definitions and of values (in reading->values); all arguments required. */
MOX_EXPORT bool MOXScopeGetCounters(SMOXScopeImplData* handle, uint32_t* count,
                                    SMOXScopeCounterDef** definitions,
                                    SMOXScopeCounterReading* reading);
MOX_EXPORT void MOXScopeGetInfo(SMOXScopeImplData* handle, SMOXScopeGetInfo* info);
/* Index of standard counter 0-7 within the values a reading of that group gives, or -1. */
MOX_EXPORT int32_t MOXScopeFindStandardCounter(uint32_t count,
                                               const SMOXScopeCounterDef* definitions,
                                               uint32_t group, uint32_t standardCounter);
/* Programmed by the next read that succeeds. */
MOX_EXPORT void MOXScopeSetGroup(SMOXScopeImplData* handle, uint32_t group);
/* True when new data was read and, with a reading, the reading was filled; the first reading
 * covers the time since MOXScopeInitialise. */
MOX_EXPORT bool MOXScopeReadCounters(SMOXScopeImplData* handle, SMOXScopeCounterReading* reading);
/* The packets since the previous call (valid until the next call), or null with *count 0. */
MOX_EXPORT const SMOXScopeTimingPacket* MOXScopeReadTimingData(SMOXScopeImplData* handle,
                                                               uint32_t* count);
/* Each argument may be null. */
MOX_EXPORT void MOXScopeDeInitialise(SMOXScopeImplData** handle, SMOXScopeCounterDef** definitions,
                                     SMOXScopeCounterReading* reading);

#ifdef __cplusplus
}
#endif

#endif
