// The OpenGL ES 3.1 recorders against Mesa, in an OpenGL ES 3.1 and an OpenGL ES 3.2 context:
// the exact bytes of their records (data references written whole whatever RecordData says and
// whatever the driver answered), the texts read only within the application's buffer, the
// answers the application gets, and a tracker that only glBindImageTexture changes.
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Es2ProbeRun.h"

using moxtest::ByteCursor;
using moxtest::TraceRecord;
using moxtest::nth;
using moxtest::Payload;
using moxtest::ProbeRun;
using moxtest::runEs2Probe;

namespace {

// Runs the es31 probe scenario and compares what came out of it in three ways: the decoded trace
// records, the answers the probe's application reported, and the tracker's state as text. Object
// names, client addresses and uniform locations can differ between runs, so expected records are
// built only after a run, from that run's own answers. The ids here select records of one call
// from the trace. Two tests check record bytes, one through a table of payloads and one by walking
// a payload with a cursor, while the third reads tracker strings and needs no records.
enum : uint16_t {
  kDispatchCompute = 7001,
  kDispatchComputeIndirect = 7002,
  kBindImageTexture = 7003,
  kMemoryBarrier = 7004,
  kMemoryBarrierByRegion = 7005,
  kBindProgramPipeline = 7006,
  kDeleteProgramPipelines = 7007,
  kGenProgramPipelines = 7008,
  kIsProgramPipeline = 7009,
  kGetProgramPipelineiv = 7010,
  kValidateProgramPipeline = 7011,
  kGetProgramPipelineInfoLog = 7012,
  kUseProgramStages = 7013,
  kActiveShaderProgram = 7014,
  kProgramUniform3ui = 7021,
  kProgramUniform4f = 7026,
  kProgramUniform2iv = 7028,
  kProgramUniform3fv = 7037,
  kProgramUniformMatrix3x4fv = 7046,
  kCreateShaderProgramv = 7048,
  kDrawArraysIndirect = 7049,
  kDrawElementsIndirect = 7050,
  kTexStorage2DMultisample = 7051,
  kSampleMaski = 7052,
  kBindVertexBuffer = 7053,
  kVertexAttribFormat = 7054,
  kVertexAttribIFormat = 7055,
  kVertexAttribBinding = 7056,
  kVertexBindingDivisor = 7057,
  kFramebufferParameteri = 7058,
  kGetFramebufferParameteriv = 7059,
  kGetProgramInterfaceiv = 7060,
  kGetProgramResourceIndex = 7061,
  kGetProgramResourceName = 7062,
  kGetProgramResourceiv = 7063,
  kGetProgramResourceLocation = 7064,
  kGetBooleani_v = 7065,
  kGetMultisamplefv = 7066,
  kGetTexLevelParameteriv = 7067,
  kGetTexLevelParameterfv = 7068,
};

// The probe's OpenGL ES 3.1 scenario in a context of the given version.
ProbeRun runEs31(const char* version, const std::string& tracing) {
  // Mesa reads the version to offer from this environment variable, so one probe serves both
  // contexts. The tracing text is a fragment of JSON settings, and an empty one adds nothing to
  // them.
  return runEs2Probe("es31", tracing, "", false, {{"MESA_GLES_VERSION_OVERRIDE", version}});
}

// Base 0 lets one helper read both "0x501" and "12". A location of "-1" wraps and is cut to
// 0xFFFFFFFF, the same four bytes as the signed value. An empty text, as for an answer that is
// absent, makes std::stoul throw instead of passing for zero.
uint32_t u32Of(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 0)); }

// The record's payload up to the length of the expected one: the record goes on with a part the
// test reads itself (from the returned offset).
::testing::AssertionResult startsWith(const Payload& expected, const TraceRecord* record) {
  // A record that is absent becomes a failed assertion here, before the copy below dereferences
  // the pointer.
  if (!record) return ::testing::AssertionFailure() << "no record";
  // The copy is what gets cut, so the caller can still read the rest from the untouched record.
  TraceRecord head = *record;
  // The payload is only shortened, never padded: a record with fewer bytes than expected keeps its
  // length and the comparison sees that the tail is absent.
  if (head.payload.size() > expected.bytes().size()) head.payload.resize(expected.bytes().size());
  return expected.matches(&head);
}

// One row of the table: the label printed on a mismatch, the call's id, and the position, counted
// from 0, among the records of that id alone. Position 2 of kBindImageTexture is therefore the
// third such call, whatever other calls lie between.
struct SExpected {
  const char* what;
  uint16_t id;
  size_t nth;
  Payload payload;
};

// Every record of the scenario but glCreateShaderProgramv's, as its bytes must be.
std::vector<SExpected> expectedRecords(ProbeRun& run) {
  // Narrows an answer to the 32 bits that names and counts take in a record. Addresses must not go
  // through it, as their upper half would be lost; they use run.appNumber directly.
  auto app = [&](const char* key, size_t word = 0) { return static_cast<uint32_t>(run.appNumber(key, word)); };
  // For calls whose outcome is left to the driver: the record has to carry the same error the
  // application was given, whichever it was.
  auto error = [&](const char* after) { return u32Of(run.app[std::string("error-after-") + after]); };
  const uint32_t texture = app("image-texture");
  const uint32_t maxUnits = app("max-image-units");
  const uint32_t p0 = app("pipelines"), p1 = app("pipelines", 1);
  // The third word of this answer is the compute program; the tracker test takes the same value as
  // the last word.
  const uint32_t compute = app("active-program", 2);
  const uint32_t program = app("uniform-program");
  auto location = [&](const char* name) { return u32Of(run.app2[std::string("location ") + name]); };
  // Addresses of the application's arrays, 64 bits wide, so the records can be held to the exact
  // pointer. Where the application reports no address, the rows use anyPointer instead.
  const uint64_t v = run.appNumber("arrays"), m = run.appNumber("arrays", 1), ints = run.appNumber("arrays", 2);
  // The same answer holds the two property values in words 0 and 1, which the resourceiv rows
  // below read through app.
  const uint64_t props = run.appNumber("resourceiv", 3), params = run.appNumber("resourceiv", 5);
  // A GLboolean is one byte, so the four write mask answers are packed into four bytes and not
  // into four words.
  uint8_t mask[4];
  for (size_t i = 0; i < 4; ++i) mask[i] = static_cast<uint8_t>(app("writemask-1", i));
  // Both ends are included: 1 to 6 appends six floats, the data of two vec3, and 1 to 12 fills one
  // 3x4 matrix. The payload is taken by value and returned, so a row can wrap its prefix in the
  // call.
  auto floats = [](Payload p, int from, int to) {
    for (int i = from; i <= to; ++i) p.v(static_cast<float>(i));
    return p;
  };
  // The text is preceded by its length without a terminator, so "v3" gives 2 and then two bytes.
  // The location, being the call's result, stands before the arguments.
  auto name = [&](const char* uniform) {
    return Payload().v(0u).v(location(uniform)).v(program).v(GL_UNIFORM).anyPointer().v(
        static_cast<uint32_t>(strlen(uniform))).text(uniform);
  };
  // Each payload starts with the error, then the result if the call returns one, then the
  // arguments in order. A data pointer is followed by an element count and the elements:
  // glProgramUniform3fv with count 2 writes 2 and six floats. A null pointer or a negative count
  // gives 0 and no elements. A length pointer is followed directly by its integer, with no count.
  // The C++ type of a value sets its width, so booleans need uint8_t and offsets or pointers 64
  // bits; dropping a cast would shift whatever follows.
  return {
      // Compute, barriers, indirect draws: values only, nothing from the bound buffers.
      {"dispatch", kDispatchCompute, 0, Payload().v(0u).v(2u).v(3u).v(4u)},
      {"dispatch indirect", kDispatchComputeIndirect, 0, Payload().v(0u).v<uint64_t>(256)},
      {"barrier", kMemoryBarrier, 0, Payload().v(0u).v(GL_ALL_BARRIER_BITS)},
      {"barrier by region", kMemoryBarrierByRegion, 0, Payload().v(0u).v(GL_FRAMEBUFFER_BARRIER_BIT)},
      {"draw arrays indirect", kDrawArraysIndirect, 0,
       Payload().v(error("draw-arrays-indirect")).v(GL_TRIANGLES).v<uint64_t>(16)},
      {"draw elements indirect", kDrawElementsIndirect, 0,
       Payload().v(error("draw-elements-indirect")).v(GL_TRIANGLES).v(GL_UNSIGNED_SHORT).v<uint64_t>(32)},
      // Image units, texture 0 included; a unit beyond the last carries the driver's error.
      {"image unit", kBindImageTexture, 0,
       Payload().v(0u).v(1u).v(texture).v(0).v<uint8_t>(0).v(0).v(GL_READ_WRITE).v(GL_RGBA8)},
      {"image unit of texture 0", kBindImageTexture, 1,
       Payload().v(0u).v(2u).v(0u).v(0).v<uint8_t>(1).v(0).v(GL_READ_ONLY).v(GL_R32F)},
      {"image unit beyond the last", kBindImageTexture, 2,
       Payload().v(0x501u).v(maxUnits).v(texture).v(0).v<uint8_t>(0).v(0).v(GL_WRITE_ONLY).v(GL_RGBA8)},
      // Queries: what the buffer holds after the call, answered or not.
      {"tex level width", kGetTexLevelParameteriv, 0,
       Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_TEXTURE_WIDTH).anyPointer().v(1u).v(4)},
      {"tex level height", kGetTexLevelParameterfv, 0,
       Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_TEXTURE_HEIGHT).anyPointer().v(1u).v(4.0f)},
      {"tex level bad pname", kGetTexLevelParameteriv, 1,
       Payload().v(0x500u).v(GL_TEXTURE_2D).v(0).v(0x1234u).anyPointer().v(1u).v(0x5A5A5A5A)},
      {"indexed write mask", kGetBooleani_v, 0,
       Payload().v(error("writemask")).v(GL_COLOR_WRITEMASK).v(1u).anyPointer().v(4u).raw(mask, 4)},
      {"indexed layered", kGetBooleani_v, 1,
       Payload().v(0u).v(GL_IMAGE_BINDING_LAYERED).v(2u).anyPointer().v(1u).v<uint8_t>(
           static_cast<uint8_t>(app("image-layered-2")))},
      {"sample position", kGetMultisamplefv, 0,
       Payload().v(error("sample-position")).v(GL_SAMPLE_POSITION).v(0u).anyPointer().v(2u).v(-1.0f).v(-1.0f)},
      {"sample position, null", kGetMultisamplefv, 1, Payload().v(0x500u).v(0x1234u).v(0u).v<uint64_t>(0).v(0u)},
      {"default width", kFramebufferParameteri, 0,
       Payload().v(0u).v(GL_FRAMEBUFFER).v(GL_FRAMEBUFFER_DEFAULT_WIDTH).v(32)},
      {"default width query", kGetFramebufferParameteriv, 0,
       Payload().v(0u).v(GL_FRAMEBUFFER).v(GL_FRAMEBUFFER_DEFAULT_WIDTH).anyPointer().v(1u).v(32)},
      {"multisample storage", kTexStorage2DMultisample, 0,
       Payload().v(0u).v(GL_TEXTURE_2D_MULTISAMPLE).v(4).v(GL_RGBA8).v(8).v(8).v<uint8_t>(1)},
      {"sample mask", kSampleMaski, 0, Payload().v(0u).v(0u).v(0xF0u)},
      {"vertex buffer", kBindVertexBuffer, 0,
       Payload().v(0u).v(0u).v(app("vertex-buffer")).v<int64_t>(16).v(12)},
      {"attrib format", kVertexAttribFormat, 0, Payload().v(0u).v(1u).v(3).v(GL_FLOAT).v<uint8_t>(1).v(4u)},
      {"attrib integer format", kVertexAttribIFormat, 0, Payload().v(0u).v(2u).v(2).v(GL_INT).v(8u)},
      {"attrib binding", kVertexAttribBinding, 0, Payload().v(0u).v(1u).v(0u)},
      {"binding divisor", kVertexBindingDivisor, 0, Payload().v(0u).v(0u).v(2u)},
      // Program pipelines.
      {"gen pipelines", kGenProgramPipelines, 0, Payload().v(0u).v(2).anyPointer().v(2u).v(p0).v(p1)},
      {"bind pipeline", kBindProgramPipeline, 0, Payload().v(0u).v(p0)},
      {"unbind pipeline", kBindProgramPipeline, 1, Payload().v(0u).v(0u)},
      {"stages", kUseProgramStages, 0, Payload().v(0u).v(p0).v(GL_COMPUTE_SHADER_BIT).v(compute)},
      {"active program", kActiveShaderProgram, 0, Payload().v(0u).v(p0).v(compute)},
      {"validate", kValidateProgramPipeline, 0, Payload().v(0u).v(p0)},
      {"is pipeline", kIsProgramPipeline, 0, Payload().v(0u).v<uint8_t>(1).v(p0)},
      {"is no pipeline", kIsProgramPipeline, 1, Payload().v(0u).v<uint8_t>(0).v(0x7777u)},
      {"pipeline query", kGetProgramPipelineiv, 0,
       Payload().v(0u).v(p0).v(GL_ACTIVE_PROGRAM).anyPointer().v(1u).v(compute)},
      {"log of no pipeline", kGetProgramPipelineInfoLog, 0,
       Payload().v(0x501u).v(0x7777u).v(8).anyPointer().v(77).v<uint64_t>(0).v(0u)},
      {"log, bufSize 0", kGetProgramPipelineInfoLog, 1,
       Payload().v(0u).v(p0).v(0).v<uint64_t>(0).v<uint64_t>(run.appNumber("guarded")).v(0u)},
      {"delete pipelines", kDeleteProgramPipelines, 0, Payload().v(0u).v(2).anyPointer().v(2u).v(p0).v(p1)},
      // Program uniforms.
      {"3fv", kProgramUniform3fv, 0, floats(Payload().v(0u).v(program).v(location("v3")).v(2).v(v).v(2u), 1, 6)},
      {"matrix 3x4", kProgramUniformMatrix3x4fv, 0,
       floats(Payload().v(0u).v(program).v(location("m34")).v(1).v<uint8_t>(0).v(m).v(1u), 1, 12)},
      {"4f", kProgramUniform4f, 0, Payload().v(0u).v(program).v(location("f4")).v(0.5f).v(1.5f).v(2.5f).v(3.5f)},
      {"3ui", kProgramUniform3ui, 0, Payload().v(0u).v(program).v(location("u3")).v(7u).v(8u).v(9u)},
      {"2iv", kProgramUniform2iv, 0, Payload().v(0u).v(program).v(location("i2")).v(1).v(ints).v(1u).v(-3).v(4)},
      {"2iv, null", kProgramUniform2iv, 1, Payload().v(0u).v(program).v(-1).v(1).v<uint64_t>(0).v(0u)},
      {"2iv, negative count", kProgramUniform2iv, 2,
       Payload().v(0x501u).v(program).v(location("i2")).v(-1).v<uint64_t>(run.appNumber("guarded-value")).v(0u)},
      // Interface queries.
      {"location v3", kGetProgramResourceLocation, 0, name("v3")},
      {"location u3", kGetProgramResourceLocation, 4, name("u3")},
      {"resource index", kGetProgramResourceIndex, 0,
       Payload().v(0u).v(app("resource-index")).v(program).v(GL_UNIFORM).anyPointer().v(2u).text("f4")},
      {"interface", kGetProgramInterfaceiv, 0,
       Payload().v(0u).v(program).v(GL_UNIFORM).v(GL_ACTIVE_RESOURCES).anyPointer().v(1u).v(app("active-uniforms"))},
      {"resourceiv", kGetProgramResourceiv, 0,
       Payload().v(0u).v(program).v(GL_UNIFORM).v(0u).v(2).v(props).v(2u).v(GL_TYPE).v(GL_ARRAY_SIZE).v(8)
           .v<uint64_t>(0).v(params).v(2u).v(app("resourceiv")).v(app("resourceiv", 1))},
      {"resourceiv, bad index", kGetProgramResourceiv, 1,
       Payload().v(0x501u).v(program).v(GL_UNIFORM).v(0x7777u).v(2).v(props).v(2u).v(GL_TYPE).v(GL_ARRAY_SIZE)
           .v(8).anyPointer().v(77).v(params).v(0u)},
      {"resourceiv, one value", kGetProgramResourceiv, 2,
       Payload().v(0u).v(program).v(GL_UNIFORM).v(0u).v(1).v(props).v(1u).v(GL_TYPE).v(8).anyPointer().v(1)
           .v(params).v(1u).v(app("resourceiv"))},
      {"resource name", kGetProgramResourceName, 0,
       Payload().v(0u).v(program).v(GL_UNIFORM).v(0u).v(16).anyPointer().v(5).anyPointer().v(5u).text("v3[0]")},
      {"resource name, bufSize 0", kGetProgramResourceName, 1,
       Payload().v(0u).v(program).v(GL_UNIFORM).v(0u).v(0).v<uint64_t>(0).v<uint64_t>(run.appNumber("guarded-name"))
           .v(0u)},
  };
}

// Both passes go through the same table, rebuilt for each run because names and addresses belong
// to that run. A failed ASSERT leaves the whole test, so trouble in the 3.1 pass also keeps the
// 3.2 pass from running.
TEST(Es31Recorders, RecordsHoldTheirArgumentsAndWholeDataReferences) {
  // The 3.1 context traced without client data, the 3.2 context with: the same bytes.
  const std::pair<const char*, const char*> runs[] = {{"3.1", R"("RecordData": false)"}, {"3.2", ""}};
  for (const auto& how : runs) {
    SCOPED_TRACE(how.first);
    ProbeRun run = runEs31(how.first, how.second);
    // The run and the parse have to succeed before anything else is read; otherwise the mismatches
    // below would only hide the real cause.
    ASSERT_PROBE_RAN(run);
    ASSERT_TRUE(run.parsed) << run.trace.error();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It proves the version override took effect and that the two passes really use different
    // contexts.
    ASSERT_EQ(run.app["version"].rfind(std::string("OpenGL ES ") + how.first, 0), 0u) << run.app["version"];
    // The application's answers the records are set beside.
    EXPECT_EQ(run.app["error-after-dispatch"], "0x0");
    // GL_INVALID_VALUE, which the matching record carries too: recording an error must not take it
    // away from the application.
    EXPECT_EQ(run.app["error-after-image-unit-beyond"], "0x501");
    EXPECT_EQ(run.app["error-after-tex-level-bad-pname"], "0x500");
    EXPECT_EQ(run.app["tex-level"], "4 4");
    EXPECT_EQ(run.app["default-width"], "32");
    // A failed query leaves the application's variable at 77, and the record of that call is
    // expected to hold the same 77.
    EXPECT_EQ(run.app["no-pipeline-log-length"], "77");
    EXPECT_EQ(run.app["resourceiv-kept"], "77");
    EXPECT_EQ(run.app["resourceiv-written"], "1");
    // The length leaves out the terminator: "v3[0]" is five characters. An array uniform is named
    // with its first element.
    EXPECT_EQ(run.app["resource-name"], "5 v3[0]");
    EXPECT_EQ(run.app["f4"], "0.5 1.5 2.5 3.5");
    // With a zero name, the bind row would look just like the unbind row and prove nothing.
    EXPECT_NE(run.appNumber("pipelines"), 0u);
    // The checks do not stop at the first mismatch, so one run lists each differing record by its
    // label.
    for (const SExpected& e : expectedRecords(run)) {
      EXPECT_TRUE(e.payload.matches(nth(run.records(e.id), e.nth))) << e.what;
    }
  }
}

// Works on the six creation records by position: 0 is the compute program that linked, 3 the
// broken source, 4 the call without a source and 5 the bad type. The log's text is up to the
// driver, so the broken case cannot be one fixed payload; its head is compared and its tail is
// read field by field.
TEST(Es31Recorders, CreateShaderProgramvRecordsSourcesAndTheProgramInformation) {
  ProbeRun run = runEs31("3.2", "");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const auto creates = run.records(kCreateShaderProgramv);
  // Fatal, since the records are indexed up to 5 below.
  ASSERT_EQ(creates.size(), 6u);
  // Must equal the probe's source byte for byte, as both its length, 37, and its text are
  // compared.
  const std::string source = "#version 310 es\nthis is not a shader\n";
  // Word 4 is the address of the string array and word 5 the address of its first string; both
  // appear in the record.
  const uint64_t strings = run.appNumber("broken", 4), string0 = run.appNumber("broken", 5);
  // Builds the part of the record before the program information: error, result, type, count, the
  // array's address, then the list of strings, each as address, length and text.
  auto sources = [&](uint32_t error, uint32_t result, uint32_t type, int32_t count) {
    Payload p;
    p.v(error).v(result).v(type).v(count).v(strings);
    // With no strings the list is just its count of 0, yet the array's address and the call's own
    // count are still written before it.
    if (count <= 0) return p.v(0u);
    return p.v(1u).v(string0).v(static_cast<uint32_t>(source.size())).text(source);
  };

  // A source that does not compile: Mesa's name, link status 0 and Mesa's log, no variables.
  const uint32_t brokenName = static_cast<uint32_t>(run.appNumber("broken"));
  const Payload brokenHead = sources(0, brokenName, GL_FRAGMENT_SHADER, 1);
  // Has to hold before the cursor skips this many bytes, or the fields after it would be read from
  // the wrong place.
  ASSERT_TRUE(startsWith(brokenHead, creates[3]));
  ByteCursor c(creates[3]->payload);
  c.skip(brokenHead.bytes().size());
  EXPECT_EQ(c.u32(), 0u) << "link status";
  EXPECT_NE(c.u64(), 0u) << "log pointer";
  const uint32_t logLength = c.u32();
  // OpenGL ES counts the terminator in the log length it reports and the record does not: a
  // reported 120 means 119 here.
  EXPECT_EQ(logLength + 1, run.appNumber("broken", 2)) << "Mesa's log without its terminator";
  std::vector<uint8_t> log;
  EXPECT_TRUE(c.bytes(logLength, log));
  // Only one word of the log is looked for, because its wording belongs to the driver.
  EXPECT_NE(std::string(log.begin(), log.end()).find("error"), std::string::npos);
  // Three zero words close the block when there is nothing to list.
  EXPECT_EQ(c.u32(), 0u);
  EXPECT_EQ(c.u32(), 0u);
  EXPECT_EQ(c.u32(), 0u);
  // The cursor must stop exactly at the end, so surplus bytes fail as well as a payload that is
  // too short.
  EXPECT_TRUE(c.ok() && c.atEnd());

  // No source: the list has count 0 and no strings.
  EXPECT_TRUE(startsWith(sources(0, static_cast<uint32_t>(run.appNumber("empty")), GL_FRAGMENT_SHADER, 0), creates[4]));

  // A bad type: result 0; the status query on program 0 writes nothing, so the block holds
  // GL_TRUE, a null log and no variables.
  EXPECT_EQ(run.app["bad-type"], "0");
  // Nothing here depends on the driver's wording, so the whole payload is compared and not just
  // its head. The source is still recorded although the call failed.
  EXPECT_TRUE(sources(0x500, 0, 0x1234, 1).v(1u).v<uint64_t>(0).v(0u).v(0u).v(0u).v(0u).matches(creates[5]));

  // The compute program that linked: its name and status 1.
  ByteCursor first(creates[0]->payload);
  // Only the error and the result are read from this record; the link status is checked through
  // the application's answer.
  EXPECT_EQ(first.u32(), 0u);
  EXPECT_EQ(first.u32(), run.appNumber("compute"));
  EXPECT_EQ(run.app["compute"], std::to_string(run.appNumber("compute")) + " linked 1");
}

// Tracked from the first call (recording starts at frame 1, which never comes): image units,
// program pipelines (their stages, active program and the bound one) and the vertex formats and
// binding points of the bound vertex array.
TEST(Es31Recorders, ImageUnitsPipelinesAndVertexFormatsReachTheTracker) {
  ProbeRun run = runEs31("3.2", R"("StartFrame": 1)");
  // The parse result is not asserted here, as the test uses only the tracker's and the
  // application's answers.
  ASSERT_PROBE_RAN(run);
  char units[128];
  // Each bracket is a unit followed by the arguments of glBindImageTexture in order: texture,
  // level, layered, layer, access, format. Unit 2 is listed although its texture is 0, and the
  // bind beyond the last unit must leave no entry.
  snprintf(units, sizeof units, "[1 %u 0 0 0 0x%x 0x%x] [2 0 0 1 0 0x%x 0x%x]",
           static_cast<unsigned>(run.appNumber("image-texture")), GL_READ_WRITE, GL_RGBA8, GL_READ_ONLY, GL_R32F);
  EXPECT_EQ(run.tracker["image-units"], units);
  // Takes the last word of the answer. Without a space, rfind gives npos, and adding 1 wraps to 0,
  // so the whole text is used.
  const std::string compute = run.app["active-program"].substr(run.app["active-program"].rfind(' ') + 1);
  // Two pipelines exist, the first is bound, and the same program serves as its compute stage and
  // its active program.
  EXPECT_EQ(run.tracker["pipelines"], "2 current " + std::to_string(run.appNumber("pipelines")) +
                                          " stages 1 compute " + compute + " active " + compute);
  // Deleting must remove both pipelines and leave none bound.
  EXPECT_EQ(run.tracker["pipelines-deleted"], "0 current 0");
  const std::string vertexArray = run.tracker["vertex-array"];
  // The first word is not fixed, so it is cut off before comparing and shown only if the check
  // fails.
  EXPECT_EQ(vertexArray.substr(vertexArray.find(' ') + 1), "buffers 1 bindings 1") << vertexArray;
  // Buffer, offset, stride and divisor: the first three come from glBindVertexBuffer and the 2
  // from glVertexBindingDivisor, so two calls have to meet in one binding point.
  EXPECT_EQ(run.tracker["binding-0"], std::to_string(run.appNumber("vertex-buffer")) + " 16 12 2");
  char attributes[2][64];
  // Size, type, normalized, relative offset, then 0 for a float format or 1 for an integer one.
  // Attribute 1 also shows the binding point that glVertexAttribBinding gave it.
  snprintf(attributes[0], sizeof attributes[0], "3 0x%x 1 4 0 binding 0", GL_FLOAT);
  snprintf(attributes[1], sizeof attributes[1], "2 0x%x 0 8 1", GL_INT);
  EXPECT_EQ(run.tracker["attribute-1"], attributes[0]);
  EXPECT_EQ(run.tracker["attribute-2"], attributes[1]);
}

}  // namespace
