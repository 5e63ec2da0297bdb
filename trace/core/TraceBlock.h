// Per-thread record buffers (interim: the call record itself arrives with the trace writer).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "DynArray.h"
#include "MOXTraceCore.h"
#include "SharedPtr.h"

struct SDataBlock {
  uint32_t offset = 0;
  uint32_t size = 0;
  const void* data = nullptr;
  bool compress = false;
};

struct STraceBlockImpl {
  uint64_t threadId = 0;
  uint32_t size = 0;
  bool inUse = false;
  DynArray<SDataBlock> blocks;
  DynArray<char> bytes;
};

class MOX_EXPORT CTraceBlock {
 public:
  static SharedPtr<unsigned char> compressionBuffer;
  static const unsigned compressionBufferSize = 2097152;
};

extern pthread_key_t g_ThreadTraceBlockKey;
extern STraceBlockImpl* g_pThreadTraceBlock;

// Thread-exit clean-up of the key: frees the exiting thread's buffer.
void releaseTraceBlock(void* block);
// Frees the calling thread's buffer, if it has one, and clears its key value.
void FreeCallingThreadTraceBlock();
