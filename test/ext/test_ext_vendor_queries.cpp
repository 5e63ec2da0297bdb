// The performance-monitor recorders and the extended-get, driver-control and tiled-rendering
// recorders on the extension stand-in over Mesa, in an OpenGL ES 3.2 context. Their captures are
// sized by the driver's answers (FakeExtVendorQueries.h lists them); the expected bytes below are
// written out from those answers. Client arrays that end at an inaccessible page show that no
// capture reads past what the application passed, whatever the driver reports.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ExtInProcess.h"
#include "FakeExtVendorQueries.h"

using exttest::address;
using exttest::CContexts;
using exttest::driverCalls;
using exttest::recorded;
using exttest::SCalls;
using glestest::GuardedBytes;
using moxtest::Payload;

namespace {

// The initialiser runs during static initialisation and is there for its effect; the pointer
// itself is not read afterwards, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const g_env =
    egltest::MakeEnvironment(MOXFAKE_EXT_EGL, exttest::standInEs2Host());

// The two adjacent literals join into one string, so the space that closes the first keeps
// GL_QCOM_extended_get2 and GL_QCOM_tiled_rendering apart. The list is advertised for context 5
// and put back once context 4 has been made with its shorter list.
const char* const kVendor =
    "GL_AMD_performance_monitor GL_QCOM_driver_control GL_QCOM_extended_get GL_QCOM_extended_get2 "
    "GL_QCOM_tiled_rendering";

template <class F>
F control(const char* name) {
  return egltest::FakeControl<F>(MOXFAKE_EXT, name);
}

// Context 5 (OpenGL ES 3.2) advertises the five extensions; context 4 (OpenGL ES 3.1) lacks the
// performance monitors and GL_QCOM_extended_get2.
bool useContext(unsigned api) {
  // Static, so both contexts are built once and shared by all tests. It has to be declared before
  // `made`, whose lambda uses it without capturing it. GL state that a test changes therefore
  // stays in the context for the tests that follow.
  static CContexts contexts(MOXFAKE_EXT_EGL);
  // Each context is used for the first time while its own extension list is advertised, so the
  // order of advertise and use must stay as it is. The result is computed once: if the control is
  // missing or a context cannot be used, each later call of useContext returns false too and SetUp
  // fails every test.
  static const bool made = [] {
    auto advertise = control<MoxFakeExtNamesFn>("moxfake_ext_advertise");
    if (!advertise) return false;
    advertise(kVendor);
    const bool full = contexts.use(5);
    advertise("GL_QCOM_driver_control GL_QCOM_extended_get GL_QCOM_tiled_rendering");
    const bool partial = contexts.use(4);
    advertise(kVendor);
    return full && partial;
  }();
  return made && contexts.use(api);
}

// Client memory of n bytes filled with `fill`, ending at an inaccessible page.
struct SGuarded {
  // `guard` is declared before `size` and so is initialised first; both take n directly, so
  // neither depends on the other.
  SGuarded(size_t n, uint8_t fill) : guard(std::vector<uint8_t>(n, fill)), size(n) {}
  template <class T = uint8_t>
  T* as() const {
    // The constness is cast away so that a const SGuarded can still be handed to calls that write
    // to it. Sizes are in bytes: as<GLuint>() on 16 bytes gives room for exactly four names, and
    // touching a fifth faults.
    return reinterpret_cast<T*>(const_cast<uint8_t*>(guard.data()));
  }
  // The first inaccessible byte: memory of which nothing may be read.
  template <class T = uint8_t>
  T* end() const {
    // The offset is added in bytes before the cast to T. For SGuarded(4, 0) the result is 4 bytes
    // past as(), whatever T is, so a capture that dereferences it stops the test with a fault
    // instead of passing unnoticed.
    return reinterpret_cast<T*>(as() + size);
  }
  GuardedBytes guard;
  size_t size;
};

// n consecutive names from `first`, as the stand-in hands them out.
std::vector<uint32_t> series(uint32_t first, uint32_t n) {
  // For example series(0x100, 3) gives 0x100, 0x101, 0x102; n = 0 gives an empty list.
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(first + i);
  return v;
}
// Appends the values alone, four bytes each and without a count, so the caller writes the count
// word first. It takes an lvalue and returns the same payload, which is why the expectations name
// a local `p` and can go on chaining after the list.
Payload& words(Payload& p, const std::vector<uint32_t>& v) { return p.raw(v.data(), 4 * v.size()); }

// One recorded call and its record; `expected` is built after the call, from the client memory
// the call left.
struct SCase {
  const char* what;
  uint16_t id;
  std::function<void()> call;
  std::function<Payload()> expected;
};

class VendorQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(useContext(5));
    ASSERT_TRUE(m_fail && m_objects && m_lengthError && m_unterminated && m_journalSize && m_journalLine &&
                m_journalClear);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp failed, so the pointers may still be null here and
    // are tested again.
    if (!m_fail || !m_objects || !m_lengthError || !m_unterminated) return;
    // Error 0 switches an injected failure off. The wrappers already do so after their call; this
    // covers a test that left early. The values below are the ones the other tests count on, such
    // as three objects in each object list.
    for (const char* name : kNames) m_fail(name, 0);
    m_objects(3);
    m_lengthError(0);
    m_unterminated(false);
  }

  // Runs the cases in order, so a case may use what an earlier one left in client memory. A wrong
  // number of records ends this helper and skips the remaining cases, but the calling test carries
  // on after it.
  void run(const std::vector<SCase>& cases) {
    for (const SCase& c : cases) {
      const SCalls got = recorded(c.id, c.call);
      ASSERT_EQ(1u, got.records.size()) << c.what << "\n" << got.printed;
      // expected() is evaluated only now, after the call, because many expectations read variables
      // the call has just filled. The payload is compared byte for byte, so a missing, extra or
      // reordered field fails.
      EXPECT_EQ(c.expected().bytes(), got.records[0].payload) << c.what;
      EXPECT_EQ("", got.printed) << c.what;
    }
  }
  // The stand-in's journal lines of `name` since the last clear.
  std::vector<std::string> journal(const std::string& name) const {
    std::vector<std::string> lines;
    for (size_t i = 0; i < m_journalSize(); ++i) {
      const std::string line = m_journalLine(i);
      // The space is part of the comparison, so a function whose name merely begins with `name` is
      // not counted.
      if (line.compare(0, name.size() + 1, name + " ") == 0) lines.push_back(line);
    }
    return lines;
  }
  // The lambda copies `call`, `name` and, through m_fail, the fixture's this pointer, so the
  // result must not outlive the test. The name has to match the driver function exactly, and the
  // error is cleared straight after the call so that the next case starts without it.
  std::function<void()> failing(const char* name, unsigned error, std::function<void()> call) const {
    return [=] {
      m_fail(name, error);
      call();
      m_fail(name, 0);
    };
  }
  static std::function<void()> withoutData(std::function<void()> call) {
    return [call] {
      // The guard must be a named variable: it keeps recordData off until the lambda ends, whereas
      // an unnamed temporary would end before the call is made.
      auto off = exttest::recordData(false);
      call();
    };
  }
  // The driver then leaves out the closing NUL but still reports the full length. Such cases show
  // that the recorder bounds a text by the buffer size or returned length and does not search for
  // the end past the buffer.
  std::function<void()> unterminated(std::function<void()> call) const {
    return [=] {
      m_unterminated(true);
      call();
      m_unterminated(false);
    };
  }

  // The functions whose injected failure TearDown clears. A test that makes another function fail
  // must add its name here, or an early exit could leave the failure switched on for later tests.
  static constexpr const char* kNames[] = {
      "glGetPerfMonitorGroupsAMD",      "glGetPerfMonitorCountersAMD",     "glGetPerfMonitorGroupStringAMD",
      "glGetPerfMonitorCounterStringAMD", "glGenPerfMonitorsAMD",          "glGetDriverControlsQCOM",
      "glGetDriverControlStringQCOM",   "glExtGetTexturesQCOM",            "glExtGetBuffersQCOM",
      "glExtGetRenderbuffersQCOM",      "glExtGetFramebuffersQCOM",        "glExtGetShadersQCOM",
      "glExtGetProgramsQCOM",           "glExtGetTexSubImageQCOM",         "glExtGetBufferPointervQCOM",
      "glExtGetProgramBinarySourceQCOM"};

  // Looked up again for each test, since GoogleTest builds a new fixture every time.
  MoxFakeExtFailFn m_fail = control<MoxFakeExtFailFn>("moxfake_ext_fail");
  MoxFakeVendorObjectsFn m_objects = control<MoxFakeVendorObjectsFn>("moxfake_vendor_objects");
  MoxFakeVendorErrorFn m_lengthError = control<MoxFakeVendorErrorFn>("moxfake_vendor_length_query_error");
  MoxFakeVendorSwitchFn m_unterminated = control<MoxFakeVendorSwitchFn>("moxfake_vendor_unterminated");
  MoxFakeExtJournalSizeFn m_journalSize = control<MoxFakeExtJournalSizeFn>("moxfake_ext_journal_size");
  MoxFakeExtJournalLineFn m_journalLine = control<MoxFakeExtJournalLineFn>("moxfake_ext_journal_line");
  MoxFakeExtJournalClearFn m_journalClear = control<MoxFakeExtJournalClearFn>("moxfake_ext_journal_clear");
};

// Typed as uint32_t so that v() without an explicit type writes them as the four-byte error word
// that opens each payload.
constexpr uint32_t kInvalidValue = GL_INVALID_VALUE, kInvalidOperation = GL_INVALID_OPERATION;

// ---- Performance monitors ----

// The enumerators ask the driver again for the list's full length after a successful call with
// recordData, and list no more than that nor than the application's array.
TEST_F(VendorQueries, PerfMonitorEnumeratorsListNoMoreThanTheDriverHasNorTheArrayHolds) {
  GLint num = -1, max = -1;
  const SGuarded four(16, 0xee);
  // Ordinary memory with room for more than the driver has. Ten groups in a list of sixteen must
  // give ten names; a recorder that trusted the array size would add six words of 0xeeeeeeee.
  std::vector<GLuint> sixteen(16, 0xeeeeeeee);
  GLuint* g4 = four.as<GLuint>();
  GLuint* g16 = sixteen.data();
  const SGuarded three(12, 0xee);
  GLuint* c3 = three.as<GLuint>();
  struct SEnumeration {
    SCase c;
    size_t journalLines;  // the application's call, and the recorder's length query
  };
  // The inner lambda outlives the parameters, so it copies size and list, but it needs `num` by
  // reference so that the driver writes to the variable whose address is expected in the record.
  // `counters` below receives pointers and can copy everything.
  auto groups = [&](GLsizei size, GLuint* list) { return [=, &num] { ext::GetPerfMonitorGroupsAMD(&num, size, list); }; };
  auto counters = [&](GLuint group, GLint* n, GLint* m, GLsizei size, GLuint* list) {
    return [=] { ext::GetPerfMonitorCountersAMD(group, n, m, size, list); };
  };
  auto head = [&](uint32_t error) { return Payload().v(error).v(address(&num)); };
  // A pointer is recorded as its address, then the number of values captured, then the values. For
  // "4 of 10 groups" that is the address of num, 1, 10, the size 4, the address of the list, 4 and
  // four names. When the driver fails the capture counts are 0; without recordData the counts and
  // values are absent and only the arguments remain.
  const std::vector<SEnumeration> cases = {
      {{"4 of 10 groups", 4091, groups(4, g4),
        [&] { Payload p = head(0).v<uint32_t>(1).v<int32_t>(10).v<int32_t>(4).v(address(g4)).v<uint32_t>(4);
              // min(10, 4) = 4 names, while the count block keeps the driver's 10.
              return words(p, {0x100, 0x101, 0x102, 0x103}); }}, 2},
      {{"10 of 10 groups in 16", 4091, groups(16, g16),
        [&] { Payload p = head(0).v<uint32_t>(1).v<int32_t>(10).v<int32_t>(16).v(address(g16)).v<uint32_t>(10);
              return words(p, series(0x100, 10)); }}, 2},
      {{"length only", 4091, groups(0, nullptr),
        [&] { return head(0).v<uint32_t>(1).v<int32_t>(10).v<int32_t>(0).v<uint64_t>(0).v<uint32_t>(0); }}, 2},
      {{"negative groupsSize", 4091, groups(-1, g4),
        [&] { return head(0).v<uint32_t>(1).v<int32_t>(10).v<int32_t>(-1).v(address(g4)).v<uint32_t>(0); }}, 2},
      {{"groups without recordData", 4091, withoutData(groups(4, g4)),
        [&] { return head(0).v<int32_t>(4).v(address(g4)); }}, 1},
      {{"groups failing", 4091, failing("glGetPerfMonitorGroupsAMD", kInvalidOperation, groups(4, g4)),
        [&] { return head(kInvalidOperation).v<uint32_t>(0).v<int32_t>(4).v(address(g4)).v<uint32_t>(0); }}, 1},
      {{"3 of 5 counters", 4092, counters(0x101, &num, &max, 3, c3),
        [&] { Payload p = Payload().v<uint32_t>(0).v<uint32_t>(0x101).v(address(&num)).v<uint32_t>(1).v<int32_t>(5)
                              .v(address(&max)).v<uint32_t>(1).v<int32_t>(2).v<int32_t>(3).v(address(c3)).v<uint32_t>(3);
              return words(p, {0x1010, 0x1011, 0x1012}); }}, 2},
      {{"5 of 5 counters in 16", 4092, counters(0x101, &num, &max, 16, g16),
        [&] { Payload p = Payload().v<uint32_t>(0).v<uint32_t>(0x101).v(address(&num)).v<uint32_t>(1).v<int32_t>(5)
                              .v(address(&max)).v<uint32_t>(1).v<int32_t>(2).v<int32_t>(16).v(address(g16)).v<uint32_t>(5);
              return words(p, {0x1010, 0x1011, 0x1012, 0x1013, 0x1014}); }}, 2},
      {{"counters without count pointers", 4092, counters(0x101, nullptr, nullptr, 3, c3),
        [&] { Payload p = Payload().v<uint32_t>(0).v<uint32_t>(0x101).v<uint64_t>(0).v<uint32_t>(0).v<uint64_t>(0)
                              .v<uint32_t>(0).v<int32_t>(3).v(address(c3)).v<uint32_t>(3);
              // Without count pointers the application's call tells the recorder nothing about the
              // length. The record still holds min(5, 3) = 3 names because the recorder's own
              // query supplies the 5.
              return words(p, {0x1010, 0x1011, 0x1012}); }}, 2},
      {{"counters without recordData", 4092, withoutData(counters(0x101, &num, &max, 3, c3)),
        [&] { return Payload().v<uint32_t>(0).v<uint32_t>(0x101).v(address(&num)).v(address(&max)).v<int32_t>(3)
                         .v(address(c3)); }}, 1},
      {{"counters of an unknown group", 4092, counters(0x999, &num, &max, 3, c3),
        [&] { return Payload().v(kInvalidValue).v<uint32_t>(0x999).v(address(&num)).v<uint32_t>(0).v(address(&max))
                         .v<uint32_t>(0).v<int32_t>(3).v(address(c3)).v<uint32_t>(0); }}, 1},
  };
  for (const SEnumeration& e : cases) {
    // Cleared for each case, so the journal lines counted below belong to this case alone.
    m_journalClear();
    run({e.c});
    const std::string name = e.c.id == 4091 ? "glGetPerfMonitorGroupsAMD" : "glGetPerfMonitorCountersAMD";
    const std::vector<std::string> lines = journal(name);
    ASSERT_EQ(e.journalLines, lines.size()) << e.c.what;
    // A failing call or one without recordData has just the application's own line, so there is no
    // second query to check.
    if (lines.size() < 2) continue;
    // The length-only query: a variable of the recorder's own, no list.
    const std::string tail = e.c.id == 4091 ? " 0 0x0" : " 0x0 0 0x0";
    // The second line is the recorder's query, made after the application's call. For groups it
    // ends with size 0 and a null list; for counters a null pointer for the maximum comes before
    // them.
    EXPECT_EQ(tail, lines[1].substr(lines[1].size() - tail.size())) << e.c.what << ": " << lines[1];
  }
}

// A driver that raises an error on the recorder's own length query: the error is the recorder's,
// so neither the record nor the application's next call sees it.
TEST_F(VendorQueries, AnErrorOfTheRecordersOwnLengthQueryIsDropped) {
  GLint num = 0, max = 0;
  GLuint list[4] = {};
  m_lengthError(GL_INVALID_OPERATION);
  m_journalClear();
  // Id 0 is passed where the records of different functions are wanted together: the three calls
  // give three records in call order. BeginPerfMonitorAMD comes last as the application's next
  // call, the one that would pick up an error left behind by the length queries.
  const SCalls got = recorded(0, [&] {
    ext::GetPerfMonitorGroupsAMD(&num, 4, list);
    ext::GetPerfMonitorCountersAMD(0x102, &num, &max, 4, list);
    ext::BeginPerfMonitorAMD(1);
  });
  // The queries failed, as the injected error guarantees, yet nothing is left pending in the
  // driver.
  EXPECT_EQ(0u, PPHost()->glGetError());
  // Two lines each, the application's call and the recorder's query, prove that the failing query
  // was really made; otherwise the checks for error 0 below would pass without testing anything.
  EXPECT_EQ(2u, journal("glGetPerfMonitorGroupsAMD").size());
  EXPECT_EQ(2u, journal("glGetPerfMonitorCountersAMD").size());
  ASSERT_EQ(3u, got.records.size());
  for (const moxtest::TraceRecord& r : got.records) {
    // Preset to 1 so that a zero can only come from the payload, whose first four bytes are the
    // driver's error.
    uint32_t error = 1;
    memcpy(&error, r.payload.data(), 4);
    EXPECT_EQ(0u, error) << r.id;
  }
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(1).bytes(), got.records[2].payload);
  // The list still comes from the first answer: four of the ten groups.
  Payload groups = Payload().v<uint32_t>(0).v(address(&num)).v<uint32_t>(1).v<int32_t>(10).v<int32_t>(4)
                       .v(address(list)).v<uint32_t>(4);
  EXPECT_EQ(words(groups, {0x100, 0x101, 0x102, 0x103}).bytes(), got.records[0].payload);
}

TEST_F(VendorQueries, WithoutTheExtensionTheEnumeratorsRefuseEvenWithoutTheDriver) {
  ASSERT_TRUE(useContext(4));
  GLint num = 0;
  const std::string groupsLine =
      "Unable to record glGetPerfMonitorGroupsAMD as extension GL_AMD_performance_monitor is unsupported by the "
      "current context\n";
  const SCalls refused = recorded(0, [&] {
    ext::GetPerfMonitorGroupsAMD(&num, 0, nullptr);
    ext::BeginPerfMonitorAMD(3);
    // Switched off for the last call only: the first two are refused with the driver reachable and
    // the third with host calling off. The expected text therefore holds the groups line at both
    // ends.
    auto off = exttest::hostCalling(false);
    ext::GetPerfMonitorGroupsAMD(&num, 0, nullptr);
  });
  EXPECT_EQ(groupsLine +
                "Unable to record glBeginPerfMonitorAMD as extension GL_AMD_performance_monitor is unsupported by the "
                "current context\n" +
                groupsLine,
            refused.printed);
  EXPECT_TRUE(refused.records.empty());
  // The other nine test no flag while the driver is not called.
  const SCalls begin = recorded(4099, [] {
    auto off = exttest::hostCalling(false);
    ext::BeginPerfMonitorAMD(3);
  });
  ASSERT_EQ(1u, begin.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(3).bytes(), begin.records[0].payload);
  EXPECT_EQ("", begin.printed);
  // The program-binary test of GL_QCOM_extended_get2 answers 0.
  GLboolean answer = 1;
  const SCalls binary = recorded(0, [&] { answer = ext::ExtIsProgramBinaryQCOM(7); });
  EXPECT_EQ(0, answer);
  EXPECT_TRUE(binary.records.empty());
  EXPECT_EQ(
      "Unable to record glExtIsProgramBinaryQCOM as extension GL_QCOM_extended_get2 is unsupported by the current "
      "context\n",
      binary.printed);
  // TearDown does not change the context, so the test puts context 5 back itself; SetUp also
  // selects it before each test.
  ASSERT_TRUE(useContext(5));
}

TEST_F(VendorQueries, PerfMonitorCallsRecordTheirArraysAndTextsWithinWhatTheApplicationPassed) {
  // The cases share this array and their order matters: the first fills it with names, the failing
  // one resets it to 0xab bytes, and the delete case then passes on whatever it holds.
  GLuint ids[3];
  memset(ids, 0xab, sizeof ids);
  const SGuarded none(4, 0);
  // The pointer that goes with the negative counts. A count of -1 must be recorded as an empty
  // list, and reading even one word from here would fault.
  GLuint* end = none.end<GLuint>();
  GLsizei length = -1;
  char text32[32];
  const SGuarded text8(8, 'x');
  GLenum type = 0;
  GLuint data[2] = {};
  GLint written = 0;
  const GLuint list[2] = {0x1000, 0x1003};
  auto gen = [&](GLsizei n, GLuint* to) { return [=] { ext::GenPerfMonitorsAMD(n, to); }; };
  // The buffer size counts the closing NUL: with bufSize 6 the text "group-256" is cut to the five
  // characters "group", and the returned length is 5. `length` is captured by reference because
  // its address and value are both recorded.
  auto groupString = [&](GLsizei bufSize, char* to) {
    return [=, &length] { ext::GetPerfMonitorGroupStringAMD(0x100, bufSize, &length, to); };
  };
  auto groupHead = [&](uint32_t error, int32_t bufSize) {
    return Payload().v(error).v<uint32_t>(0x100).v(bufSize).v(address(&length));
  };
  const std::vector<SCase> cases = {
      {"three monitors", 4096, gen(3, ids),
       [&] { return Payload().v<uint32_t>(0).v<int32_t>(3).v(address(ids)).v<uint32_t>(3).raw(ids, 12); }},
      {"three monitors failing", 4096,
       failing("glGenPerfMonitorsAMD", kInvalidOperation, [&] { memset(ids, 0xab, 12); ext::GenPerfMonitorsAMD(3, ids); }),
       [&] {
         // Unlike the enumerators, this recorder lists its n entries after a failure too. The
         // driver wrote none, so the record shows the twelve 0xab bytes the case put there just
         // before.
         return Payload().v(kInvalidOperation).v<int32_t>(3).v(address(ids)).v<uint32_t>(3)
             .raw(std::vector<uint8_t>(12, 0xab).data(), 12);
       }},
      {"negative n", 4096, gen(-1, end),
       [&] { return Payload().v(kInvalidValue).v<int32_t>(-1).v(address(end)).v<uint32_t>(0); }},
      {"delete two", 4097, [&] { ext::DeletePerfMonitorsAMD(2, ids); },
       [&] { return Payload().v<uint32_t>(0).v<int32_t>(2).v(address(ids)).v<uint32_t>(2).raw(ids, 8); }},
      {"delete negative", 4097, [&] { ext::DeletePerfMonitorsAMD(-2, end); },
       [&] { return Payload().v<uint32_t>(0).v<int32_t>(-2).v(address(end)).v<uint32_t>(0); }},
      {"select two", 4098, [&] { ext::SelectPerfMonitorCountersAMD(5, GL_TRUE, 0x100, 2, const_cast<GLuint*>(list)); },
       [&] {
         return Payload().v<uint32_t>(0).v<uint32_t>(5).v<uint8_t>(1).v<uint32_t>(0x100).v<int32_t>(2)
             .v(address(list)).v<uint32_t>(2).v<uint32_t>(0x1000).v<uint32_t>(0x1003);
       }},
      {"select without recordData", 4098,
       withoutData([&] { ext::SelectPerfMonitorCountersAMD(5, GL_FALSE, 0x100, 2, const_cast<GLuint*>(list)); }),
       [&] {
         // Without recordData the count word goes as well as the names; the record ends at the
         // pointer.
         return Payload().v<uint32_t>(0).v<uint32_t>(5).v<uint8_t>(0).v<uint32_t>(0x100).v<int32_t>(2)
             .v(address(list));
       }},
      {"select negative", 4098, [&] { ext::SelectPerfMonitorCountersAMD(5, GL_TRUE, 0x100, -1, end); },
       [&] {
         return Payload().v<uint32_t>(0).v<uint32_t>(5).v<uint8_t>(1).v<uint32_t>(0x100).v<int32_t>(-1)
             .v(address(end)).v<uint32_t>(0);
       }},
      {"counter string", 4094, [&] { ext::GetPerfMonitorCounterStringAMD(0x100, 0x1001, 32, &length, text32); },
       [&] {
         // Group 0x100 is 256 and counter 0x1001 is 4097, so the text has 7 + 1 + 3 + 1 + 4 = 16
         // characters. The closing NUL is not recorded.
         return Payload().v<uint32_t>(0).v<uint32_t>(0x100).v<uint32_t>(0x1001).v<int32_t>(32).v(address(&length))
             .v<uint32_t>(1).v<int32_t>(16).v(address(text32)).v<uint32_t>(16).text("counter-256-4097");
       }},
      {"counter string without length", 4094,
       [&] { ext::GetPerfMonitorCounterStringAMD(0x100, 0x1001, 32, nullptr, text32); },
       [&] {
         // The length pointer is null and its capture count 0, yet the text is recorded in full:
         // the recorder does not depend on the returned length to find its end.
         return Payload().v<uint32_t>(0).v<uint32_t>(0x100).v<uint32_t>(0x1001).v<int32_t>(32).v<uint64_t>(0)
             .v<uint32_t>(0).v(address(text32)).v<uint32_t>(16).text("counter-256-4097");
       }},
      {"group string cut to bufSize", 4093, groupString(6, text32),
       [&] { return groupHead(0, 6).v<uint32_t>(1).v<int32_t>(5).v(address(text32)).v<uint32_t>(5).text("group"); }},
      {"group string failing, no NUL before the page end", 4093,
       failing("glGetPerfMonitorGroupStringAMD", kInvalidOperation, groupString(8, text8.as<char>())),
       [&] { return groupHead(kInvalidOperation, 8).v<uint32_t>(0).v(address(text8.as())).v<uint32_t>(0); }},
      {"group string from a driver that writes no NUL", 4093, unterminated(groupString(8, text8.as<char>())),
       [&] {
         // "group-256" has nine characters and the driver reports 9, but the buffer holds eight.
         // The length block keeps the 9 while the text stops at min(9, 8) = 8, the last byte
         // before the inaccessible page.
         return groupHead(0, 8).v<uint32_t>(1).v<int32_t>(9).v(address(text8.as())).v<uint32_t>(8).text("group-25");
       }},
      {"group string of bufSize 0", 4093, groupString(0, text8.as<char>()),
       [&] { return groupHead(0, 0).v<uint32_t>(1).v<int32_t>(0).v(address(text8.as())).v<uint32_t>(0); }},
      {"group string without recordData", 4093, withoutData(groupString(32, text32)),
       [&] { return groupHead(0, 32).v(address(text32)); }},
      {"counter info", 4095, [&] { ext::GetPerfMonitorCounterInfoAMD(0x100, 0x1000, GL_COUNTER_TYPE_AMD, &type); },
       [&] {
         // Only the address of the result is recorded, not the value, with or without recordData.
         // What the driver wrote is checked after the cases have run.
         return Payload().v<uint32_t>(0).v<uint32_t>(0x100).v<uint32_t>(0x1000).v<uint32_t>(GL_COUNTER_TYPE_AMD)
             .v(address(&type));
       }},
      {"counter info without recordData", 4095,
       withoutData([&] { ext::GetPerfMonitorCounterInfoAMD(0x100, 0x1000, GL_COUNTER_RANGE_AMD, data); }),
       [&] {
         return Payload().v<uint32_t>(0).v<uint32_t>(0x100).v<uint32_t>(0x1000).v<uint32_t>(GL_COUNTER_RANGE_AMD)
             .v(address(data));
       }},
      {"counter data", 4101, [&] { ext::GetPerfMonitorCounterDataAMD(5, GL_PERFMON_RESULT_AMD, 8, data, &written); },
       [&] {
         return Payload().v<uint32_t>(0).v<uint32_t>(5).v<uint32_t>(GL_PERFMON_RESULT_AMD).v<int32_t>(8)
             .v(address(data)).v(address(&written));
       }},
      {"begin", 4099, [] { ext::BeginPerfMonitorAMD(5); }, [] { return Payload().v<uint32_t>(0).v<uint32_t>(5); }},
      {"end", 4100, [] { ext::EndPerfMonitorAMD(5); }, [] { return Payload().v<uint32_t>(0).v<uint32_t>(5); }},
  };
  run(cases);
  // The driver answered the calls the recorders let through.
  EXPECT_EQ(static_cast<GLenum>(GL_UNSIGNED_INT), type);
  // The range query was given the same array, but the counter data call comes later, so these are
  // its two words; `written` is their size, 2 * 4 = 8 bytes.
  EXPECT_EQ(0x100u, data[0]);
  EXPECT_EQ(42u, data[1]);
  EXPECT_EQ(8, written);
}

// ---- Extended get ----

using ObjectList = void (*)(GLuint*, GLint, GLint*);

// Each object list holds the names the driver says it wrote, at most maxObjects; the count block
// keeps the driver's number as returned.
TEST_F(VendorQueries, ObjectListsAreBoundedByMaxObjectsWhateverCountTheDriverReturns) {
  struct SList {
    const char* name;
    uint16_t id;
    ObjectList get;
    uint32_t first;
  };
  const SList lists[] = {
      {"glExtGetTexturesQCOM", 4112, &ext::ExtGetTexturesQCOM, 0x1000},
      {"glExtGetBuffersQCOM", 4113, &ext::ExtGetBuffersQCOM, 0x2000},
      {"glExtGetRenderbuffersQCOM", 4114, &ext::ExtGetRenderbuffersQCOM, 0x3000},
      {"glExtGetFramebuffersQCOM", 4115, &ext::ExtGetFramebuffersQCOM, 0x4000},
      {"glExtGetShadersQCOM", 4120, &ext::ExtGetShadersQCOM, 0x5000},
      {"glExtGetProgramsQCOM", 4121, &ext::ExtGetProgramsQCOM, 0x6000},
  };
  for (const SList& l : lists) {
    SCOPED_TRACE(l.name);
    GLuint eight[8];
    memset(eight, 0xee, sizeof eight);
    const SGuarded four(16, 0xee);
    GLuint* g4 = four.as<GLuint>();
    GLint num = -1;
    auto get = [&](GLuint* objects, GLint max, GLint* n) { return [=] { l.get(objects, max, n); }; };
    // Changes how many objects the driver reports for one call and then returns to 3, the number
    // the other cases and tests expect.
    auto objects = [&](int count, std::function<void()> call) {
      return [=] {
        m_objects(count);
        call();
        m_objects(3);
      };
    };
    const std::vector<SCase> cases = {
        {"three", l.id, get(eight, 8, &num),
         [&] {
           // The list comes before maxObjects and the count here, the reverse of the group
           // enumerator, because the payload follows the order of the arguments.
           Payload p = Payload().v<uint32_t>(0).v(address(eight)).v<uint32_t>(3);
           return words(p, series(l.first, 3)).v<int32_t>(8).v(address(&num)).v<uint32_t>(1).v<int32_t>(3);
         }},
        {"null list", l.id, get(nullptr, 8, &num),
         [&] {
           return Payload().v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<int32_t>(8).v(address(&num))
               .v<uint32_t>(1).v<int32_t>(3);
         }},
        {"null count", l.id, get(eight, 8, nullptr),
         [&] {
           // The count pointer is the sole source for the length of the list, so without it no
           // name is recorded, even though the array is valid.
           return Payload().v<uint32_t>(0).v(address(eight)).v<uint32_t>(0).v<int32_t>(8).v<uint64_t>(0)
               .v<uint32_t>(0);
         }},
        {"failing", l.id, failing(l.name, kInvalidOperation, get(eight, 8, &num)),
         [&] {
           return Payload().v(kInvalidOperation).v(address(eight)).v<uint32_t>(0).v<int32_t>(8).v(address(&num))
               .v<uint32_t>(0);
         }},
        {"without recordData", l.id, withoutData(get(eight, 8, &num)),
         [&] { return Payload().v<uint32_t>(0).v(address(eight)).v<int32_t>(8).v(address(&num)); }},
        {"50 reported, room for 4", l.id, objects(50, get(g4, 4, &num)),
         [&] {
           // min(50, 4) = 4 names. The array ends at the inaccessible page, so trusting the
           // reported 50 would fault at the fifth name.
           Payload p = Payload().v<uint32_t>(0).v(address(g4)).v<uint32_t>(4);
           return words(p, series(l.first, 4)).v<int32_t>(4).v(address(&num)).v<uint32_t>(1).v<int32_t>(50);
         }},
        {"negative count reported", l.id, objects(-5, get(g4, 4, &num)),
         [&] {
           // A negative number is kept as returned in the count block but gives an empty list;
           // taken as unsigned, it would be a huge length.
           return Payload().v<uint32_t>(0).v(address(g4)).v<uint32_t>(0).v<int32_t>(4).v(address(&num))
               .v<uint32_t>(1).v<int32_t>(-5);
         }},
    };
    run(cases);
  }
}

TEST_F(VendorQueries, DriverControlsListTheWholeArrayAndTheirTextsStayWithinBufSize) {
  GLint num = -1;
  GLsizei length = -1;
  GLuint eight[8];
  const SGuarded none(4, 0);
  char text16[16];
  const SGuarded text8(8, 'x'), text4(4, 'x');
  auto controls = [&](GLsizei size, GLuint* to) {
    // Refilled before each call so that the entries the driver leaves alone have a known value,
    // which the "eight" case expects to find in its record.
    return [=, &num, &eight] {
      memset(eight, 0xee, sizeof eight);
      ext::GetDriverControlsQCOM(&num, size, to);
    };
  };
  auto string = [&](GLuint control, GLsizei bufSize, char* to) {
    return [=, &length] { ext::GetDriverControlStringQCOM(control, bufSize, &length, to); };
  };
  auto stringHead = [&](uint32_t error, uint32_t control, int32_t bufSize) {
    return Payload().v(error).v(control).v(bufSize).v(address(&length));
  };
  const std::vector<SCase> cases = {
      {"eight", 4108, controls(8, eight),
       [&] {
         // This list is as long as the size the application passed, not as the driver's count: the
         // count block says 2 and the list has eight words.
         Payload p = Payload().v<uint32_t>(0).v(address(&num)).v<uint32_t>(1).v<int32_t>(2).v<int32_t>(8)
                         .v(address(eight)).v<uint32_t>(8);
         return words(p, {7, 9, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee});
       }},
      {"count only", 4108, controls(0, nullptr),
       [&] {
         return Payload().v<uint32_t>(0).v(address(&num)).v<uint32_t>(1).v<int32_t>(2).v<int32_t>(0).v<uint64_t>(0)
             .v<uint32_t>(0);
       }},
      {"negative size", 4108, controls(-1, none.end<GLuint>()),
       [&] {
         // The count is still recorded because the call succeeded; only the list is empty, as for
         // a size of 0.
         return Payload().v<uint32_t>(0).v(address(&num)).v<uint32_t>(1).v<int32_t>(2).v<int32_t>(-1)
             .v(address(none.end())).v<uint32_t>(0);
       }},
      {"failing", 4108, failing("glGetDriverControlsQCOM", kInvalidOperation, controls(8, eight)),
       [&] {
         return Payload().v(kInvalidOperation).v(address(&num)).v<uint32_t>(0).v<int32_t>(8).v(address(eight))
             .v<uint32_t>(0);
       }},
      {"string", 4109, string(7, 16, text16),
       [&] { return stringHead(0, 7, 16).v<uint32_t>(1).v<int32_t>(9).v(address(text16)).v<uint32_t>(9).text("control-7"); }},
      {"string of an unknown control", 4109, string(3, 16, text16),
       [&] { return stringHead(kInvalidValue, 3, 16).v<uint32_t>(0).v(address(text16)).v<uint32_t>(0); }},
      {"string failing, no NUL before the page end", 4109,
       failing("glGetDriverControlStringQCOM", kInvalidOperation, string(9, 8, text8.as<char>())),
       [&] { return stringHead(kInvalidOperation, 9, 8).v<uint32_t>(0).v(address(text8.as())).v<uint32_t>(0); }},
      {"string from a driver that writes no NUL", 4109, unterminated(string(7, 4, text4.as<char>())),
       [&] { return stringHead(0, 7, 4).v<uint32_t>(1).v<int32_t>(9).v(address(text4.as())).v<uint32_t>(4).text("cont"); }},
      {"enable", 4110, [] { ext::EnableDriverControlQCOM(7); }, [] { return Payload().v<uint32_t>(0).v<uint32_t>(7); }},
      {"disable", 4111, [] { ext::DisableDriverControlQCOM(9); }, [] { return Payload().v<uint32_t>(0).v<uint32_t>(9); }},
  };
  run(cases);
}

// The read-back block is sized at the pack alignment Mesa holds; the padding after the last row,
// which the driver does not write, is zeros and is never read from the application's memory.
TEST_F(VendorQueries, TheSubImageBlockFollowsThePackAlignmentAndReadsOnlyWhatTheDriverWrote) {
  // Rows of the stand-in's pattern: byte b of row r is 0x10 * (r + 1) + b.
  auto row = [](unsigned r, unsigned bytes) {
    std::vector<uint8_t> v;
    for (unsigned b = 0; b < bytes; ++b) v.push_back(static_cast<uint8_t>(0x10 * (r + 1) + b));
    return v;
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<uint8_t> aa(3, 0xaa), zero(3, 0);
  // `block` is the whole expected data of the record, while `buffer` is what the application
  // really owns, which may be shorter by the padding of the last row.
  struct SImageCase {
    GLint alignment;
    GLsizei width, height;
    GLenum format;
    size_t buffer;  // bytes of the application's memory, the last ending at the page
    std::vector<uint8_t> block;
  };
  const std::vector<uint8_t> rgba = join({row(0, 16), row(1, 16), row(2, 16), row(3, 16)});
  // RGB of width 3 has rows of 3 * 3 = 9 bytes, which alignment 4 pads to 12. The application
  // needs 12 + 9 = 21 bytes, but the block is 2 * 12 = 24: the padding between the rows keeps the
  // application's 0xaa and the final three bytes are zeros. RGBA rows of 16 bytes divide by 1, 2,
  // 4 and 8, so all four alignments give the same 64 bytes.
  const SImageCase cases[] = {
      {4, 3, 2, GL_RGB, 21, join({row(0, 9), aa, row(1, 9), zero})},
      {1, 3, 2, GL_RGB, 18, join({row(0, 9), row(1, 9)})},
      {1, 4, 4, GL_RGBA, 64, rgba},
      {2, 4, 4, GL_RGBA, 64, rgba},
      {4, 4, 4, GL_RGBA, 64, rgba},
      {8, 4, 4, GL_RGBA, 64, rgba},
  };
  auto head = [](uint32_t error, GLsizei w, GLsizei h, GLsizei d, GLenum format, const void* texels) {
    return Payload().v(error).v<uint32_t>(GL_TEXTURE_2D).v<int32_t>(0).v<int32_t>(0).v<int32_t>(0).v<int32_t>(0)
        .v<int32_t>(w).v<int32_t>(h).v<int32_t>(d).v<uint32_t>(format).v<uint32_t>(GL_UNSIGNED_BYTE)
        .v(address(texels));
  };
  for (const SImageCase& c : cases) {
    // Set directly on the driver, before the recorded call, so it adds no record; the recorder has
    // to ask for the value itself.
    PPHost()->glPixelStorei(GL_PACK_ALIGNMENT, c.alignment);
    const SGuarded texels(c.buffer, 0xaa);
    const SCalls got = recorded(4118, [&] {
      ext::ExtGetTexSubImageQCOM(GL_TEXTURE_2D, 0, 0, 0, 0, c.width, c.height, 1, c.format, GL_UNSIGNED_BYTE,
                                 texels.as());
    });
    ASSERT_EQ(1u, got.records.size());
    EXPECT_EQ(head(0, c.width, c.height, 1, c.format, texels.as())
                  .v(static_cast<uint32_t>(c.block.size())).raw(c.block.data(), c.block.size()).bytes(),
              got.records[0].payload)
        << c.alignment << " " << c.width << "x" << c.height;
  }
  // Back to the OpenGL ES default, because the context is shared with the other tests.
  PPHost()->glPixelStorei(GL_PACK_ALIGNMENT, 4);

  // The pack alignment is asked only on success with recordData, also for null texels.
  uint8_t buffer[64];
  // The number of queries so far; the checks below compare against it, so no other glGetIntegerv
  // may be added in between.
  const int queries = driverCalls("glGetIntegerv");
  const SCalls quiet = recorded(4118, [&] {
    m_fail("glExtGetTexSubImageQCOM", GL_INVALID_OPERATION);
    ext::ExtGetTexSubImageQCOM(GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    m_fail("glExtGetTexSubImageQCOM", 0);
    // Stays in force to the end of the lambda, so it covers the second call and not the failing
    // one before it.
    auto off = exttest::recordData(false);
    ext::ExtGetTexSubImageQCOM(GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
  });
  EXPECT_EQ(queries, driverCalls("glGetIntegerv"));
  ASSERT_EQ(2u, quiet.records.size());
  // The failed call still has a data count, 0, whereas the call without recordData has none: its
  // payload ends at the texel address.
  EXPECT_EQ(head(GL_INVALID_OPERATION, 4, 4, 1, GL_RGBA, buffer).v<uint32_t>(0).bytes(), quiet.records[0].payload);
  EXPECT_EQ(head(0, 4, 4, 1, GL_RGBA, buffer).bytes(), quiet.records[1].payload);
  const SCalls null = recorded(4118, [&] {
    ext::ExtGetTexSubImageQCOM(GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  });
  // The successful call asks for the alignment once even though there are no texels to read, and
  // the block is then recorded as empty.
  EXPECT_EQ(queries + 1, driverCalls("glGetIntegerv"));
  ASSERT_EQ(1u, null.records.size());
  EXPECT_EQ(head(0, 4, 4, 1, GL_RGBA, nullptr).v<uint32_t>(0).bytes(), null.records[0].payload);

  // A region of 2^35 bytes (the stand-in writes none of it): count 0, one WARNING line, no read.
  const SGuarded none(4, 0);
  // 65536 * 65536 * 2 texels of 4 bytes make 2^35 = 34359738368 bytes, more than a 32-bit count
  // can hold. The texel pointer is inaccessible memory, so any attempt to copy the data would
  // fault.
  const SCalls huge = recorded(4118, [&] {
    ext::ExtGetTexSubImageQCOM(GL_TEXTURE_2D, 0, 0, 0, 0, 65536, 65536, 2, GL_RGBA, GL_UNSIGNED_BYTE, none.end());
  });
  ASSERT_EQ(1u, huge.records.size());
  EXPECT_EQ(head(0, 65536, 65536, 2, GL_RGBA, none.end()).v<uint32_t>(0).bytes(), huge.records[0].payload);
  EXPECT_EQ(
      "WARNING: Unable to record the data of glExtGetTexSubImageQCOM: a block of 34359738368 x 1 bytes does not fit a "
      "record\n",
      huge.printed);
}

TEST_F(VendorQueries, SingleValuesTextsAndScalarsOfTheOtherQcomCalls) {
  void* pointer = nullptr;
  GLint param = -1, length = -1;
  char source[64];
  // text26 has exactly the 26 bytes of the program's text and no room for a NUL, so the case that
  // uses it passes only if the recorder stops at the returned length.
  const SGuarded text8(8, 'x'), text26(26, 'x');
  // Both start at the opposite of the expected answer, so the checks at the end show that the
  // driver's result was returned to the caller.
  GLboolean odd = 0, even = 1;
  auto binarySource = [&](char* to, GLint* n) {
    return [=] { ext::ExtGetProgramBinarySourceQCOM(5, GL_VERTEX_SHADER, to, n); };
  };
  auto sourceHead = [](uint32_t error, const void* to) {
    return Payload().v(error).v<uint32_t>(5).v<uint32_t>(GL_VERTEX_SHADER).v(address(to));
  };
  const std::string text = "binary source of program 5";
  const std::vector<SCase> cases = {
      {"buffer pointer", 4119, [&] { ext::ExtGetBufferPointervQCOM(GL_ARRAY_BUFFER, &pointer); },
       [&] {
         // The pointer the driver returned is recorded as a single 64-bit value after its capture
         // count of 1.
         return Payload().v<uint32_t>(0).v<uint32_t>(GL_ARRAY_BUFFER).v(address(&pointer)).v<uint32_t>(1)
             .v<uint64_t>(0x7f00c0ffee00ull);
       }},
      {"buffer pointer failing", 4119,
       failing("glExtGetBufferPointervQCOM", kInvalidOperation, [&] { ext::ExtGetBufferPointervQCOM(GL_ARRAY_BUFFER, &pointer); }),
       [&] { return Payload().v(kInvalidOperation).v<uint32_t>(GL_ARRAY_BUFFER).v(address(&pointer)).v<uint32_t>(0); }},
      {"texture level parameter", 4116,
       [&] { ext::ExtGetTexLevelParameterivQCOM(1, GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &param); },
       [&] {
         return Payload().v<uint32_t>(0).v<uint32_t>(1).v<uint32_t>(GL_TEXTURE_2D).v<int32_t>(0)
             .v<uint32_t>(GL_TEXTURE_WIDTH).v(address(&param)).v<uint32_t>(1).v<int32_t>(64);
       }},
      {"state override", 4117,
       [] { ext::ExtTexObjectStateOverrideiQCOM(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); },
       [] {
         return Payload().v<uint32_t>(0).v<uint32_t>(GL_TEXTURE_2D).v<uint32_t>(GL_TEXTURE_MIN_FILTER)
             .v<int32_t>(GL_NEAREST);
       }},
      {"odd program is a binary", 4122, [&] { odd = ext::ExtIsProgramBinaryQCOM(7); },
       [] { return Payload().v<uint32_t>(0).v<uint8_t>(1).v<uint32_t>(7); }},
      {"even program is not", 4122, [&] { even = ext::ExtIsProgramBinaryQCOM(8); },
       [] { return Payload().v<uint32_t>(0).v<uint8_t>(0).v<uint32_t>(8); }},
      {"binary source", 4123, binarySource(source, &length),
       [&] {
         // The text comes before the length pointer because the payload follows the argument
         // order, though the recorder needs the returned 26 to know how much to copy.
         return sourceHead(0, source).v<uint32_t>(26).text(text).v(address(&length)).v<uint32_t>(1).v<int32_t>(26);
       }},
      {"binary source without a length pointer", 4123, binarySource(source, nullptr),
       [&] { return sourceHead(0, source).v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0); }},
      {"binary source length only", 4123, binarySource(nullptr, &length),
       [&] { return sourceHead(0, nullptr).v<uint32_t>(0).v(address(&length)).v<uint32_t>(1).v<int32_t>(26); }},
      {"binary source failing, no NUL before the page end", 4123,
       failing("glExtGetProgramBinarySourceQCOM", kInvalidOperation, binarySource(text8.as<char>(), &length)),
       [&] {
         // Neither the text nor the length is captured after a failure. The eight bytes hold no
         // NUL, so a search for the end of the text would run into the inaccessible page.
         return sourceHead(kInvalidOperation, text8.as()).v<uint32_t>(0).v(address(&length)).v<uint32_t>(0);
       }},
      {"binary source without a NUL, within the returned length", 4123,
       unterminated(binarySource(text26.as<char>(), &length)),
       [&] {
         return sourceHead(0, text26.as()).v<uint32_t>(26).text(text).v(address(&length)).v<uint32_t>(1)
             .v<int32_t>(26);
       }},
      {"start tiling", 4124, [] { ext::StartTilingQCOM(1, 2, 3, 4, GL_COLOR_BUFFER_BIT0_QCOM); },
       [] { return Payload().v<uint32_t>(0).v<uint32_t>(1).v<uint32_t>(2).v<uint32_t>(3).v<uint32_t>(4).v<uint32_t>(1); }},
      {"end tiling", 4125, [] { ext::EndTilingQCOM(GL_COLOR_BUFFER_BIT0_QCOM); },
       [] { return Payload().v<uint32_t>(0).v<uint32_t>(1); }},
  };
  run(cases);
  EXPECT_EQ(1, odd);
  EXPECT_EQ(0, even);
  // The later failing case was given the same variable and left it as it was, so the value from
  // the successful call is still here.
  EXPECT_EQ(reinterpret_cast<void*>(static_cast<uintptr_t>(0x7f00c0ffee00ull)), pointer);
  EXPECT_EQ(64, param);
}

}  // namespace
