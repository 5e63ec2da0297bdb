// The egl:: entry functions over the vendor EGL stand-in (Mesa plus window surfaces, an
// OpenGL ES 2-only configuration, extra extensions and the vendor entry points), and the
// interposers between the driver and the application's callbacks.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "trace/egl/EglHost.h"
#include "EglTestSupport.h"
#include "FakeEglMesa.h"
#include "TraceConfig.h"
#include "TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/Helpers.h"
#include "trace/egl/Image.h"
#include "trace/egl/Records.h"
#include "trace/egl/Surface.h"
#include "trace/egl/Tracker.h"
#include "trace/gles2/Es2ContextState.h"

using egltest::Payload;
using egltest::Phase;
using egltest::TraceTail;
using egltest::U64;

namespace {

// The initialiser runs during static initialisation, so the environment is set up before main
// starts the cases. Nothing reads the pointer afterwards, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA);

egl::Tracker& Model() { return egl::GetTracker(); }

template <class F>
F Control(const char* name) {
  return egltest::FakeControl<F>(MOXFAKE_EGL_MESA, name);
}

// Display and configuration shared by the cases of one process. A null display means that EGL has
// not been started yet, which both Vendor() and the OpenGL ES 2 information case test for.
struct Egl {
  void* display = nullptr;
  void* config = nullptr;
};
Egl g_egl;

// Returns void because gtest's ASSERT macros expand to a plain return. A failed step therefore
// ends this function and marks the case as failed, but the caller carries on.
void Initialise() {
  g_egl.display = egl::getDisplay(0);
  ASSERT_NE(nullptr, g_egl.display);
  ASSERT_EQ(EGL_TRUE, egl::initialize(g_egl.display, nullptr, nullptr));
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  int n = 0;
  // Room for one configuration is passed, so n comes back as 1 even when more of them match.
  ASSERT_EQ(EGL_TRUE, egl::chooseConfig(g_egl.display, attribs, &g_egl.config, 1, &n));
  ASSERT_EQ(1, n);
}

// Starts EGL at first use rather than at static initialisation.
// AnOpenGLES2ContextListsTheOpenGLES2Limits depends on that delay: it sets an environment variable
// that must be in place before the first call here.
const Egl& Vendor() {
  if (!g_egl.display) Initialise();
  return g_egl;
}

// Going through Vendor() makes sure the display is initialised before the tracker is asked for its
// model.
egl::Display* DisplayModel() { return Model().getDisplay(Vendor().display); }

// Consumes a configuration list from the payload: a 64-bit word that must not be zero, a 32-bit
// count, then that many integers. The count covers names, values and the terminator, so 65 stands
// for 32 name and value pairs plus EGL_NONE.
std::vector<int32_t> ReadConfigList(Payload& p) {
  EXPECT_NE(0u, p.u64());
  const uint32_t n = p.u32();
  return p.ints(n);
}

// --- window and pixmap surfaces --------------------------------------------------------------

TEST(EglWindows, WindowSurfaceRecordsAndModelsItsSize) {
  const Egl& e = Vendor();
  MoxFakeWindow window{640, 480};
  const int attribs[] = {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_NONE};
  void* surface;
  void* failed;
  // Constructed ahead of the calls under test, because the cases compare exact numbers of records.
  TraceTail tail;
  {
    // The phase lasts for this block, so the destroySurface call further down happens after
    // recording has ended.
    Phase phase(Phase::Recording);
    surface = egl::createWindowSurface(e.display, e.config, &window, attribs);
    ASSERT_NE(nullptr, surface);
    // A null window makes the driver refuse the call. The failure must still be recorded, and
    // writing that record must not use up the error: getError afterwards has to return
    // EGL_BAD_NATIVE_WINDOW to the application.
    failed = egl::createWindowSurface(e.display, e.config, nullptr, nullptr);
    EXPECT_EQ(nullptr, failed);
    EXPECT_EQ(EGL_BAD_NATIVE_WINDOW, egl::getError());
  }
  auto records = tail.records(1006);
  ASSERT_EQ(2u, records.size());
  Payload p(records[0]);
  // The record starts with the EGL error code, then the returned surface, the call's arguments and
  // the window's size. The reads must keep this order, since each one moves the payload forward.
  EXPECT_EQ(EGL_SUCCESS, p.u32());
  EXPECT_EQ(U64(surface), p.u64());
  EXPECT_EQ(U64(e.display), p.u64());
  EXPECT_EQ(U64(e.config), p.u64());
  EXPECT_EQ(U64(&window), p.u64());
  EXPECT_EQ(640u, p.u32());
  EXPECT_EQ(480u, p.u32());
  // The attribute block includes its terminator: one pair plus EGL_NONE gives 3 integers.
  EXPECT_EQ(std::vector<int32_t>(attribs, attribs + 3), egltest::AsInts(p.block(4).bytes));
  EXPECT_EQ(65u, ReadConfigList(p).size());
  // Checking for the end as well as for ok() catches a field added to the record, not just a
  // missing one.
  EXPECT_TRUE(p.ok() && p.atEnd());

  Payload f(records[1]);
  EXPECT_EQ(static_cast<uint32_t>(EGL_BAD_NATIVE_WINDOW), f.u32());
  EXPECT_EQ(0u, f.u64());
  f.u64();
  f.u64();
  EXPECT_EQ(0u, f.u64());
  EXPECT_EQ(0u, f.u32());
  EXPECT_EQ(0u, f.u32());
  // A null attribute list is recorded with count 0, which keeps it distinct from an empty list
  // holding just EGL_NONE, whose count is 1.
  EXPECT_EQ(0u, f.block(4).count);
  EXPECT_EQ(65u, ReadConfigList(f).size());
  EXPECT_TRUE(f.ok() && f.atEnd());
  egl::destroySurface(e.display, surface);

  // Kept in the model while the state is tracked; the first make-current seeds the context's
  // viewport and scissor box with the window's size.
  Phase phase(Phase::Tracking);
  // A size different from the 640 by 480 used above shows that the model takes its numbers from
  // the window at this creation.
  window = {320, 200};
  surface = egl::createWindowSurface(e.display, e.config, &window, attribs);
  const egl::Surface* model = DisplayModel()->getSurface(surface);
  ASSERT_NE(nullptr, model);
  EXPECT_EQ(DisplayModel()->windowSurfaces.at(surface), model);
  EXPECT_EQ(320, model->width);
  EXPECT_EQ(200, model->height);
  EXPECT_EQ(&window, model->nativeHandle);
  EXPECT_EQ(std::vector<int>(attribs, attribs + 3), model->attributes);
  EXPECT_EQ(65u, model->configAttributes.size());
  // The context must be of version 2, because the viewport and scissor checks below read es2State.
  const int version2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(e.display, e.config, nullptr, version2);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  const CEs2ContextState* state = DisplayModel()->getContext(context)->es2State;
  EXPECT_EQ((std::vector<int32_t>{0, 0, 320, 200}), std::vector<int32_t>(state->viewport, state->viewport + 4));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 320, 200}), std::vector<int32_t>(state->scissorBox, state->scissorBox + 4));
  // EGL puts off destroying a surface or context that is still current, so both are released
  // before they are destroyed.
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, nullptr, nullptr, nullptr));
  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
  // The handle serves purely as a lookup key here; after the destroy call the model must have
  // dropped its entry.
  EXPECT_EQ(nullptr, DisplayModel()->getSurface(surface));
}

TEST(EglWindows, PixmapAndPlatformSurfacesRecordTheirLayouts) {
  const Egl& e = Vendor();
  MoxFakeWindow pixmap{16, 12};
  MoxFakeWindow window{64, 48};
  const int attribs[] = {EGL_NONE};
  // The core platform entry point takes pointer-sized attributes where the older calls take int,
  // hence long here and the element size of 8 when the record is read.
  const long platformAttribs[] = {EGL_NONE};
  void* pixmapSurface;
  void* platformWindow;
  void* platformPixmap;
  TraceTail tail;
  {
    Phase phase(Phase::Recording);
    pixmapSurface = egl::createPixmapSurface(e.display, e.config, &pixmap, attribs);
    platformWindow = egl::createPlatformWindowSurface(e.display, e.config, &window, platformAttribs);
    platformPixmap = egl::createPlatformPixmapSurfaceEXT(e.display, e.config, &pixmap, nullptr);
    ASSERT_TRUE(pixmapSurface && platformWindow && platformPixmap);
  }
  {
    auto r = tail.records(1005);
    ASSERT_EQ(1u, r.size());
    Payload p(r[0]);
    EXPECT_EQ(EGL_SUCCESS, p.u32());
    EXPECT_EQ(U64(pixmapSurface), p.u64());
    EXPECT_EQ(U64(e.display), p.u64());
    EXPECT_EQ(U64(e.config), p.u64());
    EXPECT_EQ(U64(&pixmap), p.u64());
    // Pixmap records carry a single 32-bit word, zero here, between the native handle and the
    // attribute list, where window records have a width and a height.
    EXPECT_EQ(0u, p.u32());
    EXPECT_EQ(std::vector<int32_t>{EGL_NONE}, egltest::AsInts(p.block(4).bytes));
    EXPECT_EQ(65u, ReadConfigList(p).size());
    EXPECT_TRUE(p.ok() && p.atEnd());
  }
  {
    auto r = tail.records(1042);
    ASSERT_EQ(1u, r.size());
    Payload p(r[0]);
    EXPECT_EQ(EGL_SUCCESS, p.u32());
    EXPECT_EQ(U64(platformWindow), p.u64());
    p.u64();
    p.u64();
    EXPECT_EQ(U64(&window), p.u64());
    EXPECT_EQ(64u, p.u32());
    EXPECT_EQ(48u, p.u32());
    // One attribute, EGL_NONE, at 8 bytes per element: count 1 and 8 bytes of data.
    auto list = p.block(8);
    EXPECT_EQ(1u, list.count);
    EXPECT_EQ(8u, list.bytes.size());
    EXPECT_EQ(65u, ReadConfigList(p).size());
    EXPECT_TRUE(p.ok() && p.atEnd());
  }
  {
    auto r = tail.records(1123);
    ASSERT_EQ(1u, r.size());
    Payload p(r[0]);
    EXPECT_EQ(EGL_SUCCESS, p.u32());
    EXPECT_EQ(U64(platformPixmap), p.u64());
    p.u64();
    p.u64();
    EXPECT_EQ(U64(&pixmap), p.u64());
    EXPECT_EQ(0u, p.u32());
    // The EXT variant takes int attributes, so its list is read with element size 4, unlike the
    // platform window surface above. The null list gives count 0.
    EXPECT_EQ(0u, p.block(4).count);
    EXPECT_EQ(65u, ReadConfigList(p).size());
    EXPECT_TRUE(p.ok() && p.atEnd());
  }
  // The platform creators pass no event, so their surfaces stay outside the model.
  EXPECT_EQ(nullptr, DisplayModel()->getSurface(platformWindow));
  // destroySurface has to accept handles that the model does not know, as the platform surfaces
  // are passed through it too.
  for (void* s : {pixmapSurface, platformWindow, platformPixmap}) egl::destroySurface(e.display, s);

  Phase phase(Phase::Tracking);
  pixmapSurface = egl::createPixmapSurface(e.display, e.config, &pixmap, attribs);
  const egl::Surface* model = DisplayModel()->getSurface(pixmapSurface);
  ASSERT_NE(nullptr, model);
  EXPECT_EQ(DisplayModel()->pixmapSurfaces.at(pixmapSurface), model);
  EXPECT_EQ(&pixmap, model->nativeHandle);
  // The model of a pixmap surface keeps no configuration list, although its creation record holds
  // all 65 values. Window surfaces have the list in both places.
  EXPECT_TRUE(model->configAttributes.empty());
  egl::destroySurface(e.display, pixmapSurface);
}

// --- configurations ------------------------------------------------------------------------

TEST(EglConfigs, ContextApiFollowsTheConfigurationsRenderableType) {
  const Egl& e = Vendor();
  Phase phase(Phase::Tracking);
  const int es2Only[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  void* configs[2] = {};
  int n = 0;
  ASSERT_EQ(EGL_TRUE, egl::chooseConfig(e.display, es2Only, configs, 2, &n));
  ASSERT_EQ(2, n);
  // Just the second configuration is restricted. The first stays able to give OpenGL ES 3
  // contexts, which the expected values 3 and 5 below depend on.
  Control<MoxFakeSetEs2OnlyFn>("moxfake_mesa_set_es2_only")(configs[1]);

  const int v2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const int v3[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  const int v32[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_NONE};
  const int v1[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  // Each row gives a configuration, the requested version and the API number the model must hold.
  // Version 3.2 is numbered 5. A version 3 request on the restricted configuration gives 2.
  // Without attributes the result is 1, since EGL's default client version is 1.
  const struct {
    void* config;
    const int* attribs;
    unsigned api;
  } cases[] = {
      {configs[0], v2, 2}, {configs[0], v3, 3}, {configs[0], v32, 5}, {configs[0], v1, 1}, {configs[0], nullptr, 1},
      {configs[1], v2, 2}, {configs[1], v3, 2},  {configs[1], nullptr, 1},
  };
  for (const auto& c : cases) {
    void* context = egl::createContext(e.display, c.config, nullptr, c.attribs);
    ASSERT_NE(nullptr, context);
    const egl::Context* model = DisplayModel()->getContext(context);
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(c.api, model->api);
    // The OpenGL ES 1 state exists exactly when the API is 1. The comparison of two booleans
    // checks both directions: present for 1, absent for 2, 3 and 5.
    EXPECT_EQ(c.api == 1, model->es1State != nullptr);
    // Where there is an OpenGL ES 2 state, it must agree with its context about the API; a version
    // 1 context may have none.
    if (model->es2State) {
      EXPECT_EQ(c.api, model->es2State->getAPI());
    }
    egl::destroyContext(e.display, context);
  }
}

TEST(EglConfigs, ExtensionAttributesJoinAndFailedQueriesLeaveTheList) {
  const Egl& e = Vendor();
  // The display's extension flags are read at eglInitialize.
  Control<MoxFakeSetExtensionsFn>("moxfake_mesa_set_extensions")("EGL_KHR_lock_surface EGL_ANDROID_recordable");
  // EGL allows a display that is already initialised to be initialised again, so the shared
  // display can pick up the new extension string without being terminated.
  ASSERT_EQ(EGL_TRUE, egl::initialize(e.display, nullptr, nullptr));
  ASSERT_TRUE(DisplayModel()->extensions.ANDROID_recordable);
  egl::AttributeList<int> list;
  egl::getConfigAttribs(e.config, e.display, list);
  // The usual 65 values plus two extension pairs: 65 + 4 = 69.
  ASSERT_EQ(69u, list.size());
  // The extension attributes go in after the common ones and before the terminator, so the last
  // five integers are two pairs, both with value 0, and EGL_NONE.
  EXPECT_EQ((std::vector<int>{0x3142, 0, 0x3043, 0, EGL_NONE}), std::vector<int>(list.end() - 5, list.end()));

  // The display is shared, so the extra extensions are withdrawn and the flags read again.
  // Otherwise later cases in the process would find 69 values where they expect 65.
  Control<MoxFakeSetExtensionsFn>("moxfake_mesa_set_extensions")(nullptr);
  ASSERT_EQ(EGL_TRUE, egl::initialize(e.display, nullptr, nullptr));
  EXPECT_FALSE(DisplayModel()->extensions.ANDROID_recordable);

  // A query that fails is left out with a message, and its error is not the application's.
  Control<MoxFakeFailAttributeFn>("moxfake_mesa_fail_attribute")(EGL_LEVEL);
  Phase phase(Phase::Recording);
  TraceTail tail;
  // The message about the failed query goes to standard output. Capturing starts just before the
  // creation call and ends right after it, so the text belongs to that call.
  testing::internal::CaptureStdout();
  void* surface = egl::createPbufferSurface(e.display, e.config, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  // The failure is switched off before the first ASSERT, because a failing ASSERT returns from the
  // case and would leave it switched on for others.
  Control<MoxFakeFailAttributeFn>("moxfake_mesa_fail_attribute")(0);
  ASSERT_NE(nullptr, surface);
  // The creation itself succeeded, so the error raised by the library's own attribute query must
  // not show up in the application's getError.
  EXPECT_EQ(EGL_SUCCESS, egl::getError());
  EXPECT_NE(std::string::npos, out.find("Failed to query for attribute EGL_LEVEL\n")) << out;
  auto records = tail.records(1004);
  ASSERT_EQ(1u, records.size());
  Payload p(records[0]);
  p.u32();
  p.u64();
  p.u64();
  p.u64();
  EXPECT_EQ(0u, p.block(4).count);
  const std::vector<int32_t> values = ReadConfigList(p);
  // Leaving out one attribute removes its name together with its value: 65 - 2 = 63. A name
  // without its value would shift all the pairs after it.
  ASSERT_EQ(63u, values.size());
  // Steps by two to look at names alone, since some attribute's value could happen to equal
  // EGL_LEVEL. The last step, at index 62, lands on the terminator.
  for (size_t i = 0; i < values.size(); i += 2) EXPECT_NE(EGL_LEVEL, values[i]);
  EXPECT_EQ(EGL_NONE, values.back());
  egl::destroySurface(e.display, surface);
}

// --- vendor entry points -------------------------------------------------------------------

TEST(EglVendorCalls, ReachTheDriverAndAreRecorded) {
  const Egl& e = Vendor();
  // The counts are compared below as totals rather than as differences, so a new case that calls
  // these entry points in the same process would upset them.
  auto calls = Control<MoxFakeCallCountFn>("moxfake_mesa_call_count");
  MoxFakeWindow window{8, 6};
  void* surface = egl::createWindowSurface(e.display, e.config, &window, nullptr);
  ASSERT_NE(nullptr, surface);
  // The driver swaps only the current context's surface.
  const int version2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(e.display, e.config, nullptr, version2);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  // Recording starts after the surface and context are set up and made current, so the trace holds
  // nothing but the six calls that follow.
  Phase phase(Phase::Recording);
  TraceTail tail;
  EXPECT_EQ(EGL_TRUE, egl::hibernateProcessQEL());
  EXPECT_EQ(EGL_TRUE, egl::awakenProcessQEL());
  EXPECT_EQ(EGL_TRUE, egl::setSwapRectangleANDROID(e.display, surface, 1, 2, 3, 4));
  const int lockAttribs[] = {EGL_NONE};
  EXPECT_EQ(EGL_TRUE, egl::lockSurfaceKHR(e.display, surface, lockAttribs));
  int rects[] = {0, 0, 4, 4};
  // Frame numbers run on through the whole process, so the expectations are relative to the value
  // at this point.
  const uint32_t firstFrame = CTraceConfig::getCurrentFrame();
  EXPECT_EQ(EGL_TRUE, egl::swapBuffersWithDamageEXT(e.display, surface, rects, 1));
  // A null rectangle array with a count of 3 is passed on purpose. The call must reach the driver,
  // and the record must not read 12 integers through the null pointer.
  EXPECT_EQ(EGL_TRUE, egl::swapBuffersWithDamageEXT(e.display, surface, nullptr, 3));
  EXPECT_EQ(1, calls("eglHibernateProcessQEL"));
  EXPECT_EQ(1, calls("eglAwakenProcessQEL"));
  EXPECT_EQ(1, calls("eglSetSwapRectangleANDROID"));
  EXPECT_EQ(2, calls("eglSwapBuffersWithDamageEXT"));
  // Both swaps count a frame, with or without rectangles.
  EXPECT_EQ(firstFrame + 2, CTraceConfig::getCurrentFrame());

  auto all = tail.records();
  ASSERT_EQ(6u, all.size());
  // Record numbers in call order: hibernate, awaken, swap rectangle, lock, then the two swaps. The
  // payload checks below pick their record by this position.
  const uint16_t ids[] = {1117, 1118, 1100, 1102, 1119, 1119};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(ids[i], all[i].id);
  {
    Payload p(all[0]);
    EXPECT_EQ(EGL_SUCCESS, p.u32());
    // The second word is the call's result, EGL_TRUE, following the error code.
    EXPECT_EQ(1u, p.u32());
    EXPECT_TRUE(p.atEnd());
  }
  {
    Payload p(all[2]);
    p.u32();
    EXPECT_EQ(1u, p.u32());
    EXPECT_EQ(U64(e.display), p.u64());
    EXPECT_EQ(U64(surface), p.u64());
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), p.ints(4));
    EXPECT_TRUE(p.atEnd());
  }
  {
    Payload p(all[3]);
    p.u32();
    p.u32();
    p.u64();
    p.u64();
    auto list = p.block(4);
    EXPECT_EQ(U64(lockAttribs), list.pointer);
    EXPECT_EQ(1u, list.count);
    EXPECT_TRUE(p.atEnd());
  }
  for (size_t i = 4; i < 6; ++i) {
    Payload p(all[i]);
    EXPECT_EQ(EGL_SUCCESS, p.u32());
    EXPECT_EQ(1u, p.u32());
    EXPECT_EQ(U64(e.display), p.u64());
    EXPECT_EQ(U64(surface), p.u64());
    auto block = p.block(4);
    if (i == 4) {
      EXPECT_EQ(U64(rects), block.pointer);
      // The block counts integers, not rectangles: one rectangle is 4 values. The number of
      // rectangles is a separate field after the block.
      EXPECT_EQ(4u, block.count);
      EXPECT_EQ(std::vector<int32_t>(rects, rects + 4), egltest::AsInts(block.bytes));
      EXPECT_EQ(1u, p.u32());
    } else {
      EXPECT_EQ(0u, block.pointer);
      EXPECT_EQ(0u, block.count);
      EXPECT_EQ(3u, p.u32());  // the application's n_rects, unchanged
    }
    // Each swap ends its frame and counts it.
    EXPECT_EQ(firstFrame + (i - 4), p.u32());
    // The framebuffer grab: the surface's size, no pixels.
    EXPECT_EQ(8u, p.u32());
    // The window was made 8 by 6, so the height follows the width as 6. The zero pointer and zero
    // size after it stand for the absent pixels.
    EXPECT_EQ(6u, p.u32());
    EXPECT_EQ(0u, p.u64());
    EXPECT_EQ(0u, p.u32());
    EXPECT_TRUE(p.ok() && p.atEnd());
  }
  egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
}

// --- image dump and blob cache interposers -------------------------------------------------

struct DumpSeen {
  int calls = 0;
  const void* userData = nullptr;
  unsigned value = 0;
  void* image = nullptr;
  void* data = nullptr;
};
// Filled by AppDumpCallback. A case resets it before triggering a dump, so that a count of 1 or 0
// refers to that dump alone.
DumpSeen g_dump;

// Stores its arguments untouched, so that the case can tell which of them the library passed
// through and which it replaced.
void AppDumpCallback(const void* userData, unsigned int value, void* image, void* data) {
  ++g_dump.calls;
  g_dump.userData = userData;
  g_dump.value = value;
  g_dump.image = image;
  g_dump.data = data;
}

TEST(EglInterposers, ImageDumpCallbackPassesTheDumpOnToTheApplication) {
  const Egl& e = Vendor();
  Phase phase(Phase::Recording);
  TraceTail tail;
  void* context = egl::createContext(e.display, e.config, nullptr, nullptr);
  egl::Context* model = DisplayModel()->getContext(context);
  ASSERT_NE(nullptr, model);
  int appData = 0;
  EXPECT_EQ(EGL_TRUE, egl::imageDumpCallbackQEL(e.display, context, &AppDumpCallback, &appData));
  auto records = tail.records(1120);
  ASSERT_EQ(1u, records.size());
  Payload p(records[0]);
  EXPECT_EQ(EGL_SUCCESS, p.u32());
  EXPECT_EQ(1u, p.u32());
  EXPECT_EQ(U64(e.display), p.u64());
  EXPECT_EQ(U64(context), p.u64());
  EXPECT_EQ(reinterpret_cast<uint64_t>(&AppDumpCallback), p.u64());
  EXPECT_EQ(U64(&appData), p.u64());
  EXPECT_TRUE(p.atEnd());

  // The library's own callback, registered with the driver for the context, reaches the
  // application's callback kept in the model with the application's user data.
  model->imageDumpCallback = &AppDumpCallback;
  model->imageDumpUserData = &appData;
  // Registers straight with the driver, bypassing the recording entry point. The model is handed
  // over as user data, and that is how egl::imageDumpCallback finds the application's callback
  // again.
  ASSERT_EQ(EGL_TRUE, EglHost()->eglImageDumpCallbackQEL(e.display, context, &egl::imageDumpCallback, model));
  // An arbitrary handle: the callbacks of this case just pass it along, and it is compared but not
  // dereferenced here.
  void* image = reinterpret_cast<void*>(0x1234);
  g_dump = DumpSeen();
  Control<MoxFakeDumpImageFn>("moxfake_mesa_dump_image")(context, image);
  EXPECT_EQ(1, g_dump.calls);
  // The driver holds the model as user data, yet the application must see its own pointer. The
  // remaining arguments arrive as the driver gave them.
  EXPECT_EQ(&appData, g_dump.userData);
  EXPECT_EQ(7u, g_dump.value);
  EXPECT_EQ(image, g_dump.image);
  EXPECT_EQ(context, g_dump.data);

  g_dump = DumpSeen();
  // Without a model there is no callback to forward to, so the call must return quietly. The same
  // holds below for a model whose callback has been cleared.
  egl::imageDumpCallback(nullptr, 7, image, nullptr);
  EXPECT_EQ(0, g_dump.calls);
  model->imageDumpCallback = nullptr;
  egl::imageDumpCallback(model, 7, image, nullptr);
  EXPECT_EQ(0, g_dump.calls);
  egl::destroyContext(e.display, context);
}

// What the application's blob functions were called with. The field answer works the other way
// round: a case sets it, and AppBlobGet returns it.
struct BlobSeen {
  int sets = 0, gets = 0;
  std::string lastKey, lastValue;
  long answer = 0;
};
BlobSeen g_blob;

// Keys and values are raw bytes with a length and no terminator, so the strings are assigned with
// an explicit size.
void AppBlobSet(const void* key, long keySize, const void* value, long valueSize) {
  ++g_blob.sets;
  g_blob.lastKey.assign(static_cast<const char*>(key), keySize);
  g_blob.lastValue.assign(static_cast<const char*>(value), valueSize);
}

// Behaves as the blob cache extension demands: it returns the size of the stored value and writes
// it only if the buffer is large enough. With a buffer of 8, an answer of 5 writes "01234" and
// returns 5, while an answer of 12 writes nothing and returns 12. An answer may not exceed the
// stored array's 17 bytes.
long AppBlobGet(const void* key, long keySize, void* value, long valueSize) {
  ++g_blob.gets;
  g_blob.lastKey.assign(static_cast<const char*>(key), keySize);
  const char stored[] = "0123456789abcdef";
  if (g_blob.answer > 0 && g_blob.answer <= valueSize) std::memcpy(value, stored, g_blob.answer);
  return g_blob.answer;
}

TEST(EglInterposers, BlobCacheIsOffByDefaultAndRecordsWhatPassesWhenOn) {
  const Egl& e = Vendor();
  egl::Display* d = DisplayModel();
  // Must be a constant expression, because it is used as a template argument. Blob callbacks get
  // no user data, so each slot has functions of its own, and the function that is called tells
  // which display is meant.
  const int slot = 3;
  ASSERT_EQ(&egl::BlobCacheFuncs<slot>::set, egl::blobCacheSetFunc(slot));
  ASSERT_EQ(&egl::BlobCacheFuncs<slot>::get, egl::blobCacheGetFunc(slot));
  ASSERT_EQ(&egl::BlobCacheFuncs<slot>::display, egl::blobCacheDisplay(slot));
  // Slot numbers start at 1, so 0 has no functions, and 11 lies past the last slot. Both lookups
  // must return null rather than index outside the slots.
  EXPECT_EQ(nullptr, egl::blobCacheSetFunc(0));
  EXPECT_EQ(nullptr, egl::blobCacheDisplay(11));
  // Binds the display to the slot by hand, so the interposers can be tested without registering
  // them with the driver.
  egl::blobCacheDisplay(slot)->store(d);
  d->appBlobSetFunc = &AppBlobSet;
  d->appBlobGetFunc = &AppBlobGet;
  g_blob = BlobSeen();
  g_blob.answer = 5;

  Phase phase(Phase::Recording);
  TraceTail tail;
  const char key[] = "key";
  const char value[] = "value!";
  char buffer[8] = {};
  // DisableBlobCache is on by default: the driver finds nothing and stores nothing.
  ASSERT_TRUE(CTraceConfig::getData()->m_disableBlobCache);
  egl::blobCacheSetFunc(slot)(key, 3, value, 6);
  // A result of 0 is how a blob cache reports that the key is not there, so the driver simply does
  // without the cached value.
  EXPECT_EQ(0, egl::blobCacheGetFunc(slot)(key, 3, buffer, sizeof buffer));
  EXPECT_EQ(0, g_blob.sets + g_blob.gets);
  EXPECT_TRUE(tail.records().empty());

  CTraceConfig::getData()->m_disableBlobCache = false;
  egl::blobCacheSetFunc(slot)(key, 3, value, 6);
  EXPECT_EQ(5, egl::blobCacheGetFunc(slot)(key, 3, buffer, sizeof buffer));
  g_blob.answer = 12;  // larger than the buffer: nothing was written into it
  EXPECT_EQ(12, egl::blobCacheGetFunc(slot)(key, 3, buffer, sizeof buffer));
  // The configuration is shared by the whole process, so the default is put back before any of the
  // checks below.
  CTraceConfig::getData()->m_disableBlobCache = true;
  EXPECT_EQ(1, g_blob.sets);
  EXPECT_EQ(2, g_blob.gets);
  EXPECT_EQ("value!", g_blob.lastValue);

  auto sets = tail.records(1112);
  ASSERT_EQ(1u, sets.size());
  Payload s(sets[0]);
  EXPECT_EQ(EGL_SUCCESS, s.u32());
  // Keys and values are byte blocks with element size 1. Their length also follows as a 64-bit
  // field of its own, which is the size argument of the call.
  auto k = s.block(1);
  EXPECT_EQ(U64(key), k.pointer);
  EXPECT_EQ("key", std::string(k.bytes.begin(), k.bytes.end()));
  EXPECT_EQ(3u, s.u64());
  auto v = s.block(1);
  EXPECT_EQ(U64(value), v.pointer);
  EXPECT_EQ("value!", std::string(v.bytes.begin(), v.bytes.end()));
  EXPECT_EQ(6u, s.u64());
  EXPECT_EQ(U64(e.display), s.u64());
  EXPECT_TRUE(s.ok() && s.atEnd());

  auto gets = tail.records(1113);
  ASSERT_EQ(2u, gets.size());
  const struct {
    uint64_t result;
    std::string bytes;
  } expect[] = {{5, "01234"}, {12, ""}};
  // The first lookup returned 5, so 5 bytes were recorded. The second returned 12 for a buffer of
  // 8: nothing was written there, so the record keeps the buffer's address but no bytes, rather
  // than whatever the buffer held before.
  for (size_t i = 0; i < 2; ++i) {
    Payload g(gets[i]);
    EXPECT_EQ(EGL_SUCCESS, g.u32());
    EXPECT_EQ(expect[i].result, g.u64());
    auto kb = g.block(1);
    EXPECT_EQ("key", std::string(kb.bytes.begin(), kb.bytes.end()));
    EXPECT_EQ(3u, g.u64());
    auto vb = g.block(1);
    EXPECT_EQ(U64(buffer), vb.pointer);
    EXPECT_EQ(expect[i].bytes, std::string(vb.bytes.begin(), vb.bytes.end()));
    EXPECT_EQ(sizeof buffer, g.u64());
    EXPECT_EQ(U64(e.display), g.u64());
    EXPECT_TRUE(g.ok() && g.atEnd());
  }
  // Unbinds the display. RegisteredBlobCacheReachesTheApplicationOnlyWhenEnabled finds its slot by
  // searching for this display, and a leftover entry could be taken for the registered one.
  egl::blobCacheDisplay(slot)->store(nullptr);
}

TEST(EglQueryString, AnOverrideReplacesTheDriversAnswer) {
  const Egl& e = Vendor();
  Phase phase(Phase::Recording);
  CTraceConfig::getData()->m_eglVendor = "Board Vendor";
  TraceTail tail;
  const char* vendor = egl::queryString(e.display, EGL_VENDOR);
  // An invalid display makes the driver fail. The override must not hide that: the application
  // still gets null, and the record shows an error and no text.
  const char* failed = egl::queryString(reinterpret_cast<void*>(0x10), EGL_VENDOR);
  ASSERT_NE(nullptr, vendor);
  EXPECT_STREQ("Board Vendor", vendor);  // the configuration's text, valid while it is set
  EXPECT_EQ(nullptr, failed);
  auto records = tail.records(1020);
  ASSERT_EQ(2u, records.size());
  Payload p(records[0]);
  EXPECT_EQ(EGL_SUCCESS, p.u32());
  EXPECT_EQ(U64(vendor), p.u64());
  // The text is stored as its length followed by the characters; the inner read takes the length
  // first.
  EXPECT_EQ("Board Vendor", p.text(p.u32()));
  Payload f(records[1]);
  EXPECT_NE(EGL_SUCCESS, f.u32());
  EXPECT_EQ(0u, f.u64());
  EXPECT_EQ(0u, f.u32());
  EXPECT_EQ(0x10u, f.u64());
  CTraceConfig::getData()->m_eglVendor = "";
}

// --- window-size correction, registered blob cache, context information --------------------

// The width and height fields of a window surface's creation record.
std::pair<uint32_t, uint32_t> RecordedWindowSize(const moxtest::TraceRecord& r) {
  Payload p(r);
  // Skips the error code, surface, display, configuration and window handle, which is 4 + 4 * 8 =
  // 36 bytes, to reach the width.
  p.u32();
  p.u64();
  p.u64();
  p.u64();
  p.u64();
  const uint32_t width = p.u32();
  return {width, p.u32()};
}

// Width and height are raised separately and never lowered. The recorded size goes from 0x0 to
// 800x480 at the first make-current, then to 800x600 when the window is 640x600 at the swap, and
// stays there when the window shrinks to 10x10.
TEST(EglWindows, AWindowThatGrowsHasTheSizeInItsCreationRecordRaised) {
  const Egl& e = Vendor();
  Phase phase(Phase::Recording);
  TraceTail tail;
  MoxFakeWindow window{0, 0};
  void* surface = egl::createWindowSurface(e.display, e.config, &window, nullptr);
  ASSERT_NE(nullptr, surface);
  const int version2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(e.display, e.config, nullptr, version2);
  ASSERT_NE(nullptr, context);
  {
    auto created = tail.records(1006);
    ASSERT_EQ(1u, created.size());
    EXPECT_EQ((std::pair<uint32_t, uint32_t>{0, 0}), RecordedWindowSize(created[0]));
  }
  // Changes the object that the surface was created with. Its address is the native window handle,
  // so the next EGL call on the surface can see the new size.
  window = {800, 480};
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  {
    auto created = tail.records(1006);
    // Still a single creation record: the size is corrected in the record already written, not by
    // adding another one.
    ASSERT_EQ(1u, created.size());
    EXPECT_EQ((std::pair<uint32_t, uint32_t>{800, 480}), RecordedWindowSize(created[0]));
  }
  // Only the height grows at the swap; shrinking later changes nothing.
  window = {640, 600};
  egl::swapBuffers(e.display, surface);
  window = {10, 10};
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  {
    auto created = tail.records(1006);
    ASSERT_EQ(1u, created.size());
    EXPECT_EQ((std::pair<uint32_t, uint32_t>{800, 600}), RecordedWindowSize(created[0]));
    // The rest of the file still parses: nothing but the two sizes was touched.
    EXPECT_FALSE(tail.records(1022).empty());
  }
  egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
}

TEST(EglInterposers, RegisteredBlobCacheReachesTheApplicationOnlyWhenEnabled) {
  const Egl& e = Vendor();
  egl::Display* d = DisplayModel();
  // Makes the driver use the blob functions it was given. One call stores a value and then looks
  // it up, which is why the counts below rise by one each.
  auto use = Control<MoxFakeUseBlobCacheFn>("moxfake_mesa_use_blob_cache");
  Phase phase(Phase::Recording);
  TraceTail tail;
  g_blob = BlobSeen();
  g_blob.answer = 4;
  egl::setBlobCacheFuncsANDROID(e.display, &AppBlobSet, &AppBlobGet);
  // The registration returns nothing, so the error code is the one sign of success that the
  // application gets.
  EXPECT_EQ(EGL_SUCCESS, egl::getError());
  EXPECT_EQ(&AppBlobSet, d->appBlobSetFunc);
  EXPECT_EQ(&AppBlobGet, d->appBlobGetFunc);
  int slot = 0;
  // Looks for the slot holding this display instead of assuming a number, and stops at the first
  // match. Zero can mean not found because slots start at 1.
  for (int n = egl::kBlobCacheSlots; n >= 1 && !slot; --n)
    if (egl::blobCacheDisplay(n)->load() == d) slot = n;
  ASSERT_NE(0, slot);

  // The driver was given the slot's interposers; with DisableBlobCache (the default) the
  // application's functions are never called and the driver finds nothing.
  char out[8] = {};
  ASSERT_TRUE(CTraceConfig::getData()->m_disableBlobCache);
  EXPECT_EQ(0, use("k", 1, "vv", 2, out, sizeof out));
  EXPECT_EQ(0, g_blob.sets + g_blob.gets);

  CTraceConfig::getData()->m_disableBlobCache = false;
  // The answer of 4 fits the buffer of 8, and it comes back through the application's function,
  // the interposer and the driver unchanged.
  EXPECT_EQ(4, use("k", 1, "vv", 2, out, sizeof out));
  CTraceConfig::getData()->m_disableBlobCache = true;
  EXPECT_EQ(1, g_blob.sets);
  EXPECT_EQ(1, g_blob.gets);

  // A second registration reuses the slot; the record names the application's functions.
  egl::setBlobCacheFuncsANDROID(e.display, &AppBlobSet, &AppBlobGet);
  EXPECT_EQ(d, egl::blobCacheDisplay(slot)->load());
  auto records = tail.records(1111);
  ASSERT_EQ(2u, records.size());
  Payload p(records[0]);
  EXPECT_EQ(EGL_SUCCESS, p.u32());
  EXPECT_EQ(U64(e.display), p.u64());
  EXPECT_EQ(reinterpret_cast<uint64_t>(&AppBlobSet), p.u64());
  EXPECT_EQ(reinterpret_cast<uint64_t>(&AppBlobGet), p.u64());
  EXPECT_TRUE(p.atEnd());
  // One set and one get were recorded, those made while the cache was enabled. The earlier attempt
  // left no records.
  EXPECT_EQ(1u, tail.records(1112).size());
  EXPECT_EQ(1u, tail.records(1113).size());
}

// The stand-in's configurations without OpenGL ES 3 and Mesa giving OpenGL ES 2.0 contexts, as a
// driver without OpenGL ES 3 does: the context is modelled by that version at its first
// make-current, which the information record follows. Mesa reads the version it gives once, at
// its first display: the case needs a process of its own, as CTest gives every case.
TEST(EglInformation, AnOpenGLES2ContextListsTheOpenGLES2Limits) {
  // The variable set next would come too late once EGL has been started in this process, so the
  // case is skipped instead of failing.
  if (g_egl.display) GTEST_SKIP() << "Mesa was started by an earlier case of this process";
  setenv("MOXFAKE_EGL_ES2_ONLY", "1", 1);
  const Egl& e = Vendor();
  const int es2Only[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  void* configs[2] = {};
  int n = 0;
  ASSERT_EQ(EGL_TRUE, egl::chooseConfig(e.display, es2Only, configs, 2, &n));
  ASSERT_GE(n, 1);
  Control<MoxFakeSetEs2OnlyFn>("moxfake_mesa_set_es2_only")(configs[0]);
  const int pbuffer[] = {EGL_WIDTH, 8, EGL_HEIGHT, 8, EGL_NONE};
  void* surface = egl::createPbufferSurface(e.display, configs[0], pbuffer);
  const int version2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(e.display, configs[0], nullptr, version2);
  ASSERT_NE(nullptr, context);
  ASSERT_EQ(2u, DisplayModel()->getContext(context)->api);

  Phase phase(Phase::Recording);
  TraceTail tail;
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  // The second make-current of the same context shows that the information record is written once
  // per context: the trace must hold 1018, 1502, 1018 and no second 1502.
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  ASSERT_EQ(2u, DisplayModel()->getContext(context)->api);
  const auto all = tail.records();
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(1018, all[0].id);
  EXPECT_EQ(1502, all[1].id);
  EXPECT_EQ(1018, all[2].id);
  EXPECT_TRUE(DisplayModel()->getContext(context)->extensions.initialised);

  Payload p(all[1]);
  EXPECT_EQ(EGL_SUCCESS, p.u32());
  EXPECT_EQ(U64(e.display), p.u64());
  EXPECT_EQ(U64(context), p.u64());
  // Gathers the entries by name, so the checks below do not depend on their order in the record.
  std::map<uint32_t, std::vector<int32_t>> values;
  const uint32_t count = p.u32();
  // Testing ok() as well as the count ends the loop if the record turns out shorter than its count
  // claims.
  for (uint32_t i = 0; i < count && p.ok(); ++i) {
    const uint32_t name = p.u32();
    values[name] = egltest::AsInts(p.block(4).bytes);
  }
  std::vector<uint32_t> strings;
  const uint32_t stringCount = p.u32();
  for (uint32_t i = 0; i < stringCount && p.ok(); ++i) {
    // Keeps just the name; the text is read to move past it, since it depends on the driver.
    strings.push_back(p.u32());
    p.block(1);
  }
  EXPECT_TRUE(p.ok() && p.atEnd());
  // The fourteen OpenGL ES 2 entries are there, no OpenGL ES 3 name is.
  for (uint32_t name : {0x0D33u, 0x851Cu, 0x84E8u, 0x0D3Au, 0x8B4Du, 0x8DFDu, 0x8872u, 0x8DFCu, 0x8869u, 0x8B4Cu,
                        0x8DFBu, 0x8CA6u, 0x8B9Au, 0x8B9Bu})
    EXPECT_EQ(1u, values.count(name)) << std::hex << name;
  // This entry is a pair, so its block must hold two values.
  EXPECT_EQ(2u, values[0x0D3A].size());
  EXPECT_GT(values[0x0D33][0], 0);
  for (uint32_t name : {0x8CAAu, 0x821Bu, 0x91BFu, 0x8A34u}) EXPECT_EQ(0u, values.count(name)) << std::hex << name;
  EXPECT_EQ(1u, values.count(0x86A2));
  EXPECT_EQ(1u, values.count(0x8DF9));
  // Strings are compared as a list, so both their order and their number are fixed, unlike the
  // numeric entries above.
  EXPECT_EQ((std::vector<uint32_t>{0x1F00, 0x1F01, 0x1F02, 0x1F03, 0x8B8C}), strings);
  egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
}

// The frame counter advances at every swap in record and profile mode, never in pass-through;
// profile mode applies the configured swap interval before each swap unless it is -1.
TEST(EglSwap, FramesCountInRecordAndProfileModeAndProfileModeAppliesTheInterval) {
  const Egl& e = Vendor();
  auto calls = Control<MoxFakeCallCountFn>("moxfake_mesa_call_count");
  MoxFakeWindow window{4, 4};
  void* surface = egl::createWindowSurface(e.display, e.config, &window, nullptr);
  const int version2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(e.display, e.config, nullptr, version2);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  auto* data = CTraceConfig::getData();
  // Saved because the loop below overwrites the shared configuration; it is put back after the
  // last case.
  const int32_t interval = data->m_swapInterval;
  // Mode 0 is pass-through, 1 is profile and 2 is record. The row {1, -1, 1, 0} reads: profile
  // mode with interval -1 counts one frame and leaves the swap interval alone. The last row shows
  // that record mode counts the frame but does not apply the interval.
  const struct {
    uint32_t mode;
    int32_t interval;
    uint32_t frames;     // frames counted by the swap
    int intervalCalls;  // eglSwapInterval calls before it
  } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {1, -1, 1, 0}, {1, 2, 1, 1}, {2, 0, 1, 0}};
  for (const auto& c : cases) {
    data->m_swapInterval = c.interval;
    // Taken afresh for each row, because the frame counter and the call count keep growing across
    // rows.
    const uint32_t frame = CTraceConfig::getCurrentFrame();
    const int before = calls("eglSwapInterval");
    data->m_mode = c.mode;
    EXPECT_EQ(EGL_TRUE, egl::swapBuffers(e.display, surface));
    // Back to record mode straight after the swap, so the row's mode governs that one call and
    // nothing in the checks or clean-up.
    data->m_mode = 2;
    EXPECT_EQ(frame + c.frames, CTraceConfig::getCurrentFrame()) << "mode " << c.mode;
    EXPECT_EQ(before + c.intervalCalls, calls("eglSwapInterval")) << "mode " << c.mode << " interval " << c.interval;
  }
  data->m_swapInterval = interval;
  egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
}

}  // namespace
