// Stands in for the board's vendor EGL on top of Mesa: forwards every EGL call to Mesa's
// libEGL and adds what Mesa's surfaceless platform lacks: window and pixmap surfaces (pbuffers
// of a size the test sets), a configuration without the OpenGL ES 3 bit, extra extension names
// and the vendor entry points (ANDROID, QEL, lock surface). Built with FAKE_EGL_EXT, its
// eglGetProcAddress asks the extension stand-in first (test/fakes/ext/FakeExt.h).
#include "FakeEglMesa.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "trace/ext/VendorExt.h"
#ifdef FAKE_EGL_EXT
#include "ext/FakeExtInternal.h"
#endif

// Exports EGL under its usual names and reaches Mesa's functions of the same names through REAL,
// which looks each one up in a separately loaded library and keeps the pointer. The test controls,
// the surface and query calls and the vendor functions meet in one FakeState behind a mutex: a
// control stores a setting, and later calls read it when they run. Errors come from two places,
// Mesa and a per-thread value for calls answered here, and eglGetError merges them. The
// environment variables are read once, so they have to be set before the first call into the
// library.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

// The static initialiser runs once, even when several threads make the first call together, so the
// environment is read and Mesa loaded a single time.
void* realLibrary() {
  static void* handle = [] {
    // MOXFAKE_EGL_MESA_LIBRARY names Mesa's library where "libEGL.so.1" is another one: under
    // the test wrappers it is the wrapper the program itself loaded.
    const char* path = getenv("MOXFAKE_EGL_MESA_LIBRARY");
    // With every configuration OpenGL ES 2 only, Mesa gives OpenGL ES 2.0 contexts, as a driver
    // without OpenGL ES 3 would (set before Mesa reads it, at its first display).
    const char* es2Only = getenv("MOXFAKE_EGL_ES2_ONLY");
    // The last argument 0 keeps a MESA_GLES_VERSION_OVERRIDE that the environment already holds.
    if (es2Only && strcmp(es2Only, "1") == 0) setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    // An empty path counts as unset. RTLD_LOCAL keeps Mesa's names out of the global scope, where
    // they would compete with the functions of the same names exported here.
    void* h = dlopen(path && *path ? path : "libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      fprintf(stderr, "fake_egl_mesa: cannot load Mesa's libEGL: %s\n", dlerror());
      abort();
    }
    return h;
  }();
  return handle;
}

// Finds a Mesa function by name and casts it to the pointer type F. A missing function ends the
// process with its name on stderr, so callers need no null check.
template <class F>
F real(const char* name) {
  // Searching Mesa's handle, not the global scope, matters: a global search could find this
  // library's own export, which would then call itself without end.
  void* p = dlsym(realLibrary(), name);
  // Functions that Mesa does not export as symbols can still be had from its eglGetProcAddress, so
  // that is the second try.
  if (!p) p = reinterpret_cast<void*>(reinterpret_cast<__eglMustCastToProperFunctionPointerType (*)(const char*)>(
      dlsym(realLibrary(), "eglGetProcAddress"))(name));
  if (!p) {
    fprintf(stderr, "fake_egl_mesa: Mesa lacks %s\n", name);
    abort();
  }
  return reinterpret_cast<F>(p);
}

// Each use expands to a lambda with a static of its own, so a function is looked up the first time
// that spot runs. A function Mesa lacks therefore aborts when it is called, not when the library
// loads. decltype takes the signature from the EGL headers, which must declare NAME.
#define REAL(NAME)                                                    \
  ([] {                                                               \
    static const auto f = real<decltype(&::NAME)>(#NAME);             \
    return f;                                                         \
  }())

// The mutex guards the fields that change after construction. It is not recursive: code holding it
// must not call count() or an exported function that locks it again.
struct FakeState {
  std::mutex mutex;
  // Holds pointers to the test's windows, not copies, so a window has to outlive its surface.
  // Pbuffers the program creates itself are not entered here.
  std::map<EGLSurface, const MoxFakeWindow*> windows;  // window and pixmap surfaces
  std::set<EGLConfig> es2Only;
  // MOXFAKE_EGL_ES2_ONLY=1: every configuration, so that an unmodified program gets API 2.
  bool es2OnlyAll = getenv("MOXFAKE_EGL_ES2_ONLY") && strcmp(getenv("MOXFAKE_EGL_ES2_ONLY"), "1") == 0;
  std::string extensions;  // extra display extension names
  std::string version;     // EGL_VERSION's answer when not empty
  // Owns the joined strings whose character pointers eglQueryString hands out, one for each
  // display.
  std::map<EGLDisplay, std::string> extensionStrings;
  EGLint failAttribute = 0;
  std::map<EGLContext, std::pair<EGLImageDumpFuncQEL, const void*>> dumpCallbacks;
  std::map<std::string, int> calls;
  EGLSetBlobFuncANDROID blobSet = nullptr;  // the blob-cache functions the driver was given
  EGLGetBlobFuncANDROID blobGet = nullptr;
};

FakeState& state() {
  static FakeState* s = new FakeState;  // lives for the process: drivers call in at exit
  return *s;
}

// Locks the mutex itself, so the callers below call it before taking the lock.
void count(const char* name) {
  std::lock_guard<std::mutex> lock(state().mutex);
  ++state().calls[name];
}

// The error of a call the stand-in answered itself; eglGetError reports it before Mesa's.
thread_local EGLint t_error = EGL_SUCCESS;

// Makes `error` the next answer of eglGetError on this thread. EGL_SUCCESS would not work as a
// value here, since it means that no own error is pending.
void fail(EGLint error) {
  REAL(eglGetError)();
  t_error = error;
}

// Leaves Mesa's error at EGL_SUCCESS for the calls the stand-in answers itself.
void succeed() {
  REAL(eglGetError)();
  t_error = EGL_SUCCESS;
}

// Backs a window or pixmap with a pbuffer of the window's size at this moment and remembers which
// window it belongs to, so that eglQuerySurface can answer from the window later.
EGLSurface makeWindowSurface(EGLDisplay dpy, EGLConfig config, const MoxFakeWindow* window) {
  if (!window) {
    // A null window is refused before Mesa is asked, with the error EGL defines for an invalid
    // native window.
    fail(EGL_BAD_NATIVE_WINDOW);
    return EGL_NO_SURFACE;
  }
  // Drops an own error left by an earlier call, so that eglGetError reports how Mesa's pbuffer
  // creation went.
  t_error = EGL_SUCCESS;
  const EGLint attribs[] = {EGL_WIDTH, window->width, EGL_HEIGHT, window->height, EGL_NONE};
  EGLSurface s = REAL(eglCreatePbufferSurface)(dpy, config, attribs);
  if (s != EGL_NO_SURFACE) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Assigning through the index also replaces an old entry, should Mesa hand out the same
    // surface value again.
    state().windows[s] = window;
  }
  return s;
}

}  // namespace

// --- forwarded unchanged ---

#define FORWARD(RET, NAME, PARAMS, ARGS) \
  FAKE_API RET EGLAPIENTRY NAME PARAMS {        \
    t_error = EGL_SUCCESS;                       \
    return REAL(NAME) ARGS;                      \
  }

// FORWARD clears this thread's own error before calling Mesa. After one of these functions
// eglGetError thus reports Mesa's result and not an error left from a call answered here.
FORWARD(EGLBoolean, eglChooseConfig,
        (EGLDisplay dpy, const EGLint* attrib_list, EGLConfig* configs, EGLint config_size, EGLint* num_config),
        (dpy, attrib_list, configs, config_size, num_config))
FORWARD(EGLBoolean, eglCopyBuffers, (EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target),
        (dpy, surface, target))
FORWARD(EGLContext, eglCreateContext,
        (EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint* attrib_list),
        (dpy, config, share_context, attrib_list))
FORWARD(EGLSurface, eglCreatePbufferSurface, (EGLDisplay dpy, EGLConfig config, const EGLint* attrib_list),
        (dpy, config, attrib_list))
FORWARD(EGLBoolean, eglDestroyContext, (EGLDisplay dpy, EGLContext ctx), (dpy, ctx))
FORWARD(EGLBoolean, eglGetConfigs, (EGLDisplay dpy, EGLConfig* configs, EGLint config_size, EGLint* num_config),
        (dpy, configs, config_size, num_config))
FORWARD(EGLContext, eglGetCurrentContext, (void), ())
FORWARD(EGLDisplay, eglGetCurrentDisplay, (void), ())
FORWARD(EGLSurface, eglGetCurrentSurface, (EGLint readdraw), (readdraw))
FORWARD(EGLDisplay, eglGetDisplay, (EGLNativeDisplayType display_id), (display_id))
FAKE_API EGLint EGLAPIENTRY eglGetError(void) {
  // Both errors are read and cleared whichever is returned, as EGL asks of eglGetError. After
  // fail(EGL_BAD_ATTRIBUTE) the first call gives EGL_BAD_ATTRIBUTE and the second EGL_SUCCESS, if
  // nothing happened in between.
  const EGLint mesa = REAL(eglGetError)();
  const EGLint own = t_error;
  t_error = EGL_SUCCESS;
  return own != EGL_SUCCESS ? own : mesa;
}
FORWARD(EGLBoolean, eglInitialize, (EGLDisplay dpy, EGLint* major, EGLint* minor), (dpy, major, minor))
FORWARD(EGLBoolean, eglMakeCurrent, (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx),
        (dpy, draw, read, ctx))
FORWARD(EGLBoolean, eglQueryContext, (EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint* value),
        (dpy, ctx, attribute, value))
FORWARD(EGLBoolean, eglSwapBuffers, (EGLDisplay dpy, EGLSurface surface), (dpy, surface))
FORWARD(EGLBoolean, eglTerminate, (EGLDisplay dpy), (dpy))
FORWARD(EGLBoolean, eglWaitGL, (void), ())
FORWARD(EGLBoolean, eglWaitNative, (EGLint engine), (engine))
FORWARD(EGLBoolean, eglBindTexImage, (EGLDisplay dpy, EGLSurface surface, EGLint buffer), (dpy, surface, buffer))
FORWARD(EGLBoolean, eglReleaseTexImage, (EGLDisplay dpy, EGLSurface surface, EGLint buffer),
        (dpy, surface, buffer))
FORWARD(EGLBoolean, eglSurfaceAttrib, (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value),
        (dpy, surface, attribute, value))
// Counted, so that tests see the intervals the library applies before a swap.
FAKE_API EGLBoolean EGLAPIENTRY eglSwapInterval(EGLDisplay dpy, EGLint interval) {
  count("eglSwapInterval");
  t_error = EGL_SUCCESS;
  return REAL(eglSwapInterval)(dpy, interval);
}
FORWARD(EGLBoolean, eglBindAPI, (EGLenum api), (api))
FORWARD(EGLSurface, eglCreatePbufferFromClientBuffer,
        (EGLDisplay dpy, EGLenum buftype, EGLClientBuffer buffer, EGLConfig config, const EGLint* attrib_list),
        (dpy, buftype, buffer, config, attrib_list))
FORWARD(EGLenum, eglQueryAPI, (void), ())
FORWARD(EGLBoolean, eglReleaseThread, (void), ())
FORWARD(EGLBoolean, eglWaitClient, (void), ())
FORWARD(EGLSync, eglCreateSync, (EGLDisplay dpy, EGLenum type, const EGLAttrib* attrib_list),
        (dpy, type, attrib_list))
FORWARD(EGLBoolean, eglDestroySync, (EGLDisplay dpy, EGLSync sync), (dpy, sync))
FORWARD(EGLint, eglClientWaitSync, (EGLDisplay dpy, EGLSync sync, EGLint flags, EGLTime timeout),
        (dpy, sync, flags, timeout))
FORWARD(EGLBoolean, eglGetSyncAttrib, (EGLDisplay dpy, EGLSync sync, EGLint attribute, EGLAttrib* value),
        (dpy, sync, attribute, value))
FORWARD(EGLImage, eglCreateImage,
        (EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer buffer, const EGLAttrib* attrib_list),
        (dpy, ctx, target, buffer, attrib_list))
FORWARD(EGLBoolean, eglDestroyImage, (EGLDisplay dpy, EGLImage image), (dpy, image))
FORWARD(EGLDisplay, eglGetPlatformDisplay, (EGLenum platform, void* native_display, const EGLAttrib* attrib_list),
        (platform, native_display, attrib_list))
FORWARD(EGLBoolean, eglWaitSync, (EGLDisplay dpy, EGLSync sync, EGLint flags), (dpy, sync, flags))

// --- surfaces for native windows and pixmaps ---

FAKE_API EGLSurface EGLAPIENTRY eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                                       const EGLint*) {
  // The native handle is read as a MoxFakeWindow pointer, so the caller has to pass one. The
  // attribute list is ignored here and in the other window and pixmap creators.
  return makeWindowSurface(dpy, config, reinterpret_cast<const MoxFakeWindow*>(win));
}

FAKE_API EGLSurface EGLAPIENTRY eglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                                       const EGLint*) {
  return makeWindowSurface(dpy, config, reinterpret_cast<const MoxFakeWindow*>(pixmap));
}

FAKE_API EGLSurface EGLAPIENTRY eglCreatePlatformWindowSurface(EGLDisplay dpy, EGLConfig config, void* native_window,
                                                               const EGLAttrib*) {
  return makeWindowSurface(dpy, config, static_cast<const MoxFakeWindow*>(native_window));
}

FAKE_API EGLSurface EGLAPIENTRY eglCreatePlatformPixmapSurface(EGLDisplay dpy, EGLConfig config, void* native_pixmap,
                                                               const EGLAttrib*) {
  return makeWindowSurface(dpy, config, static_cast<const MoxFakeWindow*>(native_pixmap));
}

// Has no exported symbol and is reached through eglGetProcAddress, where it serves both the window
// and the pixmap EXT name, since both kinds become the same pbuffer.
static EGLSurface EGLAPIENTRY fakeCreatePlatformWindowSurfaceEXT(EGLDisplay dpy, EGLConfig config, void* native_window,
                                                                 const EGLint*) {
  return makeWindowSurface(dpy, config, static_cast<const MoxFakeWindow*>(native_window));
}

FAKE_API EGLBoolean EGLAPIENTRY eglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
  t_error = EGL_SUCCESS;
  const EGLBoolean ok = REAL(eglDestroySurface)(dpy, surface);
  // The entry goes only after Mesa has accepted the call; a surface that could not be destroyed
  // still answers with its window's size.
  if (ok) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // From here on the window pointer is no longer read for this surface. Erasing a surface that
    // was never entered, such as a plain pbuffer, does nothing.
    state().windows.erase(surface);
  }
  return ok;
}

FAKE_API EGLBoolean EGLAPIENTRY eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
  t_error = EGL_SUCCESS;
  // Mesa answers first, so a bad display, surface or attribute fails with Mesa's error and the
  // window is not consulted.
  const EGLBoolean ok = REAL(eglQuerySurface)(dpy, surface, attribute, value);
  if (ok && value && (attribute == EGL_WIDTH || attribute == EGL_HEIGHT)) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().windows.find(surface);
    // Reads the window's present size, not the size at creation. If a test changes width from 64
    // to 128, EGL_WIDTH answers 128 at once, while the pbuffer behind it stays 64 wide.
    if (it != state().windows.end()) *value = attribute == EGL_WIDTH ? it->second->width : it->second->height;
  }
  return ok;
}

// --- configurations and extension strings ---

FAKE_API EGLBoolean EGLAPIENTRY eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
  FakeState& s = state();
  std::string extensions;
  EGLint failing;
  bool es2Only;
  {
    // Takes a snapshot of the settings and releases the lock before fail(), succeed() or Mesa's
    // function is called.
    std::lock_guard<std::mutex> lock(s.mutex);
    // The added spaces let the search below match whole names, the first and last in the list
    // included, and keep a name from matching inside a longer one.
    extensions = " " + s.extensions + " ";
    failing = s.failAttribute;
    es2Only = s.es2OnlyAll || s.es2Only.count(config) != 0;
  }
  // The injected failure is tested first, so it also hits the extension attributes listed below. 0
  // means that no attribute is set to fail.
  if (failing != 0 && attribute == failing) {
    fail(EGL_BAD_ATTRIBUTE);
    return EGL_FALSE;
  }
  // Attributes that belong to an extension a test may announce. They are answered here only while
  // that extension is among the added names; otherwise the query goes on to Mesa, which decides by
  // itself.
  static const struct {
    EGLint attribute;
    const char* extension;
  } kExtensionAttributes[] = {{0x3142, " EGL_ANDROID_recordable "},
                              {0x3147, " EGL_ANDROID_framebuffer_target "},
                              {0x3043, " EGL_KHR_lock_surface "},
                              {0x307F, " EGL_NOK_texture_from_pixmap "}};
  for (const auto& e : kExtensionAttributes) {
    if (attribute == e.attribute && extensions.find(e.extension) != std::string::npos) {
      // Mesa is not asked about this attribute, so its error state is cleared to make eglGetError
      // agree with the EGL_TRUE returned.
      succeed();
      if (value) *value = 0;
      return EGL_TRUE;
    }
  }
  t_error = EGL_SUCCESS;
  const EGLBoolean ok = REAL(eglGetConfigAttrib)(dpy, config, attribute, value);
  // Removes the OpenGL ES 3 bit and leaves the others: 0x44 (ES 2 and ES 3) becomes 0x04. It
  // changes this query's answer alone; eglChooseConfig is forwarded and does not see the mask.
  if (ok && value && es2Only && attribute == EGL_RENDERABLE_TYPE) *value &= ~EGL_OPENGL_ES3_BIT;
  return ok;
}

FAKE_API const char* EGLAPIENTRY eglQueryString(EGLDisplay dpy, EGLint name) {
  t_error = EGL_SUCCESS;
  // Asked first even when the answer will be replaced, so that a query Mesa rejects still returns
  // null with Mesa's error.
  const char* s = REAL(eglQueryString)(dpy, name);
  std::lock_guard<std::mutex> lock(state().mutex);
  // Comes before the display test below, so the version set by the test also answers for
  // EGL_NO_DISPLAY when Mesa has a version string for it.
  if (s && name == EGL_VERSION && !state().version.empty()) return state().version.c_str();
  // The client extensions, asked with EGL_NO_DISPLAY, stay Mesa's; the added names are display
  // extensions.
  if (!s || dpy == EGL_NO_DISPLAY || name != EGL_EXTENSIONS) return s;
  if (state().extensions.empty()) return s;
  // The caller receives a bare pointer, so the joined text has to live on in the state. A map
  // keeps its elements in place when others are added, so one display's query does not move
  // another's string.
  std::string& kept = state().extensionStrings[dpy];
  // Built anew from Mesa's string at each query, so names set since the last one are seen and none
  // are appended twice.
  kept = std::string(s) + " " + state().extensions;
  return kept.c_str();
}

// --- vendor entry points ---

static EGLBoolean EGLAPIENTRY fakeHibernateProcessQEL(void) {
  // Counted under the public name, which is what moxfake_mesa_call_count is asked for; the other
  // vendor functions do the same.
  count("eglHibernateProcessQEL");
  succeed();
  return EGL_TRUE;
}

static EGLBoolean EGLAPIENTRY fakeAwakenProcessQEL(void) {
  count("eglAwakenProcessQEL");
  succeed();
  return EGL_TRUE;
}

static EGLBoolean EGLAPIENTRY fakeImageDumpCallbackQEL(EGLDisplay, EGLContext ctx, EGLImageDumpFuncQEL callback,
                                                       const void* userData) {
  // Has to come before the lock below, because count() takes the same mutex and would block
  // forever inside it.
  count("eglImageDumpCallbackQEL");
  std::lock_guard<std::mutex> lock(state().mutex);
  // Keeps one callback for each context: a second registration replaces the first, and a null one
  // makes moxfake_mesa_dump_image do nothing.
  state().dumpCallbacks[ctx] = {callback, userData};
  succeed();
  return EGL_TRUE;
}

static EGLBoolean EGLAPIENTRY fakeSetSwapRectangleANDROID(EGLDisplay, EGLSurface, EGLint, EGLint, EGLint, EGLint) {
  count("eglSetSwapRectangleANDROID");
  succeed();
  return EGL_TRUE;
}

static EGLClientBuffer EGLAPIENTRY fakeGetRenderBufferANDROID(EGLDisplay, EGLSurface draw) {
  count("eglGetRenderBufferANDROID");
  succeed();
  // Gives the surface handle back as the buffer, so a test can tell which surface was passed
  // through.
  return draw;
}

static EGLint EGLAPIENTRY fakeWaitSyncANDROID(EGLDisplay, EGLSyncKHR, EGLint) {
  count("eglWaitSyncANDROID");
  succeed();
  return EGL_TRUE;
}

static EGLint EGLAPIENTRY fakeDupNativeFenceFDANDROID(EGLDisplay, EGLSyncKHR) {
  count("eglDupNativeFenceFDANDROID");
  succeed();
  // -1 is the extension's value for no native fence, so the caller gets no descriptor that it
  // would have to close.
  return -1;
}

static EGLBoolean EGLAPIENTRY fakeLockSurfaceKHR(EGLDisplay, EGLSurface, const EGLint*) {
  count("eglLockSurfaceKHR");
  succeed();
  return EGL_TRUE;
}

static EGLBoolean EGLAPIENTRY fakeUnlockSurfaceKHR(EGLDisplay, EGLSurface) {
  count("eglUnlockSurfaceKHR");
  succeed();
  return EGL_TRUE;
}

static EGLBoolean EGLAPIENTRY fakeSwapBuffersWithDamageEXT(EGLDisplay dpy, EGLSurface surface, const EGLint*, EGLint) {
  count("eglSwapBuffersWithDamageEXT");
  t_error = EGL_SUCCESS;
  // The damage rectangles are dropped and Mesa swaps the whole surface. This goes straight to
  // Mesa, past the exported eglSwapBuffers.
  return REAL(eglSwapBuffers)(dpy, surface);
}

static void EGLAPIENTRY fakeSetBlobCacheFuncsANDROID(EGLDisplay, EGLSetBlobFuncANDROID set, EGLGetBlobFuncANDROID get) {
  count("eglSetBlobCacheFuncsANDROID");
  t_error = EGL_SUCCESS;
  // Both functions are stored under one lock, so moxfake_mesa_use_blob_cache cannot pair the set
  // function of one registration with the get function of another.
  std::lock_guard<std::mutex> lock(state().mutex);
  state().blobSet = set;
  state().blobGet = get;
}

FAKE_API __eglMustCastToProperFunctionPointerType EGLAPIENTRY eglGetProcAddress(const char* procname) {
  using Proc = __eglMustCastToProperFunctionPointerType;
  static const struct {
    const char* name;
    Proc fn;
  } kOwn[] = {
      {"eglHibernateProcessQEL", reinterpret_cast<Proc>(&fakeHibernateProcessQEL)},
      {"eglAwakenProcessQEL", reinterpret_cast<Proc>(&fakeAwakenProcessQEL)},
      {"eglImageDumpCallbackQEL", reinterpret_cast<Proc>(&fakeImageDumpCallbackQEL)},
      {"eglSetSwapRectangleANDROID", reinterpret_cast<Proc>(&fakeSetSwapRectangleANDROID)},
      {"eglGetRenderBufferANDROID", reinterpret_cast<Proc>(&fakeGetRenderBufferANDROID)},
      {"eglWaitSyncANDROID", reinterpret_cast<Proc>(&fakeWaitSyncANDROID)},
      {"eglDupNativeFenceFDANDROID", reinterpret_cast<Proc>(&fakeDupNativeFenceFDANDROID)},
      {"eglLockSurfaceKHR", reinterpret_cast<Proc>(&fakeLockSurfaceKHR)},
      {"eglUnlockSurfaceKHR", reinterpret_cast<Proc>(&fakeUnlockSurfaceKHR)},
      {"eglSwapBuffersWithDamageEXT", reinterpret_cast<Proc>(&fakeSwapBuffersWithDamageEXT)},
      {"eglSetBlobCacheFuncsANDROID", reinterpret_cast<Proc>(&fakeSetBlobCacheFuncsANDROID)},
      {"eglCreatePlatformWindowSurfaceEXT", reinterpret_cast<Proc>(&fakeCreatePlatformWindowSurfaceEXT)},
      {"eglCreatePlatformPixmapSurfaceEXT", reinterpret_cast<Proc>(&fakeCreatePlatformWindowSurfaceEXT)},
  };
#ifdef FAKE_EGL_EXT
  bool answered = false;
  void* standIn = moxfake_ext_proc_address(procname, &answered);
  if (answered) return reinterpret_cast<Proc>(standIn);
#endif
  // strcmp must not be given a null name, so null skips the table and goes to Mesa.
  if (procname) {
    for (const auto& e : kOwn)
      if (strcmp(e.name, procname) == 0) return e.fn;
  }
  return REAL(eglGetProcAddress)(procname);
}

// --- test controls (FakeEglMesa.h) ---

FAKE_API void moxfake_mesa_set_es2_only(EGLConfig config) {
  // Configurations add up over calls, and no control takes one out again. The handle is just
  // compared, not passed to Mesa here.
  std::lock_guard<std::mutex> lock(state().mutex);
  state().es2Only.insert(config);
}

FAKE_API void moxfake_mesa_set_extensions(const char* names) {
  // Replaces the earlier list; null or "" leaves Mesa's extension string as it is. Names are
  // separated by single spaces, the form eglGetConfigAttrib searches for.
  std::lock_guard<std::mutex> lock(state().mutex);
  state().extensions = names ? names : "";
}

FAKE_API void moxfake_mesa_set_version(const char* text) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Null or "" brings Mesa's own version string back.
  state().version = text ? text : "";
}

FAKE_API void moxfake_mesa_fail_attribute(EGLint attribute) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // One attribute at a time: a new value replaces the old, and 0 ends the failures.
  state().failAttribute = attribute;
}

// Plays the driver's part by calling the dump function registered for the context. A context
// without one is passed over silently.
FAKE_API void moxfake_mesa_dump_image(EGLContext context, EGLImage image) {
  std::pair<EGLImageDumpFuncQEL, const void*> callback{nullptr, nullptr};
  {
    // The pair is copied under the lock and called after it is released, because the callback may
    // make EGL calls that lock the same mutex.
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().dumpCallbacks.find(context);
    if (it != state().dumpCallbacks.end()) callback = it->second;
  }
  if (callback.first) callback.first(callback.second, 7, image, context);
}

// Plays a driver that stores a blob and then reads it back through the functions the program
// registered. Sizes are in bytes, and `out` must have room for outSize of them.
FAKE_API long moxfake_mesa_use_blob_cache(const void* key, long keySize, const void* value, long valueSize, void* out,
                                          long outSize) {
  EGLSetBlobFuncANDROID set;
  EGLGetBlobFuncANDROID get;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    set = state().blobSet;
    get = state().blobGet;
  }
  // -1 tells that a function is missing, which a test can keep apart from a cache miss, where the
  // get function returns 0.
  if (!set || !get) return -1;
  set(key, keySize, value, valueSize);
  // Passes on the get function's result. By the blob-cache extension this is the size of the
  // stored value, which can exceed outSize; `out` is then left unfilled.
  return get(key, keySize, out, outSize);
}

FAKE_API int moxfake_mesa_call_count(const char* name) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // find() leaves the map unchanged when a name is unknown. 0 also comes back for functions that
  // are not counted, such as eglSwapBuffers.
  auto it = state().calls.find(name);
  return it == state().calls.end() ? 0 : it->second;
}
