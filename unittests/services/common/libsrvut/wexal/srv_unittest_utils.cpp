// Shared helpers of the driver-services test programs (srv_unittest_utils.h).
#include "srv_unittest_utils.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The path the ERROR EXIT lines name.
#define SUTU_SOURCE "unittests/services/common/libsrvut/wexal/srv_unittest_utils"

namespace {

// The device choice shared by the option parser and sutu_connect. Parse the options before
// connecting, since sutu_connect reads whatever is stored at that moment.
struct DeviceSelection {
  int32_t deviceID = -1;  // -1: the first (0) default device
  uint32_t deviceIndex = 0;
  // Set by "-device" and cleared once a number was accepted, so the option and its value can
  // arrive in two separate calls.
  bool expectingDeviceNumber = false;
};
DeviceSelection g_sDevice;

// The output goes to a pipe as often as to a terminal: flush so the lines survive the abort.
[[noreturn]] void ErrorExit(const char* pszName, unsigned uLine) {
  printf("%s: %s:%u ERROR EXIT\n", pszName, SUTU_SOURCE, uLine);
  fflush(stdout);
  abort();
}

// The verdict starts with a blank because it completes a line already printed. Quiet mode drops
// the OK but still prints failures. The name and line come from the sutu_ wrapper, so the ERROR
// EXIT line names the wrapper and not the test's own line.
void CheckError(const char* pszName, unsigned uLine, MOXSRV_ERROR eResult, bool bVerbose) {
  if (eResult == MOXSRV_OK) {
    if (bVerbose) printf(" OK\n");
    return;
  }
  printf(" FAIL - %s(%u)\n", MOXSRVGetErrorString(eResult), eResult);
  ErrorExit(pszName, uLine);
}

// For calls that report success as 0; negative and positive values both fail.
void CheckInt(const char* pszName, unsigned uLine, int iValue, bool bVerbose) {
  if (iValue == 0) {
    if (bVerbose) printf(" OK\n");
    return;
  }
  printf(" FAIL - %d\n", iValue);
  ErrorExit(pszName, uLine);
}

// The reverse of CheckError: whichever error code arrives is accepted, and MOXSRV_OK ends the
// program.
void CheckNoError(const char* pszName, unsigned uLine, MOXSRV_ERROR eResult, bool bVerbose) {
  if (eResult != MOXSRV_OK) {
    if (bVerbose) printf(" OK - %s(%u)\n", MOXSRVGetErrorString(eResult), eResult);
    return;
  }
  printf(" FAIL - expected error code.\n");
  ErrorExit(pszName, uLine);
}

// Demands one exact code, which may also be MOXSRV_OK.
void CheckEqual(const char* pszName, unsigned uLine, MOXSRV_ERROR eResult, MOXSRV_ERROR eExpected, bool bVerbose) {
  if (eResult == eExpected) {
    if (bVerbose) printf(" OK\n");
    return;
  }
  printf(" FAIL - expected error code %s - got %s.\n", MOXSRVGetErrorString(eExpected),
         MOXSRVGetErrorString(eResult));
  ErrorExit(pszName, uLine);
}

// Stops at the first byte that differs and reports its offset. A length of 0 passes without
// reading the buffer.
void CheckMemSet(const char* pszName, unsigned uLine, const void* pvBuffer, uint32_t ui32Length, uint8_t ui8Pattern,
                 bool bVerbose) {
  const uint8_t* pui8 = static_cast<const uint8_t*>(pvBuffer);
  for (uint32_t i = 0; i < ui32Length; ++i) {
    if (pui8[i] != ui8Pattern) {
      printf(" FAIL - bytes 0x%02x on position %u differs from the pattern 0x%02x\n", pui8[i], i, ui8Pattern);
      ErrorExit(pszName, uLine);
    }
  }
  if (bVerbose) printf(" OK\n");
}

// Client-event payloads are little-endian u32 words.
void PutWord(uint8_t* pui8Payload, unsigned uWord, uint32_t ui32Value) {
  // The shifts make the layout independent of the host's byte order: word 1 with value 0x01020304
  // fills bytes 4 to 7 with 04 03 02 01.
  for (unsigned b = 0; b < 4; ++b) pui8Payload[uWord * 4 + b] = static_cast<uint8_t>(ui32Value >> (8 * b));
}

// Reads the filter anew on each call, so a change made while a test runs takes effect at the next
// packet.
bool FilterHas(MOXSRV_CONNECTION hConnection, uint32_t ui32Bit) {
  return (MOXSRVGetClientEventFilter(hConnection, 1) & ui32Bit) != 0;
}

// Each filter bit is 1 shifted left by the number of its event: 1 << 6 is 0x40, 1 << 5 is 0x20 and
// 1 << 4 is 0x10. Keep both groups in step when changing one.
const uint32_t kFilterWait = 0x40;
const uint32_t kFilterDestroy = 0x20;
const uint32_t kFilterAccumulate = 0x10;
const uint32_t kEventWait = 6;
const uint32_t kEventDestroy = 5;
const uint32_t kEventAccumulate = 4;

// Four words: phase, process ID, fence and a last word whose meaning depends on the phase.
// traced_fence_wait passes the timeout in phase 0 and the outcome in phase 1.
void WriteWaitPacket(MOXSRV_CONNECTION hConnection, uint32_t ui32Phase, MOXSRV_FENCE hFence, uint32_t ui32Last) {
  uint8_t aui8[16] = {};
  PutWord(aui8, 0, ui32Phase);
  PutWord(aui8, 1, MOXSRVGetCurrentProcessID());
  PutWord(aui8, 2, static_cast<uint32_t>(hFence));
  PutWord(aui8, 3, ui32Last);
  MOXSRVWriteClientEvent(hConnection, kEventWait, aui8, sizeof aui8);
}

// Three words, the first fixed at 2. The fence goes in as a plain number, so this may run after
// the fence was destroyed.
void WriteDestroyPacket(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence) {
  uint8_t aui8[12] = {};
  PutWord(aui8, 0, 2);
  PutWord(aui8, 1, MOXSRVGetCurrentProcessID());
  PutWord(aui8, 2, static_cast<uint32_t>(hFence));
  MOXSRVWriteClientEvent(hConnection, kEventDestroy, aui8, sizeof aui8);
}

}  // namespace

// The wrappers must expand __func__ and __LINE__ themselves; inside the shared helper these would
// name the helper.
void sutu_fail_if_errorI(MOXSRV_ERROR eResult) { CheckError(__func__, __LINE__, eResult, true); }
void sutu_fail_if_error_quietI(MOXSRV_ERROR eResult) { CheckError(__func__, __LINE__, eResult, false); }

void sutu_fail_if_nullI(const void* pvPointer) {
  if (pvPointer) {
    printf(" OK\n");
    return;
  }
  printf(" FAIL - Resource not allocated/found - pointer null (%p)\n", pvPointer);
  ErrorExit(__func__, __LINE__);
}

void sutu_fail_if_error_intI(int iValue) { CheckInt(__func__, __LINE__, iValue, true); }
void sutu_fail_if_error_int_quietI(int iValue) { CheckInt(__func__, __LINE__, iValue, false); }
void sutu_fail_if_no_errorI(MOXSRV_ERROR eResult) { CheckNoError(__func__, __LINE__, eResult, true); }
void sutu_fail_if_no_error_quietI(MOXSRV_ERROR eResult) { CheckNoError(__func__, __LINE__, eResult, false); }

void sutu_fail_if_error_not_equalI(MOXSRV_ERROR eResult, MOXSRV_ERROR eExpected) {
  CheckEqual(__func__, __LINE__, eResult, eExpected, true);
}

// Hands the code back so a call can be checked and its result used in one expression; on return it
// equals eExpected.
MOXSRV_ERROR sutu_fail_if_error_not_equal_quietI(MOXSRV_ERROR eResult, MOXSRV_ERROR eExpected) {
  CheckEqual(__func__, __LINE__, eResult, eExpected, false);
  return eResult;
}

void sutu_fail_if_mem_not_set_quietI(const void* pvBuffer, uint32_t ui32Length, uint8_t ui8Pattern) {
  CheckMemSet(__func__, __LINE__, pvBuffer, ui32Length, ui8Pattern, false);
}

void sutu_fail_if_mem_not_setI(const void* pvBuffer, uint32_t ui32Length, uint8_t ui8Pattern) {
  CheckMemSet(__func__, __LINE__, pvBuffer, ui32Length, ui8Pattern, true);
}

// Takes one argument per call and keeps the pending "-device" state between calls. *pui32Id is
// written just when one of the caller's options matches, so the caller must set it beforehand to
// tell that case from "-device" and its number.
void sutu_parse_option(const char* pszProgram, const char* pszArg, const sutu_option* psOptions, uint32_t ui32Count,
                       uint32_t* pui32Id) {
  if (strcmp(pszArg, "-h") == 0) {
    printf("%s options:\n", pszProgram);
    for (uint32_t i = 0; i < ui32Count; ++i)
      printf("%s %s\t%s\n", psOptions[i].name, psOptions[i].hint,
             psOptions[i].help ? psOptions[i].help : "No help message available");
    printf("Sutu Default Options:\n");
    printf("-device \tDevice selection param (0-15)\n");
    exit(0);
  }
  // Comes before the option lookup, so that in "-device 3" the "3" goes to sutu_dev_select and is
  // not rejected as unknown. "-h" is tested earlier still and prints the help even here.
  if (g_sDevice.expectingDeviceNumber) {
    sutu_dev_select(pszArg);
    return;
  }
  if (strcmp(pszArg, "-device") == 0) {
    g_sDevice.expectingDeviceNumber = true;
    return;
  }
  for (uint32_t i = 0; i < ui32Count; ++i) {
    if (strcmp(pszArg, psOptions[i].name) == 0) {
      *pui32Id = psOptions[i].id;
      return;
    }
  }
  printf("Unknown option %s\nUse -h for help\n", pszArg);
  exit(1);
}

// Turns a position in the driver's device list into the stored ID and index. Bad input and driver
// errors end the program with status 1, so returning means that a device was selected.
void sutu_dev_select(const char* pszArg) {
  // Catches a following option taken for the number, as in "-device -x", before the driver is
  // asked.
  if (pszArg[0] == '-') {
    printf("-device should provide a device number, in this case before: %s\n", pszArg);
    exit(1);
  }
  uint32_t ui32Count = 0;
  // The first call asks just for the count, which sizes the array that the second call fills.
  MOXSRV_ERROR eResult = MOXSRVGetDevices(nullptr, 0, &ui32Count);
  if (eResult != MOXSRV_OK) {
    MOXSRVDebugPrintf(2, "", __LINE__, "%s() failed (%s) in %s()", "MOXSRVGetDevices", MOXSRVGetErrorString(eResult),
                      "sutu_dev_select");
    exit(1);
  }
  // Matches the 0-15 range the help text gives, and keeps a zero count from reaching the
  // allocation.
  if (ui32Count == 0 || ui32Count > 16) {
    MOXSRVDebugPrintf(2, "", __LINE__, "Invalid number of devices: %u\n", ui32Count);
    exit(1);
  }
  int32_t* psDeviceID = static_cast<int32_t*>(calloc(ui32Count, sizeof(int32_t)));
  if (!psDeviceID) {
    MOXSRVDebugPrintf(2, "", __LINE__, "%s failed (MOXSRV_ERROR_OUT_OF_MEMORY) in %s()", "psDeviceID",
                      "sutu_dev_select");
    exit(1);
  }
  uint32_t ui32Listed = ui32Count;
  eResult = MOXSRVGetDevices(psDeviceID, ui32Count, &ui32Listed);
  if (eResult != MOXSRV_OK) {
    free(psDeviceID);
    MOXSRVDebugPrintf(2, "", __LINE__, "%s() failed (%s) in %s()", "MOXSRVGetDevices", MOXSRVGetErrorString(eResult),
                      "sutu_dev_select");
    exit(1);
  }
  char* pszEnd = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // mistaken for a bad number.
  errno = 0;
  unsigned long ulNumber = strtoul(pszArg, &pszEnd, 10);
  const char* pszError = nullptr;
  if (errno == ERANGE)
    pszError = "Invalid device ID given, 'moxdebug -devlist' to list devices.";
  else if (pszEnd == pszArg)
    pszError = "No device ID given, 'moxdebug -devlist' to list devices.";
  else if (ulNumber >= ui32Count)
    pszError = "Device given out of range, 'moxdebug -devlist' to list devices.";
  // The checks run from overflow over missing digits to range. With 2 devices, "1" passes and "2"
  // is out of range, which keeps the array access below within bounds.
  if (pszError) {
    free(psDeviceID);
    printf("%s\n", pszError);
    exit(1);
  }
  // Both values are kept: the index is the position the user typed, the ID is what the driver
  // listed there and what sutu_connect passes on.
  g_sDevice.deviceIndex = static_cast<uint32_t>(ulNumber);
  g_sDevice.deviceID = psDeviceID[ulNumber];
  free(psDeviceID);
  g_sDevice.expectingDeviceNumber = false;
}

void sutu_get_device(int32_t* pi32DeviceID, uint32_t* pui32DeviceIndex) {
  *pi32DeviceID = g_sDevice.deviceID;
  *pui32DeviceIndex = g_sDevice.deviceIndex;
}

// Opens the connection and, if phMemContext is given, a memory context on it. A failed check
// aborts, so the caller gets valid handles or does not get control back.
void sutu_connect(int bVerbose, MOXSRV_CONNECTION* phConnection, MOXSRV_DEVMEMCONTEXT* phMemContext, int* piFlag) {
  void (*pfnCheck)(MOXSRV_ERROR) = bVerbose ? sutu_fail_if_errorI : sutu_fail_if_error_quietI;
  if (bVerbose) printf("Call MOXSRVConnectionCreateDevice with a valid argument:\n");
  // No line break here: the check's verdict (" OK") completes this line.
  if (g_sDevice.deviceID == -1)
    printf("Connecting to first (0) default mox device");
  else
    printf("Connecting to mox device ID: %u (%d)\n", g_sDevice.deviceIndex, g_sDevice.deviceID);
  *phConnection = nullptr;
  MOXSRV_ERROR eResult = MOXSRVConnectionCreateDevice(phConnection, g_sDevice.deviceID, 0);
  pfnCheck(eResult);
  // A call that reports success but leaves the handle null is treated as a failed connection.
  if (!*phConnection) pfnCheck(MOXSRV_ERROR_INVALID_CONNECTION);
  if (phMemContext) {
    if (bVerbose) printf("Attempt to create device memory context:\n");
    pfnCheck(MOXSRVCreateDeviceMemContext(*phConnection, phMemContext));
  }
  if (piFlag) *piFlag = 0;
}

// The memory context is released before the connection it was created on. A null context is
// skipped, which suits a sutu_connect call made without phMemContext.
void sutu_disconnect(int bVerbose, MOXSRV_CONNECTION hConnection, MOXSRV_DEVMEMCONTEXT hMemContext) {
  if (hMemContext) {
    if (bVerbose) printf("Destroy Device Memory Context\n");
    MOXSRVReleaseDeviceMemContext(hMemContext);
  }
  if (bVerbose) printf("Disconnect from services:\n");
  MOXSRV_ERROR eResult = MOXSRVDisconnect(hConnection);
  if (bVerbose)
    sutu_fail_if_errorI(eResult);
  else
    sutu_fail_if_error_quietI(eResult);
}

// The product is computed in 32 bits, so ui32Ms must not exceed 4294967, about 71 minutes.
void sutu_wait_ms(uint32_t ui32Ms) { MOXSRVWaitus(ui32Ms * 1000); }
void sutu_wait_us(uint32_t ui32Us) { MOXSRVWaitus(ui32Us); }

// Wall-clock milliseconds cut to 32 bits, which wrap about every 49.7 days. Use the value for
// differences: unsigned subtraction stays right across one wrap.
void sutu_time_ms(uint32_t* pui32Ms) {
  struct timeval sTime;
  gettimeofday(&sTime, nullptr);
  *pui32Ms = static_cast<uint32_t>(static_cast<unsigned long long>(sTime.tv_sec) * 1000 + sTime.tv_usec / 1000);
}

// Polls without blocking. One waiting byte is consumed per call even if it is not cKey, and
// further bytes stay for later calls.
bool sutu_key_pressed(char cKey) {
  struct termios sSaved;
  // Fails if stdin is not a terminal, such as a pipe; the mode is then left alone and the poll
  // below still runs.
  bool bTerminal = tcgetattr(STDIN_FILENO, &sSaved) == 0;
  if (bTerminal) {
    struct termios sRaw = sSaved;
    // Without ICANON a key arrives before Enter is pressed, and without ECHO it does not show up
    // in the test output.
    sRaw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &sRaw);
  }
  // Bytes that stdio had read ahead would no longer be counted by FIONREAD.
  setvbuf(stdin, nullptr, _IONBF, 0);
  int iWaiting = 0;
  bool bPressed = false;
  if (ioctl(STDIN_FILENO, FIONREAD, &iWaiting) == 0 && iWaiting > 0) {
    unsigned char c = 0;
    if (read(STDIN_FILENO, &c, 1) == 1) bPressed = c == static_cast<unsigned char>(cKey);
  }
  if (bTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &sSaved);
  return bPressed;
}

// Resetting the count is enough, because the first sample overwrites the other fields. A new
// sutu_stats must pass through here before samples are added.
void sutu_stats_clear(sutu_stats* psStats) { psStats->count = 0; }

// Welford's running mean and sum of squared deviations, so no samples are stored. For 2, 4, 6 the
// mean goes 2, 3, 4 and newS goes 0, 2, 8, which gives a variance of 8 / 2 = 4.
void sutu_stats_add(sutu_stats* psStats, double fSample) {
  psStats->count += 1;
  if (psStats->count == 1) {
    psStats->oldMean = psStats->newMean = fSample;
    psStats->oldS = 0.0;
    psStats->newS = 0.0;
    return;
  }
  psStats->newMean = psStats->oldMean + (fSample - psStats->oldMean) / psStats->count;
  // Needs the mean from before and after this sample, so the old values may be overwritten only
  // afterwards.
  psStats->newS = psStats->oldS + (fSample - psStats->oldMean) * (fSample - psStats->newMean);
  psStats->oldMean = psStats->newMean;
  psStats->oldS = psStats->newS;
}

uint32_t sutu_stats_count(const sutu_stats* psStats) { return psStats->count; }
double sutu_stats_mean(const sutu_stats* psStats) { return psStats->count > 0 ? psStats->newMean : 0.0; }
// The sample variance, divided by count - 1; with fewer than two samples it is 0, which avoids
// dividing by zero.
double sutu_stats_variance(const sutu_stats* psStats) {
  return psStats->count > 1 ? psStats->newS / (psStats->count - 1) : 0.0;
}

// Brackets the wait with a begin and an end packet and returns the wait's own result.
// MOXSRV_NO_FENCE is passed straight on without packets.
MOXSRV_ERROR traced_fence_wait(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence, uint32_t ui32TimeoutMs) {
  if (hFence == MOXSRV_NO_FENCE) return MOXSRVFenceWaitI(hConnection, hFence, ui32TimeoutMs);
  if (FilterHas(hConnection, kFilterWait)) WriteWaitPacket(hConnection, 0, hFence, ui32TimeoutMs);
  MOXSRV_ERROR eResult = MOXSRVFenceWaitI(hConnection, hFence, ui32TimeoutMs);
  // The filter is asked again because it may have changed during the wait, so a trace can hold one
  // packet of the pair without the other.
  if (FilterHas(hConnection, kFilterWait)) {
    // 2 stands for a completed wait, 1 for a timeout and 3 for all other errors.
    uint32_t ui32Outcome = eResult == MOXSRV_OK ? 2 : eResult == MOXSRV_ERROR_TIMEOUT ? 1 : 3;
    WriteWaitPacket(hConnection, 1, hFence, ui32Outcome);
  }
  return eResult;
}

// The packet follows the call, so a failed destroy leaves no trace of a fence having gone.
MOXSRV_ERROR traced_fence_destroy(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence) {
  MOXSRV_ERROR eResult = MOXSRVFenceDestroyI(hConnection, hFence);
  if (eResult == MOXSRV_OK && hFence != MOXSRV_NO_FENCE && FilterHas(hConnection, kFilterDestroy))
    WriteDestroyPacket(hConnection, hFence);
  return eResult;
}

// Traces a merge of two fences as one accumulate packet, followed by a destroy packet for each
// input.
MOXSRV_ERROR traced_fence_accumulate(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFenceA, MOXSRV_FENCE hFenceB,
                                     const char* pszName, MOXSRV_FENCE* phOut) {
  MOXSRV_ERROR eResult = MOXSRVFenceAccumulateI(hConnection, hFenceA, hFenceB, pszName, phOut);
  // *phOut is read further down, so failures must leave here. Equal inputs or a missing fence also
  // return without packets.
  if (eResult != MOXSRV_OK || hFenceA == hFenceB || hFenceA == MOXSRV_NO_FENCE || hFenceB == MOXSRV_NO_FENCE)
    return eResult;
  if (FilterHas(hConnection, kFilterAccumulate)) {
    // The words the packet does not define stay zero, so nothing of the stack reaches the driver.
    uint8_t aui8[64] = {};
    // Word 1 and words 6 to 15 are left at zero; pszName goes to the driver call but not into the
    // packet.
    PutWord(aui8, 0, 4);
    PutWord(aui8, 2, MOXSRVGetCurrentProcessID());
    PutWord(aui8, 3, static_cast<uint32_t>(hFenceA));
    PutWord(aui8, 4, static_cast<uint32_t>(hFenceB));
    PutWord(aui8, 5, static_cast<uint32_t>(*phOut));
    MOXSRVWriteClientEvent(hConnection, kEventAccumulate, aui8, sizeof aui8);
  }
  const MOXSRV_FENCE ahInputs[2] = {hFenceA, hFenceB};
  // These packets depend on the destroy bit alone and are written even if the accumulate bit is
  // off.
  for (MOXSRV_FENCE hInput : ahInputs)
    if (FilterHas(hConnection, kFilterDestroy)) WriteDestroyPacket(hConnection, hInput);
  return eResult;
}
