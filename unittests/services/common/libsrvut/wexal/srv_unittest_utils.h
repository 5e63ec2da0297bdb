// Shared helpers of the driver-services test programs: checks that stop the program at the first
// failed driver call, the option parser with its built-in -h and -device, the connection, small
// services and the fence operations that describe themselves to the driver's client-event stream.
#pragma once

#include <stdint.h>

#include "zek_um.h"

// One row of a program's option table.
struct sutu_option {
  const char* name;  // as typed, e.g. "-nc"
  uint32_t id;       // handed back when the option is recognised
  const char* hint;  // printed after the name by -h, with its trailing tab
  const char* help;  // null: "No help message available"
};

// Running mean and variance (Welford).
struct sutu_stats {
  uint32_t count;
  double oldMean;
  double newMean;
  double oldS;
  double newS;
};

// Checks: each prints its verdict; a failure prints its diagnosis and the ERROR EXIT line and
// aborts.
void sutu_fail_if_errorI(MOXSRV_ERROR eResult);
void sutu_fail_if_error_quietI(MOXSRV_ERROR eResult);
void sutu_fail_if_nullI(const void* pvPointer);
void sutu_fail_if_error_intI(int iValue);
void sutu_fail_if_error_int_quietI(int iValue);
void sutu_fail_if_no_errorI(MOXSRV_ERROR eResult);
void sutu_fail_if_no_error_quietI(MOXSRV_ERROR eResult);
void sutu_fail_if_error_not_equalI(MOXSRV_ERROR eResult, MOXSRV_ERROR eExpected);
MOXSRV_ERROR sutu_fail_if_error_not_equal_quietI(MOXSRV_ERROR eResult, MOXSRV_ERROR eExpected);
void sutu_fail_if_mem_not_set_quietI(const void* pvBuffer, uint32_t ui32Length, uint8_t ui8Pattern);
void sutu_fail_if_mem_not_setI(const void* pvBuffer, uint32_t ui32Length, uint8_t ui8Pattern);

// Handles one command-line argument; returns when it was an option of the table (id written),
// "-device" or the device number after it, and ends the process otherwise.
void sutu_parse_option(const char* pszProgram, const char* pszArg, const sutu_option* psOptions, uint32_t ui32Count,
                       uint32_t* pui32Id);
void sutu_dev_select(const char* pszArg);
void sutu_get_device(int32_t* pi32DeviceID, uint32_t* pui32DeviceIndex);

void sutu_connect(int bVerbose, MOXSRV_CONNECTION* phConnection, MOXSRV_DEVMEMCONTEXT* phMemContext, int* piFlag);
void sutu_disconnect(int bVerbose, MOXSRV_CONNECTION hConnection, MOXSRV_DEVMEMCONTEXT hMemContext);

void sutu_wait_ms(uint32_t ui32Ms);
void sutu_wait_us(uint32_t ui32Us);
void sutu_time_ms(uint32_t* pui32Ms);
bool sutu_key_pressed(char cKey);

void sutu_stats_clear(sutu_stats* psStats);
void sutu_stats_add(sutu_stats* psStats, double fSample);
uint32_t sutu_stats_count(const sutu_stats* psStats);
double sutu_stats_mean(const sutu_stats* psStats);
double sutu_stats_variance(const sutu_stats* psStats);

MOXSRV_ERROR traced_fence_wait(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence, uint32_t ui32TimeoutMs);
MOXSRV_ERROR traced_fence_destroy(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence);
MOXSRV_ERROR traced_fence_accumulate(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFenceA, MOXSRV_FENCE hFenceB,
                                     const char* pszName, MOXSRV_FENCE* phOut);
