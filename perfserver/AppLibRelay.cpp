#include "AppLibRelay.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DataPathSharedMem.h"
#include "Server.h"

namespace {

// How often the processes of the clients are looked at.
constexpr uint32_t kLivenessPeriodUs = 100000;

// Field 22 of /proc/<pid>/stat, the process's start time in clock ticks since boot.
bool ProcessStartTime(uint32_t pid, uint64_t& start) {
  char path[32];
  snprintf(path, sizeof path, "/proc/%u/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The command name (field 2) may hold spaces and parentheses: count from its last ')'.
  const char* p = strrchr(text, ')');
  if (!p) return false;
  ++p;
  for (int field = 3; field < 22; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  start = strtoull(p, &end, 10);
  return end != p;
}

// Whether the process has this connection's first client-to-server buffer mapped: a process id
// from another PID namespace may name an unrelated process of ours.
bool ProcessMapsConnection(uint32_t pid, const CDataPathSharedMem& link) {
  char name[kSharedMemNameSize];
  bufMakeName(name, kServerAppLibName, link.connection(), "U", 0, 'd');
  const size_t length = strlen(name);
  char path[32];
  snprintf(path, sizeof path, "/proc/%u/maps", pid);
  FILE* maps = fopen(path, "re");
  if (!maps) return false;
  char* line = nullptr;
  size_t capacity = 0;
  bool found = false;
  while (!found && getline(&line, &capacity, maps) > 0) {
    const char* at = strstr(line, name);
    found = at && (at[length] == '\n' || at[length] == '\0');
  }
  free(line);
  fclose(maps);
  return found;
}

// Decides once, when the client gives its process id, whether that id can be watched: the
// process is visible, its start time readable, and it is the one that created the connection.
void WatchProcess(SAppLibClient* c) {
  c->watched = false;
  const auto* shared = dynamic_cast<const CDataPathSharedMem*>(c->link);
  if (!shared || c->pid == 0 || c->pid > uint32_t(INT_MAX)) return;
  if (kill(pid_t(c->pid), 0) != 0 && errno != EPERM) return;
  uint64_t before = 0, after = 0;
  if (!ProcessStartTime(c->pid, before) || !ProcessMapsConnection(c->pid, *shared) ||
      !ProcessStartTime(c->pid, after) || before != after)
    return;
  c->startTime = before;
  c->watched = true;
}

// Only the system's word counts: no such process, or another process under the same id.
bool ProcessGone(const SAppLibClient* c) {
  if (!c->watched) return false;
  if (kill(pid_t(c->pid), 0) != 0 && errno == ESRCH) return true;
  uint64_t start = 0;
  return ProcessStartTime(c->pid, start) && start != c->startTime;
}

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
    WatchProcess(c);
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
  const uint32_t now = MOXTimeGetUS(s->time);
  const bool checkLiveness = now - s->lastLivenessCheck >= kLivenessPeriodUs;
  if (checkLiveness) s->lastLivenessCheck = now;
  for (SAppLibClient* c = s->clients; c;) {
    SAppLibClient* next = c->next;
    uint32_t result = AppLibPoll(s, c);
    if (result == kAppLibGuiFailed) return false;
    // What a client sent before its process ended has been read above; it will send no more.
    if (result == kAppLibIdle && checkLiveness && ProcessGone(c)) result = kAppLibDrop;
    if (result == kAppLibDrop) {
      // The creator of the connection's objects removes them; a dead one cannot.
      auto* shared = dynamic_cast<CDataPathSharedMem*>(c->link);
      if (shared && ProcessGone(c)) shared->unlinkObjects();
      if (!AppLibDisconnect(s, c)) return false;
    }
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
