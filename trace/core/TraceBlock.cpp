#include "TraceBlock.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <new>

#include "OSFuncs.h"
#include "ThreadBlock.h"
#include "TraceConfig.h"
#include "TraceFormat.h"
#include "TraceRecordManager.h"

z_stream CTraceBlock::zStream;
uint64_t CTraceBlock::m_threadIdOverRide = 0;
bool CTraceBlock::m_overRideFirstProc = false;

namespace {

using TraceFormat::kThreadSwitchId;

// 0 until the thread's first per-call decision: its records go to the file open at the time.
thread_local uint32_t t_decidedFile __attribute__((tls_model("initial-exec"))) = 0;
// The thread's buffer, reached without a key lookup on every record; the key holds it too, for
// its destructor at thread exit.
thread_local STraceBlockImpl* t_block __attribute__((tls_model("initial-exec"))) = nullptr;

pthread_once_t s_keyOnce = PTHREAD_ONCE_INIT;
std::atomic<bool> s_keyCreated{false};

// The thread that forked lives on in the child under another id, with the same buffer.
void renameBlockInChild() {
  if (t_block) t_block->threadId = 0;
}

void createKey() {
  s_keyCreated.store(pthread_key_create(&g_ThreadTraceBlockKey, releaseTraceBlock) == 0);
  pthread_atfork(nullptr, nullptr, renameBlockInChild);
}

// The buffer pointer is also read by StopTraceBase and thread exits, which run without the lock; it
// changes only when another thread's buffer (or a new one) writes.
void publishBlock(STraceBlockImpl* impl) {
  if (__atomic_load_n(&g_pThreadTraceBlock, __ATOMIC_RELAXED) != impl)
    __atomic_store_n(&g_pThreadTraceBlock, impl, __ATOMIC_SEQ_CST);
}

void forgetBlock(STraceBlockImpl* impl) {
  STraceBlockImpl* expected = impl;
  __atomic_compare_exchange_n(&g_pThreadTraceBlock, &expected, nullptr, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
}

// Grows an array to hold newCount elements: capacity 1, 2, 4, ... (a large request that would
// overflow the 32-bit capacity gets exactly what it asks for). False when memory runs out.
template <typename T>
bool reserveFor(DynArray<T>& array, uint64_t newCount) {
  if (newCount <= array.m_capacity) return true;
  if (newCount > UINT32_MAX) return false;
  uint64_t capacity = array.m_capacity ? array.m_capacity : 1;
  while (capacity < newCount) capacity *= 2;
  if (capacity > UINT32_MAX) capacity = newCount;
  T* data = new (std::nothrow) T[capacity];
  if (!data) return false;
  if (array.m_count) std::memcpy(static_cast<void*>(data), array.m_data, sizeof(T) * array.m_count);
  delete[] array.m_data;
  array.m_data = data;
  array.m_capacity = static_cast<uint32_t>(capacity);
  return true;
}

unsigned callIdOf(const STraceBlockImpl& b) {
  uint16_t callId = 0;
  if (b.bytes.m_count >= 2) std::memcpy(&callId, b.bytes.m_data, 2);
  return callId;
}

}  // namespace

bool CreateThreadTraceBlockKey() {
  pthread_once(&s_keyOnce, createKey);
  return s_keyCreated.load();
}

STraceBlockImpl* GetThreadTraceBlock() {
  STraceBlockImpl* impl = t_block;
  if (!impl) {
    // StartTraceBase creates the key; a library loaded with the query variable set creates it here.
    if (!CreateThreadTraceBlockKey()) return nullptr;
    impl = new (std::nothrow) STraceBlockImpl;
    if (!impl) return nullptr;
    if (pthread_setspecific(g_ThreadTraceBlockKey, impl) != 0) {
      delete impl;
      return nullptr;
    }
    t_block = impl;
  }
  if (impl->threadId == 0) impl->threadId = OS::getThreadId();
  publishBlock(impl);
  return impl;
}

STraceBlockImpl* LockThreadTraceBlock() {
  CThreadBlock::lock();
  STraceBlockImpl* impl = GetThreadTraceBlock();
  if (!impl || impl->inUse) return nullptr;
  impl->inUse = true;
  return impl;
}

void ReleaseThreadTraceBlock(STraceBlockImpl* impl) {
  if (impl) impl->inUse = false;
  CThreadBlock::unlock();
}

void releaseTraceBlock(void* value) {
  auto* impl = static_cast<STraceBlockImpl*>(value);
  if (!impl) return;
  // Runs on the exiting thread: a record it still makes gets a new buffer.
  if (t_block == impl) t_block = nullptr;
  forgetBlock(impl);
  delete impl;
}

void FreeCallingThreadTraceBlock() {
  if (!s_keyCreated.load()) return;
  STraceBlockImpl* impl = t_block;
  // A buffer still held by an open record (an exit from inside a call) is left alone.
  if (!impl || impl->inUse) return;
  pthread_setspecific(g_ThreadTraceBlockKey, nullptr);
  t_block = nullptr;
  forgetBlock(impl);
  delete impl;
}

void CTraceBlock::setDecidedFile(uint32_t fileSerial) { t_decidedFile = fileSerial; }

CTraceBlock::CTraceBlock(unsigned short callId)
    : m_impl(LockThreadTraceBlock()), m_file(0), m_holdsLock(true), m_broken(false) {
  if (!m_impl) return;
  m_file = t_decidedFile ? t_decidedFile : CTraceConfig::getTraceFileSerial();
  m_impl->blocks.m_count = 0;
  m_impl->bytes.m_count = 0;
  m_impl->size = 0;
  AppendValue(callId);
}

CTraceBlock::~CTraceBlock() { flush(); }

void CTraceBlock::AppendValue(unsigned len, const void* p) {
  if (!m_impl || m_broken || len == 0) return;
  STraceBlockImpl& b = *m_impl;
  if (!p || uint64_t(b.size) + len > UINT32_MAX || !reserveFor(b.bytes, uint64_t(b.bytes.m_count) + len)) {
    m_broken = true;
    return;
  }
  std::memcpy(b.bytes.m_data + b.bytes.m_count, p, len);
  b.bytes.m_count += len;
  b.size += len;
}

void CTraceBlock::AppendData(unsigned len, const void* p, bool compress) {
  if (!m_impl || m_broken || len == 0) return;
  STraceBlockImpl& b = *m_impl;
  const uint32_t size = p ? len : 0;
  if (uint64_t(b.size) + size > UINT32_MAX || !reserveFor(b.blocks, uint64_t(b.blocks.m_count) + 1)) {
    m_broken = true;
    return;
  }
  b.blocks.m_data[b.blocks.m_count++] = SDataBlock{b.size, size, p, compress};
  b.size += size;
}

unsigned CTraceBlock::getBlockSize() const { return m_impl ? m_impl->size : 0; }

void CTraceBlock::ClearBlock(unsigned short callId) {
  if (!m_impl) return;
  m_impl->blocks.m_count = 0;
  m_impl->bytes.m_count = 0;
  m_impl->size = 0;
  m_broken = false;
  AppendValue(callId);
}

void CTraceBlock::cancel() {
  if (m_holdsLock) {
    m_holdsLock = false;
    ReleaseThreadTraceBlock(m_impl);
  }
  m_impl = nullptr;
}

void CTraceBlock::flush() {
  if (!m_impl) {
    cancel();
    return;
  }
  STraceBlockImpl& b = *m_impl;
  if (m_broken) {
    // A record that lost part of its content would misplace every field after the gap.
    MoxError("Dropped the record of call %u: out of memory or larger than 4 GiB", callIdOf(b));
    cancel();
    return;
  }

  CTraceRecordManager& mgr = *CTraceRecordManager::Instance();
  if (!mgr.fileTakesRecord(m_file)) {
    // Decided while its file was open, committed after that file's footer or replacement:
    // nothing of it (its thread switch included) may follow the footer or enter another file.
    cancel();
    return;
  }
  const uint64_t threadId = m_threadIdOverRide ? m_threadIdOverRide : b.threadId;
  const bool threadSwitch = threadId != mgr.GetLastThreadID() || m_overRideFirstProc;
  const uint64_t recordStart = mgr.beginRecord(threadSwitch);
  if (!mgr.recordHasOutput()) {
    cancel();
    return;
  }

  const bool compression = CTraceConfig::isCompressionEnabled();
  bool anyCompressed = false;
  for (uint32_t i = 0; compression && i < b.blocks.m_count; ++i) anyCompressed |= b.blocks.m_data[i].compress;

  // A stream cannot be patched afterwards: when records also go out over the network, the
  // compressed length is worked out before the size word is sent.
  uint64_t expected = b.size;
  const bool sizeKnown = !anyCompressed || mgr.recordGoesToNetwork();
  if (anyCompressed && sizeKnown) {
    expected = b.size;
    for (uint32_t i = 0; i < b.blocks.m_count; ++i) {
      const SDataBlock& block = b.blocks.m_data[i];
      if (block.compress) expected = expected - block.size + compressedLength(block);
    }
    if (expected - 2 > UINT32_MAX) {
      MoxError("Dropped the record of call %u: larger than 4 GiB once compressed", callIdOf(b));
      mgr.endRecord(recordStart);
      cancel();
      return;
    }
  }

  // The writer references these bytes until the record's end.
  const uint32_t switchPayload = 8;
  if (threadSwitch) {
    m_overRideFirstProc = false;
    mgr.SetLastThreadID(threadId);
    mgr.writeRecordData(&switchPayload, 4);
    mgr.writeRecordData(&kThreadSwitchId, 2);
    mgr.writeRecordData(&threadId, 8);
  }

  const uint64_t sizeWordPos = anyCompressed && !sizeKnown ? mgr.recordPosition() : 0;
  const uint32_t sizeWord = static_cast<uint32_t>(expected - 2);
  mgr.writeRecordData(&sizeWord, 4);

  uint64_t written = 0;
  uint32_t previousEnd = 0;
  uint32_t index = 0;
  for (uint32_t i = 0; i < b.blocks.m_count; ++i) {
    const SDataBlock& block = b.blocks.m_data[i];
    const uint32_t inlineBytes = block.offset - previousEnd;
    mgr.writeRecordData(b.bytes.m_data + index, inlineBytes);
    index += inlineBytes;
    written += inlineBytes;
    if (block.compress && compression) {
      written += WriteCompressedBlock(block);
    } else {
      mgr.writeRecordData(block.data, block.size);
      written += block.size;
    }
    previousEnd = block.offset + block.size;
  }
  const uint32_t rest = b.size - previousEnd;
  mgr.writeRecordData(b.bytes.m_data + index, rest);
  written += rest;

  if (written != expected) {
    // Only compression changes the length; patch the size word in the file.
    const uint32_t corrected = static_cast<uint32_t>(written - 2);
    mgr.patchRecordSize(sizeWordPos, corrected, written - 2 > UINT32_MAX);
  }
  mgr.endRecord(recordStart);
  cancel();
}

uint64_t CTraceBlock::deflateBlock(const SDataBlock& block, bool write) {
  static bool s_initialised = false;
  unsigned char* out = compressionBuffer.get();
  if (!out) return 0;
  // One stream state for the process, reset per block: the output is that of a fresh stream,
  // without allocating the compressor's tables for every block.
  if (!s_initialised) {
    std::memset(&zStream, 0, sizeof zStream);
    zStream.zalloc = Z_NULL;
    zStream.zfree = Z_NULL;
    zStream.opaque = Z_NULL;
    if (deflateInit(&zStream, 1) != Z_OK) return 0;
    s_initialised = true;
  } else if (deflateReset(&zStream) != Z_OK) {
    return 0;
  }
  CTraceRecordManager& mgr = *CTraceRecordManager::Instance();
  uint64_t count = 0;
  zStream.next_in = static_cast<Bytef*>(const_cast<void*>(block.data));
  zStream.avail_in = block.data ? block.size : 0;
  while (zStream.avail_in > 0) {
    zStream.next_out = out;
    zStream.avail_out = compressionBufferSize;
    const int ret = deflate(&zStream, Z_NO_FLUSH);
    const unsigned produced = compressionBufferSize - zStream.avail_out;
    if (write) {
      // The buffer is reused for the next chunk: out it goes now.
      mgr.writeRecordData(out, produced);
      mgr.flushRecordData();
    }
    count += produced;
    if (ret != Z_OK) break;
  }
  int ret;
  do {
    zStream.next_out = out;
    zStream.avail_out = compressionBufferSize;
    ret = deflate(&zStream, Z_FINISH);
    const unsigned produced = compressionBufferSize - zStream.avail_out;
    if (write) {
      mgr.writeRecordData(out, produced);
      mgr.flushRecordData();
    }
    count += produced;
  } while (ret == Z_OK);
  return count;
}

uint64_t CTraceBlock::compressedLength(const SDataBlock& block) { return deflateBlock(block, false); }

unsigned CTraceBlock::WriteCompressedBlock(const SDataBlock& block) {
  return static_cast<unsigned>(deflateBlock(block, true));
}
