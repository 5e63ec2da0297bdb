// The exported EGL entry functions. Every one runs the same frame, chosen by the mode:
// pass-through calls the driver; profile mode brackets the driver call with the profiler;
// record mode calls the driver, keeps the thread's EGL error, feeds the tracker and writes the
// call record. What differs per call (host call, captures, payload, tracker condition) comes
// from the list trace/egl/egl.api through the generated egl::Call<id>; the calls with a rule of
// their own specialise egl::Hooks<id> below.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "trace/egl/EglHost.h"
#include "ErrorState.h"
#include "core_call_ids.h"
#include "ProfilerCalls.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "ThreadBlock.h"
#include "CriticalSection.h"
#include "trace/gl/InfoRecorders.h"
#include "MOXTString.h"
#include "OSFuncs.h"
#include "TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/ProfilerTrack.h"
#include "trace/ext/FunctionTable.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles1/Es1Track.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/egl/Image.h"
#include "trace/egl/Records.h"
#include "trace/egl/Tracker.h"

namespace egl {

enum class Track { None, Always, State, Data };

// One specialisation per EGL call, generated from the list.
template <unsigned Id>
struct Call;

namespace {

// Between the entry functions' types and the host table's: pointers, integers and function
// pointers of the same width.
template <class To, class From>
To hostCast(From v) {
  if constexpr (std::is_same_v<To, From>) {
    return v;
  } else if constexpr (std::is_pointer_v<To> && std::is_pointer_v<From>) {
    return reinterpret_cast<To>(v);
  } else if constexpr (std::is_pointer_v<To>) {
    return reinterpret_cast<To>(static_cast<uintptr_t>(v));
  } else if constexpr (std::is_pointer_v<From>) {
    return static_cast<To>(reinterpret_cast<uintptr_t>(v));
  } else {
    return static_cast<To>(v);
  }
}

// Element counts from the driver or the application, kept within what was asked for and
// what a record can hold.
uint32_t clampCount(long long n) {
  if (n <= 0) return 0;
  return n > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(n);
}
uint32_t clampCount(long long n, long long limit) { return clampCount(n < limit ? n : limit); }

Tracker& tracker() { return GetTracker(); }

// --- payload writers ---

void putU32(CTraceBlock& b, uint32_t v) { b.AppendValue(v); }
void putU32(CTraceBlock& b, int32_t v) { b.AppendValue(static_cast<uint32_t>(v)); }

template <class T>
void putU64(CTraceBlock& b, T v) {
  uint64_t value;
  if constexpr (std::is_pointer_v<T>) {
    value = reinterpret_cast<uintptr_t>(v);
  } else {
    value = static_cast<uint64_t>(v);
  }
  b.AppendValue(value);
}

void putString(CTraceBlock& b, const char* s) { b << SStringR(s); }

// An attribute list argument: pointer, entry count up to and including EGL_NONE, entries. A
// list of a refused call may be counted only as far as the driver read it.
template <class T>
void putList(CTraceBlock& b, const T* list, bool refused = false) {
  const uint32_t n = refused ? refusedAttributeCount(list) : attributeCount(list);
  putU64(b, list);
  b.AppendValue(n);
  b.AppendData(n * static_cast<uint32_t>(sizeof(T)), list, false);
}

// The library's copy of a configuration's attributes.
void putConfigList(CTraceBlock& b, const AttributeList<int>& list) {
  const int* p = list.list();
  const uint32_t n = attributeCount(p);
  putU64(b, p);
  b.AppendValue(n);
  b.AppendData(n * 4u, p, false);
}

// A counted block: pointer, element count, the elements (none for a null pointer).
template <class T>
void putBlock(CTraceBlock& b, const T* p, uint32_t count) {
  const uint64_t bytes = uint64_t(count) * sizeof(T);
  if (bytes > std::numeric_limits<uint32_t>::max()) count = 0;
  putU64(b, p);
  b.AppendValue(count);
  b.AppendData(count * static_cast<uint32_t>(sizeof(T)), p, false);
}

// A pointer and the bytes it points to, without a count.
template <class T>
void putBytes(CTraceBlock& b, const T* p, uint32_t bytes) {
  putU64(b, p);
  b.AppendData(bytes, p, false);
}

void putFrameNumber(CTraceBlock& b) { b.AppendValue(static_cast<uint32_t>(CTraceConfig::getCurrentFrame())); }

// The framebuffer grab of the swap records: the surface's size and, when grabbed, the pixels.
void putFramebufferGrab(CTraceBlock& b, const EGLSurfaceFramebufferGrabber* grabber) {
  if (grabber) {
    b << *grabber;
    return;
  }
  const EGLSurfaceFramebufferGrabber none(nullptr, nullptr);
  b << none;
}

// The size of a new surface; 0 by 0 unless the driver reports it.
void driverSurfaceSize(void* display, void* surface, int32_t& width, int32_t& height) {
  EGLint w = 0, h = 0;
  EglHost()->eglQuerySurface(display, surface, EGL_WIDTH, &w);
  EglHost()->eglQuerySurface(display, surface, EGL_HEIGHT, &h);
  width = w;
  height = h;
}

// --- profiler ---

// The display a profiled EGL call names, for its timeline entry; null where it has none.
template <class R, class = void>
struct HasDisplay : std::false_type {};
template <class R>
struct HasDisplay<R, std::void_t<decltype(std::declval<R&>().display)>> : std::true_type {};

template <class R>
void* callDisplay(const R& record) {
  if constexpr (HasDisplay<R>::value) {
    return record.display;
  } else {
    (void)record;
    return nullptr;
  }
}

// The profiler follows some EGL events with track functions of its own; a record it registered
// none for takes nothing.
template <class R>
void profilerTrack(CProfiler* profiler, const R& record) {
  if (profiler && g_profilerTrack<R>) g_profilerTrack<R>(profiler, record);
}

// --- the current context's API in profile mode ---
//
// Profile mode keeps no EGL model, yet the names OpenGL ES 1 and 2 share pick their recorder by
// the current context's API (trace/gles1/Es1Entry.cpp): a successful eglMakeCurrent and
// eglReleaseThread keep the calling thread's here, asked from the driver.
__thread unsigned t_profiledClientVersion = 0;

template <unsigned Id>
struct ProfiledCurrent {
  template <class R>
  static void afterSuccess(const R&) {}
};
template <>
struct ProfiledCurrent<CallId::Egl::eglMakeCurrent> {
  static void afterSuccess(const MakeCurrent& a) {
    EGLint version = 0;
    if (a.context && EglHost()->eglQueryContext(a.display, a.context, EGL_CONTEXT_CLIENT_VERSION, &version)) {
      t_profiledClientVersion = version > 0 ? static_cast<unsigned>(version) : 0;
    } else {
      t_profiledClientVersion = 0;
    }
    EglHost()->eglGetError();  // the query is ours; its error is not the application's
  }
};
template <>
struct ProfiledCurrent<CallId::Egl::eglReleaseThread> {
  static void afterSuccess(const ReleaseThread&) { t_profiledClientVersion = 0; }
};

}  // namespace

unsigned ProfiledClientVersion() { return t_profiledClientVersion; }

// --- per-call rules; the defaults call the driver, read its error and do nothing else ---

template <unsigned Id>
struct Hooks;

template <unsigned Id>
struct DefaultHooks {
  // What a call carries from one of its steps to a later one, made before the driver call.
  struct Local {};
  template <class R>
  static auto start(R&) {
    return typename Hooks<Id>::Local{};
  }
  // The driver call of every mode (a call's own rule may put its own in place of the driver's).
  template <class R>
  static void callHost(R& a) {
    Call<Id>::callHost(a);
  }
  // Pass-through: the driver call alone.
  template <class R>
  static void passThrough(R& a) {
    Hooks<Id>::callHost(a);
  }
  // Record mode's driver call, which may follow the call's configuration.
  template <class R, class L>
  static void recordCall(R& a, const CTraceConfig::SFunctionConfig&, L&) {
    Hooks<Id>::callHost(a);
  }
  // The call's EGL error, read right after the driver call.
  template <class R>
  static int error(R&) {
    return Egl::CheckHostError();
  }
  // Profile mode, after the profiler's decision and before the driver call, whatever the
  // decision was.
  template <class R>
  static void beforeProfiledCall(R&) {}
  // Profile mode, at the end, whatever the decision and the driver's error were.
  template <class R>
  static void afterProfile(R&, CProfiler*) {}
  // Record and profile mode, after a successful driver call.
  template <class R>
  static void afterSuccess(R&) {}
  // Record mode, before the tracker event (or where it would be).
  template <class R, class L>
  static void beforeTrack(R&, const CTraceConfig::SFunctionConfig&, L&) {}
  // Record mode, after the tracker event (or where it would be).
  template <class R, class L>
  static void afterTrack(R&, const CTraceConfig::SFunctionConfig&, L&) {}
  // Record mode, while the call record is open; `start` is its size before the payload.
  template <class R, class L>
  static void inRecord(CTraceBlock&, unsigned, R&, L&) {}
  // Record mode, after the call record (or where it would be).
  template <class R, class L>
  static void afterRecord(R&, const CTraceConfig::SFunctionConfig&, L&) {}
};

template <unsigned Id>
struct Hooks : DefaultHooks<Id> {};

// eglQueryString: a configured override replaces a successful answer, for the application
// and the record alike.
template <>
struct Hooks<CallId::Egl::eglQueryString> : DefaultHooks<CallId::Egl::eglQueryString> {
  static void afterSuccess(QueryString& a) {
    if (const char* s = CTraceConfig::getEGLOverrideString(static_cast<uint32_t>(a.name), a.result)) a.result = s;
  }
};

// eglCreateImage and eglCreateImageKHR: the client buffer behind a new image is recorded
// when client buffers are recorded at all.
static void recordImageClientBuffer(void* display, void* image, const CTraceConfig::SFunctionConfig& config) {
  if (config.recordClientBuffers == CTraceConfig::SFunctionConfig::RCB_NEVER) return;
  const Display* d = tracker().getDisplay(display);
  const Image* model = d ? d->getImage(image) : nullptr;
  if (model && model->clientBuffer) ClientBufferHelper::recordBuffer(model->clientBuffer);
}

template <>
struct Hooks<CallId::Egl::eglCreateImage> : DefaultHooks<CallId::Egl::eglCreateImage> {
  template <class L>
  static void afterTrack(CreateImage& a, const CTraceConfig::SFunctionConfig& config, L&) {
    if (a.error == EGL_SUCCESS) recordImageClientBuffer(a.display, a.result, config);
  }
};

template <>
struct Hooks<CallId::Egl::eglCreateImageKHR> : DefaultHooks<CallId::Egl::eglCreateImageKHR> {
  template <class L>
  static void afterTrack(CreateImageKHR& a, const CTraceConfig::SFunctionConfig& config, L&) {
    if (a.error == EGL_SUCCESS) recordImageClientBuffer(a.display, a.result, config);
  }
};

// eglInitialize: the first initialisation of a display (or the first after eglTerminate)
// switches client-buffer recording to the driver's image-dump facility where the display has
// one, and is followed by the display information record.
template <>
struct Hooks<CallId::Egl::eglInitialize> : DefaultHooks<CallId::Egl::eglInitialize> {
  struct Local {
    bool first = false;
  };
  static void beforeTrack(Initialize& a, const CTraceConfig::SFunctionConfig&, Local& local) {
    if (a.error != EGL_SUCCESS) return;
    const Display* d = tracker().getDisplay(a.display);
    local.first = !(d && d->isInitialised());
  }
  static void afterTrack(Initialize& a, const CTraceConfig::SFunctionConfig& config, Local& local) {
    if (!local.first) return;
    const Display* d = tracker().getDisplay(a.display);
    if (d && d->extensions.QEL_image_debug_dump &&
        config.recordClientBuffers != CTraceConfig::SFunctionConfig::RCB_NEVER &&
        config.recordClientBuffers != CTraceConfig::SFunctionConfig::RCB_ACCEPTED) {
      puts("Found support for EGL_QEL_image_debug_dump. Updating ClientBufferRecordFrequency to use this extension.");
      CTraceConfig::setRecordClientBuffers(CTraceConfig::SFunctionConfig::RCB_IMAGE_DUMP);
    }
  }
  static void afterRecord(Initialize& a, const CTraceConfig::SFunctionConfig& config, Local& local) {
    if (!local.first || !config.saving) return;
    const EGLDisplayInformationRecorder info(a.display);
    CTraceBlock block(CallId::Egl::DisplayInformation);
    block << info;
  }
};

namespace {

// The GL_EXTENSIONS of a context that has just become current, asked for the library's own use:
// the query leaves no error behind in the context, which the application would otherwise find
// at its next glGetError. A desktop OpenGL context is not asked (it has no OpenGL ES strings,
// and a core profile refuses this query); nor is a context of no known API.
const char* contextExtensions(const Context& c) {
  if (c.boundApi == EGL_OPENGL_API) return nullptr;
  const GLubyte* extensions = nullptr;
  if (c.api == 1) {
    SEs1Host* host = Es1Host();
    extensions = host->glGetString(GL_EXTENSIONS);
    for (int i = 0; i < 16 && host->glGetError() != GL_NO_ERROR; ++i) {
    }
  } else if (c.api >= 2 && c.api <= 5) {
    GLESPPHost* host = PPHost();
    extensions = host->glGetString(GL_EXTENSIONS);
    DrainHostErrors(host);
  }
  return reinterpret_cast<const char*>(extensions);
}

}  // namespace

// eglMakeCurrent: the first make-current of a context fills its extension flags from its own
// GL_EXTENSIONS (and an OpenGL ES 1 tracker's driver-dependent initial values) and is followed by
// the context information record; a window that grew since its creation record gets its recorded
// size raised.
template <>
struct Hooks<CallId::Egl::eglMakeCurrent> : DefaultHooks<CallId::Egl::eglMakeCurrent> {
  struct Local {
    bool first = false;
  };
  static void afterTrack(MakeCurrent& a, const CTraceConfig::SFunctionConfig&, Local& local) {
    if (a.error != EGL_SUCCESS) return;
    const Display* d = tracker().getDisplay(a.display);
    Context* c = d ? d->getContext(a.context) : nullptr;
    if (!c || c->initialised) return;
    c->takeDriverVersion();  // the context is modelled by the version its driver gave it
    if (c->api == 1 && c->es1State && c->boundApi != EGL_OPENGL_API) {
      CThreadBlock lock;
      Es1Track::takeDriverInitialValues(*c->es1State);
    }
    c->extensions.Initialise(contextExtensions(*c));
    c->initialised = true;
    local.first = true;
  }
  static void inRecord(CTraceBlock&, unsigned, MakeCurrent& a, Local&) {
    if (a.error == EGL_SUCCESS) CTraceRecordManager::Instance()->updateWindowDimensions(a.display, a.draw);
  }
  static void afterRecord(MakeCurrent& a, const CTraceConfig::SFunctionConfig& config, Local& local) {
    if (!local.first || !config.saving) return;
    const EGLContextGLESInformationRecorder info(a.display, a.context);
    CTraceBlock block(CallId::Egl::ContextInformation);
    block << info;
  }
};

// eglCreateContext: while client buffers come from the driver's image dumps, every new context
// reports its dumps to the library's callback, with the context model as user data.
template <>
struct Hooks<CallId::Egl::eglCreateContext> : DefaultHooks<CallId::Egl::eglCreateContext> {
  template <class L>
  static void afterTrack(CreateContext& a, const CTraceConfig::SFunctionConfig& config, L&) {
    if (a.error != EGL_SUCCESS || config.recordClientBuffers != CTraceConfig::SFunctionConfig::RCB_IMAGE_DUMP) return;
    const Display* d = tracker().getDisplay(a.display);
    if (!d || !d->extensions.QEL_image_debug_dump || !EglHost()->eglImageDumpCallbackQEL) return;
    Context* c = d->getContext(a.result);
    EglHost()->eglImageDumpCallbackQEL(a.display, a.result, reinterpret_cast<EGLImageDumpFuncQEL>(&imageDumpCallback), c);
  }
};

namespace {

// Whether the next commit of this thread starts with a thread-switch record.
bool commitSwitchesThread() {
  const uint64_t threadId = CTraceBlock::m_threadIdOverRide ? CTraceBlock::m_threadIdOverRide : OS::getThreadId();
  return threadId != CTraceRecordManager::Instance()->GetLastThreadID() || CTraceBlock::m_overRideFirstProc;
}

// Notes where the window handle of a window surface's creation record will stand in the file,
// so that its width and height (right after it) can be raised when the window grows. The
// payload starts with error, result, display and config.
template <class R>
void noteWindowPosition(CTraceBlock& block, unsigned start, R& a, void* window) {
  if (a.error != EGL_SUCCESS || start == 0 || block.IsCallRecursive()) return;
  const uint64_t windowField = start + 8 + 8 + 8;
  const uint64_t position = CTraceConfig::getTraceFilePosition() + (commitSwitchesThread() ? 14 : 0) + 4 + windowField;
  CTraceRecordManager::Instance()->trackWindowFilePosition(a.display, a.result, window, position, a.width, a.height);
}

}  // namespace

template <>
struct Hooks<CallId::Egl::eglCreateWindowSurface> : DefaultHooks<CallId::Egl::eglCreateWindowSurface> {
  template <class L>
  static void inRecord(CTraceBlock& block, unsigned start, CreateWindowSurface& a, L&) {
    noteWindowPosition(block, start, a, a.window);
  }
};
template <>
struct Hooks<CallId::Egl::eglCreatePlatformWindowSurface> : DefaultHooks<CallId::Egl::eglCreatePlatformWindowSurface> {
  template <class L>
  static void inRecord(CTraceBlock& block, unsigned start, CreatePlatformWindowSurface& a, L&) {
    noteWindowPosition(block, start, a, a.nativeWindow);
  }
};
template <>
struct Hooks<CallId::Egl::eglCreatePlatformWindowSurfaceEXT> : DefaultHooks<CallId::Egl::eglCreatePlatformWindowSurfaceEXT> {
  template <class L>
  static void inRecord(CTraceBlock& block, unsigned start, CreatePlatformWindowSurfaceEXT& a, L&) {
    noteWindowPosition(block, start, a, a.nativeWindow);
  }
};

namespace {
int keptOrHostError(int kept, int host) { return kept != EGL_SUCCESS || host == 0 ? kept : host; }
}  // namespace

// eglGetError returns the thread's kept error, the one of its previous EGL call, and resets
// it; the driver's own error is read too, so that it is cleared, and stands when nothing was
// kept: an error of a call that did not pass through a recorder. Reading the driver's error is
// the call; the call itself never fails, so the record's error is always EGL_SUCCESS.
template <>
struct Hooks<CallId::Egl::eglGetError> : DefaultHooks<CallId::Egl::eglGetError> {
  template <class R>
  static void passThrough(R& a) {
    DefaultHooks::callHost(a);
  }
  template <class R>
  static void callHost(R& a) {
    a.result = Egl::CheckHostError();
  }
  template <class R>
  static int error(R& a) {
    a.result = keptOrHostError(tracker().getError(), a.result);
    return EGL_SUCCESS;
  }
};

// eglGetProcAddress hands out the library's own entry where the table has the name, the
// driver's function (untraced, with a message) where it does not, null where the driver does
// not know the name.
template <>
struct Hooks<CallId::Egl::eglGetProcAddress> : DefaultHooks<CallId::Egl::eglGetProcAddress> {
  template <class R>
  static void callHost(R& a) {
    DefaultHooks::callHost(a);
    if (!a.result) return;
    if (const void* entry = Ext::findFunction(a.procname)) {
      a.result = reinterpret_cast<ProcAddress>(const_cast<void*>(entry));
      return;
    }
    puts(MOXTStringFromFormattedStr("Use of extension function '%s' will not be recorded as MOXTrace is missing support",
                                    a.procname ? a.procname : "")
             .c_str());
  }
};

// eglSwapBuffers and eglSwapBuffersWithDamageEXT: the frame boundary. Record and profile mode
// count the frame after the call's own record, whether the swap succeeded or not, and even when
// the profiler vetoes the swap.
template <unsigned Id, class Record>
struct SwapHooks : DefaultHooks<Id> {
  // The record's framebuffer grab; making it reads the surface's size from the driver.
  struct Local {
    explicit Local(Record& a) : grabber(a.display, a.surface) { a.grabber = &grabber; }
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;
    EGLSurfaceFramebufferGrabber grabber;
  };
  static Local start(Record& a) { return Local(a); }
  // The pixels are read before the swap presents them.
  static void recordCall(Record& a, const CTraceConfig::SFunctionConfig& config, Local& local) {
    if (config.saveFramebuffer) local.grabber.grabFramebuffer();
    Call<Id>::callHost(a);
  }
  static void afterTrack(Record& a, const CTraceConfig::SFunctionConfig& config, Local&) {
    if (a.error == EGL_SUCCESS && config.recordClientBuffers == CTraceConfig::SFunctionConfig::RCB_AT_SWAP)
      ClientBufferHelper::recordBuffers(a.display);
  }
  // The configured swap interval is ours; its error is not the application's.
  static void beforeProfiledCall(Record& a) {
    const int32_t interval = CTraceConfig::getSwapInterval();
    if (interval == -1) return;
    EglHost()->eglSwapInterval(a.display, interval);
    EglHost()->eglGetError();
  }
  // The configuration's swap mark advances the frame counter as well.
  static void afterProfile(Record&, CProfiler* profiler) {
    if (profiler) ProfilerCall::EndFrame(profiler);
    CTraceConfig::performedSwapBuffer();
  }
  static void afterRecord(Record&, const CTraceConfig::SFunctionConfig&, Local&) { CTraceConfig::performedSwapBuffer(); }
};

// eglSwapBuffers also raises the recorded size of a window that grew.
template <>
struct Hooks<CallId::Egl::eglSwapBuffers> : SwapHooks<CallId::Egl::eglSwapBuffers, SwapBuffers> {
  static void inRecord(CTraceBlock&, unsigned, SwapBuffers& a, Local&) {
    if (a.error == EGL_SUCCESS) CTraceRecordManager::Instance()->updateWindowDimensions(a.display, a.surface);
  }
};
template <>
struct Hooks<CallId::Egl::eglSwapBuffersWithDamageEXT>
    : SwapHooks<CallId::Egl::eglSwapBuffersWithDamageEXT, SwapBuffersWithDamageEXT> {};

// eglImageDumpCallbackQEL: while the library's own callback serves the contexts, the
// application's callback is kept in the context model and called from there.
template <>
struct Hooks<CallId::Egl::eglImageDumpCallbackQEL> : DefaultHooks<CallId::Egl::eglImageDumpCallbackQEL> {
  template <class R, class L>
  static void recordCall(R& a, const CTraceConfig::SFunctionConfig& config, L&) {
    if (config.recordClientBuffers != CTraceConfig::SFunctionConfig::RCB_IMAGE_DUMP) {
      DefaultHooks::callHost(a);
      return;
    }
    const Display* d = tracker().getDisplay(a.display);
    if (Context* c = d ? d->getContext(a.context) : nullptr) {
      c->imageDumpCallback = a.callback;
      c->imageDumpUserData = a.userData;
    }
  }
};

namespace {

// Registrations may come from several threads at once; the slots are claimed under this lock.
CriticalSection g_blobSlotLock;

// The slot of a display model: the first of 10 down to 1 that is free (claimed now) or already
// serves it; 0 when all serve other displays.
int claimBlobSlot(Display* d) {
  CriticalSection::Locker locker(&g_blobSlotLock);
  for (int n = kBlobCacheSlots; n >= 1; --n) {
    std::atomic<Display*>* slot = blobCacheDisplay(n);
    Display* held = slot->load();
    if (held == d) return n;
    if (!held) {
      slot->store(d);
      return n;
    }
  }
  return 0;
}

void releaseBlobSlot(Display* d) {
  CriticalSection::Locker locker(&g_blobSlotLock);
  for (int n = kBlobCacheSlots; n >= 1; --n) {
    std::atomic<Display*>* slot = blobCacheDisplay(n);
    if (slot->load() == d) {
      slot->store(nullptr);
      return;
    }
  }
}

}  // namespace

// eglSetBlobCacheFuncsANDROID: the driver gets the library's interposers of the display's slot,
// which obey DisableBlobCache and record the accesses; the application's functions stay in the
// display model. A display whose registration failed gives its slot back.
template <>
struct Hooks<CallId::Egl::eglSetBlobCacheFuncsANDROID> : DefaultHooks<CallId::Egl::eglSetBlobCacheFuncsANDROID> {
  struct Local {
    Display* display = nullptr;
  };
  template <class R>
  static void recordCall(R& a, const CTraceConfig::SFunctionConfig&, Local& local) {
    Display* d = tracker().getDisplay(a.display);
    local.display = d;
    const int slot = d ? claimBlobSlot(d) : 0;
    if (!slot) {
      DefaultHooks::callHost(a);
      return;
    }
    d->appBlobSetFunc = a.set;
    d->appBlobGetFunc = a.get;
    R host{EGL_SUCCESS, a.display, blobCacheSetFunc(slot), blobCacheGetFunc(slot)};
    DefaultHooks::callHost(host);
  }
  static void afterTrack(SetBlobCacheFuncsANDROID& a, const CTraceConfig::SFunctionConfig&, Local& local) {
    if (a.error != EGL_SUCCESS && local.display) releaseBlobSlot(local.display);
  }
};

// --- the frame ---

namespace {

bool trackWanted(Track track, const CTraceConfig::SFunctionConfig& config) {
  switch (track) {
    case Track::Always:
      return true;
    case Track::State:
      return config.updateRenderState;
    case Track::Data:
      return config.recordData;
    case Track::None:
      break;
  }
  return false;
}

}  // namespace

// The tracker event under the global lock, so that it falls wholly before or wholly after a
// snapshot. After one that opened since the call's decision the snapshot lacks the event: the
// call is saved too, after the closing bracket and behind this thread's own EGL state.
template <class R>
void trackBeforeOrAfterSnapshot(Tracker& t, const R& a, CTraceConfig::SFunctionConfig& config, uint32_t snapshot) {
  CThreadBlock lock;
  t.track(a);
  if (!config.saving && CTraceRecordManager::Instance()->saveCallAfterSnapshot(snapshot)) config.saving = true;
}

// The call record: the error, the payload, and what the call's rule does while it is open.
template <unsigned Id>
void writeCallRecord(typename Call<Id>::Record& a, typename Hooks<Id>::Local& local) {
  CTraceBlock block(Id);
  block.AppendValue(static_cast<uint32_t>(a.error));
  const unsigned start = block.getBlockSize();
  Call<Id>::write(block, a);
  Hooks<Id>::inRecord(block, start, a, local);
}

template <unsigned Id>
void run(typename Call<Id>::Record& a) {
  using C = Call<Id>;
  using H = Hooks<Id>;
  switch (CTraceConfig::getMode()) {
    case CTraceConfig::kPassThrough:
      H::passThrough(a);
      return;

    case CTraceConfig::kProfile: {
      typename H::Local local = H::start(a);
      (void)local;
      CTraceConfig::SFunctionConfig config;
      CTraceConfig::getFunctionConfigNew(Id, config);
      CProfiler* profiler = config.profiler;
      const bool call = !profiler || ProfilerCall::DoCall(profiler, Id, nullptr);
      H::beforeProfiledCall(a);
      if (call) {
        if (profiler) ProfilerCall::BeginCall(profiler, Id, callDisplay(a));
        H::callHost(a);
        if (profiler) ProfilerCall::EndCall(profiler, Id, callDisplay(a));
        a.error = H::error(a);
        tracker().setError(a.error);
        if (a.error == EGL_SUCCESS) {
          H::afterSuccess(a);
          ProfiledCurrent<Id>::afterSuccess(a);
          if (profiler) ProfilerCall::DidCall(profiler, Id, nullptr);
          if constexpr (C::kProfileTrack) profilerTrack(profiler, a);
        }
      }
      H::afterProfile(a, profiler);
      return;
    }

    case CTraceConfig::kRecord: {
      typename H::Local local = H::start(a);
      CTraceRecordManager* manager = CTraceRecordManager::Instance();
      manager->setCurrentCallId(Id);
      const uint32_t snapshot = manager->snapshotNumber();
      CTraceConfig::SFunctionConfig config;
      CTraceConfig::getFunctionConfig(Id, config, nullptr);
      // The EGL calls reach the driver whatever hostCalling says: the model follows the driver.
      H::recordCall(a, config, local);
      a.error = H::error(a);
      Tracker& t = GetTracker();
      t.setError(a.error);
      if (a.error == EGL_SUCCESS) H::afterSuccess(a);
      C::capture(a);
      H::beforeTrack(a, config, local);
      if constexpr (C::kTrack != Track::None) {
        if (a.error == EGL_SUCCESS && trackWanted(C::kTrack, config)) trackBeforeOrAfterSnapshot(t, a, config, snapshot);
      }
      H::afterTrack(a, config, local);
      if (config.saving) writeCallRecord<Id>(a, local);
      H::afterRecord(a, config, local);
      return;
    }

    default:
      return;
  }
}

#include "egl_entries.inc"

// --- records the library makes up (the state snapshot) ---

#define MOX_EGL_SNAPSHOT_DEFINE(RECORD)                  \
  void writeSnapshotRecord(RECORD& a) {                  \
    a.error = EGL_SUCCESS;                               \
    Hooks<CallId::Egl::egl##RECORD>::Local local{};      \
    writeCallRecord<CallId::Egl::egl##RECORD>(a, local); \
  }
MOX_EGL_SNAPSHOT_RECORDS(MOX_EGL_SNAPSHOT_DEFINE)
#undef MOX_EGL_SNAPSHOT_DEFINE

}  // namespace egl
