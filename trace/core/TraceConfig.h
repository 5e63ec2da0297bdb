// The configuration read from "moxtraceconfig.json", the run state, and the per-call decision.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "MOXTString.h"
#include "MOXTraceCore.h"
#include "SharedPtr.h"
#include "trace/links/NetworkServer.h"

class CProfiler;
class CStopwatch;

class MOX_EXPORT CTraceConfig {
 public:
  // What the entries do with a call: hand it to the driver only, profile it, or record it.
  enum EMode : int { kPassThrough = 0, kProfile = 1, kRecord = 2 };

  // The per-call decision every recorder asks for first.
  struct SFunctionConfig {
    enum RecordClientBuffer : uint32_t {
      RCB_NEVER = 0,
      RCB_AT_SWAP = 1,
      RCB_AT_DRAW = 2,
      RCB_ACCEPTED = 3,
      RCB_IMAGE_DUMP = 4,
    };
    CProfiler* profiler = nullptr;
    CStopwatch* stopwatch = nullptr;
    uint32_t uniformBufferOffsetAlignment = 0xFFFFFFFFu;
    uint32_t shaderStorageBufferOffsetAlignment = 0xFFFFFFFFu;
    bool hostCalling = false;
    bool checkError = false;
    bool updateRenderState = false;
    bool saving = false;
    bool recordData = false;
    bool saveFramebuffer = false;
    RecordClientBuffer recordClientBuffers = RCB_NEVER;
    bool disableBinaries = false;
    bool disableBlobCache = false;
  };
  using RecordClientBuffer = SFunctionConfig::RecordClientBuffer;

  // An atomic value that copies by value, so that Data stays copy-assignable. The frame window's
  // run state is read and changed by every call on every thread without a lock.
  template <class T>
  struct SCopyableAtomic {
    std::atomic<T> value;
    constexpr SCopyableAtomic(T v = T()) : value(v) {}
    SCopyableAtomic(const SCopyableAtomic& o) : value(o.value.load(std::memory_order_acquire)) {}
    SCopyableAtomic& operator=(const SCopyableAtomic& o) {
      value.store(o.value.load(std::memory_order_acquire), std::memory_order_release);
      return *this;
    }
    T get() const { return value.load(std::memory_order_relaxed); }
    void set(T v) { value.store(v, std::memory_order_relaxed); }
  };
  static constexpr uint8_t kInitialClPending = 0, kInitialClWriting = 1, kInitialClWritten = 2;

  // The configuration and the library's run state; copy-assignable, rebuilt by assigning Data().
  struct Data {
    Data();

    FILE* m_traceFile = nullptr;
    uint32_t m_traceFileSerial = 0;  // names the open trace file (never reused); 0 when none
    uint64_t m_traceFileBytesWritten = 0;
    uint64_t m_lastThreadId = 0;
    uint64_t m_configPid = 0;
    bool m_headerPending = true;
    SCopyableAtomic<bool> m_swapPerformed{false};
    bool m_checkError = true;
    bool m_exitOnLastFrame = false;
    CMOXTString m_disableExtensionList;
    uint32_t m_mode = kRecord;
    CMOXTString m_outputFilename;
    bool m_recordData = true;
    bool m_useCompression = false;
    bool m_recordUnknownExtensionCalls = true;
    RecordClientBuffer m_recordClientBuffers = SFunctionConfig::RCB_AT_DRAW;
    uint32_t m_startFrame = 0;
    SCopyableAtomic<uint32_t> m_currentFrame{0};  // advanced by every swap, whichever thread makes it
    SCopyableAtomic<uint32_t> m_lastReportedFrame{0xFFFFFFFFu};
    uint32_t m_endFrame = 0;
    uint32_t m_uniformBufferOffsetAlignment = 0xFFFFFFFFu;
    uint32_t m_shaderStorageBufferOffsetAlignment = 0xFFFFFFFFu;
    int32_t m_swapInterval = 0;
    SCopyableAtomic<bool> m_needFullSnapshot{false};
    SCopyableAtomic<bool> m_footerWritten{false};
    // Whether the driver is called at all; a snapshot switches it off for its own thread only
    // (isSnapshotThread).
    bool m_hostCalling = true;
    bool m_networkEnabled = false;
    bool m_networkWait = false;
    bool m_savingFileToDisk = true;
    bool m_saveFrameBuffer = false;
    int32_t m_debugLevel = 1;
    bool m_sendingOverNetwork = false;
    bool m_profilingEnabled = false;
    SharedPtr<CProfiler> m_profiler;
    uint32_t m_functionTimelineLevel = 1;
    bool m_softwareCounters = true;
    bool m_renderstateOverride = true;
    bool m_appendTraceVersion = true;
    bool m_disableBinaries = true;
    bool m_disableBlobCache = true;
    bool m_passThrough = false;
    bool m_forceViewport = false;
    bool m_disableBlending = false;
    bool m_force2x2Textures = false;
    bool m_forceFlatColourFrag = false;
    bool m_disableStencilTest = false;
    bool m_disableDepthTest = false;
    bool m_disableScissorTest = false;
    bool m_disableDrawCalls = false;
    bool m_disableFlushNFinish = false;
    bool m_disableTextureModifications = false;
    bool m_disableTextureFiltering = false;
    bool m_disableAlphaTest = false;
    bool m_disableFBAccess = false;
    int32_t m_cullingMode = 0;
    int32_t m_networkBufferSize = 256;
    CMOXTString m_eglVendor, m_eglVersion, m_eglExtensions;
    CMOXTString m_es1Vendor, m_es1Renderer, m_es1Version, m_es1Extensions;
    CMOXTString m_es2Vendor, m_es2Renderer, m_es2Version, m_es2Extensions;
    CMOXTString m_es3Vendor, m_es3Renderer, m_es3Version, m_es3Extensions;
    CNetworkServer::SNetControl m_netControl;
    CNetworkServer* m_networkServer = nullptr;
    // The OpenCL platform records: kInitialClPending, kInitialClWriting or kInitialClWritten.
    // Read by every thread's first saved OpenCL call without the lock; a rebuilt configuration
    // (after a fork) starts pending again.
    SCopyableAtomic<uint8_t> m_initialCLData;

    static FILE* tryOpenConfigFile(const char* name, CMOXTString& triedPath);
    void parseConfig();
    bool parseJSONConfig(FILE* file, CMOXTString& errorText);
    void setFilename(const CMOXTString& name);
  };

  // --- configuration (built on first use, rebuilt after a fork) ---
  // Every traced call asks first, so the built configuration is published as one pointer:
  // one acquire load and one compare once it is built; the first call (and the first after a
  // fork or a close) builds it.
  static Data* getData() {
    Data* d = s_published.load(std::memory_order_acquire);
    return d ? d : buildData();
  }
  static void initialise();
  static void setHostPaths();
  static void destroy();
  // The slow path of getData: builds the configuration, or waits for the thread building it.
  static Data* buildData();
  static CMOXTString getHostlibEGLPath();
  static CMOXTString getHostlibGLESv1Path();
  static CMOXTString getHostlibGLESv2Path();
  static CMOXTString getHostlibCLPath();

  static CMOXTString getTraceFilename();
  static void setTraceFilename(const CMOXTString& name);

  // Exported as well, for programs that look the library up at run time.
  __attribute__((visibility("default"))) static EMode getMode() { return static_cast<EMode>(getData()->m_mode); }
  static bool getRecordData();
  static void setRecordData(bool v);
  static uint32_t getStartFrame();
  static void setStartFrame(uint32_t v);
  static uint32_t getEndFrame();
  static void setEndFrame(uint32_t v);
  static bool isCompressionEnabled();
  static void setUseCompression(bool v);
  static bool isDisableBinaries();
  static void setDisableBinaries(bool v);
  static bool getSaveFramebuffer();
  static void setSaveFramebuffer(bool v);
  static void setRecordClientBuffers(RecordClientBuffer v);
  // Whether this thread's calls reach the driver: not while it writes a state snapshot.
  static bool getHostCalling();
  static void setHostCalling(bool v);
  static bool getRecordUnknownExtensionCalls();
  static int32_t getSwapInterval();
  // Asked by every OpenGL ES 1 entry: inline, like getMode.
  static bool isPassThroughEnabled() { return getData()->m_passThrough; }
  static bool isNetworkEnabled();
  static bool isSendingOverNetwork();
  static bool getSendOverNetwork();
  static bool isSavingFileToDisk();
  static int32_t getDebugLevel();
  static bool isForceViewportEnabled();
  static bool isDisableBlendingEnabled();
  static bool isForce2x2TexturesEnabled();
  static bool isForceFlatColourFragEnabled();
  static bool isDisableStencilTestEnabled();
  static bool isDisableDepthTestEnabled();
  static bool isDisableScissorTestEnabled();
  static bool isDisableDrawCallsEnabled();
  static bool isDisableFlushNFinishEnabled();
  static bool isDisableTextureModificationsEnabled();
  static bool isDisableTextureFilteringEnabled();
  static bool isDisableAlphaTestEnabled();
  static bool isDisableFBAccessEnabled();
  static int32_t getCullingMode();
  static uint32_t getTimelineOutputLevel();
  static bool getSoftwareCounters();
  static bool getRenderStateOverride();

  // --- per-call decision, frame window ---
  static void getFunctionConfig(int callId, SFunctionConfig& config, const void* const* args);
  static void getFunctionConfigNew(int callId, SFunctionConfig& config);
  // Writes the OpenCL platform records once per built configuration. A thread that comes while
  // another writes them waits (outside the global lock) until they are written; the writing
  // thread's own nested calls go on at once.
  static void recordInitialClDataOnce(Data* d);
  static bool isSaving();
  static bool updateRenderState();
  static bool offLineControl();
  static bool networkControl();
  static uint32_t getCurrentFrame();
  static void incrementCurrentFrame();
  static void performedSwapBuffer();
  static void close();
  static void wait();

  // --- state snapshot ---
  // The thread that writes a snapshot is marked for its duration: its decisions have the driver
  // call off and save every call (the calls the snapshot's writers make); other threads'
  // decisions keep their usual values and wait, after their frame-window step, until no
  // snapshot is open. Marks nest.
  static void beginSnapshotThread();
  static void endSnapshotThread();
  static bool isSnapshotThread();

  // Name of a call id; "" for an empty row 0, null outside every block.
  static const char* translateID(int id);

  // --- driver string overrides ---
  static const char* getEGLOverrideString(uint32_t name, const char* hostString);
  static const char* getES1OverrideString(uint32_t name, const char* hostString);
  static const char* getES2OverrideString(uint32_t name, const char* hostString);
  static const char* getES3OverrideString(uint32_t name, const char* hostString);

  // --- trace file ---
  static FILE* openTraceFile();
  static int closeTraceFile();
  static void flushTraceFile();
  static FILE* getTraceFileHandle();
  // A trace file's position as the operating system has it (stdio flushed first): records
  // are written to the descriptor, past stdio, so stdio's own idea of it is not asked.
  static off_t filePosition(FILE* file);
  // Which file the open trace file is: a new number at every open, 0 when none is open.
  static uint32_t getTraceFileSerial();
  static bool isTraceFileOpen();
  static uint64_t getTraceFilePosition();
  static void increaseTraceFileBytesWritten(uint64_t n);
  static uint64_t getTraceFileBytesWritten();
  static void setLastThreadId(uint64_t id);
  static uint64_t getLastThreadId();

  static Data m_data;
  // &m_data once the configuration is built for this process, null until then.
  static std::atomic<Data*> s_published;
  static CMOXTString m_hostlibEGLPath;
  static CMOXTString m_hostlibGLESv1Path;
  static CMOXTString m_hostlibGLESv2Path;
  static CMOXTString m_hostlibCLPath;
};
