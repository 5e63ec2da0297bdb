// The gles:: entry functions against host tables whose every slot is a logging stand-in. Each of
// the 369 entries, driven from the API lists, must reach the slot of its own GL name with its
// arguments unchanged and return that slot's answer; the mode decides between the plain driver
// call and the recorder (a forwarder that also collects the driver's error), and any other mode
// calls nothing and answers the fallback result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ExtExpectations.h"
#include "GlesEntryTest.h"
#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/ext/ExtEntry.h"
#include "trace/ext/ExtHost.h"
#include "trace/ext/ExtRecord.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

struct SCall {
  std::string name;
  std::vector<uint64_t> args;
  bool operator==(const SCall& o) const { return name == o.name && args == o.args; }
};

std::vector<SCall> g_calls;
// What the stand-in glGetError reports next; reading it clears it, as the driver's flag does.
GLenum g_driverError = GL_NO_ERROR;

template <class T>
uint64_t bitsOf(T v) {
  static_assert(sizeof(T) <= sizeof(uint64_t), "argument wider than 64 bits");
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof v);
  return b;
}

// Distinct per position and type, so a dropped, swapped or converted argument shows.
template <class T>
T argValue(size_t i) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(static_cast<uintptr_t>(0x7000 + 0x10 * i));
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(1.5 + i);
  else
    return static_cast<T>(0x31 + 7 * i);
}

// The answer of every stand-in except glGetError: never a fallback value.
template <class R>
R driverAnswer() {
  if constexpr (std::is_void_v<R>)
    return;
  else if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<R>(static_cast<uintptr_t>(0x5A50));
  else
    return static_cast<R>(0x5A);
}

template <class R, class... A>
R logCall(const char* name, std::tuple<A...> args) {
  g_calls.push_back({name, std::apply([](auto... a) { return std::vector<uint64_t>{bitsOf(a)...}; }, args)});
  if constexpr (std::is_same_v<R, GLenum>) {
    if (std::strcmp(name, "glGetError") == 0) return std::exchange(g_driverError, GL_NO_ERROR);
  }
  return driverAnswer<R>();
}

namespace es2fake {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  RET GL_APIENTRY NAME PARAMS { return logCall<RET>(#NAME, std::make_tuple ARGS); }
#include "gles2_functions.inc"
}  // namespace es2fake

namespace extfake {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) \
  RET GL_APIENTRY NAME PARAMS { return logCall<RET>(#NAME, std::make_tuple ARGS); }
#include "ext_functions.inc"
}  // namespace extfake

// Puts the stand-ins into both tables for the life of the object.
class CFakeDriver {
 public:
  CFakeDriver() {
    m_pp = *PPHost();
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) PPHost()->NAME = &es2fake::NAME;
#include "gles2_functions.inc"
    m_ext = *ExtHost();
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) ExtHost()->NAME = &extfake::NAME;
#include "ext_functions.inc"
  }
  ~CFakeDriver() {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) PPHost()->NAME = m_pp.NAME;
#include "gles2_functions.inc"
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) ExtHost()->NAME = m_ext.NAME;
#include "ext_functions.inc"
  }

 private:
  // Only the slots are copied back; nothing else of these copies is used.
  struct SPPSlots {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) RET(GL_APIENTRY* NAME) PARAMS = nullptr;
#include "gles2_functions.inc"
    SPPSlots& operator=(const GLESPPHost& h) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) NAME = h.NAME;
#include "gles2_functions.inc"
      return *this;
    }
  } m_pp;
  struct SExtSlots {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) RET(GL_APIENTRY* NAME) PARAMS = nullptr;
#include "ext_functions.inc"
    SExtSlots& operator=(const SExtHost& h) {
#define MOX_FN(TIER, RET, NAME, PARAMS, ARGS) NAME = h.NAME;
#include "ext_functions.inc"
      return *this;
    }
  } m_ext;
};

// One call of an entry function with the generated arguments.
struct SOutcome {
  std::vector<uint64_t> args;  // what the entry was given
  bool hasResult = false;
  uint64_t result = 0;
  uint64_t answer = 0;  // what the stand-in driver answers
};

template <class R, class... A, size_t... I>
SOutcome invokeWith(R (*entry)(A...), std::index_sequence<I...>) {
  SOutcome o;
  o.args = {bitsOf(argValue<A>(I))...};
  if constexpr (std::is_void_v<R>) {
    entry(argValue<A>(I)...);
  } else {
    o.hasResult = true;
    o.result = bitsOf(entry(argValue<A>(I)...));
    o.answer = bitsOf(driverAnswer<R>());
  }
  return o;
}

template <class R, class... A>
SOutcome invoke(R (*entry)(A...)) {
  return invokeWith(entry, std::index_sequence_for<A...>{});
}

struct SEntry {
  const char* glName;
  const char* tier;
  const char* form;
  const char* rec;  // "fwd" for a generated forwarder, "real" for a hand-written recorder
  int id;
  SOutcome (*call)();
};

const SEntry kEntries[] = {
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  {#GLNAME, #TIER, #FORM, #REC, ID, [] { return invoke(&gles::ENTRY); }},
#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  {#GLNAME, #TIER, #FORM, #REC, ID, [] { return invoke(&gles::ENTRY); }},
#include "ext_entries.inc"
};

// The ext:: entry functions, one per extension function.
struct SExtEntry {
  const char* glName;
  int id;
  SOutcome (*call)();
};

const SExtEntry kExtEntries[] = {
#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, ...) {#GLNAME, ID, [] { return invoke(&ext::ENTRY); }},
#include "ext_rows.inc"
};

// The configuration must exist before the host tables are first asked for.
struct SConfigured {
  SConfigured() { moxtest::buildEntryTestConfig(); }
};

constexpr unsigned kInvalidEnum = GL_INVALID_ENUM;
constexpr unsigned kInvalidValue = GL_INVALID_VALUE;

class GlesEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_driverError = GL_NO_ERROR;
    Es2::ClearError();
    Es2::getFirstError(true);
  }
  void TearDown() override { moxtest::setMode(0); }
  SConfigured m_config;
  CFakeDriver m_driver;
};

TEST(GlesEntryList, FormsPerTierAndCallIdsNameTheirFunctions) {
  std::map<std::string, int> perForm;
  for (const SEntry& e : kEntries) {
    ++perForm[std::string(e.tier) + " " + e.form];
    const char* name = CTraceConfig::translateID(e.id);
    EXPECT_STREQ(e.glName, name ? name : "(none)") << "call id " << e.id;
  }
  const std::map<std::string, int> expected = {
      {"gles20 inline", 67}, {"gles20 packed", 75}, {"gles30 inline", 31}, {"gles30 packed", 73},
      {"gles31 inline", 13}, {"gles31 packed", 55}, {"gles32 own", 44},    {"ext own", 11},
  };
  EXPECT_EQ(expected, perForm);
}

TEST(ExtEntryList, OneEntryPerExtensionFunctionWithTheCallIdOfItsName) {
  const std::map<std::string, std::string> owner = moxtest::owningExtension();
  std::set<std::string> names;
  for (const SExtEntry& e : kExtEntries) {
    EXPECT_TRUE(names.insert(e.glName).second) << e.glName << " listed twice";
    // The call-information rows of the debug-output functions carry their core names.
    std::string name = e.glName;
    if (owner.count(name) && owner.at(name) == "GL_KHR_debug") name.erase(name.size() - 3);
    const char* row = CTraceConfig::translateID(e.id);
    EXPECT_EQ(name, row ? row : "(none)") << "call id " << e.id;
  }
  std::set<std::string> expected;
  for (const auto& kv : owner) expected.insert(kv.first);
  EXPECT_EQ(expected, names);
  EXPECT_EQ(328u, names.size());
  // glBlendEquationEXT (4241) has a host entry but no entry function.
  EXPECT_STREQ("glBlendEquationEXT", CTraceConfig::translateID(4241));
  EXPECT_EQ(0u, names.count("glBlendEquationEXT"));
}

TEST(ExtEntryList, DrawsAndFlagFirstRecordersAreMarked) {
  // The draws are bracketed by the profiler's draw hooks; three recorders test their flag
  // before anything else.
  const std::set<std::string> draws = {
      "glDrawTexsOES",    "glDrawTexiOES",           "glDrawTexxOES",         "glDrawTexsvOES",
      "glDrawTexivOES",   "glDrawTexxvOES",          "glDrawTexfOES",         "glDrawTexfvOES",
      "glDrawArraysInstancedANGLE", "glDrawElementsInstancedANGLE", "glDrawBuffersIndexedEXT", "glDrawBuffersNV",
      "glMultiDrawArraysEXT", "glMultiDrawElementsEXT", "glDrawBuffersEXT"};
  const std::set<std::string> flagFirst = {"glGetPerfMonitorGroupsAMD", "glGetPerfMonitorCountersAMD",
                                           "glGetSyncivAPPLE"};
  std::set<std::string> markedDraws, markedFirst;
#define MOX_EXT(REC, ID, RET, GLNAME, ...)                        \
  if (ExtRows::GLNAME.draw) markedDraws.insert(#GLNAME);           \
  if (ExtRows::GLNAME.flagFirst) markedFirst.insert(#GLNAME);
#include "ext_rows.inc"
  EXPECT_EQ(draws, markedDraws);
  EXPECT_EQ(flagFirst, markedFirst);
}

TEST_F(GlesEntries, ExtensionEntriesCallTheDriverSlotOfTheirNameInPassThrough) {
  moxtest::setMode(0);
  for (const SExtEntry& e : kExtEntries) {
    g_calls.clear();
    SOutcome o = e.call();
    ASSERT_EQ(1u, g_calls.size()) << e.glName;
    EXPECT_EQ((SCall{e.glName, o.args}), g_calls[0]) << e.glName;
    if (o.hasResult) {
      EXPECT_EQ(o.answer, o.result) << e.glName;
    }
  }
}

TEST_F(GlesEntries, ExtensionEntriesHandEveryOtherModeToTheirRecorders) {
  // No EGL context is current here: each recorder prints the line of its no-context refusal,
  // calls nothing and answers 0.
  for (uint32_t mode : {1u, 2u, 3u}) {
    moxtest::setMode(mode);
    for (const SExtEntry& e : kExtEntries) {
      g_calls.clear();
      ::testing::internal::CaptureStdout();
      SOutcome o = e.call();
      const std::string printed = ::testing::internal::GetCapturedStdout();
      EXPECT_TRUE(g_calls.empty()) << e.glName << " called " << (g_calls.empty() ? "" : g_calls[0].name);
      EXPECT_EQ(moxtest::noContextLine(e.glName) + "\n", printed) << "mode " << mode;
      if (o.hasResult) {
        EXPECT_EQ(0u, o.result) << e.glName;
      }
    }
  }
}

TEST_F(GlesEntries, PassThroughCallsTheDriverSlotOfItsNameOnly) {
  moxtest::setMode(0);
  for (const SEntry& e : kEntries) {
    g_calls.clear();
    g_driverError = GL_INVALID_VALUE;
    SOutcome o = e.call();
    ASSERT_EQ(1u, g_calls.size()) << e.glName;
    EXPECT_EQ((SCall{e.glName, o.args}), g_calls[0]) << e.glName;
    if (std::strcmp(e.glName, "glGetError") == 0) {
      EXPECT_EQ(kInvalidValue, o.result);  // the driver's own answer
    } else if (o.hasResult) {
      EXPECT_EQ(o.answer, o.result) << e.glName;
    }
  }
  // The driver's error was never collected: pass-through leaves it to the application.
  EXPECT_EQ(0u, Es2::getFirstError(false));
}

TEST_F(GlesEntries, ProfileAndRecordCallTheDriverAndCollectItsError) {
  for (uint32_t mode : {1u, 2u}) {
    moxtest::setMode(mode);
    for (const SEntry& e : kEntries) {
      // Their own tests below: glGetError answers from the kept error, glGetProgramBinary and
      // glGetProgramResourceiv write the application's length themselves.
      static const char* const kOwnTests[] = {"glGetError", "glGetProgramBinary", "glGetProgramResourceiv"};
      if (std::any_of(std::begin(kOwnTests), std::end(kOwnTests),
                      [&](const char* name) { return std::strcmp(e.glName, name) == 0; })) {
        continue;
      }
      g_calls.clear();
      Es2::getFirstError(true);
      g_driverError = GL_INVALID_VALUE;
      SOutcome o = e.call();
      // The entries that record themselves read the driver's error after every call, as the
      // forwarders do; the other real recorders follow the decision, which this pass-through
      // configuration reduces to the driver call alone: the error stays with the driver.
      if (std::strcmp(e.rec, "real") == 0 && std::strcmp(e.form, "own") != 0) {
        ASSERT_EQ(1u, g_calls.size()) << e.glName << " mode " << mode;
        EXPECT_EQ((SCall{e.glName, o.args}), g_calls[0]) << e.glName << " mode " << mode;
        continue;
      }
      ASSERT_EQ(2u, g_calls.size()) << e.glName << " mode " << mode;
      EXPECT_EQ((SCall{e.glName, o.args}), g_calls[0]) << e.glName << " mode " << mode;
      EXPECT_EQ("glGetError", g_calls[1].name) << e.glName;
      if (o.hasResult) {
        EXPECT_EQ(o.answer, o.result) << e.glName << " mode " << mode;
      }
      EXPECT_EQ(kInvalidValue, Es2::getError()) << e.glName;
      EXPECT_EQ(kInvalidValue, Es2::getFirstError(false)) << e.glName;
    }
  }
}

TEST_F(GlesEntries, ProgramBinaryLengthReachesTheApplicationThroughTheRecorder) {
  static GLsizei* s_driverLength = nullptr;
  PPHost()->glGetProgramBinary = [](GLuint, GLsizei, GLsizei* length, GLenum* format, void*) {
    s_driverLength = length;
    if (length) *length = 12;
    if (format) *format = 0x875F;
  };
  for (uint32_t mode : {1u, 2u}) {
    moxtest::setMode(mode);
    GLsizei length = -1;
    GLenum format = 0;
    unsigned char binary[16];
    gles::getProgramBinary(1, sizeof binary, &length, &format, binary);
    EXPECT_EQ(12, length) << "mode " << mode;
    EXPECT_EQ(0x875Fu, format) << "mode " << mode;
    // The driver wrote into the recorder's own variable, which also serves a null pointer.
    EXPECT_NE(&length, s_driverLength) << "mode " << mode;
    s_driverLength = nullptr;
    gles::getProgramBinary(1, sizeof binary, nullptr, &format, binary);
    EXPECT_NE(nullptr, s_driverLength) << "mode " << mode;
  }
}

TEST_F(GlesEntries, ProgramResourceLengthReachesTheApplicationOnlyWhenTheDriverWroteIt) {
  static GLsizei* s_driverLength = nullptr;
  static bool s_reject = false;
  PPHost()->glGetProgramResourceiv = [](GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei* length,
                                        GLint*) {
    s_driverLength = length;
    if (!s_reject && length) *length = 2;  // a rejected call writes nothing
  };
  for (uint32_t mode : {1u, 2u}) {
    moxtest::setMode(mode);
    s_reject = false;
    GLsizei length = -1;
    gles::getProgramResourceiv(1, GL_UNIFORM, 0, 0, nullptr, 0, &length, nullptr);
    EXPECT_EQ(2, length) << "mode " << mode;
    EXPECT_NE(&length, s_driverLength) << "mode " << mode;
    s_driverLength = nullptr;
    gles::getProgramResourceiv(1, GL_UNIFORM, 0, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_NE(nullptr, s_driverLength) << "the driver always gets a length, mode " << mode;
    s_reject = true;
    length = 77;
    gles::getProgramResourceiv(1, GL_UNIFORM, 0x7777, 0, nullptr, 0, &length, nullptr);
    EXPECT_EQ(77, length) << "mode " << mode;
  }
}

TEST_F(GlesEntries, UnknownModeCallsNothingAndAnswersTheFallback) {
  // The three results that are not 0 / GL_FALSE / null.
  const std::map<std::string, uint64_t> special = {
      {"glCheckFramebufferStatus", 0x8CD5}, {"glClientWaitSync", 0x911D}, {"glGetUniformBlockIndex", 0xFFFFFFFF}};
  for (uint32_t mode : {3u, 0xFFFFFFFFu}) {
    moxtest::setMode(mode);
    for (const SEntry& e : kEntries) {
      SOutcome o = e.call();
      EXPECT_TRUE(g_calls.empty()) << e.glName << " called " << (g_calls.empty() ? "" : g_calls[0].name);
      g_calls.clear();
      if (!o.hasResult) continue;
      auto it = special.find(e.glName);
      EXPECT_EQ(it == special.end() ? 0u : it->second, o.result) << e.glName;
    }
  }
}

TEST_F(GlesEntries, PassThroughReturnsTheDriversPointerThroughThePackedRecord) {
  moxtest::setMode(0);
  static char mapped[16];
  PPHost()->glMapBufferRange = [](GLenum, GLintptr, GLsizeiptr, GLbitfield) -> void* { return mapped; };
  EXPECT_EQ(static_cast<void*>(mapped), gles::mapBufferRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_WRITE_BIT));
  moxtest::setMode(2);
  EXPECT_EQ(static_cast<void*>(mapped), gles::mapBufferRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_WRITE_BIT));
}

TEST_F(GlesEntries, RecordModeForwardersKeepTheFirstErrorForTheApplication) {
  // Two calls that still go through forwarders; the written recorders keep their errors by the
  // per-call decision and have tests of their own.
  std::vector<const SEntry*> forwarded;
  for (const SEntry& e : kEntries) {
    if (forwarded.size() < 2 && std::strcmp(e.rec, "fwd") == 0 && std::strcmp(e.form, "own") != 0)
      forwarded.push_back(&e);
  }
  if (forwarded.size() < 2) GTEST_SKIP() << "no forwarders left";
  moxtest::setMode(2);
  g_driverError = GL_INVALID_ENUM;
  forwarded[0]->call();
  g_driverError = GL_INVALID_VALUE;
  forwarded[1]->call();
  EXPECT_EQ(kInvalidEnum, Es2::getFirstError(true)) << forwarded[0]->glName << ", " << forwarded[1]->glName;
  EXPECT_EQ(0u, Es2::getFirstError(true));
}

TEST_F(GlesEntries, ModeChangeTakesEffectOnTheNextCall) {
  auto flushes = [] {
    size_t n = 0;
    for (const SCall& c : g_calls) n += c.name == "glFlush";
    return n;
  };
  moxtest::setMode(0);
  gles::flush();
  EXPECT_EQ(1u, flushes());
  moxtest::setMode(7);
  gles::flush();
  EXPECT_EQ(1u, flushes());
  moxtest::setMode(2);
  gles::flush();
  EXPECT_EQ(2u, flushes());
  EXPECT_EQ("glFlush", g_calls[0].name);
}

}  // namespace
