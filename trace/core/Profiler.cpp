/*
 * Keeps the three construction settings for the accessors and gives the hooks inert bodies that
 * ignore their arguments.
 */
#include "Profiler.h"

CProfiler::CProfiler(uint32_t functionTimelineLevel, bool softwareCounters, bool renderstateOverride)
    : m_functionTimelineLevel(functionTimelineLevel),
      m_softwareCounters(softwareCounters),
      m_renderstateOverride(renderstateOverride) {}

CProfiler::~CProfiler() = default;

bool CProfiler::OpenComms() { return false; }
// True means the driver call goes ahead, so returning false here would suppress it.
bool CProfiler::DoCall(int, const void* const*) { return true; }
void CProfiler::BeginCall(int, void*) {}
void CProfiler::EndCall(int, void*) {}
void CProfiler::PreDrawCall() {}
void CProfiler::PostDrawCall() {}
void CProfiler::DidCall(int, const void* const*) {}
void CProfiler::TrackState(int, const void* const*, void*) {}
void CProfiler::EndFrame() {}
