// One call record of the trace (CTraceBlock) and the per-thread buffer it is built in.
//
// A recorder opens a CTraceBlock on its stack with the call id, appends the call's values
// (copied at once) and the client memory the call refers to (referenced, written at commit),
// and the destructor commits the record. An open record holds one level of the global lock,
// so records of different threads never interleave.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <type_traits>

#include "DynArray.h"
#include "MOXTraceCore.h"
#include "SharedPtr.h"

struct z_stream_s;

// One referenced piece of client memory of the open record.
struct SDataBlock {
  uint32_t offset;   // logical position in the record (its size when appended)
  uint32_t size;     // bytes; 0 when the pointer is null
  const void* data;  // the caller's memory, valid until the commit
  bool compress;     // deflate when compression is configured
};

// The per-thread record buffer; both arrays keep their capacity from record to record.
struct STraceBlockImpl {
  uint64_t threadId = 0;  // kernel thread id of the owning thread; 0 until asked, and after a fork
  uint32_t size = 0;      // call id + values + data blocks of the open record
  bool inUse = false;     // held by an open record
  DynArray<SDataBlock> blocks;
  DynArray<char> bytes;  // call id, then the appended values
};

class MOX_EXPORT CTraceBlock {
 public:
  // Opens a record; when this thread already has one open, the new record is empty.
  explicit CTraceBlock(unsigned short callId);
  ~CTraceBlock();
  CTraceBlock(const CTraceBlock&) = delete;
  CTraceBlock& operator=(const CTraceBlock&) = delete;

  // Copies len bytes into the record.
  void AppendValue(unsigned len, const void* p);
  // Copies one plain value in its machine representation. Pointers must be converted to
  // uint64_t first so that their width in the record does not depend on the build.
  template <typename T>
  void AppendValue(const T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "only plain values can be appended");
    static_assert(!std::is_pointer<T>::value, "append pointers as uint64_t");
    AppendValue(static_cast<unsigned>(sizeof(T)), &value);
  }
  // References len bytes at p; they must stay valid and unchanged until the commit.
  // A null p with a non-zero len takes a place in the record but writes no bytes.
  void AppendData(unsigned len, const void* p, bool compress);

  // Logical size so far, the call id included; 0 for an empty record.
  unsigned getBlockSize() const;
  // True for an empty record (opened while this thread's buffer was held).
  bool IsCallRecursive() const { return m_impl == nullptr; }
  // Drops everything appended and restarts the open record with another call id.
  void ClearBlock(unsigned short callId);
  // Commits the record; a second flush does nothing.
  void flush();
  // Abandons the record without writing it.
  void cancel();
  // Writes one block deflated; the number of bytes written.
  unsigned WriteCompressedBlock(const SDataBlock& block);

  static constexpr unsigned compressionBufferSize = 2097152;
  static SharedPtr<unsigned char> compressionBuffer;  // defined with the load-time objects
  static z_stream_s zStream;                          // used only under the global lock

  // When non-zero, records are attributed to this thread id instead of the writer's own.
  static uint64_t m_threadIdOverRide;
  // When set, the next record is preceded by a thread-switch record; cleared by that record.
  static bool m_overRideFirstProc;

  // The trace file (CTraceConfig::getTraceFileSerial) the calling thread's current call was
  // decided for; its records are dropped once that file has its footer or has been replaced.
  static void setDecidedFile(uint32_t fileSerial);

 private:
  bool grow(unsigned extra);
  // Compressed length of the record's compressible blocks, computed without writing.
  uint64_t compressedLength(const SDataBlock& block);
  uint64_t deflateBlock(const SDataBlock& block, bool write);

  STraceBlockImpl* m_impl;
  uint32_t m_file;   // the trace file the record was decided for
  bool m_holdsLock;  // this record still owes one level of the global lock
  bool m_broken;     // an append failed (memory or size overflow): the record is dropped
};

// The calling thread's buffer, created on first use; null only when memory or the
// thread-specific key is not to be had.
STraceBlockImpl* GetThreadTraceBlock();
// Takes one level of the global lock and claims the thread's buffer; null when it is held.
STraceBlockImpl* LockThreadTraceBlock();
// Frees a claimed buffer (null allowed) and releases one level of the global lock.
void ReleaseThreadTraceBlock(STraceBlockImpl* impl);
// Destructor of the thread-specific key: frees an exiting thread's buffer.
void releaseTraceBlock(void* impl);

// Creates g_ThreadTraceBlockKey once (StartTraceBase); later calls only report whether it exists.
bool CreateThreadTraceBlockKey();
// Frees the calling thread's buffer and clears its key value (StopTraceBase). Other threads'
// buffers stay registered with the key, whose destructor frees them at their exit.
void FreeCallingThreadTraceBlock();

extern pthread_key_t g_ThreadTraceBlockKey;
extern STraceBlockImpl* g_pThreadTraceBlock;
