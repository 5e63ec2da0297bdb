// The EGL, OpenGL ES 2+ and extension host tables against stand-in driver libraries: tiers,
// messages, stand-ins in empty and dangling slots, the KHR fallback and once-only creation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "trace/egl/EglHost.h"
#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::string lines(std::initializer_list<std::string> l) {
  std::string s;
  for (const auto& x : l) s += x + "\n";
  return s;
}

// Every slot of a table holds either the driver's function or its own stand-in.
template <class T>
int countStubs(const T& t);

template <>
int countStubs<SEglHost>(const SEglHost& t) {
  int n = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) n += t.NAME == &SEglHost::Stub::NAME;
#include "egl_functions.inc"
  return n;
}
template <>
int countStubs<GLESPPHost>(const GLESPPHost& t) {
  int n = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) n += t.NAME == &GLESPPHost::Stub::NAME;
#include "gles2_functions.inc"
  return n;
}
template <>
int countStubs<SExtHost>(const SExtHost& t) {
  int n = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) n += t.NAME == &SExtHost::Stub::NAME;
#include "ext_functions.inc"
  return n;
}

bool noNullSlot(const SEglHost& t) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  if (!t.NAME) return false;
#include "egl_functions.inc"
  return true;
}

std::string eglTierErrors(SEglHost::ETier tier) {
  std::string s;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  if (SEglHost::TIER == tier) s += std::string("Error getting function ") + #NAME + "\n";
#include "egl_functions.inc"
  return s;
}

TEST(EglHostTable, ListEntryThatDoesNotExistIsRetriedThenTheNextLoads) {
  CaptureStdout();
  SEglHost t(CMOXTString((std::string("libA.so;") + MOXFAKE_EGL).c_str()));
  const std::string out = GetCapturedStdout();
  const std::string list = std::string("libA.so;") + MOXFAKE_EGL;
  const char* notFound = ": cannot open shared object file: No such file or directory";
  EXPECT_EQ(out, lines({"Loading host library '" + list + "'",
                        std::string("ERROR: dlopen failed with error: libA.so") + notFound + " => libA.so",
                        std::string("ERROR: dlopen failed with error: ./libA.so") + notFound + " => ./libA.so",
                        std::string("ERROR: dlopen failed with error: libA.s") + notFound + " => libA.s",
                        std::string("ERROR: dlopen failed with error: ./libA.s") + notFound + " => ./libA.s",
                        "Host library '" + list + "' loaded"}));
  EXPECT_FALSE(t.LoadFailed());
  // All 44 symbol entries are the driver's; of the extension entries the stand-in driver
  // offers all but none.
  EXPECT_EQ(countStubs(t), 0);
}

TEST(EglHostTable, StrayTrailingCharacterIsForgiven) {
  CaptureStdout();
  SEglHost t(CMOXTString((std::string(MOXFAKE_EGL) + " ").c_str()));
  GetCapturedStdout();
  EXPECT_FALSE(t.LoadFailed());
  EXPECT_NE(t.eglInitialize, &SEglHost::Stub::eglInitialize);
}

TEST(EglHostTable, DriverWithoutEgl15) {
  CaptureStdout();
  SEglHost t(CMOXTString(MOXFAKE_EGL_NO15));
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find(eglTierErrors(SEglHost::egl15) + "Warning failed to find EGL 1.5 functions\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Error getting function eglBindAPI"), std::string::npos);
  EXPECT_FALSE(t.LoadFailed());
  EXPECT_EQ(countStubs(t), 10);
  EXPECT_EQ(t.eglCreateSync, &SEglHost::Stub::eglCreateSync);
  EXPECT_NE(t.eglBindAPI, &SEglHost::Stub::eglBindAPI);
  EXPECT_NE(t.eglCreateImageKHR, &SEglHost::Stub::eglCreateImageKHR);
}

TEST(EglHostTable, DriverWithoutSwapIntervalStopsAtEgl11) {
  CaptureStdout();
  SEglHost t(CMOXTString(MOXFAKE_EGL_NO_SWAPINTERVAL));
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Error getting function eglSwapInterval\nWarning failed to find EGL 1.1 functions\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(t.LoadFailed());
  // The 1.2 and 1.5 entries stay with their stand-ins although the driver has them.
  EXPECT_EQ(t.eglBindAPI, &SEglHost::Stub::eglBindAPI);
  EXPECT_EQ(t.eglWaitSync, &SEglHost::Stub::eglWaitSync);
  EXPECT_NE(t.eglSurfaceAttrib, &SEglHost::Stub::eglSurfaceAttrib);
  EXPECT_EQ(countStubs(t), 1 + 5 + 10);
}

TEST(EglHostTable, MissingCoreFunctionReleasesTheLibraryAndLeavesNoDanglingSlot) {
  CaptureStdout();
  SEglHost t(CMOXTString(MOXFAKE_EGL_NO_WAITNATIVE));
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Error getting function eglWaitNative\n"), std::string::npos);
  EXPECT_EQ(out.find("Error getting function eglChooseConfig"), std::string::npos);
  EXPECT_TRUE(t.LoadFailed());
  EXPECT_EQ(t.handle, nullptr);
  // eglChooseConfig was resolved before the library was released: it holds its stand-in now.
  EXPECT_EQ(countStubs(t), 66);
  EXPECT_TRUE(noNullSlot(t));
}

TEST(EglHostTable, NoLibraryAtAllAndTheStandInsReportBadAccess) {
  CaptureStdout();
  SEglHost t(CMOXTString("/nonexistent/libEGL.so"));
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: Could not load host library '/nonexistent/libEGL.so'\n" +
                     eglTierErrors(SEglHost::egl10)),
            std::string::npos)
      << out;
  EXPECT_TRUE(t.LoadFailed());
  EXPECT_EQ(countStubs(t), 66);

  Egl::ClearError();
  EGLint major = 7;
  EXPECT_EQ(t.eglInitialize(EGL_NO_DISPLAY, &major, nullptr), EGLBoolean(0));
  EXPECT_EQ(major, 7) << "a stand-in touches nothing";
  EXPECT_EQ(Egl::getError(), EGL_BAD_ACCESS);
  EXPECT_EQ(HostStubError::takeEgl(), EGL_BAD_ACCESS);
  EXPECT_EQ(t.eglQueryString(EGL_NO_DISPLAY, EGL_VENDOR), nullptr);
}

TEST(GlesPPHostTable, DriverWithOnlyOpenGLES20) {
  CaptureStdout();
  GLESPPHost t(CMOXTString(MOXFAKE_GLES2_ES20));
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out.find("Error getting function"), std::string::npos) << out;
  EXPECT_FALSE(t.LoadFailed());
  EXPECT_NE(t.handle, nullptr);
  EXPECT_EQ(countStubs(t), 104 + 68 + 44);
  EXPECT_NE(t.glViewport, &GLESPPHost::Stub::glViewport);
  EXPECT_EQ(t.glBeginQuery, &GLESPPHost::Stub::glBeginQuery);
  EXPECT_EQ(t.glTexStorage3DMultisample, &GLESPPHost::Stub::glTexStorage3DMultisample);

  // A call through a stand-in does nothing, returns zero and raises GL_INVALID_OPERATION.
  Es2::firstError = 0;
  Es2::ClearError();
  GLuint names[2] = {77, 77};
  t.glGenQueries(2, names);
  EXPECT_EQ(names[0], 77u);
  EXPECT_EQ(Es2::getError(), unsigned(GL_INVALID_OPERATION));
  EXPECT_EQ(t.glIsQuery(1), GLboolean(0));
  EXPECT_EQ(t.glMapBufferRange(GL_ARRAY_BUFFER, 0, 4, GL_MAP_READ_BIT), nullptr);
  EXPECT_EQ(Es2::getFirstError(true), unsigned(GL_INVALID_OPERATION));
  EXPECT_EQ(HostStubError::takeEs2(), unsigned(GL_INVALID_OPERATION));
}

TEST(GlesPPHostTable, DriverLackingOneOpenGLES20Function) {
  CaptureStdout();
  GLESPPHost t(CMOXTString(MOXFAKE_GLES2_NO_RELEASE));
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(out, lines({std::string("Loading host library '") + MOXFAKE_GLES2_NO_RELEASE + "'",
                        std::string("Host library '") + MOXFAKE_GLES2_NO_RELEASE + "' loaded",
                        "Error getting function glReleaseShaderCompiler"}));
  EXPECT_TRUE(t.LoadFailed());
  EXPECT_EQ(t.handle, nullptr);
  EXPECT_EQ(countStubs(t), 358) << "released library: every slot holds its stand-in";
}

TEST(GlesPPHostTable, MissingLibraryReportsEveryOpenGLES20Function) {
  CaptureStdout();
  GLESPPHost t(CMOXTString("/nonexistent/libGLESv2.so"));
  const std::string out = GetCapturedStdout();
  size_t n = 0;
  for (size_t p = out.find("Error getting function "); p != std::string::npos;
       p = out.find("Error getting function ", p + 1))
    ++n;
  EXPECT_EQ(n, 142u);
  EXPECT_TRUE(t.LoadFailed());
  EXPECT_EQ(countStubs(t), 358);
}

TEST(GlesPPHostTable, LaterTierFetchedPastAMissingFunction) {
  CaptureStdout();
  GLESPPHost t(CMOXTString(MOXFAKE_GLES2_NO_RESET_STATUS));
  GetCapturedStdout();
  EXPECT_FALSE(t.LoadFailed());
  EXPECT_EQ(countStubs(t), 1);
  EXPECT_EQ(t.glGetGraphicsResetStatus, &GLESPPHost::Stub::glGetGraphicsResetStatus);
  EXPECT_NE(t.glGetnUniformfv, &GLESPPHost::Stub::glGetnUniformfv);
  EXPECT_NE(t.glTexStorage3DMultisample, &GLESPPHost::Stub::glTexStorage3DMultisample);
}

class ExtHostTable : public testing::Test {
 protected:
  void SetUp() override {
    CaptureStdout();
    m_egl = new SEglHost(CMOXTString(MOXFAKE_EGL));
    GetCapturedStdout();
    ASSERT_FALSE(m_egl->LoadFailed());
  }
  void TearDown() override {
    unsetenv("MOXFAKE_EGL_REFUSE");
    delete m_egl;
  }
  void* proc(const char* name) { return reinterpret_cast<void*>(m_egl->eglGetProcAddress(name)); }
  SEglHost* m_egl = nullptr;
};

TEST_F(ExtHostTable, KhrDebugFallsBackToTheCoreName) {
  setenv("MOXFAKE_EGL_REFUSE", "glDebugMessageControlKHR,glPopDebugGroupKHR,glPopDebugGroup", 1);
  SExtHost t(*m_egl);
  // Driver knows only the core name: the core function.
  EXPECT_EQ(reinterpret_cast<void*>(t.glDebugMessageControlKHR), proc("glDebugMessageControl"));
  // Driver knows both: the KHR function.
  EXPECT_EQ(reinterpret_cast<void*>(t.glDebugMessageInsertKHR), proc("glDebugMessageInsertKHR"));
  EXPECT_NE(proc("glDebugMessageInsertKHR"), proc("glDebugMessageInsert"));
  // Neither: the stand-in.
  EXPECT_EQ(t.glPopDebugGroupKHR, &SExtHost::Stub::glPopDebugGroupKHR);
  EXPECT_EQ(countStubs(t), 1);
}

TEST_F(ExtHostTable, DriverWithoutRayTracingEntries) {
  setenv("MOXFAKE_EGL_REFUSE", "*QEL", 1);
  SExtHost t(*m_egl);
  EXPECT_EQ(t.glBuildComponentGroupQEL, &SExtHost::Stub::glBuildComponentGroupQEL);
  EXPECT_EQ(t.glGetRayProgramHandleQEL, &SExtHost::Stub::glGetRayProgramHandleQEL);
  EXPECT_EQ(reinterpret_cast<void*>(t.glDiscardFramebufferEXT), proc("glDiscardFramebufferEXT"));
  EXPECT_EQ(reinterpret_cast<void*>(t.glFramebufferTextureMultiviewOVR), proc("glFramebufferTextureMultiviewOVR"));
  // 61 QEL names of the list.
  int qel = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) qel += std::string(#NAME).size() > 3 && std::string(#NAME).substr(std::string(#NAME).size() - 3) == "QEL";
#include "ext_functions.inc"
  EXPECT_EQ(countStubs(t), qel);
}

TEST_F(ExtHostTable, EglWithoutLibraryGivesOnlyStandIns) {
  CaptureStdout();
  SEglHost dead(CMOXTString("/nonexistent/libEGL.so"));
  GetCapturedStdout();
  SExtHost t(dead);
  EXPECT_EQ(countStubs(t), 350);
  Es2::ClearError();
  Es2::firstError = 0;
  EXPECT_EQ(t.glMapBufferOES(GL_ARRAY_BUFFER, 0), nullptr);
  // No current context (the EGL table is all stand-ins): the OpenGL ES 2 words.
  EXPECT_EQ(Es2::getError(), unsigned(GL_INVALID_OPERATION));
  HostStubError::clearEs2();
  HostStubError::clearEgl();
  Es2::firstError = 0;
}

// The process's OpenGL ES 1 and OpenGL ES 2+ libraries fail to load: Es1Host() and PPHost(),
// which the CheckHostError functions ask, hold only stand-ins.
void configureMissingGlLibraries() {
  static moxtest::TempDir dir;
  dir.write("moxtraceconfig.json", R"({"*": {"Debug": {"Level": 0},
      "Host": {"Es1LibraryPath": "libNoSuchGlesCm.so", "Es2LibraryPath": "libNoSuchGles.so"},
      "Tracing": {"OutputFilename": "host_tables.moxtrace"}}})");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  CaptureStdout();
  CTraceConfig::getData();
  Es1Host();
  PPHost();
  GetCapturedStdout();
  ASSERT_EQ(0, chdir(old));
  ASSERT_TRUE(Es1Host()->LoadFailed());
  ASSERT_TRUE(PPHost()->LoadFailed());
}

// The error getters' stand-ins return GL_NO_ERROR and raise nothing, so the error another
// stand-in raised is answered once by the next error check and then cleared.
TEST(HostStandIns, ErrorGettersRaiseNothingAndThePendingErrorIsAnsweredOnce) {
  configureMissingGlLibraries();
  SExtHost ext(kHostStubsOnly);  // no current context: the OpenGL ES 2 words
  struct Case {
    const char* what;
    std::function<unsigned()> getter;
    std::function<void()> failing;
    std::function<unsigned()> check;
    std::function<unsigned()> take;
  } const cases[] = {
      {"OpenGL ES 1 glGetError", [] { return unsigned(Es1Host()->glGetError()); }, [] { Es1Host()->glClear(0); },
       [] { return Es1::CheckHostError(); }, [] { return HostStubError::takeEs1(); }},
      {"OpenGL ES 2 glGetError", [] { return unsigned(PPHost()->glGetError()); }, [] { PPHost()->glClear(0); },
       [] { return Es2::CheckHostError(); }, [] { return HostStubError::takeEs2(); }},
      {"OpenGL ES 3.2 glGetGraphicsResetStatus", [] { return unsigned(PPHost()->glGetGraphicsResetStatus()); },
       [] { PPHost()->glFlush(); }, [] { return Es2::CheckHostError(); }, [] { return HostStubError::takeEs2(); }},
      {"extension glGetGraphicsResetStatusEXT", [&ext] { return unsigned(ext.glGetGraphicsResetStatusEXT()); },
       [&ext] { ext.glMapBufferOES(GL_ARRAY_BUFFER, 0); }, [] { return Es2::CheckHostError(); },
       [] { return HostStubError::takeEs2(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Es1::ClearError();
    Es2::ClearError();
    Es1::firstError = 0;
    Es2::firstError = 0;
    EXPECT_EQ(c.getter(), unsigned(GL_NO_ERROR));
    EXPECT_EQ(c.take(), 0u) << "the error getter raised an error";
    c.failing();
    EXPECT_EQ(c.getter(), unsigned(GL_NO_ERROR));
    EXPECT_EQ(c.check(), unsigned(GL_INVALID_OPERATION)) << "the failing stand-in's error is answered";
    EXPECT_EQ(c.check(), unsigned(GL_NO_ERROR)) << "and only once";
  }
  Es1::firstError = 0;
  Es2::firstError = 0;
}

TEST(EglHostTable, StandInEglGetErrorAnswersThePendingErrorOnceThenSuccess) {
  SEglHost t(kHostStubsOnly);
  Egl::ClearError();
  EXPECT_EQ(t.eglGetError(), EGL_SUCCESS);
  EXPECT_EQ(t.eglInitialize(EGL_NO_DISPLAY, nullptr, nullptr), EGLBoolean(0));
  EXPECT_EQ(t.eglGetError(), EGL_BAD_ACCESS);
  EXPECT_EQ(t.eglGetError(), EGL_SUCCESS);
}

// Once-only creation, exercised on a private once object and holder.
CHostTableOnce<SEglHost> g_once;
TraceScopedPtr<SEglHost> g_holder;
SEglHost* g_reentered = nullptr;

SEglHost* makeFromFake() { return new SEglHost(CMOXTString(MOXFAKE_EGL)); }

void reenter() { g_reentered = g_once.create(g_holder, makeFromFake); }

TEST(HostTableOnce, ReentryDuringCreationGetsTheStandInTableWithoutDeadlock) {
  void* fake = dlopen(MOXFAKE_EGL, RTLD_NOW);
  ASSERT_NE(fake, nullptr);
  auto setHook = reinterpret_cast<void (*)(void (*)())>(dlsym(fake, "moxfake_egl_set_reentry"));
  ASSERT_NE(setHook, nullptr);
  // The driver calls back while the table resolves its extension entries.
  setHook(&reenter);
  CaptureStdout();
  SEglHost* t = g_once.create(g_holder, makeFromFake);
  GetCapturedStdout();
  ASSERT_NE(g_reentered, nullptr);
  EXPECT_NE(g_reentered, t) << "the re-entrant call must not see the half-built table";
  EXPECT_EQ(g_reentered, CHostTableOnce<SEglHost>::StubsOnly());
  EXPECT_EQ(countStubs(*g_reentered), 66);
  EXPECT_EQ(g_holder.get(), t);
  EXPECT_EQ(g_once.create(g_holder, makeFromFake), t);
  dlclose(fake);
}

TEST(HostTableOnce, ConcurrentFirstCallsBuildOneTable) {
  static CHostTableOnce<GLESPPHost> once;
  static TraceScopedPtr<GLESPPHost> holder;
  static std::atomic<int> built{0};
  auto make = [] {
    built.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return new GLESPPHost(kHostStubsOnly);
  };
  std::atomic<bool> go{false};
  std::vector<GLESPPHost*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      got[static_cast<size_t>(i)] = once.create(holder, make);
    });
  go.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(built.load(), 1);
  for (GLESPPHost* p : got) EXPECT_EQ(p, holder.get());
  EXPECT_NE(holder.get(), nullptr);
}

}  // namespace
