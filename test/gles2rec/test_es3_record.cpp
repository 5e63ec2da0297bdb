// The OpenGL ES 3.0 draw, vertex-array, transform feedback, indexed binding, uniform block,
// query, sync and sampler recorders, driven through the library's egl:: and gles:: entry
// functions against Mesa in a child process (es2_record_probe, scenarios es3-draw, es3-feedback,
// es3-objects): the exact bytes of their records, what the application was answered, and what the
// tracker keeps with and without RecordData and state tracking.
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProbeRun.h"
#include "TraceReader.h"

using moxtest::ByteCursor;
using probetest::nth;
using probetest::Payload;
using probetest::ProbeRun;
using probetest::runProbe;

namespace {

// Checks a trace by running one probe scenario per configuration, building the expected payload of
// a record field by field, and comparing it with the record found by type and position. The type
// numbers below select records through run.records, and nth or an index then picks the call in the
// order it was made. Names, handles and addresses differ between runs, so they are taken from what
// the probe printed (run.app, run.appNumber), while run.tracker and run.tracker2 hold snapshots of
// the tracked state. The tests share no state, as each starts its own probe. ASSERT_PROBE_RAN must
// come first, and tests that look into records also assert run.parsed before they do so.
enum : uint16_t {
  kDrawRangeElements = 5144,
  kGenQueries = 5150,
  kDeleteQueries = 5151,
  kIsQuery = 5152,
  kBeginQuery = 5153,
  kEndQuery = 5154,
  kGetQueryiv = 5155,
  kGetQueryObjectuiv = 5156,
  kBindVertexArray = 5171,
  kDeleteVertexArrays = 5172,
  kGenVertexArrays = 5173,
  kIsVertexArray = 5174,
  kBeginTransformFeedback = 5176,
  kEndTransformFeedback = 5177,
  kBindBufferBase = 5179,
  kTransformFeedbackVaryings = 5180,
  kGetTransformFeedbackVarying = 5181,
  kVertexAttribIPointer = 5182,
  kGetVertexAttribIiv = 5183,
  kGetVertexAttribIuiv = 5184,
  kVertexAttribI4i = 5185,
  kVertexAttribI4ui = 5186,
  kVertexAttribI4iv = 5187,
  kVertexAttribI4uiv = 5188,
  kGetUniformBlockIndex = 5207,
  kUniformBlockBinding = 5210,
  kDrawArraysInstanced = 5211,
  kDrawElementsInstanced = 5212,
  kFenceSync = 5213,
  kIsSync = 5214,
  kDeleteSync = 5215,
  kClientWaitSync = 5216,
  kWaitSync = 5217,
  kGetSynciv = 5219,
  kGenSamplers = 5222,
  kDeleteSamplers = 5223,
  kIsSampler = 5224,
  kBindSampler = 5225,
  kSamplerParameteri = 5226,
  kSamplerParameteriv = 5227,
  kSamplerParameterf = 5228,
  kSamplerParameterfv = 5229,
  kGetSamplerParameteriv = 5230,
  kGetSamplerParameterfv = 5231,
  kVertexAttribDivisor = 5232,
  kBindTransformFeedback = 5233,
  kDeleteTransformFeedbacks = 5234,
  kGenTransformFeedbacks = 5235,
  kIsTransformFeedback = 5236,
  kPauseTransformFeedback = 5237,
  kResumeTransformFeedback = 5238,
};

// Settings handed to runProbe as its second argument. Without one, the tests expect data in the
// records and no tracked objects; RecordData false strips the data, and StartFrame 1 brings in the
// tracked state.
const char kRecordOnly[] = R"("RecordData": false)";
const char kTracked[] = R"("StartFrame": 1)";
const char kTrackedWithoutData[] = R"("StartFrame": 1, "RecordData": false)";

// Copies the bit pattern instead of converting the value, because a float argument is compared as
// the 32-bit word in the record: 5.5f becomes 0x40B00000, not 5. memcpy does this without breaking
// the aliasing rules.
uint32_t bitsOf(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// A data reference: the pointer, the count, then the values.
template <class T>
Payload& reference(Payload& p, uint64_t pointer, const std::vector<T>& values) {
  // The count is in elements, not bytes, and takes 32 bits: two uint32_t names give 2, although
  // eight bytes follow. Client blocks count bytes instead, so the two helpers are not
  // interchangeable.
  p.v(pointer).v(static_cast<uint32_t>(values.size()));
  for (const T& value : values) p.v(value);
  return p;
}

// A data reference at a pointer the test cannot know.
template <class T>
Payload& referenceAnywhere(Payload& p, const std::vector<T>& values) {
  // The probe does not print this address, so just its place in the record is checked, while the
  // count and the values after it are still compared exactly.
  p.anyPointer().v(static_cast<uint32_t>(values.size()));
  for (const T& value : values) p.v(value);
  return p;
}

// A block of client memory a draw reads: the pointer, the byte count, the bytes.
template <class T>
Payload& clientBlock(Payload& p, uint64_t pointer, const std::vector<T>& values) {
  // The size is in bytes here: twelve uint16_t indices give 24. An empty vector gives 0 and
  // nothing after it, which is the form the refused draws are expected to take.
  p.v(pointer).v(static_cast<uint32_t>(values.size() * sizeof(T)));
  for (const T& value : values) p.v(value);
  return p;
}
template <class T>
Payload& clientBlockAnywhere(Payload& p, const std::vector<T>& values) {
  p.anyPointer().v(static_cast<uint32_t>(values.size() * sizeof(T)));
  for (const T& value : values) p.v(value);
  return p;
}

// A string record.
Payload& string(Payload& p, uint64_t pointer, const std::string& text) {
  // The length is that of the text alone, without a terminator: "Light" gives 5. Transform
  // feedback varying declarations count the terminator as well and so do not use this helper.
  return p.v(pointer).v(static_cast<uint32_t>(text.size())).text(text);
}

// --- draws ----------------------------------------------------------------------------------------

// The probe's client arrays: attribute 0 tight vec4 at tight[v] = 0.25 * v; attribute 1 the
// second vec4 of 32-byte pairs, pairs[i] = 100 + i. `unread` leading vertices are zero in a
// capture, which does not read them.
std::vector<float> tightVertices(size_t count, size_t unread) {
  std::vector<float> out;
  // The unread vertices still take up their place, so a later vertex keeps its offset from the
  // block's start. For count 8 and unread 2 the result is 32 floats, the first eight of them zero,
  // and vertex 2 starts at 0.25 * 8 = 2.
  for (size_t v = 0; v < count; ++v)
    for (size_t k = 0; k < 4; ++k) out.push_back(v < unread ? 0.0f : 0.25f * static_cast<float>(4 * v + k));
  return out;
}
std::vector<float> pairedVertices(size_t count, size_t unread) {
  std::vector<float> out;
  // A 32-byte pair is eight floats and the attribute is its second half, hence 8 * v + 4 + k:
  // vertex 2 starts at float 20 and so at the value 120. The result holds four floats per vertex,
  // as the packed copy leaves out the first half of each pair.
  for (size_t v = 0; v < count; ++v)
    for (size_t k = 0; k < 4; ++k) out.push_back(v < unread ? 0.0f : 100.0f + static_cast<float>(8 * v + 4 + k));
  return out;
}

// The two attribute blocks of a draw: attribute 0 referenced at the application's array,
// attribute 1 packed into a copy of the library's.
void attributeBlocks(Payload& p, uint64_t tight, size_t vertices, size_t unread, size_t pairs, size_t pairsUnread) {
  // Each block is preceded by its attribute index, in ascending order. The two attributes have
  // separate counts because a divisor makes the count of attribute 1 depend on the instances
  // instead of on the vertices.
  p.v(0u);
  clientBlock(p, tight, tightVertices(vertices, unread));
  p.v(1u);
  clientBlockAnywhere(p, pairedVertices(pairs, pairsUnread));
}

// Both accepted range draws share one layout: error word, scalars, index block, the index pointer
// again as the draw's own argument, then the attribute blocks. The two draws differ in how the
// highest vertex is found, so their vertex counts are what tells a wrong capture range from a
// right one.
TEST(Es3DrawRecorders, RangeDrawsRecordTheirScalarsThenTheIndicesAndTheVerticesTheyReach) {
  ProbeRun run = runProbe("es3-draw");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint64_t tight = run.appNumber("arrays");
  const uint64_t range = run.appNumber("range-indices"), scanned = run.appNumber("range-indices", 1);
  const auto draws = run.records(kDrawRangeElements);
  // The third record belongs to the refused draw, which has its own test; the count is asserted
  // because the indexing below relies on it.
  ASSERT_EQ(3u, draws.size());

  // Mode, count, type, start, end; the end (9) lies above the largest index used (7): only
  // vertices up to 7 are captured, those below the smallest index (2) as zeros.
  const std::vector<uint16_t> rangeIndices = {2, 3, 4, 3, 4, 5, 4, 5, 6, 5, 6, 7};
  Payload first;
  first.v(0u).v(4u).v(12u).v(0x1403u).v(2u).v(9u);
  // The index pointer stands twice, once at the head of the captured bytes and once after them.
  // The second one stays when RecordData is off and the captured block is gone.
  clientBlock(first, range, rangeIndices).v(range);
  // Largest index 7 gives 7 + 1 = 8 vertices, and smallest index 2 gives two leading vertices of
  // zeros. Attribute 0 therefore takes 8 * 16 = 128 bytes, of which the first 32 are zero. Taking
  // the end of 9 at its word would give ten vertices.
  attributeBlocks(first, tight, 8, 2, 8, 2);
  EXPECT_TRUE(first.matches(draws[0]));

  // End 0: the largest index is found by scanning.
  Payload second;
  second.v(0u).v(4u).v(3u).v(0x1403u).v(0u).v(0u);
  // The indices are not sorted, so the last one cannot stand for the largest: 5 is in the middle
  // and gives six vertices. Index 0 is used, so there are no unread vertices.
  clientBlock(second, scanned, std::vector<uint16_t>{0, 5, 2}).v(scanned);
  attributeBlocks(second, tight, 6, 0, 6, 0);
  EXPECT_TRUE(second.matches(draws[1]));
  EXPECT_EQ("0x0", run.app["error-after-range"]);
}

TEST(Es3DrawRecorders, InstancedDrawsCaptureOnlyTheInstancesADivisorReaches) {
  ProbeRun run = runProbe("es3-draw");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint64_t tight = run.appNumber("arrays");
  const uint64_t three = run.appNumber("instanced-indices");
  EXPECT_EQ("0x0", run.app["error-after-instanced"]);

  // Five instances, divisor 2: three elements of attribute 1.
  Payload elements;
  // The instance count of 5 follows the index type, ahead of the captured indices.
  elements.v(0u).v(4u).v(3u).v(0x1403u).v(5u);
  clientBlock(elements, three, std::vector<uint16_t>{0, 1, 2}).v(three);
  // The two counts of 3 have different causes. Attribute 0 reaches vertex 2 through the indices,
  // while attribute 1 advances once per two instances: instances 0 and 1 use element 0, 2 and 3
  // use element 1, and 4 uses element 2.
  attributeBlocks(elements, tight, 3, 0, 3, 0);
  EXPECT_TRUE(elements.matches(nth(run.records(kDrawElementsInstanced), 0)));

  // First 1, count 3, two instances: vertices 0 to 3 of attribute 0 (vertex 0 not read), one
  // element of attribute 1.
  Payload arrays;
  // The scalars end with the instance count 2; the last zero is already the index of attribute 0.
  // An array draw has no index block between them.
  arrays.v(0u).v(4u).v(1u).v(3u).v(2u).v(0u);
  // First 1 plus count 3 ends at vertex 4, so four vertices are held and the one before the first
  // is zero. With divisor 2, both instances use element 0 of attribute 1, hence the single pair
  // further down.
  clientBlock(arrays, tight, tightVertices(4, 1));
  arrays.v(1u);
  clientBlockAnywhere(arrays, pairedVertices(1, 0));
  EXPECT_TRUE(arrays.matches(nth(run.records(kDrawArraysInstanced), 0)));
}

TEST(Es3DrawRecorders, RefusedDrawsRecordTheErrorAndReadNoClientMemory) {
  // The arrays and indices of these draws lie on a page the probe cannot read.
  ProbeRun run = runProbe("es3-draw");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // The guard address itself may be recorded, since that does not touch the page. Reading through
  // it would fault in the probe's process, so the probe's normal end is part of what this test
  // checks.
  const uint64_t guard = run.appNumber("guard");
  for (const char* what : {"negative-count", "negative-instances", "negative-range"})
    EXPECT_EQ("0x501", run.app[std::string("error-after-") + what]) << what;

  Payload elements;
  // The negative count is kept as the application passed it, and the index block keeps its pointer
  // with a size of 0. The layout is that of an accepted draw, so a reader needs no separate case
  // for errors.
  elements.v(0x501u).v(4u).v(-1).v(0x1403u).v(5u).v(guard).v(0u).v(guard);
  // Both attributes are still listed with no bytes. Attribute 0 keeps the application's pointer,
  // while attribute 1 has a null pointer where an accepted draw has the address of the packed
  // copy.
  elements.v(0u).v(guard).v(0u).v(1u).v<uint64_t>(0).v(0u);
  EXPECT_TRUE(elements.matches(nth(run.records(kDrawElementsInstanced), 1)));

  Payload arrays;
  // First 0 and count 3 are valid here; the instance count of -1 alone makes the driver refuse the
  // draw.
  arrays.v(0x501u).v(4u).v(0).v(3).v(-1);
  arrays.v(0u).v(guard).v(0u).v(1u).v<uint64_t>(0).v(0u);
  EXPECT_TRUE(arrays.matches(nth(run.records(kDrawArraysInstanced), 1)));

  Payload range;
  // The end of 9 is a usable bound, yet nothing is captured: the error decides, not the range.
  range.v(0x501u).v(4u).v(-3).v(0x1403u).v(0u).v(9u).v(guard).v(0u).v(guard);
  range.v(0u).v(guard).v(0u).v(1u).v<uint64_t>(0).v(0u);
  EXPECT_TRUE(range.matches(nth(run.records(kDrawRangeElements), 2)));
}

TEST(Es3DrawRecorders, WithoutRecordDataDrawsEndAfterTheirScalars) {
  ProbeRun run = runProbe("es3-draw", kRecordOnly);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint64_t range = run.appNumber("range-indices");
  const uint64_t three = run.appNumber("instanced-indices");
  // The index pointer closes the record directly after the scalars. There are no empty blocks to
  // mark the missing indices or attributes, so the layout depends on the setting and not on the
  // record alone.
  EXPECT_TRUE(Payload().v(0u).v(4u).v(12u).v(0x1403u).v(2u).v(9u).v(range).matches(
      nth(run.records(kDrawRangeElements), 0)));
  EXPECT_TRUE(Payload().v(0u).v(4u).v(3u).v(0x1403u).v(5u).v(three).matches(
      nth(run.records(kDrawElementsInstanced), 0)));
  // An array draw has no index pointer, so its record ends with the instance count.
  EXPECT_TRUE(Payload().v(0u).v(4u).v(1u).v(3u).v(2u).matches(nth(run.records(kDrawArraysInstanced), 0)));
}

// --- vertex arrays ----------------------------------------------------------------------------------

TEST(Es3VertexArrayRecorders, RecordsCarryNamesPointersAndValues) {
  ProbeRun run = runProbe("es3-draw");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // The probe's numbers are read as 64 bits, but object names take four bytes in a record; without
  // the narrowing the expected payload would be too long.
  const uint32_t a = static_cast<uint32_t>(run.appNumber("vertex-arrays"));
  const uint32_t b = static_cast<uint32_t>(run.appNumber("vertex-arrays", 1));
  // Name 0 is the default vertex array, so a failed creation must stop the test here before the
  // expectations below compare zeros with zeros.
  ASSERT_NE(0u, a);
  ASSERT_NE(0u, b);

  Payload generated;
  // The count appears twice, first as the signed argument of the call and then as the element
  // count of the data reference.
  generated.v(0u).v(2);
  reference(generated, run.appNumber("vertex-arrays", 2), std::vector<uint32_t>{a, b});
  EXPECT_TRUE(generated.matches(nth(run.records(kGenVertexArrays), 0)));
  // Never bound, then bound.
  EXPECT_EQ("0 1", run.app["is-vertex-array"]);
  // The driver's answer takes a single byte between the error word and the name, with no padding,
  // so the name starts at byte 5. The answer changes from 0 to 1 because a generated name becomes
  // an object when it is first bound.
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(0).v(a).matches(nth(run.records(kIsVertexArray), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v(a).matches(nth(run.records(kIsVertexArray), 1)));
  EXPECT_TRUE(Payload().v(0u).v(a).matches(nth(run.records(kBindVertexArray), 0)));
  // The last field is the pointer argument. It is eight bytes wide even though it is an offset
  // into a bound buffer here.
  EXPECT_TRUE(Payload().v(0u).v(2u).v(4).v(0x1404u).v(16).v<uint64_t>(16).matches(
      nth(run.records(kVertexAttribIPointer), 0)));

  const auto divisors = run.records(kVertexAttribDivisor);
  // Five calls are expected, of which three are compared. The first gives attribute 1 the divisor
  // 2 that the instanced draw expectations use, and the third gives attribute 2 the divisor 3 seen
  // again in the tracker's snapshot.
  ASSERT_EQ(5u, divisors.size());
  EXPECT_TRUE(Payload().v(0u).v(1u).v(2u).matches(divisors[0]));
  EXPECT_TRUE(Payload().v(0u).v(2u).v(3u).matches(divisors[2]));
  EXPECT_EQ("0x501", run.app["error-after-divisor-out-of-range"]);
  // A refused call is recorded too, with the driver's error and the arguments unchanged.
  EXPECT_TRUE(Payload().v(0x501u).v(9999u).v(1u).matches(divisors[3]));

  // The queries record the pointer only, never what came back.
  EXPECT_EQ("4 16", run.app["attribute-2"].substr(0, 4));
  EXPECT_TRUE(Payload().v(0u).v(2u).v(0x8623u).v(run.appNumber("attribute-2", 2)).matches(
      nth(run.records(kGetVertexAttribIiv), 0)));
  EXPECT_TRUE(Payload().v(0u).v(2u).v(0x8624u).v(run.appNumber("attribute-2", 3)).matches(
      nth(run.records(kGetVertexAttribIuiv), 0)));

  EXPECT_TRUE(Payload().v(0u).v(3u).v(-1).v(2).v(-3).v(4).matches(nth(run.records(kVertexAttribI4i), 0)));
  EXPECT_TRUE(Payload().v(0u).v(4u).v(1u).v(2u).v(3u).v(4u).matches(nth(run.records(kVertexAttribI4ui), 0)));
  // The vector forms: the pointer, then the four values without a count.
  EXPECT_TRUE(Payload().v(0u).v(5u).v(run.appNumber("integer-values")).v(-5).v(6).v(-7).v(8).matches(
      nth(run.records(kVertexAttribI4iv), 0)));
  EXPECT_TRUE(Payload().v(0u).v(6u).v(run.appNumber("integer-values", 1)).v(9u).v(10u).v(11u).v(12u).matches(
      nth(run.records(kVertexAttribI4uiv), 0)));

  Payload deleted;
  deleted.v(0u).v(2);
  // The array holds a zero beside the real name. Deleting 0 is silently ignored by OpenGL ES, but
  // the record shows the array as passed, with both elements.
  reference(deleted, run.appNumber("deleted"), std::vector<uint32_t>{0, b});
  EXPECT_TRUE(deleted.matches(nth(run.records(kDeleteVertexArrays), 0)));
}

TEST(Es3VertexArrayRecorders, BindingsTheCaptureReadsAreKeptWithRecordDataAlone) {
  // Recording without state tracking: the bound vertex array, integer pointers and divisors
  // follow the application; vertex array creation and current values do not.
  ProbeRun run = runProbe("es3-draw");
  ASSERT_PROBE_RAN(run);
  const std::string a = std::to_string(run.appNumber("vertex-arrays"));
  const std::string b = std::to_string(run.appNumber("vertex-arrays", 1));
  const std::string buffer = std::to_string(run.appNumber("buffer"));
  // The snapshot gives the current vertex array, then its entries as key:value pairs. Without
  // state tracking the generated names have no entries yet, and in the next snapshot a is current
  // but still has none.
  EXPECT_EQ("current 0 0:0", run.tracker["vao-generated"]);
  EXPECT_EQ("current " + a + " 0:0", run.tracker["vao-bound"]);
  // These values come from the integer pointer call and the third divisor call. They are needed
  // without state tracking because a draw's capture uses them to find the client memory to read.
  EXPECT_EQ("vao " + a + " size 4 type 0x1404 integer 1 buffer " + buffer + " offset 16 stride 16 divisor 3",
            run.tracker["attribute-2"]);
  // The size and type are zero and both value lists are empty, although the call itself was
  // recorded.
  EXPECT_EQ("0 0x0 ints uints", run.tracker["value-3"]);
  // Vertex array 0 is never erased; the other named one is.
  EXPECT_EQ("current 0 0:0 " + a + ":0 " + b + ":0", run.tracker["vao-before-delete"]);
  EXPECT_EQ("current 0 0:0 " + a + ":0", run.tracker["vao-after-delete"]);
}

TEST(Es3VertexArrayRecorders, TrackedStateKeepsVertexArraysAndIntegerValuesPerVertexArray) {
  ProbeRun run = runProbe("es3-draw", kTracked);
  ASSERT_PROBE_RAN(run);
  const std::string a = std::to_string(run.appNumber("vertex-arrays"));
  const std::string b = std::to_string(run.appNumber("vertex-arrays", 1));
  // Both entries exist before either name is bound, so they come from the creation call.
  EXPECT_EQ("current 0 0:0 " + a + ":" + a + " " + b + ":" + b, run.tracker["vao-generated"]);
  // The signed calls fill the first list with type 0x1404 and the unsigned ones fill the second
  // with 0x1405; the list not used stays empty. Attributes 5 and 6 show that the vector forms end
  // in the same state as the scalar ones.
  EXPECT_EQ("4 0x1404 ints -1 2 -3 4 uints", run.tracker["value-3"]);
  EXPECT_EQ("4 0x1405 ints uints 1 2 3 4", run.tracker["value-4"]);
  EXPECT_EQ("4 0x1404 ints -5 6 -7 8 uints", run.tracker["value-5"]);
  EXPECT_EQ("4 0x1405 ints uints 9 10 11 12", run.tracker["value-6"]);
  // Of the array holding 0 and b, just b's entry goes; the entry of vertex array 0 must outlast
  // the call.
  EXPECT_EQ("current 0 0:0 " + a + ":" + a, run.tracker["vao-after-delete"]);

  // Without RecordData the bindings the capture reads are not kept, even while tracking.
  ProbeRun noData = runProbe("es3-draw", kTrackedWithoutData);
  ASSERT_PROBE_RAN(noData);
  // The names a and b come from the first run, so this comparison relies on the driver giving out
  // the same names in both runs. The entries are there from creation, but the current vertex array
  // stays 0.
  EXPECT_EQ("current 0 0:0 " + a + ":" + a + " " + b + ":" + b, noData.tracker["vao-bound"]);
  EXPECT_EQ("vao 0 size 0 type 0x0 integer 0 buffer 0 offset 0 stride 0 divisor 0", noData.tracker["attribute-2"]);
  // Current values depend on state tracking alone, so they are still kept here, unlike the pointer
  // and the divisor of attribute 2.
  EXPECT_EQ("4 0x1404 ints -1 2 -3 4 uints", noData.tracker["value-3"]);
}

// --- transform feedback, indexed bindings, uniform blocks ---------------------------------------

constexpr uint32_t kInterleaved = GL_INTERLEAVED_ATTRIBS;

TEST(Es3FeedbackRecorders, VaryingDeclarationsAndQueries) {
  ProbeRun run = runProbe("es3-feedback");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t program = static_cast<uint32_t>(run.appNumber("linked-feedback"));
  // The second number is the link status. A program that did not link has no varyings, and the
  // queries below would then fail for that reason.
  EXPECT_EQ(1u, run.appNumber("linked-feedback", 1));

  // Each name with its terminator.
  const auto declared = run.records(kTransformFeedbackVaryings);
  ASSERT_EQ(2u, declared.size());
  Payload varyings;
  // The count of 2 is written twice: as the call's argument, and after the array's address as the
  // number of strings that follow.
  varyings.v(0u).v(program).v(2).v(run.appNumber("varyings")).v(2u);
  // The explicit length 2 makes the string include its terminating zero; std::string("a") would
  // leave it out and the expected text would be one byte short.
  varyings.v(run.appNumber("varyings", 1)).v(2u).text(std::string("a", 2));
  varyings.v(run.appNumber("varyings", 2)).v(3u).text(std::string("bc", 3));
  // The buffer mode comes after the strings, so a reader must step over all of them by their
  // lengths to reach it.
  varyings.v(kInterleaved);
  EXPECT_TRUE(varyings.matches(declared[0]));
  // A negative count: the driver's error, an empty list, and the list was not read.
  EXPECT_EQ("0x501", run.app["error-after-negative-varyings"]);
  // The argument stays -1 while the list's own count is 0, so the length of the list must be taken
  // from the second. The mode follows at once.
  EXPECT_TRUE(Payload().v(0x501u).v(program).v(-1).anyPointer().v(0u).v<uint32_t>(GL_SEPARATE_ATTRIBS).matches(
      declared[1]));

  const auto queried = run.records(kGetTransformFeedbackVarying);
  ASSERT_EQ(3u, queried.size());
  // The thirteen characters are the name length 2, the size 1, the type 0x1406 and the name. The
  // four addresses that come after them on the line are numbers 4 to 7.
  EXPECT_EQ("2 1 0x1406 bc", run.app["varying-1"].substr(0, 13));
  Payload one;
  one.v(0u).v(program).v(1u).v(16);
  reference(one, run.appNumber("varying-1", 4), std::vector<int32_t>{2});
  reference(one, run.appNumber("varying-1", 5), std::vector<int32_t>{1});
  reference(one, run.appNumber("varying-1", 6), std::vector<uint32_t>{0x1406});
  // The name is recorded by the length 2 without its terminator, although the same name was
  // declared with length 3.
  string(one, run.appNumber("varying-1", 7), "bc");
  EXPECT_TRUE(one.matches(queried[0]));
  // No size pointer: an empty reference for it.
  Payload zero;
  zero.v(0u).v(program).v(0u).v(16);
  reference(zero, run.appNumber("varying-1", 4), std::vector<int32_t>{1});
  // A null pointer and a count of 0 keep the place of the size, so the type reference and the name
  // stay where a reader expects them.
  zero.v<uint64_t>(0).v(0u);
  reference(zero, run.appNumber("varying-1", 6), std::vector<uint32_t>{GL_FLOAT_VEC4});
  string(zero, run.appNumber("varying-1", 7), "a");
  EXPECT_TRUE(zero.matches(queried[1]));
  // A bad index: the variables as the application left them, and no name from its unterminated
  // four-byte buffer.
  EXPECT_EQ("0x501", run.app["error-after-bad-varying"]);
  Payload bad;
  bad.v(0x501u).v(program).v(99u).v(4);
  // The three values agree with those of the two queries before: length 1 and the vec4 type from
  // index 0, and size 1 from index 1, since the query in between passed no size pointer.
  reference(bad, run.appNumber("varying-1", 4), std::vector<int32_t>{1});
  reference(bad, run.appNumber("varying-1", 5), std::vector<int32_t>{1});
  reference(bad, run.appNumber("varying-1", 6), std::vector<uint32_t>{GL_FLOAT_VEC4});
  // The application's pointer is kept with length 0. Searching for a terminator would run past the
  // four bytes of the buffer.
  string(bad, run.appNumber("unterminated"), "");
  EXPECT_TRUE(bad.matches(queried[2]));
}

TEST(Es3FeedbackRecorders, ObjectsFollowBeginPauseResumeAndEndWithRecordData) {
  ProbeRun run = runProbe("es3-feedback");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t feedback = static_cast<uint32_t>(run.appNumber("feedback"));
  const std::string f = std::to_string(feedback);
  EXPECT_EQ("0x0", run.app["error-after-feedback"]);
  EXPECT_EQ("0x0", run.app["error-after-default-feedback"]);
  EXPECT_EQ("0x0", run.app["error-after-delete-feedback"]);
  // The two answers are from before and after the first bind, as a generated name is not yet an
  // object.
  EXPECT_EQ(f + " is 0 1", run.app["feedback"]);

  const uint64_t name = run.appNumber("feedback-name");
  // The signed count of the call is followed by the reference to the one name: pointer, count 1,
  // value. The delete record further down has the same form and the same address.
  EXPECT_TRUE(Payload().v(0u).v(1).v(name).v(1u).v(feedback).matches(nth(run.records(kGenTransformFeedbacks), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(0).v(feedback).matches(nth(run.records(kIsTransformFeedback), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint32_t>(GL_TRANSFORM_FEEDBACK).v(feedback).matches(
      nth(run.records(kBindTransformFeedback), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint32_t>(GL_POINTS).matches(nth(run.records(kBeginTransformFeedback), 0)));
  EXPECT_TRUE(Payload().v(0u).matches(nth(run.records(kPauseTransformFeedback), 0)));
  EXPECT_TRUE(Payload().v(0u).matches(nth(run.records(kResumeTransformFeedback), 0)));
  // With RecordData the end record closes with an empty data reference.
  EXPECT_TRUE(Payload().v(0u).v<uint64_t>(0).v(0u).matches(nth(run.records(kEndTransformFeedback), 0)));
  EXPECT_TRUE(Payload().v(0u).v(1).v(name).v(1u).v(feedback).matches(nth(run.records(kDeleteTransformFeedbacks), 0)));

  // Kept without state tracking.
  EXPECT_EQ("current " + f + " " + f + " 0x0 active 0 paused 0", run.tracker["feedback-bound"]);
  // Active and paused are separate flags. Pausing sets the second and leaves active at 1, resuming
  // clears just the second, and ending clears active.
  EXPECT_EQ("current " + f + " " + f + " 0x0 active 1 paused 0", run.tracker["feedback-begun"]);
  EXPECT_EQ("current " + f + " " + f + " 0x0 active 1 paused 1", run.tracker["feedback-paused"]);
  EXPECT_EQ("current " + f + " " + f + " 0x0 active 1 paused 0", run.tracker["feedback-resumed"]);
  EXPECT_EQ("current " + f + " " + f + " 0x0 active 0 paused 0", run.tracker["feedback-ended"]);
  // The default object gets its entry from the first begin.
  EXPECT_EQ("current 0 0 0x0 active 1 paused 0", run.tracker["feedback-default-begun"]);
  EXPECT_EQ("current 0 0 0x0 active 0 paused 0", run.tracker["feedback-default-ended"]);
  // Deleting the bound object unbinds it and drops its entry.
  EXPECT_EQ("current 0 none", run.tracker["feedback-deleted"]);
}

TEST(Es3FeedbackRecorders, IndexedBindingsAndUniformBlockRecords) {
  ProbeRun run = runProbe("es3-feedback");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t buffer = static_cast<uint32_t>(run.appNumber("buffers"));
  const uint32_t ubo = static_cast<uint32_t>(run.appNumber("buffers", 1));
  const auto bases = run.records(kBindBufferBase);
  ASSERT_EQ(4u, bases.size());
  EXPECT_TRUE(Payload().v(0u).v<uint32_t>(GL_TRANSFORM_FEEDBACK_BUFFER).v(1u).v(buffer).matches(bases[0]));
  EXPECT_TRUE(Payload().v(0u).v<uint32_t>(GL_UNIFORM_BUFFER).v(2u).v(ubo).matches(bases[3]));

  const uint32_t program = static_cast<uint32_t>(run.appNumber("linked-block"));
  const uint32_t light = static_cast<uint32_t>(run.appNumber("blocks"));
  // GL_INVALID_INDEX is the answer for a name that is no block of the program.
  EXPECT_EQ(0xFFFFFFFFu, run.appNumber("blocks", 1));
  const auto blocks = run.records(kGetUniformBlockIndex);
  ASSERT_EQ(2u, blocks.size());
  Payload found;
  // The answer comes directly after the error word, ahead of the program and the name.
  found.v(0u).v(light).v(program);
  string(found, run.appNumber("block-names"), "Light");
  EXPECT_TRUE(found.matches(blocks[0]));
  Payload missing;
  // Asking for an unknown block is not a GL error, so the error word is 0 and the failure shows in
  // the answer alone.
  missing.v(0u).v(0xFFFFFFFFu).v(program);
  string(missing, run.appNumber("block-names", 1), "Dark");
  EXPECT_TRUE(missing.matches(blocks[1]));
  const auto bindings = run.records(kUniformBlockBinding);
  ASSERT_EQ(2u, bindings.size());
  EXPECT_TRUE(Payload().v(0u).v(program).v(light).v(3u).matches(bindings[0]));
  EXPECT_EQ("0x501", run.app["error-after-block-binding"]);
  // Block 7 does not exist in this program. The refused arguments are recorded, but the tracked
  // test expects no entry for them.
  EXPECT_TRUE(Payload().v(0x501u).v(program).v(7u).v(4u).matches(bindings[1]));
}

TEST(Es3FeedbackRecorders, WithoutRecordDataPointersStandForTheData) {
  ProbeRun run = runProbe("es3-feedback", kRecordOnly);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t program = static_cast<uint32_t>(run.appNumber("linked-feedback"));
  // The varying names are written whatever RecordData says.
  Payload varyings;
  varyings.v(0u).v(program).v(2).v(run.appNumber("varyings")).v(2u);
  varyings.v(run.appNumber("varyings", 1)).v(2u).text(std::string("a", 2));
  varyings.v(run.appNumber("varyings", 2)).v(3u).text(std::string("bc", 3));
  varyings.v(kInterleaved);
  EXPECT_TRUE(varyings.matches(nth(run.records(kTransformFeedbackVaryings), 0)));
  // The four output pointers follow one another without counts or values, so the record has a
  // fixed size whatever the driver wrote.
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(program)
                  .v(1u)
                  .v(16)
                  .v(run.appNumber("varying-1", 4))
                  .v(run.appNumber("varying-1", 5))
                  .v(run.appNumber("varying-1", 6))
                  .v(run.appNumber("varying-1", 7))
                  .matches(nth(run.records(kGetTransformFeedbackVarying), 0)));
  // The empty data reference that closes this record with RecordData is left out altogether,
  // leaving the error word.
  EXPECT_TRUE(Payload().v(0u).matches(nth(run.records(kEndTransformFeedback), 0)));
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(static_cast<uint32_t>(run.appNumber("blocks")))
                  .v(static_cast<uint32_t>(run.appNumber("linked-block")))
                  .v(run.appNumber("block-names"))
                  .matches(nth(run.records(kGetUniformBlockIndex), 0)));
  // The record ends at the pointer. Since the new name is missing, the count of 1 is all it tells
  // about what was generated.
  EXPECT_TRUE(Payload().v(0u).v(1).v(run.appNumber("feedback-name")).matches(nth(run.records(kGenTransformFeedbacks), 0)));
  // The objects are not kept either.
  EXPECT_EQ("current 0 none", run.tracker["feedback-begun"]);
}

TEST(Es3FeedbackRecorders, TrackedShadowKeepsVaryingsBindingsAndBlocks) {
  ProbeRun run = runProbe("es3-feedback", kTracked);
  ASSERT_PROBE_RAN(run);
  const std::string buffer = std::to_string(run.appNumber("buffers"));
  const std::string ubo = std::to_string(run.appNumber("buffers", 1));
  const std::string program = std::to_string(run.appNumber("linked-block"));
  const std::string light = std::to_string(run.appNumber("blocks"));
  // 0x8c8c is the interleaved mode of the accepted declaration; the refused one asked for separate
  // attributes.
  EXPECT_EQ("0x8c8c 2", run.tracker["recording"]);
  // The names declared before the link are the program's own after it.
  EXPECT_EQ("0x8c8c a bc", run.tracker["program-varyings"]);
  // Under the index the driver answered, a name that is no block under -1; the refused binding
  // of block 7 left nothing.
  EXPECT_EQ("Dark " + program + " 4294967295 0 0", run.tracker2["block -1"]);
  // The 3 is the binding point from the accepted uniform block binding.
  EXPECT_EQ("Light " + program + " " + light + " 3 1", run.tracker2["block " + light]);
  EXPECT_EQ(0u, run.tracker2.count("block 7"));
  // The buffer at the head of the line is the general binding, which an indexed bind sets as well;
  // the entries for indices 0 and 1 follow. The uniform buffer line has one entry, at index 2.
  EXPECT_EQ(buffer + " 0:" + buffer + ":0 1:" + buffer + ":1", run.tracker2["bound 0x8c8e"]);
  EXPECT_EQ(ubo + " 2:" + ubo + ":2", run.tracker2["bound 0x8a11"]);
  EXPECT_EQ("0:" + buffer + " 1:" + buffer, run.tracker["feedback-bindings"]);
}

// --- queries, syncs, samplers ----------------------------------------------------------------------

TEST(Es3ObjectRecorders, QueriesRecordTheDriversNamesAndAnswersOnSuccess) {
  ProbeRun run = runProbe("es3-objects");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t q0 = static_cast<uint32_t>(run.appNumber("queries"));
  const uint32_t q1 = static_cast<uint32_t>(run.appNumber("queries", 1));
  const uint32_t q2 = static_cast<uint32_t>(run.appNumber("queries", 2));
  // The product is non-zero only if none of the three names is zero, so one check covers them.
  ASSERT_NE(0u, q0 * q1 * q2);
  const auto generated = run.records(kGenQueries);
  ASSERT_EQ(2u, generated.size());
  Payload three;
  three.v(0u).v(3);
  reference(three, run.appNumber("queries", 3), std::vector<uint32_t>{q0, q1, q2});
  EXPECT_TRUE(three.matches(generated[0]));
  // No names: no count.
  EXPECT_TRUE(Payload().v(0u).v(0).v(run.appNumber("queries", 4)).matches(generated[1]));

  EXPECT_TRUE(Payload().v(0u).v<uint32_t>(GL_ANY_SAMPLES_PASSED).v(q1).matches(nth(run.records(kBeginQuery), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint32_t>(GL_ANY_SAMPLES_PASSED).matches(nth(run.records(kEndQuery), 0)));
  Payload current;
  current.v(0u).v<uint32_t>(GL_ANY_SAMPLES_PASSED).v<uint32_t>(GL_CURRENT_QUERY);
  // The answer q1 shows that this query was made while q1 was active on the target. The address of
  // the variable is not printed by the probe, so it is left open.
  referenceAnywhere(current, std::vector<uint32_t>{q1});
  EXPECT_TRUE(current.matches(nth(run.records(kGetQueryiv), 0)));

  const auto objects = run.records(kGetQueryObjectuiv);
  ASSERT_EQ(3u, objects.size());
  Payload result;
  result.v(0u).v(q1).v<uint32_t>(GL_QUERY_RESULT);
  // The result depends on what the driver drew, so the expected value is the one the application
  // received and not a constant.
  referenceAnywhere(result, std::vector<uint32_t>{static_cast<uint32_t>(run.appNumber("query-answers", 1))});
  EXPECT_TRUE(result.matches(objects[0]));
  Payload available;
  available.v(0u).v(q1).v<uint32_t>(GL_QUERY_RESULT_AVAILABLE);
  referenceAnywhere(available, std::vector<uint32_t>{1});
  EXPECT_TRUE(available.matches(objects[1]));
  // Not a query: the driver's error, no value.
  EXPECT_EQ("0x502", run.app["error-after-bad-query"]);
  // The pointer is still there with a count of 0: after an error the variable holds no answer
  // worth recording.
  EXPECT_TRUE(Payload().v(0x502u).v(0x7777u).v<uint32_t>(GL_QUERY_RESULT).anyPointer().v(0u).matches(objects[2]));
  EXPECT_EQ("1 0", run.app["is-query"]);
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v(q1).matches(nth(run.records(kIsQuery), 0)));
  Payload deleted;
  deleted.v(0u).v(2);
  // The same array as in the creation is passed with a count of 2, so the third name is not read
  // and q2 must still be tracked afterwards.
  reference(deleted, run.appNumber("queries", 3), std::vector<uint32_t>{q0, q1});
  EXPECT_TRUE(deleted.matches(nth(run.records(kDeleteQueries), 0)));
  // Recording without tracking keeps no query.
  EXPECT_EQ("active", run.tracker["queries-generated"]);
}

TEST(Es3ObjectRecorders, TrackedQueriesAndTheirActiveTargets) {
  ProbeRun run = runProbe("es3-objects", kTracked);
  ASSERT_PROBE_RAN(run);
  const std::string q0 = std::to_string(run.appNumber("queries"));
  const std::string q1 = std::to_string(run.appNumber("queries", 1));
  const std::string q2 = std::to_string(run.appNumber("queries", 2));
  EXPECT_EQ(q0 + " " + q1 + " " + q2 + " active", run.tracker["queries-generated"]);
  // The part after "active" maps a target, here GL_ANY_SAMPLES_PASSED, to its running query.
  // Ending the query sets the value to 0 and keeps the target's entry.
  EXPECT_EQ(q0 + " " + q1 + " " + q2 + " active 0x8c2f:" + q1, run.tracker["queries-begun"]);
  EXPECT_EQ(q0 + " " + q1 + " " + q2 + " active 0x8c2f:0", run.tracker["queries-ended"]);
  EXPECT_EQ(q2 + " active 0x8c2f:0", run.tracker["queries-deleted"]);
}

TEST(Es3ObjectRecorders, SyncHandlesAndTimeoutsAreEightBytes) {
  ProbeRun run = runProbe("es3-objects");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // A sync object is a pointer and not a numbered name, so the handle is kept at 64 bits here,
  // unlike the query names.
  const uint64_t fence = run.appNumber("fence");
  ASSERT_NE(0u, fence);
  EXPECT_EQ(1u, run.appNumber("fence", 2));
  // The handle straight after the error word.
  EXPECT_TRUE(Payload().v(0u).v(fence).v<uint32_t>(GL_SYNC_GPU_COMMANDS_COMPLETE).v(0u).matches(
      nth(run.records(kFenceSync), 0)));
  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v(fence).matches(nth(run.records(kIsSync), 0)));
  // The 4-byte result after the error word, the 8-byte timeout last.
  const uint32_t waited = static_cast<uint32_t>(run.appNumber("sync"));
  // Both answers mean success; which one comes depends on whether the GPU had finished before the
  // wait began. The record must then hold the very answer the application got.
  EXPECT_TRUE(waited == GL_ALREADY_SIGNALED || waited == GL_CONDITION_SATISFIED) << waited;
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(waited)
                  .v(fence)
                  .v<uint32_t>(GL_SYNC_FLUSH_COMMANDS_BIT)
                  .v<uint64_t>(1000000000ull)
                  .matches(nth(run.records(kClientWaitSync), 0)));
  // The server-side wait returns nothing, so the handle follows the error word directly. The
  // timeout has to be GL_TIMEOUT_IGNORED, a 64-bit value.
  EXPECT_TRUE(Payload().v(0u).v(fence).v(0u).v<uint64_t>(GL_TIMEOUT_IGNORED).matches(nth(run.records(kWaitSync), 0)));

  // The values reference holds what the driver reports when asked again.
  const auto queried = run.records(kGetSynciv);
  ASSERT_EQ(2u, queried.size());
  // The text from "mesa" to the end of the line must repeat the value the application was given,
  // number 2 of the same line. This ties the recorded answer to the driver's own.
  EXPECT_EQ(run.app["sync"].substr(run.app["sync"].find("mesa")), "mesa 1 " + std::to_string(run.appNumber("sync", 2)));
  Payload status;
  status.v(0u).v(fence).v<uint32_t>(GL_SYNC_STATUS).v(1);
  // The length variable comes first and holds the number of values written, 1; the status value
  // itself is the second reference.
  reference(status, run.appNumber("sync", 3), std::vector<int32_t>{1});
  reference(status, run.appNumber("sync", 4), std::vector<int32_t>{static_cast<int32_t>(run.appNumber("sync", 2))});
  EXPECT_TRUE(status.matches(queried[0]));
  EXPECT_EQ("0x500", run.app["error-after-bad-sync-pname"]);
  Payload bad;
  // Both references are empty after the error, though their pointers remain. The transform
  // feedback varying query differs, as it records its variables even when refused.
  bad.v(0x500u).v(fence).v(0x1234u).v(1).v(run.appNumber("sync", 3)).v(0u).v(run.appNumber("sync", 4)).v(0u);
  EXPECT_TRUE(bad.matches(queried[1]));
  EXPECT_TRUE(Payload().v(0u).v(fence).matches(nth(run.records(kDeleteSync), 0)));
}

TEST(Es3ObjectRecorders, SamplerParametersAreCapturedInAndRepliesOnSuccess) {
  ProbeRun run = runProbe("es3-objects");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  const uint32_t s0 = static_cast<uint32_t>(run.appNumber("samplers"));
  const uint32_t s1 = static_cast<uint32_t>(run.appNumber("samplers", 1));
  const auto generated = run.records(kGenSamplers);
  ASSERT_EQ(2u, generated.size());
  Payload two;
  two.v(0u).v(2);
  reference(two, run.appNumber("samplers", 2), std::vector<uint32_t>{s0, s1});
  EXPECT_TRUE(two.matches(generated[0]));
  // No array: count 0.
  ByteCursor nullArray(generated[1]->payload);
  // The error word has to be read to reach the next field, but its value is not checked.
  nullArray.u32();
  EXPECT_EQ(2u, nullArray.u32());
  EXPECT_EQ(0u, nullArray.u64());
  EXPECT_EQ(0u, nullArray.u32());
  // The end check shows that no names follow the zero count, although the call asked for two.
  EXPECT_TRUE(nullArray.atEnd());

  EXPECT_TRUE(Payload().v(0u).v(1u).v(s0).matches(nth(run.records(kBindSampler), 0)));
  EXPECT_TRUE(Payload().v(0u).v(s0).v<uint32_t>(GL_TEXTURE_MIN_FILTER).v<int32_t>(GL_NEAREST).matches(
      nth(run.records(kSamplerParameteri), 0)));
  EXPECT_TRUE(Payload().v(0u).v(s0).v<uint32_t>(GL_TEXTURE_MAX_LOD).v(bitsOf(5.5f)).matches(
      nth(run.records(kSamplerParameterf), 0)));
  Payload wrap;
  wrap.v(0u).v(s0).v<uint32_t>(GL_TEXTURE_WRAP_S);
  // How many values are read depends on the parameter: one for a wrap mode, four for the border
  // colour below.
  reference(wrap, run.appNumber("parameters"), std::vector<int32_t>{GL_MIRRORED_REPEAT});
  EXPECT_TRUE(wrap.matches(nth(run.records(kSamplerParameteriv), 0)));

  // Four border values, also when the driver refuses the sampler.
  const std::vector<float> border = {0.25f, 0.5f, 0.75f, 1.0f};
  const auto borders = run.records(kSamplerParameterfv);
  ASSERT_EQ(2u, borders.size());
  EXPECT_EQ("0x0", run.app["error-after-border"]);
  Payload accepted;
  accepted.v(0u).v(s0).v<uint32_t>(GL_TEXTURE_BORDER_COLOR);
  reference(accepted, run.appNumber("parameters", 1), border);
  EXPECT_TRUE(accepted.matches(borders[0]));
  EXPECT_EQ("0x502", run.app["error-after-bad-sampler"]);
  Payload refused;
  refused.v(0x502u).v(0x7777u).v<uint32_t>(GL_TEXTURE_BORDER_COLOR);
  // These values are the application's input and are valid to read whatever the driver answers.
  // The getters leave out their values on an error because those are output.
  reference(refused, run.appNumber("parameters", 1), border);
  EXPECT_TRUE(refused.matches(borders[1]));

  const auto getters = run.records(kGetSamplerParameteriv);
  ASSERT_EQ(2u, getters.size());
  Payload filter;
  filter.v(0u).v(s0).v<uint32_t>(GL_TEXTURE_MIN_FILTER);
  // GL_NEAREST is what the earlier parameter call set, so the reply also shows that the call
  // reached the driver.
  referenceAnywhere(filter, std::vector<int32_t>{GL_NEAREST});
  EXPECT_TRUE(filter.matches(getters[0]));
  EXPECT_EQ("0x502", run.app["error-after-bad-sampler-query"]);
  EXPECT_TRUE(
      Payload().v(0x502u).v(0x7777u).v<uint32_t>(GL_TEXTURE_MIN_FILTER).anyPointer().v(0u).matches(getters[1]));
  Payload colour;
  colour.v(0u).v(s0).v<uint32_t>(GL_TEXTURE_BORDER_COLOR);
  // The four components can be held exactly in a float, so the colour read back can be compared
  // bit for bit with the one that was set.
  referenceAnywhere(colour, border);
  EXPECT_TRUE(colour.matches(nth(run.records(kGetSamplerParameterfv), 0)));

  EXPECT_TRUE(Payload().v(0u).v<uint8_t>(1).v(s0).matches(nth(run.records(kIsSampler), 0)));
  Payload deleted;
  deleted.v(0u).v(2);
  reference(deleted, run.appNumber("samplers", 2), std::vector<uint32_t>{s0, s1});
  EXPECT_TRUE(deleted.matches(nth(run.records(kDeleteSamplers), 0)));
}

TEST(Es3ObjectRecorders, WithoutRecordDataOnlyPointersAreRecorded) {
  ProbeRun run = runProbe("es3-objects", kRecordOnly);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // The array's pointer is the last field. The generated names cannot be recovered from such a
  // record.
  EXPECT_TRUE(Payload().v(0u).v(3).v(run.appNumber("queries", 3)).matches(nth(run.records(kGenQueries), 0)));
  const uint32_t s0 = static_cast<uint32_t>(run.appNumber("samplers"));
  // Even input values are left out, so the border colour is represented by its address alone.
  EXPECT_TRUE(Payload().v(0u).v(s0).v<uint32_t>(GL_TEXTURE_BORDER_COLOR).v(run.appNumber("parameters", 1)).matches(
      nth(run.records(kSamplerParameterfv), 0)));
  const uint64_t fence = run.appNumber("fence");
  // The length and value pointers stand side by side, without the counts that even a refused query
  // has when RecordData is on.
  EXPECT_TRUE(Payload()
                  .v(0u)
                  .v(fence)
                  .v<uint32_t>(GL_SYNC_STATUS)
                  .v(1)
                  .v(run.appNumber("sync", 3))
                  .v(run.appNumber("sync", 4))
                  .matches(nth(run.records(kGetSynciv), 0)));
  Payload query;
  // Nothing may follow the pointer, not even a zero count, which is what sets this apart from the
  // refused query recorded with RecordData.
  query.v(0u).v(static_cast<uint32_t>(run.appNumber("queries", 1))).v<uint32_t>(GL_QUERY_RESULT).anyPointer();
  EXPECT_TRUE(query.matches(nth(run.records(kGetQueryObjectuiv), 0)));
}

}  // namespace
