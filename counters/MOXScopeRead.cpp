// Reading the scope services' timing data for MOXScope: decoding packets and records,
// counting frames and busy time per GPU core, and turning the cumulative hardware counter
// values into their growth between sample points. Times are GPU times in units of 16 clock
// cycles; every accumulation is u32 and wraps, as the services' counters do.
#include <algorithm>
#include <cstring>

#include "MOXScopeImpl.h"

namespace {

constexpr uint32_t c_uSampleRestart = 0xFFFFFFFF;

// Several events may share one kind, as 0x10B02, 0x10C02 and 0x10D02 all give 4; an event absent
// from the table is not reported.
struct SEventKind {
  EMOXScopeEventType event;
  uint32_t kind;
};
constexpr SEventKind c_asEventKinds[] = {
    {EMOXScopeEventType(0x10F05), 0},  {EMOXScopeEventType(0x20F05), 1},
    {EMOXScopeEventType(0x10A01), 2},  {EMOXScopeEventType(0x20A01), 3},
    {EMOXScopeEventType(0x10B02), 4},  {EMOXScopeEventType(0x10C02), 4},
    {EMOXScopeEventType(0x10D02), 4},  {EMOXScopeEventType(0x20B02), 5},
    {EMOXScopeEventType(0x20C02), 5},  {EMOXScopeEventType(0x20D02), 5},
    {EMOXScopeEventType(0x10E03), 6},  {EMOXScopeEventType(0x20E03), 7},
    {EMOXScopeEventType(0x1120C), 8},  {EMOXScopeEventType(0x2120C), 9},
    {EMOXScopeEventType(0x1130D), 10}, {EMOXScopeEventType(0x2130D), 11},
};

// Closes the running interval. Pending values are added first, because the flag set next makes the
// following CounterProgressSet merely store a new baseline, leaving out the growth between the two
// sets. restartInterval also moves the GPU start time to the next packet with a time and an event
// type, which may be the current one.
void SampleRestart(SMOXScopeImplData& h, bool& sampled, bool restartInterval) {
  CounterProgressTake(h);
  h.m_resetBaseline = true;
  if (restartInterval) h.m_resetStart = true;
  sampled = true;
}

// Time of a GPU timer value on the CPU clock of the latest clock sample, in microseconds.
uint64_t CpuTimeUs(const SMOXScopeImplData& h, uint32_t gpuTimer) {
  // The sample holds the timer shifted left by 8, so the timer value is scaled by 256 to match.
  // m_clockRate must not be 0 here; the caller checks it.
  const uint64_t ticks = uint64_t(gpuTimer) * 256 - h.m_clockGpuTime;
  const double us = double(ticks) * 1000000.0 / double(h.m_clockRate);
  // A timer value from before the sample wraps to a huge count; converting a double beyond
  // 64 bits is undefined, so it saturates.
  const uint64_t offset = us < 18446744073709551616.0 ? uint64_t(us) : UINT64_MAX;
  return h.m_clockCpuTimeUs + offset;
}

// Stream 25001 or packet read 25000; false when the services failed or delivered nothing.
bool ReadPackets(SMOXScopeImplData& h, bool& sampled) {
  if (h.m_pfnReadStream) {
    if (!h.m_streamBuffer) return false;
    // Stream 0x2000 may be empty without harm, but an empty stream 0x1000 makes the whole read
    // fail.
    if (h.m_pfnReadStream(h.m_connection, h.m_streamBuffer, MOXSS_STREAM_2000) != 1) return false;
    MOXScopeReadCounters_DoMOXSSFlex2(h, sampled, h.m_streamBuffer->words, h.m_streamBuffer->wordCount);
    if (h.m_pfnReadStream(h.m_connection, h.m_streamBuffer, MOXSS_STREAM_1000) != 1 ||
        h.m_streamBuffer->wordCount == 0)
      return false;
    MOXScopeReadCounters_DoMOXSSFlex2(h, sampled, h.m_streamBuffer->words, h.m_streamBuffer->wordCount);
  } else {
    if (!h.m_timingPackets || !h.m_timingData) return false;
    uint32_t count = c_uMOXSSTimingPackets, bytes = c_uMOXSSTimingDataBytes;
    if (h.m_pfnReadTimingPackets(h.m_connection, h.m_timingPackets, &count, h.m_timingData, &bytes) !=
            1 ||
        count == 0)
      return false;
    count = std::min(count, c_uMOXSSTimingPackets);
    for (uint32_t i = 0; i < count; ++i)
      MOXScopeReadCounters_DoMOXSSFlex(h, sampled, &h.m_timingPackets[i]);
  }
  // The last values still point into the services' buffer, so they must be added before another
  // read refills it.
  CounterProgressTake(h);
  return true;
}

// The older interface's records (20001).
bool ReadRecords(SMOXScopeImplData& h, bool& sampled) {
  if (!h.m_timingData) return false;
  uint32_t count = c_uMOXSSTimingRecords, unused1 = 0, unused2 = 0;
  if (!h.m_pfnReadTimingRecords(h.m_connection, h.m_timingData, &count, &unused1, &unused2) ||
      count == 0)
    return false;
  count = std::min(count, c_uMOXSSTimingRecords);
  // The product is formed in 64 bits; if it does not fit 32 bits, n becomes 0 and counters are
  // ignored while events are still counted.
  const uint64_t values = uint64_t(h.m_coreCount) * h.m_countersPerCore;
  const uint32_t n = values <= UINT32_MAX ? uint32_t(values) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    SMOXSSTimingRecord r;
    // Copying the record out of the byte buffer avoids relying on the buffer's alignment.
    std::memcpy(&r, h.m_timingData + size_t(i) * sizeof r, sizeof r);
    const EMOXScopeEventType event = ConvTiming4(EMOXSSTimingType4(r.timingType), 0, EMOXSSDataMaster(0));
    MOXScopeCountEvents(h, r.eventId, r.gpuTime, EventCore(event), EventActivity(event),
                        EventProcess(event));
    // A sample ends the old interval at the previous record's time and starts the new one at its
    // own, so the gap between them is not counted. Its own counters, set below, become the
    // baseline.
    if (event == MOXSCOPE_EVENT_COUNTER_SAMPLE || r.progress == -1) {
      CounterProgressTake(h);
      sampled = true;
      h.m_resetBaseline = true;
      h.m_gpuLatestTime = h.m_gpuStartTime = r.gpuTime;
      h.m_resetStart = false;
    } else {
      h.m_gpuLatestTime = r.gpuTime;
      if (h.m_resetStart) {
        h.m_resetStart = false;
        h.m_gpuStartTime = r.gpuTime;
      }
    }
    if (n > 0 && r.counters) CounterProgressSet(h, r.counters, n);
  }
  CounterProgressTake(h);
  return true;
}

}  // namespace

bool MOXScopeEventKind(EMOXScopeEventType event, uint32_t& kind) {
  for (const SEventKind& e : c_asEventKinds) {
    if (e.event == event) {
      kind = e.kind;
      return true;
    }
  }
  return false;
}

// Drains the timing data first and programs a requested group afterwards. A failed read returns
// before programming, so the request stays pending for the next call.
bool MOXScopeReadCounters_DoMOXSS(SMOXScopeImplData& h) {
  bool sampled = false;
  const bool pending = h.m_requestedGroup != -1;
  // The values of the previous read point into buffers this read refills.
  h.m_progressValues = nullptr;
  const bool packets =
      h.m_flexPacket && !h.m_flexPacket->empty() && (h.m_pfnReadStream || h.m_pfnReadTimingPackets);
  // Without a timing entry the read fails, but a group request is still programmed.
  const bool result = packets || h.m_pfnReadTimingRecords;
  if (result && !(packets ? ReadPackets(h, sampled) : ReadRecords(h, sampled))) {
    // Values pending in a failed read are dropped, never read after their buffer is refilled.
    h.m_progressValues = nullptr;
    return false;
  }

  if (pending && h.m_counterGenHW) {
    bool programmed = true, tried = true;
    if (h.m_pfnCommitBlocks || h.m_pfnCommitExtended) {
      unsigned count = 0;
      const unsigned* ids = h.m_counterGenHW->GetGroup(count, uint32_t(h.m_requestedGroup));
      programmed = h.MOXScopeExSetAbstractGroup(ids, ids ? count : 0);
    } else if (h.m_pfnSelectGroup) {
      programmed = h.m_pfnSelectGroup(h.m_connection, uint32_t(h.m_requestedGroup)) != 0;
    } else {
      // With no entry to program a group, the request stays pending and the active group is
      // unchanged, but the read can still succeed.
      tried = false;
    }
    if (!programmed) return false;
    if (tried) {
      h.m_activeGroup = h.m_requestedGroup;
      h.m_requestedGroup = -1;
    }
  }
  if (sampled) h.m_readingGroup = h.m_activeGroup;
  return result;
}

// Walks packets of 2 + n words and drops a truncated last one. With 8 words and a first n of 3,
// the next packet starts at word 5; if it announces 4 words it would need 11, so the walk stops.
void MOXScopeReadCounters_DoMOXSSFlex2(SMOXScopeImplData& h, bool& sampled, const uint32_t* words,
                                       uint32_t wordCount) {
  if (!words || wordCount <= 1) return;
  uint32_t offset = 0;
  while (wordCount - offset >= 2) {
    const uint32_t n = words[offset];
    // In 64 bits: a huge announced count must not wrap past the end of the buffer.
    if (uint64_t(offset) + 2 + n > wordCount) return;
    const SMOXSSTimingFlex packet{words + offset + 2, n, words[offset + 1]};
    MOXScopeReadCounters_DoMOXSSFlex(h, sampled, &packet);
    offset += 2 + n;
    if (offset == wordCount) return;
  }
}

void MOXScopeReadCounters_DoMOXSSFlex(SMOXScopeImplData& h, bool& sampled,
                                      const SMOXSSTimingFlex* packet) {
  const CFlexPacket* flex = h.m_flexPacket;
  // The type indexes the registered layouts, and the packet must hold a word for each tag before
  // its values are looked up.
  if (!flex || !packet || packet->type >= flex->size() ||
      packet->wordCount < flex->type(packet->type).tags.size())
    return;
  const SMOXSSTimingFlex& p = *packet;
  uint32_t value = 0;
  if (flex->FlexGetValue(p, TIMING_SAMPLE_RESTART, value) && value == c_uSampleRestart)
    SampleRestart(h, sampled, true);
  if (flex->FlexGetValue(p, TIMING_SAMPLE, value) && value == 1) SampleRestart(h, sampled, false);
  // Done before the returns below, so a packet without a usable time or event can still update the
  // clock sample.
  if (h.m_timingBuffers) h.MOXScopeExCheckPacketForClockTransform(p, flex->type(p.type));

  uint32_t timer = 0;
  const bool hasTimer = flex->FlexGetValue(p, TIMING_GPU_TIMER, timer);
  uint32_t t = 0;
  if (!flex->FlexGetValue(p, TIMING_GPU_TIME, t)) {
    if (!hasTimer) return;
    // A timer step is 256 clock cycles and times count 16, so timer 3 becomes 48.
    t = timer * 16;
  }
  uint32_t frame = 0;
  flex->FlexGetValue(p, TIMING_FRAME, frame);
  EMOXScopeEventType event{};
  if (!flex->FlexGetValueType(p, event)) return;
  // Must precede the update of m_gpuLatestTime: the old interval then ends at the previous packet,
  // and the new one starts at this packet's time below.
  if (event == MOXSCOPE_EVENT_COUNTER_SAMPLE) SampleRestart(h, sampled, true);
  MOXScopeCountEvents(h, frame, t, EventCore(event), EventActivity(event), EventProcess(event));

  uint32_t count = 0;
  const uint32_t* counters = flex->FlexGetCounters(p, count);
  h.m_gpuLatestTime = t;
  if (h.m_resetStart) {
    h.m_resetStart = false;
    h.m_gpuStartTime = t;
  }
  if (counters && count > 0) CounterProgressSet(h, counters, count);

  uint32_t kind = 0;
  // A nonzero rate means a clock sample exists, which also keeps CpuTimeUs from dividing by zero.
  if (h.m_timingBuffers && h.m_clockRate != 0 && hasTimer && MOXScopeEventKind(event, kind)) {
    uint32_t pid = 0;
    flex->FlexGetValue(p, TIMING_PROCESS_ID, pid);
    const double seconds = double(CpuTimeUs(h, timer)) * 0.000001;
    (*h.m_timingBuffers)[h.m_timingBufferIndex].push_back(SMOXScopeTimingPacket{kind, seconds, pid});
  }
}

void MOXScopeCountEvents(SMOXScopeImplData& h, uint32_t frame, uint32_t time, EMOXScopeCoreType core,
                         EMOXScopeActivityType activity, EMOXScopeProcessType process) {
  // A frame number counts once while it stays among the last three distinct ones.
  const uint32_t c = h.m_frameCount;
  const uint32_t recent = std::min(c, 3u);
  bool found = false;
  for (uint32_t j = c - recent; j != c; ++j) {
    if (h.m_recentFrames[j % 3] != frame) continue;
    // A repeated frame moves to the newest place. With three frames counted and 7, 8, 9 stored,
    // seeing 7 again gives 8, 9, 7, so the next new frame replaces 8.
    for (uint32_t k = j; k + 1 != c; ++k) h.m_recentFrames[k % 3] = h.m_recentFrames[(k + 1) % 3];
    h.m_recentFrames[(c - 1) % 3] = frame;
    found = true;
    break;
  }
  if (!found) {
    h.m_recentFrames[c % 3] = frame;
    ++h.m_frameCount;
  }

  // The frame above is counted even when the event belongs to no tracked core.
  if (core >= c_uMOXScopeCoreTypes) return;
  const bool spm = core == MOXSCOPE_CORE_RENDERER && activity == MOXSCOPE_ACTIVITY_SPM;
  if (process == MOXSCOPE_PROCESS_BEGIN) {
    h.m_coreActive[core] = true;
    h.m_coreStart[core] = time;
    if (spm) h.m_spmStart = time;
  } else if (process == MOXSCOPE_PROCESS_END) {
    h.m_coreActive[core] = false;
    // CounterProgressTake may already have added part of this span and moved the start: begun at
    // 100, taken at 150 and ended at 180 gives 50 + 30.
    h.m_coreBusy[core] += time - h.m_coreStart[core];
    h.m_coreStart[core] = time;
    ++h.m_coreEventCount[core];
    if (spm) {
      h.m_spmBusy += time - h.m_spmStart;
      h.m_spmStart = time;
    }
  }
}

// Keeps only the pointer, so the values must be taken before their buffer is refilled. Several
// sets before a take are fine: the values are cumulative, and the newest minus the baseline covers
// them all. A changed count discards the old accumulation and starts from these values with no
// growth.
void CounterProgressSet(SMOXScopeImplData& h, const uint32_t* values, uint32_t count) {
  h.m_progressValues = values;
  if (count != h.m_progressCount) {
    h.m_progressBaseline.reset(new uint32_t[count]);
    h.m_progressAccum.reset(new uint32_t[count]());
    h.m_progressCount = count;
    std::copy_n(values, count, h.m_progressBaseline.get());
    h.m_resetBaseline = false;
  } else if (h.m_resetBaseline) {
    h.m_resetBaseline = false;
    std::copy_n(values, count, h.m_progressBaseline.get());
  }
}

void CounterProgressTake(SMOXScopeImplData& h) {
  if (h.m_progressValues && h.m_progressCount > 0) {
    for (uint32_t i = 0; i < h.m_progressCount; ++i) {
      // Unsigned subtraction stays right across a counter wrap: from 0xFFFFFFF0 to 0x10 adds 32.
      h.m_progressAccum[i] += h.m_progressValues[i] - h.m_progressBaseline[i];
      h.m_progressBaseline[i] = h.m_progressValues[i];
    }
  }
  h.m_gpuElapsed += h.m_gpuLatestTime - h.m_gpuStartTime;
  // Moving the start makes a second take without new data add nothing.
  h.m_gpuStartTime = h.m_gpuLatestTime;
  h.m_progressValues = nullptr;
  for (unsigned core = 0; core < c_uMOXScopeCoreTypes; ++core) {
    if (!h.m_coreActive[core]) continue;
    // Charges running cores up to now without ending them. A start later than the latest time
    // cancels out: start 100 and latest 90 add -10 modulo 2^32, and an end at 130 then adds 40,
    // giving 30.
    h.m_coreBusy[core] += h.m_gpuLatestTime - h.m_coreStart[core];
    h.m_coreStart[core] = h.m_gpuLatestTime;
  }
}
