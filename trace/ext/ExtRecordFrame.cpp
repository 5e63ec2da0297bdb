#include "trace/ext/ExtRecordFrame.h"

#include <cstdio>

#include "trace/egl/EglHost.h"
#include "trace/core/ErrorState.h"
#include "trace/core/TraceRecordManager.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/gles1/Es1Host.h"

namespace ExtRec {

void clearError(unsigned api) {
  if (api == 1)
    Es1::ClearError();
  else
    Es2::ClearError();
}

void checkHostError(unsigned api) {
  if (api == 1)
    Es1::CheckHostError();
  else
    Es2::CheckHostError();
}

uint32_t error(unsigned api) { return static_cast<uint32_t>(api == 1 ? Es1::error : Es2::error); }

bool CFrame::begin() {
  CTraceRecordManager* manager = CTraceRecordManager::Instance();
  manager->setCurrentCallId(m_row.id);
  CTraceConfig::getFunctionConfig(m_row.id, m_config, m_arguments);
  m_context = egl::GetTracker().getCurrentContext();
  if (m_context) {
    m_api = m_context->api;
  } else {
    // Profile mode keeps no context model; the API then comes from the EGL context itself, and
    // the call reaches the driver and the profiler without an extension test.
    const int version = CTraceConfig::getMode() == CTraceConfig::kProfile ? EglCurrentClientVersion() : 0;
    if (version <= 0) {
      puts(m_row.noContextLine);
      return false;
    }
    m_api = static_cast<unsigned>(version);
    m_profileOnly = true;
  }
  if (m_row.flagFirst && !m_profileOnly && !supported()) {
    refuse();
    return false;
  }
  clearError(m_api);
  return true;
}

bool CFrame::supported() const {
  if (m_row.probe) {
    // An extension without a flag: the whole-word test on the driver's own list.
    const GLubyte* list =
        m_api == 1 ? Es1Host()->glGetString(GL_EXTENSIONS) : PPHost()->glGetString(GL_EXTENSIONS);
    return isExtensionSupported(reinterpret_cast<const char*>(list), m_row.probe);
  }
  for (bool GLESExtensions::*flag : m_row.flags) {
    if (flag && !(m_context->extensions.*flag)) return false;
  }
  return true;
}

void CFrame::refuse() {
  puts(m_row.refuseLine);
  m_refused = true;
}

}  // namespace ExtRec

namespace Ext {

namespace {
unsigned apiOf(const egl::Context* context) { return context ? context->api : 0; }
}  // namespace

void ClearError(egl::Context* context) { ExtRec::clearError(apiOf(context)); }
void CheckHostError(egl::Context* context) { ExtRec::checkHostError(apiOf(context)); }
GLenum getError(egl::Context* context) { return ExtRec::error(apiOf(context)); }

}  // namespace Ext
