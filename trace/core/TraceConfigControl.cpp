// The per-call decision, the frame window, the driver string overrides and the trace file.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "LayerHooks.h"
#include "core_call_ids.h"
#include "ThreadBlock.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "TraceRecordManager.h"

namespace {

uint32_t s_lastTraceFileSerial = 0;  // changed only under the global lock or while building

bool isOpenClId(int id) {
  return (id >= CallTable::kClFirst && id <= CallTable::kClLast) ||
         (id >= CallTable::kClExtFirst && id <= CallTable::kClExtLast);
}

// Nesting depth of the calling thread's snapshot mark, and the number of marks set in the
// process (at most one thread holds marks: a snapshot is written under the global lock).
thread_local int t_snapshotDepth = 0;
std::atomic<int> g_snapshotMarks{0};

// A decision taken while another thread writes a snapshot waits for it to close, so that its
// driver call cannot change state the snapshot is reading and its record follows the closing
// bracket. The global lock is released at once: it is never held across the driver call.
void waitForOpenSnapshot() {
  if (g_snapshotMarks.load(std::memory_order_acquire) == 0 || t_snapshotDepth > 0) return;
  CThreadBlock::lock();
  CThreadBlock::unlock();
}

}  // namespace

void CTraceConfig::beginSnapshotThread() {
  ++t_snapshotDepth;
  g_snapshotMarks.fetch_add(1, std::memory_order_acq_rel);
}

void CTraceConfig::endSnapshotThread() {
  if (t_snapshotDepth == 0) return;
  --t_snapshotDepth;
  g_snapshotMarks.fetch_sub(1, std::memory_order_acq_rel);
}

bool CTraceConfig::isSnapshotThread() { return t_snapshotDepth > 0; }

void CTraceConfig::getFunctionConfig(int callId, SFunctionConfig& config, const void* const* args) {
  Data* d = getData();
  if (!d->m_profilingEnabled || d->m_passThrough) {
    getFunctionConfigNew(callId, config);
    return;
  }
  getFunctionConfigNew(callId, config);
  if (config.profiler && config.hostCalling) config.hostCalling = g_layerHooks.profilerDoCall(config.profiler, callId, args);
}

void CTraceConfig::getFunctionConfigNew(int callId, SFunctionConfig& config) {
  Data* d = getData();
  // What this call records, the start-of-recording snapshot included, belongs to this file.
  CTraceBlock::setDecidedFile(d->m_traceFileSerial);

  if (d->m_passThrough) {
    config = SFunctionConfig();
    config.uniformBufferOffsetAlignment = 0;
    config.shaderStorageBufferOffsetAlignment = 0;
    config.hostCalling = true;
    return;
  }

  config.checkError = d->m_checkError;
  config.hostCalling = getHostCalling();

  if (d->m_profilingEnabled) {
    config.profiler = d->m_profiler.get();
  } else {
    config.updateRenderState = updateRenderState();
    config.saving = isSaving();
    waitForOpenSnapshot();
    config.saveFramebuffer = config.saving ? d->m_saveFrameBuffer : false;
    config.disableBinaries = d->m_disableBinaries;
    config.disableBlobCache = d->m_disableBlobCache;
    config.uniformBufferOffsetAlignment = d->m_uniformBufferOffsetAlignment;
    config.shaderStorageBufferOffsetAlignment = d->m_shaderStorageBufferOffsetAlignment;
    if (config.saving || config.updateRenderState) {
      config.recordData = d->m_recordData;
      config.recordClientBuffers = config.recordData ? d->m_recordClientBuffers : SFunctionConfig::RCB_NEVER;
    } else {
      config.recordData = false;
      config.recordClientBuffers = SFunctionConfig::RCB_NEVER;
    }
  }

  if (config.saving && config.recordData && isOpenClId(callId)) recordInitialClDataOnce(d);

  if (d->m_debugLevel >= 2) {
    const char* name = translateID(callId);
    if (name)
      MoxPrint("Calling function %s", name);
    else
      MoxPrint("Calling function with unknown ID %i", callId);
  }
}

namespace {
thread_local bool t_writingInitialClData = false;
}  // namespace

void CTraceConfig::recordInitialClDataOnce(Data* d) {
  std::atomic<uint8_t>& state = d->m_initialCLData.value;
  if (state.load(std::memory_order_acquire) == kInitialClWritten || t_writingInitialClData) return;
  uint8_t expected = kInitialClPending;
  if (state.compare_exchange_strong(expected, kInitialClWriting, std::memory_order_acq_rel)) {
    t_writingInitialClData = true;
    g_layerHooks.recordInitialClData();
    t_writingInitialClData = false;
    state.store(kInitialClWritten, std::memory_order_release);
    return;
  }
  // Another thread writes them; this call's record must come after them. Rare (first calls
  // only), so a short sleep is enough.
  while (state.load(std::memory_order_acquire) == kInitialClWriting) {
    timespec ts{0, 100000};
    nanosleep(&ts, nullptr);
  }
}

bool CTraceConfig::updateRenderState() {
  Data* d = getData();
  // The snapshot's own calls only write records.
  if (isSnapshotThread()) return false;
  if (d->m_networkEnabled && !d->m_profilingEnabled) return getHostCalling();
  return d->m_currentFrame.get() < d->m_startFrame;
}

namespace {
// Whether frame f is new to the progress lines: one thread prints each frame.
bool reportFrame(CTraceConfig::Data* d, uint32_t f) {
  return d->m_lastReportedFrame.get() != f && d->m_lastReportedFrame.value.exchange(f, std::memory_order_relaxed) != f;
}
}  // namespace

bool CTraceConfig::isSaving() {
  Data* d = getData();
  if (!d->m_savingFileToDisk) return false;
  if (!getHostCalling()) return true;
  return d->m_networkEnabled ? networkControl() : offLineControl();
}

bool CTraceConfig::offLineControl() {
  Data* d = getData();
  const uint32_t f = d->m_currentFrame.get();

  if (f < d->m_startFrame) {
    if (d->m_debugLevel > 1 && reportFrame(d, f)) MoxPrint("Current frame... %d", static_cast<int>(f));
    if (!d->m_needFullSnapshot.get()) d->m_needFullSnapshot.set(true);
    return false;
  }

  if (f > d->m_endFrame) {
    if (!d->m_footerWritten.get()) {
      if (isSnapshotThread()) return true;
      CTraceRecordManager::Instance()->WriteFileFooter(0);
      d->m_footerWritten.set(true);
    }
    if (!d->m_exitOnLastFrame) return false;
    if (d->m_debugLevel > 0) MoxPrint("Exit. Last frame has been reached");
    CTraceRecordManager::Instance()->TraceClose(false);
    exit(0);
  }

  // A trace file that could not be written takes nothing more: the recording has stopped (the
  // writer said so) and the rest of the window goes unrecorded.
  CTraceRecordManager* manager = CTraceRecordManager::Instance();
  if (manager->traceFileFailed()) return false;

  if (d->m_debugLevel > 0 && reportFrame(d, f)) MoxPrint("Recording... Current frame: %d", static_cast<int>(f));

  if (d->m_startFrame != 0 && (d->m_needFullSnapshot.get() || !manager->isThreadStateSaved())) {
    // Decided under the global lock, so that one thread writes the snapshot and the others
    // wait for it; the snapshot marks its own thread (saveState, saveThreadState).
    CThreadBlock lock;
    if (d->m_needFullSnapshot.get()) {
      if (d->m_debugLevel > 1) MoxPrint("Saving Render State");
      manager->saveState();
      d->m_needFullSnapshot.set(false);
    } else {
      manager->saveThreadState();
    }
  }
  return true;
}

namespace {

void sendText(CNetworkServer* server, const char* text) { server->SendNetworkMessage(CMOXTString(text)); }

void sendFrameText(CNetworkServer* server, const char* format, uint32_t frame) {
  CMOXTString text;
  text.format(format, static_cast<int>(frame));
  server->SendNetworkMessage(text);
}

// The last frame reported to the viewer; taken from the current frame when first needed.
// Used under the server's lock only.
uint32_t& reportedFrame(uint32_t current) {
  static bool s_set = false;
  static uint32_t s_frame = 0;
  if (!s_set) {
    s_frame = current;
    s_set = true;
  }
  return s_frame;
}

}  // namespace

// The viewer's commands decide whether a call is saved. The whole step runs under the
// server's lock (taken before the global lock, never after it): two threads must not read
// one command twice or write a start's header and snapshot twice, and a paused or waiting
// thread holds the other threads at their next call too.
bool CTraceConfig::networkControl() {
  Data* d = getData();
  CNetworkServer* server = d->m_networkServer ? d->m_networkServer : CNetworkServer::Instance();
  CNetworkServer::CLock hold(server);
  CNetworkServer::SNetControl& state = d->m_netControl;
  CTraceRecordManager* manager = CTraceRecordManager::Instance();

  CNetworkServer::SNetCommands c = server->CheckStatus(state);
  if (!c.connected) {
    if (!d->m_networkWait || d->m_currentFrame.get() != 0) {
      state.greeted = false;
      d->m_headerPending = false;
      state.running = true;
      state.recording = false;
      d->m_needFullSnapshot.set(true);
      return false;
    }
    state.greeted = false;
    do {
      state.waiting = true;
      state.recording = false;
      d->m_headerPending = true;
      MoxPrint("Waiting for Client...");
      wait();
      c = server->CheckStatus(state);
    } while (!c.connected);
  }

  if (!state.greeted) {
    server->SendConnectionCommand();
    CMOXTString text("Connected");
    text += "\n  * SaveTraceToDisk: ";
    text += d->m_outputFilename;
    text += " - Enabled ";
    text += d->m_saveFrameBuffer ? "\n  * Save Original Framebuffer - Enabled" : "\n  * Save Original Framebuffer - Disabled";
    text += d->m_networkWait ? "\n  * Waiting for client connection before any EGL/GL call - Enabled"
                             : "\n  * Waiting for client connection before any EGL/GL call - Disabled";
    text += "\n";
    server->SendNetworkMessage(text);
    state.greeted = true;
  }

  if (state.running) {
    if (c.pauseRequested) state.running = false;
    if (c.resumeRequested) state.running = true;
  } else {
    for (;;) {
      MoxPrint("Network Control: Waiting for the client (Pause)");
      state.waiting = true;
      c = server->CheckStatus(state);
      if (state.recording && c.stopRequested) {
        if (!d->m_needFullSnapshot.get()) {
          MoxPrint("Closing Trace - Footer");
          manager->WriteFileFooter(0);
          sendText(server, "Closing Trace - Footer\n");
        }
        manager->TraceClose(false);
        server->SendDataFlush(true);
        sendText(server, "Trace close\n");
        state.recording = false;
      }
      if (c.startRequested) {
        // The file is opened afresh, as a start outside a pause does: after a stop it is
        // closed, after a lost viewer it holds the unfinished trace.
        if (!state.recording) {
          sendText(server, "Overwriting old trace file\n");
          manager->TraceOpen();
        }
        state.recording = true;
        d->m_swapPerformed.set(true);
      }
      wait();
      if (!c.connected) {
        state.waiting = true;
        return networkControl();
      }
      if (c.resumeRequested) break;
    }
    state.waiting = false;
    state.running = true;
  }

  if (c.sendFileRequested) {
    if (state.recording)
      sendText(server, "Please stop the recording before requesting for the TraceFile\n");
    else
      manager->SendFileOverNetwork();
  }

  if (c.startRequested) {
    if (!state.recording) {
      sendText(server, "Overwriting old trace file\n");
      manager->TraceOpen();
    }
    d->m_swapPerformed.set(false);
    state.recording = true;
  }

  if (c.stopRequested && state.recording) {
    MoxPrint("Closing Trace - Footer");
    manager->WriteFileFooter(0);
    sendText(server, "Closing Trace - Footer\n");
    manager->TraceClose(false);
    server->SendDataFlush(true);
    state.recording = false;
  }

  const uint32_t frame = d->m_currentFrame.get();
  uint32_t& oldFrame = reportedFrame(frame);
  if (!state.recording) {
    if (state.running && frame != oldFrame) {
      oldFrame = frame;
      sendFrameText(server, "Playing... frame %d\n", frame);
    }
    if (state.running) {
      d->m_headerPending = true;
      d->m_needFullSnapshot.set(true);
    }
    return false;
  }

  if (d->m_headerPending) {
    d->m_headerPending = false;
    manager->WriteFileHeader();
    if (d->m_debugLevel > 0) MoxPrint("Start Recording");
    sendText(server, "Start Recording\n");
    if (d->m_debugLevel > 1) MoxPrint("Saving Render State");
    sendText(server, "Saving Render State...\n");
    // The snapshot switches the driver off for this thread only, under the global lock.
    manager->saveState();
    d->m_needFullSnapshot.set(false);
    sendText(server, "Saving Render State... Done\n");
  }

  if (!d->m_swapPerformed.get()) return false;
  if (frame != oldFrame) {
    oldFrame = frame;
    sendFrameText(server, "Recording... frame %d\n", frame);
  }
  // The call is decided here, under the server's lock: its records, and the EGL bindings another
  // thread's first saved call writes before them, belong to the file open now, not to one that
  // was open when the call came in and a start has replaced since.
  CTraceBlock::setDecidedFile(d->m_traceFileSerial);
  if (!manager->isThreadStateSaved()) manager->saveThreadState();
  return true;
}

// Threads may swap at once: each swap counts.
uint32_t CTraceConfig::getCurrentFrame() { return getData()->m_currentFrame.get(); }
void CTraceConfig::incrementCurrentFrame() { getData()->m_currentFrame.value.fetch_add(1, std::memory_order_relaxed); }
void CTraceConfig::performedSwapBuffer() {
  Data* d = getData();
  d->m_currentFrame.value.fetch_add(1, std::memory_order_relaxed);
  d->m_swapPerformed.set(true);
}

void CTraceConfig::wait() {
  timespec ts{0, 500000000};
  nanosleep(&ts, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Driver string overrides

namespace {

constexpr uint32_t kEglVendor = 0x3053, kEglVersion = 0x3054, kEglExtensions = 0x3055;
constexpr uint32_t kGlVendor = 0x1F00, kGlRenderer = 0x1F01, kGlVersion = 0x1F02, kGlExtensions = 0x1F03;

const char* orNull(const CMOXTString& s) { return s.empty() ? nullptr : s.c_str(); }

// Whether the piece stands in the list immediately followed by ';' or by the list's end.
bool isDisabled(const std::string& list, const std::string& piece) {
  size_t pos = 0;
  while ((pos = list.find(piece, pos)) != std::string::npos) {
    size_t end = pos + piece.size();
    if (end == list.size() || list[end] == ';') return true;
    ++pos;
  }
  return false;
}

std::string filterExtensions(const std::string& disabled, const std::string& all) {
  std::string kept;
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t space = all.find(' ', pos);
    if (space == std::string::npos) space = all.size();
    std::string piece = all.substr(pos, space - pos);
    if (!piece.empty() && !isDisabled(disabled, piece)) {
      if (!kept.empty()) kept += ' ';
      kept += piece;
    }
    pos = space + 1;
  }
  return kept;
}

// Strings built from a driver's string: each is built once per distinct driver string (and
// rule), and lives unchanged until the process ends, since applications keep the pointers. The
// client and every display, each API and context may report a string of its own. Programs ask
// for these strings every frame, from several threads: a string already built is found by the
// driver's pointer, without a lock or an allocation; a pointer the driver reuses for another
// text is told apart by comparing the text. Never destroyed: a string may still be asked for
// during exit.
enum class EBuilt { versionSuffix, filteredExtensions };

// One driver pointer with the text it had and the string built from it. Nodes are published
// whole at the head of a list that only grows; several nodes may share one text and string.
struct SBuilt {
  EBuilt kind;
  const char* rule;  // the disabled-extension list it was filtered by ("" for none)
  const char* host;  // the driver's pointer
  const char* text;  // a copy of the driver's text
  const char* built;  // null when the built string is empty: the driver's own is reported
  const SBuilt* next;
};

std::atomic<const SBuilt*> g_built{nullptr};
std::mutex g_buildLock;  // taken only to build and publish

bool sameText(const char* a, const char* b) { return a == b || strcmp(a, b) == 0; }

const SBuilt* findBuilt(const SBuilt* head, EBuilt kind, const char* rule, const char* host, bool anyPointer) {
  for (const SBuilt* b = head; b; b = b->next) {
    if ((anyPointer || b->host == host) && b->kind == kind && sameText(b->rule, rule) && sameText(b->text, host)) return b;
  }
  return nullptr;
}

const char* copyText(const std::string& s) {
  char* copy = new char[s.size() + 1];
  memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

const char* builtString(EBuilt kind, const char* rule, const char* host) {
  static const char kNone[] = "";
  if (!rule) rule = kNone;
  const char* text = host ? host : kNone;
  if (const SBuilt* b = findBuilt(g_built.load(std::memory_order_acquire), kind, rule, text, false)) return b->built;

  std::lock_guard<std::mutex> lock(g_buildLock);
  const SBuilt* head = g_built.load(std::memory_order_acquire);
  if (const SBuilt* b = findBuilt(head, kind, rule, text, false)) return b->built;
  // The same text under another pointer (another context's copy) reports the same string.
  const SBuilt* same = findBuilt(head, kind, rule, text, true);
  const char* built = nullptr;
  if (same) {
    built = same->built;
  } else {
    const std::string made = kind == EBuilt::versionSuffix
                                 ? std::string(MOXTStringFromFormattedStr(mox::kVersionSuffixFormat, text).c_str())
                                 : filterExtensions(rule, text);
    if (!made.empty()) built = copyText(made);
  }
  const SBuilt* node = new SBuilt{kind, same ? same->rule : copyText(rule), text == kNone ? kNone : text,
                                  same ? same->text : copyText(text), built, head};
  g_built.store(node, std::memory_order_release);
  return built;
}

// A version or renderer string: the configured one, else with AppendTraceVersion the driver's
// with the recorder's suffix, else none.
const char* versionString(const CMOXTString& configured, const char* host, bool append) {
  if (!configured.empty()) return configured.c_str();
  return append ? builtString(EBuilt::versionSuffix, nullptr, host) : nullptr;
}

// An extension string: the configured one (unfiltered), else the driver's less the disabled
// names when any are disabled, else none.
const char* extensionString(const CMOXTString& configured, const CMOXTString& disabled, const char* host) {
  if (!configured.empty()) return configured.c_str();
  if (disabled.empty() || !host) return nullptr;
  return builtString(EBuilt::filteredExtensions, disabled.c_str(), host);
}

const char* glOverride(uint32_t name, const char* host, const CMOXTString& vendor, const CMOXTString& renderer,
                       const CMOXTString& version, const CMOXTString& extensions) {
  const CTraceConfig::Data* d = CTraceConfig::getData();
  switch (name) {
    case kGlVendor:
      return orNull(vendor);
    case kGlVersion:
      return orNull(version);
    case kGlRenderer:
      return versionString(renderer, host, d->m_appendTraceVersion);
    case kGlExtensions:
      return extensionString(extensions, d->m_disableExtensionList, host);
    default:
      return nullptr;
  }
}

}  // namespace

const char* CTraceConfig::getEGLOverrideString(uint32_t name, const char* hostString) {
  const Data* d = getData();
  switch (name) {
    case kEglVendor:
      return orNull(d->m_eglVendor);
    case kEglVersion:
      return versionString(d->m_eglVersion, hostString, d->m_appendTraceVersion);
    case kEglExtensions:
      return extensionString(d->m_eglExtensions, d->m_disableExtensionList, hostString);
    default:
      return nullptr;
  }
}

const char* CTraceConfig::getES1OverrideString(uint32_t name, const char* hostString) {
  const Data* d = getData();
  return glOverride(name, hostString, d->m_es1Vendor, d->m_es1Renderer, d->m_es1Version, d->m_es1Extensions);
}

const char* CTraceConfig::getES2OverrideString(uint32_t name, const char* hostString) {
  const Data* d = getData();
  return glOverride(name, hostString, d->m_es2Vendor, d->m_es2Renderer, d->m_es2Version, d->m_es2Extensions);
}

const char* CTraceConfig::getES3OverrideString(uint32_t name, const char* hostString) {
  const Data* d = getData();
  return glOverride(name, hostString, d->m_es3Vendor, d->m_es3Renderer, d->m_es3Version, d->m_es3Extensions);
}

// ---------------------------------------------------------------------------------------------
// Trace file

FILE* CTraceConfig::openTraceFile() {
  Data* d = getData();
  closeTraceFile();
  const char* name = d->m_outputFilename.c_str();
  MoxPrint("Opening trace file '%s' for recording.", name);
  if (FILE* existing = fopen(name, "rb")) {
    fclose(existing);
    MoxPrint("'%s' already exists so will be overwritten.", name);
  }
  FILE* f = fopen(name, "wb+");
  if (f) {
    d->m_traceFile = f;
    d->m_traceFileBytesWritten = 0;
    d->m_lastThreadId = 0;
    // A new file: the footer of the one before does not apply to it.
    d->m_traceFileSerial = ++s_lastTraceFileSerial;
    d->m_footerWritten.set(false);
    CTraceBlock::setDecidedFile(d->m_traceFileSerial);
  }
  return f;
}

int CTraceConfig::closeTraceFile() {
  Data* d = getData();
  if (!d->m_traceFile) return 0;
  fflush(d->m_traceFile);
  int r = fclose(d->m_traceFile);
  d->m_traceFile = nullptr;
  d->m_traceFileSerial = 0;
  return r;
}

void CTraceConfig::flushTraceFile() {
  Data* d = getData();
  if (d->m_traceFile) fflush(d->m_traceFile);
}

FILE* CTraceConfig::getTraceFileHandle() { return getData()->m_traceFile; }
uint32_t CTraceConfig::getTraceFileSerial() { return getData()->m_traceFileSerial; }
bool CTraceConfig::isTraceFileOpen() { return getData()->m_traceFile != nullptr; }
off_t CTraceConfig::filePosition(FILE* file) {
  if (fflush(file) != 0) return -1;
  return lseek(fileno(file), 0, SEEK_CUR);
}
uint64_t CTraceConfig::getTraceFilePosition() {
  Data* d = getData();
  if (!d->m_traceFile) return 0;
  const off_t pos = filePosition(d->m_traceFile);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}
void CTraceConfig::increaseTraceFileBytesWritten(uint64_t n) { getData()->m_traceFileBytesWritten += n; }
uint64_t CTraceConfig::getTraceFileBytesWritten() { return getData()->m_traceFileBytesWritten; }
void CTraceConfig::setLastThreadId(uint64_t id) { getData()->m_lastThreadId = id; }
uint64_t CTraceConfig::getLastThreadId() { return getData()->m_lastThreadId; }
