// The egl:: entry functions in this process against Mesa's EGL (surfaceless platform): the
// records they append to the trace, the per-thread error, and the object model they keep.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trace/egl/EglHost.h"
#include "EglTestSupport.h"
#include "TraceConfig.h"
#include "TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/Records.h"
#include "trace/egl/Surface.h"
#include "trace/egl/Tracker.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

using egltest::Payload;
using egltest::Phase;
using egltest::TraceTail;
using egltest::U64;

namespace {

// Runs during static initialisation, before main starts the tests. The name has no slash, so the
// dynamic loader searches its usual places for it. Nothing reads the pointer, since gtest owns the
// environment once it is registered.
[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment("libEGL.so.1");

egl::Tracker& Model() { return egl::GetTracker(); }

// The fixed attributes of a configuration list, in their order.
const int kConfigAttributeOrder[32] = {
    EGL_ALPHA_SIZE,          EGL_ALPHA_MASK_SIZE,       EGL_BIND_TO_TEXTURE_RGB,     EGL_BIND_TO_TEXTURE_RGBA,
    EGL_BLUE_SIZE,           EGL_BUFFER_SIZE,           EGL_COLOR_BUFFER_TYPE,       EGL_CONFIG_CAVEAT,
    EGL_CONFIG_ID,           EGL_CONFORMANT,            EGL_DEPTH_SIZE,              EGL_GREEN_SIZE,
    EGL_LEVEL,               EGL_LUMINANCE_SIZE,        EGL_MAX_PBUFFER_WIDTH,       EGL_MAX_PBUFFER_HEIGHT,
    EGL_MAX_PBUFFER_PIXELS,  EGL_MAX_SWAP_INTERVAL,     EGL_MIN_SWAP_INTERVAL,       EGL_NATIVE_RENDERABLE,
    EGL_NATIVE_VISUAL_ID,    EGL_NATIVE_VISUAL_TYPE,    EGL_RED_SIZE,                EGL_RENDERABLE_TYPE,
    EGL_SAMPLE_BUFFERS,      EGL_SAMPLES,               EGL_STENCIL_SIZE,            EGL_SURFACE_TYPE,
    EGL_TRANSPARENT_TYPE,    EGL_TRANSPARENT_RED_VALUE, EGL_TRANSPARENT_GREEN_VALUE, EGL_TRANSPARENT_BLUE_VALUE,
};

struct Egl {
  void* display = nullptr;
  void* config = nullptr;  // pbuffer, OpenGL ES 1 to 3
};

Egl g_egl;

// (Re)initialises the display through the library; configurations do not outlive eglTerminate,
// so the configuration is chosen again.
void Initialise() {
  g_egl.display = egl::getDisplay(0);
  ASSERT_NE(nullptr, g_egl.display);
  ASSERT_EQ(EGL_TRUE, egl::initialize(g_egl.display, nullptr, nullptr));
  // EGL treats both values as masks whose bits must all be present, so the one configuration found
  // here serves pbuffers and contexts of OpenGL ES 1, 2 and 3 alike.
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                         EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT | EGL_OPENGL_ES3_BIT, EGL_NONE};
  int n = 0;
  ASSERT_EQ(EGL_TRUE, egl::chooseConfig(g_egl.display, attribs, &g_egl.config, 1, &n));
  // EGL reports success even when nothing matches. With room for one handle, n is then 0, so the
  // count needs a check of its own before config is used.
  ASSERT_EQ(1, n);
}

// The display, initialised through the library on first use.
const Egl& Mesa() {
  // Only the display pointer is tested, and it stays set after egl::terminate. A test that
  // terminates the display must therefore call Initialise itself before it ends, or the next test
  // gets a configuration that is no longer valid.
  if (!g_egl.display) Initialise();
  return g_egl;
}

// Goes through the library's own entry, so in a recording phase it adds a record 1004 to the
// trace. Tests either create their surfaces before they take a TraceTail or select records by id.
// The caller destroys the surface.
void* Pbuffer(int width = 16, int height = 16) {
  const int attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  return egl::createPbufferSurface(Mesa().display, Mesa().config, attribs);
}

// Version 0 passes a null attribute list, for which EGL creates an OpenGL ES 1 context. Any other
// version is requested by EGL_CONTEXT_CLIENT_VERSION. A context given as share must come from the
// same display.
void* Context(int version, void* share = nullptr) {
  const int attribs[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
  return egl::createContext(Mesa().display, Mesa().config, share, version ? attribs : nullptr);
}

// Looks the model up anew at each call, and through Mesa() makes sure that the display has been
// initialised once before the tracker is asked for it.
egl::Display* DisplayModel() { return Model().getDisplay(Mesa().display); }

// The configuration list in a record: address, count and the values.
std::vector<int32_t> ReadConfigList(Payload& p) {
  const uint64_t address = p.u64();
  const uint32_t count = p.u32();
  // The list is not one the test passed in, so its address has no known value to compare with and
  // can only be checked against null.
  EXPECT_NE(0u, address);
  return p.ints(count);
}

void ExpectConfigListOfDriver(const std::vector<int32_t>& list, void* config) {
  // 32 pairs of attribute and value plus the terminator make 2 * 32 + 1 = 65 entries. Pair i sits
  // at 2 * i and 2 * i + 1, so EGL_CONFIG_ID, at index 8 of the order, is found at 16 with its
  // value at 17. A failed assertion here leaves this helper only; the calling test goes on.
  ASSERT_EQ(65u, list.size());
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(kConfigAttributeOrder[i], list[2 * i]) << "attribute " << i;
    EGLint value = -1;
    // Asks the driver through the host table and not through egl::, so the expected value does not
    // come from the code under test and the query adds no record to the trace.
    ASSERT_TRUE(EglHost()->eglGetConfigAttrib(Mesa().display, config, kConfigAttributeOrder[i], &value));
    EXPECT_EQ(value, list[2 * i + 1]) << "attribute " << std::hex << kConfigAttributeOrder[i];
  }
  EXPECT_EQ(EGL_NONE, list[64]);
}

// --- records -----------------------------------------------------------------------------

TEST(EglRecords, PlatformDisplayWritesAttributeListsUpToTheirTerminator) {
  // Brings the display up before the phase and the tail begin, so that a first-use initialisation
  // is not part of what is measured.
  Mesa();
  Phase phase(Phase::Recording);
  TraceTail tail;
  const long justNone[] = {EGL_NONE};
  // The first EGL_NONE stands where a value belongs, so the search for the terminator has to
  // advance in pairs: it looks at index 0, then at index 2, and the list counts 3 entries.
  // Stopping at the first EGL_NONE would give 2.
  const long noneAsValue[] = {EGL_WIDTH, EGL_NONE, EGL_NONE};
  void* a = egl::getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, nullptr, nullptr);
  void* b = egl::getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, nullptr, justNone);
  void* c = egl::getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, nullptr, noneAsValue);
  EXPECT_NE(nullptr, a);
  EXPECT_NE(nullptr, b);
  // Read directly after the failing call, because the next EGL call on this thread would replace
  // the error. The same code is then expected as the first field of the third record.
  const int failure = egl::getError();  // Mesa refuses EGL_WIDTH here

  auto records = tail.records(1041);
  ASSERT_EQ(3u, records.size());
  struct Expect {
    void* result;
    const long* list;
    std::vector<int64_t> values;
  };
  const Expect expect[] = {{a, nullptr, {}}, {b, justNone, {EGL_NONE}}, {c, noneAsValue, {EGL_WIDTH, EGL_NONE, EGL_NONE}}};
  for (size_t i = 0; i < 3; ++i) {
    Payload p(records[i]);
    EXPECT_EQ(i == 2 ? static_cast<uint32_t>(failure) : EGL_SUCCESS, p.u32());
    EXPECT_EQ(U64(expect[i].result), p.u64());
    EXPECT_EQ(static_cast<uint32_t>(EGL_PLATFORM_SURFACELESS_MESA), p.u32());
    EXPECT_EQ(0u, p.u64());
    EXPECT_EQ(U64(expect[i].list), p.u64());
    // The count includes the terminator: 0 for the null list, 1 for the list holding just EGL_NONE
    // and 3 for the last one. Each entry takes eight bytes here, unlike the four-byte entries of
    // the int lists in other records.
    const uint32_t n = p.u32();
    EXPECT_EQ(expect[i].values.size(), n);
    EXPECT_EQ(expect[i].values, p.longs(n));
    // Being at the end after the last field fixes the record's length as well as its contents, so
    // an extra field would fail here.
    EXPECT_TRUE(p.ok() && p.atEnd()) << "record " << i;
  }
  EXPECT_EQ(EGL_BAD_ATTRIBUTE, failure);
  EXPECT_EQ(nullptr, c);
}

TEST(EglRecords, InitializeWritesTheVersionBlocks) {
  const Egl& e = Mesa();
  Phase phase(Phase::Recording);
  TraceTail tail;
  int major = -1, minor = -1;
  // EGL allows a display to be initialised again and returns the version each time, so the test
  // can use the shared display without terminating it first.
  ASSERT_EQ(EGL_TRUE, egl::initialize(e.display, &major, &minor));
  ASSERT_EQ(EGL_TRUE, egl::initialize(e.display, nullptr, nullptr));
  auto records = tail.records(1017);
  ASSERT_EQ(2u, records.size());

  Payload p(records[0]);
  EXPECT_EQ(EGL_SUCCESS, p.u32());
  EXPECT_EQ(1u, p.u32());
  EXPECT_EQ(U64(e.display), p.u64());
  // Each version number is a counted block: pointer, count 1 and four bytes of value. The record
  // thus has 4 + 4 + 8 + 16 + 16 = 48 bytes.
  auto majorBlock = p.block(4);
  auto minorBlock = p.block(4);
  EXPECT_EQ(U64(&major), majorBlock.pointer);
  EXPECT_EQ(1u, majorBlock.count);
  EXPECT_EQ(std::vector<int32_t>{major}, egltest::AsInts(majorBlock.bytes));
  EXPECT_EQ(U64(&minor), minorBlock.pointer);
  EXPECT_EQ(std::vector<int32_t>{minor}, egltest::AsInts(minorBlock.bytes));
  EXPECT_TRUE(p.atEnd());
  EXPECT_EQ(1, major);

  Payload q(records[1]);
  q.u32();
  q.u32();
  q.u64();
  // A null argument still writes its block, with pointer 0, count 0 and no data. The fields keep
  // their order, and the record shrinks to 4 + 4 + 8 + 12 + 12 = 40 bytes.
  auto nullMajor = q.block(4);
  auto nullMinor = q.block(4);
  EXPECT_EQ(0u, nullMajor.pointer);
  EXPECT_EQ(0u, nullMajor.count);
  EXPECT_EQ(0u, nullMinor.count);
  EXPECT_TRUE(q.ok() && q.atEnd());
}

TEST(EglRecords, ChooseConfigWritesItsResultsAndAnotherLayoutOnFailure) {
  const Egl& e = Mesa();
  Phase phase(Phase::Recording);
  TraceTail tail;
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  int matching = 0;
  // A null array with size 0 asks for the number of matches alone, so the record has to show an
  // empty configuration block next to a filled count block.
  ASSERT_EQ(EGL_TRUE, egl::chooseConfig(e.display, attribs, nullptr, 0, &matching));
  void* configs[4] = {};
  int returned = 0;
  ASSERT_EQ(EGL_TRUE, egl::chooseConfig(e.display, attribs, configs, 4, &returned));
  // The driver refuses the attribute 0x7777, as the expected EGL_BAD_ATTRIBUTE below shows. The
  // list is otherwise well formed, so the failing record still holds all 3 entries of it.
  const int bad[] = {0x7777, 1, EGL_NONE};
  int untouched = 0;
  EXPECT_EQ(EGL_FALSE, egl::chooseConfig(e.display, bad, configs, 4, &untouched));

  auto records = tail.records(1001);
  ASSERT_EQ(3u, records.size());
  {
    Payload p(records[0]);
    EXPECT_EQ(EGL_SUCCESS, p.u32());
    EXPECT_EQ(1u, p.u32());
    EXPECT_EQ(U64(e.display), p.u64());
    auto list = p.block(4);
    EXPECT_EQ(U64(attribs), list.pointer);
    EXPECT_EQ(3u, list.count);
    auto configsBlock = p.block(8);
    EXPECT_EQ(0u, configsBlock.pointer);
    EXPECT_EQ(0u, configsBlock.count);
    EXPECT_EQ(0u, p.u32());
    auto num = p.block(4);
    EXPECT_EQ(U64(&matching), num.pointer);
    EXPECT_EQ(std::vector<int32_t>{matching}, egltest::AsInts(num.bytes));
    EXPECT_TRUE(p.ok() && p.atEnd());
    // More matches than the four slots of the second call mean that its result is cut at the
    // array's size, so that record must hold exactly 4 handles.
    EXPECT_GT(matching, 4);
  }
  {
    Payload p(records[1]);
    p.u32();
    p.u32();
    p.u64();
    p.block(4);
    auto configsBlock = p.block(8);
    EXPECT_EQ(U64(configs), configsBlock.pointer);
    ASSERT_EQ(4, returned);
    EXPECT_EQ(4u, configsBlock.count);
    std::vector<uint64_t> handles;
    for (void* c : configs) handles.push_back(U64(c));
    // Handles are stored as eight bytes each, so this block carries 4 * 8 = 32 bytes in the order
    // in which the driver filled the array.
    EXPECT_EQ(handles, egltest::AsU64s(configsBlock.bytes));
    EXPECT_EQ(4u, p.u32());
    EXPECT_EQ(std::vector<int32_t>{4}, egltest::AsInts(p.block(4).bytes));
    EXPECT_TRUE(p.ok() && p.atEnd());
  }
  {
    Payload p(records[2]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_BAD_ATTRIBUTE), p.u32());
    EXPECT_EQ(0u, p.u32());
    EXPECT_EQ(U64(e.display), p.u64());
    auto list = p.block(4);
    EXPECT_EQ(3u, list.count);
    // After a failure the two output arguments are bare pointers with the array size between them,
    // without counts or data. The record is 4 + 4 + 8 + 24 + 8 + 4 + 8 = 60 bytes long, and a
    // reader has to look at the result field before it can tell which layout follows.
    EXPECT_EQ(U64(configs), p.u64());
    EXPECT_EQ(4u, p.u32());
    EXPECT_EQ(U64(&untouched), p.u64());
    EXPECT_TRUE(p.ok() && p.atEnd());
  }
}

TEST(EglRecords, SurfaceAndContextCreationCarryTheConfigurationsAttributes) {
  const Egl& e = Mesa();
  Phase phase(Phase::Recording);
  TraceTail tail;
  const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 8, EGL_NONE};
  void* surface = egl::createPbufferSurface(e.display, e.config, surfaceAttribs);
  ASSERT_NE(nullptr, surface);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(e.display, e.config, nullptr, contextAttribs);
  ASSERT_NE(nullptr, context);

  auto pbuffers = tail.records(1004);
  ASSERT_EQ(1u, pbuffers.size());
  Payload p(pbuffers[0]);
  EXPECT_EQ(EGL_SUCCESS, p.u32());
  EXPECT_EQ(U64(surface), p.u64());
  EXPECT_EQ(U64(e.display), p.u64());
  EXPECT_EQ(U64(e.config), p.u64());
  auto list = p.block(4);
  EXPECT_EQ(U64(surfaceAttribs), list.pointer);
  // Two pairs and the terminator make 5 entries, and all of them are stored, the terminator
  // included.
  EXPECT_EQ(std::vector<int32_t>(surfaceAttribs, surfaceAttribs + 5), egltest::AsInts(list.bytes));
  // The configuration's own list follows the caller's list. It is compared with live answers of
  // the driver, so the configuration must still be valid at this point.
  ExpectConfigListOfDriver(ReadConfigList(p), e.config);
  EXPECT_TRUE(p.ok() && p.atEnd());

  auto contexts = tail.records(1003);
  ASSERT_EQ(1u, contexts.size());
  Payload c(contexts[0]);
  EXPECT_EQ(EGL_SUCCESS, c.u32());
  EXPECT_EQ(U64(context), c.u64());
  EXPECT_EQ(U64(e.display), c.u64());
  EXPECT_EQ(U64(e.config), c.u64());
  // The share context comes after the configuration and is written as 0 when there is none.
  EXPECT_EQ(0u, c.u64());
  EXPECT_EQ(std::vector<int32_t>(contextAttribs, contextAttribs + 3), egltest::AsInts(c.block(4).bytes));
  ExpectConfigListOfDriver(ReadConfigList(c), e.config);
  EXPECT_TRUE(c.ok() && c.atEnd());

  // A context is modelled whatever the frame window; until it is made current, a context asked
  // for as version 2 is an OpenGL ES 2 context, though Mesa's configs can do OpenGL ES 3.
  egl::Context* model = DisplayModel()->getContext(context);
  ASSERT_NE(nullptr, model);
  EXPECT_EQ(2u, model->api);
  ASSERT_NE(nullptr, model->es2State);
  // The model holds a list of the same length as the one in the record: 32 pairs and the
  // terminator.
  EXPECT_EQ(65u, model->configAttributes.size());

  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
}

TEST(EglRecords, MakeCurrentAndTheThreadsErrorAfterAFailure) {
  const Egl& e = Mesa();
  Phase phase(Phase::Recording);
  void* surface = Pbuffer();
  void* context = Context(2);
  TraceTail tail;
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  // The driver knows no context with this handle, so the second call fails with EGL_BAD_CONTEXT.
  // The binding made by the first call stays, which the checks of the model at the end rely on.
  void* bogus = reinterpret_cast<void*>(0x4);
  EXPECT_EQ(EGL_FALSE, egl::makeCurrent(e.display, surface, surface, bogus));

  // Another thread's error is its own.
  int otherThread = -1;
  // The thread is joined before this one asks for its error. That fixes the order of the three
  // eglGetError records as other thread, first, second, which is the order of results below.
  std::thread([&] { otherThread = egl::getError(); }).join();
  const int first = egl::getError();
  // Reading the error resets it, so the second call on the same thread has to return EGL_SUCCESS.
  const int second = egl::getError();
  EXPECT_EQ(EGL_SUCCESS, otherThread);
  EXPECT_EQ(EGL_BAD_CONTEXT, first);
  EXPECT_EQ(EGL_SUCCESS, second);

  auto makeCurrents = tail.records(1018);
  ASSERT_EQ(2u, makeCurrents.size());
  const struct {
    uint32_t error, result;
    void* context;
  } expect[] = {{EGL_SUCCESS, EGL_TRUE, context}, {EGL_BAD_CONTEXT, EGL_FALSE, bogus}};
  for (size_t i = 0; i < 2; ++i) {
    Payload p(makeCurrents[i]);
    EXPECT_EQ(expect[i].error, p.u32());
    EXPECT_EQ(expect[i].result, p.u32());
    EXPECT_EQ(U64(e.display), p.u64());
    EXPECT_EQ(U64(surface), p.u64());
    EXPECT_EQ(U64(surface), p.u64());
    EXPECT_EQ(U64(expect[i].context), p.u64());
    EXPECT_TRUE(p.ok() && p.atEnd());
  }
  auto errors = tail.records(1015);
  ASSERT_EQ(3u, errors.size());
  const uint32_t results[] = {EGL_SUCCESS, EGL_BAD_CONTEXT, EGL_SUCCESS};
  for (size_t i = 0; i < 3; ++i) {
    Payload p(errors[i]);
    // The first field is the error of the eglGetError call itself, which succeeds. The code it
    // returned to the application is the second field, so a record can read EGL_SUCCESS,
    // EGL_BAD_CONTEXT.
    EXPECT_EQ(EGL_SUCCESS, p.u32()) << i;
    EXPECT_EQ(results[i], p.u32()) << i;
    EXPECT_TRUE(p.ok() && p.atEnd());
  }

  // The model followed the successful make-current only.
  egl::Context* model = DisplayModel()->getContext(context);
  EXPECT_EQ(model, Model().getCurrentContext());
  ASSERT_NE(nullptr, model);
  EXPECT_TRUE(model->current);

  // Releasing clears the current flag but keeps the model, because the context has not been
  // destroyed yet. That is why model can still be read two lines further down, and no longer after
  // destroyContext.
  egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
  EXPECT_EQ(nullptr, Model().getCurrentContext());
  EXPECT_FALSE(model->current);
  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
}

TEST(EglRecords, FailedQueriesWriteTheirPointerWithoutData) {
  const Egl& e = Mesa();
  Phase phase(Phase::Recording);
  void* surface = Pbuffer(7, 5);
  void* context = Context(2);
  TraceTail tail;
  // Any start value other than 7 would do: it shows that the successful query wrote the surface's
  // width, and the failing queries after it get the same address.
  int value = 0x5A5A5A5A;
  EXPECT_EQ(EGL_TRUE, egl::querySurface(e.display, surface, EGL_WIDTH, &value));
  EXPECT_EQ(7, value);
  EXPECT_EQ(EGL_FALSE, egl::querySurface(e.display, surface, 0x7777, &value));
  EXPECT_EQ(EGL_FALSE, egl::getConfigAttrib(e.display, e.config, 0x7777, &value));
  EXPECT_EQ(EGL_FALSE, egl::queryContext(e.display, context, 0x7777, &value));
  egl::getConfigAttrib(e.display, e.config, EGL_RED_SIZE, nullptr);

  auto surfaces = tail.records(1021);
  ASSERT_EQ(2u, surfaces.size());
  {
    Payload p(surfaces[0]);
    EXPECT_EQ(EGL_SUCCESS, p.u32());
    EXPECT_EQ(1u, p.u32());
    EXPECT_EQ(U64(e.display), p.u64());
    EXPECT_EQ(U64(surface), p.u64());
    EXPECT_EQ(static_cast<uint32_t>(EGL_WIDTH), p.u32());
    auto b = p.block(4);
    EXPECT_EQ(U64(&value), b.pointer);
    EXPECT_EQ(std::vector<int32_t>{7}, egltest::AsInts(b.bytes));
    EXPECT_TRUE(p.atEnd());
  }
  // Picks the failing record of each of the three queries: the second 1021, the first 1009 and the
  // first 1019. They share one order of fields, so one loop can read them. The braces hold copies,
  // so the temporary vectors may go.
  for (const auto& r : {surfaces[1], tail.records(1009)[0], tail.records(1019)[0]}) {
    Payload p(r);
    EXPECT_NE(EGL_SUCCESS, p.u32());
    EXPECT_EQ(0u, p.u32());
    p.u64();
    p.u64();
    EXPECT_EQ(0x7777u, p.u32());
    auto b = p.block(4);
    EXPECT_EQ(U64(&value), b.pointer);
    // With count 0 no value follows the pointer, although the variable still holds 7 from the
    // first query. The record ends after 4 + 4 + 8 + 8 + 4 + 12 = 40 bytes.
    EXPECT_EQ(0u, b.count);
    EXPECT_TRUE(p.ok() && p.atEnd()) << "record " << r.id;
  }
  // A successful query into a null pointer records the pointer and no value.
  auto attribs = tail.records(1009);
  ASSERT_EQ(2u, attribs.size());
  Payload n(attribs[1]);
  n.u32();
  n.u32();
  n.u64();
  n.u64();
  n.u32();
  auto nullBlock = n.block(4);
  EXPECT_EQ(0u, nullBlock.pointer);
  EXPECT_EQ(0u, nullBlock.count);
  EXPECT_TRUE(n.atEnd());

  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
}

TEST(EglRecords, SyncAttributeIsWrittenWithoutCountEvenAfterAFailure) {
  const Egl& e = Mesa();
  Phase phase(Phase::Recording);
  TraceTail tail;
  void* bogusSync = reinterpret_cast<void*>(0x8);
  // All eight bytes differ, so a value that was cut to 32 bits or had its halves swapped on the
  // way into the record would not compare equal.
  long value = 0x0102030405060708L;
  EXPECT_EQ(EGL_FALSE, egl::getSyncAttrib(e.display, bogusSync, EGL_SYNC_STATUS, &value));
  EXPECT_EQ(EGL_FALSE, egl::getSyncAttrib(e.display, bogusSync, EGL_SYNC_STATUS, nullptr));
  auto records = tail.records(1038);
  ASSERT_EQ(2u, records.size());
  Payload p(records[0]);
  EXPECT_NE(EGL_SUCCESS, p.u32());
  EXPECT_EQ(0u, p.u32());
  EXPECT_EQ(U64(e.display), p.u64());
  EXPECT_EQ(U64(bogusSync), p.u64());
  EXPECT_EQ(static_cast<uint32_t>(EGL_SYNC_STATUS), p.u32());
  // The eight bytes of the value follow the pointer directly. A reader can tell only by the
  // pointer whether they are there: with one the record has 4 + 4 + 8 + 8 + 4 + 8 + 8 = 44 bytes,
  // and with null it ends at 36.
  EXPECT_EQ(U64(&value), p.u64());
  // The call failed and left the variable alone, so the record holds what the caller had stored
  // there before the call.
  EXPECT_EQ(std::vector<int64_t>{0x0102030405060708L}, p.longs(1));
  EXPECT_TRUE(p.ok() && p.atEnd());
  Payload q(records[1]);
  q.u32();
  q.u32();
  q.u64();
  q.u64();
  q.u32();
  EXPECT_EQ(0u, q.u64());
  EXPECT_TRUE(q.ok() && q.atEnd());
}

TEST(EglRecords, QueryStringRecordsTheText) {
  const Egl& e = Mesa();
  Phase phase(Phase::Recording);
  TraceTail tail;
  const char* vendor = egl::queryString(e.display, EGL_VENDOR);
  ASSERT_NE(nullptr, vendor);
  auto records = tail.records(1020);
  ASSERT_EQ(1u, records.size());
  Payload p(records[0]);
  EXPECT_EQ(EGL_SUCCESS, p.u32());
  // The returned text stands ahead of the arguments: pointer, length, then the characters. The
  // length is that of strlen, so no terminating zero is stored, and a text of three characters
  // takes 8 + 4 + 3 = 15 bytes.
  EXPECT_EQ(U64(vendor), p.u64());
  const uint32_t length = p.u32();
  EXPECT_EQ(strlen(vendor), length);
  EXPECT_EQ(std::string(vendor), p.text(length));
  EXPECT_EQ(U64(e.display), p.u64());
  EXPECT_EQ(static_cast<uint32_t>(EGL_VENDOR), p.u32());
  EXPECT_TRUE(p.ok() && p.atEnd());
}

// Every entry function once, with null pointers and handles the driver refuses: each writes
// one record of its id whose length follows its layout. Tokens: b u32, q u64, L a null list or
// block (pointer and count), S a string's pointer and length, 1 one character, C the
// configuration list of an unknown configuration (EGL_NONE alone), G a framebuffer grab
// without pixels.
TEST(EglRecords, EveryEntryWritesItsLayout) {
  const Egl& e = Mesa();
  void* D = e.display;
  void* X = reinterpret_cast<void*>(0x10);  // no object of the driver
  void* K = X;                              // no configuration
  // The layout describes what follows the leading error code. The call is kept as a closure so
  // that the loop can note the end of the trace just before it runs the call.
  struct Row {
    uint16_t id;
    const char* layout;
    std::function<void()> call;
  };
  // The rows for eglInitialize and eglTerminate use X in place of D. The shared display therefore
  // stays initialised for the rows after them and for the later tests.
  const Row rows[] = {
      {1001, "bqLqbq", [&] { egl::chooseConfig(D, nullptr, nullptr, 0, nullptr); }},
      {1002, "bqqq", [&] { egl::copyBuffers(D, X, nullptr); }},
      {1003, "qqqqLC", [&] { egl::createContext(D, K, nullptr, nullptr); }},
      {1004, "qqqLC", [&] { egl::createPbufferSurface(D, K, nullptr); }},
      {1005, "qqqqbLC", [&] { egl::createPixmapSurface(D, K, nullptr, nullptr); }},
      {1006, "qqqqbbLC", [&] { egl::createWindowSurface(D, K, nullptr, nullptr); }},
      {1007, "bqq", [&] { egl::destroyContext(D, X); }},
      {1008, "bqq", [&] { egl::destroySurface(D, X); }},
      {1009, "bqqbL", [&] { egl::getConfigAttrib(D, K, EGL_RED_SIZE, nullptr); }},
      {1010, "bqLbL", [&] { egl::getConfigs(D, nullptr, 0, nullptr); }},
      {1011, "q", [&] { egl::getCurrentContext(); }},
      {1012, "q", [&] { egl::getCurrentDisplay(); }},
      {1013, "qb", [&] { egl::getCurrentSurface(EGL_DRAW); }},
      {1014, "qq", [&] { egl::getDisplay(0); }},
      {1015, "b", [&] { egl::getError(); }},
      {1016, "qS1", [&] { egl::getProcAddress("x"); }},
      {1017, "bqLL", [&] { egl::initialize(X, nullptr, nullptr); }},
      {1018, "bqqqq", [&] { egl::makeCurrent(D, nullptr, nullptr, nullptr); }},
      {1019, "bqqbL", [&] { egl::queryContext(D, X, EGL_CONFIG_ID, nullptr); }},
      {1020, "Sqb", [&] { egl::queryString(X, EGL_VENDOR); }},
      {1021, "bqqbL", [&] { egl::querySurface(D, X, EGL_WIDTH, nullptr); }},
      {1022, "bqqbG", [&] { egl::swapBuffers(D, X); }},
      {1023, "bq", [&] { egl::terminate(X); }},
      {1024, "b", [&] { egl::waitGL(); }},
      {1025, "bb", [&] { egl::waitNative(EGL_CORE_NATIVE_ENGINE); }},
      {1026, "bqqb", [&] { egl::bindTexImage(D, X, EGL_BACK_BUFFER); }},
      {1027, "bqqb", [&] { egl::releaseTexImage(D, X, EGL_BACK_BUFFER); }},
      {1028, "bqqbb", [&] { egl::surfaceAttrib(D, X, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED); }},
      {1029, "bqb", [&] { egl::swapInterval(X, 1); }},
      {1030, "bb", [&] { egl::bindAPI(EGL_OPENGL_ES_API); }},
      {1031, "qqbqqLC", [&] { egl::createPbufferFromClientBuffer(D, EGL_OPENVG_IMAGE, nullptr, K, nullptr); }},
      {1032, "b", [&] { egl::queryAPI(); }},
      {1033, "b", [&] { egl::releaseThread(); }},
      {1034, "b", [&] { egl::waitClient(); }},
      {1035, "qqbL", [&] { egl::createSync(X, EGL_SYNC_FENCE, nullptr); }},
      {1036, "bqq", [&] { egl::destroySync(D, X); }},
      {1037, "bqqbq", [&] { egl::clientWaitSync(D, X, 0, 0); }},
      {1038, "bqqbq", [&] { egl::getSyncAttrib(D, X, EGL_SYNC_STATUS, nullptr); }},
      {1039, "qqqbqL", [&] { egl::createImage(X, nullptr, EGL_GL_TEXTURE_2D, nullptr, nullptr); }},
      {1040, "bqq", [&] { egl::destroyImage(D, X); }},
      {1041, "qbqL", [&] { egl::getPlatformDisplay(0x1234, nullptr, nullptr); }},
      {1042, "qqqqbbLC", [&] { egl::createPlatformWindowSurface(D, K, nullptr, nullptr); }},
      {1043, "qqqqbLC", [&] { egl::createPlatformPixmapSurface(D, K, nullptr, nullptr); }},
      {1044, "bqqb", [&] { egl::waitSync(D, X, 0); }},
      {1100, "bqqbbbb", [&] { egl::setSwapRectangleANDROID(D, X, 1, 2, 3, 4); }},
      {1101, "qqq", [&] { egl::getRenderBufferANDROID(D, X); }},
      {1102, "bqqL", [&] { egl::lockSurfaceKHR(D, X, nullptr); }},
      {1103, "bqq", [&] { egl::unlockSurfaceKHR(D, X); }},
      {1104, "qqqbqL", [&] { egl::createImageKHR(X, nullptr, EGL_GL_TEXTURE_2D, nullptr, nullptr); }},
      {1105, "bqq", [&] { egl::destroyImageKHR(D, X); }},
      {1106, "qqbL", [&] { egl::createSyncKHR(X, EGL_SYNC_FENCE, nullptr); }},
      {1107, "bqq", [&] { egl::destroySyncKHR(D, X); }},
      {1108, "bqqbq", [&] { egl::clientWaitSyncKHR(D, X, 0, 0); }},
      {1109, "bqqb", [&] { egl::signalSyncKHR(D, X, EGL_SIGNALED); }},
      {1110, "bqqbq", [&] { egl::getSyncAttribKHR(D, X, EGL_SYNC_STATUS, nullptr); }},
      {1111, "qqq", [&] { egl::setBlobCacheFuncsANDROID(X, nullptr, nullptr); }},
      {1114, "bqq", [&] { egl::dupNativeFenceFDANDROID(D, X); }},
      {1115, "bqqb", [&] { egl::waitSyncANDROID(D, X, 0); }},
      {1116, "bqqb", [&] { egl::waitSyncKHR(D, X, 0); }},
      {1117, "b", [&] { egl::hibernateProcessQEL(); }},
      {1118, "b", [&] { egl::awakenProcessQEL(); }},
      {1119, "bqqLbbG", [&] { egl::swapBuffersWithDamageEXT(D, X, nullptr, 0); }},
      {1120, "bqqqq", [&] { egl::imageDumpCallbackQEL(D, X, nullptr, nullptr); }},
      {1121, "qbqL", [&] { egl::getPlatformDisplayEXT(0x1234, nullptr, nullptr); }},
      {1122, "qqqqbbLC", [&] { egl::createPlatformWindowSurfaceEXT(D, K, nullptr, nullptr); }},
      {1123, "qqqqbLC", [&] { egl::createPlatformPixmapSurfaceEXT(D, K, nullptr, nullptr); }},
  };
  // 44 rows for the ids 1001 to 1044 and 22 for those from 1100 on. A new entry needs a row here
  // and a new total; the set below catches an id that is used twice.
  ASSERT_EQ(66u, sizeof rows / sizeof rows[0]);
  std::set<uint16_t> ids;
  Phase phase(Phase::Recording);
  testing::internal::CaptureStdout();  // the unknown configuration's attribute queries report
  for (const Row& row : rows) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    // A new tail for each row starts at the present end of the trace, so records() returns what
    // this one call wrote and nothing of the rows before it.
    TraceTail tail;
    row.call();
    auto records = tail.records();
    ASSERT_EQ(1u, records.size()) << row.id;
    EXPECT_EQ(row.id, records[0].id);
    // Row 1009, "bqqbL", for example, comes to 4 + 4 + 8 + 8 + 4 + 12 = 40 bytes.
    size_t length = 4;  // the error
    for (const char* t = row.layout; *t; ++t) {
      switch (*t) {
        case 'b': length += 4; break;
        case 'q': length += 8; break;
        case 'L': case 'S': length += 12; break;
        // Eight bytes of pointer, four of count and four for the lone EGL_NONE. Row 1004, "qqqLC",
        // thus comes to 4 + 24 + 12 + 16 = 56 bytes.
        case 'C': length += 16; break;
        case 'G': length += 20; break;
        case '1': length += 1; break;
      }
    }
    EXPECT_EQ(length, records[0].payload.size()) << "call " << row.id << " layout " << row.layout;
    // Where a layout has a configuration list, that list stands last, so its terminator must be
    // the final four bytes of the payload. They are copied out because they need not be aligned
    // for an int.
    if (row.layout[std::strlen(row.layout) - 1] == 'C') {
      const std::vector<uint8_t>& bytes = records[0].payload;
      ASSERT_GE(bytes.size(), 4u);
      int32_t last;
      std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
      EXPECT_EQ(EGL_NONE, last) << row.id;
    }
  }
  testing::internal::GetCapturedStdout();
}

// --- the model ---------------------------------------------------------------------------

TEST(EglModel, DisplayFollowsInitializeAndTerminate) {
  const Egl& e = Mesa();
  Phase phase(Phase::Tracking);
  // The pointer is used across a second initialisation and a terminate. This works because the
  // tracker keeps one Display object for the handle, which the equality checks below confirm.
  egl::Display* d = DisplayModel();
  ASSERT_NE(nullptr, d);
  EXPECT_TRUE(d->isInitialised());
  EXPECT_EQ(e.display, d->handle);

  // The flags are those of the driver's string, read as plain words.
  const char* list = EglHost()->eglQueryString(e.display, EGL_EXTENSIONS);
  // A null string from the driver counts as an empty list. Splitting at white space compares whole
  // names, so an extension whose name merely begins with another one is not mistaken for it.
  std::istringstream words(list ? list : "");
  std::set<std::string> names;
  for (std::string w; words >> w;) names.insert(w);
  for (unsigned i = 0; i < EGLDisplayExtensions::count; ++i) {
    EXPECT_EQ(names.count(EGLDisplayExtensions::name(i)) != 0, *d->extensions.flag(i)) << EGLDisplayExtensions::name(i);
  }
  EXPECT_TRUE(d->extensions.KHR_fence_sync);
  // The client extensions were read when the tracker was built.
  EXPECT_TRUE(Model().clientExtensions.initialised);
  EXPECT_TRUE(Model().clientExtensions.EXT_platform_base);

  void* context = Context(2);
  void* surface = Pbuffer();
  ASSERT_NE(nullptr, d->getContext(context));
  ASSERT_NE(nullptr, d->getSurface(surface));

  ASSERT_EQ(EGL_TRUE, egl::initialize(e.display, nullptr, nullptr));
  EXPECT_EQ(d, DisplayModel()) << "a second eglInitialize keeps the model";
  EXPECT_NE(nullptr, d->getContext(context));

  ASSERT_EQ(EGL_TRUE, egl::terminate(e.display));
  EXPECT_EQ(d, DisplayModel()) << "eglTerminate empties the model and keeps it";
  EXPECT_FALSE(d->isInitialised());
  EXPECT_TRUE(d->contexts.empty());
  EXPECT_TRUE(d->pbufferSurfaces.empty());
  // The context and the surface went with the terminate and need no destroy calls. The fresh
  // initialisation must bring the same model object back to life without any of the old contexts.
  Initialise();
  EXPECT_TRUE(d->isInitialised());
  EXPECT_TRUE(d->contexts.empty());
}

TEST(EglModel, ContextsOfAShareGroupShareOneResourceSet) {
  const Egl& e = Mesa();
  Phase phase(Phase::Tracking);
  egl::Display* d = DisplayModel();
  // Two groups and two loners arise here: root with shared, es1Root with es1Shared, while alone
  // names no share context and es1OnEs3 names one of the other kind.
  void* root = Context(3);
  void* shared = Context(2, root);
  void* alone = Context(2);
  void* es1Root = Context(0);
  void* es1Shared = egl::createContext(e.display, e.config, es1Root, nullptr);
  void* es1OnEs3 = egl::createContext(e.display, e.config, root, nullptr);  // other tracker kind
  for (void* c : {root, shared, alone, es1Root, es1Shared, es1OnEs3}) ASSERT_NE(nullptr, c);

  egl::Context* r = d->getContext(root);
  egl::Context* s = d->getContext(shared);
  egl::Context* a = d->getContext(alone);
  ASSERT_TRUE(r && s && a && r->es2State && s->es2State && a->es2State);
  EXPECT_EQ(r->es2State->resources().get(), s->es2State->resources().get());
  // es1OnEs3 already exists at this point and named root as its share context, so a count of 2
  // also shows that it took no reference to root's set.
  EXPECT_EQ(2, r->es2State->resources().useCount());
  EXPECT_NE(nullptr, a->es2State->resources().get());
  EXPECT_NE(r->es2State->resources().get(), a->es2State->resources().get());
  EXPECT_EQ(1, a->es2State->resources().useCount());

  egl::Context* e1 = d->getContext(es1Root);
  egl::Context* e2 = d->getContext(es1Shared);
  egl::Context* e3 = d->getContext(es1OnEs3);
  ASSERT_TRUE(e1 && e2 && e3 && e1->es1State && e2->es1State && e3->es1State);
  EXPECT_EQ(1u, e1->api);
  EXPECT_EQ(e1->es1State->m_resources.get(), e2->es1State->m_resources.get());
  EXPECT_EQ(2, e1->es1State->m_resources.useCount());
  // An OpenGL ES 1 context cannot use the resource set of an OpenGL ES 2 model. It gets a set of
  // its own with a count of 1, although the driver accepted root as its share context.
  EXPECT_NE(nullptr, e3->es1State->m_resources.get());
  EXPECT_EQ(1, e3->es1State->m_resources.useCount());

  // Leaving the group drops one reference; the set goes with the last one.
  ASSERT_EQ(EGL_TRUE, egl::destroyContext(e.display, shared));
  EXPECT_EQ(nullptr, d->getContext(shared));
  EXPECT_EQ(1, r->es2State->resources().useCount());
  for (void* c : {root, alone, es1Root, es1Shared, es1OnEs3}) egl::destroyContext(e.display, c);
}

TEST(EglModel, ObjectsDestroyedWhileBoundWaitForTheReleasingMakeCurrent) {
  const Egl& e = Mesa();
  Phase phase(Phase::Tracking);
  egl::Display* d = DisplayModel();
  void* context = Context(2);
  void* draw = Pbuffer(8, 8);
  void* read = Pbuffer(4, 4);
  void* both = Pbuffer(2, 2);
  void* other = Context(2);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, draw, read, context));
  egl::Context* model = d->getContext(context);
  ASSERT_NE(nullptr, model);
  // boundCount counts bindings, not threads or contexts: the draw surface and the read surface are
  // different objects here, so each has one.
  EXPECT_EQ(1u, d->getSurface(draw)->boundCount);
  EXPECT_EQ(1u, d->getSurface(read)->boundCount);

  ASSERT_EQ(EGL_TRUE, egl::destroyContext(e.display, context));
  ASSERT_EQ(EGL_TRUE, egl::destroySurface(e.display, draw));
  ASSERT_EQ(EGL_TRUE, egl::destroySurface(e.display, read));
  // A destroyed object that is still bound stays reachable by its handle and is only marked,
  // because the thread goes on using it until the next make-current.
  EXPECT_EQ(model, d->getContext(context)) << "still current: kept";
  EXPECT_TRUE(model->destroyPending);
  EXPECT_TRUE(d->getSurface(draw) && d->getSurface(draw)->destroyPending);
  EXPECT_TRUE(d->getSurface(read) && d->getSurface(read)->destroyPending);
  EXPECT_EQ(model, Model().getCurrentContext());

  // Releasing them (here by making another context current) deletes them.
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, both, both, other));
  // The object behind model is gone from here on, so the pointer must not be read again. The
  // checks look objects up by handle instead.
  EXPECT_EQ(nullptr, d->getContext(context));
  EXPECT_EQ(nullptr, d->getSurface(draw));
  EXPECT_EQ(nullptr, d->getSurface(read));
  // One surface in both roles holds two bindings, so it may be deleted only when the count has
  // fallen from 2 to 0.
  EXPECT_EQ(2u, d->getSurface(both)->boundCount);

  // A surface that is both draw and read surface waits for both bindings to go.
  ASSERT_EQ(EGL_TRUE, egl::destroySurface(e.display, both));
  EXPECT_NE(nullptr, d->getSurface(both));
  // Keeps the context and drops the surfaces alone. Both bindings of the surface go in this one
  // call, and with them its model.
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, nullptr, nullptr, other));
  EXPECT_EQ(nullptr, d->getSurface(both));

  // Destroyed while not current: deleted at once.
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, nullptr, nullptr, nullptr));
  ASSERT_EQ(EGL_TRUE, egl::destroyContext(e.display, other));
  EXPECT_EQ(nullptr, d->getContext(other));
  EXPECT_EQ(nullptr, Model().getCurrentContext());
}

// eglTerminate leaves current objects alive in the driver until they are released; the model
// keeps them for the threads that have them current, and deletes them at that release.
TEST(EglModel, TerminateKeepsObjectsOtherThreadsHaveCurrentUntilTheyRelease) {
  const Egl& e = Mesa();
  Phase phase(Phase::Tracking);
  egl::Display* d = DisplayModel();
  void* mine = Context(2);
  void* mySurface = Pbuffer(8, 8);
  void* theirs = Context(0);
  void* theirSurface = Pbuffer(4, 4);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, mySurface, mySurface, mine));

  // The two threads take turns by this number: at 1 the other thread has its context current, at 2
  // this thread has terminated the display and checked its own context, at 3 the other thread has
  // released. Each side waits for the value the other one sets, so the terminate falls between
  // bind and release.
  std::atomic<int> step{0};
  // The other thread collects its failures here, and the test looks at them after the join, when
  // no further write can come.
  std::atomic<bool> ok{true};
  std::thread other([&] {
    if (egl::makeCurrent(e.display, theirSurface, theirSurface, theirs) != EGL_TRUE) ok = false;
    step = 1;
    while (step != 2) std::this_thread::yield();
    // After the other thread's eglTerminate: the model is still there to read.
    egl::Context* current = Model().getCurrentContext();
    if (!current || current->handle != theirs || current->es1State == nullptr) ok = false;
    current->es1State->m_viewport[0] = 1;  // writable, not freed
    // Releasing the thread unbinds its context, and that deletes the model kept for it. The
    // pointer current must not be used after this line.
    egl::releaseThread();
    if (Model().getCurrentContext() != nullptr) ok = false;
    step = 3;
  });
  while (step != 1) std::this_thread::yield();
  ASSERT_EQ(EGL_TRUE, egl::terminate(e.display));
  // The maps are empty although two contexts are still in use. From now on their models are
  // reached only as the current context of the thread that holds them.
  EXPECT_TRUE(d->contexts.empty());
  EXPECT_TRUE(d->pbufferSurfaces.empty());
  egl::Context* current = Model().getCurrentContext();
  ASSERT_NE(nullptr, current);
  EXPECT_EQ(mine, current->handle);
  EXPECT_TRUE(current->destroyPending);
  step = 2;
  while (step != 3) std::this_thread::yield();
  other.join();
  EXPECT_TRUE(ok);

  // Releasing this thread's context deletes its model (ASan reports a leak otherwise).
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, Model().getCurrentContext());
  Initialise();
}

TEST(EglModel, FirstMakeCurrentSeedsViewportAndScissorFromThePbuffersSize) {
  const Egl& e = Mesa();
  Phase phase(Phase::Tracking);
  egl::Display* d = DisplayModel();
  void* es2 = Context(2);
  void* es1 = Context(0);
  // Width and height differ, so values written in the wrong order would show. The surface is
  // larger than the default of Pbuffer, which keeps the expected numbers distinct from 16 by 16.
  void* surface = Pbuffer(32, 24);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, es2));
  const CEs2ContextState* s2 = d->getContext(es2)->es2State;
  EXPECT_EQ((std::vector<int32_t>{0, 0, 32, 24}), std::vector<int32_t>(s2->viewport, s2->viewport + 4));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 32, 24}), std::vector<int32_t>(s2->scissorBox, s2->scissorBox + 4));
  // The same surface is bound to a context that has not been current before, so the OpenGL ES 1
  // state must get the same box, {0, 0, 32, 24}, in its own fields.
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, es1));
  const CFFContextState* s1 = d->getContext(es1)->es1State;
  EXPECT_EQ((std::vector<int32_t>{0, 0, 32, 24}), std::vector<int32_t>(s1->m_viewport, s1->m_viewport + 4));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 32, 24}), std::vector<int32_t>(s1->m_scissorBox, s1->m_scissorBox + 4));
  // Without a draw surface nothing is seeded.
  void* bare = Context(2);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, nullptr, nullptr, bare));
  const CEs2ContextState* s3 = d->getContext(bare)->es2State;
  // Element 2 is the width. It was 32 for the contexts above and keeps its initial 0 here, because
  // there is no surface to take a size from.
  EXPECT_EQ(0, s3->viewport[2]);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, nullptr, nullptr, nullptr));
  for (void* c : {es2, es1, bare}) egl::destroyContext(e.display, c);
  egl::destroySurface(e.display, surface);
}

// A context is modelled by the version its driver gave it, read at its first make-current without
// leaving the driver an error: Mesa gives a request of 2 or 3, with a minor version or without,
// more than the request alone says. Until then the context has the API of its request; OpenGL
// ES 1 stays OpenGL ES 1.
TEST(EglModel, AContextIsModelledByTheVersionItsDriverGaveIt) {
  const Egl& e = Mesa();
  Phase phase(Phase::Tracking);
  void* surface = Pbuffer();
  const int kMajor = EGL_CONTEXT_MAJOR_VERSION, kMinor = EGL_CONTEXT_MINOR_VERSION;
  const struct {
    std::vector<int> attribs;
    // This is the model's API number and not a version: 1, 2 and 3 stand for OpenGL ES 1, 2 and 3,
    // while 3.1 is 4 and 3.2 is 5.
    unsigned requested;
  } cases[] = {
      {{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}, 2}, {{EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE}, 3},
      {{kMajor, 3, kMinor, 1, EGL_NONE}, 4},          {{kMajor, 3, kMinor, 2, EGL_NONE}, 5},
      {{EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    void* context = egl::createContext(e.display, e.config, nullptr, c.attribs.data());
    ASSERT_NE(nullptr, context);
    const egl::Context* model = DisplayModel()->getContext(context);
    ASSERT_NE(nullptr, model);
    // Must be checked before the make-current below, which may raise the number to what the driver
    // really provides.
    EXPECT_EQ(c.requested, model->api);
    ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
    if (c.requested == 1) {
      EXPECT_EQ(1u, model->api);
    } else {
      // Asks the driver through the host table, which needs the context to be current on this
      // thread. The expected number is then derived from the driver's own text and not from the
      // request.
      const char* version = reinterpret_cast<const char*>(PPHost()->glGetString(GL_VERSION));
      ASSERT_NE(nullptr, version);
      EXPECT_EQ(egl::apiOfVersionString(version), model->api) << version;
      EXPECT_EQ(model->api, model->es2State->getAPI());
      // Even the request for version 2 has to end at 4 or above, which is OpenGL ES 3.1 or later.
      // This holds for a driver that grants more than was asked, so another driver could fail
      // here.
      EXPECT_GE(model->api, 4u) << version;
      EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), PPHost()->glGetError());
    }
    // Unbinding first lets destroyContext delete the model at once, and the next case starts
    // without a current context.
    ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, nullptr, nullptr, nullptr));
    egl::destroyContext(e.display, context);
  }
  egl::destroySurface(e.display, surface);
}

TEST(EglModel, BindApiAndSwapIntervalAreKeptPerThread) {
  const Egl& e = Mesa();
  Phase phase(Phase::Tracking);
  void* context = Context(2);
  void* surface = Pbuffer();
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));
  // EGL applies the interval to the draw surface of the calling thread's current context, so the
  // make-current above has to come first. The model accordingly stores the number with the
  // surface.
  ASSERT_EQ(EGL_TRUE, egl::swapInterval(e.display, 0));
  EXPECT_EQ(0, DisplayModel()->getSurface(surface)->swapInterval);
  ASSERT_EQ(EGL_TRUE, egl::surfaceAttrib(e.display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_DESTROYED));
  // at() throws when the attribute was never stored, so a missing entry fails the test as well as
  // a wrong value does.
  EXPECT_EQ(EGL_BUFFER_DESTROYED, DisplayModel()->getSurface(surface)->surfaceAttributes.at(EGL_SWAP_BEHAVIOR));
  uint32_t otherApi = 0;
  // The state has to be read on the new thread itself, since getThreadState returns the caller's
  // own. That thread has bound no API, so it shows the starting value, which in EGL is OpenGL ES.
  std::thread([&] { otherApi = Model().getThreadState()->api; }).join();
  EXPECT_EQ(static_cast<uint32_t>(EGL_OPENGL_ES_API), otherApi);
  EXPECT_EQ(static_cast<uint32_t>(EGL_OPENGL_ES_API), DisplayModel()->getContext(context)->boundApi);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, nullptr, nullptr, nullptr));
  egl::destroyContext(e.display, context);
  egl::destroySurface(e.display, surface);
}

// Pass-through calls the driver only: the thread's kept error, the model and the trace stay
// as they were, and eglGetError is the driver's own.
TEST(EglPassThrough, RecordsAndTracksNothing) {
  const Egl& e = Mesa();
  Phase phase(Phase::Recording);
  TraceTail tail;
  const size_t contextsBefore = DisplayModel()->contexts.size();
  // The mode is changed after the tail and the context count were taken, so both describe the
  // state before it. Until the mode is back at 2 the test uses EXPECT and no ASSERT: an early
  // return would leave the later tests in mode 0.
  CTraceConfig::getData()->m_mode = 0;
  void* context = Context(2);
  EXPECT_NE(nullptr, context);
  EXPECT_EQ(EGL_FALSE, egl::makeCurrent(e.display, nullptr, nullptr, reinterpret_cast<void*>(0x4)));
  EXPECT_EQ(EGL_BAD_CONTEXT, egl::getError());
  EXPECT_EQ(EGL_SUCCESS, egl::getError());
  EXPECT_EQ(EGL_TRUE, egl::destroyContext(e.display, context));
  CTraceConfig::getData()->m_mode = 2;
  EXPECT_TRUE(tail.records().empty());
  EXPECT_EQ(contextsBefore, DisplayModel()->contexts.size());
  // The failing make-current above must not have reached the error the library keeps for this
  // thread, so EGL_SUCCESS is expected here although the driver had reported EGL_BAD_CONTEXT.
  EXPECT_EQ(EGL_SUCCESS, Model().getError());
}

// Profile mode calls the driver and keeps the thread's error; it records and tracks nothing.
TEST(EglProfileMode, CallsTheDriverAndKeepsOnlyTheError) {
  const Egl& e = Mesa();
  Phase phase(Phase::Tracking);
  TraceTail tail;
  const size_t contextsBefore = DisplayModel()->contexts.size();
  CTraceConfig::getData()->m_mode = 1;
  void* context = Context(2);
  EXPECT_NE(nullptr, context);
  EXPECT_EQ(EGL_FALSE, egl::makeCurrent(e.display, nullptr, nullptr, reinterpret_cast<void*>(0x4)));
  // Taken while mode 1 is in force and before egl::getError, whose first call hands the code out
  // and leaves EGL_SUCCESS for the second. In mode 0 the same failure does not reach this kept
  // error.
  const int kept = Model().getError();
  EXPECT_EQ(EGL_BAD_CONTEXT, egl::getError());
  EXPECT_EQ(EGL_SUCCESS, egl::getError());
  EXPECT_EQ(EGL_TRUE, egl::destroyContext(e.display, context));
  CTraceConfig::getData()->m_mode = 2;
  EXPECT_EQ(EGL_BAD_CONTEXT, kept);
  EXPECT_TRUE(tail.records().empty());
  EXPECT_EQ(contextsBefore, DisplayModel()->contexts.size());
}

// --- many threads, many contexts ---------------------------------------------------------

// Threads create, share, make current and destroy contexts and surfaces at once, in both
// phases. Each thread must find its own context as the current one, with the share group's
// resource set, and nothing may be freed while in use (run under ASan).
TEST(EglThreads, ContextsOnManyThreads) {
  const Egl& e = Mesa();
  for (Phase::Kind kind : {Phase::Tracking, Phase::Recording}) {
    Phase phase(kind);
    // Taken before the root context is created, so the trace will hold one creation more than the
    // workers count.
    TraceTail tail;
    void* root = Context(2);
    ASSERT_NE(nullptr, root);
    egl::Context* rootModel = DisplayModel()->getContext(root);
    ASSERT_NE(nullptr, rootModel);
    // The workers compare addresses with this one. It stays valid throughout, because root itself
    // holds a reference until the end of the loop body.
    const auto* rootSet = rootModel->es2State->resources().get();

    constexpr int kThreads = 4, kRounds = 8;
    // The workers count their failures in place of asserting, because a failed assertion would
    // only leave the lambda and not the test.
    std::atomic<int> failures{0};
    std::atomic<int> calls{0};
    std::atomic<int> madeCurrent{0};  // contexts made current for the first time
    auto worker = [&](int index) {
      for (int round = 0; round < kRounds; ++round) {
        // Mixes the kinds differently on each thread. Thread 0 makes OpenGL ES 1 contexts in
        // rounds 0, 3 and 6, shares with root in rounds 2 and 4, and makes unshared OpenGL ES 2
        // contexts in rounds 1, 5 and 7.
        const bool es1 = (index + round) % 3 == 0;
        const bool share = !es1 && round % 2 == 0;
        void* context = Context(es1 ? 0 : 2, share ? root : nullptr);
        void* surface = Pbuffer(8 + index, 8 + round);
        // Counts the library calls that must each leave one record. A full round makes 2
        // creations, 1 make-current, 2 destroys, 1 release and 1 eglGetError, which is 7; four
        // threads with eight rounds give 224. A call added to the loop must be counted too.
        calls += 2;
        if (!context || !surface) {
          ++failures;
          continue;
        }
        if (egl::makeCurrent(e.display, surface, surface, context) != EGL_TRUE) ++failures;
        ++calls;
        // Each round makes a new context, so each of these is a first make-current: 4 * 8 = 32 in
        // all.
        ++madeCurrent;
        egl::Context* current = Model().getCurrentContext();
        if (!current || current->handle != context || !current->current) {
          ++failures;
        } else if (es1 ? !current->es1State : !current->es2State) {
          ++failures;
        } else if (share && current->es2State->resources().get() != rootSet) {
          ++failures;
        }
        // Destroyed while current: both wait for this thread's release.
        egl::destroyContext(e.display, context);
        egl::destroySurface(e.display, surface);
        calls += 2;
        // The destroys only marked the context, so the same model must still be current. The
        // release in the next line deletes it, and current is not read after that.
        if (Model().getCurrentContext() != current) ++failures;
        if (egl::makeCurrent(e.display, nullptr, nullptr, nullptr) != EGL_TRUE) ++failures;
        ++calls;
        if (egl::getError() != EGL_SUCCESS) ++failures;
        ++calls;
      }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    // Meanwhile this thread looks things up in the maps the workers change.
    for (int i = 0; i < 200; ++i) {
      if (DisplayModel()->getContext(root) != rootModel) ++failures;
      // The handle belongs to no surface and the result does not matter. The lookup is there to
      // walk the map while the workers insert and erase.
      DisplayModel()->getSurface(reinterpret_cast<void*>(0x10));
      std::this_thread::yield();
    }
    // The workers refer to local variables of this loop body, so they have to end before it does.
    // Their counters are final only after the join as well.
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, failures) << (kind == Phase::Tracking ? "tracking" : "recording");

    if (kind == Phase::Tracking) {
      // Only the root is left in the model.
      EXPECT_EQ(rootModel, DisplayModel()->getContext(root));
      // All sharing contexts have gone with their threads, so the set is back to the one reference
      // of root.
      EXPECT_EQ(1, rootSet ? rootModel->es2State->resources().useCount() : 0);
      EXPECT_TRUE(tail.records().empty());
    } else {
      // Every call of every thread is in the trace, each record whole, and the root's creation;
      // each context's first make-current is followed by its context information record.
      const size_t information = tail.records(1502).size();
      // The information records are not calls and are taken off first. With 224 counted calls and
      // the creation of root, 257 records less 32 leave 225.
      EXPECT_EQ(calls.load() + 1, static_cast<int>(tail.records().size() - information));
      EXPECT_EQ(static_cast<size_t>(madeCurrent.load()), information);
    }
    // The last step of each pass, after the counts were compared, so its own record does not
    // disturb them and the next pass starts with a new root.
    egl::destroyContext(e.display, root);
  }
}

}  // namespace
