/*
 * Builds the server record from the command line, brings up the GPU connection and the
 * shared-memory acceptor, and takes it all down again. ServerCreate reads the options first, so a
 * refused option or a help request ends the program before any device is touched; then it
 * connects, configures the scope and opens the acceptor. The SServer record is the shared state:
 * its scope stays null when there is no GPU connection, and the group, counter and timing
 * functions test for that. ServerShutdown undoes the GPU settings while the scope still exists and
 * frees the record last.
 */
#include "Server.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "DataPathSharedMem.h"

// Volatile makes each test in a loop read memory again, so a change made by the signal handler is
// noticed.
volatile bool g_quit = false;

void OnQuitSignal(int) { g_quit = true; }

void RequestQuit() { g_quit = true; }

CDataFromMOXScope::~CDataFromMOXScope() {
  m_streams.clear();
  // Swapping with an empty temporary releases the vector's storage at once, whereas clear() would
  // keep its capacity.
  std::vector<EMOXSSTimingData>().swap(m_timingList);
}

uint32_t FormatTime(char* text, uint32_t& hour, uint32_t& minute, uint32_t& second, bool local) {
  const time_t now = time(nullptr);
  tm parts{};
  // When the time cannot be converted the caller still gets an empty string and zeros, so its
  // outputs are defined in both cases. The buffer must hold 1,024 bytes, the limit given to
  // strftime below.
  if (!(local ? localtime_r(&now, &parts) : gmtime_r(&now, &parts))) {
    text[0] = '\0';
    hour = minute = second = 0;
    return 0;
  }
  hour = uint32_t(parts.tm_hour);
  minute = uint32_t(parts.tm_min);
  second = uint32_t(parts.tm_sec);
  return uint32_t(strftime(text, 1024, "%a, %d %b %Y %T %z", &parts));
}

void ServerPrintUsage(SToPrintf* log) {
  ToPrintf(log, "\nCommand line options\n");
  ToPrintf(log, " -h                    Show this help text.\n");
  ToPrintf(log, " /?                    Show this help text.\n");
  ToPrintf(log, " --disable-hwperf      Disables HWPerf data collection. Useful when an app is using MOXScope.\n");
  ToPrintf(log, " --group=N             Group to switch the hardware to (do not change if not set).\n");
  ToPrintf(log, " --periodic=N          Enable/disable periodic timing events (1).\n");
  ToPrintf(log, " --graphics=N          Enable/disable timing events (1).\n");
  ToPrintf(log, " --qat=N               Time, in seconds, after which to auto-quit (%.1f).\n", -1.0);
  ToPrintf(log, " --port=N              Network port to use (%u).\n", kServerDefaultPort);
  ToPrintf(log, " --sendto=\"N\"          File name or port to send data (use networking if not set).\n");
  ToPrintf(log, " -t=N                  Time, in milliseconds, between counter updates (%u).\n", 5u);
  ToPrintf(log, " -c=N                  Time, in milliseconds, between CPU Load updates (%u).\n", 1u);
  ToPrintf(log, " --pid                 Gather CPU usage data of relevant programs.\n");
  ToPrintf(
      log,
      " --pid=N,M             Gather CPU usage data of relevant programs, in addition track the specified PIDs.\n");
  ToPrintf(log, " --nopid               Disable gathering of per-PID data.\n");
  ToPrintf(log, "Run-time key-presses\n");
  ToPrintf(log, " h                     Show this help text.\n");
  ToPrintf(log, " m                     Send a Mark.\n");
  ToPrintf(log, " q                     Quit.\n");
}

namespace {

// Both strings come from strdup, hence free; null is fine for an option that was not given.
// Whatever else the record points to must be released beforehand, because the pointers go with it.
void FreeRecord(SServer* server) {
  free(server->options.sendTo);
  free(server->options.driver);
  delete server;
}

// The value of the first of the names present; found tells whether any was.
const char* StringOption(const CommandLine& args, const char* const* names, bool& found) {
  // The order of the names decides, not the order on the command line: "-sendto=a --sendto=b"
  // yields "b". The result points into the storage of args, so a caller that keeps it must copy
  // it.
  for (; *names; ++names) {
    const int32_t i = args.Find(*names);
    if (uint32_t(i) != args.GetCount()) {
      found = true;
      return args.GetItems()[i].value;
    }
  }
  found = false;
  return nullptr;
}

bool UintOption(const CommandLine& args, const char* name, const char* alias, uint32_t& out) {
  // The alias is tried when the main name is absent or has no value, so "--port -port=7000" gives
  // 7000.
  return args.GetUint(name, out) || (alias && args.GetUint(alias, out));
}

// "--pid=12,,34": each run of digits is a process id; runs of commas separate them and any
// other character ends the list.
void AddPidList(SPidSet* set, const char* list) {
  const char* p = list;
  // A list must start with a digit: ",12" adds nothing, and "12 34" adds 12 and stops at the
  // space.
  while (*p >= '0' && *p <= '9') {
    PidSetAdd(set, uint32_t(strtol(p, nullptr, 10)));
    while (*p >= '0' && *p <= '9') ++p;
    while (*p == ',') ++p;
  }
}

enum class EOptions { run, help, refused };

// Anything but run ends the program (the message or the usage is printed).
EOptions ReadOptions(SServer* s, CommandLine& args) {
  // The record already holds the defaults, and a getter that finds nothing leaves its target
  // alone, so absent options need no handling here.
  SServerOptions& o = s->options;
  args.GetFlag("-h", o.help);
  args.GetFlag("/?", o.help);

  static const char* const sendToNames[] = {"--sendto", "-sendto", nullptr};
  static const char* const driverNames[] = {"--driver", nullptr};
  struct {
    const char* const* names;
    char** out;
    const char* message;
  } strings[] = {{sendToNames, &o.sendTo, "Invalid value for: --sendto\n"},
                 {driverNames, &o.driver, "Invalid value for: --driver\n"}};
  for (auto& option : strings) {
    bool found = false;
    const char* value = StringOption(args, option.names, found);
    if (!found) continue;
    // Both a bare "--sendto" (null value) and "--sendto=" (empty value) are refused; leaving the
    // option out is fine.
    if (!value || !*value) {
      ToPrintf(s->log, "%s", option.message);
      return EOptions::refused;
    }
    *option.out = strdup(value);
    if (!*option.out) return EOptions::refused;
  }

  // The short spelling is consulted when the long one is absent. The flag must be bare to take
  // effect: "--disable-hwperf=1" sets it to false.
  if (!args.GetFlag("--disable-hwperf", o.disableHWPerf)) args.GetFlag("-disable-hwperf", o.disableHWPerf);
  args.GetFlag("--disable-flex2", o.disableFlex2);
  UintOption(args, "--group", "-group", o.group);

  struct {
    const char* name;
    const char* alias;
    uint8_t* out;
    const char* message;
  } enables[] = {{"--periodic", "-periodic", &o.enables.periodic, "Invalid periodic value (%u), range is %u..%u\n"},
                 {"--graphics", "-graphics", &o.enables.graphics, "Invalid graphics value (%u), range is %u..%u\n"}};
  for (auto& option : enables) {
    uint32_t value = 0;
    if (!UintOption(args, option.name, option.alias, value)) continue;
    // The range is checked on the full 32-bit value, before the narrowing to uint8_t; otherwise
    // 256 would pass as 0.
    if (value > 1) {
      ToPrintf(s->log, option.message, value, 0u, 1u);
      return EOptions::refused;
    }
    *option.out = uint8_t(value);
  }

  args.GetFloat("--qat", o.quitAfter);
  UintOption(args, "--port", "-port", o.port);
  args.GetUint("-t", o.counterPeriodMs);
  args.GetUint("-c", o.cpuPeriodMs);
  static const char kPeriodMessage[] = "Invalid millisecond value (%u), range is %u..%u\n";
  // Checked after both reads, so the defaults go through the same test. The counter period may be
  // 0, while the CPU period must be at least 1.
  if (o.counterPeriodMs > kServerMaxPeriodMs) {
    ToPrintf(s->log, kPeriodMessage, o.counterPeriodMs, 0u, kServerMaxPeriodMs);
    return EOptions::refused;
  }
  if (o.cpuPeriodMs < 1 || o.cpuPeriodMs > kServerMaxPeriodMs) {
    ToPrintf(s->log, kPeriodMessage, o.cpuPeriodMs, 1u, kServerMaxPeriodMs);
    return EOptions::refused;
  }

  bool bare = false;
  // The return value counts here, not the flag: any form of "--nopid", even with a value, leaves
  // the process set null.
  if (!args.GetFlag("--nopid", bare)) {
    s->pids = PidSetCreate();
    static const char* const pidNames[] = {"--pid", "-pid", nullptr};
    bool found = false;
    const char* list = StringOption(args, pidNames, found);
    // A bare "--pid" has a null list and so ends up with the same set as giving no option at all.
    if (list) AddPidList(s->pids, list);
  }
  // Help comes after the checks, so an invalid value alongside "-h" is reported as refused
  // instead.
  if (o.help) {
    ServerPrintUsage(s->log);
    return EOptions::help;
  }
  return EOptions::run;
}

// "%u.%u.%u.%u" of four parts, into a 32-byte text.
void DottedText(char (&text)[32], const unsigned parts[4]) {
  snprintf(text, sizeof text, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
}

const char* InitialiseErrorText(uint32_t result) {
  switch (result) {
    // ConnectScope uses 1 when the scope object itself could not be allocated.
    case 1:
      return "out of memory";
    case MOXSCOPEEX_NO_LIBRARY:
      return "driver support not found";
    case MOXSCOPEEX_NO_ENTRIES:
      return "driver support insufficient";
    case MOXSCOPEEX_NO_CONNECTION:
      return "driver support initialisation failed";
    case MOXSCOPEEX_NO_INFO:
      return "driver support query info failed";
    default:
      return "unknown";
  }
}

// Connects to the GPU and reports the device; scope stays null when that fails.
void ConnectScope(SServer* s) {
  CDataFromMOXScope* scope = new (std::nothrow) CDataFromMOXScope();
  // The flex2 setting is stored by the comma expression before initialisation runs, so it is
  // already in place during that call.
  const uint32_t result =
      scope ? (scope->m_disableFlex2 = s->options.disableFlex2, scope->MOXScopeExInitialise(s->options.driver)) : 1u;
  if (result != MOXSCOPEEX_OK) {
    ToPrintf(s->log, "Error: failed to initialise services connection (%s).\n", InitialiseErrorText(result));
    delete scope;
    ToPrintf(s->log, "%s", kServerNotConnected);
    return;
  }
  s->scope = scope;
  scope->MOXScopeExGetInfo(&scope->m_info);
  if (const uint32_t v = scope->m_driverVersion) {
    const unsigned digits[4] = {(v / 1000) % 10, (v / 100) % 10, (v / 10) % 10, v % 10};
    DottedText(scope->m_driverVersionText, digits);
  }
  if (const uint32_t r = scope->m_coreRevision) {
    const unsigned bytes[4] = {r >> 24, (r >> 16) & 0xFF, (r >> 8) & 0xFF, r & 0xFF};
    DottedText(scope->m_coreRevisionText, bytes);
  }
  // The label turns to capitals when the two version texts differ; if either is empty there is
  // nothing to compare and the normal label is used.
  const bool differ = scope->m_driverVersionText[0] && scope->m_coreRevisionText[0] &&
                      strcasecmp(scope->m_driverVersionText, scope->m_coreRevisionText) != 0;
  ToPrintf(s->log, differ ? "* DRIVER BUILD:       %s\n" : "* Driver build:       %s\n",
           scope->m_driverBuild ? scope->m_driverBuild : "");
  char text[1024] = "";
  if (scope->m_counterGenHW) {
    CounterGenDeviceVariant(text, sizeof text, scope->m_counterGenHW->GetHWName(), scope->m_coreCount);
    ToPrintf(s->log, "* Device Variant:     %s\n", text);
    text[0] = '\0';
    CounterGenDeviceSeries(text, sizeof text, scope->m_counterGenHW->GetHWName());
    ToPrintf(s->log, "* Device Series:      %s\n", text);
  }
}

// Start-up settings of a new GPU connection.
void ConfigureScope(SServer* s) {
  CDataFromMOXScope* scope = s->scope;
  // No GUI is connected yet during start-up, so ServerSetGroup changes the group without sending a
  // counter list.
  ServerSetGroup(s, s->options.group);
  // SetTimingEnables builds its word from the scope's copy, so the options must be copied over
  // first.
  scope->m_enables = s->options.enables;
  if (!SetTimingEnables(s)) ToPrintf(s->log, "Failed to enable timing.\n");
  if (scope->m_pfnSetCustomCounters) {
    unsigned count = 0;
    const EMOXSSCustomCounters* list = scope->m_counterGenHW ? scope->m_counterGenHW->GetGroupCustom(count) : nullptr;
    if (scope->m_pfnSetCustomCounters(scope->m_connection, list, count) == 0)
      ToPrintf(s->log, "Failed to set default custom counters\n");
  }
  // The timing list is filled when records are the sole way to read timing data; with a stream or
  // packet reader present it stays empty.
  if (!scope->m_pfnReadStream && !scope->m_pfnReadTimingPackets && scope->m_pfnReadTimingRecords)
    scope->m_timingList = {EMOXSSTimingData(5300), EMOXSSTimingData(2), EMOXSSTimingData(0), EMOXSSTimingData(1)};
  scope->m_streams = {{MOXSS_STREAM_1000, 0}, {MOXSS_STREAM_2000, 0}};
  if (scope->m_flags & MOXSCOPEEX_FLAG_CAP_BIT3) scope->m_streams[MOXSS_STREAM_3000] = 0;
}

}  // namespace

SServer* ServerCreate(SSystemLoad* system, SToPrintf* log, CommandLine& args, const char* osText, bool* refused) {
  // Cleared up front so that a null return for help can be told from one for a refused option.
  if (refused) *refused = false;
  SServer* s = new (std::nothrow) SServer();
  if (!s) {
    if (refused) *refused = true;
    return nullptr;
  }
  s->system = system;
  s->log = log;
  // Only the pointer is kept, so the text must outlive the server.
  s->osText = osText;
  s->pid = uint32_t(getpid());
  s->time = MOXTimeAlloc();

  ToPrintf(log, "%s %u-bits - Build %s.\n", kServerName, kServerBits, kServerBuild);
  ToPrintf(log, "* OS:                 %s\n", osText);
  char utc[1024], local[1024];
  uint32_t uh, um, us, lh, lm, ls;
  FormatTime(utc, uh, um, us, false);
  FormatTime(local, lh, lm, ls, true);
  ToPrintf(log, "* Time (local):       %s (%02d:%02d:%02d)\n", local, int(lh), int(lm), int(ls));
  ToPrintf(log, "* Time (UTC):         %s (%02d:%02d:%02d)\n", utc, int(uh), int(um), int(us));

  const EOptions options = ReadOptions(s, args);
  if (options != EOptions::run) {
    if (refused) *refused = options == EOptions::refused;
    PidSetFree(s->pids);
    FreeRecord(s);
    return nullptr;
  }

  if (s->options.disableHWPerf)
    ToPrintf(log, "%s", kServerNotConnected);
  else
    ConnectScope(s);
  if (s->scope) ConfigureScope(s);

  CDataPathHerdSharedMem2* acceptor = new (std::nothrow) CDataPathHerdSharedMem2(log);
  // A failed acceptor is not fatal: the count stays 0 and the server runs without in-application
  // clients.
  if (acceptor && acceptor->initialise(kServerAppLibName)) {
    s->acceptors[0] = acceptor;
    s->acceptorCount = 1;
  } else {
    ToPrintf(log, "AppLib server 2 initialisation failed\n");
    delete acceptor;
  }

  PidSetAdd(s->pids, s->pid);
  s->clients = nullptr;
  s->nextClientId = 0;
  s->startTime = MOXTimeGetUS(s->time);
  s->paceSlot = 0;
  return s;
}

void ServerShutdown(SServer* s) {
  if (!s) return;
  MOXTimeFree(s->time);
  s->time = nullptr;
  PidSetFree(s->pids);
  s->pids = nullptr;
  // Custom counters and timing are switched off and pending timing data discarded through the
  // scope, so this has to come before the scope is deleted.
  if (CDataFromMOXScope* scope = s->scope) {
    if (scope->m_pfnSetCustomCounters && scope->m_pfnSetCustomCounters(scope->m_connection, nullptr, 0) == 0)
      ToPrintf(s->log, "Failed to disable custom counters\n");
    scope->m_enables = SMOXScopeEnables{0, 0};
    if (!SetTimingEnables(s)) ToPrintf(s->log, "Failed to disable timing.\n");
    scope->MOXScopeExDiscardTimingData();
  }
  ToPrintf(s->log, "\nQuit!\n");
  delete s->scope;
  s->scope = nullptr;
  if (s->clients) {
    ToPrintf(s->log, "Closing MOXScope connections... ");
    while (SAppLibClient* client = s->clients) {
      // The head moves on before the client is freed, since its next pointer is gone afterwards.
      // The closing notice is sent while the link still exists, and its result is ignored because
      // the link is deleted either way.
      s->clients = client->next;
      if (client->link) DataPathSendBlockDescription(*client->link, eRcClosed, 0);
      delete client->link;
      delete client;
    }
    ToPrintf(s->log, "done.\n");
  }
  while (s->acceptorCount > 0) {
    // A reference to the slot, so that setting it to null below clears the record's entry.
    // Acceptors go in reverse order of their index.
    CDataPathHerd*& acceptor = s->acceptors[--s->acceptorCount];
    acceptor->shutdown();
    delete acceptor;
    acceptor = nullptr;
  }
  FreeRecord(s);
}

bool ServerSendCounterList(SServer* s) {
  // False means the list could not be sent, which callers take as a failed GUI connection.
  if (!s->scope || !s->sendLink) return false;
  uint32_t count = 0;
  const uint32_t* ids = s->scope->MOXScopeExGetCountersArray(count);
  return DataPathSenduintarray(*s->sendLink, eRcHWCounterList, count, ids);
}

bool ServerSetGroup(SServer* s, uint32_t group) {
  CDataFromMOXScope* scope = s->scope;
  if (!scope) return true;
  // A bad group is logged but returns true, so a wrong number does not end the GUI connection;
  // false is left for a failed send of the counter list.
  if (!scope->m_counterGenHW || group >= scope->m_counterGenHW->GetGroupNum()) {
    ToPrintf(s->log, "Invalid group: %u\n", group);
    return true;
  }
  bool done = false;
  // With a commit entry present the group is expanded into its counter sources and set from those.
  // Otherwise the driver selects it by number, and the active group has to be recorded here.
  if (scope->m_pfnCommitBlocks || scope->m_pfnCommitExtended) {
    unsigned count = 0;
    const unsigned* sources = scope->m_counterGenHW->GetGroup(count, group);
    done = scope->MOXScopeExSetAbstractGroup(sources, count);
  } else if (scope->m_pfnSelectGroup) {
    done = scope->m_pfnSelectGroup(scope->m_connection, group) != 0;
    if (done) scope->m_activeGroup = int32_t(group);
  }
  if (!done) {
    ToPrintf(s->log, "Failed to set group to %u\n", group);
    return true;
  }
  // Changing the group changes the counters, so a connected GUI is sent the new list.
  return s->connected ? ServerSendCounterList(s) : true;
}

bool SetTimingEnables(SServer* s) {
  CDataFromMOXScope* scope = s->scope;
  if (!scope || !scope->m_pfnSetTimingEnables) return false;
  const SMOXScopeEnables& e = scope->m_enables;
  // The base bits are added when at least one kind of event is on; with both off the word is 0,
  // which is what shutdown sends.
  const uint32_t word = (e.periodic || e.graphics) ? MOXSS_TIMING_BASE | (e.periodic ? MOXSS_TIMING_PERIODIC : 0u) |
                                                         (e.graphics ? MOXSS_TIMING_GRAPHICS : 0u)
                                                   : 0u;
  return scope->m_pfnSetTimingEnables(scope->m_connection, word) != 0;
}
