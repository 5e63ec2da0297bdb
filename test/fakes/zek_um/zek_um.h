/* Stand-in for the board's driver-services user-mode library (libzek_um): the calls the test programs make. */
#ifndef ZEK_UM_H
#define ZEK_UM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZEK_UM_API __attribute__((visibility("default")))

/* Results: 0 is success. */
typedef uint32_t MOXSRV_ERROR;
#define MOXSRV_OK 0u
#define MOXSRV_ERROR_OUT_OF_MEMORY 1u
#define MOXSRV_ERROR_INVALID_PARAMS 3u
#define MOXSRV_ERROR_TIMEOUT 9u
#define MOXSRV_ERROR_INVALID_CONNECTION 189u

/* Fences are signed handles; -1 is no fence. */
typedef int32_t MOXSRV_FENCE;
#define MOXSRV_NO_FENCE (-1)

/* Fence waits: no time limit. */
#define MOXSRV_WAIT_FOREVER 0xFFFFFFFFu

/* Updates one kick-sync command carries at most. */
#define MOXSRV_MAX_DEV_VARS 13u

typedef struct MOXSRV_CONNECTION_TAG* MOXSRV_CONNECTION;
typedef struct MOXSRV_DEVMEMCONTEXT_TAG* MOXSRV_DEVMEMCONTEXT;
typedef struct MOXSRV_DEVVAR_CONTEXT_TAG* MOXSRV_DEVVAR_CONTEXT;
typedef struct MOXSRV_DEVVAR_TAG* MOXSRV_DEVVAR;
typedef struct MOXSRV_EVENT_TAG* MOXSRV_EVENT;
typedef struct ZYN_KICKSYNC_CONTEXT_TAG* ZYN_KICKSYNC_CONTEXT;
typedef struct ZYN_DEVMEMCONTEXT_TAG* ZYN_DEVMEMCONTEXT;
typedef struct MOXSRV_HEAP_TAG* MOXSRV_HEAP;
typedef struct MOXSRV_MEMDESC_TAG* MOXSRV_MEMDESC;
typedef struct ZYN_TRANSFER_CONTEXT_TAG* ZYN_TRANSFER_CONTEXT;

/* Device memory: what MOXSRVSubAllocDeviceMemMIW hands back. */
typedef uint64_t MOXSRV_DEV_VIRTADDR;
typedef uint64_t MOXSRV_DEVMEM_SIZE_T;
typedef struct {
  MOXSRV_MEMDESC hMemDesc;
  MOXSRV_DEV_VIRTADDR sDevVAddr;
} MOXSRV_MEMINFO;

typedef struct {
  uint32_t ui32Flags;
  MOXSRV_DEVMEMCONTEXT hDevMemContext;
} ZYN_TRANSFER_CONTEXT_CREATE_INFO;

/* Transfer commands are byte blocks of this size; ZYNQueueTransfer documents the layout it reads. */
#define ZYN_TRANSFER_COMMAND_SIZE 472u
#define ZYN_SURFACE_DESCRIPTOR_SIZE 112u

/* One dev var update: the value is written to the dev var when the kick completes. */
typedef struct {
  MOXSRV_DEVVAR psDevVar;
  uint32_t ui32UpdateValue;
} MOXSRV_DEVVAR_UPDATE;

/* Count at 0, updates from 8 (16 bytes each on 64-bit targets), check fence at 216. */
typedef struct {
  uint32_t ui32NumDevVars;
  MOXSRV_DEVVAR_UPDATE asDevVarUpdates[MOXSRV_MAX_DEV_VARS];
  MOXSRV_FENCE iCheckFence;
} ZYN_KICKSYNC_COMMAND;

ZEK_UM_API const char* MOXSRVGetErrorString(MOXSRV_ERROR eError);
ZEK_UM_API void MOXSRVDebugPrintf(uint32_t ui32Level, const char* pszFile, uint32_t ui32Line, const char* pszFormat, ...)
    __attribute__((format(printf, 4, 5)));

/* With no list: the number of devices. With a list: up to ui32Capacity device ids. */
ZEK_UM_API MOXSRV_ERROR MOXSRVGetDevices(int32_t* pai32DeviceIDs, uint32_t ui32Capacity, uint32_t* pui32Count);
ZEK_UM_API MOXSRV_ERROR MOXSRVConnectionCreateDevice(MOXSRV_CONNECTION* phConnection, int32_t i32DeviceID,
                                                     uint32_t ui32Flags);
ZEK_UM_API MOXSRV_ERROR MOXSRVDisconnect(MOXSRV_CONNECTION hConnection);
ZEK_UM_API MOXSRV_ERROR MOXSRVCreateDeviceMemContext(MOXSRV_CONNECTION hConnection, MOXSRV_DEVMEMCONTEXT* phContext);
ZEK_UM_API MOXSRV_ERROR MOXSRVReleaseDeviceMemContext(MOXSRV_DEVMEMCONTEXT hContext);

ZEK_UM_API void MOXSRVWaitus(uint32_t ui32Microseconds);
ZEK_UM_API uint32_t MOXSRVClockus(void);
ZEK_UM_API uint32_t MOXSRVGetCurrentProcessID(void);

ZEK_UM_API uint32_t MOXSRVGetClientEventFilter(MOXSRV_CONNECTION hConnection, uint32_t ui32Group);
ZEK_UM_API MOXSRV_ERROR MOXSRVWriteClientEvent(MOXSRV_CONNECTION hConnection, uint32_t ui32EventID,
                                               const void* pvPayload, uint32_t ui32Size);
ZEK_UM_API MOXSRV_ERROR MOXSRVClientEvent(uint32_t ui32Event, MOXSRV_CONNECTION hConnection, void* pvData);

ZEK_UM_API MOXSRV_ERROR MOXSRVFenceWaitI(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence, uint32_t ui32TimeoutMs);
ZEK_UM_API MOXSRV_ERROR MOXSRVFenceDestroyI(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence);
/* The merged fence signals once both inputs have; two distinct inputs are consumed. */
ZEK_UM_API MOXSRV_ERROR MOXSRVFenceAccumulateI(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFenceA,
                                               MOXSRV_FENCE hFenceB, const char* pszName, MOXSRV_FENCE* phOut);

ZEK_UM_API MOXSRV_ERROR MOXSRVAcquireGlobalEventHandle(MOXSRV_CONNECTION hConnection, MOXSRV_EVENT* phEvent);
ZEK_UM_API MOXSRV_ERROR MOXSRVReleaseGlobalEventHandle(MOXSRV_CONNECTION hConnection, MOXSRV_EVENT hEvent);
ZEK_UM_API MOXSRV_ERROR MOXSRVEventObjectWait(MOXSRV_CONNECTION hConnection, MOXSRV_EVENT hEvent);

ZEK_UM_API MOXSRV_ERROR MOXSRVDevVarContextCreate(MOXSRV_CONNECTION hConnection, MOXSRV_DEVVAR_CONTEXT* phContext);
ZEK_UM_API MOXSRV_ERROR MOXSRVDevVarContextDestroy(MOXSRV_DEVVAR_CONTEXT hContext);
ZEK_UM_API MOXSRV_ERROR MOXSRVDevVarAllocI(MOXSRV_DEVVAR_CONTEXT hContext, MOXSRV_DEVVAR* phDevVar, uint32_t ui32Flags,
                                           const char* pszName);
ZEK_UM_API MOXSRV_ERROR MOXSRVDevVarFree(MOXSRV_DEVVAR hDevVar);
ZEK_UM_API uint32_t MOXSRVDevVarGet(MOXSRV_DEVVAR hDevVar);
ZEK_UM_API uint32_t MOXSRVDevVarGetFirmwareAddr(MOXSRV_DEVVAR hDevVar);

ZEK_UM_API MOXSRV_ERROR ZYNCreateKickSyncContext(MOXSRV_CONNECTION hConnection, MOXSRV_DEVMEMCONTEXT hMemContext,
                                                 uint32_t ui32Flags, uint32_t ui32ContextFlags,
                                                 ZYN_KICKSYNC_CONTEXT* phContext);
ZEK_UM_API MOXSRV_ERROR ZYNDestroyKickSyncContext(MOXSRV_CONNECTION hConnection, ZYN_KICKSYNC_CONTEXT hContext);
/* *phUpdateFence receives a fence that signals once the kick has written its updates. */
ZEK_UM_API MOXSRV_ERROR ZYNKickSync(MOXSRV_CONNECTION hConnection, ZYN_KICKSYNC_CONTEXT hContext,
                                    const ZYN_KICKSYNC_COMMAND* psCommand, MOXSRV_FENCE* phUpdateFence,
                                    const char* pszUpdateFenceName, uint32_t ui32Flags);

/* Device memory and its CPU mappings. */
ZEK_UM_API MOXSRV_ERROR ZYNCreateDeviceMemContext(MOXSRV_CONNECTION hConnection, ZYN_DEVMEMCONTEXT* phGpuContext,
                                                  MOXSRV_DEVMEMCONTEXT* phSrvContext);
ZEK_UM_API MOXSRV_ERROR ZYNReleaseDeviceMemContext(ZYN_DEVMEMCONTEXT hGpuContext);
/* Heaps known by name: "General". */
ZEK_UM_API MOXSRV_ERROR MOXSRVFindHeapByName(MOXSRV_DEVMEMCONTEXT hSrvContext, const char* pszName,
                                             MOXSRV_HEAP* phHeap);
/* *ppsMemInfo receives a record the library owns until MOXSRVFreeDeviceMemMIW. */
ZEK_UM_API MOXSRV_ERROR MOXSRVSubAllocDeviceMemMIW(uint32_t ui32Count, MOXSRV_HEAP hHeap, MOXSRV_DEVMEM_SIZE_T uSize,
                                                   MOXSRV_DEVMEM_SIZE_T uAlignment, uint32_t ui32Flags,
                                                   const char* pszName, MOXSRV_MEMINFO** ppsMemInfo);
ZEK_UM_API MOXSRV_ERROR MOXSRVFreeDeviceMemMIW(MOXSRV_MEMINFO* psMemInfo);
/* The pointer covers the whole allocation. */
ZEK_UM_API MOXSRV_ERROR MOXSRVAcquireCPUMapping(MOXSRV_MEMDESC hMemDesc, void** ppvCpuVirtAddr);
ZEK_UM_API MOXSRV_ERROR MOXSRVReleaseCPUMapping(MOXSRV_MEMDESC hMemDesc);

/* Transfer queue. */
ZEK_UM_API MOXSRV_ERROR ZYNCreateTransferContext(MOXSRV_CONNECTION hConnection,
                                                 const ZYN_TRANSFER_CONTEXT_CREATE_INFO* psCreateInfo,
                                                 ZYN_TRANSFER_CONTEXT* phContext);
ZEK_UM_API MOXSRV_ERROR ZYNDestroyTransferContext(ZYN_TRANSFER_CONTEXT hContext);
/* Copies the source surface of the command into its destination surface; *phUpdateFence
   receives a fence that signals once the copy is done (-1: done already). */
ZEK_UM_API MOXSRV_ERROR ZYNQueueTransfer(ZYN_TRANSFER_CONTEXT hContext, const void* pvCommand,
                                         MOXSRV_FENCE* phUpdateFence, const char* pszUpdateFenceName);

#ifdef __cplusplus
}
#endif

#endif
