// The in-application performance client: code inside an application publishes a library of
// named items the tuning GUI can read and change, software counters, marks and processing
// intervals to the performance server over one shared-memory data path per handle.
// Every call but qplSendFlush and qplGetTimeUS first advances the connection by one step,
// which also takes in at most one block the server sent. A handle serves one thread at a time.
#pragma once

#include <cstdint>

#include "trace/core/MOXTraceCore.h"

class CDataPath;
struct SMOXTime;

// The caller's description of one library item.
struct STQBCommsLibraryItem {
  const char* name;  // not necessarily terminated
  uint32_t nameLength;
  uint32_t kind;  // passed through to the server unchanged
  char* data;     // the item's current value
  uint32_t dataLength;
};

struct STQBCommsCounter {
  const char* name;
  uint32_t length;
};

// One library item as a handle keeps it: name and data are owned copies.
struct STQBCommsLibraryEntry {
  bool changed;  // on the changed list
  STQBCommsLibraryEntry* nextChanged;
  STQBCommsLibraryItem item;
};

// Opens a fresh client path; null when none can be had.
using TQBCommsPathMaker = CDataPath* (*)();

struct STQBCommsData {
  char* appName;
  uint32_t appNameLength;
  CDataPath* path;
  TQBCommsPathMaker makePath;  // called again after every restart of the connection
  bool connected;
  STQBCommsLibraryEntry* items;
  uint32_t itemCount;
  STQBCommsLibraryEntry* changedHead;
  STQBCommsCounter* counters;
  uint32_t counterCount;
  SMOXTime* time;
  // The process that created the handle: a forked child must not tear down its parent's link.
  int creator;
  // Connections completed so far: tells a caller whether two calls went over the same one.
  uint32_t connections;
};

extern "C" {
MOX_EXPORT STQBCommsData* qplInitialise(const char* name, uint32_t nameLength);
MOX_EXPORT void qplShutdown(STQBCommsData* handle);
MOX_EXPORT void qplWaitForConnection(STQBCommsData** handles, uint32_t* flags, uint32_t count, uint32_t timeoutMs);
MOX_EXPORT bool qplSendMark(STQBCommsData* handle, const char* text, uint32_t length);
MOX_EXPORT bool qplSendProcessingBegin(STQBCommsData* handle, const char* text, uint32_t length, uint32_t value);
MOX_EXPORT bool qplSendProcessingEnd(STQBCommsData* handle);
MOX_EXPORT bool qplLibraryCreate(STQBCommsData* handle, const STQBCommsLibraryItem* items, uint32_t count);
MOX_EXPORT bool qplLibraryDirtyGetFirst(STQBCommsData* handle, uint32_t* index, uint32_t* length, const char** data);
MOX_EXPORT bool qplCountersCreate(STQBCommsData* handle, const STQBCommsCounter* counters, uint32_t count);
MOX_EXPORT bool qplCountersUpdate(STQBCommsData* handle, const uint32_t* values);
MOX_EXPORT bool qplSendFlush(STQBCommsData* handle);
MOX_EXPORT uint32_t qplGetTimeUS(STQBCommsData* handle);
}

// qplInitialise over paths made by `makePath` instead of shared memory (in-process peers).
// Not exported.
STQBCommsData* qplInitialiseWithPaths(const char* name, uint32_t nameLength, TQBCommsPathMaker makePath);

// The protocol version the client announces before any block.
constexpr uint32_t kTQBCommsProtocolVersion = 14;
