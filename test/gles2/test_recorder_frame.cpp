// Recorders on the shared frame against Mesa, in a child process with its own configuration:
// glClearColor's exact record bytes, the shadow update and its gate, a driver error, the inline
// frame of the exported OpenGL ES 3.2 entries, and profile mode writing nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TraceReader.h"
#include "trace/gles2/RecorderFrame.h"

namespace {

// Record ids as they appear in the trace. recordsOf selects by them, and kAllIds gathers them for
// the tests that expect no such record.
constexpr uint16_t kGlClearColor = 2017;
constexpr uint16_t kGlEnable = 2043;
constexpr uint16_t kGlGetGraphicsResetStatus = 7087;
constexpr uint16_t kGlMinSampleShading = 7099;
constexpr uint16_t kGlPatchParameteri = 7102;
const uint16_t kAllIds[] = {kGlClearColor, kGlEnable, kGlGetGraphicsResetStatus, kGlMinSampleShading,
                            kGlPatchParameteri};

// Lays out 32-bit words in the machine's own byte order to match a record payload. For example,
// {0, bitsOf(0.25f)} gives the words 0 and 0x3E800000, eight bytes in all.
std::vector<uint8_t> bytesOf(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) memcpy(out.data() + 4 * i++, &w, 4);
  return out;
}

// Copies the bits with memcpy, because reading a float through an integer pointer would be
// undefined behaviour.
uint32_t bitsOf(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// parsed is false both when there is no trace and when loading fails, so tests look at traceExists
// first wherever a missing file is acceptable.
struct ProbeRun {
  moxtest::ChildResult child;
  bool traceExists = false;
  moxtest::TraceReader trace;
  bool parsed = false;
};

// Runs the probe with the given members of the configuration section (JSON without braces).
ProbeRun runProbe(const std::string& members, bool hook) {
  // The directory object ends with this function, so the trace is loaded into the result before
  // returning.
  moxtest::TempDir dir;
  dir.write("moxtraceconfig.json", "{\"*\": {" + members + "}}");
  moxtest::ChildOptions options;
  options.cwd = dir.path();
  std::vector<std::string> argv{GL_FRAME_PROBE};
  // Without this argument the probe reports that there is no current context, which one test
  // relies on.
  if (hook) argv.push_back("hook");
  ProbeRun run;
  run.child = moxtest::runChild(argv, options);
  run.traceExists = dir.exists("frame.moxtrace");
  if (run.traceExists) run.parsed = run.trace.load(dir.file("frame.moxtrace"));
  return run;
}

// The pointers refer to records inside run.trace, so the run must outlive the result and must not
// be reloaded meanwhile.
std::vector<const moxtest::TraceRecord*> recordsOf(const ProbeRun& run, uint16_t id) {
  std::vector<const moxtest::TraceRecord*> found;
  for (const auto& r : run.trace.records())
    if (r.id == id) found.push_back(&r);
  return found;
}

// A newline at the end of the searched text pins the end of the value: "mode 1\n" does not match
// "mode 12".
bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// Deliberately leaves the "Tracing" object open. Each test appends either the closing brace or
// further members such as "StartFrame", then the brace.
const char* const kOutput = R"("Tracing": {"OutputFilename": "frame.moxtrace")";

// Compares the probe's printed view of driver and tracker with the exact bytes in the trace.
TEST(RecorderFrame, RecordsHoldTheErrorThenTheValues) {
  ProbeRun run = runProbe(std::string(kOutput) + "}", true);
  ASSERT_TRUE(run.child.exited) << run.child.err;
  ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
  EXPECT_TRUE(has(run.child.out, "mode 2\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "driver 0.25 0.5 0.75 1\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "error 0\n"));
  // Recording from the first frame: the shadow state is not being tracked.
  EXPECT_TRUE(has(run.child.out, "tracker 0 0 0 0\n")) << run.child.out;
  // A rejected call keeps the driver's error for the application, in both frames.
  EXPECT_TRUE(has(run.child.out, "enable error 0x500 first 0x500 capabilities 0\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "patch error 0x500 first 0x500\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "inline status 0x0 shading 0.5 error 0\n")) << run.child.out;

  ASSERT_TRUE(run.parsed) << run.trace.error();
  struct Expected {
    uint16_t id;
    std::vector<uint8_t> payload;
  };
  // The first word of each payload is the error and the arguments or result follow. glClearColor
  // therefore takes 5 * 4 = 20 bytes. A rejected call is still recorded with what was passed:
  // 0x500 is GL_INVALID_ENUM, followed by the bad 0xFFFF.
  const Expected expected[] = {
      {kGlClearColor, bytesOf({0, bitsOf(0.25f), bitsOf(0.5f), bitsOf(0.75f), bitsOf(1.0f)})},
      {kGlEnable, bytesOf({0x500, 0xFFFF})},
      {kGlMinSampleShading, bytesOf({0, bitsOf(0.5f)})},
      {kGlPatchParameteri, bytesOf({0x500, 0xFFFF, 3})},
      {kGlGetGraphicsResetStatus, bytesOf({0, 0})},
  };
  for (const Expected& e : expected) {
    const auto records = recordsOf(run, e.id);
    // Exactly one record shows that a call is neither lost nor written twice, and it makes the
    // index 0 below valid.
    ASSERT_EQ(records.size(), 1u) << e.id;
    EXPECT_EQ(records[0]->payload, e.payload) << e.id;
  }
}

// The counterpart of the previous test: the driver receives the same calls, but the tracker now
// holds the clear colour and none of the listed records are written.
TEST(RecorderFrame, BeforeTheStartFrameOnlyTheShadowIsUpdated) {
  ProbeRun run = runProbe(std::string(kOutput) + ", \"StartFrame\": 5}", true);
  ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
  EXPECT_TRUE(has(run.child.out, "driver 0.25 0.5 0.75 1\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "tracker 0.25 0.5 0.75 1\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "enable error 0x500 first 0x500 capabilities 0\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "inline status 0x0 shading 0.5 error 0\n")) << run.child.out;
  // A trace file may or may not exist at this point. If it does, it must parse and hold none of
  // the probed calls.
  if (run.traceExists) {
    ASSERT_TRUE(run.parsed) << run.trace.error();
    for (uint16_t id : kAllIds) EXPECT_TRUE(recordsOf(run, id).empty()) << id;
  }
}

// The same configuration as the test before, but without the hook argument. The driver still gets
// its call, and only the shadow stays at zero.
TEST(RecorderFrame, WithoutACurrentContextTheUpdateIsSkippedWithAWarning) {
  ProbeRun run = runProbe(std::string(kOutput) + ", \"StartFrame\": 5}", false);
  ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
  EXPECT_TRUE(has(run.child.out, "driver 0.25 0.5 0.75 1\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "tracker 0 0 0 0\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out,
                  "Failed to retrieve the OpenGL ES 2 state as there is no current context (we may crash)"))
      << run.child.out;
}

TEST(RecorderFrame, ProfileModeCallsTheDriverAndWritesNothing) {
  // The text first closes "Tracing", so "Profiling" becomes its sibling in the configuration
  // section.
  ProbeRun run = runProbe(std::string(kOutput) + "}, \"Profiling\": {\"Enabled\": true}", true);
  ASSERT_EQ(run.child.exitCode, 0) << run.child.out << run.child.err;
  EXPECT_TRUE(has(run.child.out, "mode 1\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "driver 0.25 0.5 0.75 1\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "tracker 0 0 0 0\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "enable error 0x500 first 0x500 capabilities 0\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "patch error 0x500 first 0x500\n")) << run.child.out;
  EXPECT_TRUE(has(run.child.out, "inline status 0x0 shading 0.5 error 0\n")) << run.child.out;
  // An empty file also counts as nothing written, so only a file with content has to parse.
  if (run.traceExists && !run.trace.bytes().empty()) {
    ASSERT_TRUE(run.parsed) << run.trace.error();
    for (uint16_t id : kAllIds) EXPECT_TRUE(recordsOf(run, id).empty()) << id;
  }
}

// The vector the decision and the profiler read the arguments through.
TEST(RecorderFrame, ArgumentVectorPointsAtCopiesAndPassesPointers) {
  const GLuint names[2] = {4, 5};
  const float value = 1.5f;
  const unsigned char flag = 1;
  // Slot 0 of the vector points at the argument count, here 3, and the arguments follow from slot
  // 1 in call order.
  GlFrame::CArguments<GlFrame::EApi::Es2, float, const GLuint*, unsigned char> es2(value, names, flag);
  const void* const* v = es2.vector();
  EXPECT_EQ(*static_cast<const int*>(v[0]), 3);
  EXPECT_NE(v[1], &value);  // the recorder's own copy
  EXPECT_EQ(*static_cast<const float*>(v[1]), 1.5f);
  EXPECT_EQ(v[2], names);  // a pointer is passed as itself
  EXPECT_EQ(*static_cast<const unsigned char*>(v[3]), 1);

  // The OpenGL ES 3.1 recorders pass the address of their copy of a pointer instead.
  GlFrame::CArguments<GlFrame::EApi::Es31, const GLuint*, int> es31(names, 7);
  // A pointer argument needs one more dereference in this form: w[1] leads to the stored pointer,
  // and that pointer leads to names. Plain values are read the same way in both forms.
  const void* const* w = es31.vector();
  EXPECT_EQ(*static_cast<const int*>(w[0]), 2);
  EXPECT_NE(w[1], static_cast<const void*>(names));
  EXPECT_EQ(*static_cast<const GLuint* const*>(w[1]), names);
  EXPECT_EQ(*static_cast<const int*>(w[2]), 7);

  // Without arguments the count slot is still present and holds 0.
  GlFrame::CArguments<GlFrame::EApi::Es1> none;
  EXPECT_EQ(*static_cast<const int*>(none.vector()[0]), 0);
}

}  // namespace
