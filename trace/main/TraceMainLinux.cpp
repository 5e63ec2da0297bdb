// The library's start-up: every process-wide object of every layer, defined in the order the
// library relies on at load (objects in one translation unit are initialised in order and
// destroyed in reverse), and the one call that hands the base what it asks of the layers above.
#include <pthread.h>

#include <cstdlib>

#include "LayerHooks.h"
#include "MOXTraceCore.h"
#include "ThreadBlock.h"
#include "ThreadLocalPointer.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "trace/cl/ClHelpers.h"
#include "trace/cl/ClHost.h"
#include "trace/egl/EglHost.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles1/Es1Globals.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gl/BufferObjectList.h"
#include "trace/gl/VertexAttribsHandler.h"
#include "trace/profiler/Profiler.h"

void InitTrace();
void FiniTrace() __attribute__((destructor));

namespace {
bool queryOnly() { return getenv(mox::kQueryEnvVar) != nullptr; }
}  // namespace

// 1. EGL host table holder.
TraceScopedPtr<SEglHost> SEglHost::s_pInstance;

// 2. The shared compression output buffer.
SharedPtr<unsigned char> CTraceBlock::compressionBuffer(new unsigned char[mox::kCompressionBufferSize]);

// 3. The global re-entrant lock.
CriticalSection CThreadBlock::m_mutex;

// 4. The configuration with its defaults (expands the default output name), then the host paths.
CTraceConfig::Data CTraceConfig::m_data;
CMOXTString CTraceConfig::m_hostlibEGLPath;
CMOXTString CTraceConfig::m_hostlibGLESv1Path;
CMOXTString CTraceConfig::m_hostlibGLESv2Path;
CMOXTString CTraceConfig::m_hostlibCLPath;

// 5. InitTrace.
pthread_key_t g_ThreadTraceBlockKey;
STraceBlockImpl* g_pThreadTraceBlock = nullptr;
static const bool s_traceInitialised = (InitTrace(), true);

// 6. The JSON library's statics live in its own shared object and are built before ours.

// 7. Extension host table holder.
TraceScopedPtr<SExtHost> SExtHost::s_pInstance;

// 8. The key shared by every ThreadLocalPointer.
namespace internal {
Global global;
}

// 9. OpenGL ES 1 host table holder.
TraceScopedPtr<SEs1Host> g_pEs1Host;

// 10. OpenGL ES 1 client arrays and buffer copies.
CVertexAttribsHandler Es1::VAHandler(&Es1::getMaxVertexAttribs, 0x84C0 /* GL_TEXTURE0 */);
CBufferObjectList Es1::BufferList;

// 11. OpenGL ES 2+ host table holder.
TraceScopedPtr<GLESPPHost> g_pGLESPPHost;

// 12. OpenCL host table holder.
TraceScopedPtr<SClHost> g_pClHost;

void InitTrace() {
  // First, so that nothing the configuration starts finds an empty table.
  SLayerHooks hooks;
  hooks.createProfiler = &CreateProfiler;
  hooks.profilerDoCall = &ProfilerDoCall;
  hooks.recordInitialClData = &RecordInitialCLData;
  hooks.querySurfaceSize = &EglQuerySurfaceSize;
  SetLayerHooks(hooks);
  RegisterProfilerCalls();
  if (queryOnly()) return;
  // A missing key only means records are not written.
  CreateThreadTraceBlockKey();
  g_pThreadTraceBlock = nullptr;
  CTraceConfig::initialise();
}

void FiniTrace() {
  if (queryOnly()) return;
  // Only the calling thread's buffer: other live threads still own theirs.
  FreeCallingThreadTraceBlock();
  CTraceConfig::destroy();
}
