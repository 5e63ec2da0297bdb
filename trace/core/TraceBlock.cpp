#include "TraceBlock.h"

void releaseTraceBlock(void* block) {
  STraceBlockImpl* impl = static_cast<STraceBlockImpl*>(block);
  if (g_pThreadTraceBlock == impl) g_pThreadTraceBlock = nullptr;
  delete impl;
}

void FreeCallingThreadTraceBlock() {
  STraceBlockImpl* impl = static_cast<STraceBlockImpl*>(pthread_getspecific(g_ThreadTraceBlockKey));
  if (!impl) return;
  pthread_setspecific(g_ThreadTraceBlockKey, nullptr);
  releaseTraceBlock(impl);
}
