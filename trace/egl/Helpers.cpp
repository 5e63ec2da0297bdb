/*
 * Supports the EGL tracing layer with queries of its own and with callbacks placed between the
 * driver and the application. The queries go straight through the EglHost function table and then
 * read eglGetError, so the errors they raise do not stay pending. Blob-cache traffic enters
 * through a numbered slot: the slot's static set or get function loads the Display stored for it,
 * calls the application's function, and writes a trace block when saving is on. A slot's functions
 * pass nothing on until a Display has been stored in that same slot. The image callback finds its
 * Context through the user data and records the image's client buffer before forwarding the call.
 */
#include "trace/egl/Helpers.h"

#include <EGL/egl.h>

#include <array>
#include <cstdint>
#include <utility>

#include "trace/egl/EglHost.h"
#include "core_call_ids.h"
#include "MOXTraceCore.h"
#include "TraceBlock.h"
#include "TraceConfig.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/Image.h"

namespace egl {

// ---------------------------------------------------------------------------------------------
// Configuration attributes

namespace {

struct NamedAttribute {
  EGLint attribute;
  const char* name;
};

// The # operator takes the argument's spelling before macro expansion, so each row pairs the
// numeric EGL value with its readable name for the failure message.
#define MOX_ATTRIBUTE(a) {a, #a}
// Row order is also the order of the pairs that getConfigAttribs produces.
const NamedAttribute kConfigAttributes[] = {
    MOX_ATTRIBUTE(EGL_ALPHA_SIZE),
    MOX_ATTRIBUTE(EGL_ALPHA_MASK_SIZE),
    MOX_ATTRIBUTE(EGL_BIND_TO_TEXTURE_RGB),
    MOX_ATTRIBUTE(EGL_BIND_TO_TEXTURE_RGBA),
    MOX_ATTRIBUTE(EGL_BLUE_SIZE),
    MOX_ATTRIBUTE(EGL_BUFFER_SIZE),
    MOX_ATTRIBUTE(EGL_COLOR_BUFFER_TYPE),
    MOX_ATTRIBUTE(EGL_CONFIG_CAVEAT),
    MOX_ATTRIBUTE(EGL_CONFIG_ID),
    MOX_ATTRIBUTE(EGL_CONFORMANT),
    MOX_ATTRIBUTE(EGL_DEPTH_SIZE),
    MOX_ATTRIBUTE(EGL_GREEN_SIZE),
    MOX_ATTRIBUTE(EGL_LEVEL),
    MOX_ATTRIBUTE(EGL_LUMINANCE_SIZE),
    MOX_ATTRIBUTE(EGL_MAX_PBUFFER_WIDTH),
    MOX_ATTRIBUTE(EGL_MAX_PBUFFER_HEIGHT),
    MOX_ATTRIBUTE(EGL_MAX_PBUFFER_PIXELS),
    MOX_ATTRIBUTE(EGL_MAX_SWAP_INTERVAL),
    MOX_ATTRIBUTE(EGL_MIN_SWAP_INTERVAL),
    MOX_ATTRIBUTE(EGL_NATIVE_RENDERABLE),
    MOX_ATTRIBUTE(EGL_NATIVE_VISUAL_ID),
    MOX_ATTRIBUTE(EGL_NATIVE_VISUAL_TYPE),
    MOX_ATTRIBUTE(EGL_RED_SIZE),
    MOX_ATTRIBUTE(EGL_RENDERABLE_TYPE),
    MOX_ATTRIBUTE(EGL_SAMPLE_BUFFERS),
    MOX_ATTRIBUTE(EGL_SAMPLES),
    MOX_ATTRIBUTE(EGL_STENCIL_SIZE),
    MOX_ATTRIBUTE(EGL_SURFACE_TYPE),
    MOX_ATTRIBUTE(EGL_TRANSPARENT_TYPE),
    MOX_ATTRIBUTE(EGL_TRANSPARENT_RED_VALUE),
    MOX_ATTRIBUTE(EGL_TRANSPARENT_GREEN_VALUE),
    MOX_ATTRIBUTE(EGL_TRANSPARENT_BLUE_VALUE),
};
#undef MOX_ATTRIBUTE
// getConfigAttribs repeats this 32 in its reserve, so a changed row count stops the build here
// until both are updated.
static_assert(sizeof kConfigAttributes / sizeof kConfigAttributes[0] == 32, "32 fixed configuration attributes");

}  // namespace

// Fills the list with attribute/value pairs closed by EGL_NONE. An attribute whose query fails is
// left out altogether, so positions shift between configurations: readers must search by
// attribute, not by index.
void getConfigAttribs(void* config, void* display, AttributeList<int>& list) {
  SEglHost* host = EglHost();
  // A context made without a configuration (EGL_NO_CONFIG_KHR) has nothing to query.
  if (!config) {
    list.assign(1, EGL_NONE);
    return;
  }
  std::vector<int> local;
  // Room for 32 fixed pairs, up to four extension pairs and the terminator: 2 * 36 + 1 = 73
  // entries.
  local.reserve(2 * (32 + 4) + 1);
  auto query = [&](EGLint attribute, const char* name) {
    EGLint value = 0;
    if (host->eglGetConfigAttrib(display, config, attribute, &value)) {
      local.push_back(attribute);
      local.push_back(value);
    } else {
      MoxPrint("Failed to query for attribute %s", name);
    }
  };
  for (const NamedAttribute& a : kConfigAttributes) query(a.attribute, a.name);

  // Extension attributes are queried only when the display reports the extension, since other
  // displays would just fail the query. A display the tracker doesn't know gets the fixed
  // attributes alone.
  if (const Display* d = GetTracker().getDisplay(display)) {
    if (d->extensions.ANDROID_recordable) query(0x3142, "0x3142");
    if (d->extensions.ANDROID_framebuffer_target) query(0x3147, "0x3147");
    if (d->extensions.KHR_lock_surface) query(0x3043, "0x3043");
    if (d->extensions.NOK_texture_from_pixmap) query(0x307F, "0x307F");
  }
  local.push_back(EGL_NONE);
  host->eglGetError();  // the failed queries' errors are ours, not the application's
  list.assign(local.begin(), local.end());
}

bool displayOffersEs3(void* display) {
  SEglHost* host = EglHost();
  // EGL_RENDERABLE_TYPE is matched as a bit mask, so a configuration that supports ES3 along with
  // other APIs also counts.
  const EGLint es3[] = {EGL_RENDERABLE_TYPE, 0x40 /* EGL_OPENGL_ES3_BIT */, EGL_NONE};
  EGLint count = 0;
  // With a null output array EGL only reports how many configurations match, so no buffer is
  // needed.
  const bool ok = host->eglChooseConfig(display, es3, nullptr, 0, &count) == EGL_TRUE;
  host->eglGetError();  // the query is ours, not the application's
  return ok && count > 0;
}

// ---------------------------------------------------------------------------------------------
// Blob-cache interposers

namespace {

// A byte count the record can hold: negative or oversized counts record no bytes.
uint32_t recordableSize(long size, const void* p) {
  // For example, size -1, or size 64 with a null pointer, gives 0, while size 64 with a real
  // pointer gives 64.
  if (!p || size <= 0 || static_cast<unsigned long>(size) > UINT32_MAX) return 0;
  return static_cast<uint32_t>(size);
}

// Writes address, recorded byte count, bytes, then the size as the caller gave it; this order is
// the record's layout. Keeping both sizes shows when data was left out: a size of -1 is stored
// with count 0 and sign-extends to 64 one bits.
void appendSized(CTraceBlock& b, const void* p, long size, uint32_t count) {
  b.AppendValue(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
  b.AppendValue(count);
  b.AppendData(count, p, false);
  b.AppendValue(static_cast<uint64_t>(size));
}

}  // namespace

// EGL's blob callbacks carry no user data or display argument, so the display has to be known from
// the function itself. Each N therefore has its own functions and its own pointer, which starts
// null.
template <int N>
std::atomic<Display*> BlobCacheFuncs<N>::display{nullptr};

// Forwards to the application first and records afterwards. With the cache disabled, or with no
// display or application function, the blob is dropped without a record.
template <int N>
void BlobCacheFuncs<N>::set(const void* key, long keySize, const void* value, long valueSize) {
  CTraceConfig::SFunctionConfig config;
  CTraceConfig::getFunctionConfig(CallId::Egl::EGLSetBlobFuncANDROID, config, nullptr);
  if (config.disableBlobCache) return;
  // Loaded once, so the check, the call and the recorded handle all use the same display even if
  // the slot changes meanwhile.
  Display* d = display.load();
  if (!d || !d->appBlobSetFunc) return;
  d->appBlobSetFunc(key, keySize, value, valueSize);
  if (!config.saving) return;
  CTraceBlock b(CallId::Egl::EGLSetBlobFuncANDROID);
  b.AppendValue(static_cast<uint32_t>(EGL_SUCCESS));
  appendSized(b, key, keySize, recordableSize(keySize, key));
  appendSized(b, value, valueSize, recordableSize(valueSize, value));
  b.AppendValue(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(d->handle)));
}

// Returning 0 tells the driver that nothing is cached, so a disabled cache or an empty slot looks
// like an ordinary miss.
template <int N>
long BlobCacheFuncs<N>::get(const void* key, long keySize, void* value, long valueSize) {
  CTraceConfig::SFunctionConfig config;
  CTraceConfig::getFunctionConfig(CallId::Egl::EGLGetBlobFuncANDROID, config, nullptr);
  if (config.disableBlobCache) return 0;
  Display* d = display.load();
  if (!d || !d->appBlobGetFunc) return 0;
  const long result = d->appBlobGetFunc(key, keySize, value, valueSize);
  if (config.saving) {
    // Only a value that fitted the driver's buffer was written into it.
    const uint32_t valueCount = result <= valueSize ? recordableSize(result, value) : 0;
    CTraceBlock b(CallId::Egl::EGLGetBlobFuncANDROID);
    b.AppendValue(static_cast<uint32_t>(EGL_SUCCESS));
    // The raw result is kept beside the buffer size. With a 100-byte buffer and a 250-byte entry,
    // the record holds result 250, size 100 and no value bytes.
    b.AppendValue(static_cast<uint64_t>(result));
    appendSized(b, key, keySize, recordableSize(keySize, key));
    appendSized(b, value, valueSize, valueCount);
    b.AppendValue(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(d->handle)));
  }
  return result;
}

// The member definitions live in this source file, so other files can't instantiate them; these
// lines emit slots 1 to 10 for them to link against.
template struct BlobCacheFuncs<1>;
template struct BlobCacheFuncs<2>;
template struct BlobCacheFuncs<3>;
template struct BlobCacheFuncs<4>;
template struct BlobCacheFuncs<5>;
template struct BlobCacheFuncs<6>;
template struct BlobCacheFuncs<7>;
template struct BlobCacheFuncs<8>;
template struct BlobCacheFuncs<9>;
template struct BlobCacheFuncs<10>;

namespace {

// The index pack counts from 0 and slots from 1, hence the + 1: element 0 holds the function of
// BlobCacheFuncs<1>. The two builders below use the same mapping, which keeps the three tables
// aligned.
template <size_t... I>
constexpr std::array<BlobSetFunc, kBlobCacheSlots> setFuncs(std::index_sequence<I...>) {
  return {&BlobCacheFuncs<int(I) + 1>::set...};
}
template <size_t... I>
constexpr std::array<BlobGetFunc, kBlobCacheSlots> getFuncs(std::index_sequence<I...>) {
  return {&BlobCacheFuncs<int(I) + 1>::get...};
}
template <size_t... I>
std::array<std::atomic<Display*>*, kBlobCacheSlots> displaySlots(std::index_sequence<I...>) {
  return {&BlobCacheFuncs<int(I) + 1>::display...};
}

const auto kSetFuncs = setFuncs(std::make_index_sequence<kBlobCacheSlots>());
const auto kGetFuncs = getFuncs(std::make_index_sequence<kBlobCacheSlots>());
const auto kDisplaySlots = displaySlots(std::make_index_sequence<kBlobCacheSlots>());

}  // namespace

// Slots are one-based: slot 1 reads element 0, while slot 0 or one above kBlobCacheSlots yields
// null.
BlobSetFunc blobCacheSetFunc(int slot) { return slot >= 1 && slot <= kBlobCacheSlots ? kSetFuncs[slot - 1] : nullptr; }

BlobGetFunc blobCacheGetFunc(int slot) { return slot >= 1 && slot <= kBlobCacheSlots ? kGetFuncs[slot - 1] : nullptr; }

// Returns the address of the slot's atomic pointer, not the display, so a caller can store into
// it. The set and get functions with the same slot number read that pointer.
std::atomic<Display*>* blobCacheDisplay(int slot) {
  return slot >= 1 && slot <= kBlobCacheSlots ? kDisplaySlots[slot - 1] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Image dump

void imageDumpCallback(const void* userData, unsigned int value, void* image, void* data) {
  // The user data must be a Context, because the cast below is unchecked; without it there is no
  // application callback to find either.
  if (!userData) return;
  const Context* context = static_cast<const Context*>(userData);
  const Display* d = GetTracker().getDisplay(context->display);
  const Image* model = d ? d->getImage(image) : nullptr;
  // An image that isn't tracked, or has no client buffer, skips only the recording; the
  // application's callback still runs, with its own user data in place of the Context.
  if (model && model->clientBuffer) ClientBufferHelper::recordBuffer(model->clientBuffer);
  if (context->imageDumpCallback) context->imageDumpCallback(context->imageDumpUserData, value, image, data);
}

}  // namespace egl
