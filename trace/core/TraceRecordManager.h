// The process-wide trace writer: every byte of a trace passes through it. It writes the file
// header and footer, brackets the state snapshot and keeps each thread's current call id for
// the crash report.
#pragma once

#include <signal.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "MOXTString.h"
#include "MOXTraceCore.h"
#include "ThreadBlock.h"
#include "ThreadLocalPointer.h"
#include "TraceConfig.h"

class CTraceBlock;

// Installs a handler for one signal for its lifetime and restores the previous action after.
class SignalHandler {
 public:
  SignalHandler(int signal, void (*handler)(int));
  virtual ~SignalHandler();
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;

 private:
  int m_signal;
  struct sigaction m_action;
  struct sigaction m_previous;
};

class MOX_EXPORT CTraceRecordManager {
 public:
  struct ThreadData {
    uint32_t stateSaved = 0;     // number of the snapshot this thread's EGL state went out with
    uint32_t currentCallId = 0;  // the call the thread is in
    std::atomic<uint32_t> ownStateUpdate{0};  // raised across an update of its context's own state
    ThreadData();  // listed for the snapshots' wait on the updates
    ThreadData(const ThreadData&) = delete;
    ThreadData& operator=(const ThreadData&) = delete;
    ~ThreadData();  // deleted on its thread (at exit): forgets the thread's cached pointer
  };

  // Updates of state one context owns alone (no other context shares it, and only the thread it
  // is current on changes it) take no lock: the thread raises its own mark across the update, and
  // a full snapshot waits until no mark is raised before it reads any state. held() is false when
  // a snapshot has opened since the call's decision under snapshot number `decided`, or is open:
  // the update then takes the global lock (and saveCallAfterSnapshot tells whether the call must
  // follow that snapshot).
  class COwnStateUpdate {
   public:
    explicit COwnStateUpdate(uint32_t decided);
    ~COwnStateUpdate();
    COwnStateUpdate(const COwnStateUpdate&) = delete;
    COwnStateUpdate& operator=(const COwnStateUpdate&) = delete;
    bool held() const { return m_data != nullptr; }

   private:
    ThreadData* m_data = nullptr;
  };

  // The span of one snapshot on the calling thread: holds the global lock, marks the thread so
  // that its calls record without reaching the driver (CTraceConfig::beginSnapshotThread) and
  // writes the opening bracket; the destructor writes the closing bracket and lifts the mark.
  // A full snapshot advances the snapshot number first. Tests use it to hold a snapshot open.
  class CSnapshotWindow {
   public:
    explicit CSnapshotWindow(bool fullSnapshot);
    ~CSnapshotWindow();
    CSnapshotWindow(const CSnapshotWindow&) = delete;
    CSnapshotWindow& operator=(const CSnapshotWindow&) = delete;

   private:
    CThreadBlock m_lock;
    bool m_full;
  };

  struct TrackedSurfacePosition {
    void* window = nullptr;     // native window value written into the creation record
    uint64_t filePosition = 0;  // file offset of that u64 value; width and height follow it
    int32_t width = 0;
    int32_t height = 0;
  };

  // The writer, created by the first caller and destroyed at exit. Every recorder asks for it
  // several times per call.
  static CTraceRecordManager* Instance() {
    CTraceRecordManager* made = s_instance.load(std::memory_order_acquire);
    return made ? made : createInstance();
  }

  // True when the bytes reached the trace file.
  bool WriteData(const void* p, unsigned size, unsigned count);
  bool WriteFileHeader();
  bool WriteFileFooter(unsigned long value);
  void Flush();
  // fseek on the trace file; 1 when there is no file to seek.
  int SeekTo(unsigned long offset, int whence);

  bool TraceOpen();
  void TraceClose(bool all);
  bool TraceOpenExt(const std::string& name, bool recordData);
  bool IsFileOpen() const;
  uint64_t GetFilePosition() const;
  uint64_t GetBytesWritten() const;
  uint64_t GetLastThreadID() const;
  void SetLastThreadID(unsigned long id);

  void setCurrentCallId(unsigned id) {
    if (ThreadData* data = threadData()) data->currentCallId = id;
  }
  // A write to the open trace file has failed: the file takes nothing more (it ends with the last
  // whole record) and the recording has stopped, as the console was told once.
  bool traceFileFailed() const;
  // The full snapshot (brackets, the EGL model with every context's GL state, the calling
  // thread's bindings) and one thread's bindings between brackets, written at most once per
  // snapshot. Both run under the global lock.
  void saveState();
  void saveThreadState();
  // Number of the last full snapshot written (0 before the first); advanced under the global
  // lock when a snapshot opens. A call whose state update finds it changed since its decision
  // was not seen by that snapshot.
  uint32_t snapshotNumber() const { return m_snapshotNumber.load(std::memory_order_acquire); }
  // The calling thread's state went out with the last snapshot.
  bool isThreadStateSaved();
  // For a call decided under snapshot number `decided` whose state update has just been made
  // under the global lock: true when a snapshot opened in between (it may lack what the call
  // changed, so the call must be saved too, after its closing bracket); this thread's EGL state
  // is then written first, once per snapshot, and both go to the file that snapshot went into
  // (the file open now), whichever file the call was decided for.
  bool saveCallAfterSnapshot(uint32_t decided);

  // Window-size correction of recorded window surfaces. Not done yet: both do nothing, so a
  // window keeps the size written at its creation.
  void trackWindowFilePosition(void* display, void* surface, void* window, unsigned long filePosition,
                               int width, int height);
  void updateWindowDimensions(void* display, void* surface);
  // Sends the closed trace file to the trace viewer in data messages, with progress texts.
  void SendFileOverNetwork();

  void setVersion(const CMOXTString& version) { m_version = version; }
  const CMOXTString& getVersion() const { return m_version; }

  static void handler(int signal);

 private:
  friend class CTraceBlock;

  CTraceRecordManager();
  ~CTraceRecordManager();
  CTraceRecordManager(const CTraceRecordManager&) = delete;
  CTraceRecordManager& operator=(const CTraceRecordManager&) = delete;

  static CTraceRecordManager* createInstance();
  // The calling thread's entry of m_threadData, asked for on every recorded call: cached, so that
  // the shared key and its map are searched once per thread.
  ThreadData* threadData() {
    ThreadData* cached = t_threadData;
    return cached ? cached : findThreadData();
  }
  ThreadData* findThreadData();
  void closeOwnStateUpdates();

  // Whether a record decided for the given trace file may still be written: that file is the
  // open one and has no footer yet. Asked under the global lock.
  bool fileTakesRecord(uint32_t fileSerial) const;

  // Commit of one record, under the global lock: the outputs are looked up once per record,
  // and a record that cannot be written whole is cut off the file.
  uint64_t beginRecord(bool threadSwitch);
  bool recordHasOutput() const { return m_recordFile || m_recordToNetwork; }
  bool recordGoesToNetwork() const { return m_recordToNetwork; }
  uint64_t recordPosition() const;
  // Queues bytes of the record (referenced, not copied: they stay valid until the record's
  // next flush); the record reaches the file in one writev at its end.
  void writeRecordData(const void* p, unsigned size);
  // Writes what is queued; a buffer about to be reused (compressed output) needs it.
  void flushRecordData();
  void patchRecordSize(uint64_t sizeWordPosition, uint32_t value, bool overflow);
  void endRecord(uint64_t recordStart);

  // The file write of WriteData; false (and the file given up) on failure.
  bool writeToFile(FILE* file, const void* p, unsigned size, unsigned count);
  bool fileUsable(FILE* file) const;
  // Gives the file up after a failed write; error is the errno value (0 when unknown).
  void fileFailed(FILE* file, uint64_t attempted, int error);
  void cutFile(FILE* file, uint64_t position);
  void syncPosition(FILE* file);

  std::atomic<uint32_t> m_snapshotNumber{0};
  // Raised while a full snapshot waits for the own-state updates and reads the state; changed
  // under the global lock.
  static std::atomic<uint32_t> s_snapshotGate;
  // A full snapshot makes every thread's stores seen with one process-wide barrier, so the marks
  // of COwnStateUpdate are raised with plain stores; without it each mark costs a barrier.
  bool m_processBarrier = false;
  // The trace file (CTraceConfig::getTraceFileSerial) the last full snapshot went into; set
  // with the number, under the global lock.
  uint32_t m_snapshotFile = 0;
  CMOXTString m_description;
  CMOXTString m_version;
  ThreadLocalPointer<ThreadData> m_threadData;
  SignalHandler m_signalHandler;
  std::map<void*, std::map<void*, TrackedSurfacePosition>> m_windowPositions;

  // After the first failed write or flush the file gets nothing more (no footer either) until a
  // new trace is started with a header. Written under the global lock; the frame window reads it
  // without.
  std::atomic<FILE*> m_failedFile{nullptr};
  bool m_cutPending = false;
  // The trace file (CTraceConfig::getTraceFileSerial) whose footer has been written; nothing
  // more goes into it. 0 for none.
  uint32_t m_footerFile = 0;
  // Outputs of the record being committed.
  FILE* m_recordFile = nullptr;
  int m_recordFd = -1;
  static constexpr unsigned kRecordIovMax = 1024;  // IOV_MAX on Linux
  struct iovec m_iov[kRecordIovMax];
  unsigned m_iovCount = 0;
  uint64_t m_iovBytes = 0;
  unsigned char m_stage[512];  // a small record gathered for one plain write
  bool m_recordToNetwork = false;
  bool m_inRecord = false;
  uint64_t m_recordBytes = 0;   // bytes of the record being committed that reached the file
  uint64_t m_pendingBytes = 0;  // bytes handed to stdio since the last flush (header, footer)
  // The file position, kept by counting between records of one thread, since asking stdio
  // costs a system call per record. Taken afresh at every thread switch (the first record
  // after a file is opened is always one) and after every seek.
  FILE* m_positionFile = nullptr;
  uint64_t m_position = 0;

  static CTraceRecordManager* s_live;
  static std::atomic<CTraceRecordManager*> s_instance;  // set once made, never cleared
  // __thread: constant-initialised, so reading it needs no per-thread initialisation check.
  static __thread ThreadData* t_threadData __attribute__((tls_model("initial-exec")));
};

// The driver was called, its error was checked and the call succeeded.
inline bool HostCalledAndSucceeded(const CTraceConfig::SFunctionConfig& config, bool ok) {
  return config.checkError && ok && config.hostCalling;
}

inline CTraceRecordManager::COwnStateUpdate::COwnStateUpdate(uint32_t decided) {
  CTraceRecordManager* manager = Instance();
  ThreadData* data = manager->threadData();
  if (!data) return;
  // Raised before the gate is read: a snapshot that raises the gate meanwhile sees the mark.
  if (manager->m_processBarrier) {
    data->ownStateUpdate.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    data->ownStateUpdate.store(1, std::memory_order_seq_cst);
  }
  if (s_snapshotGate.load(std::memory_order_seq_cst) == 0 &&
      manager->m_snapshotNumber.load(std::memory_order_relaxed) == decided) {
    m_data = data;
    return;
  }
  data->ownStateUpdate.store(0, std::memory_order_release);
}

inline CTraceRecordManager::COwnStateUpdate::~COwnStateUpdate() {
  if (m_data) m_data->ownStateUpdate.store(0, std::memory_order_release);
}
