// The library's start-up: the API host tables' holders, defined in the order the library relies
// on at load (objects in one translation unit are initialised in order and destroyed in
// reverse; the base's own objects are built before any of these), and InitTrace, which fills
// the tables through which the base and the recorders reach the layers above, then starts the
// base.
#include "LayerHooks.h"
#include "LoadOrder.h"
#include "TraceStart.h"
#include "trace/cl/ClHelpers.h"
#include "trace/cl/ClHost.h"
#include "trace/egl/EglHost.h"
#include "trace/egl/Tracker.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles1/Es1Globals.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gl/BufferObjectList.h"
#include "trace/gl/VertexAttribsHandler.h"
#include "trace/profiler/Profiler.h"

void InitTrace();
void FiniTrace() __attribute__((destructor));

// 1. EGL host table holder: destroyed after the base's objects.
TraceScopedPtr<SEglHost> SEglHost::s_pInstance MOX_LOAD_ORDER(MOX_ORDER_EGL_HOST);

// 2. InitTrace, once the base's objects exist.
static const bool s_traceInitialised = (InitTrace(), true);

// 3. Extension host table holder.
TraceScopedPtr<SExtHost> SExtHost::s_pInstance;

// 4. OpenGL ES 1 host table holder.
TraceScopedPtr<SEs1Host> g_pEs1Host;

// 5. OpenGL ES 1 client arrays and buffer copies.
CVertexAttribsHandler Es1::VAHandler(&Es1::getMaxVertexAttribs, 0x84C0 /* GL_TEXTURE0 */);
CBufferObjectList Es1::BufferList;

// 6. OpenGL ES 2+ host table holder.
TraceScopedPtr<GLESPPHost> g_pGLESPPHost;

// 7. OpenCL host table holder.
TraceScopedPtr<SClHost> g_pClHost;

void InitTrace() {
  // First, so that nothing the configuration starts finds an empty table.
  SLayerHooks hooks;
  hooks.createProfiler = &CreateProfiler;
  hooks.profilerDoCall = &ProfilerDoCall;
  hooks.recordInitialClData = &RecordInitialCLData;
  hooks.querySurfaceSize = &EglQuerySurfaceSize;
  hooks.writeEglState = &egl::WriteState;
  hooks.writeEglThreadState = &egl::WriteThreadState;
  SetLayerHooks(hooks);
  RegisterProfilerCalls();
  StartTraceBase();
}

void FiniTrace() { StopTraceBase(); }
