// The GUI connection: waiting with a listener and the presence broadcast (or opening the
// output file), the handshake, process announcements and the GUI's command blocks.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "AppLibRelay.h"
#include "Server.h"

namespace {

constexpr uint32_t kProtocolVersion = 14;
// ServerBuildPresencePacket is not told this size, so the limits inside it have to be kept in step
// with it.
constexpr uint32_t kPresencePacketSize = 1024;
constexpr uint32_t kBroadcastWindowUs = 800000;
constexpr uint32_t kMaxCounterSelection = 1024;

// The tags that describe the words of a legacy timing record as block 182 carries it.
const uint32_t c_auLegacyTags[] = {0x200000, 0x300000, 0x400000, 0x500000, 0x600000, 0x700000, 0x800000};

// Tag lists go first, one for each packet type in type order, so a list's position is the type
// number that later packets carry. The casts send the enum values as words and rely on
// EMOXSSTimingData being four bytes wide.
bool SendHandshakeScope(SServer* s, uint32_t now) {
  CDataFromMOXScope* scope = s->scope;
  CDataPath& link = *s->sendLink;
  if (scope->m_pfnReadStream || scope->m_pfnReadTimingPackets) {
    const uint32_t types = scope->m_flexPacket ? scope->m_flexPacket->size() : 0;
    for (uint32_t t = 0; t < types; ++t) {
      const std::vector<EMOXSSTimingData>& tags = scope->m_flexPacket->type(t).tags;
      if (!DataPathSenduintarray(link, eRcTimingTags, uint32_t(tags.size()),
                                 reinterpret_cast<const uint32_t*>(tags.data())))
        return false;
    }
  } else if (scope->m_pfnReadTimingRecords) {
    // The seven tags stand for the seven words, eventId to gpuTime, that ReadRecords writes after
    // its count and type words.
    if (!DataPathSenduintarray(link, eRcTimingTags, 7, c_auLegacyTags)) return false;
  }
  // guiLink is null when the output is a file, and the settings are then left out.
  if (s->guiLink && !DataPathSendSettingsMOXScope(*s->guiLink, scope->m_enables)) return false;
  if (!DataPathSendCPUTime(link, now)) return false;
  if (!ServerSendCounterList(s)) return false;
  const std::vector<EMOXSSTimingData>& list = scope->m_timingList;
  if (!DataPathSenduintarray(link, eRcScopeList, uint32_t(list.size()),
                             reinterpret_cast<const uint32_t*>(list.data())))
    return false;
  uint64_t cpu = 0, gpu = 0;
  uint32_t rate = 0;
  ServerClockTransform(scope, cpu, gpu, rate);
  return DataPathSendClockTransform(link, cpu, gpu, rate);
}

// The order is part of the protocol: version word, initial data, known processes, then scope data
// and periods. Without a scope the scope fields stay zero. The first failed send ends the
// handshake and, through ServerOnConnect, the connection.
bool SendHandshake(SServer* s, uint32_t now) {
  CDataPath& link = *s->sendLink;
  const uint32_t version = kProtocolVersion;
  if (!link.DataSendBytes(reinterpret_cast<const char*>(&version), sizeof version)) return false;

  SCommsInitialData data{};
  CDataFromMOXScope* scope = s->scope;
  if (scope) {
    data.scopeAvailable = 1;
    data.deviceValues[0] = scope->m_counterGenHW ? uint32_t(scope->m_counterGenHW->GetHWName()) : 0;
    data.deviceValues[1] = scope->m_coreRevision;
    data.deviceValues[2] = scope->m_coreCount;
    data.deviceValues[3] = scope->m_info.groupCount;
    data.deviceValues[4] = scope->m_countersPerCore;
    data.deviceValues[5] = scope->m_flags;
    static_assert(sizeof(SCounterGenBlock) == 3 * sizeof(uint32_t), "blocks go out as three words each");
    data.blocks = reinterpret_cast<const uint32_t*>(scope->m_blocks);
    // The count must not promise entries when there is no block array.
    data.blockCount = scope->m_blocks ? scope->m_blockCount : 0;
    data.scopeText1 = scope->m_driverBuild;
    data.scopeText2 = scope->m_coreName;
    data.scopeText3 = scope->m_driverVersionText;
  }
  char local[1024], utc[1024];
  FormatTime(local, data.localHour, data.localMinute, data.localSecond, true);
  FormatTime(utc, data.utcHour, data.utcMinute, data.utcSecond, false);
  data.hostText = s->osText;
  data.serverVersion = kServerName;
  data.serverBuild = kServerBuild;
  data.localTime = local;
  data.utcTime = utc;
  if (!DataPathSendInitialData(link, data)) return false;

  uint32_t count = 0;
  // Processes found before this connection were just stored by the tick, so they are announced
  // now; later ones are sent as they turn up.
  const uint32_t* pids = PidSetGet(s->pids, count);
  for (uint32_t i = 0; i < count; ++i)
    if (!ServerSendProcessInfo(s->log, &link, pids[i])) return false;

  if (scope && !SendHandshakeScope(s, now)) return false;
  if (s->guiLink) {
    if (!DataPathSendBlockDescription(*s->guiLink, eRcCounterPeriod, s->options.counterPeriodMs)) return false;
    if (!DataPathSend1uint(*s->guiLink, eRcCPUPeriod, s->options.cpuPeriodMs)) return false;
  }
  return true;
}

// Reads the payload of the pending block; kDataPathDone with *payload set when it is whole.
uint32_t ReadGUIPayload(SServer* s, char** payload) {
  static char s_empty[1];
  if (s->guiBlockLength == 0) {
    // Nothing to gather; the receive cache refuses a read of no bytes.
    *payload = s_empty;
    return kDataPathDone;
  }
  // While the payload is incomplete, guiBlockId and guiBlockLength stay set, and a later tick asks
  // for the same block again.
  return s->guiLink->DataReceiveCached(payload, s->guiBlockLength);
}

// A block whose whole payload has arrived; false ends the GUI connection.
bool ActOnGUIPayload(SServer* s, const char* payload) {
  const uint32_t length = s->guiBlockLength;
  switch (s->guiBlockId) {
    case eRcCPUPeriod:
      if (length >= 4) memcpy(&s->options.cpuPeriodMs, payload, 4);
      return true;
    case eRcSetCustomCounters: {
      // Guards the copy into ids: 4096 bytes fill the array exactly, while 4100 bytes or a length
      // that is not a multiple of 4 end the connection.
      if (length % 4 != 0 || length / 4 > kMaxCounterSelection) return false;
      if (!s->scope) return true;
      uint32_t ids[kMaxCounterSelection];
      memcpy(ids, payload, length);
      if (!s->scope->MOXScopeExSetAbstractGroup(ids, length / 4)) {
        ToPrintf(s->log, "Failed to set group\n");
        // A selection the scope rejects is no link failure, so the connection goes on.
        return true;
      }
      // The selection determines the counter list, so the GUI gets the list anew.
      return s->connected ? ServerSendCounterList(s) : true;
    }
    default:
      // An unknown block is dropped after its payload has been read, which keeps the stream
      // aligned on the next header.
      return true;
  }
}

}  // namespace

// Writes a run of null-terminated strings and returns their total length. The fixed words take 8
// and 5 bytes and the host at most 980, which leaves 31 of 1,024 bytes for kServerName and its
// terminator; a name of more than 30 characters would need a larger packet.
uint32_t ServerBuildPresencePacket(char* packet, const char* hostName) {
  uint32_t n = 0;
  // Copies at most room characters and then adds a terminator, so a field can take room + 1 bytes.
  const auto put = [&](const char* text, size_t room) {
    const size_t length = strnlen(text, room);
    memcpy(packet + n, text, length);
    n += uint32_t(length);
    packet[n++] = '\0';
  };
  put("process", 64);
  put(kServerName, 64);
  if (hostName && *hostName) {
    put("host", 64);
    // 980 bytes of room, its terminator included: the packet never passes 1,024 bytes.
    put(hostName, 979);
  }
  return n;
}

// Gives a matching pair of CPU and GPU times. If the GPU timer has wrapped since the pair was
// taken, the pair is moved forward to the latest wrap, where the GPU time is 0 again. A rate of 0
// leaves the pair as it is and avoids a division by zero.
void ServerClockTransform(const CDataFromMOXScope* scope, uint64_t& cpu, uint64_t& gpu, uint32_t& rate) {
  cpu = scope->m_clockCpuTimeUs;
  gpu = scope->m_clockGpuTime;
  rate = scope->m_clockRate;
  const uint32_t wraps = scope->m_clockWrapCount;
  if (wraps == 0 || rate == 0) return;
  const uint64_t timer = uint32_t(gpu / 256);
  // The timer counts units of 256 cycles in 32 bits. The sum is the way to the first wrap plus one
  // full range for each further wrap. With timer 0xFFFFFF00 and one wrap, 256 units remain, or
  // 65,536 cycles; at a rate of 1,000,000 that adds 65,536 us to cpu.
  const uint64_t cycles = (((uint64_t(1) << 32) - timer) % (uint64_t(1) << 32) + uint64_t(wraps - 1) * (uint64_t(1) << 32)) * 256;
  cpu += uint64_t(double(cycles) * 1000000.0 / double(rate));
  gpu = 0;
}

bool ServerSendProcessInfo(SToPrintf* log, CDataPath* link, uint32_t pid) {
  char text[1024];
  uint32_t length = 0;
  ReadProcessCommandLine(length, text, sizeof text, pid);
  // A process without a command line is skipped and still counts as success, because false would
  // end the connection.
  if (length == 0) return true;
  ToPrintf(log, "Connection info PID %u is \"%s\"\n", pid, text);
  return DataPathSend1uint1String(*link, eRcProcessCommandLine, pid, text, length);
}

// Overwrites the link pointers without freeing them, so ServerEndConnection must have run after an
// earlier connection. With sendTo the file is the link from the start; otherwise sendLink stays
// null until ServerOnConnect gets a peer from the listener. False means that neither could be
// opened.
bool ServerWaitForConnection(SServer* s) {
  s->tickRate = 0.0f;
  s->connected = false;
  s->guiBlockId = s->guiBlockLength = 0;
  s->rateWindowStart = s->tickCount = s->rateWindowTicks = 0;
  s->markCount = 0;
  if (s->options.sendTo) {
    CDataPathFILE* file = new (std::nothrow) CDataPathFILE(s->log);
    if (!file || !file->DataOpenServer(s->options.sendTo)) {
      delete file;
      return false;
    }
    s->sendLink = file;
    s->listener = nullptr;
  } else {
    CDataPathHerdSockets* listener = new (std::nothrow) CDataPathHerdSockets(s->log);
    if (!listener || !listener->initialise(s->options.port & 0xFFFFu)) {
      delete listener;
      return false;
    }
    s->listener = listener;
    s->sendLink = nullptr;
  }
  s->guiLink = nullptr;
  if (!s->options.sendTo) {
    s->broadcaster = new (std::nothrow) SUdpBroadcaster();
    s->presencePacket = static_cast<char*>(malloc(kPresencePacketSize));
    // The broadcast is optional: if the sender or the packet cannot be allocated, the listener
    // works without it.
    if (s->broadcaster) {
      s->broadcaster->log = s->log;
      s->broadcaster->BroadcastOpen();
    }
    if (s->presencePacket) {
      char host[1024];
      if (gethostname(host, sizeof host) != 0) host[0] = '\0';
      host[sizeof host - 1] = '\0';
      s->presenceLength = ServerBuildPresencePacket(s->presencePacket, host);
    }
  }
  ToPrintf(s->log, "Waiting for connection (press q to quit)...\n");
  return true;
}

// Runs on ticks without a connection. True means go on, whether or not a peer came; false means
// that the handshake failed.
bool ServerOnConnect(SServer* s, uint32_t now) {
  if (!s->sendLink) {
    // One object serves as both links, which is why ServerEndConnection deletes sendLink alone.
    if (s->listener) s->sendLink = s->guiLink = s->listener->poll();
    if (!s->sendLink) {
      // Compares window numbers, not elapsed time. With a last send at 1,590,000 us (window 1), a
      // tick at 1,700,000 us (window 2) sends again after 110 ms, but one window gets no second
      // packet.
      if (s->broadcaster && s->presencePacket && now / kBroadcastWindowUs != s->lastBroadcast / kBroadcastWindowUs) {
        s->lastBroadcast = now;
        s->broadcaster->BroadcastSend(s->presencePacket, s->presenceLength);
      }
      return true;
    }
  }
  if (!s->sendLink->DataOpenServerTryAccept()) return true;
  ToPrintf(s->log, "MOXTune connected.\n");
  s->connected = true;
  s->connectionCount += 1;
  return SendHandshake(s, now);
}

void ServerEndConnection(SServer* s) {
  if (s->broadcaster) {
    s->broadcaster->BroadcastClose();
    delete s->broadcaster;
    s->broadcaster = nullptr;
  }
  free(s->presencePacket);
  s->presencePacket = nullptr;
  s->presenceLength = 0;
  if (s->listener) {
    s->listener->shutdown();
    delete s->listener;
    s->listener = nullptr;
  }
  // This can take a while: a file path writes out its cache, and a socket path waits for the peer
  // to close.
  delete s->sendLink;
  s->sendLink = nullptr;
  s->guiLink = nullptr;
  s->connected = false;
}

// Works through the blocks that have arrived and returns true as soon as more bytes are needed. A
// guiBlockId of 0 means that a header comes next; otherwise the header was read, perhaps in an
// earlier tick, and its payload is awaited. False ends the connection.
bool ServerReadGUIBlocks(SServer* s) {
  if (!s->connected || !s->guiLink) return true;
  for (;;) {
    if (s->guiBlockId == 0) {
      uint32_t word = 0;
      const uint32_t got = s->guiLink->DataReceiveBytes(reinterpret_cast<char*>(&word), sizeof word);
      if (got == kDataPathPending) return true;
      if (got == kDataPathFailed) return false;
      s->guiBlockId = DataPathBlockDescriptionUnpackID(word);
      s->guiBlockLength = DataPathBlockDescriptionUnpackInfo(word);
      if (s->guiBlockId == 0) continue;
    }
    // For the timing, period and quit blocks this header field is the value itself and not a byte
    // count, so no payload is read for them.
    const uint32_t length = s->guiBlockLength;
    bool handled = true;
    switch (s->guiBlockId) {
      case eRcSetCounterGroup:
        if (!ServerSetGroup(s, length)) return false;
        break;
      case eRcSetPeriodicTiming:
      case eRcSetGraphicsTiming:
        if (s->scope) {
          uint8_t& flag = s->guiBlockId == eRcSetPeriodicTiming ? s->scope->m_enables.periodic
                                                                : s->scope->m_enables.graphics;
          flag = length == 1 ? 1 : 0;
          SetTimingEnables(s);
        }
        break;
      case eRcSetCounterPeriod:
        // A period beyond the command line's range would stall every tick for that long.
        s->options.counterPeriodMs = length > kServerMaxPeriodMs ? kServerMaxPeriodMs : length;
        break;
      case eRcQuit:
        if (length == 1) RequestQuit();
        break;
      case eRcLibraryItemData:
        if (!AppLibRelayFromGUI(s, s->guiBlockId, length)) return false;
        break;
      default:
        handled = false;
    }
    if (!handled) {
      char* payload = nullptr;
      const uint32_t got = ReadGUIPayload(s, &payload);
      if (got == kDataPathPending) return true;
      if (got == kDataPathFailed) return false;
      if (!ActOnGUIPayload(s, payload)) return false;
    }
    // Cleared once the block is finished, which makes the next pass read a header.
    s->guiBlockId = 0;
  }
}
