// The exported EGL entry functions of the real library. The wrapper libraries bind to them by
// their type-encoded names, so the demangled symbols must be exactly these 66.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ChildProcess.h"

using moxtest::ChildResult;
using moxtest::runChild;

namespace {

// Compares the library's dynamic symbol table with a fixed list of demangled egl:: signatures. nm
// and c++filt run in a child process, a regex picks the egl:: symbols out of their output, and the
// resulting set is checked against the list in both directions. A missing entry and an unlisted
// extra both fail, so adding, removing or retyping an exported egl:: function means editing the
// list too.
TEST(EglSymbols, TheLibraryExportsExactlyTheEntryFunctions) {
  // The strings must match c++filt's spelling to the character: "char const*" rather than "const
  // char*", with a space after each comma. Return types don't appear, because the mangled name of
  // an ordinary function doesn't encode them.
  const std::set<std::string> expected = {
      "egl::awakenProcessQEL()",
      "egl::bindAPI(unsigned int)",
      "egl::bindTexImage(void*, void*, int)",
      "egl::chooseConfig(void*, int const*, void**, int, int*)",
      "egl::clientWaitSync(void*, void*, int, unsigned long)",
      "egl::clientWaitSyncKHR(void*, void*, int, unsigned long)",
      "egl::copyBuffers(void*, void*, void*)",
      "egl::createContext(void*, void*, void*, int const*)",
      "egl::createImage(void*, void*, unsigned int, void*, long const*)",
      "egl::createImageKHR(void*, void*, unsigned int, void*, int const*)",
      "egl::createPbufferFromClientBuffer(void*, unsigned int, void*, void*, int const*)",
      "egl::createPbufferSurface(void*, void*, int const*)",
      "egl::createPixmapSurface(void*, void*, void*, int const*)",
      "egl::createPlatformPixmapSurface(void*, void*, void*, long const*)",
      "egl::createPlatformPixmapSurfaceEXT(void*, void*, void*, int const*)",
      "egl::createPlatformWindowSurface(void*, void*, void*, long const*)",
      "egl::createPlatformWindowSurfaceEXT(void*, void*, void*, int const*)",
      "egl::createSync(void*, unsigned int, long const*)",
      "egl::createSyncKHR(void*, unsigned int, int const*)",
      "egl::createWindowSurface(void*, void*, void*, int const*)",
      "egl::destroyContext(void*, void*)",
      "egl::destroyImage(void*, void*)",
      "egl::destroyImageKHR(void*, void*)",
      "egl::destroySurface(void*, void*)",
      "egl::destroySync(void*, void*)",
      "egl::destroySyncKHR(void*, void*)",
      "egl::dupNativeFenceFDANDROID(void*, void*)",
      "egl::getConfigAttrib(void*, void*, int, int*)",
      "egl::getConfigs(void*, void**, int, int*)",
      "egl::getCurrentContext()",
      "egl::getCurrentDisplay()",
      "egl::getCurrentSurface(int)",
      "egl::getDisplay(long)",
      "egl::getError()",
      "egl::getPlatformDisplay(unsigned int, void*, long const*)",
      "egl::getPlatformDisplayEXT(unsigned int, void*, int const*)",
      "egl::getProcAddress(char const*)",
      "egl::getRenderBufferANDROID(void*, void*)",
      "egl::getSyncAttrib(void*, void*, int, long*)",
      "egl::getSyncAttribKHR(void*, void*, int, int*)",
      "egl::hibernateProcessQEL()",
      "egl::imageDumpCallbackQEL(void*, void*, void (*)(void const*, unsigned int, void*, void*), void const*)",
      "egl::initialize(void*, int*, int*)",
      "egl::lockSurfaceKHR(void*, void*, int const*)",
      "egl::makeCurrent(void*, void*, void*, void*)",
      "egl::queryAPI()",
      "egl::queryContext(void*, void*, int, int*)",
      "egl::queryString(void*, int)",
      "egl::querySurface(void*, void*, int, int*)",
      "egl::releaseTexImage(void*, void*, int)",
      "egl::releaseThread()",
      "egl::setBlobCacheFuncsANDROID(void*, void (*)(void const*, long, void const*, long), long (*)(void const*, long, void*, long))",
      "egl::setSwapRectangleANDROID(void*, void*, int, int, int, int)",
      "egl::signalSyncKHR(void*, void*, unsigned int)",
      "egl::surfaceAttrib(void*, void*, int, int)",
      "egl::swapBuffers(void*, void*)",
      "egl::swapBuffersWithDamageEXT(void*, void*, int*, int)",
      "egl::swapInterval(void*, int)",
      "egl::terminate(void*)",
      "egl::unlockSurfaceKHR(void*, void*)",
      "egl::waitClient()",
      "egl::waitGL()",
      "egl::waitNative(int)",
      "egl::waitSync(void*, void*, int)",
      "egl::waitSyncANDROID(void*, void*, int)",
      "egl::waitSyncKHR(void*, void*, int)",
  };
  // A set silently drops duplicates, so a signature pasted twice in place of another would leave
  // 65 here and stop the test before any comparison.
  ASSERT_EQ(66u, expected.size());

  // The argument after the -c script becomes $0, and quoting it keeps a library path with spaces
  // in one piece. --defined-only leaves out the symbols the library merely imports.
  ChildResult nm = runChild({"/bin/sh", "-c", "nm -D --defined-only \"$0\" | c++filt", MOX_LIBRARY});
  ASSERT_TRUE(nm.exited && nm.exitCode == 0) << nm.err;
  // For "0000000000012340 T egl::getError()" group 1 is "T" and group 2 is "egl::getError()".
  // Since egl:: must directly follow the type letter, lines such as "vtable for egl::..." don't
  // match.
  static const std::regex kLine(R"(^[0-9a-fA-F]+ ([A-Za-z]) (egl::.*)$)");
  std::set<std::string> exported;
  std::istringstream in(nm.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) continue;
    // T marks a global function in the text section; a weak symbol (W) or data (D) fails here. The
    // symbol is still inserted below, so it isn't also reported as missing.
    EXPECT_EQ("T", m[1].str()) << m[2];
    exported.insert(m[2]);
  }
  // A changed parameter type fails twice: the old signature here as not exported, the new one in
  // the next loop as not an entry.
  for (const std::string& s : expected) EXPECT_EQ(1u, exported.count(s)) << "not exported: " << s;
  for (const std::string& s : exported) EXPECT_EQ(1u, expected.count(s)) << "exported but not an entry: " << s;
}

}  // namespace
