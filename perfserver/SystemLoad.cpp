/*
 * Turns the kernel's tick counters from /proc into milliseconds and kilobytes, for the whole
 * board, for each CPU and for chosen processes. SystemLoadInit must come first, since the samplers
 * write into its arrays and divide by its tick rate and CPU count. SystemLoadSampler keeps the
 * previous counters in the record, so each call depends on the one before. PidSetSample walks an
 * ascending pid list, measures each process through ProcessLoadSample and drops those it can't
 * read.
 */
#include "SystemLoad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// SCommsCPUUsage2's two words, as this file names them.
namespace {
uint32_t& SystemMs(SCommsCPUUsage2& u) { return u.first; }
uint32_t& UserMs(SCommsCPUUsage2& u) { return u.second; }

// Multiplies before dividing, in 64 bits, so fractions of a second survive: 250 ticks at 100 per
// second give 2500 ms. A zero divisor, from a zero tick rate or CPU count, gives 0.
uint32_t Scaled(uint64_t ticks, uint64_t divisor) { return divisor ? uint32_t(ticks * 1000u / divisor) : 0; }
}  // namespace

// Overwrites the record without freeing what it held, so release a filled record first.
bool SystemLoadInit(SSystemLoad& load, uint32_t pageSize, uint32_t clockTicks, uint32_t cpuCount) {
  load = SSystemLoad{};
  load.pageSize = pageSize;
  load.clockTicks = clockTicks;
  load.cpuCount = cpuCount;
  // The trailing parentheses zero the elements, so every CPU starts with valid false and empty
  // sums.
  load.cpuResults = new (std::nothrow) SCommsCPUUsage2[cpuCount]();
  load.cpus = new (std::nothrow) SPerCpuLoad[cpuCount]();
  if (!load.cpuResults || !load.cpus) {
    SystemLoadRelease(load);
    return false;
  }
  return true;
}

// cpuCount keeps its value while the arrays become null, so the record needs a new SystemLoadInit
// before it is sampled again.
void SystemLoadRelease(SSystemLoad& load) {
  delete[] load.cpuResults;
  delete[] load.cpus;
  load.cpuResults = nullptr;
  load.cpus = nullptr;
}

// On false, total and both memory figures stay 0, because the counters equal those of the previous
// call. perCpu is borrowed: the next successful sample overwrites its values and SystemLoadRelease
// frees it.
bool SystemLoadSampler(SSystemLoad* load, SCommsCPUUsage2*& perCpu, uint32_t& cpuCount, SCommsCPUUsage2& total,
                       uint32_t& memUsedKB, uint32_t& memTotalKB) {
  cpuCount = load->cpuCount;
  perCpu = load->cpuResults;
  total = SCommsCPUUsage2{0, 0};
  memUsedKB = 0;
  memTotalKB = 0;
  char line[4096];
  if (FILE* stat = fopen("/proc/stat", "r")) {
    while (fgets(line, sizeof line, stat)) {
      if (strlen(line) <= 4 || strncmp(line, "cpu", 3) != 0) continue;
      // A digit after "cpu" marks a single CPU's line; the line for all CPUs has a space there.
      if (line[3] >= '0' && line[3] <= '9') {
        unsigned index, user, nice, system, idle;
        // The CPU number is read as the first value: "cpu2 100 5 30 900" gives index 2, user 100,
        // nice 5, system 30, idle 900. The index check keeps writes inside the cpus array.
        if (sscanf(line + 3, "%10u %10u %10u %10u %10u", &index, &user, &nice, &system, &idle) != 5 ||
            index >= load->cpuCount)
          continue;
        SPerCpuLoad& cpu = load->cpus[index];
        // The first sample only sets the baseline. If user then goes from 100 to 130, the sum
        // grows by 30.
        if (cpu.valid) {
          if (user == cpu.lastUser && nice == cpu.lastNice && system == cpu.lastSystem && idle == cpu.lastIdle) {
            fclose(stat);
            return false;
          }
          cpu.user += user - cpu.lastUser;
          cpu.nice += nice - cpu.lastNice;
          cpu.system += system - cpu.lastSystem;
          cpu.idle += idle - cpu.lastIdle;
        }
        cpu.valid = true;
        cpu.lastUser = user;
        cpu.lastNice = nice;
        cpu.lastSystem = system;
        cpu.lastIdle = idle;
      } else {
        unsigned user, nice, system, idle;
        if (sscanf(line + 3, "%10u %10u %10u %10u", &user, &nice, &system, &idle) != 4) continue;
        if (user == load->lastUser && nice == load->lastNice && system == load->lastSystem && idle == load->lastIdle) {
          fclose(stat);
          return false;
        }
        load->lastUser = user;
        load->lastNice = nice;
        load->lastSystem = system;
        load->lastIdle = idle;
        // Dividing by the CPU count too gives the average per CPU: 4000 ticks on 4 CPUs at 100 per
        // second are 4000 * 1000 / 400 = 10000 ms. Unlike the per-CPU sums, this uses the kernel's
        // counters as they stand, not their increase.
        const uint64_t d = uint64_t(load->clockTicks) * load->cpuCount;
        SystemMs(total) = Scaled(system, d);
        UserMs(total) = Scaled(uint64_t(user) + nice, d);
      }
    }
    fclose(stat);
  }
  for (uint32_t i = 0; i < load->cpuCount; ++i) {
    const SPerCpuLoad& cpu = load->cpus[i];
    SystemMs(load->cpuResults[i]) = Scaled(cpu.system, load->clockTicks);
    UserMs(load->cpuResults[i]) = Scaled(uint64_t(cpu.user) + cpu.nice, load->clockTicks);
  }
  if (FILE* meminfo = fopen("/proc/meminfo", "r")) {
    static const char* const patterns[4] = {"MemTotal: %11d kB", "MemFree: %11d kB", "Buffers: %11d kB",
                                            "Cached: %11d kB"};
    int values[4] = {0, 0, 0, 0};
    bool found[4] = {false, false, false, false};
    while (fgets(line, sizeof line, meminfo)) {
      for (int k = 0; k < 4; ++k) {
        // Matching starts at the beginning of the line, so "SwapCached:" isn't taken for
        // "Cached:".
        if (!found[k] && sscanf(line, patterns[k], &values[k]) == 1) {
          found[k] = true;
          break;
        }
      }
    }
    fclose(meminfo);
    if (found[0] && found[1] && found[2] && found[3]) {
      // Buffers and cache count as available: 1000 total, 400 free, 50 buffers and 250 cached
      // leave 300 used. If one of the four is missing, both results stay 0.
      memUsedKB = uint32_t(values[0]) - uint32_t(values[1]) - uint32_t(values[2]) - uint32_t(values[3]);
      memTotalKB = uint32_t(values[0]);
    }
  }
  return true;
}

bool ProcessLoadSample(SSystemLoad* load, SCommsCPUUsage2& usage, uint32_t& rssKB, uint32_t pid) {
  char path[128];
  snprintf(path, sizeof path, "/proc/%u/stat", pid);
  FILE* file = fopen(path, "r");
  if (!file) return false;
  int id, ppid, pgrp, session, tty, tpgid;
  char state;
  unsigned flags;
  unsigned long minflt, cminflt, majflt, cmajflt, utime, stime, vsize;
  long cutime, cstime, priority, nice, threads, itreal, rss;
  unsigned long long start;
  const int fields =
      fscanf(file, "%d %*s %c %d %d %d %d %d %u %lu %lu %lu %lu %lu %lu %ld %ld %ld %ld %ld %ld %llu %lu %ld", &id,
             &state, &ppid, &pgrp, &session, &tty, &tpgid, &flags, &minflt, &cminflt, &majflt, &cmajflt, &utime, &stime,
             &cutime, &cstime, &priority, &nice, &threads, &itreal, &start, &vsize, &rss);
  fclose(file);
  // The format has 24 conversions, but the skipped name isn't counted, so a complete read returns
  // 23.
  if (fields != 23) return false;
  // Same divisor as the board's total, so the two compare directly: one of 4 CPUs kept busy for a
  // second adds 250 ms.
  const uint64_t d = uint64_t(load->clockTicks) * load->cpuCount;
  SystemMs(usage) = Scaled(uint32_t(stime), d);
  UserMs(usage) = Scaled(uint32_t(utime), d);
  // rss is in pages: 2500 pages of 4096 bytes are 10000 KB.
  rssKB = uint32_t(int64_t(load->pageSize) * int64_t(rss) / 1024);
  return true;
}

bool PidSetSample(SSystemLoad* load, SPidSet* set, CDataPath* link) {
  if (!set) return true;
  for (uint32_t i = 0; i < set->count;) {
    SCommsCPUUsage2 usage{0, 0};
    uint32_t rssKB = 0;
    if (!ProcessLoadSample(load, usage, rssKB, set->pids[i])) {
      // Removal moves the next pid into slot i, so i must not advance here.
      PidSetRemove(set, i);
      continue;
    }
    if (link && !DataPathSend4uint(*link, eRcProcessLoad, set->pids[i], SystemMs(usage), UserMs(usage), rssKB))
      return false;
    ++i;
  }
  return true;
}

void ReadProcessCommandLine(uint32_t& length, char* text, uint32_t size, uint32_t pid) {
  length = 0;
  if (!text || size == 0) return;
  text[0] = '\0';
  char path[128];
  snprintf(path, sizeof path, "/proc/%u/cmdline", pid);
  FILE* file = fopen(path, "r");
  if (!file) return;
  // fgets stops at a newline, not at the NUL between arguments: the length is taken up to
  // the first NUL of what was read.
  if (fgets(text, int(size), file))
    length = uint32_t(strnlen(text, size));
  else
    text[0] = '\0';
  fclose(file);
}

SPidSet* PidSetCreate() { return new (std::nothrow) SPidSet{}; }

void PidSetFree(SPidSet* set) { delete set; }

bool PidSetAdd(SPidSet* set, uint32_t pid) {
  if (!set || pid == 0) return false;
  // Searches from the end for the first slot whose pid is not smaller. Adding 7 to {5, 9} stops at
  // slot 1, and 9 moves up to slot 2.
  uint32_t at = set->count;
  while (at > 0 && set->pids[at - 1] >= pid) --at;
  if ((at < set->count && set->pids[at] == pid) || set->count == kPidSetCapacity) return false;
  memmove(set->pids + at + 1, set->pids + at, (set->count - at) * sizeof(uint32_t));
  set->pids[at] = pid;
  ++set->count;
  return true;
}

void PidSetRemove(SPidSet* set, uint32_t index) {
  if (!set || index >= set->count) return;
  // With count lowered first, count - index is the number of pids behind the removed one, 0 for
  // the last.
  --set->count;
  memmove(set->pids + index, set->pids + index + 1, (set->count - index) * sizeof(uint32_t));
}

// The pointer leads into the set itself, so later additions and removals show through it, and it
// ends with PidSetFree.
const uint32_t* PidSetGet(const SPidSet* set, uint32_t& count) {
  count = set ? set->count : 0;
  return set ? set->pids : nullptr;
}
