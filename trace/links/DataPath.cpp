/*
 * Moves bytes over a transport that derived classes supply, and packs the 4-byte word that
 * announces a block. An exact read accumulates in one receive cache across calls, so a caller
 * repeats it with the same size while it returns pending; raw reads are refused until it
 * completes. On the send side, small writes collect in a fixed cache that goes out when it is full
 * or when DataSendFlush is called.
 */
#include "DataPath.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "MOXTime.h"

CDataPath::CDataPath(SToPrintf* log) : m_pLog(log) {}

CDataPath::~CDataPath() { delete[] m_pReceiveCache; }

uint32_t CDataPath::prefetch(uint32_t size) {
  if (m_receiveCacheUsed >= size) return kDataPathFailed;
  if (size > m_receiveCacheSize) {
    // Growing would lose the bytes of a read in progress.
    if (m_receiveCacheUsed != 0) return kDataPathFailed;
    delete[] m_pReceiveCache;
    // Zeroed before the allocation, so that after a failure the null buffer is paired with size 0
    // and a later call allocates again.
    m_receiveCacheSize = 0;
    // The size may come from a peer's block header: no allocation failure may escape.
    m_pReceiveCache = new (std::nothrow) char[size];
    if (!m_pReceiveCache) return kDataPathFailed;
    m_receiveCacheSize = size;
  }
  // Only the missing part is requested: with size 100 and 40 bytes held, 60 are asked for and
  // stored at offset 40.
  const uint32_t wanted = size - m_receiveCacheUsed;
  uint32_t got = 0;
  if (DataReceiveData(m_pReceiveCache + m_receiveCacheUsed, wanted, &got) == kDataPathFailed)
    return kDataPathFailed;
  if (got > wanted) return kDataPathFailed;
  m_receiveCacheUsed += got;
  return m_receiveCacheUsed == size ? kDataPathDone : kDataPathPending;
}

uint32_t CDataPath::DataReceiveCached(char** out, uint32_t size) {
  const uint32_t result = prefetch(size);
  if (result == kDataPathDone) {
    *out = m_pReceiveCache;
    // Only the count is cleared. The bytes stay in place for the caller until the next prefetch
    // overwrites or frees them.
    m_receiveCacheUsed = 0;
  }
  return result;
}

uint32_t CDataPath::DataReceiveBytes(char* dst, uint32_t count, uint32_t* received) {
  if (received) {
    // A raw read would overtake the bytes an unfinished exact read holds.
    if (m_receiveCacheUsed != 0) return kDataPathFailed;
    return DataReceiveData(dst, count, received);
  }
  // Also refuses a count of 0.
  if (count <= m_receiveCacheUsed) return kDataPathFailed;
  char* p = nullptr;
  const uint32_t result = DataReceiveCached(&p, count);
  if (result == kDataPathDone) memcpy(dst, p, count);
  return result;
}

bool CDataPathCached::DataSendBytes(const char* bytes, uint32_t count) {
  while (count > 0) {
    const uint32_t end = m_cacheStart + m_cacheCount;
    uint32_t n;
    if (end < kCacheSize) {
      n = std::min(count, kCacheSize - end);
      memcpy(m_cache + end, bytes, n);
    } else if (m_cacheCount == kCacheSize) {
      // With 16000 bytes cached from offset 0, a send of 1000 stores 384, flushes here and then
      // stores the other 616. A failed flush leaves those 384 in the cache.
      if (!DataSendFlush()) return false;
      continue;
    } else {
      n = std::min(count, kCacheSize - m_cacheCount);
      memcpy(m_cache + (end - kCacheSize), bytes, n);
    }
    m_cacheCount += n;
    bytes += n;
    count -= n;
  }
  return true;
}

bool CDataPathCached::DataSendFlush() {
  // Takes only the contiguous bytes up to the end of the array; wrapped ones remain counted and
  // start at offset 0 afterwards.
  const uint32_t run = std::min(m_cacheCount, kCacheSize - m_cacheStart);
  if (run != 0 && !DataSendUncached(m_cache + m_cacheStart, run)) return false;
  m_cacheStart = 0;
  m_cacheCount -= run;
  return true;
}

bool DataPathDiscardBytes(CDataPath& path, uint32_t count) {
  char buffer[4096];
  uint32_t lastProgress = MOXTimeGetUS(nullptr);
  while (count > 0) {
    const uint32_t want = std::min<uint32_t>(count, sizeof buffer);
    uint32_t got = 0;
    if (path.DataReceiveBytes(buffer, want, &got) == kDataPathFailed || got > want) return false;
    if (got == 0) {
      // A peer that announced bytes and never sends them must not hold the caller forever.
      if (MOXTimeGetUS(nullptr) - lastProgress > kDataPathWaitLimitMS * 1000u) return false;
      sched_yield();
      continue;
    }
    count -= got;
    lastProgress = MOXTimeGetUS(nullptr);
  }
  return true;
}

uint32_t DataPathBlockDescriptionPack(ERcIdentifier id, uint32_t info) {
  return (static_cast<uint32_t>(id) << 24) | (info & kDataPathMaxInfo);
}

uint32_t DataPathBlockDescriptionUnpackID(uint32_t word) { return word >> 24; }

uint32_t DataPathBlockDescriptionUnpackInfo(uint32_t word) { return word & kDataPathMaxInfo; }

bool DataPathSendBlockDescription(CDataPath& path, ERcIdentifier id, uint32_t info) {
  // Checked before packing, which would silently cut the values: identifier 256 would become 0.
  if (static_cast<uint32_t>(id) > 255 || info > kDataPathMaxInfo) return false;
  const uint32_t word = DataPathBlockDescriptionPack(id, info);
  return path.DataSendBytes(reinterpret_cast<const char*>(&word), sizeof word);
}
