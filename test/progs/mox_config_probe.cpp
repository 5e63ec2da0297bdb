// Builds the recorder's configuration in this process and prints what it holds, one
// "key=value" line each after the library's own lines. Arguments:
//   fork       build, fork, and let the child build again (after the parent's lines)
//   threads    four threads ask for the configuration at once
//   overrides  asks each string override getter with two driver strings, then the first again:
//              "GETTER.NAME.1=answer", ".2=", ".again=", and ".same=1" when the first and
//              third answers are the same text at the same address ("(null)" for no answer);
//              then with one buffer that holds the first text and then the second: ".reused="
//              the second answer, ".kept=1" when the first answer still reads as before; and
//              ".allocations=" the allocations made by 200 more questions about both texts
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "trace/core/TraceConfig.h"

// Allocations are counted: an answer built already is found without one.
static std::atomic<size_t> g_allocations{0};

void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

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

static void overrides() {
  using Getter = const char* (*)(uint32_t, const char*);
  const struct {
    const char* name;
    Getter get;
  } getters[] = {{"egl", CTraceConfig::getEGLOverrideString},
                 {"es1", CTraceConfig::getES1OverrideString},
                 {"es2", CTraceConfig::getES2OverrideString},
                 {"es3", CTraceConfig::getES3OverrideString}};
  const struct {
    const char* name;
    uint32_t egl, gl;  // the name of each kind of getter
    const char* first;
    const char* second;
  } names[] = {{"vendor", 0x3053, 0x1F00, "Vendor A", "Vendor B"},
               {"version", 0x3054, 0x1F02, "1.4 A", "1.5 B"},
               {"renderer", 0, 0x1F01, "Renderer A", "Renderer B"},
               {"extensions", 0x3055, 0x1F03, "X_one X_off X_two", "X_three  X_off X_four X_off_not"}};
  auto show = [](const char* s) { return s ? s : "(null)"; };
  for (const auto& g : getters) {
    const bool egl = g.get == CTraceConfig::getEGLOverrideString;
    for (const auto& n : names) {
      const uint32_t name = egl ? n.egl : n.gl;
      if (!name) continue;
      // Copies, so that an answer cannot be the driver's own text.
      const std::string first = n.first, second = n.second;
      const char* a = g.get(name, first.c_str());
      const char* b = g.get(name, second.c_str());
      const char* again = g.get(name, std::string(n.first).c_str());
      printf("%s.%s.1=%s\n", g.name, n.name, show(a));
      printf("%s.%s.2=%s\n", g.name, n.name, show(b));
      printf("%s.%s.again=%s\n", g.name, n.name, show(again));
      printf("%s.%s.same=%d\n", g.name, n.name, a == again);
      // A driver that writes another text where the first stood.
      char reused[96];
      snprintf(reused, sizeof reused, "%s", n.first);
      const char* r1 = g.get(name, reused);
      const std::string r1Text = show(r1);
      snprintf(reused, sizeof reused, "%s", n.second);
      const char* r2 = g.get(name, reused);
      printf("%s.%s.reused=%s\n", g.name, n.name, show(r2));
      printf("%s.%s.kept=%d\n", g.name, n.name, r1Text == show(r1));
      const size_t before = g_allocations.load();
      for (int i = 0; i < 100; ++i) {
        g.get(name, first.c_str());
        g.get(name, reused);
      }
      printf("%s.%s.allocations=%zu\n", g.name, n.name, g_allocations.load() - before);
    }
  }
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "overrides") {
    CTraceConfig::getData();
    overrides();
    return 0;
  }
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
