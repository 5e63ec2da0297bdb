// MOXPerfServer: streams GPU timing data, the board's load and the blocks of in-application
// clients to the tuning GUI.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "OSFuncs.h"
#include "Server.h"

namespace {

// The first line of the kernel's version text, or "Linux".
void ReadOSText(char (&text)[4096]) {
  strcpy(text, "Linux");
  FILE* file = fopen("/proc/version", "r");
  if (!file) return;
  if (!fgets(text, sizeof text, file)) strcpy(text, "Linux");
  fclose(file);
  text[strcspn(text, "\r\n")] = '\0';
}

void WarnIfSystraceEnabled(SToPrintf* log) {
  FILE* file = fopen("/sys/kernel/debugs/mox/gpu_tracing_on", "r");
  if (!file) return;
  if (fgetc(file) != '0') ToPrintf(log, "Warning: Systrace is enabled.\n");
  fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  SToPrintf* log = nullptr;
  CommandLine args(argc, argv);
  static char osText[4096];
  ReadOSText(osText);

  SSystemLoad system{};
  bool refused = false;
  SServer* server = ServerCreate(&system, log, args, osText, &refused);
  // Help ends the run normally; a refused option is a failed start.
  if (!server) return refused ? 1 : 0;

  const uint32_t cpuCount = OS::getCPUCount();
  const long ticks = sysconf(_SC_CLK_TCK);
  if (!SystemLoadInit(system, uint32_t(getpagesize()), ticks > 0 ? uint32_t(ticks) : 100u, cpuCount)) {
    ServerShutdown(server);
    return 1;
  }
  ToPrintf(log, "* Processor count:    %u\n", cpuCount);

  WarnIfSystraceEnabled(log);

  signal(SIGTERM, OnQuitSignal);
  signal(SIGQUIT, OnQuitSignal);
  signal(SIGINT, OnQuitSignal);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);

  if (setpriority(PRIO_PROCESS, 0, -20) != 0)
    ToPrintf(log, "Failed to set process priority (may need to be super-user).\n");

  // No listener or output file: the run failed, whatever was printed.
  const bool served = ServerRun(server);

  ServerShutdown(server);
  SystemLoadRelease(system);
  fflush(stdout);
  return served ? 0 : 1;
}
