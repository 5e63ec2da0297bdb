// The OpenGL ES 1 entry functions and recorders, driven through the library's egl:: and
// Es1Entry:: entry functions against Mesa's OpenGL ES 1.1 in a child process with its own
// configuration: the exact bytes of their records, the answers the application gets, the
// texture units of the context's state tracker, per-thread error words, and a driver library
// that lacks a function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeRun.h"
#include "trace/core/TraceConfig.h"

using moxtest::ByteCursor;
using moxtest::nth;
using moxtest::Payload;
using moxtest::ProbeRun;
using moxtest::TraceRecord;

namespace {

// The call ids, by GL name, and which rows have their recorder, from the OpenGL ES 1 list.
namespace Id {
#define MOX_ES1(ID, FORM, REC, RET, GLNAME, ...) constexpr uint16_t GLNAME = ID;
#include "gles1_entries.inc"
}  // namespace Id

struct SRow {
  uint16_t id;
  const char* name;
  bool recorded;
};
#define MOX_REC_real true
#define MOX_REC_fwd false
const SRow kRows[] = {
#define MOX_ES1(ID, FORM, REC, RET, GLNAME, ...) {ID, #GLNAME, MOX_REC_##REC},
#include "gles1_entries.inc"
};

const char kSuffix[] = " + MOXTrace v3.9 (17.1@4676419)";

std::string systemLibrary(const std::string& name) {
  moxtest::ChildOptions options;
  options.unsetEnv = {"LD_LIBRARY_PATH"};
  moxtest::ChildResult r = moxtest::runChild({MOX_FIND_LIB, name}, options);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.exited && r.exitCode == 0 ? r.out : "";
}

// Runs the probe scenario; `tracing` adds members to the "Tracing" section, `sections` adds
// sections ("Name": {...}), `es1Host` replaces the system's OpenGL ES 1 library.
ProbeRun runProbe(const std::string& scenario, const std::string& tracing = "", const std::string& sections = "",
                  const std::string& es1Host = "") {
  static const std::string s_gles1 = systemLibrary("libGLESv1_CM.so.1");
  std::string config = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace")";
  if (!tracing.empty()) config += ", " + tracing;
  config += R"(}, "Host": {"Es1LibraryPath": ")" + (es1Host.empty() ? s_gles1 : es1Host) + "\"}";
  if (!sections.empty()) config += ", " + sections;
  config += "}}";
  return moxtest::runProbeProgram({ES1_RECORD_PROBE, scenario}, config);
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

template <class T>
std::vector<uint8_t> bytesOf(const T* values, size_t n) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(values);
  return std::vector<uint8_t>(b, b + n * sizeof(T));
}

// A GL_COMPRESSED_TEXTURE_FORMATS query's record: as many 4-byte values as the driver has
// formats (its GL_NUM_COMPRESSED_TEXTURE_FORMATS, which the application printed).
void expectFormatList(const TraceRecord* record, unsigned long long formats) {
  ASSERT_NE(record, nullptr);
  ASSERT_GT(formats, 0u);
  ASSERT_LT(formats, 1000u);
  ByteCursor list(record->payload);
  EXPECT_EQ(list.u32(), 0u);
  EXPECT_EQ(list.u32(), 0x86A3u);
  EXPECT_NE(list.u64(), 0u);
  EXPECT_EQ(list.u32(), formats);
  EXPECT_EQ(list.remaining(), formats * 4u);
}

// ---------------------------------------------------------------------------------------------
// Entries and call ids

TEST(Es1Entries, EveryRecorderWritesItsOwnCallIdAndForwardersWriteNothing) {
  ProbeRun run = runProbe("every");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(run.app["called"], "145");

  std::vector<uint16_t> expected;
  size_t recorded = 0;
  for (const SRow& row : kRows) {
    // The list's ids are those of the call-information table the trace viewer reads.
    const char* name = CTraceConfig::translateID(row.id);
    EXPECT_STREQ(row.name, name ? name : "(none)") << row.id;
    if (row.recorded) expected.push_back(row.id);
    recorded += row.recorded ? 1 : 0;
  }
  EXPECT_EQ(sizeof kRows / sizeof kRows[0], 145u);
  EXPECT_EQ(recorded, 122u);
  EXPECT_EQ(kRows[0].id, 3001);
  for (size_t i = 1; i < sizeof kRows / sizeof kRows[0]; ++i) EXPECT_EQ(kRows[i].id, kRows[i - 1].id + 1);

  std::vector<uint16_t> actual;
  for (const TraceRecord& r : run.trace.records())
    if (r.id >= 3000 && r.id <= 3145) actual.push_back(r.id);
  EXPECT_EQ(expected, actual);
}

// ---------------------------------------------------------------------------------------------
// Floating-point commands

TEST(Es1FloatRecorders, SettersCarryTheirParameterCountsAndGettersWhatTheDriverReturned) {
  ProbeRun run = runProbe("float");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();

  const float spot[3] = {0.0f, 0.5f, -1.0f};
  const float position[4] = {1.0f, 2.0f, 3.0f, 0.0f};
  EXPECT_TRUE(Payload().v(0u).v(0x4000u).v(0x1204u).anyPointer().v(3u).raw(spot, 12).matches(nth(run.records(Id::glLightfv), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x4000u).v(0x1203u).anyPointer().v(4u).raw(position, 16).matches(nth(run.records(Id::glLightfv), 1)));
  const float fogColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const auto fog = run.records(Id::glFogfv);
  EXPECT_TRUE(Payload().v(0u).v(0x0B66u).anyPointer().v(4u).raw(fogColour, 16).matches(nth(fog, 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x0B62u).anyPointer().v(1u).v(0.5f).matches(nth(fog, 1)));
  ASSERT_EQ(fog.size(), 3u);
  EXPECT_TRUE(Payload().v(0u).v(0x0408u).v(0x1601u).anyPointer().v(1u).v(8.0f).matches(nth(run.records(Id::glMaterialfv), 0)));

  // Matrices and planes: the fixed block without a count, nothing behind a null pointer.
  float matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i == 0 || i == 5 || i == 10 || i == 15 ? 1 : i);
  EXPECT_TRUE(Payload().v(0u).anyPointer().raw(matrix, 64).matches(nth(run.records(Id::glLoadMatrixf), 0)));
  const float plane[4] = {1.0f, 0.0f, 0.0f, 2.0f};
  EXPECT_TRUE(Payload().v(0u).v(0x3000u).anyPointer().raw(plane, 16).matches(nth(run.records(Id::glClipPlanef), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0.25f).v(0.5f).v(0.75f).v(1.0f).matches(nth(run.records(Id::glClearColor), 0)));

  // Getters: the matrix the application got, none after a rejected pname, none for a clip plane,
  // and as many compressed formats as the driver has.
  const auto getters = run.records(Id::glGetFloatv);
  ASSERT_EQ(getters.size(), 4u);
  uint32_t modelview[16];
  for (int i = 0; i < 16; ++i) modelview[i] = static_cast<uint32_t>(run.appNumber("modelview", i));
  EXPECT_NE(modelview[0], 0x3f800000u) << "the rotation reached the driver";
  EXPECT_TRUE(Payload().v(0u).v(0x0BA6u).anyPointer().v(16u).raw(modelview, 64).matches(getters[0]));
  EXPECT_EQ(run.app["error-after-bad-float-pname"], "0x500");
  EXPECT_TRUE(Payload().v(0x0500u).v(0x1234u).anyPointer().v(0u).matches(getters[1]));
  expectFormatList(getters[2], run.appNumber("compressed-formats"));
  EXPECT_TRUE(Payload().v(0u).v(0x3000u).anyPointer().v(0u).matches(nth(run.records(Id::glGetClipPlanef), 0)));

  // Written as the state snapshot writes them, without the driver: a null array is the pointer 0
  // and the count 0 (a null matrix the pointer alone), a matrix its 64 bytes, and a getter no
  // values.
  EXPECT_TRUE(Payload().v(0u).v(0x0B66u).v<uint64_t>(0).v(0u).matches(fog[2]));
  EXPECT_TRUE(Payload().v(0u).v<uint64_t>(0).matches(nth(run.records(Id::glLoadMatrixf), 1)));
  EXPECT_TRUE(Payload().v(0u).anyPointer().raw(matrix, 64).matches(nth(run.records(Id::glLoadMatrixf), 2)));
  EXPECT_TRUE(Payload().v(0u).v(0x0BA6u).anyPointer().v(0u).matches(getters[3]));
}

TEST(Es1Recorders, WithoutRecordDataArraysAndBlocksLeaveOnlyTheirPointer) {
  ProbeRun floats = runProbe("float", R"("RecordData": false)");
  ASSERT_PROBE_RAN(floats);
  ASSERT_TRUE(floats.parsed) << floats.trace.error();
  EXPECT_TRUE(Payload().v(0u).v(0x0B66u).anyPointer().matches(nth(floats.records(Id::glFogfv), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x4000u).v(0x1204u).anyPointer().matches(nth(floats.records(Id::glLightfv), 0)));
  EXPECT_TRUE(Payload().v(0u).anyPointer().matches(nth(floats.records(Id::glLoadMatrixf), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x3000u).anyPointer().matches(nth(floats.records(Id::glClipPlanef), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x0BA6u).anyPointer().matches(nth(floats.records(Id::glGetFloatv), 0)));

  ProbeRun fixed = runProbe("fixed", R"("RecordData": false)");
  ASSERT_PROBE_RAN(fixed);
  ASSERT_TRUE(fixed.parsed) << fixed.trace.error();
  EXPECT_TRUE(Payload().v(0u).v(0x0B66u).anyPointer().matches(nth(fixed.records(Id::glFogxv), 0)));
  EXPECT_TRUE(Payload().v(0u).anyPointer().matches(nth(fixed.records(Id::glLoadMatrixx), 0)));
  const TraceRecord* compressed = nth(fixed.records(Id::glCompressedTexSubImage2D), 0);
  ASSERT_NE(compressed, nullptr);
  ASSERT_EQ(compressed->payload.size(), 4u + 8 * 4 + 8);
}

// ---------------------------------------------------------------------------------------------
// Fixed-point and integer commands

TEST(Es1FixedRecorders, RecordsFollowTheirTables) {
  ProbeRun run = runProbe("fixed");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();

  const int32_t fogColour[4] = {0x4000, 0x8000, 0xC000, 0x10000};
  const auto fog = run.records(Id::glFogxv);
  EXPECT_TRUE(Payload().v(0u).v(0x0B66u).anyPointer().v(4u).raw(fogColour, 16).matches(nth(fog, 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x0B65u).anyPointer().v(1u).v(0x2601).matches(nth(fog, 1)));
  // Written without the driver, as the snapshot would: a null array.
  EXPECT_TRUE(Payload().v(0u).v(0x0B66u).v<uint64_t>(0).v(0u).matches(nth(fog, 2)));
  const int32_t spot[3] = {0, 0x8000, -0x10000};
  EXPECT_TRUE(Payload().v(0u).v(0x4000u).v(0x1204u).anyPointer().v(3u).raw(spot, 12).matches(nth(run.records(Id::glLightxv), 0)));
  const int32_t ambient[4] = {0x1000, 0x2000, 0x3000, 0x10000};
  EXPECT_TRUE(Payload().v(0u).v(0x0408u).v(0x1602u).anyPointer().v(4u).raw(ambient, 16).matches(
      nth(run.records(Id::glMaterialxv), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x3000u).v<uint64_t>(0).matches(nth(run.records(Id::glClipPlanex), 0)));
  int32_t matrix[16];
  for (int i = 0; i < 16; ++i) matrix[i] = (i % 5 == 0) ? 0x10000 : i;
  EXPECT_TRUE(Payload().v(0u).anyPointer().raw(matrix, 64).matches(nth(run.records(Id::glLoadMatrixx), 0)));

  // One-byte values: GLboolean and GLubyte.
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v<uint8_t>(0).v<uint8_t>(1).v<uint8_t>(0).matches(nth(run.records(Id::glColorMask), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0.5f).v<uint8_t>(1).matches(nth(run.records(Id::glSampleCoverage), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v<uint8_t>(2).v<uint8_t>(3).v<uint8_t>(4).matches(nth(run.records(Id::glColor4ub), 0)));
  // A rejected fixed-point value keeps its bit pattern and carries the driver's error.
  EXPECT_EQ(run.app["error-after-negative-width"], "0x501");
  EXPECT_TRUE(Payload().v(0x0501u).v(-65536).matches(nth(run.records(Id::glLineWidthx), 0)));
  EXPECT_TRUE(Payload().v(0u).matches(nth(run.records(Id::glFinish), 0)));

  // Compressed sub-images, whatever the driver made of them: the bytes with their size; a null
  // pointer or a negative size gives the count 0 and no bytes.
  const auto compressed = run.records(Id::glCompressedTexSubImage2D);
  ASSERT_EQ(compressed.size(), 3u);
  const uint8_t block[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  const int32_t sizes[3] = {8, 64, -5};
  for (int i = 0; i < 3; ++i) {
    uint32_t error = 0;
    ASSERT_GE(compressed[i]->payload.size(), 4u);
    std::memcpy(&error, compressed[i]->payload.data(), 4);
    Payload expected;
    expected.v(error).v(0x0DE1u).v(0).v(0).v(0).v(4).v(4).v(0x8B90u).v(sizes[i]);
    if (i == 0) expected.v<uint64_t>(run.appNumber("compressed-block")).v(8u).raw(block, 8);
    if (i == 1) expected.v<uint64_t>(0).v(0u);
    if (i == 2) expected.v<uint64_t>(run.appNumber("compressed-block")).v(0u);
    EXPECT_TRUE(expected.matches(compressed[i])) << "record " << i;
  }
}

TEST(Es1FixedRecorders, TextureUnitsAndTheirBindingsAreTrackedWithinTheTrackersBounds) {
  // Before the recorded frames the tracker follows every successful call.
  ProbeRun tracked = runProbe("fixed", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(tracked);
  // Behind the bindings: blend source GL_ONE, clear stencil 0, client active unit GL_TEXTURE0.
  const std::string behind = " behind 0x1 0x0 0x84c0";
  EXPECT_EQ(tracked.tracker["units-after-creation"], "0x84c0 1 0 0 0" + behind);
  EXPECT_EQ(tracked.tracker["units-after-unit1"], "0x84c1 2 0 7 0" + behind);
  EXPECT_EQ(tracked.tracker["units-after-unit0"], "0x84c0 2 0 7 0" + behind);
  EXPECT_EQ(tracked.tracker["units-after-unit3"], "0x84c3 4 0 7 0" + behind);
  // Mesa accepts a unit past the 32 the tracker holds: it is the active unit, the count stops at
  // 32 and the binding made on it is not stored anywhere.
  EXPECT_EQ(tracked.app["error-after-unit40"], "0x0");
  EXPECT_EQ(tracked.app["error-after-bind-unit40"], "0x0");
  EXPECT_EQ(tracked.tracker["units-after-unit40"], "0x84e8 32 0 7 0" + behind);
  EXPECT_EQ(tracked.app["error-after-bad-unit"], "0x500");
  EXPECT_EQ(tracked.tracker["units-after-bad-unit"], "0x84e8 32 0 7 0" + behind);

  // While recording without state tracking, glBindTexture is still tracked (RecordData is set),
  // glActiveTexture is not: the bindings land on the unit the tracker last knew.
  ProbeRun recording = runProbe("fixed");
  ASSERT_PROBE_RAN(recording);
  EXPECT_EQ(recording.tracker["units-after-unit1"], "0x84c0 1 7 0 0" + behind);
  EXPECT_EQ(recording.tracker["units-after-unit40"], "0x84c0 1 5 0 0" + behind);
  ASSERT_TRUE(recording.parsed) << recording.trace.error();
  const auto active = recording.records(Id::glActiveTexture);
  ASSERT_EQ(active.size(), 5u);
  EXPECT_TRUE(Payload().v(0u).v(0x84E8u).matches(active[3]));
  EXPECT_TRUE(Payload().v(0x0500u).v(0x1234u).matches(active[4]));
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST(Es1QueryRecorders, ValueQueriesCaptureWhatTheApplicationGot) {
  ProbeRun run = runProbe("query");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();

  const auto integers = run.records(Id::glGetIntegerv);
  ASSERT_EQ(integers.size(), 4u);
  const int32_t viewport[4] = {0, 0, 16, 16};
  EXPECT_EQ(run.app["viewport"], "0 0 16 16");
  EXPECT_TRUE(Payload().v(0u).v(0x0BA2u).anyPointer().v(4u).raw(viewport, 16).matches(integers[0]));
  expectFormatList(integers[2], run.appNumber("compressed-formats"));
  // A rejected pname: its error, no values, and the application is told.
  EXPECT_EQ(run.app["error-after-bad-pname"], "0x500");
  EXPECT_TRUE(Payload().v(0x0500u).v(0x1234u).anyPointer().v(0u).matches(integers[3]));

  const uint8_t writemask[4] = {1, 1, 1, 1};
  EXPECT_EQ(run.app["colour-writemask"], "1 1 1 1");
  EXPECT_TRUE(Payload().v(0u).v(0x0C23u).anyPointer().v(4u).raw(writemask, 4).matches(nth(run.records(Id::glGetBooleanv), 0)));
  int32_t identity[16] = {};
  for (int i = 0; i < 16; i += 5) identity[i] = 0x10000;
  EXPECT_EQ(run.app["modelview-x"], "65536 0");
  EXPECT_TRUE(Payload().v(0u).v(0x0BA6u).anyPointer().v(16u).raw(identity, 64).matches(nth(run.records(Id::glGetFixedv), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x3000u).anyPointer().v(0u).matches(nth(run.records(Id::glGetClipPlanex), 0)));
  EXPECT_EQ(run.appNumber("vertex-pointer", 0), run.appNumber("vertex-pointer", 1));
  EXPECT_TRUE(Payload().v(0u).v(0x808Eu).anyPointer().v(1u).v<uint64_t>(run.appNumber("vertex-pointer", 1)).matches(
      nth(run.records(Id::glGetPointerv), 0)));

  // The driver's names; none for a count of 0.
  const uint32_t names[2] = {static_cast<uint32_t>(run.appNumber("textures", 0)),
                             static_cast<uint32_t>(run.appNumber("textures", 1))};
  EXPECT_NE(names[0], 0u);
  EXPECT_NE(names[0], names[1]);
  const auto generated = run.records(Id::glGenTextures);
  EXPECT_TRUE(Payload().v(0u).v(2).anyPointer().v(2u).raw(names, 8).matches(nth(generated, 0)));
  EXPECT_TRUE(Payload().v(0u).v(0).anyPointer().matches(nth(generated, 1)));
  EXPECT_EQ(run.app["is-texture"], "1 0");
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v(names[0]).matches(nth(run.records(Id::glIsTexture), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(0).v(0x7777u).matches(nth(run.records(Id::glIsTexture), 1)));
  EXPECT_EQ(run.app["is-lighting"], "1");
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v(0x0B50u).matches(nth(run.records(Id::glIsEnabled), 0)));
}

TEST(Es1QueryRecorders, GlGetErrorAnswersTheFirstKeptErrorOnceAndRecordsNoErrorOfItsOwn) {
  ProbeRun run = runProbe("query");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(run.app["error-after-two-errors"], "0x500");
  EXPECT_EQ(run.app["error-after-again"], "0x0");
  // The failing calls carry their own errors.
  const auto enables = run.records(Id::glEnable);
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_TRUE(Payload().v(0x0500u).v(0x1234u).matches(enables[1]));
  EXPECT_TRUE(Payload().v(0x0501u).v(-65536).matches(nth(run.records(Id::glLineWidthx), 0)));
  // glGetError records: after the rejected pname, after the two errors, again, after the read.
  const auto errors = run.records(Id::glGetError);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_TRUE(Payload().v(0u).v(0x0500u).matches(errors[1]));
  EXPECT_TRUE(Payload().v(0u).v(0u).matches(errors[2]));
}

// The string of a glGetString record (error, SStringR, name).
std::string recordedString(const TraceRecord* r, uint32_t* name) {
  if (!r) return "(no record)";
  ByteCursor c(r->payload);
  c.u32();
  c.u64();
  std::vector<uint8_t> bytes;
  c.bytes(c.u32(), bytes);
  *name = c.u32();
  if (!c.ok() || !c.atEnd()) return "(malformed)";
  return std::string(bytes.begin(), bytes.end());
}

TEST(Es1QueryRecorders, GlGetStringAnswersAndRecordsTheConfiguredStrings) {
  ProbeRun run = runProbe("query");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const std::string driver = run.app["driver-renderer"];
  ASSERT_FALSE(driver.empty());
  EXPECT_EQ(run.app["renderer-0"], driver + kSuffix);
  EXPECT_EQ(run.app["renderer-1"], driver + kSuffix);
  const auto strings = run.records(Id::glGetString);
  ASSERT_EQ(strings.size(), 3u);
  uint32_t name = 0;
  EXPECT_EQ(recordedString(strings[1], &name), driver + kSuffix);
  EXPECT_EQ(name, 0x1F01u);
  EXPECT_EQ(recordedString(strings[2], &name), run.app["extensions"]);
  EXPECT_EQ(name, 0x1F03u);

  // Hide two of the driver's extensions by their whole names, and name a third only by its
  // beginning, which hides nothing.
  std::vector<std::string> all;
  std::istringstream words(run.app["driver-extensions"]);
  for (std::string w; words >> w;) all.push_back(w);
  ASSERT_GE(all.size(), 4u);
  const std::string prefix = all[2].substr(0, all[2].size() - 1);
  ASSERT_EQ(std::count(all.begin(), all.end(), prefix), 0);
  const std::string disabled = all[0] + ";" + all[3] + ";" + prefix + ";";
  ProbeRun hidden = runProbe("query", "", R"("Internal": {"DisableExtensionList": ")" + disabled + "\"}");
  ASSERT_PROBE_RAN(hidden);
  ASSERT_TRUE(hidden.parsed) << hidden.trace.error();
  std::string kept;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == 0 || i == 3) continue;
    kept += (kept.empty() ? "" : " ") + all[i];
  }
  EXPECT_EQ(hidden.app["extensions"], kept);
  EXPECT_EQ(recordedString(nth(hidden.records(Id::glGetString), 2), &name), kept);
}

TEST(Es1QueryRecorders, ReadPixelsRecordsThePaddedSizeButReadsOnlyWhatTheDriverWrote) {
  ProbeRun run = runProbe("query");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  ASSERT_EQ(run.app.count("pixels"), 1u) << run.child.out;
  EXPECT_EQ(run.app["error-after-read-pixels"], "0x0");
  std::vector<uint8_t> written;
  for (size_t i = 0; i < 21; ++i) written.push_back(static_cast<uint8_t>(run.appNumber("pixels", i + 1)));
  // The clear colour, in every pixel; the row padding of the first row is the application's.
  EXPECT_EQ(written[0], 255);
  EXPECT_EQ(written[2], 64);
  Payload expected;
  expected.v(0u).v(0).v(0).v(3).v(2).v(0x1907u).v(0x1401u).v<uint64_t>(run.appNumber("pixels", 0)).v(24u);
  expected.raw(written.data(), 21).v<uint8_t>(0).v<uint8_t>(0).v<uint8_t>(0).v(4u);
  EXPECT_TRUE(expected.matches(nth(run.records(Id::glReadPixels), 0)));
}

// ---------------------------------------------------------------------------------------------
// Error words per thread

// The records of each thread, by the thread-switch records before them.
std::map<uint64_t, std::vector<const TraceRecord*>> recordsByThread(const moxtest::TraceReader& trace) {
  std::map<uint64_t, std::vector<const TraceRecord*>> out;
  uint64_t thread = 0;
  for (const TraceRecord& r : trace.records()) {
    if (r.id == 1) {
      ByteCursor c(r.payload);
      thread = c.u64();
      continue;
    }
    out[thread].push_back(&r);
  }
  return out;
}

const TraceRecord* firstOf(const std::vector<const TraceRecord*>& records, uint16_t id) {
  for (const TraceRecord* r : records)
    if (r->id == id) return r;
  return nullptr;
}

TEST(Es1ErrorWords, AnErrorBelongsToTheThreadThatRaisedIt) {
  for (const char* scenario : {"threads", "threads-es2"}) {
    SCOPED_TRACE(scenario);
    const bool es2 = std::string(scenario) == "threads-es2";
    ProbeRun run = runProbe(scenario);
    ASSERT_PROBE_RAN(run);
    ASSERT_TRUE(run.parsed) << run.trace.error();
    ASSERT_EQ(run.appNumber("thread-a", 1), 1u);
    ASSERT_EQ(run.appNumber("thread-b", 1), 1u);
    // B's call after A's failure records no error, B is told none, A is told its own.
    EXPECT_EQ(run.app["b-error"], "0x0");
    EXPECT_EQ(run.app["a-error"], "0x500");
    EXPECT_EQ(run.app["a-egl-query"], "0");
    EXPECT_EQ(run.app["b-egl-query"], "1");

    auto byThread = recordsByThread(run.trace);
    const auto& a = byThread[run.appNumber("thread-a", 0)];
    const auto& b = byThread[run.appNumber("thread-b", 0)];
    EXPECT_TRUE(Payload().v(0x0500u).v(0x1234u).matches(firstOf(a, Id::glEnable)));
    EXPECT_TRUE(Payload().v(0u).v(0x0500u).matches(firstOf(a, Id::glGetError)));
    EXPECT_TRUE(Payload().v(0u).v(0x4000u).matches(firstOf(b, es2 ? 2016 : Id::glClear)));
    EXPECT_TRUE(Payload().v(0u).v(0u).matches(firstOf(b, es2 ? 2061 : Id::glGetError)));
    // eglQueryContext (1019): the error word is the thread's own.
    const TraceRecord* failed = firstOf(a, 1019);
    const TraceRecord* good = firstOf(b, 1019);
    ASSERT_NE(failed, nullptr);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(ByteCursor(failed->payload).u32(), 0x3004u);
    EXPECT_EQ(ByteCursor(good->payload).u32(), 0x3000u);
  }
}

// ---------------------------------------------------------------------------------------------
// A driver library that lacks a function

TEST(Es1MissingEntry, EveryCallReachesAStandInThatFailsOnceReported) {
  const std::string messages[] = {
      "Error getting function glPointSizePointerOES",
      "MOXTrace ES1 - ERROR: failed to load entry points from host library",
      "Could not load OGLES host library.",
  };
  // Recording: the calls record GL_INVALID_OPERATION, which the next glGetError answers once.
  ProbeRun recorded = runProbe("missing", "", "", MOXFAKE_GLES1_NO_POINTSIZE);
  ASSERT_PROBE_RAN(recorded);
  for (const std::string& m : messages) EXPECT_EQ(occurrences(recorded.child.out, m), 1u) << m;
  EXPECT_EQ(recorded.app["is-enabled"], "0");
  EXPECT_EQ(recorded.app["version"], "(null)");
  EXPECT_EQ(recorded.app["first-error"], "0x502");
  EXPECT_EQ(recorded.app["second-error"], "0x0");
  EXPECT_EQ(recorded.app["pointsize-error"], "0x502");
  ASSERT_TRUE(recorded.parsed) << recorded.trace.error();
  EXPECT_TRUE(Payload().v(0x0502u).v<uint8_t>(0).v(0x0B50u).matches(nth(recorded.records(Id::glIsEnabled), 0)));
  EXPECT_TRUE(Payload().v(0x0502u).v(0x4000u).matches(nth(recorded.records(Id::glClear), 0)));
  const auto errors = recorded.records(Id::glGetError);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_TRUE(Payload().v(0u).v(0x0502u).matches(errors[0]));
  EXPECT_TRUE(Payload().v(0u).v(0u).matches(errors[1]));

  // Pass-through: zero answers, no error kept, no trace.
  const std::string config = std::string(R"({"*": {"Enabled": false, "Host": {"Es1LibraryPath": ")") +
                             MOXFAKE_GLES1_NO_POINTSIZE + "\"}}}";
  ProbeRun passed = moxtest::runProbeProgram({ES1_RECORD_PROBE, "missing"}, config);
  ASSERT_PROBE_RAN(passed);
  for (const std::string& m : messages) EXPECT_EQ(occurrences(passed.child.out, m), 1u) << m;
  EXPECT_EQ(passed.app["is-enabled"], "0");
  EXPECT_EQ(passed.app["version"], "(null)");
  EXPECT_EQ(passed.app["first-error"], "0x0");
  EXPECT_FALSE(passed.parsed);
}

}  // namespace
