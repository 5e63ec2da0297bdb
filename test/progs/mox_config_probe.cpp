// Builds the recorder's configuration in this process and prints what it holds, one
// "key=value" line each after the library's own lines. Arguments:
//   fork       build, fork, and let the child build again (after the parent's lines)
//   threads    four threads ask for the configuration at once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "trace/core/TraceConfig.h"

static void dump(const char* tag) {
  CTraceConfig::Data* d = CTraceConfig::getData();
  printf("%smode=%d\n", tag, CTraceConfig::getMode());
  printf("%spid=%d\n", tag, static_cast<int>(getpid()));
  printf("%spassThrough=%d\n", tag, d->m_passThrough);
  printf("%ssaving=%d\n", tag, d->m_savingFileToDisk);
  printf("%sdebugLevel=%d\n", tag, d->m_debugLevel);
  printf("%soutput=%s\n", tag, d->m_outputFilename.c_str());
  printf("%sstartFrame=%u\n", tag, d->m_startFrame);
  printf("%sendFrame=%u\n", tag, d->m_endFrame);
  printf("%sexitOnLastFrame=%d\n", tag, d->m_exitOnLastFrame);
  printf("%srecordData=%d\n", tag, d->m_recordData);
  printf("%scompression=%d\n", tag, d->m_useCompression);
  printf("%sclientBuffers=%u\n", tag, static_cast<unsigned>(d->m_recordClientBuffers));
  printf("%scullingMode=%d\n", tag, d->m_cullingMode);
  printf("%suboAlign=%u\n", tag, d->m_uniformBufferOffsetAlignment);
  printf("%sssboAlign=%u\n", tag, d->m_shaderStorageBufferOffsetAlignment);
  printf("%snetwork=%d\n", tag, d->m_networkEnabled);
  printf("%sprofiling=%d\n", tag, d->m_profilingEnabled);
  printf("%sprofiler=%d\n", tag, d->m_profiler.get() != nullptr);
  printf("%sdisableBinaries=%d\n", tag, d->m_disableBinaries);
  printf("%sdisableExtensionList=%s\n", tag, d->m_disableExtensionList.c_str());
  printf("%seglVendor=%s\n", tag, d->m_eglVendor.c_str());
  printf("%segl=%s\n", tag, CTraceConfig::m_hostlibEGLPath.c_str());
  printf("%ses1=%s\n", tag, CTraceConfig::m_hostlibGLESv1Path.c_str());
  printf("%ses2=%s\n", tag, CTraceConfig::m_hostlibGLESv2Path.c_str());
  printf("%scl=%s\n", tag, CTraceConfig::m_hostlibCLPath.c_str());
  fflush(stdout);
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "threads") {
    std::vector<std::thread> threads;
    std::vector<CTraceConfig::Data*> seen(4);
    for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = CTraceConfig::getData(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen)
      if (p != seen[0]) return 3;
    dump("");
    return 0;
  }
  dump("");
  if (mode == "fork") {
    pid_t pid = fork();
    if (pid == 0) {
      dump("child.");
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
  }
  return 0;
}
