// The state snapshot of a late-started trace, in-process on Mesa through the vendor EGL
// stand-in (window and pixmap surfaces): the EGL model written between the two brackets, each
// further thread's bindings, and the snapshot's hold on other threads: their driver calls wait,
// their records follow the closing bracket, and nothing of theirs is lost.
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "trace/egl/EglHost.h"
#include "EglTestSupport.h"
#include "FakeEglMesa.h"
#include "OSFuncs.h"
#include "TraceConfig.h"
#include "TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/Records.h"
#include "trace/egl/Tracker.h"
#include "trace/gles1/Es1ContextState.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

using egltest::Payload;
using egltest::Phase;
using egltest::TraceTail;
using egltest::U64;
using moxtest::ByteCursor;
using moxtest::TraceRecord;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA);

constexpr uint16_t kThreadSwitch = 1, kBracket = 2;
constexpr uint16_t kCreateContext = 1003, kCreatePbuffer = 1004, kCreatePixmap = 1005, kCreateWindow = 1006;
constexpr uint16_t kInitialize = 1017, kMakeCurrent = 1018, kSwapInterval = 1029, kBindApi = 1030;
constexpr uint16_t kClearColor = 2017, kClear = 2016, kReadPixels = 2093, kTexImage2D = 2106;
constexpr uint16_t kColor4f = 3018, kTranslatef = 3141;

template <class F>
F Control(const char* name) {
  return egltest::FakeControl<F>(MOXFAKE_EGL_MESA, name);
}

struct Egl {
  void* display = nullptr;
  void* config = nullptr;
};

// A configuration of pbuffers for the contexts of `renderable` (an EGL_RENDERABLE_TYPE bit).
Egl initialise(int renderable = EGL_OPENGL_ES3_BIT) {
  Egl e;
  e.display = egl::getDisplay(0);
  EXPECT_EQ(EGL_TRUE, egl::initialize(e.display, nullptr, nullptr));
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable,
                         EGL_RED_SIZE,     8,               EGL_ALPHA_SIZE,      8,
                         EGL_NONE};
  int n = 0;
  EXPECT_EQ(EGL_TRUE, egl::chooseConfig(e.display, attribs, &e.config, 1, &n));
  return e;
}

void* pbuffer(const Egl& e, int size) {
  const int attribs[] = {EGL_WIDTH, size, EGL_HEIGHT, size, EGL_NONE};
  return egl::createPbufferSurface(e.display, e.config, attribs);
}

const int kEs3[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
const int kEs1[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};

// The thread a record belongs to: the last thread switch before it (this thread before any).
uint64_t threadOf(const std::vector<TraceRecord>& records, size_t index) {
  uint64_t current = OS::getThreadId();
  for (size_t i = 0; i <= index && i < records.size(); ++i) {
    if (records[i].id == kThreadSwitch) {
      ByteCursor c(records[i].payload);
      current = c.u64();
    }
  }
  return current;
}

// Whether a record in [from, to) belongs to a thread other than the given one.
bool foreign(const std::vector<TraceRecord>& records, size_t from, size_t to, uint64_t thread) {
  for (size_t i = from; i < to && i < records.size(); ++i) {
    if (records[i].id != kThreadSwitch && threadOf(records, i) != thread) return true;
  }
  return false;
}

// Index of the n-th record with this id (n from 0), or the record count.
size_t nth(const std::vector<TraceRecord>& records, uint16_t id, size_t n) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].id == id && n-- == 0) return i;
  }
  return records.size();
}

std::vector<uint16_t> idsBetween(const std::vector<TraceRecord>& records, size_t from, size_t to) {
  std::vector<uint16_t> ids;
  for (size_t i = from; i < to && i < records.size(); ++i) {
    if (records[i].id != kThreadSwitch) ids.push_back(records[i].id);
  }
  return ids;
}

// A record's payload after its handle-like first fields, for comparing a snapshot record with
// the live one: the lists as counts and entries, the list addresses left out.
struct SLists {
  std::vector<int32_t> attributes;
  std::vector<int32_t> configuration;
};

SLists readLists(Payload& p) {
  SLists out;
  out.attributes = egltest::AsInts(p.block(4).bytes);
  out.configuration = egltest::AsInts(p.block(4).bytes);
  return out;
}

// ---------------------------------------------------------------------------------------------

// A process whose threads never touched EGL: its snapshot is the thread's bound API alone.
TEST(EglSnapshot, WithoutADisplayOnlyTheThreadsApiLiesBetweenTheBrackets) {
  TraceTail tail;
  CTraceRecordManager::Instance()->saveState();
  const std::vector<TraceRecord> records = tail.allRecords();
  ASSERT_EQ((std::vector<uint16_t>{kBracket, kBindApi, kBracket}), idsBetween(records, 0, records.size()));
  Payload p(records[nth(records, kBindApi, 0)]);
  EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), p.u32());
  EXPECT_EQ(1u, p.u32());
  EXPECT_EQ(static_cast<uint32_t>(EGL_OPENGL_ES_API), p.u32());
  EXPECT_TRUE(p.ok() && p.atEnd());
}

// Contexts A (current on a window) and B (never current), a pbuffer and a pixmap; recording
// starts three frames later. Between the brackets: the display's eglInitialize, the contexts
// by handle (A with its make-current without surfaces), the window, pixmap and pbuffer, then
// this thread's bindings; the frame's own call after the closing bracket.
TEST(EglSnapshot, TheModelIsWrittenBetweenTheBracketsWhenRecordingStarts) {
  const Egl e = initialise();
  const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  const int windowAttribs[] = {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_NONE};
  MoxFakeWindow window{32, 16};
  MoxFakeWindow pixmap{8, 8};
  void *a, *b;
  TraceTail live;
  {
    // Live records to compare with: a repeated eglInitialize without version pointers, the
    // contexts (tracked in every phase), a pbuffer of the same configuration.
    Phase recording(Phase::Recording);
    ASSERT_EQ(EGL_TRUE, egl::initialize(e.display, nullptr, nullptr));
    a = egl::createContext(e.display, e.config, nullptr, contextAttribs);
    b = egl::createContext(e.display, e.config, nullptr, contextAttribs);
    egl::destroySurface(e.display, pbuffer(e, 4));
  }
  const std::vector<TraceRecord> liveRecords = live.records();
  ASSERT_TRUE(a && b);

  Phase tracking(Phase::Tracking);
  void* w = egl::createWindowSurface(e.display, e.config, &window, windowAttribs);
  void* x = egl::createPixmapSurface(e.display, e.config, &pixmap, nullptr);
  void* p = pbuffer(e, 4);
  ASSERT_TRUE(w && x && p);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, w, w, a));
  ASSERT_EQ(EGL_TRUE, egl::swapInterval(e.display, 0));
  // The pixmap's configuration is read from the driver during the snapshot: a query that fails
  // there leaves the attribute out, and its error is not the application's.
  Control<MoxFakeFailAttributeFn>("moxfake_mesa_fail_attribute")(EGL_LEVEL);

  CTraceConfig::setStartFrame(CTraceConfig::getCurrentFrame() + 3);
  for (int i = 0; i < 3; ++i) egl::swapBuffers(e.display, w);
  TraceTail tail;
  gles::clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(EGL_SUCCESS, EglHost()->eglGetError()) << "the snapshot's own EGL error is left in the driver";
  Control<MoxFakeFailAttributeFn>("moxfake_mesa_fail_attribute")(0);

  const std::vector<TraceRecord> records = tail.allRecords();
  const size_t open = nth(records, kBracket, 0), close = nth(records, kBracket, 1);
  ASSERT_LT(close, records.size());
  void* lower = std::min(a, b);
  void* higher = std::max(a, b);
  std::vector<uint16_t> expected{kBracket, kInitialize, kCreateContext};
  if (lower == a) expected.push_back(kMakeCurrent);
  expected.push_back(kCreateContext);
  if (higher == a) expected.push_back(kMakeCurrent);
  expected.insert(expected.end(), {kCreateWindow, kCreatePixmap, kCreatePbuffer, kBindApi, kMakeCurrent,
                                   kSwapInterval, kBracket, kClear});
  // The OpenGL ES state A's make-current carries is the GL snapshot's (left out here).
  std::vector<uint16_t> egl = idsBetween(records, open, close);
  egl.erase(std::remove_if(egl.begin(), egl.end(), [](uint16_t id) { return id >= 2000; }), egl.end());
  const std::vector<uint16_t> after = idsBetween(records, close, records.size());
  egl.insert(egl.end(), after.begin(), after.end());
  EXPECT_EQ(expected, egl);
  EXPECT_FALSE(foreign(records, open, close, OS::getThreadId()));

  // eglInitialize as the live one without version pointers.
  EXPECT_EQ(liveRecords[nth(liveRecords, kInitialize, 0)].payload, records[nth(records, kInitialize, 0)].payload);
  // The contexts with the lists of their live records.
  for (size_t n = 0; n < 2; ++n) {
    void* handle = n == 0 ? lower : higher;
    Payload s(records[nth(records, kCreateContext, n)]);
    Payload l(liveRecords[nth(liveRecords, kCreateContext, handle == a ? 0 : 1)]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), s.u32());
    l.u32();
    EXPECT_EQ(U64(handle), s.u64());
    EXPECT_EQ(l.u64(), U64(handle));
    for (int field = 0; field < 3; ++field) EXPECT_EQ(l.u64(), s.u64()) << "display, config, share context";
    const SLists snapshotLists = readLists(s), liveLists = readLists(l);
    EXPECT_EQ(liveLists.attributes, snapshotLists.attributes);
    EXPECT_EQ(liveLists.configuration, snapshotLists.configuration);
    EXPECT_EQ(65u, snapshotLists.configuration.size());
    EXPECT_TRUE(s.ok() && s.atEnd());
  }
  {
    Payload m(records[nth(records, kMakeCurrent, 0)]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), m.u32());
    EXPECT_EQ(1u, m.u32());
    EXPECT_EQ(U64(e.display), m.u64());
    EXPECT_EQ(0u, m.u64());
    EXPECT_EQ(0u, m.u64());
    EXPECT_EQ(U64(a), m.u64());
    EXPECT_TRUE(m.ok() && m.atEnd());
  }
  const std::vector<int32_t> configList = [&] {
    Payload s(records[nth(records, kCreateContext, 0)]);
    s.u32();
    for (int i = 0; i < 4; ++i) s.u64();
    return readLists(s).configuration;
  }();
  {
    Payload s(records[nth(records, kCreateWindow, 0)]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), s.u32());
    EXPECT_EQ(U64(w), s.u64());
    EXPECT_EQ(U64(e.display), s.u64());
    EXPECT_EQ(U64(e.config), s.u64());
    EXPECT_EQ(U64(&window), s.u64());
    EXPECT_EQ(32u, s.u32());
    EXPECT_EQ(16u, s.u32());
    const SLists lists = readLists(s);
    EXPECT_EQ(std::vector<int32_t>(windowAttribs, windowAttribs + 3), lists.attributes);
    EXPECT_EQ(configList, lists.configuration);
    EXPECT_TRUE(s.ok() && s.atEnd());
  }
  {
    Payload s(records[nth(records, kCreatePixmap, 0)]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), s.u32());
    EXPECT_EQ(U64(x), s.u64());
    EXPECT_EQ(U64(e.display), s.u64());
    EXPECT_EQ(U64(e.config), s.u64());
    EXPECT_EQ(U64(&pixmap), s.u64());
    EXPECT_EQ(0u, s.u32());
    const SLists lists = readLists(s);
    EXPECT_TRUE(lists.attributes.empty());
    // Read from the driver now, EGL_LEVEL refused.
    EXPECT_EQ(63u, lists.configuration.size());
    for (size_t i = 0; i + 1 < lists.configuration.size(); i += 2) EXPECT_NE(EGL_LEVEL, lists.configuration[i]);
    EXPECT_TRUE(s.ok() && s.atEnd());
  }
  {
    Payload s(records[nth(records, kCreatePbuffer, 0)]);
    Payload l(liveRecords[nth(liveRecords, kCreatePbuffer, 0)]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), s.u32());
    l.u32();
    EXPECT_EQ(U64(p), s.u64());
    l.u64();
    EXPECT_EQ(l.u64(), s.u64());
    EXPECT_EQ(l.u64(), s.u64());
    const SLists snapshotLists = readLists(s), liveLists = readLists(l);
    EXPECT_EQ(liveLists.attributes, snapshotLists.attributes);
    EXPECT_EQ(liveLists.configuration, snapshotLists.configuration);
    EXPECT_TRUE(s.ok() && s.atEnd());
  }
  {
    Payload s(records[nth(records, kBindApi, 0)]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), s.u32());
    EXPECT_EQ(1u, s.u32());
    EXPECT_EQ(static_cast<uint32_t>(EGL_OPENGL_ES_API), s.u32());
  }
  {
    Payload s(records[nth(records, kMakeCurrent, 1)]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), s.u32());
    EXPECT_EQ(1u, s.u32());
    EXPECT_EQ(U64(e.display), s.u64());
    EXPECT_EQ(U64(w), s.u64());
    EXPECT_EQ(U64(w), s.u64());
    EXPECT_EQ(U64(a), s.u64());
  }
  {
    Payload s(records[nth(records, kSwapInterval, 0)]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), s.u32());
    EXPECT_EQ(1u, s.u32());
    EXPECT_EQ(U64(e.display), s.u64());
    EXPECT_EQ(0u, s.u32());
    EXPECT_TRUE(s.ok() && s.atEnd());
  }

  // The window grows: its size in the snapshot's record is raised once the trace is closed.
  window = {96, 40};
  egl::swapBuffers(e.display, w);
  CTraceRecordManager::Instance()->TraceClose(false);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(moxtest::TraceReader::readFile(egltest::TraceFilePath(), bytes));
  const uint64_t at = records[nth(records, kCreateWindow, 0)].offset + 4 + 2 + 4 + 24 + 8;
  ASSERT_LE(at + 8, bytes.size());
  uint32_t size[2] = {0, 0};
  std::memcpy(size, &bytes[at], 8);
  EXPECT_EQ(96u, size[0]);
  EXPECT_EQ(40u, size[1]);
}

// A player joins a share group only through a context it has already created, so every
// context's eglCreateContext follows that of the context it names, whatever the handles'
// order; a context whose share context is gone names the group's first context written.
// The model is built with handles chosen by the test, not where the allocator put them.
TEST(EglSnapshot, AContextIsWrittenAfterTheContextItSharesWith) {
  const Egl e = initialise();
  auto H = [](uintptr_t v) { return reinterpret_cast<void*>(v); };
  struct Create {
    uintptr_t handle, share;
  };
  struct Written {
    uintptr_t handle, share;
    bool operator==(const Written& o) const { return handle == o.handle && share == o.share; }
  };
  struct Case {
    const char* name;
    std::vector<Create> creates;  // in creation order
    std::vector<uintptr_t> destroyed;
    std::vector<Written> expected;
  };
  const Case cases[] = {
      {"sharing context at the lower handle", {{0x20, 0}, {0x10, 0x20}}, {}, {{0x20, 0}, {0x10, 0x20}}},
      {"already in order", {{0x10, 0}, {0x20, 0x10}}, {}, {{0x10, 0}, {0x20, 0x10}}},
      {"a chain of three, handles falling",
       {{0x30, 0}, {0x20, 0x30}, {0x10, 0x20}},
       {},
       {{0x30, 0}, {0x20, 0x30}, {0x10, 0x20}}},
      {"a chain beside a context of its own, which keeps its place",
       {{0x30, 0}, {0x05, 0}, {0x20, 0x30}, {0x10, 0x20}},
       {},
       {{0x05, 0}, {0x30, 0}, {0x20, 0x30}, {0x10, 0x20}}},
      {"the share context destroyed",
       {{0x30, 0}, {0x10, 0x30}, {0x20, 0x30}},
       {0x30},
       {{0x10, 0}, {0x20, 0x10}}},
      {"the share context destroyed in the middle of a chain",
       {{0x40, 0}, {0x30, 0x40}, {0x20, 0x30}, {0x10, 0x30}},
       {0x30},
       {{0x10, 0}, {0x20, 0x10}, {0x40, 0x10}}},
  };
  const int attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  egl::AttributeList<int> configAttributes;
  configAttributes.assign({EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    egl::Tracker tracker;
    egl::Initialize init{EGL_SUCCESS, EGL_TRUE, e.display, nullptr, nullptr};
    tracker.track(init);
    for (const Create& create : c.creates) {
      egl::CreateContext event{EGL_SUCCESS, H(create.handle), e.display, e.config, H(create.share), attribs,
                               configAttributes};
      tracker.track(event);
    }
    for (uintptr_t handle : c.destroyed) {
      egl::DestroyContext event{EGL_SUCCESS, EGL_TRUE, e.display, H(handle)};
      tracker.track(event);
    }
    egl::Display* display = tracker.getDisplay(e.display);
    ASSERT_NE(nullptr, display);
    Phase recording(Phase::Recording);
    TraceTail tail;
    display->write();
    std::vector<Written> written;
    for (const TraceRecord& r : tail.records()) {
      if (r.id != kCreateContext) continue;
      Payload p(r);
      p.u32();
      Written w{};
      w.handle = p.u64();
      p.u64();
      p.u64();
      w.share = p.u64();
      written.push_back(w);
    }
    ASSERT_EQ(c.expected.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
      EXPECT_EQ(c.expected[i].handle, written[i].handle) << "record " << i;
      EXPECT_EQ(c.expected[i].share, written[i].share) << "record " << i;
    }
  }
}

// Every further thread writes its own bindings once, between brackets, at its first saved call
// after the snapshot.
TEST(EglSnapshot, AnotherThreadWritesItsBindingsOnceAtItsFirstSavedCall) {
  const Egl e = initialise();
  Phase tracking(Phase::Tracking);
  void* surface = pbuffer(e, 8);
  void* context = egl::createContext(e.display, e.config, nullptr, kEs3);
  ASSERT_EQ(EGL_TRUE, egl::makeCurrent(e.display, surface, surface, context));

  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;
  auto waitFor = [&](int s) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return step >= s; });
  };
  auto advance = [&](int s) {
    std::lock_guard<std::mutex> lock(mutex);
    step = s;
    changed.notify_all();
  };
  void* otherSurface = nullptr;
  void* otherContext = nullptr;
  uint64_t otherThread = 0;
  std::thread other([&] {
    otherThread = OS::getThreadId();
    otherSurface = pbuffer(e, 4);
    otherContext = egl::createContext(e.display, e.config, nullptr, kEs3);
    egl::makeCurrent(e.display, otherSurface, otherSurface, otherContext);
    advance(1);
    waitFor(2);
    gles::clear(GL_COLOR_BUFFER_BIT);
    gles::clear(GL_COLOR_BUFFER_BIT);
    egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
  });
  waitFor(1);
  CTraceConfig::setStartFrame(CTraceConfig::getCurrentFrame() + 1);
  egl::swapBuffers(e.display, surface);
  TraceTail tail;
  gles::clear(GL_COLOR_BUFFER_BIT);  // the snapshot
  advance(2);
  other.join();

  // The snapshot and this thread's call, then the other thread's bindings and calls (its
  // release of the context included).
  const std::vector<TraceRecord> records = tail.allRecords();
  const size_t close = nth(records, kBracket, 1);
  const size_t theirs = nth(records, kBracket, 2);
  ASSERT_LT(theirs, records.size());
  EXPECT_EQ((std::vector<uint16_t>{kBracket, kClear}), idsBetween(records, close, theirs));
  EXPECT_EQ((std::vector<uint16_t>{kBracket, kBindApi, kMakeCurrent, kSwapInterval, kBracket, kClear, kClear,
                                   kMakeCurrent}),
            idsBetween(records, theirs, records.size()));
  EXPECT_FALSE(foreign(records, theirs, records.size(), otherThread));
  size_t bound = theirs;
  while (bound < records.size() && records[bound].id != kMakeCurrent) ++bound;
  ASSERT_LT(bound, records.size());
  Payload m(records[bound]);
  m.u32();
  m.u32();
  EXPECT_EQ(U64(e.display), m.u64());
  EXPECT_EQ(U64(otherSurface), m.u64());
  EXPECT_EQ(U64(otherSurface), m.u64());
  EXPECT_EQ(U64(otherContext), m.u64());
}

// ---------------------------------------------------------------------------------------------
// Other threads while a snapshot is open

// The host's glClearColor, glClear and glReadPixels, counting the calls that reach the driver
// while a snapshot is held open.
std::atomic<bool> g_holding{false};
std::atomic<int> g_callsWhileHeld{0};
struct {
  decltype(GLESPPHost::glClearColor) glClearColor;
  decltype(GLESPPHost::glClear) glClear;
  decltype(GLESPPHost::glReadPixels) glReadPixels;
} g_real;
void GL_APIENTRY countingClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  if (g_holding.load()) ++g_callsWhileHeld;
  g_real.glClearColor(r, g, b, a);
}
void GL_APIENTRY countingClear(GLbitfield mask) {
  if (g_holding.load()) ++g_callsWhileHeld;
  g_real.glClear(mask);
}
void GL_APIENTRY countingReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* p) {
  if (g_holding.load()) ++g_callsWhileHeld;
  g_real.glReadPixels(x, y, w, h, format, type, p);
}

// A thread that renders while another holds a snapshot open (the hook the snapshot itself
// uses): none of its driver calls is made until the snapshot closes, its frames read back
// right, none of its records lies between the brackets and every call it made is recorded.
TEST(EglSnapshotThreads, ASecondThreadWaitsForAnOpenSnapshotAndLosesNothing) {
  const Egl e = initialise();
  Phase recording(Phase::Recording);
  GLESPPHost* host = PPHost();
  g_real.glClearColor = host->glClearColor;
  g_real.glClear = host->glClear;
  g_real.glReadPixels = host->glReadPixels;
  host->glClearColor = countingClearColor;
  host->glClear = countingClear;
  host->glReadPixels = countingReadPixels;

  constexpr int kFrames = 20;
  std::atomic<bool> ready{false}, go{false};
  std::vector<uint32_t> pixels(kFrames, 0);
  uint64_t renderThread = 0;
  std::thread render([&] {
    renderThread = OS::getThreadId();
    void* surface = pbuffer(e, 4);
    void* context = egl::createContext(e.display, e.config, nullptr, kEs3);
    egl::makeCurrent(e.display, surface, surface, context);
    ready = true;
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kFrames; ++i) {
      gles::clearColor(i / 255.0f, 0.0f, 1.0f, 1.0f);
      gles::clear(GL_COLOR_BUFFER_BIT);
      gles::readPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixels[i]);
    }
    egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
    egl::destroyContext(e.display, context);
    egl::destroySurface(e.display, surface);
  });
  while (!ready.load()) std::this_thread::yield();

  TraceTail tail;
  {
    CTraceRecordManager::CSnapshotWindow snapshot(true);
    egl::GetTracker().write();
    g_holding = true;
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_holding = false;
  }
  render.join();
  host->glClearColor = g_real.glClearColor;
  host->glClear = g_real.glClear;
  host->glReadPixels = g_real.glReadPixels;

  EXPECT_EQ(0, g_callsWhileHeld.load());
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(0xFFFF0000u | uint32_t(i), pixels[i]) << "frame " << i;
  const std::vector<TraceRecord> records = tail.allRecords();
  const size_t open = nth(records, kBracket, 0), close = nth(records, kBracket, 1);
  ASSERT_LT(close, records.size());
  EXPECT_FALSE(foreign(records, open, close + 1, OS::getThreadId()));
  size_t clearColors = 0, clears = 0, reads = 0;
  for (size_t i = close + 1; i < records.size(); ++i) {
    clearColors += records[i].id == kClearColor;
    clears += records[i].id == kClear;
    reads += records[i].id == kReadPixels;
  }
  EXPECT_EQ(size_t(kFrames), clearColors);
  EXPECT_EQ(size_t(kFrames), clears);
  EXPECT_EQ(size_t(kFrames), reads);
}

// The host's glTexImage2D on the uploading thread: tells the test it is inside the driver and
// waits until a snapshot has opened.
std::atomic<int> g_uploadStep{0};
decltype(GLESPPHost::glTexImage2D) g_realTexImage2D = nullptr;
void GL_APIENTRY waitingTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                                   GLint border, GLenum format, GLenum type, const void* pixels) {
  g_uploadStep = 1;
  while (g_uploadStep.load() < 2) std::this_thread::yield();
  g_realTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

// An upload decided before a snapshot opened whose state update comes after it: the snapshot
// may lack the image, so the call is recorded after the closing bracket (behind its thread's
// bindings), with its pixels. With `newFile` a start opens a new trace file while the upload is
// in the driver, before the snapshot: the call and the bindings go into the new file after its
// snapshot, not into the replaced one the call was decided for.
void uploadInFlightAcrossASnapshot(bool newFile) {
  const Egl e = initialise();
  Phase tracking(Phase::Tracking);
  GLESPPHost* host = PPHost();
  g_realTexImage2D = host->glTexImage2D;
  host->glTexImage2D = waitingTexImage2D;
  g_uploadStep = 0;

  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  GLuint texture = 0;
  uint64_t uploadThread = 0;
  const TextureDefinition* level = nullptr;
  TraceTail tail;
  std::thread upload([&] {
    uploadThread = OS::getThreadId();
    void* surface = pbuffer(e, 4);
    void* context = egl::createContext(e.display, e.config, nullptr, kEs3);
    egl::makeCurrent(e.display, surface, surface, context);
    gles::genTextures(1, &texture);
    gles::bindTexture(GL_TEXTURE_2D, texture);
    gles::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    CEs2ContextState* state = egl::GetTracker().getCurrentContext()->es2State;
    auto found = state->resources()->textures.find(texture);
    if (found != state->resources()->textures.end()) level = &found->second[0][0];
  });
  while (g_uploadStep.load() < 1) std::this_thread::yield();
  if (newFile) {
    const uint32_t decidedFor = CTraceConfig::getTraceFileSerial();
    EXPECT_TRUE(CTraceRecordManager::Instance()->TraceOpen());
    EXPECT_NE(decidedFor, CTraceConfig::getTraceFileSerial());
    tail.mark();
  }
  {
    CTraceRecordManager::CSnapshotWindow snapshot(true);
    g_uploadStep = 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  upload.join();
  host->glTexImage2D = g_realTexImage2D;

  ASSERT_NE(nullptr, level);
  ASSERT_TRUE(level->data);
  EXPECT_EQ(0, std::memcmp(pixels.data(), level->data.get(), pixels.size()));
  const std::vector<TraceRecord> records = tail.allRecords();
  const size_t close = nth(records, kBracket, 1);
  ASSERT_LT(close, records.size());
  EXPECT_EQ((std::vector<uint16_t>{kBracket, kBindApi, kMakeCurrent, kSwapInterval, kBracket, kTexImage2D}),
            idsBetween(records, close + 1, records.size()));
  EXPECT_FALSE(foreign(records, close + 1, records.size(), uploadThread));
  const TraceRecord& r = records.back();
  ASSERT_EQ(52u + 16u, r.payload.size());
  EXPECT_EQ(0, std::memcmp(pixels.data(), &r.payload[52], 16));
}

TEST(EglSnapshotThreads, AnUploadInFlightWhenTheSnapshotOpensIsRecordedAfterIt) {
  uploadInFlightAcrossASnapshot(false);
}

TEST(EglSnapshotThreads, AnUploadInFlightWhenANewFileAndItsSnapshotOpenIsRecordedInTheNewFile) {
  uploadInFlightAcrossASnapshot(true);
}

// The OpenGL ES 1 tracker's updates of a context's own state take no lock; these host entries
// hold one such call of the drawing thread while the test opens a snapshot. g_es1Step: 1 when the
// call is in the driver (or in its update), 2 when the test lets it go on (or the update is done).
std::atomic<int> g_es1Step{0};
decltype(SEs1Host::glColor4f) g_realColor4f = nullptr;
decltype(SEs1Host::glGetFloatv) g_realGetFloatv = nullptr;

// glColor4f, before its update: waits until a snapshot has opened.
void GL_APIENTRY waitingColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  g_es1Step = 1;
  while (g_es1Step.load() < 2) std::this_thread::yield();
  g_realColor4f(r, g, b, a);
}

// glGetFloatv, with which glTranslatef's update reads the matrix back: the update goes on a while
// after the test has seen it start.
void GL_APIENTRY slowGetFloatv(GLenum pname, GLfloat* values) {
  g_es1Step = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  g_realGetFloatv(pname, values);
  g_es1Step = 2;
}

// `call` on a thread of its own with an OpenGL ES 1 context current, before the recorded frames;
// `test` runs on this thread meanwhile. What the tracker holds after the call is copied out.
struct SEs1Run {
  uint64_t thread = 0;
  float colour[4] = {};
  std::vector<CFFContextState::Matrix> modelview;
};
template <class Call, class Test>
SEs1Run es1CallBesideTest(Call&& call, Test&& test) {
  const Egl e = initialise(EGL_OPENGL_ES_BIT);
  Phase tracking(Phase::Tracking);
  SEs1Run run;
  g_es1Step = 0;
  std::thread drawing([&] {
    run.thread = OS::getThreadId();
    void* surface = pbuffer(e, 4);
    void* context = egl::createContext(e.display, e.config, nullptr, kEs1);
    egl::makeCurrent(e.display, surface, surface, context);
    call();
    if (const CFFContextState* s = egl::GetTracker().getCurrentContext()->es1State) {
      std::memcpy(run.colour, s->m_currentColour, sizeof run.colour);
      run.modelview = s->m_matrixStacks[0];
    }
    egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
    egl::destroyContext(e.display, context);
    egl::destroySurface(e.display, surface);
  });
  while (g_es1Step.load() < 1) std::this_thread::yield();
  test();
  drawing.join();
  return run;
}

// A setter decided before a snapshot opened and updated after: the snapshot may lack its change,
// so the update waits for the snapshot and the call is recorded after the closing bracket
// (behind its thread's bindings); the tracker has the change.
TEST(EglSnapshotThreads, AnOpenGlEs1SetterInFlightWhenTheSnapshotOpensIsRecordedAfterIt) {
  SEs1Host* host = Es1Host();
  g_realColor4f = host->glColor4f;
  host->glColor4f = waitingColor4f;
  TraceTail tail;
  const SEs1Run run = es1CallBesideTest([] { Es1Entry::_glColor4f(0.25f, 0.5f, 0.75f, 1.0f); }, [] {
    CTraceRecordManager::CSnapshotWindow snapshot(true);
    g_es1Step = 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  host->glColor4f = g_realColor4f;

  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(0, std::memcmp(colour, run.colour, sizeof colour));
  const std::vector<TraceRecord> records = tail.allRecords();
  const size_t close = nth(records, kBracket, 1);
  ASSERT_LT(close, records.size());
  EXPECT_EQ((std::vector<uint16_t>{kBracket, kBindApi, kMakeCurrent, kSwapInterval, kBracket, kColor4f}),
            idsBetween(records, close + 1, records.size()));
  EXPECT_FALSE(foreign(records, close + 1, records.size(), run.thread));
}

// A snapshot that opens while such an update is under way waits until it is done, and so holds
// what the call changed: the call is not recorded again after it.
TEST(EglSnapshotThreads, ASnapshotWaitsForAnOpenGlEs1TrackerUpdateUnderWay) {
  SEs1Host* host = Es1Host();
  g_realGetFloatv = host->glGetFloatv;
  host->glGetFloatv = slowGetFloatv;
  TraceTail tail;
  bool updateDoneFirst = false;
  const SEs1Run run = es1CallBesideTest([] { Es1Entry::_glTranslatef(1.0f, 2.0f, 3.0f); }, [&] {
    CTraceRecordManager::CSnapshotWindow snapshot(true);
    updateDoneFirst = g_es1Step.load() == 2;
  });
  host->glGetFloatv = g_realGetFloatv;

  EXPECT_TRUE(updateDoneFirst) << "the snapshot opened while the update was under way";
  ASSERT_EQ(1u, run.modelview.size());
  const float* m = run.modelview.back().m;
  EXPECT_EQ(1.0f, m[12]);
  EXPECT_EQ(2.0f, m[13]);
  EXPECT_EQ(3.0f, m[14]);
  const std::vector<TraceRecord> records = tail.allRecords();
  const size_t close = nth(records, kBracket, 1);
  ASSERT_LT(close, records.size());
  const std::vector<uint16_t> after = idsBetween(records, close + 1, records.size());
  EXPECT_EQ(after.end(), std::find(after.begin(), after.end(), kTranslatef));
}

// Snapshots written again and again while another thread creates and destroys contexts and
// surfaces and terminates and re-initialises its display: nothing crashes (the snapshot holds
// the model's lock while it walks it) and every snapshot parses, with only this thread's
// records between its brackets.
TEST(EglSnapshotThreads, RepeatedSnapshotsWhileAnotherThreadChangesTheModel) {
  const Egl e = initialise();
  Phase tracking(Phase::Tracking);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread churn([&] {
    while (!stop.load()) {
      egl::initialize(e.display, nullptr, nullptr);
      void* context = egl::createContext(e.display, e.config, nullptr, kEs3);
      void* surface = pbuffer(e, 4);
      egl::makeCurrent(e.display, surface, surface, context);
      gles::clear(GL_COLOR_BUFFER_BIT);
      egl::makeCurrent(e.display, nullptr, nullptr, nullptr);
      egl::destroySurface(e.display, surface);
      egl::destroyContext(e.display, context);
      egl::terminate(e.display);
      ++rounds;
    }
  });
  TraceTail tail;
  constexpr int kSnapshots = 40;
  for (int i = 0; i < kSnapshots || rounds.load() < 5; ++i) {
    CTraceRecordManager::Instance()->saveState();
    std::this_thread::yield();
  }
  stop = true;
  churn.join();

  // Brackets pair up; between a pair only the records of the thread that opened it. The other
  // thread's calls that a snapshot passed are saved with their thread's own brackets.
  const std::vector<TraceRecord> records = tail.allRecords();
  size_t brackets = 0, mine = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].id != kBracket || ++brackets % 2 == 0) continue;
    const size_t close = nth(records, kBracket, brackets);
    ASSERT_LT(close, records.size());
    const uint64_t writer = threadOf(records, i);
    EXPECT_FALSE(foreign(records, i, close + 1, writer));
    const std::vector<uint16_t> ids = idsBetween(records, i + 1, close);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(kBindApi, writer == OS::getThreadId() ? ids.back() : ids.front());
    mine += writer == OS::getThreadId();
  }
  EXPECT_EQ(0u, brackets % 2);
  EXPECT_GE(mine, size_t(kSnapshots));
}

}  // namespace
