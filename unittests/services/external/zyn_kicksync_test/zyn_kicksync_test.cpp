// Kick-sync test: kick-sync commands carrying dev var updates, chained per context through
// accumulated fences; at the end every fence must have signalled and every dev var must hold the
// last value written to it.
#include <errno.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "srv_unittest_utils.h"
#include "zek_um.h"

// The path the ERROR EXIT lines name.
#define KICKSYNC_SOURCE "unittests/services/external/zyn_kicksync_test/zyn_kicksync_test"

namespace {

// Runs one or more loops that each create fresh contexts, submit commands to them, check the
// outcome and release them. ParseOptions fills the settings in g_sState, which the later steps
// share. SubmitCommand picks dev vars of the current context, records the values it asks for,
// kicks the command, merges the returned fence into the context's accumulated one and chooses the
// next context. VerifyFences must run before VerifyDevVars, because the recorded values are only
// due once the fences have signalled. A failed driver check aborts at once, while a wrong final
// value only marks the run as failed.
const uint32_t kMaxSyncCheckpointsPerFence = 32;
const uint32_t kFenceTimeoutMs = 10000;
// Used only by WaitForCommandFence, whose second wait is five times as long as its first;
// VerifyFences waits once, with the shorter limit.
const uint32_t kFenceRetryTimeoutMs = 50000;
// 30 s in microseconds, the unit of MOXSRVClockus, shared by all updates of one command rather
// than granted to each.
const uint32_t kDevVarTimeoutUs = 30000000;

// What one context owns during one loop: InitialiseContext fills it and ReleaseContext empties it,
// so the next loop starts with new dev vars.
struct SContext {
  ZYN_KICKSYNC_CONTEXT hKickSyncContext;
  MOXSRV_DEVVAR_CONTEXT hDevVarContext;
  MOXSRV_DEVVAR* papsDevVars;
  // Parallel to papsDevVars: entry i is the last value SubmitCommand asked for on dev var i, or 0
  // if it was never used.
  uint32_t* paui32LastUpdateValue;
  // Where the next command starts taking dev vars; the modulo in SubmitCommand keeps it below
  // ui32NumDevVarsPerContext.
  uint32_t ui32NextDevVar;
  // Stands for the commands submitted to this context so far in the loop; MOXSRV_NO_FENCE before
  // the first.
  MOXSRV_FENCE hAccumulatedFence;
};

// With these defaults a loop sends 32 commands of 3 updates, 96 in all, so each of the 2 contexts
// gets 48 and each of its 16 dev vars is written 3 times.
struct SConfig {
  bool bVerbose = false;
  uint32_t ui32NumContexts = 2;
  uint32_t ui32NumDevVarsPerContext = 16;
  uint32_t ui32NumLoops = 1;
  uint32_t ui32FirstUpdateValue = 1;
  uint32_t ui32NumDevVarsPerCommand = 3;
  uint32_t ui32NumCommandsPerLoop = 32;
  bool bVerifyEveryCommand = false;
  uint32_t ui32DelayMs = 0;
  bool bRandom = false;
  // Taken from the clock at program start, so runs with -r differ. Passing the printed value to
  // -seed, with the other options unchanged, repeats the draws.
  uint32_t ui32Seed = static_cast<uint32_t>(time(nullptr));
  uint32_t ui32WaitCount = 40;  // parsed and kept; the dev var wait is bounded by time
  bool bSync = true;
};

// The program's one file-level state.
struct SState {
  SConfig sConfig;
  MOXSRV_CONNECTION hConnection = nullptr;
  MOXSRV_DEVMEMCONTEXT hMemContext = nullptr;
  MOXSRV_EVENT hGlobalEvent = nullptr;
  SContext* pasContexts = nullptr;
  // Next value outside random mode. It runs on across commands, contexts and loops: with the
  // default counts, loop 1 writes 1 to 96 and loop 2 starts at 97.
  uint32_t ui32NextUpdateValue = 0;
  uint32_t ui32CurrentContext = 0;
  // Never cleared, so a mismatch in an early loop still fails a run whose later loops pass.
  bool bFailed = false;
};
SState g_sState;

// OPT_COUNT must stay last: it sizes the option table and doubles as the id meaning that no table
// option was recognised.
enum EOption : uint32_t {
  OPT_VERBOSE,
  OPT_NUM_CONTEXTS,
  OPT_DEVVARS_PER_CONTEXT,
  OPT_LOOPS,
  OPT_DEVVARS_PER_COMMAND,
  OPT_FIRST_VALUE,
  OPT_COMMANDS,
  OPT_VERIFY,
  OPT_DELAY,
  OPT_RANDOM,
  OPT_SEED,
  OPT_WAIT,
  OPT_NOSYNC,
  OPT_COUNT
};

// A new option needs an enum value before OPT_COUNT, a row here and a case in ParseOptions. A
// forgotten row would leave a zeroed one with a null name at the end.
const sutu_option g_asOptions[OPT_COUNT] = {
    {"-v", OPT_VERBOSE, "\t", "Enable verbose output"},
    {"-nc", OPT_NUM_CONTEXTS, "{n}\t", "Number of contexts"},
    {"-ndvctx", OPT_DEVVARS_PER_CONTEXT, "{n}\t", "Number of Dev Vars to allocate per context"},
    {"-loop", OPT_LOOPS, "{n}\t", "Number of loops of the test. The dev var contexts are freed at the end of each loop."},
    {"-ndvcmd", OPT_DEVVARS_PER_COMMAND, "{n}\t", "Number of dev var updates to attach to each command"},
    {"-val", OPT_FIRST_VALUE, "{n}\t", "First dev var update value"},
    {"-n", OPT_COMMANDS, "{n}\t", "Number of commands per loop"},
    {"-ver", OPT_VERIFY, "\t",
     "Verify every command (waits for successful dev var updates after each command submission). Otherwise the test "
     "only verifies the final value for each dev var in each context"},
    {"-d", OPT_DELAY, "{n}\t", "Delay in milliseconds between submitting commands"},
    {"-r", OPT_RANDOM, "\t",
     "Enable randomness: the order in which contexts are used, the order of dev vars within each context, the number "
     "of dev vars attached to each command (up to the -ndvcmd value), the update values of dev vars and the delay "
     "between commands (up to the -d value)"},
    {"-seed", OPT_SEED, "{n}\t", "Seed for randomness"},
    {"-wait", OPT_WAIT, "{n}\t", "Number of times to wait for a dev var to reach its expected value"},
    {"-nosync", OPT_NOSYNC, "\t", "If specified, each KickSync kick does not wait for the previous to signal completion"},
};

[[noreturn]] void ErrorExit(const char* pszName, unsigned uLine) {
  printf("%s: %s:%u ERROR EXIT\n", pszName, KICKSYNC_SOURCE, uLine);
  // abort need not flush stdio buffers, so without this the diagnosis could be lost when output
  // goes to a file or pipe.
  fflush(stdout);
  abort();
}

// Allocation failures end the test where they happen.
#define CHECK_ALLOCATION(function, pointer, name)                                                              \
  do {                                                                                                          \
    if (!(pointer)) {                                                                                           \
      printf("(%s:%u) Test Memory Allocation FAILED (%s == %p)\n", KICKSYNC_SOURCE, __LINE__, name,            \
             static_cast<const void*>(pointer));                                                                \
      ErrorExit(function, __LINE__);                                                                            \
    }                                                                                                           \
  } while (0)

// Decimal, or hexadecimal with an "0x"-style prefix; -1 reads as 0. Values beyond 32 bits are
// refused rather than truncated.
uint32_t GetUnsignedIntArg(const char* pszText) {
  // "0x1F" reads as 31. The length test keeps a bare "0x" out of the hexadecimal path; it reads as
  // decimal 0.
  bool bHex = strlen(pszText) > 2 && pszText[1] == 'x';
  const char* p = pszText;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool bNegative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  char* pszEnd = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // refuse a good number.
  errno = 0;
  unsigned long long ullValue = 0;
  bool bRead = false;
  // strtoull would accept a second sign or blanks here; a digit must follow.
  if ((bHex && isxdigit(static_cast<unsigned char>(*p))) || (!bHex && isdigit(static_cast<unsigned char>(*p)))) {
    ullValue = strtoull(p, &pszEnd, bHex ? 16 : 10);
    bRead = pszEnd != p && errno != ERANGE && ullValue <= 0xFFFFFFFFull;
  }
  if (!bRead) {
    printf("Failed to parse command line argument \"%s\" as unsigned integer\n", pszText);
    ErrorExit("GetUnsignedIntArg", __LINE__);
  }
  uint32_t ui32Value = static_cast<uint32_t>(ullValue);
  // Negative numbers wrap modulo 2^32, so "-5" becomes 4294967291.
  if (bNegative) ui32Value = 0u - ui32Value;
  // 4294967295 typed in full gives 0 as well. As the maximum is never returned, the counting loops
  // up to a parsed limit can end, and ui32DelayMs + 1 cannot wrap to a zero divisor.
  return ui32Value == 0xFFFFFFFFu ? 0 : ui32Value;
}

// Reads the arguments once and compares the settings with each other only after the loop, since
// options may come in any order. A repeated option keeps its last value.
void ParseOptions(int argc, char** argv) {
  SConfig& c = g_sState.sConfig;
  bool bDeviceNumberNext = false;
  for (int i = 1; i < argc; ++i) {
    uint32_t ui32Id = OPT_COUNT;
    // This also gets the device number, which the helper consumes; the texts fetched by Value()
    // are stepped over and never reach it.
    sutu_parse_option(argv[0], argv[i], g_asOptions, OPT_COUNT, &ui32Id);
    // The device number is no table option, so its id stays OPT_COUNT; without this skip it would
    // fall into the default case and end the program.
    if (bDeviceNumberNext) {
      bDeviceNumberNext = false;
      continue;
    }
    if (strcmp(argv[i], "-device") == 0) {
      bDeviceNumberNext = true;
      continue;
    }
    // A value option at the end reads the empty text, which fails to parse.
    auto Value = [&]() { return GetUnsignedIntArg(i + 1 < argc ? argv[++i] : ""); };
    switch (ui32Id) {
      case OPT_VERBOSE: c.bVerbose = true; break;
      case OPT_NUM_CONTEXTS: c.ui32NumContexts = Value(); break;
      case OPT_DEVVARS_PER_CONTEXT:
        c.ui32NumDevVarsPerContext = Value();
        // Only a warning: -ndvctx 40 is reported and still used.
        if (c.ui32NumDevVarsPerContext > kMaxSyncCheckpointsPerFence - 1)
          printf("Warning: num dev vars per context(%d) > MAX_SYNC_CHECKPOINTS_PER_FENCE-1(%d)\n",
                 static_cast<int>(c.ui32NumDevVarsPerContext), static_cast<int>(kMaxSyncCheckpointsPerFence - 1));
        break;
      case OPT_LOOPS: c.ui32NumLoops = Value(); break;
      case OPT_DEVVARS_PER_COMMAND: c.ui32NumDevVarsPerCommand = Value(); break;
      case OPT_FIRST_VALUE: c.ui32FirstUpdateValue = Value(); break;
      case OPT_COMMANDS: c.ui32NumCommandsPerLoop = Value(); break;
      case OPT_VERIFY: c.bVerifyEveryCommand = true; break;
      case OPT_DELAY: c.ui32DelayMs = Value(); break;
      case OPT_RANDOM: c.bRandom = true; break;
      case OPT_SEED: c.ui32Seed = Value(); break;
      case OPT_WAIT: c.ui32WaitCount = Value(); break;
      case OPT_NOSYNC:
        c.bSync = false;
        printf("No syncs between kicks (each KickSync does not wait for previous KickSync)\n");
        break;
      default:
        printf("Error parsing command line args\n");
        ErrorExit("ParseOptions", __LINE__);
    }
  }
  // Zero, which also results from typing -1, becomes one for these three counts. The number of
  // contexts is a divisor in SubmitCommand and must not stay 0.
  if (c.ui32NumContexts == 0) c.ui32NumContexts = 1;
  if (c.ui32NumLoops == 0) c.ui32NumLoops = 1;
  if (c.ui32NumCommandsPerLoop == 0) c.ui32NumCommandsPerLoop = 1;

  // An update to 0 could not be told from a dev var that was never written.
  if (c.ui32FirstUpdateValue == 0) {
    printf("Error: FirstUpdateValue of zero is not possible as dev var values initialise to zero\n");
    ErrorExit("ParseOptions", __LINE__);
  }
  // Under -r this count is the upper limit of the draw, so one check here covers every command.
  if (c.ui32NumDevVarsPerCommand > MOXSRV_MAX_DEV_VARS) {
    printf("Error: Num dev vars per command must be less than or equal to MOXSRV_MAX_DEV_VARS(%u)\n",
           MOXSRV_MAX_DEV_VARS);
    ErrorExit("ParseOptions", __LINE__);
  }
  // Keeps the dev vars within one command distinct, since SubmitCommand takes them consecutively
  // and wraps around. Typing only -ndvctx 2 is refused, because the default command needs 3.
  if (c.ui32NumDevVarsPerContext < c.ui32NumDevVarsPerCommand) {
    printf("Error: Num dev vars per context (%u) must be greater than or equal to num dev vars per command (%u)\n",
           c.ui32NumDevVarsPerContext, c.ui32NumDevVarsPerCommand);
    ErrorExit("ParseOptions", __LINE__);
  }
}

// Shows the settings as ParseOptions left them, so a count typed as 0 appears as 1. The seed is
// printed only when random draws use it.
void PrintConfiguration() {
  const SConfig& c = g_sState.sConfig;
  auto YN = [](bool b) { return b ? 'Y' : 'N'; };
  printf("zyn_kicksync_test test configuration:\n");
  printf("Verbose: %c\n", YN(c.bVerbose));
  printf("Num contexts: %u\n", c.ui32NumContexts);
  printf("Num dev vars per context: %u\n", c.ui32NumDevVarsPerContext);
  printf("Num loops: %u\n", c.ui32NumLoops);
  printf("Sync first value: 0x%08X\n", c.ui32FirstUpdateValue);
  printf("Num dev vars per command: %u\n", c.ui32NumDevVarsPerCommand);
  printf("Num commands per loop: %u\n", c.ui32NumCommandsPerLoop);
  printf("Verify every command: %c\n", YN(c.bVerifyEveryCommand));
  printf("Delay (ms): %u\n", c.ui32DelayMs);
  printf("Random: %c\n", YN(c.bRandom));
  if (c.bRandom) printf("Random seed: %u\n", c.ui32Seed);
}

// Called for each context at the start of every loop. Any failure ends the program, so there is no
// partial clean-up to do here.
void InitialiseContext(SContext* psContext) {
  const uint32_t n = g_sState.sConfig.ui32NumDevVarsPerContext;
  sutu_fail_if_error_quietI(ZYNCreateKickSyncContext(g_sState.hConnection, g_sState.hMemContext, 0, 0x53,
                                                     &psContext->hKickSyncContext));
  sutu_fail_if_error_quietI(MOXSRVDevVarContextCreate(g_sState.hConnection, &psContext->hDevVarContext));
  // One element at least, so an empty context is not taken for a failed allocation.
  psContext->papsDevVars = static_cast<MOXSRV_DEVVAR*>(calloc(n ? n : 1, sizeof(MOXSRV_DEVVAR)));
  CHECK_ALLOCATION("InitialiseContext", psContext->papsDevVars, "psContext->papsDevVars");
  // The zeros match the starting value of the dev vars, so one that no command touches still
  // passes VerifyDevVars.
  psContext->paui32LastUpdateValue = static_cast<uint32_t*>(calloc(n ? n : 1, sizeof(uint32_t)));
  CHECK_ALLOCATION("InitialiseContext", psContext->paui32LastUpdateValue, "psContext->paui32LastUpdateValue");
  for (uint32_t i = 0; i < n; ++i)
    sutu_fail_if_error_quietI(
        MOXSRVDevVarAllocI(psContext->hDevVarContext, &psContext->papsDevVars[i], 0, "kicksync_test"));
  psContext->ui32NextDevVar = 0;
  psContext->hAccumulatedFence = MOXSRV_NO_FENCE;
}

// Undoes InitialiseContext, normally after VerifyFences has seen the context's work complete. Dev
// vars are freed before the dev var context they were allocated from.
void ReleaseContext(SContext* psContext) {
  if (psContext->hAccumulatedFence != MOXSRV_NO_FENCE) {
    traced_fence_destroy(g_sState.hConnection, psContext->hAccumulatedFence);
    psContext->hAccumulatedFence = MOXSRV_NO_FENCE;
  }
  for (uint32_t i = 0; i < g_sState.sConfig.ui32NumDevVarsPerContext; ++i) MOXSRVDevVarFree(psContext->papsDevVars[i]);
  free(psContext->papsDevVars);
  free(psContext->paui32LastUpdateValue);
  psContext->papsDevVars = nullptr;
  psContext->paui32LastUpdateValue = nullptr;
  MOXSRVDevVarContextDestroy(psContext->hDevVarContext);
  ZYNDestroyKickSyncContext(g_sState.hConnection, psContext->hKickSyncContext);
}

// After a time-out: tell the driver, give it time, and wait once more.
void ReportFenceTimeout() {
  MOXSRVClientEvent(0, g_sState.hConnection, nullptr);
  sutu_wait_ms(5000);
  MOXSRVClientEvent(0, g_sState.hConnection, nullptr);
}

// Waits for everything submitted to this context so far, not just the last command, because the
// fence is the accumulated one. A fence that never signals takes 10 s, a 5 s pause, 50 s and
// another 5 s pause before the program aborts.
void WaitForCommandFence(SContext* psContext, uint32_t ui32ContextIndex) {
  const bool v = g_sState.sConfig.bVerbose;
  if (v) {
    printf("Waiting for command to complete\n");
    printf("Waiting on pasContexts[%d].hAccumulatedFence (%d)\n", static_cast<int>(ui32ContextIndex),
           psContext->hAccumulatedFence);
  }
  time_t tStart = time(nullptr);
  MOXSRV_ERROR eResult = traced_fence_wait(g_sState.hConnection, psContext->hAccumulatedFence, kFenceTimeoutMs);
  time_t tEnd = time(nullptr);
  if (eResult == MOXSRV_ERROR_TIMEOUT) {
    // ctime reuses one buffer: print the two times apart.
    printf("MOXSRVFenceWait timed out. Start %s", ctime(&tStart));
    printf(", End %s", ctime(&tEnd));
    ReportFenceTimeout();
    // The second result replaces the first, so a fence that signals late lets the test go on.
    eResult = traced_fence_wait(g_sState.hConnection, psContext->hAccumulatedFence, kFenceRetryTimeoutMs);
    if (eResult == MOXSRV_ERROR_TIMEOUT) {
      printf("MOXSRVFenceWait retry timed out.");
      ReportFenceTimeout();
    }
  }
  // Errors other than a time-out skip the retry and arrive here directly.
  sutu_fail_if_error_quietI(eResult);
}

// Polls each update of the command until its dev var holds the requested value, sleeping on the
// global event between reads. A time-out is printed and the wait moves on to the next update;
// bFailed is left to VerifyDevVars.
void WaitForDevVars(const ZYN_KICKSYNC_COMMAND& sCommand) {
  const bool v = g_sState.sConfig.bVerbose;
  if (v) printf("Waiting on %u dev var updates\n", sCommand.ui32NumDevVars);
  // Read once for the whole command: after the limit has passed, a further dev var still short of
  // its value gets one event wait before it is given up too.
  uint32_t ui32Start = MOXSRVClockus();
  for (uint32_t i = 0; i < sCommand.ui32NumDevVars; ++i) {
    const MOXSRV_DEVVAR_UPDATE& u = sCommand.asDevVarUpdates[i];
    // Exact equality works because this runs before the next command is submitted, so no newer
    // value can replace the awaited one.
    while (MOXSRVDevVarGet(u.psDevVar) != u.ui32UpdateValue) {
      MOXSRVEventObjectWait(g_sState.hConnection, g_sState.hGlobalEvent);
      // Reading again after the event lets an update that arrived during the wait count as
      // success, even past the time limit.
      uint32_t ui32Current = MOXSRVDevVarGet(u.psDevVar);
      if (ui32Current == u.ui32UpdateValue) break;
      uint32_t ui32Now = MOXSRVClockus();
      // The 32-bit microsecond clock wraps about every 71.6 minutes; the second branch covers a
      // wrap between the two readings.
      uint32_t ui32Elapsed = ui32Now >= ui32Start ? ui32Now - ui32Start : (0xFFFFFFFFu - ui32Start) + ui32Now;
      if (ui32Elapsed > kDevVarTimeoutUs) {
        MOXSRVDebugPrintf(2, "", __LINE__,
                          "%s: ****** timeout ***** dev var failed to complete, actual value %d, required value %d",
                          "WaitForDevVars", static_cast<int>(ui32Current), static_cast<int>(u.ui32UpdateValue));
        break;
      }
    }
  }
  if (v) printf("OK\n");
}

// Builds, kicks and records one command on the current context. ui32Command serves only the
// progress output; the context comes from g_sState.
void SubmitCommand(uint32_t ui32Command) {
  const SConfig& c = g_sState.sConfig;
  const bool v = c.bVerbose;
  const uint32_t ui32Index = g_sState.ui32CurrentContext;
  SContext* psContext = &g_sState.pasContexts[ui32Index];
  if (v) printf("Command %u/%u (context %u, JobID %u)\n", ui32Command, c.ui32NumCommandsPerLoop, ui32Index, 0u);

  uint32_t ui32N = c.ui32NumDevVarsPerCommand;
  // An empty range has nothing to draw from.
  if (c.bRandom && c.ui32NumDevVarsPerContext != 0 && c.ui32NumDevVarsPerCommand != 0) {
    // Random mode jumps to any dev var as the start, but the command still takes consecutive ones
    // from there.
    psContext->ui32NextDevVar = static_cast<uint32_t>(rand()) % c.ui32NumDevVarsPerContext;
    // Draws 1 to ui32NumDevVarsPerCommand, so with 3 the remainder 0 to 2 gives 1 to 3 updates and
    // never an empty command.
    ui32N = static_cast<uint32_t>(rand()) % c.ui32NumDevVarsPerCommand + 1;
  }

  ZYN_KICKSYNC_COMMAND sKickSyncCommand;
  memset(&sKickSyncCommand, 0, sizeof sKickSyncCommand);
  // With the defaults, command 1 writes 1, 2, 3 to dev vars 0 to 2 of context 0, command 2 writes
  // 4, 5, 6 in context 1, and command 3 returns to context 0 with 7, 8, 9 on dev vars 3 to 5.
  for (uint32_t u = 0; u < ui32N; ++u) {
    const uint32_t i = psContext->ui32NextDevVar;
    uint32_t ui32Value;
    // A random value is redrawn while it equals the last one for this dev var, otherwise a lost
    // update would go unnoticed. This also rules out 0 for the first write.
    if (c.bRandom) {
      do {
        ui32Value = static_cast<uint32_t>(rand());
      } while (ui32Value == psContext->paui32LastUpdateValue[i]);
    } else {
      ui32Value = g_sState.ui32NextUpdateValue++;
    }
    sKickSyncCommand.asDevVarUpdates[u].psDevVar = psContext->papsDevVars[i];
    sKickSyncCommand.asDevVarUpdates[u].ui32UpdateValue = ui32Value;
    psContext->paui32LastUpdateValue[i] = ui32Value;
    // With 16 dev vars, index 15 is followed by 0. A zero count cannot reach this modulo, as
    // ParseOptions then allows only commands without updates.
    psContext->ui32NextDevVar = (i + 1) % c.ui32NumDevVarsPerContext;
  }
  if (v) {
    printf("%u Command dev vars:\n", ui32N);
    printf("FW Addr    | Update Value | Current Value\n");
    for (uint32_t u = 0; u < ui32N; ++u) {
      const MOXSRV_DEVVAR_UPDATE& s = sKickSyncCommand.asDevVarUpdates[u];
      printf("0x%08x   ", MOXSRVDevVarGetFirmwareAddr(s.psDevVar));
      printf("0x%08x     ", s.ui32UpdateValue);
      printf("0x%08x\n", MOXSRVDevVarGet(s.psDevVar));
    }
  }

  sKickSyncCommand.ui32NumDevVars = ui32N;
  sKickSyncCommand.iCheckFence = MOXSRV_NO_FENCE;
  // Checking the accumulated fence chains the command behind the earlier ones of the same context;
  // other contexts are not waited for. With -nosync the check fence stays MOXSRV_NO_FENCE.
  if (c.bSync) {
    sKickSyncCommand.iCheckFence = psContext->hAccumulatedFence;
    if (v)
      printf("sKickSyncCommand.iCheckFence = pasContexts[%d].hAccumulatedFence (%d)\n", static_cast<int>(ui32Index),
             psContext->hAccumulatedFence);
  }
  if (v) {
    printf("About to call ZYNKickSync(): sKickSyncCommand.ui32NumDevVars=%u\n", sKickSyncCommand.ui32NumDevVars);
    printf("                             sKickSyncCommand.asDevVarUpdates=<%p>\n",
           static_cast<void*>(sKickSyncCommand.asDevVarUpdates));
    printf("                             sKickSyncCommand.iCheckFence=%d\n", sKickSyncCommand.iCheckFence);
  }
  MOXSRV_FENCE hUpdateFence = MOXSRV_NO_FENCE;
  MOXSRV_ERROR eResult = ZYNKickSync(g_sState.hConnection, psContext->hKickSyncContext, &sKickSyncCommand,
                                     &hUpdateFence, "KickSyncKick complete", 0);
  if (eResult != MOXSRV_OK && v) printf("ZYNKickSync(): failed (%s)\n", MOXSRVGetErrorString(eResult));
  sutu_fail_if_error_quietI(eResult);

  if (v)
    printf("Accumulate fences for context %d. (%d + %d -> ", static_cast<int>(ui32Index), psContext->hAccumulatedFence,
           hUpdateFence);
  // Done with -nosync too, since the final check relies on this one fence to cover all commands of
  // the context. The merged handle replaces the old one in the context.
  eResult = traced_fence_accumulate(g_sState.hConnection, psContext->hAccumulatedFence, hUpdateFence,
                                    "AccumulatedKickSyncFence", &psContext->hAccumulatedFence);
  if (v) {
    if (eResult == MOXSRV_OK)
      printf("%d)\n", psContext->hAccumulatedFence);
    else
      printf(" ERROR) %s\n", MOXSRVGetErrorString(eResult));
  }
  sutu_fail_if_error_quietI(eResult);

  // The fence comes first, so the dev var wait normally finds its values in place.
  if (c.bVerifyEveryCommand) {
    WaitForCommandFence(psContext, ui32Index);
    WaitForDevVars(sKickSyncCommand);
  }

  uint32_t ui32Delay = c.ui32DelayMs;
  if (c.bRandom) {
    // Random choice may leave a context without any command in a loop; its expected values then
    // stay 0.
    g_sState.ui32CurrentContext = static_cast<uint32_t>(rand()) % c.ui32NumContexts;
    // Both ends are included: -d 10 draws a delay from 0 to 10 ms.
    if (c.ui32DelayMs != 0) ui32Delay = static_cast<uint32_t>(rand()) % (c.ui32DelayMs + 1);
  } else {
    g_sState.ui32CurrentContext = (ui32Index + 1) % c.ui32NumContexts;
  }
  if (c.ui32DelayMs != 0) {
    if (v) printf("Wait %u ms\n", ui32Delay);
    if (ui32Delay != 0) sutu_wait_ms(ui32Delay);
  }
}

// Waits on one fence per context, which covers all its commands. An error or a time-out aborts
// here, before any dev var is compared.
void VerifyFences() {
  const SConfig& c = g_sState.sConfig;
  printf("All commands submitted\n");
  printf("Verifying all fences have been signalled\n");
  for (uint32_t i = 0; i < c.ui32NumContexts; ++i) {
    SContext* psContext = &g_sState.pasContexts[i];
    if (c.bVerbose)
      printf("Waiting on pasContexts[%d].hAccumulatedFence (%d)\n", static_cast<int>(i), psContext->hAccumulatedFence);
    sutu_fail_if_error_quietI(traced_fence_wait(g_sState.hConnection, psContext->hAccumulatedFence, kFenceTimeoutMs));
  }
}

// Compares every dev var with the last value recorded for it; intermediate values are not seen
// here. It goes on after a mismatch, so verbose output shows all wrong ones, marked with
// asterisks.
void VerifyDevVars() {
  const SConfig& c = g_sState.sConfig;
  printf("Verifying all dev vars have their expected final value\n");
  for (uint32_t i = 0; i < c.ui32NumContexts; ++i) {
    SContext* psContext = &g_sState.pasContexts[i];
    if (c.bVerbose) {
      printf("Context %d/%d:\n", static_cast<int>(i + 1), static_cast<int>(c.ui32NumContexts));
      printf("  FW Addr    | Update Value | Current Value\n");
    }
    for (uint32_t d = 0; d < c.ui32NumDevVarsPerContext; ++d) {
      uint32_t ui32Current = MOXSRVDevVarGet(psContext->papsDevVars[d]);
      uint32_t ui32Expected = psContext->paui32LastUpdateValue[d];
      char cMark = ui32Current == ui32Expected ? ' ' : '*';
      if (ui32Current != ui32Expected) g_sState.bFailed = true;
      if (c.bVerbose) {
        printf("  0x%08x   ", MOXSRVDevVarGetFirmwareAddr(psContext->papsDevVars[d]));
        printf(" 0x%08x   ", ui32Expected);
        printf("%c 0x%08x %c\n", cMark, ui32Current, cMark);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ParseOptions(argc, argv);
  const SConfig& c = g_sState.sConfig;
  // Set once, outside the loops, so that later loops continue the sequence instead of repeating
  // it.
  g_sState.ui32NextUpdateValue = c.ui32FirstUpdateValue;

  sutu_connect(0, &g_sState.hConnection, &g_sState.hMemContext, nullptr);
  // WaitForDevVars sleeps on this event, so it must be held before the first command is submitted.
  sutu_fail_if_error_quietI(MOXSRVAcquireGlobalEventHandle(g_sState.hConnection, &g_sState.hGlobalEvent));
  PrintConfiguration();

  // Seeded once before the loops: each loop gets different draws, yet the whole run can be
  // repeated from one seed.
  srand(c.ui32Seed);
  printf("----------------------- Start -----------------------\n");
  // The array itself outlives the loops; only the contents of its elements are rebuilt in each
  // one.
  g_sState.pasContexts = static_cast<SContext*>(calloc(c.ui32NumContexts, sizeof(SContext)));
  CHECK_ALLOCATION("main", g_sState.pasContexts, "pasContexts");

  for (uint32_t ui32Loop = 1; ui32Loop <= c.ui32NumLoops; ++ui32Loop) {
    printf("----------------------- Loop %u / %u -----------------------\n", ui32Loop, c.ui32NumLoops);
    printf("Initialising contexts\n");
    for (uint32_t i = 0; i < c.ui32NumContexts; ++i) InitialiseContext(&g_sState.pasContexts[i]);

    printf("Submitting %u commands, each with %u dev var updates\n", c.ui32NumCommandsPerLoop,
           c.ui32NumDevVarsPerCommand);
    for (uint32_t ui32Command = 1; ui32Command <= c.ui32NumCommandsPerLoop; ++ui32Command) SubmitCommand(ui32Command);

    // Keep this order: comparing dev vars while commands are pending would report updates that are
    // merely late.
    VerifyFences();
    VerifyDevVars();

    printf("Releasing contexts\n");
    for (uint32_t i = 0; i < c.ui32NumContexts; ++i) ReleaseContext(&g_sState.pasContexts[i]);
  }

  printf(g_sState.bFailed ? "ERROR: *** Test failed ***\n" : "Test successful\n");
  printf("----------------------- End -----------------------\n");
  // The event goes back while the connection it was acquired on is still open.
  MOXSRVReleaseGlobalEventHandle(g_sState.hConnection, g_sState.hGlobalEvent);
  sutu_disconnect(0, g_sState.hConnection, g_sState.hMemContext);
  free(g_sState.pasContexts);
  // A failed run says so to whatever started it.
  return g_sState.bFailed ? 1 : 0;
}
