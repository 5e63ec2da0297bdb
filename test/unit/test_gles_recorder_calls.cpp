// What the entry functions hand to their recorders in profile and record mode. The recorders
// named here are replaced at link time (-Wl,--wrap, see CMakeLists.txt) by stand-ins that keep
// their arguments, so the test sees the recorder call itself, including the trailing values that
// six recorders take beyond the GL parameters.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "GlesEntryTest.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Recorders.h"

// The signatures the stand-ins below are written for; a change of a recorder's parameters
// must change the wrapped symbol names too.
static_assert(std::is_same_v<decltype(&Es2::_glClearColor), void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>);
static_assert(std::is_same_v<decltype(&Es3::_glReadBuffer), void (*)(GLenum)>);
static_assert(std::is_same_v<decltype(&Es31::_glDispatchCompute), void (*)(GLuint, GLuint, GLuint)>);
// glCreateProgram itself takes no parameter; the one GLuint here is a trailing value that the
// entry function supplies.
static_assert(std::is_same_v<decltype(&Es2::_glCreateProgram), GLuint (*)(GLuint)>);
static_assert(std::is_same_v<decltype(&Es2::_glCreateShader), GLuint (*)(GLenum, GLuint)>);
static_assert(std::is_same_v<decltype(&Es2::_glGetAttribLocation), GLint (*)(GLuint, const GLchar*, GLint)>);
static_assert(std::is_same_v<decltype(&Es2::_glGetUniformLocation), GLint (*)(GLuint, const GLchar*, GLint)>);
static_assert(std::is_same_v<decltype(&Es2::_glTexImage2D),
                             void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*, GLint)>);
// This trailing value is unsigned, while the two location recorders above take a signed GLint. The
// mangled names differ accordingly: they end in j here and in i there.
static_assert(std::is_same_v<decltype(&Es3::_glGetUniformBlockIndex), GLuint (*)(GLuint, const GLchar*, GLuint)>);

namespace {

struct SRecorderCall {
  std::string name;
  std::vector<double> args;  // every argument of these recorders fits a double exactly
};
std::vector<SRecorderCall> g_recorded;

// Differs from every trailing value the tests expect (0, -1 and 0xFFFFFFFF), so an entry that
// returned its own default instead of the recorder's result would fail. It also fits a GLint
// unchanged.
constexpr GLuint kRecorderAnswer = 0x4242;

// Keeps only the address, so a pointer argument matches when the very same pointer was handed on,
// whatever it points to.
double ptr(const void* p) { return static_cast<double>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

extern "C" {
// The linker sends calls of a wrapped symbol to __wrap_ plus its mangled name, and extern "C"
// keeps the compiler from mangling that name again. In _ZN3Es213_glClearColorEffff, 3 and 13 are
// the lengths of Es2 and _glClearColor, and ffff stands for the four floats.
void __wrap__ZN3Es213_glClearColorEffff(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  g_recorded.push_back({"Es2::_glClearColor", {r, g, b, a}});
}
// The explicit double is needed because a braced list rejects a narrowing conversion from a
// non-constant integer; the floats above widen without one.
void __wrap__ZN3Es313_glReadBufferEj(GLenum src) { g_recorded.push_back({"Es3::_glReadBuffer", {double(src)}}); }
void __wrap__ZN4Es3118_glDispatchComputeEjjj(GLuint x, GLuint y, GLuint z) {
  g_recorded.push_back({"Es31::_glDispatchCompute", {double(x), double(y), double(z)}});
}
GLuint __wrap__ZN3Es216_glCreateProgramEj(GLuint answer) {
  g_recorded.push_back({"Es2::_glCreateProgram", {double(answer)}});
  return kRecorderAnswer;
}
GLuint __wrap__ZN3Es215_glCreateShaderEjj(GLenum type, GLuint answer) {
  g_recorded.push_back({"Es2::_glCreateShader", {double(type), double(answer)}});
  return kRecorderAnswer;
}
GLint __wrap__ZN3Es220_glGetAttribLocationEjPKci(GLuint program, const GLchar* name, GLint answer) {
  g_recorded.push_back({"Es2::_glGetAttribLocation", {double(program), ptr(name), double(answer)}});
  return kRecorderAnswer;
}
GLint __wrap__ZN3Es221_glGetUniformLocationEjPKci(GLuint program, const GLchar* name, GLint answer) {
  g_recorded.push_back({"Es2::_glGetUniformLocation", {double(program), ptr(name), double(answer)}});
  return kRecorderAnswer;
}
void __wrap__ZN3Es213_glTexImage2DEjiiiiijjPKvi(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                                 GLsizei height, GLint border, GLenum format, GLenum type,
                                                 const void* pixels, GLint size) {
  g_recorded.push_back({"Es2::_glTexImage2D",
                        {double(target), double(level), double(internalformat), double(width), double(height),
                         double(border), double(format), double(type), ptr(pixels), double(size)}});
}
GLuint __wrap__ZN3Es323_glGetUniformBlockIndexEjPKcj(GLuint program, const GLchar* name, GLuint answer) {
  g_recorded.push_back({"Es3::_glGetUniformBlockIndex", {double(program), ptr(name), double(answer)}});
  return kRecorderAnswer;
}
}

namespace {

// Must be in the namespace of SRecorderCall, so that the vector comparison in EXPECT_EQ finds it
// by argument-dependent lookup. The doubles are compared exactly, without tolerance.
bool operator==(const SRecorderCall& a, const SRecorderCall& b) { return a.name == b.name && a.args == b.args; }

// GoogleTest finds this by the argument's type and uses it in failure messages, for example
// Es31::_glDispatchCompute(4, 5, 6).
void PrintTo(const SRecorderCall& c, std::ostream* os) {
  *os << c.name << "(";
  for (size_t i = 0; i < c.args.size(); ++i) *os << (i ? ", " : "") << c.args[i];
  *os << ")";
}

class GlesRecorderCalls : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    moxtest::setMode(GetParam());
    g_recorded.clear();
  }
  // The mode outlives the fixture, so it is put back to pass-through for the tests that follow.
  void TearDown() override { moxtest::setMode(0); }
};

TEST_P(GlesRecorderCalls, EntriesHandTheirArgumentsUnchangedToTheRecorderOfTheirTier) {
  // These four values are exact in binary, so the floats widen to the same doubles as the literals
  // below; 0.1f would not equal 0.1.
  gles::clearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gles::readBuffer(GL_COLOR_ATTACHMENT1);
  gles::dispatchCompute(4, 5, 6);
  const std::vector<SRecorderCall> expected = {
      {"Es2::_glClearColor", {0.25, 0.5, 0.75, 1.0}},
      {"Es3::_glReadBuffer", {double(GL_COLOR_ATTACHMENT1)}},
      {"Es31::_glDispatchCompute", {4, 5, 6}},
  };
  // Comparing whole vectors also catches an extra, missing or reordered recorder call.
  EXPECT_EQ(expected, g_recorded);
}

TEST_P(GlesRecorderCalls, TrailingValuesAndTheRecordersResults) {
  static const char kName[] = "u_block";
  static const unsigned char kPixels[4] = {1, 2, 3, 4};
  EXPECT_EQ(kRecorderAnswer, gles::createProgram());
  EXPECT_EQ(kRecorderAnswer, gles::createShader(GL_FRAGMENT_SHADER));
  EXPECT_EQ(static_cast<GLint>(kRecorderAnswer), gles::getAttribLocation(7, kName));
  EXPECT_EQ(static_cast<GLint>(kRecorderAnswer), gles::getUniformLocation(8, kName));
  gles::texImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kPixels);
  EXPECT_EQ(kRecorderAnswer, gles::getUniformBlockIndex(9, kName));
  // The last number of each row is the trailing value, which the calls above never pass: 0 for the
  // first four, -1 for the texture size, and 0xFFFFFFFF for the block index. The last stays
  // 4294967295 as a double because its parameter is unsigned.
  const std::vector<SRecorderCall> expected = {
      {"Es2::_glCreateProgram", {0}},
      {"Es2::_glCreateShader", {double(GL_FRAGMENT_SHADER), 0}},
      {"Es2::_glGetAttribLocation", {7, ptr(kName), 0}},
      {"Es2::_glGetUniformLocation", {8, ptr(kName), 0}},
      {"Es2::_glTexImage2D",
       {double(GL_TEXTURE_2D), 1, double(GL_RGBA), 1, 1, 0, double(GL_RGBA), double(GL_UNSIGNED_BYTE), ptr(kPixels), -1}},
      {"Es3::_glGetUniformBlockIndex", {9, ptr(kName), double(0xFFFFFFFFu)}},
  };
  EXPECT_EQ(expected, g_recorded);
}

INSTANTIATE_TEST_SUITE_P(ProfileAndRecord, GlesRecorderCalls, ::testing::Values(1u, 2u));

// Uses no fixture, so it sets the mode, clears the list and restores the mode itself.
TEST(GlesRecorderCallsOtherModes, PassThroughAndUnknownModesNeverReachARecorder) {
  for (uint32_t mode : {0u, 5u}) {
    moxtest::setMode(mode);
    g_recorded.clear();
    // Pass-through goes to the driver (no context is current: harmless no-ops).
    gles::readBuffer(GL_BACK);
    gles::dispatchCompute(1, 1, 1);
    gles::createProgram();
    gles::getUniformBlockIndex(0, "x");
    // EXPECT rather than ASSERT lets a failure continue to the next mode and to the reset after
    // the loop.
    EXPECT_TRUE(g_recorded.empty()) << "mode " << mode;
  }
  moxtest::setMode(0);
}

}  // namespace
