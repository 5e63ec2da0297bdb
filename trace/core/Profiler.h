// Hooks around driver calls in profile mode. The counters, overrides and timeline behind them
// are not built yet: every hook does nothing and DoCall lets every call through.
#pragma once

#include <cstdint>

class CProfiler {
 public:
  CProfiler(uint32_t functionTimelineLevel, bool softwareCounters, bool renderstateOverride);
  virtual ~CProfiler();

  bool OpenComms();
  bool DoCall(int callId, const void* const* arguments);
  void BeginCall(int callId, void* context);
  void EndCall(int callId, void* context);
  void PreDrawCall();
  void PostDrawCall();
  void DidCall(int callId, const void* const* arguments);
  void TrackState(int callId, const void* const* arguments, void* result);
  void EndFrame();

  uint32_t functionTimelineLevel() const { return m_functionTimelineLevel; }
  bool softwareCounters() const { return m_softwareCounters; }
  bool renderstateOverride() const { return m_renderstateOverride; }

 private:
  uint32_t m_functionTimelineLevel;
  bool m_softwareCounters;
  bool m_renderstateOverride;
};
