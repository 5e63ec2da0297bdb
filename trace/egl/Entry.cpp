// The exported EGL entry functions. Every one runs the same frame, chosen by the mode:
// pass-through calls the driver; profile mode brackets the driver call with the profiler;
// record mode calls the driver, keeps the thread's EGL error, feeds the tracker and writes the
// call record. What differs per call (host call, captures, payload, tracker condition) comes
// from the list trace/egl/egl.api through the generated egl::Call<id>; the few calls with a
// rule of their own specialise egl::Hooks<id> below.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "EglHost.h"
#include "ErrorState.h"
#include "Profiler.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "TraceRecordHelpers.h"
#include "TraceRecordManager.h"
#include "trace/egl/Display.h"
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

Tracker& tracker() { return CTraceRecordManager::Instance()->getEglTracker(); }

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

// An attribute list argument: pointer, entry count up to and including EGL_NONE, entries.
template <class T>
void putList(CTraceBlock& b, const T* list) {
  const uint32_t n = attributeCount(list);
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

// The framebuffer grab of the swap records without pixels: the surface's size and an empty
// pixel block. Reading the pixels (SaveFrameBuffer) belongs to the swap's own behaviour.
void putFramebufferGrab(CTraceBlock& b, void* display, void* surface) {
  EGLint width = 0, height = 0;
  if (display && surface) {
    EglHost()->eglQuerySurface(display, surface, EGL_WIDTH, &width);
    EglHost()->eglQuerySurface(display, surface, EGL_HEIGHT, &height);
  }
  b.AppendValue(static_cast<uint32_t>(width));
  b.AppendValue(static_cast<uint32_t>(height));
  b.AppendValue(uint64_t(0));
  b.AppendValue(uint32_t(0));
  b.AppendData(0, nullptr, true);
}

// The size of a new surface; 0 by 0 unless the driver reports it.
void querySurfaceSize(void* display, void* surface, int32_t& width, int32_t& height) {
  EGLint w = 0, h = 0;
  EglHost()->eglQuerySurface(display, surface, EGL_WIDTH, &w);
  EglHost()->eglQuerySurface(display, surface, EGL_HEIGHT, &h);
  width = w;
  height = h;
}

// --- profiler ---

// The profiler follows some EGL events with track overloads of its own; a profiler without
// the overload for a record takes nothing.
template <class R, class P, class = void>
struct ProfilerTracks : std::false_type {};
template <class R, class P>
struct ProfilerTracks<R, P, std::void_t<decltype(std::declval<P&>().track(std::declval<const R&>()))>>
    : std::true_type {};

template <class R, class P = CProfiler>
void profilerTrack(P* profiler, const R& record) {
  if constexpr (ProfilerTracks<R, P>::value) {
    if (profiler) profiler->track(record);
  } else {
    (void)profiler;
    (void)record;
  }
}

}  // namespace

// --- per-call rules; the defaults do nothing ---

template <unsigned Id>
struct DefaultHooks {
  // Pass-through: the driver call alone.
  template <class R>
  static void passThrough(R& a) {
    Call<Id>::callHost(a);
  }
  // Record and profile mode, after a successful driver call.
  template <class R>
  static void afterSuccess(R&) {}
  // Record mode, after the tracker event (or where it would be).
  template <class R>
  static void afterTrack(R&, const CTraceConfig::SFunctionConfig&) {}
};

template <unsigned Id>
struct Hooks : DefaultHooks<Id> {};

// eglQueryString: a configured override replaces a successful answer, for the application
// and the record alike.
template <>
struct Hooks<1020> : DefaultHooks<1020> {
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
struct Hooks<1039> : DefaultHooks<1039> {
  static void afterTrack(CreateImage& a, const CTraceConfig::SFunctionConfig& config) {
    if (a.error == EGL_SUCCESS) recordImageClientBuffer(a.display, a.result, config);
  }
};

template <>
struct Hooks<1104> : DefaultHooks<1104> {
  static void afterTrack(CreateImageKHR& a, const CTraceConfig::SFunctionConfig& config) {
    if (a.error == EGL_SUCCESS) recordImageClientBuffer(a.display, a.result, config);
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

template <unsigned Id>
void run(typename Call<Id>::Record& a) {
  using C = Call<Id>;
  using H = Hooks<Id>;
  switch (CTraceConfig::getMode()) {
    case 0:
      H::passThrough(a);
      return;

    case 1: {
      CTraceConfig::SFunctionConfig config;
      CTraceConfig::getFunctionConfigNew(Id, config);
      CProfiler* profiler = config.profiler;
      if (profiler && !profiler->DoCall(Id, nullptr)) return;
      if (profiler) profiler->BeginCall(Id, nullptr);
      C::callHost(a);
      if (profiler) profiler->EndCall(Id, nullptr);
      a.error = Egl::CheckHostError();
      tracker().setError(a.error);
      if (a.error != EGL_SUCCESS) return;
      H::afterSuccess(a);
      if (profiler) profiler->DidCall(Id, nullptr);
      if constexpr (C::kProfileTrack) profilerTrack(profiler, a);
      return;
    }

    case 2: {
      CTraceRecordManager* manager = CTraceRecordManager::Instance();
      manager->setCurrentCallId(Id);
      CTraceConfig::SFunctionConfig config;
      CTraceConfig::getFunctionConfig(Id, config, nullptr);
      // The EGL calls reach the driver whatever hostCalling says: the model follows the driver.
      C::callHost(a);
      a.error = Egl::CheckHostError();
      Tracker& t = manager->getEglTracker();
      t.setError(a.error);
      if (a.error == EGL_SUCCESS) H::afterSuccess(a);
      C::capture(a);
      if constexpr (C::kTrack != Track::None) {
        if (a.error == EGL_SUCCESS && trackWanted(C::kTrack, config)) t.track(a);
      }
      H::afterTrack(a, config);
      if (config.saving) {
        CTraceBlock block(Id);
        block.AppendValue(static_cast<uint32_t>(a.error));
        C::write(block, a);
      }
      return;
    }

    default:
      return;
  }
}

#include "egl_entries.inc"

// eglGetError returns the thread's kept error, the one of its previous EGL call, and resets
// it; the driver's own error is read and dropped so that it is cleared too. The record's error
// is always EGL_SUCCESS.
MOX_EXPORT int getError() {
  constexpr unsigned kId = 1015;
  switch (CTraceConfig::getMode()) {
    case 0:
      return EglHost()->eglGetError();
    case 1: {
      CTraceConfig::SFunctionConfig config;
      CTraceConfig::getFunctionConfigNew(kId, config);
      CProfiler* profiler = config.profiler;
      if (profiler && !profiler->DoCall(kId, nullptr)) return EGL_SUCCESS;
      if (profiler) profiler->BeginCall(kId, nullptr);
      Egl::CheckHostError();
      if (profiler) profiler->EndCall(kId, nullptr);
      Tracker& t = tracker();
      const int result = t.getError();
      t.setError(EGL_SUCCESS);
      if (profiler) profiler->DidCall(kId, nullptr);
      return result;
    }
    case 2: {
      CTraceRecordManager* manager = CTraceRecordManager::Instance();
      manager->setCurrentCallId(kId);
      CTraceConfig::SFunctionConfig config;
      CTraceConfig::getFunctionConfig(kId, config, nullptr);
      Egl::CheckHostError();
      Tracker& t = manager->getEglTracker();
      GetError a{EGL_SUCCESS, t.getError()};
      t.setError(EGL_SUCCESS);
      if (config.saving) {
        CTraceBlock block(kId);
        block.AppendValue(static_cast<uint32_t>(a.error));
        Call<kId>::write(block, a);
      }
      return a.result;
    }
    default:
      return EGL_SUCCESS;
  }
}

}  // namespace egl
