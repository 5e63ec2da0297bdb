#include "OSFuncs.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace OS {

namespace {
const size_t kCmdlineBytes = 256;
const size_t kCpuInfoLineBytes = 2048;  // 2,047 characters and the terminator

bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Thread and process ids are asked for on every record and lock: keep them per thread and per
// process instead of a system call each time. A fork gives the calling thread a new id and the
// child a new pid, so the child handler forgets both.
namespace {
thread_local uint64_t t_threadId = 0;
pid_t g_processId = 0;

void forgetIdsInChild() {
  t_threadId = 0;
  g_processId = 0;
}

const bool s_atforkRegistered = (pthread_atfork(nullptr, nullptr, &forgetIdsInChild), true);
}  // namespace

uint64_t getThreadId() {
  uint64_t id = t_threadId;
  if (id == 0) t_threadId = id = static_cast<uint64_t>(syscall(SYS_gettid));
  return id;
}

pid_t getProcessId() {
  pid_t pid = __atomic_load_n(&g_processId, __ATOMIC_RELAXED);
  if (pid == 0) {
    pid = getpid();
    __atomic_store_n(&g_processId, pid, __ATOMIC_RELAXED);
  }
  return pid;
}

std::string readCommandName(const char* cmdlinePath) {
  FILE* f = fopen(cmdlinePath, "rb");
  if (!f) return std::string();
  // One spare byte: the file need not hold a zero within the bytes read.
  char buffer[kCmdlineBytes + 1];
  memset(buffer, 0, sizeof(buffer));
  size_t got = fread(buffer, 1, kCmdlineBytes, f);
  fclose(f);
  return std::string(buffer, strnlen(buffer, got));
}

std::string getProcessName() {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/cmdline", static_cast<int>(getProcessId()));
  return readCommandName(path);
}

bool isCpuInfoProcessorLine(const char* line) {
  static const char kWord[] = "processor";
  const size_t wordLen = sizeof(kWord) - 1;
  if (strncasecmp(line, kWord, wordLen) != 0) return false;
  const char* p = line + wordLen;
  while (*p == ' ' || *p == '\t') ++p;
  if (p[0] != ':' || p[1] != ' ') return false;
  p += 2;
  if (!isDigit(*p)) return false;
  while (isDigit(*p)) ++p;
  return *p == '\0' || *p == '\n';
}

uint32_t countCpuInfoProcessors(FILE* cpuinfo) {
  if (!cpuinfo) return 0;
  uint32_t count = 0;
  char line[kCpuInfoLineBytes];
  while (fgets(line, sizeof(line), cpuinfo)) {
    if (isCpuInfoProcessorLine(line)) ++count;
  }
  return count;
}

uint32_t countCpuDirectoryEntries(const char* dirPath) {
  DIR* dir = opendir(dirPath);
  if (!dir) return 0;
  uint32_t count = 0;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strncmp(name, "cpu", 3) != 0 || name[3] == '\0') continue;
    const char* p = name + 3;
    while (isDigit(*p)) ++p;
    if (*p == '\0') ++count;
  }
  closedir(dir);
  return count;
}

uint32_t getCPUCount() {
  uint32_t count = 0;
  if (FILE* f = fopen("/proc/cpuinfo", "r")) {
    count = countCpuInfoProcessors(f);
    fclose(f);
  }
  if (count == 0) count = 1;
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > static_cast<long>(count)) count = static_cast<uint32_t>(online);
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  if (configured > static_cast<long>(count)) count = static_cast<uint32_t>(configured);
  uint32_t entries = countCpuDirectoryEntries("/sys/devices/system/cpu/");
  if (entries > count) count = entries;
  return count;
}

void getNativeTempDirectory(std::string& out) { out = "/tmp/"; }

}  // namespace OS
