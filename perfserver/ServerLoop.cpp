// The serving loop: waits for a GUI and runs the tick until the program is to end.
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "AppLibRelay.h"
#include "Server.h"

namespace {

constexpr uint32_t kStatusPeriodUs = 200000;
constexpr uint32_t kFlushPeriodUs = 8000;
constexpr uint32_t kRateWindowUs = 2000000;

// Reads the keys pressed since the last tick; the terminal is raw only while they are read.
void ReadKeys(SServer* s, SKeys& keys) {
  // A background process that changed or read the terminal could be stopped by a job-control
  // signal. If standard input is no terminal, tcgetpgrp gives -1 and the keys are skipped as well.
  if (getpgrp() != tcgetpgrp(0)) return;
  termios saved{};
  if (tcgetattr(0, &saved) != 0) {
    ToPrintf(s->log, "Failed to query user-input.\n");
    return;
  }
  termios raw = saved;
  // Without ICANON a key arrives without Enter, and without ECHO it does not disturb the status
  // line.
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
  if (tcsetattr(0, TCSANOW, &raw) != 0) {
    ToPrintf(s->log, "Failed to initialise user-input.\n");
    return;
  }
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(0, &readable);
    timeval none{0, 0};
    char c = 0;
    // The select with no timeout keeps read from blocking the tick when no key is waiting.
    if (select(1, &readable, nullptr, nullptr, &none) <= 0 || read(0, &c, 1) != 1) break;
    if (c == 'h' || c == 'H') keys.help = true;
    if (c == 'm' || c == 'M') keys.mark = true;
    if (c == 'q' || c == 'Q') RequestQuit();
  }
  if (tcsetattr(0, TCSANOW, &saved) != 0) ToPrintf(s->log, "Failed to restore user-input.\n");
}

// Stream reads of entry 25001: every stream, each buffer walked packet by packet.
bool ReadStreams(SServer* s) {
  CDataFromMOXScope* scope = s->scope;
  for (const auto& stream : scope->m_streams) {
    // Any result but 1 skips this stream alone; it is no reason to end the connection.
    if (scope->m_pfnReadStream(scope->m_connection, scope->m_streamBuffer, stream.first) != 1) continue;
    if (s->connected && !DataPathSend2uint(*s->sendLink, eRcScopePair, stream.first, stream.second)) return false;
    SMOXSSTimingFlex list{nullptr, 0, 0};
    const uint32_t* words = scope->m_streamBuffer->words;
    const uint32_t count = words ? scope->m_streamBuffer->wordCount : 0;
    uint32_t p = 0;
    // In 64 bits: an announced count near 2^32 must not wrap past the end of the buffer.
    while (uint64_t(p) + 2 <= count) {
      // A packet is its word count, its type and then that many words: with n = 3 it takes five
      // words, and p moves on by 5. A packet that would pass the end of the buffer stops the walk.
      const uint32_t n = words[p];
      if (uint64_t(p) + 2 + n > count) break;
      if (!ServerProcessTimingPacket(s, SMOXSSTimingFlex{words + p + 2, n, words[p + 1]}, list)) return false;
      p += n + 2;
    }
    // Must come before the next stream is read, because list still points into m_streamBuffer,
    // which that read uses again.
    ServerUpdateTimingList(scope, list);
  }
  return true;
}

bool ReadPackets(SServer* s) {
  CDataFromMOXScope* scope = s->scope;
  // count goes in as the room in the packet array and comes back as the number of packets.
  uint32_t count = c_uMOXSSTimingPackets, size = c_uMOXSSTimingDataBytes;
  if (scope->m_pfnReadTimingPackets(scope->m_connection, scope->m_timingPackets, &count, scope->m_timingData, &size) !=
      1)
    return true;
  SMOXSSTimingFlex list{nullptr, 0, 0};
  // The reported number is capped so that the loop stays inside m_timingPackets.
  if (count > c_uMOXSSTimingPackets) count = c_uMOXSSTimingPackets;
  for (uint32_t i = 0; i < count; ++i)
    if (!ServerProcessTimingPacket(s, scope->m_timingPackets[i], list)) return false;
  ServerUpdateTimingList(scope, list);
  return true;
}

bool ReadRecords(SServer* s) {
  CDataFromMOXScope* scope = s->scope;
  uint32_t count = c_uMOXSSTimingRecords, unused1 = 0, unused2 = 0;
  if (!scope->m_pfnReadTimingRecords(scope->m_connection, scope->m_timingData, &count, &unused1, &unused2))
    return true;
  if (count > c_uMOXSSTimingRecords) count = c_uMOXSSTimingRecords;
  scope->m_packetCount += count;
  // Counter values per record: one for each counter on each core.
  const uint32_t v = scope->m_coreCount * scope->m_countersPerCore;
  const SMOXSSTimingRecord* records = reinterpret_cast<const SMOXSSTimingRecord*>(scope->m_timingData);
  for (uint32_t i = 0; i < count; ++i) {
    const SMOXSSTimingRecord& r = records[i];
    if (s->connected) {
      CDataPath& link = *s->sendLink;
      // Gives a legacy record the shape of a flexible packet: word count, type 0, then the words.
      // The count v + 9 covers the seven words from eventId on, v counters and two tail words, but
      // not the count and type themselves.
      const uint32_t head[9] = {v + 9,        0,          r.eventId, r.processId, r.word8,
                                r.timingType, uint32_t(r.progress), r.word20,  r.gpuTime};
      uint32_t tail[2] = {0, 0};
      // Without extra data the two tail words go out as zeros, so the block keeps its announced
      // length.
      if (r.extra) memcpy(tail, static_cast<const char*>(r.extra) + 20, sizeof tail);
      // With 4 cores of 8 counters v is 32: 9 + 32 + 2 words make 43, or 172 bytes, while head[0]
      // says 41.
      const uint64_t bytes = (uint64_t(v) + 11) * 4;
      if (bytes > kDataPathMaxInfo || !DataPathSendBlockDescription(link, eRcCounterData, uint32_t(bytes)) ||
          !link.DataSendBytes(reinterpret_cast<const char*>(head), sizeof head))
        return false;
      for (uint32_t c = 0; c < v; ++c) {
        const uint32_t value = r.counters ? r.counters[c] : 0;
        if (!link.DataSendBytes(reinterpret_cast<const char*>(&value), sizeof value)) return false;
      }
      if (!link.DataSendBytes(reinterpret_cast<const char*>(tail), sizeof tail)) return false;
    }
    // PidSetAdd stands first in the condition, so the process is stored even without a connection
    // and SendHandshake can announce it later.
    if (PidSetAdd(s->pids, r.processId) && s->connected && !ServerSendProcessInfo(s->log, s->sendLink, r.processId))
      return false;
  }
  return true;
}

void PrintStatus(SServer* s, uint32_t now) {
  // The carriage return puts the cursor back at the start, so the new status overwrites the old
  // one.
  ToPrintf(s->log, "  \r");
  const uint32_t elapsed = now - s->rateWindowStart;
  if (elapsed >= kRateWindowUs) {
    // 240 ticks in a window of 2,000,000 us give 0.5 * 240 = 120 per second. Between windows the
    // last rate is shown again.
    s->tickRate = (1000000.0f / float(elapsed)) * float(s->tickCount - s->rateWindowTicks);
    s->rateWindowStart = now;
    s->rateWindowTicks = s->tickCount;
  }
  ToPrintf(s->log, "%5.1fps ", double(s->tickRate));
  if (s->scope)
    ToPrintf(s->log, "%ut ", s->scope->m_packetCount);
  else
    ToPrintf(s->log, "[GPU data unavailable!] ");
  ToPrintf(s->log, ": ");
  uint32_t clients = 0;
  for (const SAppLibClient* c = s->clients; c; c = c->next) ++clients;
  ToPrintf(s->log, "%02u/%02u", clients, s->nextClientId);
  ToPrintf(s->log, s->connected ? ",TU " : ",Tu");
  ToPrintf(s->log, "  ");
}

}  // namespace

// Forwards one packet to the link if connected, then takes from it what the server needs itself:
// the process id, the timing list and clock data. A packet of unknown type or with too few words
// is ignored with true, since false is for a failed send.
bool ServerProcessTimingPacket(SServer* s, const SMOXSSTimingFlex& packet, SMOXSSTimingFlex& listPacket) {
  CDataFromMOXScope* scope = s->scope;
  scope->m_packetCount += 1;
  CFlexPacket* flex = scope->m_flexPacket;
  if (!flex || packet.type >= flex->size()) return true;
  const SMOXScopeTimingType& type = flex->type(packet.type);
  // The type's tags describe single words, so a shorter packet could make a lookup read past its
  // end.
  if (type.tags.size() > packet.wordCount) return true;
  if (s->connected) {
    // The block holds the count, the type and the words: 10 words make 48 bytes. The sum is done
    // in 64 bits so that a huge count fails the size check instead of wrapping.
    const uint64_t bytes = (uint64_t(packet.wordCount) + 2) * 4;
    if (bytes > kDataPathMaxInfo || !DataPathSendBlockDescription(*s->sendLink, eRcCounterData, uint32_t(bytes)) ||
        !s->sendLink->DataSendBytes(reinterpret_cast<const char*>(&packet.wordCount), 4) ||
        !s->sendLink->DataSendBytes(reinterpret_cast<const char*>(&packet.type), 4) ||
        !s->sendLink->DataSendBytes(reinterpret_cast<const char*>(packet.words), packet.wordCount * 4))
      return false;
  }
  uint32_t pid = 0;
  if (s->pids && flex->FlexGetValue(packet, TIMING_PROCESS_ID, pid) && PidSetAdd(s->pids, pid) && s->connected &&
      !ServerSendProcessInfo(s->log, s->sendLink, pid))
    return false;
  uint32_t listCount = 0;
  // Copies the pointer and not the words, so the caller must use listPacket while the buffer is
  // unchanged. A later list packet replaces an earlier one.
  if (flex->FlexGetValue(packet, TIMING_LIST_COUNT, listCount)) listPacket = packet;
  scope->MOXScopeExCheckPacketForClockTransform(packet, type);
  return true;
}

void ServerUpdateTimingList(CDataFromMOXScope* scope, const SMOXSSTimingFlex& listPacket) {
  uint32_t n = 0;
  if (!listPacket.words || !scope->m_flexPacket ||
      !scope->m_flexPacket->FlexGetValue(listPacket, TIMING_LIST_COUNT, n))
    return;
  // The count and its n entries must fill the packet exactly; 64 bits keep n = 0xFFFFFFFF from
  // wrapping to 0. Otherwise the old list stays.
  if (uint64_t(n) + 1 != listPacket.wordCount) return;
  const EMOXSSTimingData* first = reinterpret_cast<const EMOXSSTimingData*>(listPacket.words + 1);
  // The entries are copied, so the list outlives the read buffer; SendHandshakeScope sends it to
  // the next GUI.
  scope->m_timingList.assign(first, first + n);
}

bool ServerHandleKeys(SServer* s, const SKeys& keys, uint32_t now) {
  if (keys.help) ServerPrintUsage(s->log);
  if (keys.mark && s->connected) {
    char text[32];
    // The longest text, \"mark 4294967295\", has 15 characters, so n stays below the buffer size.
    const int n = snprintf(text, sizeof text, "mark %u", s->markCount);
    s->markCount += 1;
    if (!DataPathSend1uintNbytes(*s->sendLink, eRcMark, now, text, uint32_t(n))) return false;
  }
  return true;
}

// Tells how many microseconds to sleep so that ticks start on multiples of the counter period.
// paceSlot is the slot the next tick is meant to start in. A period of 0 means no pause at all.
uint32_t ServerPaceDelay(SServer* s, uint32_t t) {
  if (s->options.counterPeriodMs == 0) return 0;
  const uint32_t period = s->options.counterPeriodMs * 1000u;
  const uint32_t slot = t / period;
  if (slot > s->paceSlot) {
    // The tick overran: the next one starts at once in the current slot.
    s->paceSlot = slot;
    return 0;
  }
  // With a period of 10,000 us, t = 23,000 and paceSlot = 2, the next slot is 3 and the delay
  // 30,000 - 23,000 = 7,000 us.
  s->paceSlot += 1;
  const uint64_t delay = uint64_t(s->paceSlot) * period - t;
  // The cap matters when paceSlot is far ahead of t, as after the 32-bit clock wraps or a longer
  // period was set; the wait is then one period.
  return delay > period ? period : uint32_t(delay);
}

// Runs one round of the server. False ends the current connection, after which ServerRun waits for
// a new one; it does not end the program.
bool ServerTick(SServer* s, const SKeys& keys) {
  if (s->connected && s->guiLink && !ServerReadGUIBlocks(s)) return false;

  if (CDataFromMOXScope* scope = s->scope) {
    // Uses one reader, the first available of streams, packets and records. It runs without a
    // connection too, so process ids and other state are ready for the handshake.
    bool sent = true;
    if (scope->m_pfnReadStream && scope->m_streamBuffer)
      sent = ReadStreams(s);
    else if (scope->m_pfnReadTimingPackets && scope->m_timingPackets && scope->m_timingData)
      sent = ReadPackets(s);
    else if (scope->m_pfnReadTimingRecords && scope->m_timingData)
      sent = ReadRecords(s);
    if (!sent) return false;
  }

  const uint32_t now = MOXTimeGetUS(s->time);
  if (s->connected && !DataPathSendCPUTime(*s->sendLink, now)) return false;

  const uint32_t cpuPeriod = s->options.cpuPeriodMs * 1000u;
  // A period of 0 turns sampling off and must be tested before the division. Otherwise a sample is
  // due when now enters a new period.
  if (cpuPeriod != 0 && now / cpuPeriod != s->lastCpuSample / cpuPeriod) {
    s->lastCpuSample = now;
    SCommsCPUUsage2* perCpu = nullptr;
    SCommsCPUUsage2 total{};
    uint32_t cpus = 0, memUsed = 0, memTotal = 0;
    if (SystemLoadSampler(s->system, perCpu, cpus, total, memUsed, memTotal)) {
      if (s->connected && !DataPathSendCPUUsage2(*s->sendLink, total, perCpu, cpus, memUsed, memTotal)) return false;
      if (!PidSetSample(s->system, s->pids, s->connected ? s->sendLink : nullptr)) return false;
    }
  }

  if (!AppLibServeClients(s)) return false;

  // Due once per 200 ms window: after a print at 1,210,000 us (window 6), a tick at 1,390,000 us
  // prints nothing and one at 1,400,000 us (window 7) does.
  if (now / kStatusPeriodUs != s->lastStatus / kStatusPeriodUs) {
    s->lastStatus = now;
    PrintStatus(s, now);
  }

  if (!ServerHandleKeys(s, keys, now)) return false;

  // Zero or less means no time limit. The tick still runs to its end, and ServerRun's loops then
  // stop.
  if (s->options.quitAfter > 0.0f && s->options.quitAfter <= float(now - s->startTime) * 0.000001f) RequestQuit();

  if (s->connected) {
    // Flushing once per 8 ms window bounds how long small blocks sit in the send cache without a
    // flush on every tick.
    if (now / kFlushPeriodUs != s->lastFlush / kFlushPeriodUs) {
      s->lastFlush = now;
      if (!s->sendLink->DataSendFlush()) return false;
    }
  } else if (!ServerOnConnect(s, now)) {
    return false;
  }

  // Reads the clock again, because the work since now was taken has to be subtracted from the
  // pause.
  usleep(ServerPaceDelay(s, MOXTimeGetUS(s->time)));
  s->tickCount += 1;
  return true;
}

// The outer loop runs once per connection, the inner one once per tick. Returns false when waiting
// cannot be set up, and true after a quit request.
bool ServerRun(SServer* s) {
  while (!g_quit) {
    if (!ServerWaitForConnection(s)) return false;
    while (!g_quit) {
      SKeys keys;
      ReadKeys(s, keys);
      if (!ServerTick(s, keys)) break;
    }
    // Reached after a failed tick and after a quit request, so the links are released in both
    // cases before the next wait or the return.
    ServerEndConnection(s);
  }
  return true;
}
