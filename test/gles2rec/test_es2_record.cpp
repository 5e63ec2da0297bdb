// The OpenGL ES 2 state, query, framebuffer, renderbuffer and vertex-attribute recorders, driven
// through the library's egl:: and gles:: entry functions against Mesa in a child process with its
// own configuration: the exact bytes of their records, the answers the application gets, and
// the state tracker of the current context.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Es2ProbeRun.h"

using moxtest::nth;
using moxtest::Payload;
using moxtest::ProbeRun;
using moxtest::runEs2Probe;
using moxtest::TraceRecord;

namespace {

// These ids select the records of one function in run.records(). They have to equal the ids in the
// trace, otherwise a lookup finds no record or the records of another function.
enum : uint16_t {
  kCheckFramebufferStatus = 2015,
  kClear = 2016,
  kClearColor = 2017,
  kColorMask = 2020,
  kCompressedTexSubImage2D = 2023,
  kDeleteFramebuffers = 2030,
  kDisableVertexAttribArray = 2040,
  kEnableVertexAttribArray = 2044,
  kFramebufferRenderbuffer = 2047,
  kFramebufferTexture2D = 2048,
  kBlendFunc = 2011,
  kGenFramebuffers = 2052,
  kGenRenderbuffers = 2053,
  kGenTextures = 2054,
  kGetAttachedShaders = 2057,
  kGetBooleanv = 2059,
  kGetError = 2061,
  kGetFloatv = 2062,
  kGetIntegerv = 2064,
  kGetProgramiv = 2065,
  kGetShaderInfoLog = 2069,
  kGetShaderPrecisionFormat = 2070,
  kGetShaderSource = 2071,
  kGetString = 2072,
  kGetUniformfv = 2075,
  kGetVertexAttribPointerv = 2080,
  kIsTexture = 2088,
  kRenderbufferStorage = 2095,
  kShaderBinary = 2098,
  kStencilFuncSeparate = 2101,
  kVertexAttrib3f = 2137,
  kVertexAttrib4fv = 2140,
  kVertexAttribPointer = 2141,
};

// The leading space is part of the suffix: the renderer tests append it to the driver's string as
// it is and compare the whole result.
const char kSuffix[] = " + MOXTrace v3.9 (17.1@4676419)";

// ---------------------------------------------------------------------------------------------
// State recorders

TEST(Es2StateRecorders, RecordsHoldErrorAndArgumentsByTheirGlWidths) {
  ProbeRun run = runEs2Probe("state");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();

  EXPECT_TRUE(Payload().v(0u).v(0.1f).v(0.2f).v(0.3f).v(0.4f).matches(nth(run.records(kClearColor), 0)));
  // GLboolean arguments are single bytes.
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v<uint8_t>(0).v<uint8_t>(1).v<uint8_t>(0).matches(
      nth(run.records(kColorMask), 0)));
  // The fields are packed without padding: error, index, size and type take 16 bytes, the one-byte
  // normalized flag follows, then 4 for the stride and 8 for the pointer, 29 in all. The probe
  // prints the address of its array, so the pointer is compared exactly.
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(3u)
                  .v(4)
                  .v(0x1406u)
                  .v<uint8_t>(0)
                  .v(16)
                  .v<uint64_t>(run.appNumber("vertices"))
                  .matches(nth(run.records(kVertexAttribPointer), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x0302u).v(0x0303u).matches(nth(run.records(kBlendFunc), 0)));
  // A rejected call gets a record as well, with the error in front and the arguments exactly as
  // they were passed.
  EXPECT_TRUE(Payload().v(0x0500u).v(0x1234u).v(1u).matches(nth(run.records(kBlendFunc), 1)));

  // The driver's names, as the application got them.
  const uint32_t names[3] = {static_cast<uint32_t>(run.appNumber("textures", 0)),
                             static_cast<uint32_t>(run.appNumber("textures", 1)),
                             static_cast<uint32_t>(run.appNumber("textures", 2))};
  EXPECT_NE(names[0], 0u);
  // An output array is recorded as its pointer, a count of captured elements and the elements. The
  // first 3 is therefore the argument of the call and the 3u after the pointer is the capture
  // count, followed by 12 bytes of names. The pointer's value is not known here, so anyPointer()
  // accepts it.
  EXPECT_TRUE(Payload().v(0u).v(3).anyPointer().v(3u).raw(names, sizeof names).matches(nth(run.records(kGenTextures), 0)));

  // glIsTexture: error, the one-byte answer, the name.
  EXPECT_EQ(run.app["is-texture"], "1 0");
  // The answer stands between the error and the argument, so a returned value comes before the
  // inputs of the call.
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v(names[1]).matches(nth(run.records(kIsTexture), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(0).v(0x7777u).matches(nth(run.records(kIsTexture), 1)));

  EXPECT_TRUE(Payload().v(0u).v(0x0405u).v(0x0201u).v(1).v(0xFFu).matches(nth(run.records(kStencilFuncSeparate), 0)));

  // Compressed sub-images: flags word bit 0 with an unpack buffer bound (only the offset
  // follows), else the image bytes as a data reference. The driver's verdict does not matter.
  const auto compressed = run.records(kCompressedTexSubImage2D);
  // The loop below indexes both records, so their number must be certain. Record 0 is the call
  // with an unpack buffer bound and record 1 the one with client memory.
  ASSERT_EQ(compressed.size(), 2u);
  const uint8_t block[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  for (int i = 0; i < 2; ++i) {
    const TraceRecord* r = compressed[i];
    ASSERT_GE(r->payload.size(), 4u);
    uint32_t error = 0;
    // The error is copied from the record into the expectation, which leaves the driver's verdict
    // open while the rest is still compared. The size check above guarantees the 4 bytes, and
    // memcpy avoids an unaligned read from the byte vector.
    std::memcpy(&error, r->payload.data(), 4);
    Payload expected;
    expected.v(error).v(i == 0 ? 1u : 0u).v(0x0DE1u).v(0).v(0).v(0).v(4).v(4).v(0x9274u).v(8);
    if (i == 0) {
      // With a buffer bound the pointer argument is an offset, 16, and ends the record. In the
      // other case the client address is followed by the count 8 and the 8 bytes of the block.
      expected.v<uint64_t>(16);
    } else {
      expected.v<uint64_t>(run.appNumber("compressed-block")).v(8u).raw(block, 8);
    }
    EXPECT_TRUE(expected.matches(r)) << "record " << i;
  }
}

TEST(Es2StateRecorders, RejectedCallsCarryTheErrorAndTheApplicationStillSeesIt) {
  ProbeRun run = runEs2Probe("state");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // glGetError clears the flag it reports. An error fetched for a record would be lost to the
  // application unless it is kept and handed out on the application's own next glGetError.
  EXPECT_EQ(run.app["error-after-bad-blend"], "0x500");
  EXPECT_EQ(run.app["error-after-bad-stencil-face"], "0x500");

  // Binaries are refused by default: no driver call, a made-up GL_INVALID_ENUM.
  EXPECT_EQ(run.app["error-after-shader-binary"], "0x500");
  const uint8_t binary[4] = {1, 2, 3, 4};
  // The refused call still records both of its input arrays: the shader list is a pointer, the
  // count 1 and the name 5, and the binary is a pointer, the count 4 and its bytes. The last 4 is
  // the length argument itself.
  EXPECT_TRUE(Payload()
                  .v(0x0500u)
                  .v(1)
                  .anyPointer()
                  .v(1u)
                  .v(5u)
                  .v(0x1234u)
                  .anyPointer()
                  .v(4u)
                  .raw(binary, 4)
                  .v(4)
                  .matches(nth(run.records(kShaderBinary), 0)));

  // glGetError records its own error (none) and the answer it returned.
  const auto errors = run.records(kGetError);
  // Records are picked by position below, so one more or one fewer glGetError in the probe would
  // shift their meaning.
  ASSERT_EQ(errors.size(), 5u);
  for (size_t i : {0, 2, 4}) EXPECT_TRUE(Payload().v(0u).v(0x0500u).matches(errors[i])) << "glGetError " << i;
  // Of two errors the first is reported, once.
  EXPECT_EQ(run.app["error-after-again"], "0x0");
  // The first zero is the error of glGetError itself, the second the answer it gave. A record of
  // an answered error has the same shape, with 0x0500 in second place.
  EXPECT_TRUE(Payload().v(0u).v(0u).matches(errors[1]));
  EXPECT_TRUE(Payload().v(0x0501u).v(0xFFFFFFFFu).matches(nth(run.records(kClear), 0)));
}

TEST(Es2StateRecorders, TrackerFollowsSuccessfulCallsOnlyBeforeTheRecordedFrames) {
  // With StartFrame 1 the probe's calls come before the first recorded frame, which is when the
  // tracker has to collect state. The second run below uses the default start and must leave the
  // tracker at its initial values.
  ProbeRun tracked = runEs2Probe("state", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(tracked);
  EXPECT_EQ(tracked.tracker["clear"], "0.1 0.2 0.3 0.4");
  EXPECT_EQ(tracked.tracker["colour-mask"], "1 0 1 0");
  // The rejected glBlendFunc left the factors of the accepted one.
  EXPECT_EQ(tracked.tracker["blend"], "0x302 0x303 0x302 0x303");
  char pointer[64];
  snprintf(pointer, sizeof pointer, "3 0x%llx stride 16", tracked.appNumber("vertices"));
  EXPECT_EQ(tracked.tracker["attrib-pointer"], pointer);
  EXPECT_EQ(tracked.tracker["texture-binding"], std::to_string(tracked.appNumber("textures", 1)));
  EXPECT_EQ(tracked.tracker["stencil-front"], "0x207 0 0xffffffff mask 0xf ops 0x1e00 0x1e02 0x1e03");
  // The separate call recorded for face 0x0405 with 0x0201, 1 and 0xFF shows up in this line
  // alone. The front line keeps its own function, reference and mask, so the two faces must not
  // share storage.
  EXPECT_EQ(tracked.tracker["stencil-back"], "0x201 1 0xff mask 0xffffffff ops 0x1e00 0x1e02 0x1e03");
  EXPECT_EQ(tracked.tracker["polygon-offset"], "2 4");
  EXPECT_EQ(tracked.tracker["viewport"], "1 2 3 4");
  EXPECT_EQ(tracked.tracker["caps"], "blend 1 dither 0");
  // A run that ends before its start frame need not leave a readable trace. If there is one, it
  // must not contain the calls that were merely tracked.
  if (tracked.parsed) {
    EXPECT_TRUE(tracked.records(kClearColor).empty());
  }

  // Recording from the first frame: the tracker is left alone.
  ProbeRun recorded = runEs2Probe("state");
  ASSERT_PROBE_RAN(recorded);
  EXPECT_EQ(recorded.tracker["clear"], "0 0 0 0");
  // Just the origin is compared, since substr(0, 4) cuts the line before the width and height.
  EXPECT_EQ(recorded.tracker["viewport"].substr(0, 4), "0 0 ");
}

TEST(Es2StateRecorders, BindingsTheDataCaptureNeedsAreTrackedOnlyWithRecordData) {
  ProbeRun run = runEs2Probe("state", R"("StartFrame": 1, "RecordData": false)");
  ASSERT_PROBE_RAN(run);
  // With RecordData off the vertex pointer is not tracked, so the address and the stride stay 0,
  // while the clear colour checked below is followed all the same.
  EXPECT_EQ(run.tracker["attrib-pointer"], "3 0x0 stride 0");
  // glBindTexture is tracked with either flag.
  EXPECT_EQ(run.tracker["texture-binding"], std::to_string(run.appNumber("textures", 1)));
  EXPECT_EQ(run.tracker["clear"], "0.1 0.2 0.3 0.4");
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST(Es2QueryRecorders, ReturnedValuesAreCapturedWithTheirCounts) {
  ProbeRun run = runEs2Probe("query");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const auto integers = run.records(kGetIntegerv);
  // The records are used by position, 0 and 2, so this check also keeps the indexing within the
  // vector.
  ASSERT_GE(integers.size(), 6u);

  const int32_t viewport[4] = {0, 0, 16, 16};
  EXPECT_EQ(run.app["viewport"], "0 0 16 16");
  EXPECT_TRUE(Payload().v(0u).v(0x0BA2u).anyPointer().v(4u).raw(viewport, 16).matches(integers[0]));

  // The compressed-format list is as long as the driver says.
  const uint32_t formats = static_cast<uint32_t>(run.appNumber("compressed-formats"));
  // An empty list would let the size check below pass without showing that any value was captured.
  ASSERT_GT(formats, 0u);
  // Just the number of formats is known here, not their values, so the payload is walked field by
  // field: error, pname, a non-null pointer, the count, then 4 bytes for each format. Ten formats
  // would leave 40 bytes.
  moxtest::ByteCursor list(integers[2]->payload);
  EXPECT_EQ(list.u32(), 0u);
  EXPECT_EQ(list.u32(), 0x86A3u);
  EXPECT_NE(list.u64(), 0u);
  EXPECT_EQ(list.u32(), formats);
  EXPECT_EQ(list.remaining(), formats * 4u);

  const uint8_t writemask[4] = {1, 1, 1, 1};
  EXPECT_EQ(run.app["colour-writemask"], "1 1 1 1");
  // Boolean results are captured as single bytes, so four values take 4 bytes here against 16 for
  // the four viewport integers.
  EXPECT_TRUE(Payload().v(0u).v(0x0C23u).anyPointer().v(4u).raw(writemask, 4).matches(nth(run.records(kGetBooleanv), 0)));

  // Two range values and one precision value, as the application got them.
  const int32_t range[2] = {static_cast<int32_t>(run.appNumber("precision", 0)),
                            static_cast<int32_t>(run.appNumber("precision", 1))};
  const int32_t bits = static_cast<int32_t>(run.appNumber("precision", 2));
  EXPECT_GT(bits, 0);
  // The call has two outputs, and each brings its own pointer and count: two range values in 8
  // bytes, then one precision value.
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(0x8B30u)
                  .v(0x8DF2u)
                  .anyPointer()
                  .v(2u)
                  .raw(range, 8)
                  .anyPointer()
                  .v(1u)
                  .v(bits)
                  .matches(nth(run.records(kGetShaderPrecisionFormat), 0)));

  // Uniform values counted by probing: vec3, mat4, float.
  const auto uniforms = run.records(kGetUniformfv);
  ASSERT_EQ(uniforms.size(), 3u);
  // glGetUniformfv does not tell how many floats it wrote, so the recorder must find the number
  // itself. For the mat4 that is 16 values, or 64 bytes after the count.
  const uint32_t counts[3] = {3, 16, 1};
  for (int i = 0; i < 3; ++i) {
    moxtest::ByteCursor c(uniforms[i]->payload);
    EXPECT_EQ(c.u32(), 0u);
    // Passes over the two 4-byte arguments between the error and the result pointer.
    c.skip(8);
    c.u64();
    EXPECT_EQ(c.u32(), counts[i]) << "uniform " << i;
    EXPECT_EQ(c.remaining(), counts[i] * 4u);
  }

  moxtest::ByteCursor attached(nth(run.records(kGetAttachedShaders), 0)->payload);
  // The 12 bytes are the error and two arguments. After that comes the output count as a captured
  // array of one element with the value 2, then the shader names with their own count of 2, which
  // leaves 8 bytes.
  attached.skip(12);
  attached.u64();
  EXPECT_EQ(attached.u32(), 1u);
  EXPECT_EQ(attached.u32(), 2u);
  attached.u64();
  EXPECT_EQ(attached.u32(), 2u);
  EXPECT_EQ(attached.remaining(), 8u);

  // The captured value is itself a pointer: after the count of 1 come 8 bytes that must equal the
  // address the application got back.
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(3u)
                  .v(0x8645u)
                  .anyPointer()
                  .v(1u)
                  .v<uint64_t>(run.appNumber("attrib-pointer"))
                  .matches(nth(run.records(kGetVertexAttribPointerv), 0)));
}

TEST(Es2QueryRecorders, FailedQueriesRecordTheErrorAndNoValues) {
  ProbeRun run = runEs2Probe("query");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(run.app["error-after-bad-pname"], "0x500");
  bool found = false;
  for (const TraceRecord* r : run.records(kGetIntegerv)) {
    // The pname follows the 4-byte error and is stored low byte first, so 0x1234 appears as 0x34
    // at byte 4 and 0x12 at byte 5. The size test has to come first, because a shorter payload has
    // no such bytes.
    if (r->payload.size() < 8 || r->payload[4] != 0x34 || r->payload[5] != 0x12) continue;
    found = true;
    // After a failed query the pointer is still recorded, followed by a count of 0 and no values.
    EXPECT_TRUE(Payload().v(0x0500u).v(0x1234u).anyPointer().v(0u).matches(r));
  }
  // Without this check the test would pass when the loop matched no record at all.
  EXPECT_TRUE(found);
}

TEST(Es2QueryRecorders, ReturnedStringsAreReadWithinTheBufferAndOnlyAfterSuccess) {
  ProbeRun run = runEs2Probe("query");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const auto logs = run.records(kGetShaderInfoLog);
  ASSERT_GE(logs.size(), 2u);

  // The short buffer: the text the driver fitted into 8 bytes.
  const uint32_t shortLength = static_cast<uint32_t>(run.appNumber("short-log"));
  // The 8-byte buffer leaves room for 7 characters and the terminator, and the reported length
  // leaves the terminator out.
  EXPECT_EQ(shortLength, 7u);
  moxtest::ByteCursor first(logs[0]->payload);
  EXPECT_EQ(first.u32(), 0u);
  // The two skipped arguments are followed by the length output, as pointer, count 1 and value,
  // and then by the log pointer with the text length. Exactly that many bytes must remain, so the
  // terminator is not recorded.
  first.skip(8);
  first.u64();
  EXPECT_EQ(first.u32(), 1u);
  first.skip(4);
  first.u64();
  EXPECT_EQ(first.u32(), shortLength);
  EXPECT_EQ(first.remaining(), shortLength);

  // No such shader: the application's unterminated buffer is not read.
  EXPECT_EQ(run.app["error-after-log-of-no-shader"], "0x501");
  // Both outputs have a count of 0 here: after the failure neither the length nor the text holds
  // anything the driver wrote.
  EXPECT_TRUE(Payload().v(0x0501u).v(0x7777u).v(16).anyPointer().v(0u).anyPointer().v(0u).matches(logs[1]));

  const std::string source = run.app["source"];
  // The probe prints the length, a space and the text. stoul stops at the space, and the
  // comparison at the end of the test takes the part behind it.
  const uint32_t length = static_cast<uint32_t>(std::stoul(source));
  EXPECT_EQ(length, 11u);
  moxtest::ByteCursor text(nth(run.records(kGetShaderSource), 0)->payload);
  // Error, shader and buffer size make up the 12 bytes. The 8 bytes skipped after the first
  // pointer are the count and value of the length output.
  text.skip(12);
  text.u64();
  text.skip(8);
  text.u64();
  EXPECT_EQ(text.u32(), length);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(text.bytes(length, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), source.substr(source.find(' ') + 1));
}

TEST(Es2QueryRecorders, ConfiguredAnswersReachTheApplicationAndTheRecord) {
  ProbeRun run = runEs2Probe("query", R"("UniformBufferOffsetAlignment": 256)");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const unsigned long long driverAlignment = run.appNumber("ubo-alignment", 1);
  // If the driver's own alignment were 256, the override could not be told from the real answer.
  // Word 1 of the probe's line is the driver's number, and the word after \"int\" is what the
  // application got.
  ASSERT_NE(driverAlignment, 256u);
  // glGetBooleanv has no alignment override.
  EXPECT_EQ(run.app["ubo-alignment"],
            "driver " + std::to_string(driverAlignment) + " int 256 float 256 bool " + (driverAlignment ? "1" : "0"));
  bool integerRecord = false;
  for (const TraceRecord* r : run.records(kGetIntegerv)) {
    // The same low-byte-first test as for the bad pname: 0x8A34 shows as 0x34 and then 0x8A.
    // Several glGetIntegerv records exist, so this one is found by its pname and not by its
    // position.
    if (r->payload.size() < 8 || r->payload[4] != 0x34 || r->payload[5] != 0x8A) continue;
    integerRecord = true;
    EXPECT_TRUE(Payload().v(0u).v(0x8A34u).anyPointer().v(1u).v(256).matches(r));
  }
  EXPECT_TRUE(integerRecord);
  // The float query must record the override converted to a float, not the bits of the integer
  // 256.
  EXPECT_TRUE(Payload().v(0u).v(0x8A34u).anyPointer().v(1u).v(256.0f).matches(nth(run.records(kGetFloatv), 0)));

  // DisableBinaries (on by default): no shader binary formats.
  EXPECT_EQ(run.app["shader-binary-formats"], "0");

  // Without the override the driver's value comes through.
  ProbeRun plain = runEs2Probe("query");
  ASSERT_PROBE_RAN(plain);
  // The line is cut before \" float\", so just the driver and integer parts are compared.
  EXPECT_EQ(plain.app["ubo-alignment"].substr(0, plain.app["ubo-alignment"].find(" float")),
            "driver " + std::to_string(driverAlignment) + " int " + std::to_string(driverAlignment));
}

TEST(Es2QueryRecorders, RendererStringCarriesTheTraceVersion) {
  ProbeRun run = runEs2Probe("query");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const std::string renderer = run.app["renderer"];
  EXPECT_EQ(renderer, run.app["driver-renderer"] + kSuffix);
  // The returned string comes before the argument: pointer, length without terminator, text, then
  // the name 0x1F01. The recorded text must be the extended string the application received, not
  // the driver's.
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .anyPointer()
                  .v(static_cast<uint32_t>(renderer.size()))
                  .text(renderer)
                  .v(0x1F01u)
                  .matches(nth(run.records(kGetString), 0)));

  ProbeRun without = runEs2Probe("query", R"("AppendTraceVersion": false)");
  ASSERT_PROBE_RAN(without);
  EXPECT_EQ(without.app["renderer"], without.app["driver-renderer"]);
}

// Profile mode calls the driver and keeps its errors but records nothing and overrides no
// answer other than the configured strings.
TEST(Es2QueryRecorders, ProfileModeKeepsErrorsAndStringsOnly) {
  ProbeRun run = runEs2Probe("query", R"("UniformBufferOffsetAlignment": 256)", R"("Profiling": {"Enabled": true})");
  ASSERT_PROBE_RAN(run);
  const unsigned long long driverAlignment = run.appNumber("ubo-alignment", 1);
  // Word 3 is the integer answer. In profile mode it has to be the driver's value although 256 is
  // configured.
  EXPECT_EQ(run.appNumber("ubo-alignment", 3), driverAlignment);
  EXPECT_EQ(run.app["renderer"], run.app["driver-renderer"] + kSuffix);
  EXPECT_EQ(run.app["error-after-bad-pname"], "0x500");
  // Two outcomes are accepted: a trace that cannot be parsed, or one that parses and holds no
  // records.
  EXPECT_FALSE(run.parsed && !run.trace.records().empty());
}

TEST(Es2QueryRecorders, WithoutRecordDataOnlyPointersAreRecorded) {
  ProbeRun run = runEs2Probe("query", R"("RecordData": false)");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // With RecordData off the record ends right after the pointer, without even a count of 0. The
  // log query likewise ends after its two output pointers.
  EXPECT_TRUE(Payload().v(0u).v(0x0BA2u).anyPointer().matches(nth(run.records(kGetIntegerv), 0)));
  moxtest::ByteCursor log(nth(run.records(kGetShaderInfoLog), 0)->payload);
  EXPECT_EQ(log.u32(), 0u);
  log.skip(8);
  log.u64();
  log.u64();
  EXPECT_TRUE(log.atEnd());
}

// A version-2 context on Mesa's configurations is an OpenGL ES 3.0 context: the OpenGL ES 3
// strings are reported and the program binary length is answered, as 0, without an error.
TEST(Es2QueryRecorders, VersionTwoContextOnMesaGetsTheOpenGlEs3Answers) {
  ProbeRun run = runEs2Probe("query-es2", "", R"("Internal": {"ES2Version": "two", "ES3Version": "three"})");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(run.app["version"], "three");
  EXPECT_EQ(run.app["binary-length"], "0");
  EXPECT_EQ(run.app["error-after-binary-length"], "0x0");
  moxtest::ByteCursor c(nth(run.records(kGetProgramiv), 0)->payload);
  EXPECT_EQ(c.u32(), 0u);
  // Program and pname are passed over. The answer is recorded as a captured value, count 1 and
  // then 0, because the query counts as successful in this context.
  c.skip(8);
  c.u64();
  EXPECT_EQ(c.u32(), 1u);
  EXPECT_EQ(c.u32(), 0u);
}

// In an OpenGL ES 2.0 context there are no program binaries: with DisableBinaries the length
// query is answered 0 and fails as the driver of such a context would; the OpenGL ES 2 strings
// are reported.
TEST(Es2QueryRecorders, OpenGlEs2ContextGetsTheOpenGlEs2Answers) {
  // The last argument requests the OpenGL ES 2.0 context. The settings are otherwise those of the
  // previous test, so the different answers come from the context alone.
  ProbeRun run = runEs2Probe("query-es2", "", R"("Internal": {"ES2Version": "two", "ES3Version": "three"})", true);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(run.app["version"], "two");
  EXPECT_EQ(run.app["binary-length"], "0");
  EXPECT_EQ(run.app["error-after-binary-length"], "0x500");
  const TraceRecord* query = nth(run.records(kGetProgramiv), 0);
  ASSERT_NE(query, nullptr);
  moxtest::ByteCursor c(query->payload);
  EXPECT_EQ(c.u32(), 0x0500u);
  c.u32();
  EXPECT_EQ(c.u32(), 0x8741u);
  EXPECT_NE(c.u64(), 0u);
  // The application reads 0, but the record has a count of 0 and then ends: a query that fails
  // records no values, even when the library supplies the answer.
  EXPECT_EQ(c.u32(), 0u);
  EXPECT_TRUE(c.atEnd());

  // Binaries allowed: the driver's answer, no error.
  ProbeRun allowed = runEs2Probe("query-es2", R"("DisableBinaries": false)", "", true);
  ASSERT_PROBE_RAN(allowed);
  EXPECT_EQ(allowed.app["error-after-binary-length"], "0x0");
}

// ---------------------------------------------------------------------------------------------
// Framebuffers, renderbuffers, vertex attributes

TEST(Es2FramebufferRecorders, RecordsHaveTheirExactLayouts) {
  ProbeRun run = runEs2Probe("framebuffer");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t fb[2] = {static_cast<uint32_t>(run.appNumber("framebuffers", 0)),
                          static_cast<uint32_t>(run.appNumber("framebuffers", 1))};
  const uint32_t tex0 = static_cast<uint32_t>(run.appNumber("textures", 0));
  const uint32_t rb = static_cast<uint32_t>(run.appNumber("renderbuffer"));

  // The generated names are compared with those the application printed, which ties the names in
  // the later records to the same objects.
  EXPECT_TRUE(Payload().v(0u).v(2).anyPointer().v(2u).raw(fb, 8).matches(nth(run.records(kGenFramebuffers), 0)));
  EXPECT_TRUE(Payload().v(0u).v(1).anyPointer().v(1u).v(rb).matches(nth(run.records(kGenRenderbuffers), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x8D40u).v(0x8CE0u).v(0x0DE1u).v(tex0).v(0).matches(
      nth(run.records(kFramebufferTexture2D), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x8D40u).v(0x8D00u).v(0x8D41u).v(rb).matches(
      nth(run.records(kFramebufferRenderbuffer), 0)));
  EXPECT_TRUE(Payload().v(0u).v(0x8D41u).v(0x81A5u).v(64).v(32).matches(nth(run.records(kRenderbufferStorage), 0)));
  // The returned status stands between the error and the target. Its value is taken from the
  // application's output, so the test does not require a complete framebuffer.
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(static_cast<uint32_t>(run.appNumber("status")))
                  .v(0x8D40u)
                  .matches(nth(run.records(kCheckFramebufferStatus), 0)));
  // Just the second framebuffer is deleted, so the captured array has one element, fb[1].
  EXPECT_TRUE(Payload().v(0u).v(1).anyPointer().v(1u).v(fb[1]).matches(nth(run.records(kDeleteFramebuffers), 0)));
  // Recording from the first frame nothing is tracked, so nothing is read back either.
  EXPECT_EQ(run.tracker["saved-pixel"], "none");
  EXPECT_TRUE(Payload().v(0u).v(1u).v(0.5f).v(0.25f).v(1.0f).matches(nth(run.records(kVertexAttrib3f), 0)));
  // The vector form: the four floats straight after the pointer, without a count.
  EXPECT_TRUE(
      Payload().v(0u).v(0u).anyPointer().v(1.0f).v(2.0f).v(3.0f).v(4.0f).matches(nth(run.records(kVertexAttrib4fv), 0)));
  EXPECT_TRUE(Payload().v(0u).v(2u).matches(nth(run.records(kEnableVertexAttribArray), 0)));
  EXPECT_TRUE(Payload().v(0u).v(5u).matches(nth(run.records(kDisableVertexAttribArray), 0)));
}

TEST(Es2FramebufferRecorders, TrackerKeepsAttachmentsStorageAndAttributeState) {
  ProbeRun run = runEs2Probe("framebuffer", R"("StartFrame": 1)");
  ASSERT_PROBE_RAN(run);
  const std::string fb = std::to_string(run.appNumber("framebuffers", 0));
  const std::string tex0 = std::to_string(run.appNumber("textures", 0));
  const std::string tex1 = std::to_string(run.appNumber("textures", 1));
  const std::string rb = std::to_string(run.appNumber("renderbuffer"));
  // Colour attachment 2 grew the array to three entries; entry 1 stays empty; the cube face is kept.
  EXPECT_EQ(run.tracker["framebuffer"], fb + " colours 3 c " + tex0 + " 0 0x0 0x1702 0 c 0 0 0x0 0x0 0 c " + tex1 +
                                            " 0 0x8519 0x1702 0 depth " + rb +
                                            " 0 0x0 0x8d41 0 stencil 0 0 0x0 0x0 0");
  // Two names were generated and one was deleted, so one tracked framebuffer remains.
  EXPECT_EQ(run.tracker["framebuffer-count"], "1");
  EXPECT_EQ(run.tracker["framebuffer-left"], "0");
  // Deleting a framebuffer first copies what it rendered into its texture's shadow.
  EXPECT_EQ(run.tracker["saved-pixel"], "255 0 0 255");
  EXPECT_EQ(run.tracker["renderbuffer"], rb + " 64 32 0x81a5");
  // Attribute lines repeat their key; they are looked up whole.
  const std::string out = run.child.out;
  // Attributes 0 and 1 show the values of the recorded vertex calls, while 2 and 5 were merely
  // switched on and off and so have an entry without a value.
  EXPECT_NE(out.find("tracker attribute 0 enabled 0 value 4 0x1406 1 2 3 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tracker attribute 1 enabled 0 value 3 0x1406 0.5 0.25 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tracker attribute 2 enabled 1 value 0 0x0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tracker attribute 5 enabled 0 value 0 0x0\n"), std::string::npos) << out;
}

TEST(Es2FramebufferRecorders, AttributeArraySwitchesAreTrackedOnlyWithRecordData) {
  ProbeRun run = runEs2Probe("framebuffer", R"("StartFrame": 1, "RecordData": false)");
  ASSERT_PROBE_RAN(run);
  // The pixel is saved without RecordData too. Enabling attribute 2 leaves no entry now, while the
  // constant value of attribute 1 is still followed.
  EXPECT_EQ(run.tracker["saved-pixel"], "255 0 0 255");
  const std::string out = run.child.out;
  EXPECT_NE(out.find("tracker attribute 2 none\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tracker attribute 1 enabled 0 value 3 0x1406 0.5 0.25 1\n"), std::string::npos) << out;
}

}  // namespace
