// The base's process-wide objects, defined in one unit in the order they are built (and in
// reverse, destroyed), and its start and stop.
#include "TraceStart.h"

#include <pthread.h>

#include <cstdlib>

#include "LoadOrder.h"
#include "MOXTraceCore.h"
#include "ThreadBlock.h"
#include "ThreadLocalPointer.h"
#include "TraceBlock.h"
#include "TraceConfig.h"

namespace {
bool queryOnly() { return getenv(mox::kQueryEnvVar) != nullptr; }
}  // namespace

// The shared compression output buffer.
SharedPtr<unsigned char> CTraceBlock::compressionBuffer MOX_LOAD_ORDER(MOX_ORDER_BASE)(
    new unsigned char[mox::kCompressionBufferSize]);

// The global re-entrant lock.
CriticalSection CThreadBlock::m_mutex MOX_LOAD_ORDER(MOX_ORDER_BASE);

// The configuration with its defaults (expands the default output name), then the host paths.
CTraceConfig::Data CTraceConfig::m_data MOX_LOAD_ORDER(MOX_ORDER_BASE);
CMOXTString CTraceConfig::m_hostlibEGLPath MOX_LOAD_ORDER(MOX_ORDER_BASE);
CMOXTString CTraceConfig::m_hostlibGLESv1Path MOX_LOAD_ORDER(MOX_ORDER_BASE);
CMOXTString CTraceConfig::m_hostlibGLESv2Path MOX_LOAD_ORDER(MOX_ORDER_BASE);
CMOXTString CTraceConfig::m_hostlibCLPath MOX_LOAD_ORDER(MOX_ORDER_BASE);

pthread_key_t g_ThreadTraceBlockKey;
STraceBlockImpl* g_pThreadTraceBlock = nullptr;

// The key shared by every ThreadLocalPointer: made on first use, deleted at exit after the host
// tables that outlive the start.
namespace internal {
Global global MOX_LOAD_ORDER(MOX_ORDER_BASE);
}

void StartTraceBase() {
  if (queryOnly()) return;
  // A missing key only means records are not written.
  CreateThreadTraceBlockKey();
  g_pThreadTraceBlock = nullptr;
  CTraceConfig::initialise();
}

void StopTraceBase() {
  if (queryOnly()) return;
  // Only the calling thread's buffer: other live threads still own theirs.
  FreeCallingThreadTraceBlock();
  CTraceConfig::destroy();
}
