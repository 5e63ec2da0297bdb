// The host tables loaded through their accessors in a child process, with the configuration of
// its working directory: the real Mesa driver (surfaceless EGL) and the stand-in drivers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"

using moxtest::systemLibrary;

namespace {

struct Mesa {
  std::string egl = systemLibrary("libEGL.so.1");
  std::string gles2 = systemLibrary("libGLESv2.so.2");
  std::string gles1 = systemLibrary("libGLESv1_CM.so.1");
};

std::string config(const std::string& egl, const std::string& gles2, const std::string& gles1) {
  // Pass-through: no trace file, only the host paths matter.
  return "{\"*\": {\"Enabled\": false, \"Host\": {\"EglLibraryPath\": \"" + egl + "\", \"Es2LibraryPath\": \"" +
         gles2 + "\", \"Es1LibraryPath\": \"" + gles1 + "\"}}}\n";
}

moxtest::ChildResult probe(const moxtest::TempDir& dir, std::initializer_list<std::string> args) {
  std::vector<std::string> argv{MOX_HOST_PROBE};
  argv.insert(argv.end(), args);
  moxtest::ChildOptions opts;
  opts.cwd = dir.path();
  opts.setEnv["EGL_PLATFORM"] = "surfaceless";
  return moxtest::runChild(argv, opts);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class HostTablesOnMesa : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_mesa.egl.empty());
    ASSERT_FALSE(m_mesa.gles2.empty());
    ASSERT_FALSE(m_mesa.gles1.empty());
    m_dir.write("moxtraceconfig.json", config("libA.so;" + m_mesa.egl, m_mesa.gles2, m_mesa.gles1));
  }
  Mesa m_mesa;
  moxtest::TempDir m_dir;
};

TEST_F(HostTablesOnMesa, EglPathListFallsThroughToMesa) {
  auto r = probe(m_dir, {"egl"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string list = "libA.so;" + m_mesa.egl;
  const char* notFound = ": cannot open shared object file: No such file or directory";
  const std::string expected =
      "Loading host library '" + list + "'\n" + "ERROR: dlopen failed with error: libA.so" + notFound +
      " => libA.so\n" + "ERROR: dlopen failed with error: ./libA.so" + notFound + " => ./libA.so\n" +
      "ERROR: dlopen failed with error: libA.s" + notFound + " => libA.s\n" +
      "ERROR: dlopen failed with error: ./libA.s" + notFound + " => ./libA.s\n" + "Host library '" + list +
      "' loaded\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "Loading host library"), 1u) << "created once";
  EXPECT_EQ(count(r.out, "Error getting function"), 0u);
  EXPECT_NE(r.out.find("table=egl loadFailed=0 entries=66"), std::string::npos) << r.out;
  // Mesa has every core function up to EGL 1.5.
  EXPECT_EQ(r.out.find("eglCreateSync,"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("eglSwapInterval"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("same=1"), std::string::npos);
}

TEST_F(HostTablesOnMesa, Gles2AndGles1LoadEveryEntry) {
  auto r2 = probe(m_dir, {"gles2"});
  ASSERT_EQ(r2.exitCode, 0) << r2.out << r2.err;
  EXPECT_NE(r2.out.find("Host library '" + m_mesa.gles2 + "' loaded\n"), std::string::npos) << r2.out;
  EXPECT_NE(r2.out.find("table=gles2 loadFailed=0 entries=358 stubs=0 []"), std::string::npos) << r2.out;
  EXPECT_EQ(count(r2.out, "Loading host library"), 1u);

  auto r1 = probe(m_dir, {"gles1"});
  ASSERT_EQ(r1.exitCode, 0) << r1.out << r1.err;
  EXPECT_NE(r1.out.find("table=gles1 loadFailed=0 entries=145 stubs=0 []"), std::string::npos) << r1.out;
  EXPECT_EQ(r1.out.find("Could not load OGLES host library."), std::string::npos);
}

TEST_F(HostTablesOnMesa, ExtensionTableResolvesThroughMesa) {
  auto r = probe(m_dir, {"ext"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The EGL table is loaded first, once.
  EXPECT_EQ(count(r.out, "Loading host library"), 1u) << r.out;
  EXPECT_NE(r.out.find("table=ext loadFailed=0 entries=350"), std::string::npos) << r.out;
  // Mesa resolves the OpenGL ES extension names; the driver-private vf* names are unknown.
  EXPECT_EQ(r.out.find("glDiscardFramebufferEXT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("glDebugMessageControlKHR"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("vfSetContextWireframe"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("same=1"), std::string::npos);
}

TEST_F(HostTablesOnMesa, ConcurrentFirstCallsCreateEachTableOnce) {
  for (const char* table : {"egl", "gles2", "ext"}) {
    auto r = probe(m_dir, {"threads", table});
    ASSERT_EQ(r.exitCode, 0) << table << r.out << r.err;
    EXPECT_NE(r.out.find("distinct=1 null=0"), std::string::npos) << table << r.out;
    // One library load (the EGL one for the extension table, which loads none of its own).
    EXPECT_EQ(count(r.out, "Loading host library"), 1u) << table << r.out;
  }
}

TEST_F(HostTablesOnMesa, FirstUncollectedErrorIsKept) {
  auto r = probe(m_dir, {"errors"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // GL_INVALID_ENUM, then GL_INVALID_VALUE, then a call that succeeds: the application's
  // glGetError sees the first, then nothing.
  EXPECT_NE(r.out.find("check1=0x500\ncheck2=0x501\ncheck3=0x0\nfirst=0x500\nfirst=0x0\n"), std::string::npos)
      << r.out;

  auto r1 = probe(m_dir, {"es1errors"});
  ASSERT_EQ(r1.exitCode, 0) << r1.out << r1.err;
  EXPECT_NE(r1.out.find("es1 check1=0x500\nes1 check2=0x501\nes1 first=0x500\nes1 first=0x0\n"), std::string::npos)
      << r1.out;
}

TEST(HostTablesOnFakes, StandInRaisesInvalidOperationThroughTheErrorWords) {
  Mesa mesa;
  moxtest::TempDir dir;
  dir.write("moxtraceconfig.json", config(mesa.egl, MOXFAKE_GLES2_ES20, mesa.gles1));
  auto r = probe(dir, {"stuberror"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The stand-in driver reports no error itself; the call through the missing entry does.
  EXPECT_NE(r.out.find("stub=1 check=0x502 first=0x502"), std::string::npos) << r.out;
}

TEST(HostTablesOnFakes, Es1DriverLackingOneFunctionIsReportedOnce) {
  Mesa mesa;
  moxtest::TempDir dir;
  dir.write("moxtraceconfig.json", config(mesa.egl, mesa.gles2, MOXFAKE_GLES1_NO_POINTSIZE));
  auto r = probe(dir, {"gles1"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string expected = std::string("Host library '") + MOXFAKE_GLES1_NO_POINTSIZE +
                               "' loaded\nError getting function glPointSizePointerOES\n"
                               "MOXTrace ES1 - ERROR: failed to load entry points from host library\n\n"
                               "Could not load OGLES host library.\n"
                               "table=gles1 loadFailed=1 entries=145 stubs=145";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  // The second call returns the same table and prints nothing again.
  EXPECT_EQ(count(r.out, "Could not load OGLES host library."), 1u);
  EXPECT_NE(r.out.find("same=1"), std::string::npos);
}

TEST(HostTablesOnFakes, Es1LibraryMissingResolvesNothing) {
  Mesa mesa;
  moxtest::TempDir dir;
  dir.write("moxtraceconfig.json", config(mesa.egl, mesa.gles2, "libNoSuchGLES1.so"));
  auto r = probe(dir, {"gles1"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ERROR: Could not load host library 'libNoSuchGLES1.so'\nCould not load OGLES host library.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(count(r.out, "Error getting function"), 0u);
}

TEST(ParameterCountExports, TheLibraryExportsTheGlesHelpers) {
  // Nothing of the library runs beyond its initialisers: the helpers are pure functions.
  void* lib = dlopen(MOX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  struct Export {
    const char* symbol;
    unsigned pname;
    unsigned count;
  };
  const Export exports[] = {
      {"_ZN4gles16getParameterSizeEj", 0x0BA2 /* GL_VIEWPORT */, 4},
      {"_ZN4gles23getIndexedParameterSizeEj", 0x913E, 2},
      {"_ZN4gles19getTexParameterSizeEj", 0x1004, 4},
      {"_ZN4gles23getSamplerParameterSizeEj", 0x1004, 4},
      {"_ZN4gles28getVertexAttribParameterSizeEj", 0x8626, 4},
      {"_ZN4gles23getProgramParameterSizeEj", 0x8267, 3},
      {"_ZN4gles37getFramebufferAttachmentParameterSizeEj", 0x913F, 2},
      {"_ZN4gles32getProgramInterfaceParameterSizeEj", 0x1234, 1},
      {"_ZN4gles27getQueryObjectParameterSizeEj", 0x1234, 1},
      {"_ZN4gles34getActiveUniformBlockParameterSizeEj", 0x1234, 1},
      {"_ZN4gles31getProgramPipelineParameterSizeEj", 0x1234, 1},
      {"_ZN4gles22getShaderParameterSizeEj", 0x1234, 1},
      {"_ZN4gles28getRenderbufferParameterSizeEj", 0x1234, 1},
      {"_ZN4gles27getFramebufferParameterSizeEj", 0x1234, 1},
      {"_ZN4gles24getTexLevelParameterSizeEj", 0x1234, 1},
      {"_ZN4gles22getBufferParameterSizeEj", 0x1234, 1},
  };
  for (const Export& e : exports) {
    auto fn = reinterpret_cast<unsigned (*)(unsigned)>(dlsym(lib, e.symbol));
    ASSERT_NE(fn, nullptr) << e.symbol;
    EXPECT_EQ(fn(e.pname), e.count) << e.symbol;
  }
  dlclose(lib);
}

}  // namespace
