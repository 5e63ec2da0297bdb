// The OpenGL ES 1 entry functions and recorders, driven through the library's egl:: and
// Es1Entry:: entry functions against Mesa's OpenGL ES 1.1 in a child process with its own
// configuration: the exact bytes of their records, the answers the application gets, the
// texture units of the context's state tracker, per-thread error words, and a driver library
// that lacks a function.
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Es1ArrayData.h"
#include "Es1ProbeRun.h"
#include "ProbeRun.h"
#include "trace/core/TraceConfig.h"

using moxtest::ByteCursor;
using moxtest::nth;
using moxtest::Payload;
using moxtest::ProbeRun;
using moxtest::TraceRecord;

namespace {

namespace Id = es1test::Id;

// Which rows have their recorder, from the OpenGL ES 1 list.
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

using es1test::runProbe;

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
  EXPECT_EQ(recorded, 145u);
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

// The fixed-function state the tracker keeps, value group by value group beside the driver's
// answers: after the application's calls (each family with a call the driver refuses) and calls
// made with host calling off, then after pops that uncover what the tracker kept beneath.
TEST(Es1FixedFunctionTracker, EveryFamilyHoldsWhatTheDriverAnswersAfterRefusedAndSnapshotCalls) {
  // Before the recorded frames the tracker follows every successful call.
  ProbeRun run = runProbe("fixed-function", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(run);
  const struct {
    const char* family;
    const char* key;
  } rows[] = {
      {"float", "alpha"},           {"float", "line-point-width"},     {"float", "polygon-offset"},
      {"float", "depth"},           {"float", "sample-coverage"},      {"float", "clear-colour"},
      {"fixed", "fog"},             {"fixed", "light-model"},          {"fixed", "colour-normal-coords"},
      {"fixed", "point-parameters"}, {"vector", "light1"},             {"vector", "material"},
      {"vector", "clip-planes"},    {"matrix", "modelview"},           {"matrix", "projection"},
      {"matrix", "texture-matrix1"}, {"client state", "client-state"}, {"environment", "environment0"},
      {"environment", "environment1"}, {"enable", "capabilities"},    {"enum", "enums"},
      {"integer", "stencil-masks-pixels"}, {"integer", "boxes"},
  };
  for (const auto& row : rows) {
    for (const std::string checkpoint : {"set", "popped"}) {
      const std::string key = std::string(row.key) + "-" + checkpoint;
      ASSERT_FALSE(run.app[key].empty()) << key;
      EXPECT_EQ(run.tracker[key], run.app[key]) << row.family << ": " << key;
    }
  }
  // Each family had a call the driver refused.
  for (const char* refused : {"alpha", "enable", "fogx", "light", "vector", "matrix", "client-state", "environment"})
    EXPECT_NE(run.app[std::string("error-after-") + refused], "0x0") << refused;
  // The driver took the calls: fog linear from 1.5 to 5 with its colour; the light's position moved
  // by the modelview's translation; the stacks deeper before the pops; decal on unit 1; the
  // loaded matrices as loaded (a negative zero, fixed point a float holds) on top.
  EXPECT_EQ(run.app["fog-set"], "9729 1 1.5 5 0.5 0.5 0.25 1");
  EXPECT_NE(run.app["light1-set"].find(" 1 2 4 1 "), std::string::npos) << run.app["light1-set"];
  EXPECT_EQ(run.app["modelview-set"].substr(run.app["modelview-set"].rfind(' ')), " 3");
  EXPECT_EQ(run.app["modelview-popped"].substr(run.app["modelview-popped"].rfind(' ')), " 2");
  EXPECT_EQ(run.app["texture-matrix1-set"].substr(run.app["texture-matrix1-set"].rfind(' ')), " 2");
  EXPECT_EQ(run.app["environment1-set"].substr(0, 5), "8449 ");
  EXPECT_EQ(run.app["modelview-set"], "1.5 -0 0 0 0.25 2 0 0 0 0 1 0 3 -4 0.100000001 1 3");
  EXPECT_EQ(run.app["projection-set"].substr(0, 27), "1 0 0 0 0 -0.5 0 0 0 0 1.5 ");
  if (run.appNumber("fixed-point") == 1) {
    EXPECT_EQ(run.app["polygon-offset-set"], "3 0.5");
  }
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

// ---------------------------------------------------------------------------------------------
// Client arrays and draws

namespace {

// One client-array block of a draw record: slot, address, bytes.
struct SArrayBlock {
  uint32_t slot;
  uint64_t address;
  std::vector<uint8_t> bytes;
};

// The client-array blocks after the first `header` bytes of a record; `ok` false when they do
// not fill the record exactly.
std::vector<SArrayBlock> arrayBlocks(const TraceRecord* record, size_t header, bool* ok) {
  std::vector<SArrayBlock> blocks;
  *ok = false;
  if (!record) return blocks;
  ByteCursor c(record->payload);
  c.skip(header);
  while (c.ok() && !c.atEnd()) {
    SArrayBlock b;
    b.slot = c.u32();
    b.address = c.u64();
    c.bytes(c.u32(), b.bytes);
    blocks.push_back(b);
  }
  *ok = c.ok();
  return blocks;
}

std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t from, size_t to) {
  return std::vector<uint8_t>(b.begin() + from, b.begin() + to);
}

std::string hexOf(const std::vector<uint8_t>& b) { return moxtest::hexBytes(b, ""); }

}  // namespace

TEST(Es1DrawRecorders, ArrayDrawsCarryTheClientBytesTheDrawReads) {
  ProbeRun run = runProbe("draws");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint64_t vertexAt = run.appNumber("arrays", 0), colourAt = run.appNumber("arrays", 1);
  const uint64_t interleavedAt = run.appNumber("arrays", 2);
  const std::vector<float> v = es1data::vertices();
  const std::vector<uint8_t> vertexBytes = bytesOf(v.data(), v.size());
  const std::vector<uint8_t> colours = es1data::colours();

  const auto draws = run.records(Id::glDrawArrays);
  ASSERT_EQ(draws.size(), 5u);
  struct SExpected {
    const char* what;
    uint32_t error, first, count;
    std::vector<uint32_t> slots;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<uint64_t> at;  // 0: a packed copy of the library's, not the application's array
  };
  std::vector<uint8_t> gathered;
  for (int k = 0; k < 6; ++k) gathered = concat(gathered, slice(vertexBytes, k * 12, k * 12 + 12));
  const std::vector<SExpected> cases = {
      // Packed: at the application's address, the three vertices the draw does not read as zeros.
      {"tight, three leading vertices unread", 0, 3, 3, {0, 2},
       {concat(zeros(12), slice(colours, 12, 24)), concat(zeros(36), slice(vertexBytes, 36, 72))},
       {colourAt, vertexAt}},
      {"negative count", 0x501, 0, 0xFFFFFFFFu, {0, 2}, {{}, {}}, {colourAt, vertexAt}},
      {"interleaved, gathered", 0, 0, 6, {2}, {gathered}, {0}},
      {"vertices in a buffer object", 0, 0, 3, {0}, {slice(colours, 0, 12)}, {colourAt}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const SExpected& e = cases[i];
    SCOPED_TRACE(e.what);
    ByteCursor head(draws[i]->payload);
    EXPECT_EQ(head.u32(), e.error);
    EXPECT_EQ(head.u32(), static_cast<uint32_t>(GL_TRIANGLES));
    EXPECT_EQ(head.u32(), e.first);
    EXPECT_EQ(head.u32(), e.count);
    bool ok = false;
    const std::vector<SArrayBlock> blocks = arrayBlocks(draws[i], 16, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(blocks.size(), e.slots.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(blocks[b].slot, e.slots[b]);
      EXPECT_EQ(hexOf(blocks[b].bytes), hexOf(e.bytes[b])) << "slot " << e.slots[b];
      if (e.at[b]) {
        EXPECT_EQ(blocks[b].address, e.at[b]);
      } else {
        EXPECT_NE(blocks[b].address, 0u);
        EXPECT_NE(blocks[b].address, vertexAt);
        EXPECT_NE(blocks[b].address, colourAt);
        EXPECT_NE(blocks[b].address, interleavedAt);
      }
    }
  }
  // A pointer given as an offset without a buffer: reported and not read.
  EXPECT_NE(run.child.out.find("ERROR: gl*Pointer data is inaccessible at address 0x10. Please check your gl*Pointer "
                               "and BindBuffer use.\n"),
            std::string::npos)
      << run.child.out;
  EXPECT_TRUE(Payload().v(0u).v(GL_TRIANGLES).v(3).v(0).v(2u).v<uint64_t>(0).v(0u).matches(draws[4]));
}

TEST(Es1DrawRecorders, IndexedDrawsCarryTheirIndicesAndTheVerticesUpToTheLargest) {
  ProbeRun run = runProbe("draws");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint64_t vertexAt = run.appNumber("arrays", 0), colourAt = run.appNumber("arrays", 1);
  const uint64_t indicesAt = run.appNumber("arrays", 3), wideAt = run.appNumber("wide-indices");
  const std::vector<float> v = es1data::vertices();
  const std::vector<uint8_t> colours = es1data::colours();
  const uint32_t wide[3] = {0, 1, 2};

  const auto draws = run.records(Id::glDrawElements);
  ASSERT_EQ(draws.size(), 5u);
  auto head = [](uint32_t error, int count, GLenum type) {
    return Payload().v(error).v(GL_TRIANGLES).v(count).v(type);
  };
  // Ten vertices (the largest index is 9) of both arrays, at the application's pointers.
  auto tenVertices = [&](Payload p) {
    return p.v(0u).v(colourAt).v(40u).raw(colours.data(), 40).v(2u).v(vertexAt).v(120u).raw(v.data(), 120);
  };
  EXPECT_TRUE(tenVertices(head(0, 6, GL_UNSIGNED_SHORT).v(indicesAt).v(12u).raw(es1data::kIndices, 12).v(indicesAt))
                  .matches(draws[0]));
  // From the element buffer's copy at offset 8.
  EXPECT_TRUE(tenVertices(head(0, 6, GL_UNSIGNED_SHORT).v<uint64_t>(0).v(0u).v<uint64_t>(8)).matches(draws[1]));
  // Indices reaching past the copy: the failure line and no client array.
  EXPECT_TRUE(head(0, 6, GL_UNSIGNED_SHORT).v<uint64_t>(0).v(0u).v<uint64_t>(16).matches(draws[2]));
  EXPECT_NE(run.child.out.find("ERROR: gl*Pointer data is inaccessible as we failed to obtain a valid pointer for the "
                               "indices.\n"),
            std::string::npos);
  // An element buffer never given data: the record ends after the type.
  EXPECT_TRUE(head(0, 0, GL_UNSIGNED_SHORT).matches(draws[3]));
  // 32-bit indices, which Mesa's OpenGL ES 1 accepts, are scanned like the others: three
  // vertices of each array.
  EXPECT_TRUE(head(0, 3, GL_UNSIGNED_INT)
                  .v(wideAt).v(12u).raw(wide, 12).v(wideAt)
                  .v(0u).v(colourAt).v(12u).raw(colours.data(), 12)
                  .v(2u).v(vertexAt).v(36u).raw(v.data(), 36)
                  .matches(draws[4]));

  // Without RecordData: the indices argument alone, no client array.
  ProbeRun plain = runProbe("draws", R"("RecordData": false)");
  ASSERT_PROBE_RAN(plain);
  ASSERT_TRUE(plain.parsed) << plain.trace.error();
  EXPECT_TRUE(head(0, 6, GL_UNSIGNED_SHORT).v(plain.appNumber("arrays", 3)).matches(nth(plain.records(Id::glDrawElements), 0)));
  EXPECT_TRUE(Payload().v(0u).v(GL_TRIANGLES).v(3).v(3).matches(nth(plain.records(Id::glDrawArrays), 0)));
}

TEST(Es1ClientStateRecorders, TheClientActiveUnitSelectsTheTextureCoordinateSlot) {
  ProbeRun run = runProbe("client-state");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  char coords[32], coords2[32];
  snprintf(coords, sizeof coords, "0x%llx", run.appNumber("coords"));
  snprintf(coords2, sizeof coords2, "0x%llx", run.appNumber("coords") + 8);
  const std::string c = coords;
  const std::map<std::string, std::string> expected = {
      {"slot7-pointer", "2 0x1406 8 " + c + " 0 0"},
      {"slot6-pointer", "4 0x1406 0 0x0 0 0"},
      {"slot7-enabled", "2 0x1406 8 " + c + " 1 0"},
      {"slot6-enabled", "4 0x1406 0 0x0 0 0"},
      {"texcoord-1", "0 2 0x1406 8 " + c},
      {"texcoord-0", "0 0 0x0 0 0x0"},
      // GL_TEXTURE9 and array 0x1234, both refused by the driver, change nothing.
      {"client-unit", "0x84c1"},
      {"slot7-after-bad", "2 0x1406 8 " + c + " 1 0"},
      // Unit 9 has no handler slot but a vertex-array entry; unit 40 has neither.
      {"texcoord-9", std::string("0 3 0x1406 0 ") + coords2},
      {"slot7-after-units", "2 0x1406 8 " + c + " 1 0"},
      // A normal has three components; its vertex-array record keeps size 0.
      {"slot1", "3 0x1406 12 " + c + " 0 0"},
      {"normal", "0 0 0x1406 12 " + c},
      {"slot3", "1 0x1406 4 " + c + " 0 0"},
  };
  for (const auto& kv : expected) EXPECT_EQ(run.tracker[kv.first], kv.second) << kv.first;
  EXPECT_EQ(run.app["error-after-unit9"], "0x500");
  EXPECT_EQ(run.app["error-after-bad-array"], "0x500");
  EXPECT_EQ(run.app["error-after-client-state"], "0x0");
  EXPECT_EQ(occurrences(run.child.out, "CVertexAttribsHandler::GetVertAttribs: INDEX EXCEDED"), 2u);

  const uint64_t at = run.appNumber("coords");
  const auto units = run.records(Id::glClientActiveTexture);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE1).matches(units[0]));
  EXPECT_TRUE(Payload().v(0x500u).v(GL_TEXTURE0 + 9).matches(units[1]));
  EXPECT_TRUE(Payload().v(0u).v(2).v(GL_FLOAT).v(8).v(at).matches(nth(run.records(Id::glTexCoordPointer), 0)));
  EXPECT_TRUE(Payload().v(0u).v(GL_FLOAT).v(12).v(at).matches(nth(run.records(Id::glNormalPointer), 0)));
  EXPECT_TRUE(Payload().v(0x500u).v(0x1234u).matches(nth(run.records(Id::glDisableClientState), 0)));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_COORD_ARRAY).matches(nth(run.records(Id::glEnableClientState), 0)));

  // Without RecordData the pointers are recorded but neither the handler nor the vertex-array
  // record takes them; the client unit and the enables are still followed.
  ProbeRun plain = runProbe("client-state", R"("RecordData": false)");
  ASSERT_PROBE_RAN(plain);
  ASSERT_TRUE(plain.parsed) << plain.trace.error();
  EXPECT_EQ(plain.tracker["slot3"], "4 0x1406 0 0x0 0 0");
  EXPECT_EQ(plain.tracker["slot7-enabled"], "4 0x1406 0 0x0 1 0");
  EXPECT_EQ(plain.tracker["texcoord-1"], "0 0 0x0 0 0x0");
  EXPECT_TRUE(Payload().v(0u).v(GL_FLOAT).v(4).v(plain.appNumber("coords")).matches(
      nth(plain.records(Id::glPointSizePointerOES), 0)));
}

// ---------------------------------------------------------------------------------------------
// Buffers

TEST(Es1BufferRecorders, ShadowsAndTheElementListFollowTheData) {
  const std::string data = "0102030405060708090a0b0c0d0e0f10";
  const std::string patched = "01020304a0a1a2a3090a0b0c0d0e0f10";
  // Tracked before the recorded frames: the buffer shadows and the element list.
  ProbeRun tracked = runProbe("buffers", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(tracked);
  EXPECT_EQ(tracked.tracker["element-data"], "shadow " + data + " list " + data);
  EXPECT_EQ(tracked.tracker["element-sub"], "shadow " + patched + " list " + patched);
  EXPECT_EQ(tracked.app["error-after-null-sub"], "0x0");
  EXPECT_EQ(tracked.tracker["element-null-sub"], "shadow " + patched + " list " + patched);
  EXPECT_EQ(tracked.tracker["array-data"], "shadow " + data + " list none");
  // A shadow shorter than the driver's store grows keeping its bytes, zeros between.
  EXPECT_EQ(tracked.tracker["array-grown"], "shadow 010203040506070800000000a0a1a2a3 list none");
  // Deleting frees the list entry (the buffer shadow stays for the snapshot to drop).
  EXPECT_EQ(tracked.tracker["after-delete"], "shadow " + patched + " list none");
  EXPECT_EQ(tracked.app["error-after-buffers"], "0x0");

  // Recording without state tracking: the element list alone.
  ProbeRun recording = runProbe("buffers");
  ASSERT_PROBE_RAN(recording);
  ASSERT_TRUE(recording.parsed) << recording.trace.error();
  EXPECT_EQ(recording.tracker["element-data"], "shadow none list " + data);
  EXPECT_EQ(recording.tracker["element-sub"], "shadow none list " + data);
  EXPECT_EQ(recording.tracker["array-data"], "shadow none list none");
  EXPECT_EQ(recording.tracker["after-delete"], "shadow none list none");

  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint8_t patch[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  const auto bufferData = recording.records(Id::glBufferData);
  EXPECT_TRUE(Payload().v(0u).v(GL_ELEMENT_ARRAY_BUFFER).v<int64_t>(16).anyPointer().v(16u).raw(bytes, 16)
                  .v(GL_STATIC_DRAW).matches(nth(bufferData, 0)));
  const auto sub = recording.records(Id::glBufferSubData);
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_TRUE(Payload().v(0u).v(GL_ELEMENT_ARRAY_BUFFER).v<int64_t>(4).v<int64_t>(4).anyPointer().v(4u).raw(patch, 4)
                  .matches(sub[0]));
  EXPECT_TRUE(Payload().v(0u).v(GL_ELEMENT_ARRAY_BUFFER).v<int64_t>(0).v<int64_t>(4).v<uint64_t>(0).v(0u)
                  .matches(sub[1]));
  const uint32_t doomed[2] = {3, 4};
  EXPECT_TRUE(Payload().v(0u).v(2).anyPointer().v(2u).raw(doomed, 8).matches(nth(recording.records(Id::glDeleteBuffers), 0)));

  ProbeRun plain = runProbe("buffers", R"("RecordData": false)");
  ASSERT_PROBE_RAN(plain);
  ASSERT_TRUE(plain.parsed) << plain.trace.error();
  EXPECT_EQ(plain.tracker["element-data"], "shadow none list none");
  EXPECT_TRUE(Payload().v(0u).v(GL_ELEMENT_ARRAY_BUFFER).v<int64_t>(16).anyPointer().v(GL_STATIC_DRAW)
                  .matches(nth(plain.records(Id::glBufferData), 0)));
}

// One thread replaces its element buffer's data while another draws indexed from its own buffer
// of the same name: the list entry the draws read is never changed under them (run under ASan).
TEST(Es1BufferRecorders, ElementDataReplacedOnOneThreadWhileAnotherDrawsFromIt) {
  ProbeRun run = runProbe("buffer-threads");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(run.app["writer"], "1");
  EXPECT_EQ(run.app["drawer"], "1 error 0x0");
  const auto draws = run.records(Id::glDrawElements);
  ASSERT_EQ(draws.size(), 300u);
  for (const TraceRecord* r : draws) {
    ByteCursor c(r->payload);
    c.skip(16);
    // The index block of a buffer, then the vertex array: 4 vertices of 12 bytes at most.
    EXPECT_EQ(c.u64(), 0u);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.u64(), 0u);
    if (c.remaining() > 0) {
      EXPECT_EQ(c.u32(), 2u);
      c.u64();
      EXPECT_LE(c.u32(), 12u * es1data::kVertices);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Textures

TEST(Es1TextureRecorders, ShadowsEqualTheDriversTexturesAfterEachUpload) {
  ProbeRun run = runProbe("textures", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(run);
  const std::string rgba = "0x1908 0x1908 0x1401 4";
  const std::string defaults = " params 0x2702 0x2601 0x2901 0x2901 mipmap 0 crop 0 0 0 0";
  // No pixels: the description and size, no copy, the parameters read back from the driver.
  EXPECT_EQ(run.tracker["null-level"], "4x2 " + rgba + " size 32" + defaults);
  EXPECT_EQ(run.tracker["null-bytes"], "none");
  for (const char* upload : {"whole", "at-2-1", "converted"}) {
    EXPECT_EQ(run.tracker[std::string(upload) + "-bytes"], run.app[upload]) << upload;
    EXPECT_EQ(run.tracker[std::string(upload) + "-level"], "4x2 " + rgba + " size 32" + defaults) << upload;
  }
  EXPECT_EQ(run.app["whole"], hexOf(es1data::image(4, 2, 100)));
  // The sub-image at (2, 1) starts at byte 2 * 4 + 1 * 16 = 24.
  EXPECT_EQ(run.tracker["at-2-1-bytes"].substr(48), hexOf(es1data::image(2, 1, 200)));
  EXPECT_EQ(run.app["error-after-sub-images"], "0x0");
  // Level 1 without level 0: no level 0 is made.
  EXPECT_EQ(run.tracker["level1-level"], "2x1 " + rgba + " size 8" + defaults);
  EXPECT_EQ(run.tracker["level1-bytes"], hexOf(es1data::image(2, 1, 200)));
  EXPECT_EQ(run.tracker["level1-base-level"], "none");
  // Compressed: the image's bytes; a negative size is refused and changes nothing.
  std::vector<uint8_t> paletted(56);
  for (int i = 0; i < 56; ++i) paletted[i] = static_cast<uint8_t>(3 * i);
  EXPECT_EQ(run.tracker["paletted-level"], "4x4 0x8b90 0x8b90 0x0 1 size 56" + defaults);
  EXPECT_EQ(run.tracker["paletted-bytes"], hexOf(paletted));
  EXPECT_EQ(run.app["error-after-negative-size"], "0x501");
  EXPECT_EQ(run.tracker["negative-size-bytes"], hexOf(paletted));
}

TEST(Es1TextureRecorders, SubImagesOnLevelsTheShadowDoesNotMatch) {
  ProbeRun run = runProbe("textures", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(run);
  // Never seen specified: a zero-filled copy of the call's size, then the sub-image; at (1, 1)
  // only the patch's first texel lands inside the 2 x 2 copy.
  const std::vector<uint8_t> square = es1data::image(2, 2, 150);
  EXPECT_EQ(run.tracker["unseen-0-level"], "2x2 0x0 0x1908 0x1401 4 size 16 params 0x2702 0x2601 0x2901 0x2901 "
                                           "mipmap 0 crop 0 0 0 0");
  EXPECT_EQ(run.tracker["unseen-0-bytes"], hexOf(square));
  EXPECT_EQ(run.tracker["unseen-1-bytes"], hexOf(concat(zeros(12), slice(square, 0, 4))));
  // Compressed levels are left alone; sub-images past the recorded size are refused with a
  // message; the shadow keeps the whole image.
  const std::string whole = hexOf(es1data::image(4, 2, 100));
  EXPECT_EQ(run.tracker["compressed-bytes"], whole);
  EXPECT_NE(run.child.out.find("ERROR: textureSubImage: Width is out of bounds.\napp width-refused"),
            std::string::npos);
  EXPECT_NE(run.child.out.find("ERROR: textureSubImage: Height is out of bounds.\napp height-refused"),
            std::string::npos);
  EXPECT_EQ(run.tracker["refused-bytes"], whole);
}

TEST(Es1TextureRecorders, ParametersDeletionAndTheBytesAnUploadReads) {
  ProbeRun run = runProbe("textures", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(run);
  // Floats truncated (GL_LINEAR, GL_CLAMP_TO_EDGE), the fixed-point enum as it is; the mipmap
  // flag only from 1; the crop rectangle from the vector forms, floats truncated toward zero.
  const std::string head = "4x2 0x1908 0x1908 0x1401 4 size 32 params 0x2601 0x2600 0x812f 0x2901";
  EXPECT_EQ(run.tracker["mipmap-0-level"], head + " mipmap 0 crop 0 0 0 0");
  EXPECT_EQ(run.tracker["crop-i-level"], head + " mipmap 1 crop 1 2 3 4");
  EXPECT_EQ(run.tracker["crop-f-level"], head + " mipmap 1 crop 5 -6 7 8");
  EXPECT_EQ(run.app["error-after-parameters"], "0x0");
  // Unit 1's binding cleared (two units in use), the texture and its levels gone.
  EXPECT_EQ(run.tracker["deleted"], "0 2 0");

  // An RGB 3 x 3 image at alignment 4 in 33 bytes before an inaccessible page: 36 bytes kept and
  // recorded, the last row's padding zeros.
  std::vector<uint8_t> rgb(36, 0);
  for (int i = 0; i < 33; ++i) rgb[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(run.tracker["guarded-level"], "3x3 0x1907 0x1907 0x1401 4 size 36 params 0x2702 0x2601 0x2901 0x2901 "
                                          "mipmap 0 crop 0 0 0 0");
  EXPECT_EQ(run.tracker["guarded-bytes"], hexOf(rgb));
  EXPECT_EQ(run.app["error-after-guarded"], "0x0");

  ProbeRun recording = runProbe("textures");
  ASSERT_PROBE_RAN(recording);
  ASSERT_TRUE(recording.parsed) << recording.trace.error();
  const auto images = recording.records(Id::glTexImage2D);
  ASSERT_EQ(images.size(), 6u);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_RGBA).v(4).v(2).v(0).v(GL_RGBA).v(GL_UNSIGNED_BYTE)
                  .v<uint64_t>(0).v(0u).v(4u).matches(images[0]));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_RGB).v(3).v(3).v(0).v(GL_RGB).v(GL_UNSIGNED_BYTE)
                  .anyPointer().v(36u).raw(rgb.data(), 36).v(4u).matches(images[5]));
  const auto subs = recording.records(Id::glTexSubImage2D);
  ASSERT_FALSE(subs.empty());
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(0).v(0).v(3).v(3).v(GL_RGB).v(GL_UNSIGNED_BYTE)
                  .anyPointer().v(36u).raw(rgb.data(), 36).v(4u).matches(subs.back()));
  const auto compressed = recording.records(Id::glCompressedTexImage2D);
  ASSERT_EQ(compressed.size(), 2u);
  EXPECT_TRUE(Payload().v(0x501u).v(GL_TEXTURE_2D).v(0).v(GL_PALETTE4_RGB8_OES).v(4).v(4).v(0).v(-1).anyPointer()
                  .v(0u).matches(compressed[1]));
  const GLuint first = 1;
  EXPECT_TRUE(Payload().v(0u).v(1).anyPointer().v(1u).v(first).matches(nth(recording.records(Id::glDeleteTextures), 0)));
  const auto parameters = recording.records(Id::glTexParameterfv);
  ASSERT_EQ(parameters.size(), 2u);
  const float cropf[4] = {5.9f, -6.9f, 7.5f, 8.0f};
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(GL_TEXTURE_CROP_RECT_OES).anyPointer().v(4u).raw(cropf, 16)
                  .matches(parameters[1]));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(GL_TEXTURE_MIN_FILTER).v(9729.25f)
                  .matches(nth(recording.records(Id::glTexParameterf), 0)));

  ProbeRun plain = runProbe("textures", R"("RecordData": false)");
  ASSERT_PROBE_RAN(plain);
  ASSERT_TRUE(plain.parsed) << plain.trace.error();
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_RGB).v(3).v(3).v(0).v(GL_RGB).v(GL_UNSIGNED_BYTE)
                  .anyPointer().v(4u).matches(nth(plain.records(Id::glTexImage2D), 5)));
}
