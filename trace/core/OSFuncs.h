// Linux specifics the library needs: thread and process ids, the process name, the number of
// processors and the temporary directory. Also built into the performance server, so it
// depends on nothing else of the trace core.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace OS {

// The calling thread's kernel thread id (gettid), not its pthread handle.
uint64_t getThreadId();
pid_t getProcessId();
// The first argument of the command line exactly as the process was started (at most 256
// bytes); empty when it cannot be read.
std::string getProcessName();
// Number of processors, at least 1.
uint32_t getCPUCount();
void getNativeTempDirectory(std::string& out);

// The pieces of getProcessName() and getCPUCount(), separate so their rules can be checked
// against prepared files.

// The first argument held in a command-line file: the text up to the first zero byte within
// its first 256 bytes.
std::string readCommandName(const char* cmdlinePath);
// A line of the processor information file that names one processor: "processor" in any
// case, any run of blanks and tabs, ":", one blank, decimal digits, end of line.
bool isCpuInfoProcessorLine(const char* line);
// Number of such lines in the file (lines of up to 2,047 characters).
uint32_t countCpuInfoProcessors(FILE* cpuinfo);
// Number of entries named "cpu" followed only by decimal digits in the directory; 0 when it
// cannot be read.
uint32_t countCpuDirectoryEntries(const char* dirPath);

}  // namespace OS
