// The guard that keeps host tables from holding entries which call back into the library: the
// library's own code and the test wrappers are refused, real drivers and mere users of a wrapper
// are not; a table loaded from a wrapper holds only its stand-ins; entries handed out by the
// host's eglGetProcAddress pass the same guard. The same tells from a file alone whether it is a
// forwarder.
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "ChildProcess.h"

#include "trace/egl/EglHost.h"
#include "trace/core/HostLib.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class HostGuard : public testing::Test {
 protected:
  // Loaded once: the user of a forwarder first, so that its dependency is the wrapper; Mesa's
  // library by its absolute path, since its soname now names the wrapper.
  static void SetUpTestSuite() {
    s_user = dlopen(MOX_FORWARDER_USER, RTLD_LAZY | RTLD_LOCAL);
    s_wrapGles = dlopen(MOX_WRAP_GLES2, RTLD_LAZY | RTLD_LOCAL);
    s_wrapEgl = dlopen(MOX_WRAP_EGL, RTLD_LAZY | RTLD_LOCAL);
    // Loaded here like the others, before a table loads it with RTLD_GLOBAL: each wrapper's
    // marker then stays its own (the sanitizer build would take two as one definition).
    s_wrapGles1 = dlopen(MOX_WRAP_GLES1, RTLD_LAZY | RTLD_LOCAL);
    s_mesaGles = dlopen(MOX_MESA_GLES2, RTLD_LAZY | RTLD_LOCAL);
  }

  void SetUp() override {
    ASSERT_NE(nullptr, s_user) << MOX_FORWARDER_USER;
    ASSERT_NE(nullptr, s_wrapGles) << MOX_WRAP_GLES2;
    ASSERT_NE(nullptr, s_wrapEgl) << MOX_WRAP_EGL;
    ASSERT_NE(nullptr, s_wrapGles1) << MOX_WRAP_GLES1;
    ASSERT_NE(nullptr, s_mesaGles) << MOX_MESA_GLES2;
  }

  static void* s_user;
  static void* s_wrapGles;
  static void* s_wrapEgl;
  static void* s_wrapGles1;
  static void* s_mesaGles;
};

void* HostGuard::s_user = nullptr;
void* HostGuard::s_wrapGles = nullptr;
void* HostGuard::s_wrapEgl = nullptr;
void* HostGuard::s_wrapGles1 = nullptr;
void* HostGuard::s_mesaGles = nullptr;

TEST_F(HostGuard, RefusesThisLibraryAndForwardersOnly) {
  struct {
    const char* what;
    const void* fn;
    bool callsBack;
  } const cases[] = {
      {"this library's own code", reinterpret_cast<const void*>(&OpenLibrary), true},
      {"the OpenGL ES wrapper", dlsym(s_wrapGles, "glClear"), true},
      {"the EGL wrapper", dlsym(s_wrapEgl, "eglGetDisplay"), true},
      {"Mesa", dlsym(s_mesaGles, "glClear"), false},
      {"a user of the OpenGL ES wrapper", dlsym(s_user, "moxforwarder_user_entry"), false},
      {"the C library", reinterpret_cast<const void*>(&puts), false},
      {"null", nullptr, false},
  };
  // The user's own lookups do reach the wrapper's marker: only where the marker lies counts.
  ASSERT_NE(nullptr, dlsym(s_user, "MOXTraceForwarderMarker"));
  // Each alone, then all through one guard twice over, so that the remembered verdict of one
  // library never answers for another.
  CHostEntryGuard shared;
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      if (c.fn == nullptr && c.callsBack) ADD_FAILURE() << c.what << ": no address";
      if (round == 0) {
        CHostEntryGuard fresh;
        EXPECT_EQ(c.callsBack, fresh.callsBack(c.fn)) << c.what;
      } else {
        EXPECT_EQ(c.callsBack, shared.callsBack(c.fn)) << c.what << ", round " << round;
      }
    }
  }
}

TEST_F(HostGuard, CheckRefusesWithOneMessagePerLibrary) {
  CHostEntryGuard guard;
  void* mesa = dlsym(s_mesaGles, "glClear");
  CaptureStdout();
  EXPECT_EQ(nullptr, guard.check(dlsym(s_wrapGles, "glClear"), "glClear"));
  EXPECT_EQ(nullptr, guard.check(dlsym(s_wrapGles, "glFlush"), "glFlush"));
  EXPECT_EQ(mesa, guard.check(mesa, "glClear"));
  EXPECT_EQ(nullptr, guard.check(dlsym(s_wrapEgl, "eglGetDisplay"), "eglGetDisplay"));
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(1u, countOf(out, "ERROR: Refusing host entry glClear and every other entry of '"));
  EXPECT_EQ(1u, countOf(out, "ERROR: Refusing host entry eglGetDisplay and every other entry of '"));
  EXPECT_EQ(2u, countOf(out, "calls back into MOXTrace, so each call would recurse for ever."));
  EXPECT_EQ(0u, countOf(out, "glFlush")) << out;
  Dl_info where{};
  ASSERT_TRUE(dladdr(dlsym(s_wrapGles, "glClear"), &where));
  EXPECT_EQ(1u, countOf(out, std::string("'") + where.dli_fname + "'")) << out;
}

// Whether a file found under a standard name is a forwarder, told from the file alone before
// anything is loaded: only a file whose own dynamic symbols define the marker is one; a library
// that merely refers to a wrapper's marker, a driver, the program, and whatever is not a whole
// shared object of this machine are not.
TEST_F(HostGuard, FileCheckFindsTheMarkerOnlyWhereTheFileDefinesIt) {
  moxtest::TempDir dir;
  std::string wrapper;
  {
    std::ifstream in(MOX_WRAP_GLES1, std::ios::binary);
    wrapper.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(wrapper.size(), 8192u);
  dir.write("copy.so", wrapper);
  dir.write("head.so", wrapper.substr(0, 4096));  // the section headers lie at the end
  dir.write("text.so", "INPUT(libGLESv2.so.2)\n");
  std::string misplaced = wrapper;  // section headers said to lie past the end of the file
  const uint64_t far = 1ull << 40;
  misplaced.replace(offsetof(ElfW(Ehdr), e_shoff), sizeof far, reinterpret_cast<const char*>(&far), sizeof far);
  dir.write("misplaced.so", misplaced);
  ASSERT_NE(nullptr, dlsym(s_user, "moxforwarder_user_marker"));
  const struct {
    std::string what, path;
    bool marked;
  } cases[] = {
      {"the EGL wrapper", MOX_WRAP_EGL, true},
      {"the OpenGL ES wrapper", MOX_WRAP_GLES2, true},
      {"the OpenGL ES 1 wrapper", MOX_WRAP_GLES1, true},
      {"a copy of a wrapper", dir.file("copy.so"), true},
      {"a user of a wrapper reading its marker", MOX_FORWARDER_USER, false},
      {"Mesa", MOX_MESA_GLES2, false},
      {"the test program", "/proc/self/exe", false},
      {"the first page of a wrapper", dir.file("head.so"), false},
      {"a wrapper with its section headers past its end", dir.file("misplaced.so"), false},
      {"a linker script", dir.file("text.so"), false},
      {"no file", dir.file("missing.so"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.marked, FileDefinesForwarderMarker(c.path.c_str())) << c.what;
  EXPECT_FALSE(FileDefinesForwarderMarker(nullptr));
}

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
int countStubs<SEs1Host>(const SEs1Host& t) {
  int n = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) n += t.NAME == &SEs1Host::Stub::NAME;
#include "gles1_functions.inc"
  return n;
}

TEST_F(HostGuard, TablesLoadedFromAWrapperHoldOnlyStandIns) {
  CaptureStdout();
  SEglHost egl(MOX_WRAP_EGL);
  GLESPPHost gles(MOX_WRAP_GLES2);
  SEs1Host gles1(MOX_WRAP_GLES1);
  GLESPPHost mesa(MOX_MESA_GLES2);
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(egl.LoadFailed());
  EXPECT_EQ(66, countStubs(egl));
  EXPECT_TRUE(gles.LoadFailed());
  EXPECT_EQ(358, countStubs(gles));
  EXPECT_EQ(1u, countOf(out, "ERROR: Refusing host entry eglChooseConfig and every other entry of '"));
  EXPECT_TRUE(gles1.LoadFailed());
  EXPECT_EQ(145, countStubs(gles1));
  EXPECT_EQ(2u, countOf(out, "ERROR: Refusing host entry glActiveTexture and every other entry of '"));
  // The same loading from the real driver keeps its functions.
  EXPECT_FALSE(mesa.LoadFailed());
  EXPECT_NE(mesa.glClear, &GLESPPHost::Stub::glClear);
  EXPECT_EQ(reinterpret_cast<void*>(mesa.glClear), dlsym(s_mesaGles, "glClear"));
}

// An eglGetProcAddress that hands out what a wrapper exports before the driver's own answer, as a
// driver looking names up in the whole process would.
__eglMustCastToProperFunctionPointerType (*g_fakeProc)(const char*) = nullptr;
void* g_wrapperForProc = nullptr;

__eglMustCastToProperFunctionPointerType EGLAPIENTRY wrapperFirstProc(const char* name) {
  if (void* w = dlsym(g_wrapperForProc, name)) return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(w);
  return g_fakeProc(name);
}

TEST_F(HostGuard, ExtensionEntriesFromEglGetProcAddressPassTheGuard) {
  CaptureStdout();
  SEglHost egl(MOXFAKE_EGL);
  ASSERT_FALSE(egl.LoadFailed());
  g_fakeProc = egl.eglGetProcAddress;
  g_wrapperForProc = s_wrapGles;
  egl.eglGetProcAddress = &wrapperFirstProc;
  SExtHost ext(egl);
  const std::string out = GetCapturedStdout();

  // The stand-in driver serves every name, so each slot holds its answer unless the guard
  // refused the wrapper's.
  int refused = 0, kept = 0;
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS)                                                  \
  if (dlsym(s_wrapGles, #NAME)) {                                                              \
    ++refused;                                                                                 \
    EXPECT_EQ(ext.NAME, &SExtHost::Stub::NAME) << #NAME;                                       \
  } else {                                                                                     \
    ++kept;                                                                                    \
    EXPECT_EQ(reinterpret_cast<void*>(ext.NAME), reinterpret_cast<void*>(g_fakeProc(#NAME))) << #NAME; \
  }
#include "ext_functions.inc"
  EXPECT_GT(refused, 0);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(1u, countOf(out, "ERROR: Refusing host entry ")) << out;
}

}  // namespace
