// The OpenGL ES 3.2, viewport-array and multiview entries, which are their own recorders, driven
// against Mesa's OpenGL ES 3.2 context in the recorder probe: the bytes of their records, what the
// application is answered, and the modes set in-process.
#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Es2ProbeRun.h"

using moxtest::TraceRecord;
using moxtest::nth;
using moxtest::Payload;
using moxtest::ProbeRun;
using moxtest::runEs2Probe;

namespace {

// Call ids by GL name, from the API lists.
namespace Id {
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) constexpr uint16_t GLNAME = ID;
#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ...) constexpr uint16_t GLNAME = ID;
#include "ext_entries.inc"
}  // namespace Id

uint32_t u32At(const TraceRecord* r, size_t offset) {
  uint32_t v = 0;
  if (r && offset + 4 <= r->payload.size()) memcpy(&v, &r->payload[offset], 4);
  return v;
}
uint32_t tailU32(const TraceRecord* r) { return r && r->payload.size() >= 4 ? u32At(r, r->payload.size() - 4) : ~0u; }

class Es32Recorders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_run = new ProbeRun(runEs2Probe("es32")); }
  static void TearDownTestSuite() {
    delete s_run;
    s_run = nullptr;
  }
  void SetUp() override {
    ASSERT_PROBE_RAN(*s_run);
    ASSERT_TRUE(s_run->parsed) << s_run->trace.error();
  }
  const ProbeRun& run() const { return *s_run; }
  const TraceRecord* record(uint16_t id, size_t i) const { return nth(s_run->records(id), i); }
  unsigned long long app(const std::string& key, size_t word = 0) const { return s_run->appNumber(key, word); }

  static ProbeRun* s_run;
};
ProbeRun* Es32Recorders::s_run = nullptr;

TEST_F(Es32Recorders, PlainValuesTakeTheirGlWidths) {
  EXPECT_EQ(run().app.at("version").substr(0, 18), "OpenGL ES 3.2 Mesa");
  EXPECT_TRUE(Payload().v(0u).v(1u).v(GL_ONE).v(GL_ZERO).matches(record(Id::glBlendFunci, 0)));
  const uint8_t mask[4] = {1, 0, 1, 0};
  EXPECT_TRUE(Payload().v(0u).v(2u).raw(mask, 4).matches(record(Id::glColorMaski, 0)));
  EXPECT_TRUE(Payload().v(0u).v(GL_BLEND).v(1u).matches(record(Id::glEnablei, 0)));
  EXPECT_TRUE(Payload().v(0u).v(uint8_t{1}).v(GL_BLEND).v(1u).matches(record(Id::glIsEnabledi, 0)));
  EXPECT_TRUE(Payload().v(0u).v(0u).matches(record(Id::glGetGraphicsResetStatus, 0)));
  EXPECT_EQ(run().app.at("scalars"), "1 0x0");
}

TEST_F(Es32Recorders, LabelsPassedInTakeTheirLengthOrTheirText) {
  const unsigned texture = static_cast<unsigned>(app("texture"));
  const uint64_t label = app("label");
  struct Case {
    int length;
    uint64_t pointer;
    std::string bytes;
  } cases[] = {{-1, label, "abc"}, {2, label, "ab"}, {0, 0, ""}};
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    EXPECT_TRUE(Payload()
                    .v(0u)
                    .v(GL_TEXTURE)
                    .v(texture)
                    .v(c.length)
                    .v(c.pointer)
                    .v(static_cast<uint32_t>(c.bytes.size()))
                    .text(c.bytes)
                    .matches(record(Id::glObjectLabel, i)))
        << "case " << i;
  }
}

TEST_F(Es32Recorders, ReturnedLabelsAreReadWithinTheBufferAfterSuccessOnly) {
  const unsigned texture = static_cast<unsigned>(app("texture"));
  const uint64_t length = app("label-out"), buffer = app("label-out", 1);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE).v(texture).v(16).v(length).v(3).v(buffer).v(3u).text("abc").matches(
      record(Id::glGetObjectLabel, 0)));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE).v(texture).v(16).v(length).v(2).v(buffer).v(2u).text("ab").matches(
      record(Id::glGetObjectLabel, 1)));
  EXPECT_EQ(run().app.at("label-now"), "2 ab");
  // bufSize 0 over an unterminated buffer at an inaccessible page: the count is 0 and nothing was
  // read (the probe would have faulted).
  const TraceRecord* empty = record(Id::glGetObjectLabel, 2);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(u32At(empty, 0), 0u);
  EXPECT_EQ(u32At(empty, 12), 0u);  // bufSize
  EXPECT_EQ(tailU32(empty), 0u);
  const TraceRecord* refused = record(Id::glGetObjectLabel, 3);
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(u32At(refused, 0), 0u);
  EXPECT_EQ(tailU32(refused), 0u);
}

TEST_F(Es32Recorders, ParameterArraysFollowThePnameAndGettersCountOnlyAfterSuccess) {
  const GLint border[4] = {1, 2, 3, 4};
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(GL_TEXTURE_BORDER_COLOR).anyPointer().v(4u).raw(border, 16).matches(
      record(Id::glTexParameterIiv, 0)));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(GL_TEXTURE_BORDER_COLOR).anyPointer().v(4u).raw(border, 16).matches(
      record(Id::glGetTexParameterIiv, 0)));
  EXPECT_EQ(run().app.at("border"), "1 2 3 4");
  EXPECT_TRUE(Payload().v(GL_INVALID_ENUM).v(GL_TEXTURE_2D).v(0x1234u).anyPointer().v(0u).matches(
      record(Id::glGetTexParameterIiv, 1)));
  // The driver refuses the sampler; the values the application passed are still captured.
  const TraceRecord* sampler = record(Id::glSamplerParameterIuiv, 0);
  const GLuint values[4] = {5, 6, 7, 8};
  ASSERT_NE(sampler, nullptr);
  const uint32_t error = u32At(sampler, 0);
  EXPECT_NE(error, 0u);
  EXPECT_TRUE(Payload().v(error).v(0x7777u).v(GL_TEXTURE_BORDER_COLOR).anyPointer().v(4u).raw(values, 16).matches(
      sampler));
}

TEST_F(Es32Recorders, UniformGettersCaptureTheWholeValuesOfTheBuffer) {
  const unsigned program = static_cast<unsigned>(app("uniforms"));
  const int vec4 = static_cast<int>(app("uniforms", 1)), scalar = static_cast<int>(app("uniforms", 2));
  const float four[4] = {1, 2, 3, 4}, one = 5;
  EXPECT_TRUE(Payload().v(0u).v(program).v(vec4).v(16).anyPointer().v(4u).raw(four, 16).matches(
      record(Id::glGetnUniformfv, 0)));
  EXPECT_TRUE(Payload().v(0u).v(program).v(scalar).v(6).anyPointer().v(1u).v(one).matches(
      record(Id::glGetnUniformfv, 1)));
  EXPECT_TRUE(Payload().v(GL_INVALID_OPERATION).v(program).v(vec4).v(6).anyPointer().v(0u).matches(
      record(Id::glGetnUniformfv, 2)));
  const TraceRecord* negative = record(Id::glGetnUniformfv, 3);
  EXPECT_EQ(u32At(negative, 12), static_cast<uint32_t>(-4));
  EXPECT_EQ(tailU32(negative), 0u);
}

TEST_F(Es32Recorders, ViewportArraysCountTheirElementsAndErrorsReachTheApplicationOnce) {
  const GLint boxes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(Payload().v(0u).v(1u).v(2).anyPointer().v(2u).raw(boxes, 32).matches(
      record(Id::glScissorArrayvOES, 0)));
  const unsigned max = static_cast<unsigned>(app("max-viewports"));
  ASSERT_GE(max, 16u);
  EXPECT_TRUE(Payload().v(GL_INVALID_VALUE).v(max).v(2).v(uint64_t{0}).v(0u).matches(
      record(Id::glScissorArrayvOES, 1)));
  // A negative count with the array at an inaccessible page: count 0, nothing read.
  EXPECT_TRUE(Payload().v(GL_INVALID_VALUE).v(0u).v(-1).anyPointer().v(0u).matches(record(Id::glScissorArrayvOES, 2)));
  EXPECT_EQ(run().app.at("error-after-scissor-negative"), "0x501");

  EXPECT_TRUE(Payload().v(GL_INVALID_VALUE).v(max + 5).v(0.0f).v(0.0f).v(8.0f).v(8.0f).matches(
      record(Id::glViewportIndexedfOES, 0)));
  EXPECT_EQ(run().app.at("error-after-viewport-beyond"), "0x501");
  EXPECT_EQ(run().app.at("error-after-viewport-again"), "0x0");

  const TraceRecord* viewport = record(Id::glGetFloati_vOES, 0);
  ASSERT_NE(viewport, nullptr);
  ASSERT_EQ(viewport->payload.size(), 4u + 8 + 8 + 4 + 16);
  EXPECT_EQ(u32At(viewport, 20), 4u);
  float values[4];
  memcpy(values, &viewport->payload[24], 16);
  char text[64];
  snprintf(text, sizeof text, "%g %g %g %g", values[0], values[1], values[2], values[3]);
  EXPECT_EQ(run().app.at("viewport").substr(run().app.at("viewport").find(' ') + 1), text);
}

// Mesa hands out an entry for the multiview call without offering the extension; whatever it
// answers the same call made directly is the record's error and the application's.
TEST_F(Es32Recorders, MultiviewRecordsTheErrorTheDriverReports) {
  const unsigned direct = static_cast<unsigned>(app("multiview-direct"));
  EXPECT_TRUE(Payload().v(direct).v(GL_FRAMEBUFFER).v(GL_COLOR_ATTACHMENT0).v(0x7777u).v(0).v(0).v(2).matches(
      record(Id::glFramebufferTextureMultiviewOVR, 0)));
  EXPECT_EQ(run().appNumber("error-after-multiview"), direct);
}

TEST_F(Es32Recorders, ReadnPixelsFlagsAPackBufferAndCapturesNoPixels) {
  EXPECT_TRUE(Payload().v(0u).v(1u).v(0).v(0).v(1).v(1).v(GL_RGBA).v(GL_UNSIGNED_BYTE).v(64).v(uint64_t{8}).matches(
      record(Id::glReadnPixels, 0)));
  EXPECT_TRUE(Payload().v(0u).v(2u).v(0).v(0).v(1).v(1).v(GL_RGBA).v(GL_UNSIGNED_BYTE).v(64).v(app("pixels")).matches(
      record(Id::glReadnPixels, 1)));
}

TEST_F(Es32Recorders, DebugLogMessagesAndTheCallbackAreRecordedAsTheApplicationMadeThem) {
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(GL_DEBUG_SOURCE_APPLICATION)
                  .v(GL_DEBUG_TYPE_MARKER)
                  .v(10u)
                  .v(GL_DEBUG_SEVERITY_HIGH)
                  .v(-1)
                  .v(app("messages"))
                  .v(3u)
                  .text("one")
                  .matches(record(Id::glDebugMessageInsert, 0)));
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(GL_DEBUG_SOURCE_APPLICATION)
                  .v(GL_DEBUG_TYPE_MARKER)
                  .v(12u)
                  .v(GL_DEBUG_SEVERITY_HIGH)
                  .v(2)
                  .v(app("messages", 2))
                  .v(2u)
                  .text("si")
                  .matches(record(Id::glDebugMessageInsert, 2)));

  // Three messages: each of the five arrays holds three values, the log its whole buffer.
  EXPECT_EQ(app("log"), 3u);
  EXPECT_EQ(run().app.at("log-ids"), "10 11 12 lengths 4 4 3");
  const TraceRecord* log = record(Id::glGetDebugMessageLog, 0);
  ASSERT_NE(log, nullptr);
  Payload expected;
  expected.v(0u).v(3u).v(8u).v(64);
  const uint32_t arrays[5][3] = {{GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_SOURCE_APPLICATION},
                                 {GL_DEBUG_TYPE_MARKER, GL_DEBUG_TYPE_MARKER, GL_DEBUG_TYPE_MARKER},
                                 {10, 11, 12},
                                 {GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SEVERITY_HIGH},
                                 {4, 4, 3}};
  for (size_t i = 0; i < 5; ++i) expected.v(app("log", i + 1)).v(3u).raw(arrays[i], 12);
  char text[64] = "one\0two\0si";
  expected.v(app("log", 6)).v(64u).raw(text, 64);
  EXPECT_TRUE(expected.matches(log));

  const GLuint muted[2] = {11, 12};
  Payload control;
  control.v(0u).v(GL_DEBUG_SOURCE_APPLICATION).v(GL_DEBUG_TYPE_MARKER).v(GL_DONT_CARE).v(2).anyPointer().v(2u);
  EXPECT_TRUE(control.raw(muted, 8).v(uint8_t{0}).matches(record(Id::glDebugMessageControl, 0)));

  // The driver calls the application's own callback; its messages make no records.
  EXPECT_TRUE(Payload().v(0u).v(app("callback")).v(app("callback", 1)).matches(record(Id::glDebugMessageCallback, 0)));
  EXPECT_GE(app("callback-calls"), 1u);
  EXPECT_EQ(run().records(Id::glDebugMessageInsert).size(), 4u);
  EXPECT_TRUE(Payload().v(0u).v(GL_DEBUG_SOURCE_APPLICATION).v(7u).v(-1).anyPointer().v(3u).text("grp").matches(
      record(Id::glPushDebugGroup, 0)));
  EXPECT_TRUE(Payload().v(0u).matches(record(Id::glPopDebugGroup, 0)));
  EXPECT_EQ(app("pointer", 1), app("callback"));
  EXPECT_TRUE(Payload().v(0u).v(GL_DEBUG_CALLBACK_FUNCTION).v(app("pointer")).v(app("callback")).matches(
      record(Id::glGetPointerv, 0)));
  EXPECT_EQ(run().app.at("error-after-debug"), "0x0");
}

// The index block and the vertex data of attribute 0 that the probe's draws read, after the
// scalars: vertex v holds (v, -v); the vertices below the smallest index plus the base vertex are
// zero in the packed copy.
Payload drawData(Payload p, uint64_t indices) {
  const uint16_t index[3] = {0, 50, 99};
  p.v(indices).v(6u).raw(index, 6).v(indices);
  p.v(0u).anyPointer().v(105u * 8);
  for (int v = 0; v < 105; ++v) {
    const float xy[2] = {v < 5 ? 0.0f : static_cast<float>(v), v < 5 ? 0.0f : static_cast<float>(-v)};
    p.raw(xy, 8);
  }
  return p;
}

TEST_F(Es32Recorders, BaseVertexDrawsCaptureTheVerticesTheirIndicesReach) {
  const uint64_t indices = app("draw", 1);
  // The copies of the shifted array are written before they are freed: the bytes are the array's.
  EXPECT_TRUE(drawData(Payload().v(0u).v(GL_POINTS).v(0u).v(99u).v(3).v(GL_UNSIGNED_SHORT).v(5), indices)
                  .matches(record(Id::glDrawRangeElementsBaseVertex, 0)));
  EXPECT_TRUE(drawData(Payload().v(0u).v(GL_POINTS).v(0u).v(0u).v(3).v(GL_UNSIGNED_SHORT).v(5), indices)
                  .matches(record(Id::glDrawRangeElementsBaseVertex, 1)));
  EXPECT_TRUE(drawData(Payload().v(0u).v(GL_POINTS).v(3).v(GL_UNSIGNED_SHORT).v(5), indices)
                  .matches(record(Id::glDrawElementsBaseVertex, 0)));
  EXPECT_TRUE(drawData(Payload().v(0u).v(GL_POINTS).v(3).v(GL_UNSIGNED_SHORT).v(2).v(5), indices)
                  .matches(record(Id::glDrawElementsInstancedBaseVertex, 0)));

  // A loose end: only the three vertices the indices reach, read in place.
  const uint64_t three = app("loose"), small = app("loose", 1);
  const uint8_t index[3] = {2, 0, 1};
  const float xy[6] = {0, 1, 2, 3, 4, 5};
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(GL_POINTS)
                  .v(0u)
                  .v(100000u)
                  .v(3)
                  .v(GL_UNSIGNED_BYTE)
                  .v(0)
                  .v(small)
                  .v(3u)
                  .raw(index, 3)
                  .v(small)
                  .v(0u)
                  .v(three)
                  .v(24u)
                  .raw(xy, 24)
                  .matches(record(Id::glDrawRangeElementsBaseVertex, 2)));
  EXPECT_EQ(run().app.at("error-after-draws"), "0x0");
}

TEST(Es32Modes, PassThroughUnknownAndProfileModes) {
  ProbeRun run = runEs2Probe("es32-modes", "", R"("Profiling": {"Enabled": true})");
  ASSERT_PROBE_RAN(run);
  // Pass-through: the driver gets the call, the pixels are those of a direct call, nothing asks
  // the driver for its error.
  EXPECT_EQ(run.app["pass-through-pixels"], "same");
  EXPECT_EQ(run.app["pass-through-viewport"], "1 2 3 4");
  EXPECT_EQ(run.app["pass-through-error"], "0x501 kept 0x0");
  // Any other mode calls nothing and answers 0.
  EXPECT_EQ(run.app["reset-mode-7"], "0x0 calls 0");
  EXPECT_EQ(run.app["reset-mode-0"], "0x8253 calls 1");
  EXPECT_EQ(run.app["reset-mode-1"], "0x8253 calls 2");
  EXPECT_EQ(run.app["reset-mode-2"], "0x8253 calls 3");
  // Profile mode: the hooks get no argument vectors, an error stops DidCall and TrackState and
  // reaches the application; a vetoed call reaches no driver.
  EXPECT_EQ(run.app["hooks-error"], "DoCall:4337:null BeginCall:4337:null EndCall:4337:null");
  EXPECT_EQ(run.app["error-after-profile"], "0x501");
  EXPECT_EQ(run.app["hooks-blend"],
            "DoCall:7074:null BeginCall:7074:null EndCall:7074:null DidCall:7074:null TrackState:7074:null");
  EXPECT_EQ(run.app["profile-blend"], "0x1");
  EXPECT_EQ(run.app["veto"], "0 0x1 DoCall:7098:null DoCall:7074:null");
  if (run.parsed) {
    for (uint16_t id : {Id::glViewportIndexedfOES, Id::glScissorIndexedOES, Id::glBlendFunci, Id::glIsEnabledi})
      EXPECT_TRUE(run.records(id).empty()) << id;
  }
}

// An entry the driver lacks: the stand-in answers 0 in every mode, and its error is recorded and
// reaches the application as if the driver had reported it.
TEST(Es32Modes, AMissingDriverEntryAnswersZeroAndReportsItsError) {
  ProbeRun run = runEs2Probe("es32-stub", "",
                          std::string(R"("Host": {"Es2LibraryPath": ")") + MOXFAKE_GLES2_NO_RESET_STATUS + "\"}");
  ASSERT_PROBE_RAN(run);
  EXPECT_EQ(run.app["stub-mode-1"], "0x0 0x502 0x0");
  EXPECT_EQ(run.app["stub-mode-2"], "0x0 0x502 0x0");
  EXPECT_EQ(run.app["stub-mode-0"].substr(0, 3), "0x0");
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const auto records = run.records(Id::glGetGraphicsResetStatus);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(Payload().v(GL_INVALID_OPERATION).v(0u).matches(records[0]));
}

}  // namespace
