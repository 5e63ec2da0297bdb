// Extension-support flags: the whole-word test, the three flag sets, and the sets filled from
// the real driver's extension strings.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "trace/ext/EGLExtensionLoader.h"
#include "trace/ext/GLESExtensionLoader.h"

namespace {

// Names as the driver lists them, split the plain way: by single spaces.
std::set<std::string> words(const char* list) {
  std::set<std::string> out;
  std::string s = list ? list : "";
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.insert(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

template <class Set>
const unsigned char* bytesOf(const Set& set) {
  return reinterpret_cast<const unsigned char*>(&set);
}

TEST(ExtensionWordTest, MatchesWholeWordsOnly) {
  struct Case {
    const char* list;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"GL_A GL_B GL_C", "GL_A", true},
      {"GL_A GL_B GL_C", "GL_B", true},
      {"GL_A GL_B GL_C", "GL_C", true},
      {"GL_A GL_B GL_C ", "GL_C", true},  // trailing space, as some drivers have it
      {"GL_AB GL_B", "GL_A", false},      // prefix of a longer name
      {"XGL_A GL_B", "GL_A", false},      // suffix of a longer name
      {"XGL_A GL_A", "GL_A", true},       // first occurrence fails, a later one is whole
      {"GL_AGL_A GL_A_", "GL_A", false},
      {"GL_A\tGL_B", "GL_B", false},      // only the space separates
      {"GL_A,GL_B", "GL_A", false},
      {"GL_A\nGL_B", "GL_A", false},
      {"gl_a", "GL_A", false},            // case-sensitive
      {"", "GL_A", false},
      {nullptr, "GL_A", false},
      {"GL_A", "", false},
      {"GL_A GL_B", "GL_A GL_B", false},  // a name with a space never matches
      {"GL_A  GL_B", "GL_B", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, isExtensionSupported(c.list, c.name))
        << "list '" << (c.list ? c.list : "(null)") << "' name '" << c.name << "'";
  }
}

// The sets are plain runs of bytes: the flags in table order, then the initialised mark.
TEST(ExtensionFlagSets, LayoutAndNamesFollowTheTable) {
  EXPECT_EQ(93u, GLESExtensions::count);
  EXPECT_EQ(94u, sizeof(GLESExtensions));
  EXPECT_EQ(93u, offsetof(GLESExtensions, initialised));
  EXPECT_EQ(26u, EGLDisplayExtensions::count);
  EXPECT_EQ(27u, sizeof(EGLDisplayExtensions));
  EXPECT_EQ(26u, offsetof(EGLDisplayExtensions, initialised));
  EXPECT_EQ(3u, EGLClientExtensions::count);
  EXPECT_EQ(4u, sizeof(EGLClientExtensions));

  EXPECT_EQ(0u, offsetof(GLESExtensions, EXT_direct_state_access));
  EXPECT_EQ(3u, offsetof(GLESExtensions, OES_mapbuffer));
  EXPECT_EQ(92u, offsetof(GLESExtensions, OVR_multiview_multisampled_render_to_texture));
  EXPECT_EQ(23u, offsetof(EGLDisplayExtensions, QEL_image_debug_dump));
  EXPECT_EQ(2u, offsetof(EGLClientExtensions, EXT_platform_base));

  EXPECT_STREQ("GL_EXT_direct_state_access", GLESExtensions::name(0));
  EXPECT_STREQ("GL_OES_EGL_image", GLESExtensions::name(8));
  EXPECT_STREQ("GL_OVR_multiview_multisampled_render_to_texture", GLESExtensions::name(92));
  EXPECT_EQ(nullptr, GLESExtensions::name(93));
  EXPECT_STREQ("EGL_KHR_lock_surface", EGLDisplayExtensions::name(0));
  EXPECT_STREQ("EGL_QEL_image_debug_dump", EGLDisplayExtensions::name(23));
  EXPECT_STREQ("EGL_EXT_image_dma_buf_import", EGLDisplayExtensions::name(25));
  EXPECT_STREQ("EGL_EXT_client_extensions", EGLClientExtensions::name(0));
  EXPECT_STREQ("EGL_EXT_platform_base", EGLClientExtensions::name(2));

  // Flag i is the member at byte i.
  GLESExtensions gles;
  for (unsigned i = 0; i < GLESExtensions::count; ++i) {
    EXPECT_EQ(reinterpret_cast<bool*>(reinterpret_cast<unsigned char*>(&gles) + i), gles.flag(i));
  }
}

template <class Set>
void checkConstructionAndFilling() {
  // A constructed set is all zero, whatever the memory held before.
  alignas(Set) unsigned char storage[sizeof(Set)];
  std::memset(storage, 0xAB, sizeof storage);
  Set* set = new (storage) Set;
  for (size_t i = 0; i < sizeof(Set); ++i) ASSERT_EQ(0, storage[i]) << "byte " << i;

  // Every even-numbered flag's name, plus decoys that differ by a prefix or suffix.
  std::string list = "  ";
  for (unsigned i = 0; i < Set::count; i += 2) list += std::string(Set::name(i)) + " ";
  list += std::string(Set::name(1)) + "_suffix X" + Set::name(1);
  set->Initialise(list.c_str());
  EXPECT_TRUE(set->initialised);
  for (unsigned i = 0; i < Set::count; ++i) EXPECT_EQ(i % 2 == 0, *set->flag(i)) << Set::name(i);

  // A null list marks the set and keeps the flags.
  set->initialised = false;
  set->Initialise(nullptr);
  EXPECT_TRUE(set->initialised);
  for (unsigned i = 0; i < Set::count; ++i) EXPECT_EQ(i % 2 == 0, *set->flag(i));

  // A refill writes every flag: names that disappeared are cleared.
  const std::string single = Set::name(Set::count - 1);
  set->Initialise(single.c_str());
  for (unsigned i = 0; i < Set::count; ++i) EXPECT_EQ(i == Set::count - 1, *set->flag(i)) << Set::name(i);
  set->~Set();
}

TEST(ExtensionFlagSets, ConstructedClearAndFilledByWholeWords) {
  checkConstructionAndFilling<GLESExtensions>();
  checkConstructionAndFilling<EGLDisplayExtensions>();
  checkConstructionAndFilling<EGLClientExtensions>();
}

template <class Set>
void expectSameAsPlainSplit(const Set& set, const char* list) {
  ASSERT_NE(nullptr, list);
  const std::set<std::string> names = words(list);
  unsigned found = 0;
  for (unsigned i = 0; i < Set::count; ++i) {
    const bool expected = names.count(Set::name(i)) != 0;
    found += expected;
    EXPECT_EQ(expected, *set.flag(i)) << Set::name(i);
  }
  EXPECT_TRUE(set.initialised);
  // Guard against a string that shares no name with the table: the comparison would be empty.
  EXPECT_GT(found, 0u) << list;
}

// The real driver's strings: each flag equals a plain split of the same string.
TEST(ExtensionFlagSets, MesaStringsGiveTheSameFlagsAsAPlainSplit) {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  EGLClientExtensions clientSet;
  clientSet.Initialise(client);
  expectSameAsPlainSplit(clientSet, client);

  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_NE(EGL_NO_DISPLAY, display);
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
  const char* displayList = eglQueryString(display, EGL_EXTENSIONS);
  EGLDisplayExtensions displaySet;
  displaySet.Initialise(displayList);
  expectSameAsPlainSplit(displaySet, displayList);

  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  ASSERT_TRUE(eglChooseConfig(display, configAttribs, &config, 1, &n));
  ASSERT_EQ(1, n);
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  ASSERT_NE(EGL_NO_CONTEXT, context);
  const EGLint pbufferAttribs[] = {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
  ASSERT_NE(EGL_NO_SURFACE, surface);
  ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
  const char* glList = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  GLESExtensions glesSet;
  glesSet.Initialise(glList);
  expectSameAsPlainSplit(glesSet, glList);

  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  eglTerminate(display);
}

}  // namespace
