#include "trace/gles2/RecorderFrame.h"

#include "trace/egl/Context.h"
#include "trace/egl/Tracker.h"

namespace GlFrame {

namespace {
CEs2ContextState* g_testEs2State = nullptr;
CFFContextState* g_testEs1State = nullptr;
}  // namespace

void setTestEs2State(CEs2ContextState* state) { g_testEs2State = state; }
void setTestEs1State(CFFContextState* state) { g_testEs1State = state; }

// Asked by every tracked call: the usual answer is found here, and the lookups that tell what is
// missing run only when something is.
CEs2ContextState* SApi<EApi::Es2>::currentState() {
  if (g_testEs2State) return g_testEs2State;
  const egl::Context* context = egl::GetTracker().getCurrentContext();
  if (context && context->es2State) return context->es2State;
  return egl::GetEs2State();
}

CFFContextState* SApi<EApi::Es1>::currentState() {
  if (g_testEs1State) return g_testEs1State;
  const egl::Context* context = egl::GetTracker().getCurrentContext();
  if (context && context->es1State) return context->es1State;
  return egl::GetEs1State();
}

}  // namespace GlFrame
