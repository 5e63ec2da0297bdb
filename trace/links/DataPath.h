// Byte-stream endpoints (data paths) with their receive cache, and the block framing
// shared by every link between applications, the performance server and the GUI.
// All values on a path are in host byte order; sizes and counts are 32-bit.
#pragma once

#include <cstdint>

#include "ToPrintf.h"

// Block identifiers: the top 8 bits of a block description word. The underlying type is
// wider than 8 bits so that an out-of-range value can be passed and refused.
enum ERcIdentifier : uint32_t {
  eRcSetCounterGroup = 4,
  eRcSetPeriodicTiming = 8,
  eRcSetGraphicsTiming = 12,
  eRcSetCounterPeriod = 20,
  eRcQuit = 24,
  eRcCounterPeriod = 32,
  eRcScopeSettings = 36,
  eRcCPUPeriod = 48,
  eRcHelloRequest = 64,
  eRcHelloReply = 80,
  eRcLibraryBegin = 96,
  eRcLibrary = 100,
  eRcLibraryItemData = 112,
  eRcCountersBegin = 128,
  eRcCounterNames = 132,
  eRcCounterValues = 136,
  eRcAppLibConnected = 140,
  eRcProcessCommandLine = 142,
  eRcClosed = 144,
  eRcAppLibMark = 160,
  eRcInitialData = 178,
  eRcTimingTags = 181,
  eRcCounterData = 182,
  eRcMark = 184,
  eRcProcessingBegin = 185,
  eRcProcessingEnd = 186,
  eRcCPUTime = 188,
  eRcCPUUsage = 193,
  eRcProcessLoad = 194,
  eRcHWCounterList = 199,
  eRcSetCustomCounters = 208,
  eRcScopeList = 224,
  eRcClockTransform = 232,
  eRcScopePair = 236,
};

// Three-valued results of the receive side.
enum : uint32_t {
  kDataPathFailed = 0,   // the path is broken
  kDataPathPending = 1,  // nothing (or not enough) has arrived yet; call again
  kDataPathDone = 2,     // complete
};

// Largest `info` a block description word can carry (24 bits).
constexpr uint32_t kDataPathMaxInfo = 0xFFFFFF;

// How long any data-path wait for a peer may last before the link counts as broken.
// Far above the server's tick and ordinary scheduling stalls, far below "forever".
constexpr uint32_t kDataPathWaitLimitMS = 2000;

class CDataPath {
 public:
  explicit CDataPath(SToPrintf* log);
  virtual ~CDataPath();
  CDataPath(const CDataPath&) = delete;
  CDataPath& operator=(const CDataPath&) = delete;

  // Server side's step of the connection handshake; call until true.
  virtual bool DataOpenServerTryAccept() = 0;
  // Client side's step of the connection handshake: 0 failed, 1 still waiting, 2 connected.
  virtual uint32_t DataOpenClientTryAccept() = 0;
  virtual bool DataSendBytes(const char* bytes, uint32_t count) = 0;
  virtual bool DataSendFlush() = 0;
  // Raw receive of the transport (0 failure, 1 nothing available, 2 data delivered).
  // With `received` it delivers what is there; without it waits for all `count` bytes.
  virtual uint32_t DataReceiveData(char* dst, uint32_t count, uint32_t* received) = 0;

  // Gathers exactly `size` bytes into the receive cache (0 failure, 1 not yet, 2 complete).
  uint32_t prefetch(uint32_t size);
  // On 2, *out points at `size` bytes valid until the next receive on this path.
  uint32_t DataReceiveCached(char** out, uint32_t size);
  // With `received`: a raw read of whatever is available. Without: an exact read of
  // `count` bytes that may take several calls (repeat with the same count).
  uint32_t DataReceiveBytes(char* dst, uint32_t count, uint32_t* received = nullptr);

  uint32_t bytesSent() const { return m_bytesSent; }
  uint32_t bytesReceived() const { return m_bytesReceived; }

 protected:
  uint32_t m_bytesSent = 0;
  uint32_t m_bytesReceived = 0;
  SToPrintf* m_pLog;
  char* m_pReceiveCache = nullptr;
  uint32_t m_receiveCacheUsed = 0;
  uint32_t m_receiveCacheSize = 0;
};

// Base of paths whose transport wants large writes: small sends gather in a write cache.
class CDataPathCached : public CDataPath {
 public:
  static constexpr uint32_t kCacheSize = 16384;

  explicit CDataPathCached(SToPrintf* log) : CDataPath(log) {}

  bool DataSendBytes(const char* bytes, uint32_t count) override;
  bool DataSendFlush() override;
  // The transport's own write.
  virtual bool DataSendUncached(const char* bytes, uint32_t count) = 0;

 protected:
  char m_cache[kCacheSize];
  uint32_t m_cacheStart = 0;
  uint32_t m_cacheCount = 0;
};

// Acceptor of incoming paths.
class CDataPathHerd {
 public:
  CDataPathHerd() = default;
  virtual ~CDataPathHerd() = default;
  CDataPathHerd(const CDataPathHerd&) = delete;
  CDataPathHerd& operator=(const CDataPathHerd&) = delete;

  virtual void shutdown() = 0;
  // A newly accepted path, owned by the caller, or null.
  virtual CDataPath* poll() = 0;
};

// Reads and drops `count` bytes; false when a read fails or nothing arrives for
// kDataPathWaitLimitMS.
bool DataPathDiscardBytes(CDataPath& path, uint32_t count);

uint32_t DataPathBlockDescriptionPack(ERcIdentifier id, uint32_t info);
uint32_t DataPathBlockDescriptionUnpackID(uint32_t word);
uint32_t DataPathBlockDescriptionUnpackInfo(uint32_t word);
// Writes the 4-byte description word; refuses (false, nothing written) an identifier
// above 255 or an `info` that does not fit in 24 bits.
bool DataPathSendBlockDescription(CDataPath& path, ERcIdentifier id, uint32_t info);
