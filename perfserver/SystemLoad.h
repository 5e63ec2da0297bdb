// Load of the board's CPUs and memory, and CPU time and memory of chosen processes, read
// from /proc.
#pragma once

#include <cstdint>

#include "DataPath.h"
#include "DataPathHL.h"

struct SPerCpuLoad {
  // Sums of the counters' increases since the CPU's first sample, in clock ticks.
  uint32_t user, nice, system, idle;
  uint32_t lastUser, lastNice, lastSystem, lastIdle;
  bool valid;  // a previous sample exists
};

struct SSystemLoad {
  uint32_t pageSize;
  uint32_t clockTicks;
  uint32_t cpuCount;
  SCommsCPUUsage2* cpuResults;                        // cpuCount pairs {systemMs, userMs}
  SPerCpuLoad* cpus;                                  // cpuCount
  uint32_t lastUser, lastNice, lastSystem, lastIdle;  // previous total line
};

// The processes whose load is reported, ascending, without repeats.
constexpr uint32_t kPidSetCapacity = 16;
struct SPidSet {
  uint32_t pids[kPidSetCapacity];
  uint32_t count;
};

// Fills the record for cpuCount CPUs with the arrays allocated and every sum zero; false when
// the arrays cannot be allocated. SystemLoadRelease frees them.
bool SystemLoadInit(SSystemLoad& load, uint32_t pageSize, uint32_t clockTicks, uint32_t cpuCount);
void SystemLoadRelease(SSystemLoad& load);

// True when a new sample exists. perCpu is the record's own array.
bool SystemLoadSampler(SSystemLoad* load, SCommsCPUUsage2*& perCpu, uint32_t& cpuCount, SCommsCPUUsage2& total,
                       uint32_t& memUsedKB, uint32_t& memTotalKB);
bool ProcessLoadSample(SSystemLoad* load, SCommsCPUUsage2& usage, uint32_t& rssKB, uint32_t pid);
// Samples every member (dropping those that cannot be read) and, with a link, sends one
// process-load block for each; false when a send failed.
bool PidSetSample(SSystemLoad* load, SPidSet* set, CDataPath* link);
// The process's first argument as the kernel keeps it; length 0 when it cannot be read.
void ReadProcessCommandLine(uint32_t& length, char* text, uint32_t size, uint32_t pid);

SPidSet* PidSetCreate();
void PidSetFree(SPidSet* set);
// False for a null set, pid 0, a pid already there or a full set.
bool PidSetAdd(SPidSet* set, uint32_t pid);
void PidSetRemove(SPidSet* set, uint32_t index);
const uint32_t* PidSetGet(const SPidSet* set, uint32_t& count);
