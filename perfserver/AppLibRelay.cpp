#include "AppLibRelay.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "Server.h"

namespace {

// A block is passed on only to a GUI the client has been announced to; otherwise it is read
// and dropped.
bool Relayed(const SServer* s, const SAppLibClient* c) {
  return s->connected && s->sendLink && c->announcedConnection == s->connectionCount;
}

// Raw reads from the GUI until something arrives. The server has one thread: a GUI that stalls
// in the middle of a block may hold it for the links' wait bound and no longer.
bool ReceiveSome(CDataPath& path, char* dst, uint32_t max, uint32_t& got) {
  const uint32_t start = MOXTimeGetUS(nullptr);
  for (;;) {
    got = 0;
    if (path.DataReceiveBytes(dst, max, &got) == kDataPathFailed || got > max) return false;
    if (got > 0) return true;
    if (MOXTimeGetUS(nullptr) - start > kDataPathWaitLimitMS * 1000u) return false;
    sched_yield();
  }
}

bool ReceiveAll(CDataPath& path, char* dst, uint32_t n) {
  while (n > 0) {
    uint32_t got = 0;
    if (!ReceiveSome(path, dst, n, got)) return false;
    dst += got;
    n -= got;
  }
  return true;
}

// An exact read of a client's link, repeated while bytes keep arriving: a block that spans
// the link's buffers is then taken in one tick rather than one buffer per tick.
uint32_t ReceiveExact(CDataPath& link, char** out, uint32_t n) {
  for (;;) {
    const uint32_t before = link.bytesReceived();
    const uint32_t got = link.DataReceiveCached(out, n);
    if (got != kDataPathPending || link.bytesReceived() == before) return got;
  }
}

// Header step of state 3: announces the client to a new GUI, then reads the next description
// word. kAppLibIdle with `read` false when the word has not arrived yet.
uint32_t ReadHeader(SServer* s, SAppLibClient* c, bool& read) {
  read = false;
  CDataPath& link = *c->link;
  if (s->connected && s->sendLink && c->announcedConnection != s->connectionCount) {
    c->announcedConnection = s->connectionCount;
    if (!DataPathSendBlockDescription(link, eRcHelloRequest, 0) || !link.DataSendFlush()) return kAppLibDrop;
    if (!DataPathSend2uint(*s->sendLink, eRcAppLibConnected, c->id, c->pid) ||
        !ServerSendProcessInfo(s->log, s->sendLink, c->pid))
      return kAppLibGuiFailed;
  }
  char* header = nullptr;
  const uint32_t got = ReceiveExact(link, &header, sizeof(uint32_t));
  if (got == kDataPathPending) return kAppLibIdle;
  if (got == kDataPathFailed) {
    ToPrintf(s->log, "AppLib data receive error.\n");
    return kAppLibDrop;
  }
  uint32_t word = 0;
  memcpy(&word, header, sizeof word);
  c->blockId = DataPathBlockDescriptionUnpackID(word);
  c->remaining = DataPathBlockDescriptionUnpackInfo(word);
  switch (c->blockId) {
    case eRcHelloReply:
    case eRcCounterValues:
    case eRcMark:
    case eRcProcessingBegin:
    case eRcProcessingEnd:
      c->chunked = false;
      break;
    case eRcLibrary:
      c->chunked = true;
      if (Relayed(s, c) && s->guiLink && !DataPathSend2uint(*s->guiLink, eRcLibraryBegin, c->id, c->remaining))
        return kAppLibGuiFailed;
      break;
    case eRcCounterNames:
      c->chunked = true;
      if (Relayed(s, c) && !DataPathSend2uint(*s->sendLink, eRcCountersBegin, c->id, c->remaining))
        return kAppLibGuiFailed;
      break;
    default:
      return kAppLibDrop;
  }
  read = true;
  return kAppLibIdle;
}

// Payload step of state 3; `read` false when nothing (more) has arrived yet.
uint32_t ReadPayload(SServer* s, SAppLibClient* c, bool& read) {
  read = false;
  CDataPath& link = *c->link;
  if (!c->chunked) {
    if (c->remaining > kAppLibMaxBlock) {
      ToPrintf(s->log, "AppLib data error.\n");
      return kAppLibDrop;
    }
    char* bytes = nullptr;
    const uint32_t got = ReceiveExact(link, &bytes, c->remaining);
    if (got == kDataPathPending) return kAppLibIdle;
    if (got == kDataPathFailed) return kAppLibDrop;
    const uint32_t n = c->remaining;
    c->remaining = 0;
    const ERcIdentifier id = c->blockId == eRcMark ? eRcAppLibMark : ERcIdentifier(c->blockId);
    if (Relayed(s, c) && !DataPathSend1uintNbytes(*s->sendLink, id, c->id, bytes, n)) return kAppLibGuiFailed;
    read = true;
    return kAppLibIdle;
  }
  char piece[kAppLibMaxBlock];
  uint32_t k = 0;
  const uint32_t got = link.DataReceiveBytes(piece, std::min(c->remaining, kAppLibMaxBlock), &k);
  if (got == kDataPathFailed || k > c->remaining) return kAppLibDrop;
  if (k == 0) return kAppLibIdle;
  c->remaining -= k;
  if (Relayed(s, c)) {
    if (c->blockId == eRcLibrary) {
      if (s->guiLink && !DataPathSend1uintNbytes(*s->guiLink, eRcLibrary, c->id, piece, k)) return kAppLibGuiFailed;
    } else if (!DataPathSend1uintNbytes(*s->sendLink, eRcCounterNames, c->id, piece, k)) {
      return kAppLibGuiFailed;
    }
  }
  read = true;
  return kAppLibIdle;
}

}  // namespace

SAppLibClient* AppLibAdd(SServer* s, CDataPath* link) {
  SAppLibClient* c = new (std::nothrow) SAppLibClient();
  if (!c) {
    delete link;
    return nullptr;
  }
  c->link = link;
  c->id = s->nextClientId++;
  c->next = s->clients;
  if (s->clients) s->clients->prev = c;
  s->clients = c;
  ToPrintf(s->log, "An AppLib connected.\n");
  return c;
}

uint32_t AppLibPoll(SServer* s, SAppLibClient* c) {
  if (!c->link || c->state > 3) return kAppLibDrop;
  CDataPath& link = *c->link;
  if (c->state == 0) {
    if (!link.DataOpenServerTryAccept()) return kAppLibIdle;
    c->state = 1;
  }
  if (c->state == 1) {
    uint32_t version = 0;
    const uint32_t got = link.DataReceiveBytes(reinterpret_cast<char*>(&version), sizeof version);
    if (got == kDataPathPending) return kAppLibIdle;
    if (got == kDataPathFailed) {
      ToPrintf(s->log, "AppLib protocol error.\n");
      return kAppLibDrop;
    }
    if (version != kAppLibProtocolVersion) {
      ToPrintf(s->log, "AppLib protocol error: incompatible version.\n");
      return kAppLibDrop;
    }
    c->state = 2;
  }
  if (c->state == 2) {
    uint32_t pid = 0;
    const uint32_t got = link.DataReceiveBytes(reinterpret_cast<char*>(&pid), sizeof pid);
    if (got == kDataPathFailed) {
      ToPrintf(s->log, "AppLib data receive error.\n");
      return kAppLibDrop;
    }
    if (got == kDataPathPending) return kAppLibIdle;
    c->pid = pid;
    PidSetAdd(s->pids, pid);
    c->state = 3;
  }
  for (;;) {
    bool read = false;
    const uint32_t result = c->remaining == 0 ? ReadHeader(s, c, read) : ReadPayload(s, c, read);
    if (result != kAppLibIdle || !read) return result;
  }
}

bool AppLibDisconnect(SServer* s, SAppLibClient* c) {
  if (c->prev)
    c->prev->next = c->next;
  else if (s->clients == c)
    s->clients = c->next;
  if (c->next) c->next->prev = c->prev;
  bool sent = true;
  if (s->connected && s->guiLink) sent = DataPathSend1uint(*s->guiLink, eRcClosed, c->id);
  delete c->link;
  delete c;
  ToPrintf(s->log, "An AppLib disconnected.\n");
  return sent;
}

bool AppLibServeClients(SServer* s) {
  for (uint32_t i = 0; i < s->acceptorCount; ++i) {
    while (CDataPath* link = s->acceptors[i]->poll()) AppLibAdd(s, link);
  }
  for (SAppLibClient* c = s->clients; c;) {
    SAppLibClient* next = c->next;
    const uint32_t result = AppLibPoll(s, c);
    if (result == kAppLibGuiFailed) return false;
    if (result == kAppLibDrop && !AppLibDisconnect(s, c)) return false;
    c = next;
  }
  return true;
}

bool AppLibRelayFromGUI(SServer* s, uint32_t, uint32_t length) {
  if (length < 8 || !s->guiLink) return false;
  CDataPath& gui = *s->guiLink;
  uint32_t id = 0;
  if (!ReceiveAll(gui, reinterpret_cast<char*>(&id), sizeof id)) return false;
  SAppLibClient* c = s->clients;
  while (c && !(c->link && c->id == id)) c = c->next;
  uint32_t n = length - 4;
  if (c && !DataPathSendBlockDescription(*c->link, eRcLibraryItemData, n)) {
    if (!AppLibDisconnect(s, c)) return false;
    c = nullptr;
  }
  char piece[kAppLibMaxBlock];
  while (n > 0) {
    uint32_t got = 0;
    if (!ReceiveSome(gui, piece, std::min(n, kAppLibMaxBlock), got)) {
      // The client was promised the whole payload: its stream can no longer be framed.
      if (c) AppLibDisconnect(s, c);
      return false;
    }
    n -= got;
    if (c && !c->link->DataSendBytes(piece, got)) {
      if (!AppLibDisconnect(s, c)) return false;
      c = nullptr;
    }
  }
  if (c && !c->link->DataSendFlush()) return AppLibDisconnect(s, c);
  return true;
}
