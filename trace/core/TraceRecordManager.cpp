#include "TraceRecordManager.h"

#include <errno.h>
#include <linux/membarrier.h>
#include <sched.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <EGL/egl.h>

#include "LayerHooks.h"
#include "ThreadBlock.h"
#include "TraceBlock.h"
#include "TraceFormat.h"
#include "trace/links/NetworkServer.h"

CTraceRecordManager* CTraceRecordManager::s_live = nullptr;
std::atomic<CTraceRecordManager*> CTraceRecordManager::s_instance{nullptr};
std::atomic<uint32_t> CTraceRecordManager::s_snapshotGate{0};
__thread CTraceRecordManager::ThreadData* CTraceRecordManager::t_threadData = nullptr;

namespace {

using namespace TraceFormat;

std::string operatingSystemText() {
  std::string text = "Linux";
  struct utsname name;
  if (uname(&name) == 0) {
    // The system name of a Linux kernel would only repeat the prefix.
    if (std::strcmp(name.sysname, "Linux") != 0) text += name.sysname;
    text += ' ';
    text += name.release;
    text += ' ';
    text += name.version;
  }
  if (text.size() > kOsTextMax) text.resize(kOsTextMax);
  return text;
}

}  // namespace

SignalHandler::SignalHandler(int signal, void (*handler)(int)) : m_signal(signal) {
  std::memset(&m_action, 0, sizeof m_action);
  std::memset(&m_previous, 0, sizeof m_previous);
  m_action.sa_handler = handler;
  sigemptyset(&m_action.sa_mask);
  m_action.sa_flags = 0;
  sigaction(m_signal, &m_action, &m_previous);
}

SignalHandler::~SignalHandler() { sigaction(m_signal, &m_previous, nullptr); }

CTraceRecordManager* CTraceRecordManager::createInstance() {
  static CTraceRecordManager s_made;
  s_instance.store(&s_made, std::memory_order_release);
  return &s_made;
}

namespace {

// Every thread's data, for a full snapshot's wait on the own-state updates.
std::mutex g_threadsLock;
std::vector<CTraceRecordManager::ThreadData*>& threadList() {
  static auto* const s_list = new std::vector<CTraceRecordManager::ThreadData*>;
  return *s_list;
}

// The process-wide barrier of a full snapshot (membarrier), when the kernel offers it. A thread
// sanitizer cannot see it: there each mark takes its own barrier.
bool registerProcessBarrier() {
#if defined(__SANITIZE_THREAD__)
  return false;
#else
  const long commands = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#endif
}

}  // namespace

CTraceRecordManager::ThreadData::ThreadData() {
  std::lock_guard<std::mutex> lock(g_threadsLock);
  threadList().push_back(this);
}

CTraceRecordManager::ThreadData::~ThreadData() {
  if (t_threadData == this) t_threadData = nullptr;
  std::lock_guard<std::mutex> lock(g_threadsLock);
  std::vector<ThreadData*>& list = threadList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// A full snapshot's start: every own-state update under way ends before any state is read, and
// those that begin from now on take the global lock (which the snapshot holds).
void CTraceRecordManager::closeOwnStateUpdates() {
  s_snapshotGate.fetch_add(1, std::memory_order_seq_cst);
  if (m_processBarrier) syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
  std::lock_guard<std::mutex> lock(g_threadsLock);
  for (ThreadData* data : threadList()) {
    while (data->ownStateUpdate.load(std::memory_order_seq_cst) != 0) sched_yield();
  }
}

CTraceRecordManager::CTraceRecordManager()
    : m_description(""), m_version(mox::kRecorderVersion), m_signalHandler(SIGSEGV, &CTraceRecordManager::handler) {
  m_processBarrier = registerProcessBarrier();
  s_live = this;
}

CTraceRecordManager::~CTraceRecordManager() { s_live = nullptr; }

// ---------------------------------------------------------------------------------------------
// Writing

bool CTraceRecordManager::fileUsable(FILE* file) const {
  return file && file != m_failedFile.load(std::memory_order_relaxed);
}

bool CTraceRecordManager::traceFileFailed() const {
  FILE* failed = m_failedFile.load(std::memory_order_relaxed);
  return failed && failed == CTraceConfig::getTraceFileHandle();
}

void CTraceRecordManager::fileFailed(FILE* file, uint64_t attempted, int error) {
  MoxError("ERROR: Writing to trace file failed. Size attempted: %u\n", static_cast<unsigned>(attempted));
  // No retry: bytes written after the lost ones would leave a hole in the trace that no reader
  // can step over. The trace ends with its last whole record.
  MoxPrint("Recording stopped: writing to the trace file failed (%s); no further calls are recorded.",
           error ? std::strerror(error) : "the file took no more bytes");
  m_failedFile.store(file, std::memory_order_relaxed);
  m_cutPending = true;
}

void CTraceRecordManager::cutFile(FILE* file, uint64_t position) {
  // Whatever stdio still holds of the broken piece must never reach the file, not even at close.
  __fpurge(file);
  m_pendingBytes = 0;
  if (ftruncate(fileno(file), static_cast<off_t>(position)) != 0) {
    // The file keeps its broken tail; nothing more is written to it either way.
  }
  fseeko(file, static_cast<off_t>(position), SEEK_SET);
  clearerr(file);
  m_cutPending = false;
  // stdio may read ahead when it seeks: the next record asks afresh where the descriptor is.
  m_positionFile = nullptr;
}

void CTraceRecordManager::syncPosition(FILE* file) {
  const off_t position = file ? CTraceConfig::filePosition(file) : -1;
  m_positionFile = position < 0 ? nullptr : file;
  m_position = position < 0 ? 0 : static_cast<uint64_t>(position);
}

namespace {

// write (writev for several pieces) until every byte is written; false on an error or a write that makes no progress
// (a full disk, the file size limit), with errno 0 for the latter. The vector is consumed.
bool writeAll(int fd, struct iovec* iov, int count) {
  errno = 0;
  while (count > 0) {
    const ssize_t n = count == 1 ? write(fd, iov->iov_base, iov->iov_len) : writev(fd, iov, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= iov->iov_len) {
      done -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + done;
      iov->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

bool CTraceRecordManager::writeToFile(FILE* file, const void* p, unsigned size, unsigned count) {
  if (!fileUsable(file)) return false;
  if (fwrite(p, size, count, file) == count) {
    m_pendingBytes += uint64_t(size) * count;
    if (file == m_positionFile) m_position += uint64_t(size) * count;
    return true;
  }
  const int error = errno;
  clearerr(file);
  fileFailed(file, uint64_t(size) * count, error);
  return false;
}

bool CTraceRecordManager::WriteData(const void* p, unsigned size, unsigned count) {
  if (CTraceConfig::isSendingOverNetwork()) CNetworkServer::Instance()->SendData(p, size);
  if (!CTraceConfig::isSavingFileToDisk()) return false;
  FILE* file = CTraceConfig::getTraceFileHandle();
  if (!file || size == 0) return false;
  if (!writeToFile(file, p, size, count)) return false;
  CTraceConfig::increaseTraceFileBytesWritten(size);
  return true;
}

void CTraceRecordManager::Flush() {
  errno = 0;
  CTraceConfig::flushTraceFile();
  const int error = errno;
  FILE* file = CTraceConfig::getTraceFileHandle();
  if (fileUsable(file) && ferror(file)) {
    clearerr(file);
    fileFailed(file, m_pendingBytes, error);
  }
  m_pendingBytes = 0;
}

int CTraceRecordManager::SeekTo(unsigned long offset, int whence) {
  if (!CTraceConfig::isSavingFileToDisk()) return 1;
  FILE* file = CTraceConfig::getTraceFileHandle();
  if (!file) return 1;
  m_positionFile = nullptr;
  long target = static_cast<long>(offset);
  if (whence == SEEK_CUR) {
    // Records go past stdio, so stdio's own idea of the current position is not asked.
    const off_t here = CTraceConfig::filePosition(file);
    if (here < 0) return -1;
    target += static_cast<long>(here);
    whence = SEEK_SET;
  }
  return fseek(file, target, whence);
}

bool CTraceRecordManager::fileTakesRecord(uint32_t fileSerial) const {
  const uint32_t open = CTraceConfig::getTraceFileSerial();
  return fileSerial == open && (open == 0 || open != m_footerFile);
}

uint64_t CTraceRecordManager::beginRecord(bool threadSwitch) {
  m_inRecord = true;
  m_recordToNetwork = CTraceConfig::isSendingOverNetwork();
  FILE* file = CTraceConfig::isSavingFileToDisk() ? CTraceConfig::getTraceFileHandle() : nullptr;
  // Records go to the descriptor: stdio must not hold bytes that belong before them.
  if (m_pendingBytes && fileUsable(file)) Flush();
  m_recordFile = fileUsable(file) ? file : nullptr;
  m_recordBytes = 0;
  m_iovCount = 0;
  m_iovBytes = 0;
  m_cutPending = false;
  if (!m_recordFile) return 0;
  m_recordFd = fileno(m_recordFile);
  if (threadSwitch || m_positionFile != m_recordFile) syncPosition(m_recordFile);
  return m_position;
}

uint64_t CTraceRecordManager::recordPosition() const {
  if (!m_recordFile) return 0;
  if (m_positionFile == m_recordFile) return m_position + m_iovBytes;
  const off_t position = CTraceConfig::filePosition(m_recordFile);
  return position < 0 ? 0 : static_cast<uint64_t>(position) + m_iovBytes;
}

void CTraceRecordManager::writeRecordData(const void* p, unsigned size) {
  if (!m_inRecord) {
    WriteData(p, size, 1);
    return;
  }
  if (size == 0) return;
  if (m_recordToNetwork) CNetworkServer::Instance()->SendData(p, size);
  if (!m_recordFile) return;
  if (m_iovCount == kRecordIovMax) flushRecordData();
  m_iov[m_iovCount].iov_base = const_cast<void*>(p);
  m_iov[m_iovCount].iov_len = size;
  ++m_iovCount;
  m_iovBytes += size;
}

void CTraceRecordManager::flushRecordData() {
  const int count = static_cast<int>(m_iovCount);
  const uint64_t bytes = m_iovBytes;
  m_iovCount = 0;
  m_iovBytes = 0;
  FILE* file = m_recordFile;
  if (count == 0 || !fileUsable(file)) return;
  bool written;
  if (count > 1 && bytes <= sizeof m_stage) {
    // A small record (most calls) is gathered and written like any other buffer: a plain
    // write costs less than a gathering one.
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
      std::memcpy(m_stage + at, m_iov[i].iov_base, m_iov[i].iov_len);
      at += m_iov[i].iov_len;
    }
    m_iov[0].iov_base = m_stage;
    m_iov[0].iov_len = at;
    written = writeAll(m_recordFd, m_iov, 1);
  } else {
    written = writeAll(m_recordFd, m_iov, count);
  }
  if (!written) {
    fileFailed(file, bytes, errno);
    return;
  }
  m_recordBytes += bytes;
  if (file == m_positionFile) m_position += bytes;
}

void CTraceRecordManager::patchRecordSize(uint64_t sizeWordPosition, uint32_t value, bool overflow) {
  flushRecordData();
  FILE* file = m_recordFile;
  if (!fileUsable(file)) return;
  if (overflow) {
    // The compressed record outgrew the 32-bit size word: it cannot be described.
    fileFailed(file, 4, EOVERFLOW);
    return;
  }
  // In place, without moving the file position.
  errno = 0;
  if (pwrite(m_recordFd, &value, 4, static_cast<off_t>(sizeWordPosition)) != 4) fileFailed(file, 4, errno);
}

void CTraceRecordManager::endRecord(uint64_t recordStart) {
  flushRecordData();
  FILE* file = m_recordFile;
  if (file && m_cutPending) {
    cutFile(file, recordStart);
  } else if (m_recordBytes) {
    CTraceConfig::increaseTraceFileBytesWritten(m_recordBytes);
  }
  m_inRecord = false;
  m_recordFile = nullptr;
  m_recordToNetwork = false;
  m_recordBytes = 0;
}

// ---------------------------------------------------------------------------------------------
// Header and footer

// Header, footer, opening and closing come from the per-call step of whichever thread is in
// the frame window's turn; they take the global lock so that they never land inside, or pull
// the file from under, a record another thread is committing.
bool CTraceRecordManager::WriteFileHeader() {
  CThreadBlock lock;
  // A new trace starts: a failure of an earlier file no longer applies.
  m_failedFile = nullptr;
  m_cutPending = false;
  FILE* file = CTraceConfig::isSavingFileToDisk() ? CTraceConfig::getTraceFileHandle() : nullptr;
  // Without a file there is nowhere to put the header: the caller reports it.
  if (!file) return false;
  syncPosition(file);
  const uint64_t start = m_position;

  auto writeByte = [this](unsigned char v) { WriteData(&v, 1, 1); };
  auto writeU32 = [this](uint32_t v) { WriteData(&v, 4, 1); };
  auto writeText = [this, &writeByte](const char* text, size_t length, size_t limit) {
    if (length > limit) length = limit;
    writeByte(static_cast<unsigned char>(length));
    if (length == 0)
      writeByte(0);
    else
      WriteData(text, static_cast<unsigned>(length), 1);
  };

  WriteData(kMagic, sizeof kMagic, 1);
  writeU32(kFormatMark);
  writeU32(kFormatVersion);
  unsigned char flags = 0;
  if (CTraceConfig::getRecordData()) flags |= 1;
  if (CTraceConfig::isCompressionEnabled()) flags |= 2;
  if (CTraceConfig::isDisableBinaries()) flags |= 4;
  writeByte(flags);
  writeByte(CTraceConfig::getSaveFramebuffer() ? 1 : 0);
  MoxPrint("Recorder Version: %s", m_version.c_str());
  writeText(m_version.c_str(), m_version.length(), 255);
  const std::string os = operatingSystemText();
  writeText(os.c_str(), os.size(), kOsTextMax);
  writeText(m_description.c_str(), m_description.length(), kDescriptionMax);
  writeByte(CTraceConfig::isNetworkEnabled() ? 1 : 0);
  writeU32(CTraceConfig::getStartFrame());
  writeU32(CTraceConfig::getEndFrame());
  writeU32(2);
  writeByte(sizeof kTypeSizes);
  WriteData(kTypeSizes, sizeof kTypeSizes, 1);
  writeByte(4);
  const uint64_t reserved[4] = {0, 0, 0, 0};
  WriteData(reserved, sizeof reserved, 1);
  writeU32(0);
  writeU32(0);
  Flush();
  if (m_cutPending && file) cutFile(file, start);
  return true;
}

bool CTraceRecordManager::WriteFileFooter(unsigned long value) {
  CThreadBlock lock;
  // The footer ends its file: a second one (two threads crossing the window's end together)
  // would follow it.
  const uint32_t serial = CTraceConfig::getTraceFileSerial();
  if (serial != 0 && serial == m_footerFile) return true;
  m_footerFile = serial;
  FILE* file = CTraceConfig::isSavingFileToDisk() ? CTraceConfig::getTraceFileHandle() : nullptr;
  if (fileUsable(file)) syncPosition(file);
  const uint64_t start = m_position;
  const unsigned char bytes[2] = {kRenderStateByte1, kRenderStateByte2};
  const uint64_t v = value;
  WriteData(&bytes[0], 1, 1);
  WriteData(&bytes[1], 1, 1);
  WriteData(&v, 8, 1);
  Flush();
  if (m_cutPending && file) cutFile(file, start);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Trace file and run state

bool CTraceRecordManager::TraceOpen() {
  CThreadBlock lock;
  FILE* file = CTraceConfig::openTraceFile();
  if (file && file == m_failedFile) m_failedFile = nullptr;
  m_positionFile = nullptr;
  return file != nullptr;
}

void CTraceRecordManager::TraceClose(bool all) {
  CThreadBlock lock;
  CTraceConfig::closeTraceFile();
  if (all) CTraceConfig::close();
}

bool CTraceRecordManager::TraceOpenExt(const std::string& name, bool recordData) {
  CTraceConfig::setTraceFilename(CMOXTString(name.c_str()));
  if (!TraceOpen()) return false;
  CTraceConfig::setRecordData(recordData);
  return true;
}

bool CTraceRecordManager::IsFileOpen() const { return CTraceConfig::isTraceFileOpen(); }
uint64_t CTraceRecordManager::GetFilePosition() const { return CTraceConfig::getTraceFilePosition(); }
uint64_t CTraceRecordManager::GetBytesWritten() const { return CTraceConfig::getTraceFileBytesWritten(); }
uint64_t CTraceRecordManager::GetLastThreadID() const { return CTraceConfig::getLastThreadId(); }
void CTraceRecordManager::SetLastThreadID(unsigned long id) { CTraceConfig::setLastThreadId(id); }

// ---------------------------------------------------------------------------------------------
// Per-thread data, snapshot brackets, state trackers

CTraceRecordManager::ThreadData* CTraceRecordManager::findThreadData() {
  ThreadData* data = m_threadData.get();
  if (!data) {
    data = new (std::nothrow) ThreadData;
    if (data) m_threadData.reset(data);
  }
  // Only an entry the key owns is kept: it is deleted at the thread's exit, with the thread.
  if (data && m_threadData.get() == data) t_threadData = data;
  return data;
}

CTraceRecordManager::CSnapshotWindow::CSnapshotWindow(bool fullSnapshot) : m_full(fullSnapshot) {
  // The lock is taken first (member), so no other thread's record or state update can fall
  // between the brackets, and the number changes only while it is held.
  if (fullSnapshot) {
    CTraceRecordManager* manager = Instance();
    manager->m_snapshotFile = CTraceConfig::getTraceFileSerial();
    manager->m_snapshotNumber.fetch_add(1, std::memory_order_acq_rel);
    manager->closeOwnStateUpdates();
  }
  CTraceConfig::beginSnapshotThread();
  CTraceBlock bracket(kSnapshotBracketId);
}

CTraceRecordManager::CSnapshotWindow::~CSnapshotWindow() {
  { CTraceBlock bracket(kSnapshotBracketId); }
  CTraceConfig::endSnapshotThread();
  if (m_full) s_snapshotGate.fetch_sub(1, std::memory_order_release);
}

void CTraceRecordManager::saveState() {
  CSnapshotWindow window(true);
  g_layerHooks.writeEglState();
  if (ThreadData* data = threadData()) data->stateSaved = snapshotNumber();
}

bool CTraceRecordManager::isThreadStateSaved() {
  const ThreadData* data = threadData();
  return data && data->stateSaved == snapshotNumber();
}

bool CTraceRecordManager::saveCallAfterSnapshot(uint32_t decided) {
  if (snapshotNumber() == decided || !CTraceConfig::isSavingFileToDisk()) return false;
  // The snapshot that lacks the call's change is the last one. When a start has opened a file
  // since and its own snapshot is still to come, that snapshot will see the change: nothing to
  // save. Otherwise the call and this thread's state belong to the file open now, not to the
  // one the call was decided for, which a start may have replaced (its records would be
  // dropped while the thread's state counted as written).
  const uint32_t open = CTraceConfig::getTraceFileSerial();
  if (open != m_snapshotFile) return false;
  CTraceBlock::setDecidedFile(open);
  saveThreadState();
  return true;
}

void CTraceRecordManager::saveThreadState() {
  CThreadBlock lock;
  ThreadData* data = threadData();
  if (!data || data->stateSaved == snapshotNumber()) return;
  CSnapshotWindow window(false);
  g_layerHooks.writeEglThreadState();
  data->stateSaved = snapshotNumber();
}

void CTraceRecordManager::trackWindowFilePosition(void* display, void* surface, void* window,
                                                  unsigned long filePosition, int width, int height) {
  if (!display || !surface) return;
  CThreadBlock lock;
  m_windowPositions[display][surface] = TrackedSurfacePosition{window, filePosition, width, height};
}

// A window surface's creation record carries the size the window had then; a window that grows
// later gets the recorded size raised in place, so a player creates a window large enough.
void CTraceRecordManager::updateWindowDimensions(void* display, void* surface) {
  if (!display || !surface || !CTraceConfig::isSavingFileToDisk()) return;
  CThreadBlock lock;
  auto outer = m_windowPositions.find(display);
  if (outer == m_windowPositions.end()) return;
  auto inner = outer->second.find(surface);
  if (inner == outer->second.end()) return;
  TrackedSurfacePosition& entry = inner->second;

  int width = 0, height = 0;
  g_layerHooks.querySurfaceSize(display, surface, &width, &height);
  const bool wider = width > entry.width;
  const bool taller = height > entry.height;
  if (!wider && !taller) return;

  FILE* file = CTraceConfig::getTraceFileHandle();
  if (file) {
    Flush();
    const off_t resume = CTraceConfig::filePosition(file);
    uint64_t written = 0;
    // The patch stays inside what is written: it never reaches past the end (or a footer).
    bool matches = resume >= 0 && entry.filePosition + 16 <= static_cast<uint64_t>(resume) &&
                   SeekTo(entry.filePosition, SEEK_SET) == 0 && fread(&written, 8, 1, file) == 1 &&
                   written == static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry.window));
    if (matches) {
      if (wider) {
        const uint32_t value = static_cast<uint32_t>(width);
        matches = SeekTo(entry.filePosition + 8, SEEK_SET) == 0 && fwrite(&value, 4, 1, file) == 1;
      }
      if (taller) {
        const uint32_t value = static_cast<uint32_t>(height);
        matches = SeekTo(entry.filePosition + 12, SEEK_SET) == 0 && fwrite(&value, 4, 1, file) == 1 && matches;
      }
      Flush();
    } else {
      MoxPrint(
          "Failed to retroactively update the dimensions for EGLSurface (0x%.8llx) at an eglMakeCurrent call. "
          "The recorded dimensions may be incorrect.",
          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(surface)));
      clearerr(file);
    }
    if (resume >= 0) SeekTo(static_cast<unsigned long>(resume), SEEK_SET);
  }
  if (wider) entry.width = width;
  if (taller) entry.height = height;
}

// Sizes, chunk counts and percentages are 64-bit: a trace may pass 4 GiB.
void CTraceRecordManager::SendFileOverNetwork() {
  CNetworkServer* server = CNetworkServer::Instance();
  CNetworkServer::CLock hold(server);
  const CMOXTString name = CTraceConfig::getTraceFilename();
  CMOXTString text;
  auto send = [server, &text] { server->SendNetworkMessage(text); };

  MoxPrint("Opening Trace to Read");
  FILE* file = fopen(name.c_str(), "rb");
  if (!file) {
    MoxPrint("Error opening file: %s", name.c_str());
    text.format("Failed to open trace file '%s'. Aborting Upload\n", name.c_str());
    send();
    return;
  }
  struct stat st;
  const uint64_t size = fstat(fileno(file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size == 0) {
    text.format("Trace file '%s' is 0 bytes. Aborting Upload\n", name.c_str());
    send();
    fclose(file);
    return;
  }
  text.format("Starting to send trace file '%s', Size %llu bytes\n", name.c_str(), static_cast<unsigned long long>(size));
  send();
  MoxPrint("Creating Buffer");

  constexpr uint32_t kChunk = 4096;
  char chunk[kChunk];
  const uint64_t chunks = size / kChunk;
  uint64_t lastPercent = 0, sent = 0;
  for (uint64_t i = 0; i < chunks; ++i) {
    const uint64_t percent = static_cast<uint64_t>(static_cast<double>(i) / static_cast<double>(chunks) * 100.0);
    if (percent != lastPercent) {
      lastPercent = percent;
      text.format("Transferring... %llu%%\n", static_cast<unsigned long long>(percent));
      send();
    }
    if (fread(chunk, 1, kChunk, file) != kChunk) {
      MoxPrint("Error reading file: %d", ferror(file));
      fclose(file);
      return;
    }
    if (!server->SendData(chunk, kChunk)) {
      fclose(file);
      MoxPrint("An error occurred while sending our data. Ceasing to send data.");
      return;
    }
    sent += kChunk;
    usleep(1);
  }
  const uint32_t rest = static_cast<uint32_t>(size % kChunk);
  if (rest) {
    if (fread(chunk, 1, rest, file) != rest) {
      MoxPrint("Error reading file: %d", ferror(file));
      fclose(file);
      return;
    }
    server->SendData(chunk, rest);
    sent += rest;
  }
  server->SendDataFlush(true);
  server->SendTraceSent();
  text.format("Finished sending trace file. Size %llu bytes\n", static_cast<unsigned long long>(sent));
  send();
  fclose(file);
}

// ---------------------------------------------------------------------------------------------
// Crash report

void CTraceRecordManager::handler(int signal) {
  if (signal == SIGSEGV) {
    printf("\n");
    printf("Program received signal SIGSEGV, Segmentation fault.\n");
  }
  const char* name = nullptr;
  if (CTraceRecordManager* live = s_live) {
    const ThreadData* data = live->m_threadData.get();
    if (data && data->currentCallId) name = CTraceConfig::translateID(static_cast<int>(data->currentCallId));
  }
  if (name && *name) {
    printf("\n");
    printf("This occurred while recording:\n");
    printf("\n");
    printf("    %s\n", name);
    printf("\n");
  }
  // abort() does not flush stdio: without this the report is lost whenever stdout is not a tty.
  fflush(stdout);
  abort();
}
