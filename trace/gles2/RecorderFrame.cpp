#include "trace/gles2/RecorderFrame.h"

#include "trace/egl/Tracker.h"

namespace GlFrame {

namespace {
CEs2ContextState* g_testEs2State = nullptr;
CFFContextState* g_testEs1State = nullptr;
}  // namespace

void setTestEs2State(CEs2ContextState* state) { g_testEs2State = state; }
void setTestEs1State(CFFContextState* state) { g_testEs1State = state; }

CEs2ContextState* SApi<EApi::Es2>::currentState() {
  if (g_testEs2State) return g_testEs2State;
  return egl::GetEs2State();
}

CFFContextState* SApi<EApi::Es1>::currentState() {
  if (g_testEs1State) return g_testEs1State;
  return egl::GetEs1State();
}

}  // namespace GlFrame
