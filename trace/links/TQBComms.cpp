/*
 * Streams marks, processing intervals, counters and library items over a data path as described
 * blocks, and takes changed item data back. Calls that send run connectionStep first: it connects
 * if needed, handles an incoming block if one waits and tells whether sending may go on. Incoming
 * blocks are therefore handled just when the application calls in. Library items and counter names
 * are kept as copies in the handle, so that a hello request can be answered later. The calls share
 * the handle's path and lists without a lock.
 */
#include "TQBComms.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DataPathHL.h"
#include "DataPathSharedMem.h"
#include "MOXTime.h"

namespace {

constexpr char kServerVersion[] = "MOXScopeDeveloper v14.143";

char* copyBytes(const char* bytes, uint32_t length) {
  // At least one byte is allocated, so null means a failed allocation even for an empty input.
  char* copy = static_cast<char*>(malloc(length ? length : 1));
  if (copy && length) memcpy(copy, bytes, length);
  return copy;
}

CDataPath* newSharedMemPath() {
  CDataPathSharedMem* path = new (std::nothrow) CDataPathSharedMem(nullptr);
  if (path && !path->DataOpenClient(kSharedMemBaseName)) {
    delete path;
    return nullptr;
  }
  return path;
}

bool sendU32(CDataPath& path, uint32_t value) {
  return path.DataSendBytes(reinterpret_cast<const char*>(&value), sizeof value);
}

// A size too large for the description is refused before anything is written, so the stream stays
// in step.
bool sendBlock(CDataPath& path, ERcIdentifier id, uint64_t info) {
  return info <= kDataPathMaxInfo && DataPathSendBlockDescription(path, id, static_cast<uint32_t>(info));
}

bool sendLibrary(STQBCommsData* h) {
  // The announced size has to match the bytes written below exactly. It is 4 for the item count,
  // then 12 per item for its three words, plus name and data: one item with a 3-byte name and 5
  // data bytes gives 4 + 12 + 3 + 5 = 24. The sum is 64-bit so that large items cannot wrap it.
  uint64_t info = 4;
  for (uint32_t i = 0; i < h->itemCount; ++i)
    info += uint64_t{h->items[i].item.nameLength} + h->items[i].item.dataLength + 12;
  CDataPath& path = *h->path;
  if (!sendBlock(path, eRcLibrary, info) || !sendU32(path, h->itemCount)) return false;
  for (uint32_t i = 0; i < h->itemCount; ++i) {
    const STQBCommsLibraryItem& it = h->items[i].item;
    if (!sendU32(path, it.nameLength) || !path.DataSendBytes(it.name, it.nameLength) || !sendU32(path, it.kind) ||
        !sendU32(path, it.dataLength) || !path.DataSendBytes(it.data, it.dataLength))
      return false;
  }
  return true;
}

bool sendCounterNames(STQBCommsData* h) {
  // 8 covers the time and the count, and each name adds its length word: names of 3 and 5 bytes
  // give 8 + 7 + 9 = 24.
  uint64_t info = 8;
  for (uint32_t i = 0; i < h->counterCount; ++i) info += uint64_t{h->counters[i].length} + 4;
  CDataPath& path = *h->path;
  if (!sendBlock(path, eRcCounterNames, info) || !sendU32(path, qplGetTimeUS(h)) || !sendU32(path, h->counterCount))
    return false;
  for (uint32_t i = 0; i < h->counterCount; ++i)
    if (!sendU32(path, h->counters[i].length) || !path.DataSendBytes(h->counters[i].name, h->counters[i].length))
      return false;
  return true;
}

// A server that went quiet in the middle of a block must not hold the application: the
// connection counts as closed and a fresh one is offered to the next server.
void restartPath(STQBCommsData* h) {
  // References to the old path are dead after this, so callers return or fetch h->path again.
  // makePath may return null; connectionStep then tries once more on a later call.
  delete h->path;
  h->path = h->makePath();
  h->connected = false;
}

// Reads exactly `count` bytes, waiting at most the data links' limit for them to arrive.
bool readAll(CDataPath& path, char* dst, uint32_t count) {
  uint32_t lastProgress = MOXTimeGetUS(nullptr);
  while (count > 0) {
    uint32_t got = 0;
    // A count above what was asked for would wrap the remaining count, so it is treated as a
    // failure.
    if (path.DataReceiveBytes(dst, count, &got) == kDataPathFailed || got > count) return false;
    if (got == 0) {
      if (MOXTimeGetUS(nullptr) - lastProgress > kDataPathWaitLimitMS * 1000u) return false;
      sched_yield();
      continue;
    }
    dst += got;
    count -= got;
    // The limit starts anew with each arrival, so it bounds a single gap and not the whole read.
    lastProgress = MOXTimeGetUS(nullptr);
  }
  return true;
}

bool takeItemData(STQBCommsData* h, uint32_t info) {
  CDataPath& path = *h->path;
  // A block too short for its index, or one for an item we do not have, is read past so the
  // stream stays in step.
  if (info < 4) {
    if (!DataPathDiscardBytes(path, info)) restartPath(h);
    return false;
  }
  uint32_t index = 0;
  if (!readAll(path, reinterpret_cast<char*>(&index), sizeof index)) {
    restartPath(h);
    return false;
  }
  const uint32_t length = info - 4;
  if (index >= h->itemCount) {
    if (!DataPathDiscardBytes(path, length)) restartPath(h);
    return false;
  }
  // The new bytes go to a buffer of their own, so the item keeps its old data if the read fails
  // midway.
  char* data = static_cast<char*>(malloc(length ? length : 1));
  if (!data) {
    if (!DataPathDiscardBytes(path, length)) restartPath(h);
    return false;
  }
  if (!readAll(path, data, length)) {
    free(data);
    restartPath(h);
    return false;
  }
  STQBCommsLibraryEntry& entry = h->items[index];
  // Pointers handed out earlier by qplLibraryDirtyGetFirst for this item end here.
  free(entry.item.data);
  entry.item.data = data;
  entry.item.dataLength = length;
  // An item already in the changed list is not linked again, which would corrupt the list; a
  // second change before it is fetched just replaces the data.
  if (!entry.changed) {
    entry.changed = true;
    entry.nextChanged = h->changedHead;
    h->changedHead = &entry;
  }
  return true;
}

bool connectionStep(STQBCommsData* h) {
  if (!h->path) {
    h->path = h->makePath();
    if (!h->path) return false;
  }
  if (!h->connected) {
    if (h->path->DataOpenClientTryAccept() != kDataPathDone) return false;
    h->connected = true;
    ++h->connections;
    // A new connection opens with the protocol version and the process id, ahead of any block.
    if (!sendU32(*h->path, kTQBCommsProtocolVersion) || !sendU32(*h->path, static_cast<uint32_t>(getpid())) ||
        !h->path->DataSendFlush())
      return false;
  }
  uint32_t word = 0;
  const uint32_t got = h->path->DataReceiveBytes(reinterpret_cast<char*>(&word), sizeof word);
  if (got == kDataPathFailed) {
    // A broken path stays broken: start afresh, as after a stall, and reconnect later.
    restartPath(h);
    return false;
  }
  // No word waiting is the ordinary case, and the caller may go on sending.
  if (got != kDataPathDone) return h->connected;
  const uint32_t info = DataPathBlockDescriptionUnpackInfo(word);
  switch (DataPathBlockDescriptionUnpackID(word)) {
    case eRcLibraryItemData:
      if (!takeItemData(h, info)) return false;
      break;
    case eRcClosed:
      // The close has no content to read. The step is repeated on the fresh path, so the caller's
      // block can go to a next server in the same call.
      restartPath(h);
      return h->path ? connectionStep(h) : false;
    case eRcHelloRequest:
      // The reply comes first, then the library if one was created, then the counter names, even
      // when there are none. The version's terminating zero is left out.
      if (!DataPathSend2String(*h->path, eRcHelloReply, h->appName, h->appNameLength, kServerVersion,
                               sizeof kServerVersion - 1) ||
          (h->items && !sendLibrary(h)) || !sendCounterNames(h) || !h->path->DataSendFlush())
        return false;
      break;
    default:
      // Reading past an unknown block by its announced size leaves the next description word at
      // the front of the stream.
      if (!DataPathDiscardBytes(*h->path, info)) {
        restartPath(h);
        return false;
      }
      break;
  }
  return h->connected;
}

void freeLibrary(STQBCommsData* h) {
  for (uint32_t i = 0; i < h->itemCount; ++i) {
    free(const_cast<char*>(h->items[i].item.name));
    free(h->items[i].item.data);
  }
  delete[] h->items;
  h->items = nullptr;
  h->itemCount = 0;
  // The changed list links entries inside the array just deleted, so it has to be emptied with it.
  h->changedHead = nullptr;
}

void freeCounters(STQBCommsData* h) {
  for (uint32_t i = 0; i < h->counterCount; ++i) free(const_cast<char*>(h->counters[i].name));
  delete[] h->counters;
  h->counters = nullptr;
  h->counterCount = 0;
}

}  // namespace

STQBCommsData* qplInitialiseWithPaths(const char* name, uint32_t nameLength, TQBCommsPathMaker makePath) {
  if ((!name && nameLength) || !makePath) return nullptr;
  STQBCommsData* h = new (std::nothrow) STQBCommsData();
  if (!h) return nullptr;
  h->appName = copyBytes(name, nameLength);
  h->appNameLength = nameLength;
  h->makePath = makePath;
  h->path = makePath();
  if (!h->appName || !h->path) {
    free(h->appName);
    delete h->path;
    delete h;
    return nullptr;
  }
  h->creator = getpid();
  h->time = MOXTimeAlloc();
  // The result is ignored: with no server yet the handle is still valid, and later calls try to
  // connect again.
  connectionStep(h);
  return h;
}

extern "C" {

STQBCommsData* qplInitialise(const char* name, uint32_t nameLength) {
  return qplInitialiseWithPaths(name, nameLength, newSharedMemPath);
}

void qplShutdown(STQBCommsData* h) {
  if (!h) return;
  // A forked child holds a copy of the handle with the parent's process id in it. It must not
  // announce a close on a connection the parent still uses.
  if (h->creator == getpid()) {
    if (connectionStep(h)) {
      DataPathSendBlockDescription(*h->path, eRcClosed, 0);
      h->path->DataSendFlush();
    }
  } else if (auto* shared = dynamic_cast<CDataPathSharedMem*>(h->path)) {
    // Inherited over fork: the objects and the locks belong to the parent's connection.
    shared->abandon();
  }
  freeLibrary(h);
  freeCounters(h);
  MOXTimeFree(h->time);
  free(h->appName);
  delete h->path;
  delete h;
}

// Uses a mark as the probe: a handle counts as connected once one is sent, and flags tells the
// caller which were. At least one pass is made, even with a timeout of 0, and a null handle keeps
// the wait going until the timeout.
void qplWaitForConnection(STQBCommsData** handles, uint32_t* flags, uint32_t count, uint32_t timeoutMs) {
  if (!handles || !flags || count == 0) return;
  const uint32_t start = MOXTimeGetMS();
  for (uint32_t i = 0; i < count; ++i) flags[i] = 0;
  char text[64] = "connected";
  uint32_t first = 0, last = count - 1;
  for (;;) {
    bool failed = false;
    uint32_t nextFirst = 0, nextLast = 0;
    for (uint32_t i = first; i <= last; ++i) {
      if (flags[i]) continue;
      if (qplSendMark(handles[i], text, static_cast<uint32_t>(strlen(text)))) {
        flags[i] = 1;
        continue;
      }
      // The next pass is narrowed to the span from the first to the last failure. If handles 1 and
      // 3 of five failed, it runs from 1 to 3 and skips 2 by its flag.
      if (!failed) nextFirst = i;
      nextLast = i;
      failed = true;
    }
    if (!failed) return;
    const uint32_t elapsed = MOXTimeGetMS() - start;
    if (elapsed > timeoutMs) return;
    MOXTimeSleepMS(1);
    // Handles that connect in a later pass get the waiting time in their mark.
    snprintf(text, sizeof text, "connected after %ums", MOXTimeGetMS() - start);
    first = nextFirst;
    last = nextLast;
  }
}

bool qplSendMark(STQBCommsData* h, const char* text, uint32_t length) {
  if (!h || !connectionStep(h)) return false;
  // The text's length is the block's own: no length word of its own in front of it.
  return DataPathSend1uintNbytes(*h->path, eRcMark, qplGetTimeUS(h), text, length);
}

bool qplSendProcessingBegin(STQBCommsData* h, const char* text, uint32_t length, uint32_t value) {
  if (!h || !connectionStep(h)) return false;
  return DataPathSend2uint1String(*h->path, eRcProcessingBegin, qplGetTimeUS(h), value, text, length);
}

bool qplSendProcessingEnd(STQBCommsData* h) {
  if (!h || !connectionStep(h)) return false;
  return DataPathSend1uint(*h->path, eRcProcessingEnd, qplGetTimeUS(h));
}

bool qplLibraryCreate(STQBCommsData* h, const STQBCommsLibraryItem* items, uint32_t count) {
  if (!h || h->items || (!items && count)) return false;
  // h->items is non-null even for an empty library; this refuses a second create and puts the
  // library into the hello reply.
  STQBCommsLibraryEntry* entries = new (std::nothrow) STQBCommsLibraryEntry[count ? count : 1]();
  if (!entries) return false;
  h->items = entries;
  for (uint32_t i = 0; i < count; ++i) {
    const STQBCommsLibraryItem& from = items[i];
    STQBCommsLibraryItem& to = entries[i].item;
    to.name = copyBytes(from.name, from.nameLength);
    to.data = copyBytes(from.data, from.dataLength);
    to.nameLength = from.nameLength;
    to.kind = from.kind;
    to.dataLength = from.dataLength;
    // Counted before the check, so that freeLibrary also frees an entry of which just one copy
    // succeeded.
    h->itemCount = i + 1;
    if (!to.name || !to.data || (!from.name && from.nameLength) || (!from.data && from.dataLength)) {
      freeLibrary(h);
      return false;
    }
  }
  // Having no connection is not an error, because the copies are sent with a later hello reply.
  if (!connectionStep(h)) return true;
  return sendLibrary(h);
}

// Takes one entry off the changed list, the most recently added first. The data stays owned by the
// handle and may be replaced by any later call that runs connectionStep, this one included, so the
// caller uses or copies it before that. While there is no connection the changes stay listed.
bool qplLibraryDirtyGetFirst(STQBCommsData* h, uint32_t* index, uint32_t* length, const char** data) {
  if (!h || !index || !length || !data || !connectionStep(h) || !h->changedHead) return false;
  STQBCommsLibraryEntry* entry = h->changedHead;
  h->changedHead = entry->nextChanged;
  entry->changed = false;
  entry->nextChanged = nullptr;
  *index = static_cast<uint32_t>(entry - h->items);
  *length = entry->item.dataLength;
  *data = entry->item.data;
  return true;
}

bool qplCountersCreate(STQBCommsData* h, const STQBCommsCounter* counters, uint32_t count) {
  if (!h || (!counters && count)) return false;
  // Unlike the library, counters may be created again. The old names are gone even if the new list
  // then fails.
  freeCounters(h);
  STQBCommsCounter* copies = new (std::nothrow) STQBCommsCounter[count ? count : 1]();
  if (!copies) return false;
  h->counters = copies;
  for (uint32_t i = 0; i < count; ++i) {
    copies[i].name = copyBytes(counters[i].name, counters[i].length);
    copies[i].length = counters[i].length;
    h->counterCount = i + 1;
    if (!copies[i].name || (!counters[i].name && counters[i].length)) {
      freeCounters(h);
      return false;
    }
  }
  if (!connectionStep(h)) return true;
  return sendCounterNames(h);
}

bool qplCountersUpdate(STQBCommsData* h, const uint32_t* values) {
  if (!h) return false;
  // Stamped before connectionStep, so time spent connecting or reading does not shift the sample.
  const uint32_t time = qplGetTimeUS(h);
  if (!connectionStep(h) || (!values && h->counterCount)) return false;
  CDataPath& path = *h->path;
  // One word for the time and one per counter: three counters announce (3 + 1) * 4 = 16 bytes.
  // values must hold as many entries as the last qplCountersCreate was given.
  return sendBlock(path, eRcCounterValues, (uint64_t{h->counterCount} + 1) * 4) && sendU32(path, time) &&
         path.DataSendBytes(reinterpret_cast<const char*>(values), h->counterCount * 4u);
}

// Skips connectionStep, so a flush neither connects nor handles incoming blocks.
bool qplSendFlush(STQBCommsData* h) { return h && h->path && h->path->DataSendFlush(); }

uint32_t qplGetTimeUS(STQBCommsData* h) { return MOXTimeGetUS(h ? h->time : nullptr); }

}  // extern "C"
