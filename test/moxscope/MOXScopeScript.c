/* The command runner of MOXScopeScript.h; uses only the exported functions. */
#define _POSIX_C_SOURCE 200809L
#include "MOXScopeScript.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Monotonic time in microseconds, so a change of the system clock cannot disturb the two readings
   taken around a counter read. */
static unsigned long long NowUs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (unsigned long long)ts.tv_sec * 1000000ull + (unsigned long long)ts.tv_nsec / 1000ull;
}

/* The index of a named counter within the values of a reading of group g. */
static int IndexOf(uint32_t count, const SMOXScopeCounterDef* defs, int32_t g, const char* name) {
  /* Counts only definitions that apply to group g, because a reading packs its values without the
     other groups' counters. With definition groups -1, -1, 0, 0, 1 and g = 1, the last one gets
     index 2, not 4. Null definitions or an unknown name give -1. */
  int index = 0;
  for (uint32_t i = 0; defs && i < count; ++i) {
    if (defs[i].group != -1 && defs[i].group != g) continue;
    if (strcmp(defs[i].name, name) == 0) return index;
    ++index;
  }
  return -1;
}

/* Commands share one handle, definition array and reading, so their order matters: "init" supplies
   the handle, "counters" the definitions and value array, and later commands work on these. Both
   ways out release all three. */
int MOXScopeRunScript(int count, const char* const* commands, FILE* out, MOXScopeScriptInit init) {
  SMOXScopeImplData* handle = NULL;
  SMOXScopeCounterDef* defs = NULL;
  uint32_t defCount = 0;
  SMOXScopeCounterReading reading = {NULL, 0, 0};
  /* Set only by a successful "read", so "value" prints "absent" after a mere "prime". A failed
     read leaves it set, and "value" then still reports the earlier reading. */
  int filled = 0;
  for (int c = 0; c < count; ++c) {
    const char* cmd = commands[c];
    unsigned a = 0, b = 0;
    if (strcmp(cmd, "init") == 0) {
      uint32_t r = init ? init(&handle) : MOXScopeInitialise(&handle);
      fprintf(out, "init %u %d\n", r, handle != NULL);
    } else if (strcmp(cmd, "description") == 0) {
      fprintf(out, "description %s\n", MOXScopeGetDescription());
    } else if (strcmp(cmd, "counters") == 0) {
      bool ok = MOXScopeGetCounters(handle, &defCount, &defs, &reading);
      fprintf(out, "counters %u\n", ok ? defCount : 0);
      for (uint32_t i = 0; ok && i < defCount; ++i)
        fprintf(out, "def %d %u %s\n", defs[i].group, defs[i].isPercentage, defs[i].name);
    } else if (strcmp(cmd, "info") == 0) {
      SMOXScopeGetInfo info = {0};
      MOXScopeGetInfo(handle, &info);
      fprintf(out, "groups %u\n", info.groupCount);
    } else if (sscanf(cmd, "find %u %u", &a, &b) == 2) {
      fprintf(out, "standard %u %u %d\n", a, b, MOXScopeFindStandardCounter(defCount, defs, a, b));
    } else if (sscanf(cmd, "group %u", &a) == 1) {
      MOXScopeSetGroup(handle, a);
    } else if (strncmp(cmd, "read", 4) == 0 && (cmd[4] == ' ' || cmd[4] == 0)) {
      /* The copy shares its values pointer with the reading, so it cannot reveal a changed value;
         the first value is saved separately for that. */
      SMOXScopeCounterReading kept = reading;
      float first = reading.values ? reading.values[0] : 0.0f;
      unsigned long long before = NowUs();
      bool ok = MOXScopeReadCounters(handle, &reading);
      unsigned long long after = NowUs();
      fprintf(out, "read %d %llu %llu\n", ok, before, after);
      if (!ok)
        fprintf(out, "untouched %d\n", memcmp(&kept, &reading, sizeof kept) == 0 &&
                                           (!reading.values || reading.values[0] == first));
      if (ok) {
        filled = 1;
        /* Named after the rule it follows: the every-group counters, then the group's own. */
        uint32_t every = 0, own = 0;
        /* With activeGroup -2 no definition counts as the group's own, and a reading of the shared
           counters alone prints "values -2 every". */
        for (uint32_t i = 0; i < defCount; ++i) {
          every += defs[i].group == -1;
          own += defs[i].group != -1 && defs[i].group == reading.activeGroup;
        }
        if (reading.valueCount == every)
          fprintf(out, "values %d every\n", reading.activeGroup);
        else if (own > 0 && reading.valueCount == every + own)
          fprintf(out, "values %d every+group\n", reading.activeGroup);
        else
          fprintf(out, "values %d %u\n", reading.activeGroup, reading.valueCount);
        const char* p = cmd + 4;
        int used = 0;
        /* %n stores the characters consumed and is not counted in the result, hence the test for
           1. For "read 3 2" the text " 3 2" yields 3 and advances by 2, then " 2" yields 2, and
           the empty rest ends the loop. */
        while (sscanf(p, "%u%n", &a, &used) == 1) {
          p += used;
          int i = MOXScopeFindStandardCounter(defCount, defs, (uint32_t)reading.activeGroup, a);
          if (i >= 0 && (uint32_t)i < reading.valueCount)
            fprintf(out, "std %u %.4f\n", a, reading.values[i]);
          else
            fprintf(out, "std %u absent\n", a);
        }
      }
    } else if (strcmp(cmd, "prime") == 0) {
      /* Consumes pending data and prints nothing, whatever the result, so the next reading starts
         from here. */
      MOXScopeReadCounters(handle, &reading);
    } else if (strcmp(cmd, "readnull") == 0) {
      fprintf(out, "readnull %d\n", MOXScopeReadCounters(handle, NULL));
    } else if (strcmp(cmd, "readnovalues") == 0) {
      /* 77 and 78 are arbitrary marks that show whether the call wrote to the reading. */
      SMOXScopeCounterReading empty = {NULL, 77, 78};
      bool ok = MOXScopeReadCounters(handle, &empty);
      fprintf(out, "readnovalues %d %d\n", ok,
              empty.values == NULL && empty.valueCount == 77 && empty.activeGroup == 78);
    } else if (strncmp(cmd, "value ", 6) == 0) {
      int i = filled ? IndexOf(defCount, defs, reading.activeGroup, cmd + 6) : -1;
      if (i >= 0 && (uint32_t)i < reading.valueCount)
        fprintf(out, "value %s %.4f\n", cmd + 6, reading.values[i]);
      else
        fprintf(out, "value %s absent\n", cmd + 6);
    } else if (strcmp(cmd, "timing") == 0) {
      /* Preset to a nonzero count so that a printed 0 must come from the call. */
      uint32_t n = 99;
      const SMOXScopeTimingPacket* packets = MOXScopeReadTimingData(handle, &n);
      fprintf(out, "timing %u %d\n", n, packets == NULL);
      for (uint32_t i = 0; packets && i < n; ++i)
        fprintf(out, "packet %u %.6f %u\n", packets[i].eventKind, packets[i].timeSeconds,
                packets[i].processId);
    } else if (sscanf(cmd, "sleep %u", &a) == 1) {
      /* Split because the nanosecond field must stay below one second: 1500 ms becomes 1 s and
         500000000 ns. */
      struct timespec ts = {(time_t)(a / 1000), (long)(a % 1000) * 1000000L};
      nanosleep(&ts, NULL);
    } else if (strcmp(cmd, "deinit") == 0) {
      MOXScopeDeInitialise(&handle, &defs, &reading);
      fprintf(out, "deinit %d %d %d\n", handle != NULL, defs != NULL, reading.values != NULL);
      /* The release call does not receive the count, so it is cleared here; otherwise later loops
         would index definitions that are gone. */
      defCount = 0;
      filled = 0;
    } else if (strcmp(cmd, "deinitnull") == 0) {
      MOXScopeDeInitialise(NULL, NULL, NULL);
      fprintf(out, "deinitnull\n");
    } else {
      fprintf(out, "unknown command %s\n", cmd);
      MOXScopeDeInitialise(&handle, &defs, &reading);
      return 2;
    }
  }
  /* Also runs after a script's own "deinit", then with pointers that are already cleared. */
  MOXScopeDeInitialise(&handle, &defs, &reading);
  return 0;
}
