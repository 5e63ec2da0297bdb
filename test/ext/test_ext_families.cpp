// The small OpenGL ES 3 extension families in record mode: ext_family_probe makes its calls on
// Mesa's OpenGL ES 3.2 (or, for the extensions Mesa lacks, on the extension stand-in), and each
// test compares the records it left, in call order, with payloads written out here from the
// payload notation, and what the application saw with what the records hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ExpectedPayload.h"
#include "ExtProbeRun.h"

using moxtest::Payload;
using moxtest::SRun;
using moxtest::TraceReader;
using moxtest::TraceRecord;
using moxtest::runProbe;

namespace {

const char kMesaConfig[] = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace", "UseCompression": true}}})";

std::string standInConfig() {
  return std::string(R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace"}, "Host": {"EglLibraryPath": ")") +
         MOXFAKE_EXT_EGL + R"(", "Es1LibraryPath": ")" + MOXFAKE_EXT_GLES1 + R"(", "Es2LibraryPath": ")" +
         MOXFAKE_EXT_GLES2 + R"("}}})";
}
const char kStandInExtensions[] =
    "GL_EXT_multiview_draw_buffers GL_QCOM_alpha_test GL_EXT_shader_pixel_local_storage2 GL_EXT_debug_marker";

SRun runFamily(const char* scenario, bool standIn = false) {
  if (!standIn) return runProbe({scenario}, kMesaConfig, {}, EXT_FAMILY_PROBE);
  return runProbe({scenario}, standInConfig(), {{"MOXFAKE_EXT_ADVERTISE", kStandInExtensions}}, EXT_FAMILY_PROBE);
}

// Runs a scenario; the test ends unless the probe ran and left a trace.
#define RUN_FAMILY(run, ...)             \
  const SRun run = runFamily(__VA_ARGS__); \
  ASSERT_PROBE_RAN(run);                 \
  ASSERT_TRUE(run.parsed) << run.trace.error()

// The extension call records of a run, in order.
std::vector<const TraceRecord*> extensionRecords(const SRun& run) {
  std::vector<const TraceRecord*> out;
  for (const TraceRecord& r : run.trace.records())
    if (r.id >= 4001 && r.id <= 4340) out.push_back(&r);
  return out;
}

uint64_t pointerOf(const SRun& run, const std::string& key) {
  auto it = run.app.find("ptr-" + key);
  if (it == run.app.end()) {
    ADD_FAILURE() << "the probe printed no address for " << key;
    return 0;
  }
  return strtoull(it->second.c_str(), nullptr, 16);
}

struct SExpected {
  uint16_t id;
  Payload payload;
};

// Every extension record of the run, in order, equals the expected one.
void expectRecords(const SRun& run, const std::vector<SExpected>& expected) {
  const std::vector<const TraceRecord*> records = extensionRecords(run);
  ASSERT_EQ(expected.size(), records.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].id, records[i]->id) << "record " << i;
    EXPECT_TRUE(expected[i].payload.matches(records[i])) << "record " << i << " (" << expected[i].id << ")";
  }
}

// Shorthands for payload items.
Payload err(uint32_t e = 0) { return Payload().v<uint32_t>(e); }
template <class T>
std::string bytesOf(const T* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n * sizeof(T));
}
std::string hex(const std::string& bytes) {
  return moxtest::hexBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), "");
}
std::string payloadText(const TraceRecord* r, size_t from, size_t n) {
  if (!r || from + n > r->payload.size()) return "";
  return std::string(reinterpret_cast<const char*>(r->payload.data()) + from, n);
}

// ---- Program uniforms ----------------------------------------------------------------------------

TEST(ExtFamiliesOnMesa, ProgramUniformsRecordTheirValuesWithoutRecordDataAndMesaHoldsThem) {
  RUN_FAMILY(run, "uniforms");
  ASSERT_EQ("1", run.app.at("linked"));
  uint32_t program = 0;
  int v3 = 0, m3 = 0, m43 = 0, i4 = 0, u2 = 0, f1 = 0;
  program = static_cast<uint32_t>(std::stoul(run.app.at("program")));
  ASSERT_EQ(6, sscanf(run.app.at("locations").c_str(), "%d %d %d %d %d %d", &v3, &m3, &m43, &i4, &u2, &f1));
  const float vectors[6] = {1.5f, -2.0f, 0.25f, 3.0f, 4.0f, -0.125f};
  const float matrix3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  float matrices43[24];
  for (int i = 0; i < 24; ++i) matrices43[i] = 0.5f * static_cast<float>(i) - 3.0f;
  const uint64_t pv = pointerOf(run, "vectors"), pm3 = pointerOf(run, "matrix3"), pm43 = pointerOf(run, "matrices43");
  const uint64_t pints = pointerOf(run, "ints");
  const float tenth = 0.1f;

  auto vector = [&](uint32_t e, int location, int count, uint64_t p, uint32_t c, const std::string& values) {
    return err(e).v(program).v<int32_t>(location).v<int32_t>(count).v(p).v(c).text(values);
  };
  auto matrix = [&](int location, int count, uint8_t transpose, uint64_t p, uint32_t c, const std::string& values) {
    return err().v(program).v<int32_t>(location).v<int32_t>(count).v(transpose).v(p).v(c).text(values);
  };
  const std::vector<SExpected> expected = {
      // recordData off: the values are there all the same (payload 52, 65 and 29 + 192).
      {4227, vector(0, v3, 2, pv, 2, bytesOf(vectors, 6))},
      {4230, matrix(m3, 1, 1, pm3, 1, bytesOf(matrix3, 9))},
      {4257, matrix(m43, 2, 0, pm43, 2, bytesOf(matrices43, 24))},
      // count 0, location -1 with count 0, a negative count (Mesa's error), a null array.
      {4224, vector(0, i4, 0, pints, 0, "")},
      {4229, matrix(-1, 0, 0, pm3, 0, "")},
      {4225, vector(0x501, f1, -1, pv, 0, "")},
      {4249, vector(0, u2, 1, 0, 0, "")},
      // The scalar forms: the values in argument order, the float bit for bit.
      {4216, err().v(program).v<int32_t>(i4).v<int32_t>(1).v<int32_t>(-2).v<int32_t>(3).v<int32_t>(-4)},
      {4217, err().v(program).v<int32_t>(f1).v(tenth)},
      {4245, err().v(program).v<int32_t>(u2).v<uint32_t>(7).v<uint32_t>(0xFFFFFFFF)},
      // recordData on: the same layout.
      {4227, vector(0, v3, 2, pv, 2, bytesOf(vectors, 6))},
  };
  expectRecords(run, expected);
  const auto records = extensionRecords(run);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(52u, records[0]->payload.size());
  EXPECT_EQ(65u, records[1]->payload.size());
  EXPECT_EQ("0x501", run.app.at("negative-error"));
  EXPECT_EQ("0x0", run.app.at("error"));

  // What Mesa holds equals what the records hold; for the transposed upload, the transpose of it.
  EXPECT_EQ(hex(payloadText(records[0], 28, 12)), run.app.at("v3"));
  EXPECT_EQ(hex(payloadText(records[0], 40, 12)), run.app.at("v3b"));
  const std::string recorded = payloadText(records[1], 29, 36);
  std::string transposed;
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) transposed += recorded.substr(static_cast<size_t>(row * 3 + column) * 4, 4);
  EXPECT_EQ(hex(transposed), run.app.at("m3"));
  EXPECT_NE(hex(recorded), run.app.at("m3"));
  EXPECT_EQ(hex(payloadText(records[2], 29, 48)), run.app.at("m43"));
  EXPECT_EQ(hex(payloadText(records[2], 29 + 48, 48)), run.app.at("m43b"));
  EXPECT_EQ("1 -2 3 -4 7 4294967295 " + hex(bytesOf(&tenth, 1)), run.app.at("scalars"));
}

// ---- Per-draw-buffer state, copy image, barrier, sample shading, multisample arrays --------------

TEST(ExtFamiliesOnMesa, PerDrawBufferAndCopyImageRecordsAreTheirArgumentsWithOrWithoutRecordData) {
  RUN_FAMILY(run, "state");
  unsigned src = 0, dst = 0;
  ASSERT_EQ(2, sscanf(run.app.at("textures").c_str(), "%u %u", &src, &dst));
  const float half = 0.5f;
  const std::vector<SExpected> calls = {
      {4242, err()},
      {4243, err().v<uint32_t>(0x9102).v<int32_t>(1).v<uint32_t>(0x8058).v<int32_t>(4).v<int32_t>(4).v<int32_t>(2)
                 .v<uint8_t>(1)},
      {4258, err().v(half)},
      {4259, err().v<uint32_t>(src).v<uint32_t>(0x0DE1).v<int32_t>(0).v<int32_t>(0).v<int32_t>(0).v<int32_t>(0)
                 .v<uint32_t>(dst).v<uint32_t>(0x0DE1).v<int32_t>(0).v<int32_t>(1).v<int32_t>(1).v<int32_t>(0)
                 .v<int32_t>(2).v<int32_t>(2).v<int32_t>(1)},
      {4260, err().v<uint32_t>(0x0BE2).v<uint32_t>(1)},
      {4261, err().v<uint32_t>(0x0BE2).v<uint32_t>(2)},
      {4262, err().v<uint32_t>(1).v<uint32_t>(0x800A)},
      {4263, err().v<uint32_t>(1).v<uint32_t>(0x800A).v<uint32_t>(0x800B)},
      {4264, err().v<uint32_t>(1).v<uint32_t>(1).v<uint32_t>(0)},
      {4265, err().v<uint32_t>(1).v<uint32_t>(0x302).v<uint32_t>(0x303).v<uint32_t>(1).v<uint32_t>(0)},
      {4266, err().v<uint32_t>(1).v<uint8_t>(1).v<uint8_t>(0).v<uint8_t>(1).v<uint8_t>(0)},
      {4267, err().v<uint8_t>(1).v<uint32_t>(0x0BE2).v<uint32_t>(1)},
  };
  std::vector<SExpected> expected = calls;  // recordData on, then off: the same payloads
  expected.insert(expected.end(), calls.begin(), calls.end());
  // Host calling off: no driver, result 0.
  expected.push_back({4267, err().v<uint8_t>(0).v<uint32_t>(0x0BE2).v<uint32_t>(1)});
  expectRecords(run, expected);
  const auto records = extensionRecords(run);
  ASSERT_EQ(expected.size(), records.size());
  EXPECT_EQ(4u, records[0]->payload.size());
  EXPECT_EQ(29u, records[1]->payload.size());
  EXPECT_EQ(64u, records[3]->payload.size());
  EXPECT_EQ(12u, records[10]->payload.size());
  // Mesa did what the calls asked, and answered the query the records hold.
  EXPECT_EQ("1", run.app.at("is-enabled"));
  EXPECT_EQ("0x0", run.app.at("error"));
  EXPECT_EQ("0x800a 0x800b 1010 0.5 2 enabled-2 0", run.app.at("mesa"));
  EXPECT_EQ("0", run.app.at("is-enabled-without-host"));
}

// ---- Border clamp, texture buffers, buffer storage, geometry and tessellation --------------------

TEST(ExtFamiliesOnMesa, BorderClampArraysBufferStoresAndScalarsOfTheTextureBufferFamily) {
  RUN_FAMILY(run, "texbuf");
  const uint32_t sampler = static_cast<uint32_t>(std::stoul(run.app.at("sampler")));
  unsigned buffer = 0, attached = 0;
  ASSERT_EQ(2, sscanf(run.app.at("buffer").c_str(), "%u attached %u", &buffer, &attached));
  const int32_t border[4] = {1, -2, 3, -4};
  const uint32_t uborder[4] = {5, 6, 7, 0xFFFFFFFF}, rejected[4] = {9, 9, 9, 9};
  const int32_t clamp = 0x812D;
  const uint64_t pb = pointerOf(run, "border"), pc = pointerOf(run, "clamp"), pu = pointerOf(run, "uborder");
  const uint64_t pg = pointerOf(run, "got"), pug = pointerOf(run, "ugot"), pr = pointerOf(run, "rejected");
  auto array = [](uint32_t e, uint32_t object, uint32_t pname, uint64_t p, uint32_t n, const std::string& values) {
    return err(e).v(object).v(pname).v(p).v(n).text(values);
  };
  const std::string sb = bytesOf(border, 4), su = bytesOf(uborder, 4);
  const float box[8] = {-1, -2, -3, -4, 1, 2, 3, 4};
  std::vector<SExpected> expected = {
      {4271, array(0, 0x0DE1, 0x1004, pb, 4, sb)},
      {4271, array(0, 0x0DE1, 0x2802, pc, 1, bytesOf(&clamp, 1))},
      {4273, array(0, 0x0DE1, 0x1004, pg, 4, sb)},
      {4272, array(0, 0x0DE1, 0x1004, pu, 4, su)},
      {4274, array(0, 0x0DE1, 0x1004, pug, 4, su)},
      {4275, array(0, sampler, 0x1004, pb, 4, sb)},
      {4276, array(0, sampler, 0x1004, pu, 4, su)},
      // The unsigned border replaced the signed one: Mesa answers it.
      {4277, array(0, sampler, 0x1004, pg, 4, su)},
      {4278, array(0, sampler, 0x1004, pug, 4, su)},
      // Rejected by Mesa: the caller's 16 bytes, untouched.
      {4278, array(0x502, sampler + 100, 0x1004, pr, 4, bytesOf(rejected, 4))},
      // recordData off: u32, u32, u64.
      {4271, err().v<uint32_t>(0x0DE1).v<uint32_t>(0x1004).v(pb)},
      {4279, err().v<uint32_t>(0x8C2A).v<uint32_t>(0x8058).v<uint32_t>(buffer)},
      {4280, err().v<uint32_t>(0x8C2A).v<uint32_t>(0x8058).v<uint32_t>(buffer).v<uint64_t>(0).v<uint64_t>(32)},
      {4268, err().v<uint32_t>(0x8D40).v<uint32_t>(0x8CE0).v<uint32_t>(attached).v<int32_t>(0)},
      {4269, err().raw(box, sizeof box)},
      {4270, err().v<uint32_t>(0x8E72).v<int32_t>(3)},
  };
  const uint64_t data = pointerOf(run, "data");
  // Size 0 (Mesa's error): no count word; data null: count 0; beyond 32 bits: count 0, no block.
  const std::vector<SExpected> stores = {
      {4281, err(0x501).v<uint32_t>(0x8892).v<uint64_t>(0).v(data).v<uint32_t>(0)},
      {4281, err().v<uint32_t>(0x8892).v<uint64_t>(256).v<uint64_t>(0).v<uint32_t>(0).v<uint32_t>(0)},
      {4281, err().v<uint32_t>(0x8892).v<uint64_t>((1ull << 32) + 16).v(pointerOf(run, "small")).v<uint32_t>(0)
                 .v<uint32_t>(1)},
  };
  const auto records = extensionRecords(run);
  ASSERT_EQ(expected.size() + 1 + stores.size(), records.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].id, records[i]->id) << i;
    EXPECT_TRUE(expected[i].payload.matches(records[i])) << i;
  }
  EXPECT_EQ("0x0", run.app.at("error"));
  EXPECT_EQ("0x502", run.app.at("rejected-error"));
  EXPECT_EQ("texture-buffer-size 32 patch 3 error 0x0",
            run.app.at("buffer").substr(run.app.at("buffer").find("texture-buffer-size")));

  // 1 MiB of patterned data, compressed: the block inflates to the data and the size word counts
  // the compressed length.
  const TraceRecord* storage = records[expected.size()];
  ASSERT_EQ(4281, storage->id);
  EXPECT_EQ("1", run.app.at("stored"));
  EXPECT_EQ("0x0", run.app.at("storage-error"));
  const std::vector<uint8_t>& p = storage->payload;
  ASSERT_GT(p.size(), 32u);
  EXPECT_EQ(err().v<uint32_t>(0x8892).v<uint64_t>(1 << 20).v(data).v<uint32_t>(1 << 20).bytes(),
            std::vector<uint8_t>(p.begin(), p.begin() + 28));
  std::vector<uint8_t> inflated;
  size_t consumed = 0;
  ASSERT_TRUE(TraceReader::inflateAt(p, 28, inflated, consumed));
  std::vector<uint8_t> pattern(1 << 20);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  EXPECT_TRUE(inflated == pattern);
  EXPECT_EQ(p.size(), 28 + consumed + 4);
  EXPECT_LT(consumed, pattern.size());
  uint32_t flags = 0;
  memcpy(&flags, &p[p.size() - 4], 4);
  EXPECT_EQ(1u, flags);
  for (size_t i = 0; i < stores.size(); ++i)
    EXPECT_TRUE(stores[i].payload.matches(records[expected.size() + 1 + i])) << "store " << i;
  EXPECT_EQ("0x501", run.app.at("zero-error"));
  // One WARNING line, naming the call, for the size beyond 32 bits.
  size_t warnings = 0;
  for (const std::string& l : run.lines)
    if (l.find("WARNING") != std::string::npos) {
      ++warnings;
      EXPECT_NE(std::string::npos, l.find("glBufferStorageEXT")) << l;
    }
  EXPECT_EQ(1u, warnings) << run.child.out;
}

// ---- Query reads, NV draw and read buffers -------------------------------------------------------

TEST(ExtFamiliesOnMesa, QueryReadsCaptureWhatMesaAnsweredAndDrawBufferListsAreAlwaysCaptured) {
  RUN_FAMILY(run, "query");
  const uint32_t q = static_cast<uint32_t>(std::stoul(run.app.at("query")));
  uint32_t available = 0, result = 0;
  ASSERT_EQ(2, sscanf(run.app.at("available").c_str(), "%u result %u", &available, &result));
  EXPECT_EQ(1u, available);
  const int32_t current = std::stoi(run.app.at("current"));
  const uint64_t pa = pointerOf(run, "available"), pcur = pointerOf(run, "current"), pbad = pointerOf(run, "bad");
  const uint32_t both[2] = {0x8CE0, 0x8CE1}, wrong[2] = {0x0405, 0};
  const uint64_t pboth = pointerOf(run, "both"), pwrong = pointerOf(run, "wrong");
  const uint32_t wrongError = static_cast<uint32_t>(std::stoul(run.app.at("wrong-error"), nullptr, 16));
  EXPECT_NE(0u, wrongError);
  expectRecords(run, {
                         {4199, err().v<uint8_t>(1).v(q)},
                         {4203, err().v(q).v<uint32_t>(0x8867).v(pa).v<uint32_t>(1).v(available)},
                         {4203, err().v(q).v<uint32_t>(0x8867).v(pa)},
                         {4202, err().v<uint32_t>(0x8C2F).v<uint32_t>(0x8865).v(pcur).v<uint32_t>(1).v(current)},
                         // Rejected: no value captured.
                         {4202, err(0x500).v<uint32_t>(0x1234).v<uint32_t>(0x8865).v(pbad).v<uint32_t>(0)},
                         {4236, err().v<int32_t>(2).v(pboth).v<uint32_t>(2).raw(both, 8)},
                         // Rejected by Mesa: the list is captured all the same.
                         {4236, err(wrongError).v<int32_t>(2).v(pwrong).v<uint32_t>(2).raw(wrong, 8)},
                         // A negative count is recorded as passed and reads nothing.
                         {4236, err(0x501).v<int32_t>(-1).v(pboth).v<uint32_t>(0)},
                         {4236, err().v<int32_t>(2).v(pboth)},
                         {4236, err().v<int32_t>(0).v<uint64_t>(0).v<uint32_t>(0)},
                         {4235, err().v<uint32_t>(0x8CE1)},
                     });
  EXPECT_EQ(28u, extensionRecords(run)[1]->payload.size());
  EXPECT_EQ(20u, extensionRecords(run)[2]->payload.size());
  EXPECT_EQ("1", run.app.at("is-query"));
  EXPECT_EQ("0x8ce1 error 0x0", run.app.at("draw-buffer-1"));
  EXPECT_EQ("0x501", run.app.at("negative-error"));
  EXPECT_EQ("0x8ce1 error 0x0", run.app.at("read-buffer"));
}

// ---- Debug labels ---------------------------------------------------------------------------------

TEST(ExtFamiliesOnMesa, LabelsAreRecordedAsGivenAndAsMesaStoredThem) {
  RUN_FAMILY(run, "debug");
  const uint32_t buffer = static_cast<uint32_t>(std::stoul(run.app.at("buffer")));
  const uint64_t text = pointerOf(run, "text"), label = pointerOf(run, "label"), length = pointerOf(run, "length");
  const uint64_t failed = pointerOf(run, "failed"), failedLength = pointerOf(run, "failed-length");
  const uint64_t unlengthed = pointerOf(run, "unlengthed");
  const uint32_t kBuffer = 0x9151;
  const uint32_t failedError = static_cast<uint32_t>(std::stoul(run.app.at("failed-error"), nullptr, 16));
  EXPECT_NE(0u, failedError);
  expectRecords(run, {
                         {4192, err().v(kBuffer).v(buffer).v<int32_t>(0).v(text).v<uint32_t>(11).text("vertex-data")},
                         {4193, err().v(kBuffer).v(buffer).v<int32_t>(32).v(length).v<uint32_t>(1).v<int32_t>(11)
                                    .v(label).v<uint32_t>(11).text("vertex-data")},
                         // A positive length: exactly that many bytes.
                         {4192, err().v(kBuffer).v(buffer).v<int32_t>(6).v(text).v<uint32_t>(6).text("vertex")},
                         // No length pointer: count 0, the label still captured.
                         {4193, err().v(kBuffer).v(buffer).v<int32_t>(32).v<uint64_t>(0).v<uint32_t>(0)
                                    .v(unlengthed).v<uint32_t>(6).text("vertex")},
                         // A failed query: neither the length nor the buffer the driver left alone.
                         {4193, err(failedError).v(kBuffer).v(buffer + 100).v<int32_t>(8).v(failedLength).v<uint32_t>(0)
                                    .v(failed).v<uint32_t>(0)},
                         // recordData off: the pointer alone.
                         {4192, err().v(kBuffer).v(buffer).v<int32_t>(0).v(text)},
                     });
  EXPECT_EQ("11 vertex-data", run.app.at("label"));
  EXPECT_EQ("vertex", run.app.at("short-label"));
  EXPECT_EQ("0x0", run.app.at("error"));
}

// ---- On the extension stand-in ----------------------------------------------------------------------

TEST(ExtFamiliesOnStandIn, MarkersAlphaTestMultiviewAndPixelLocalStorageReadOnlyTheCallersBytes) {
  RUN_FAMILY(run, "standin", true);
  const uint64_t frame = pointerOf(run, "frame"), event = pointerOf(run, "event");
  const uint64_t unterminated = pointerOf(run, "unterminated"), value = pointerOf(run, "value");
  const uint64_t locations = pointerOf(run, "locations"), indices = pointerOf(run, "indices");
  const uint64_t clears = pointerOf(run, "clears"), guard = pointerOf(run, "guard");
  const uint32_t clearValues[3] = {1, 2, 0xFFFFFFFF};
  const float half = 0.5f;
  expectRecords(run, {
                         {4195, err().v<int32_t>(0).v(frame).v<uint32_t>(5).text("frame")},
                         {4195, err().v<int32_t>(0).v(frame)},
                         // Length 3, no NUL before the guard page: three bytes.
                         {4194, err().v<int32_t>(3).v(unterminated).v<uint32_t>(3).text("abc")},
                         {4194, err().v<int32_t>(-1).v(event).v<uint32_t>(3).text("evt")},
                         {4196, err()},
                         {4196, err()},
                         {4234, err().v<uint32_t>(0x0204).v(half)},
                         // The stand-in writes one GLint; the record's second value is 0.
                         {4239, err().v<uint32_t>(0x0C01).v<uint32_t>(1).v(value).v<uint32_t>(2).v<int32_t>(0x8CE1)
                                    .v<int32_t>(0)},
                         {4239, err().v<uint32_t>(0x0C01).v<uint32_t>(1).v(value)},
                         {4239, err().v<uint32_t>(0x0C01).v<uint32_t>(1).v<uint64_t>(0).v<uint32_t>(0)},
                         {4237, err().v<uint32_t>(0x90F0).v<int32_t>(1)},
                         {4238, err().v<int32_t>(2).v(locations).v(indices)},
                         {4282, err().v<uint32_t>(0x8CA9).v<int32_t>(16)},
                         {4283, err().v<int32_t>(16).v<uint32_t>(0x8CA9)},
                         // recordData off: the values all the same.
                         {4284, err().v<int32_t>(0).v<int32_t>(3).v(clears).v<uint32_t>(3).raw(clearValues, 12)},
                         // A negative n at an inaccessible page reads nothing; a null array counts 0.
                         {4284, err().v<int32_t>(4).v<int32_t>(-2).v(guard).v<uint32_t>(0)},
                         {4284, err().v<int32_t>(0).v<int32_t>(3).v<uint64_t>(0).v<uint32_t>(0)},
                     });
  EXPECT_EQ("0x8ce1", run.app.at("value"));
  EXPECT_EQ("16", run.app.at("storage-size"));
  EXPECT_EQ("0x0", run.app.at("error"));
  EXPECT_EQ(std::string::npos, run.child.out.find("Unable to record")) << run.child.out;
}

// ---- Host calling off, every row of these families ------------------------------------------------

TEST(ExtFamiliesOnStandIn, WithHostCallingOffEveryRowWritesItsRecordOfZeroArgumentsWithoutTheDriver) {
  // ext_probe's refusal run: every entry called with zero arguments in a context whose extension
  // string is empty, first with host calling on (refused), then off (as during a state snapshot).
  const SRun run = runProbe({"refuse-es3"}, standInConfig(), {{"MOXFAKE_EXT_WITHDRAW", "*"}});
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // Call id and payload length of the zero-argument record: error 0, null pointers counting 0,
  // and no count word for a buffer store of size 0.
  struct SRow {
    uint16_t id;
    size_t length;
  };
  std::vector<SRow> rows = {
      {4237, 12}, {4238, 24}, {4239, 24}, {4199, 9},  {4202, 24}, {4203, 24},                          // 7.131
      {4234, 12}, {4235, 8},  {4236, 20},                                                              // NV, QCOM
      {4242, 4},  {4243, 29}, {4258, 8},  {4259, 64}, {4260, 12}, {4261, 12}, {4262, 12}, {4263, 16},  // state
      {4264, 16}, {4265, 24}, {4266, 12}, {4267, 13},
      {4268, 20}, {4269, 36}, {4270, 12}, {4279, 16}, {4280, 32}, {4281, 28}, {4282, 12}, {4283, 12},  // buffers
      {4284, 24},
      {4192, 28}, {4193, 40}, {4194, 20}, {4195, 20}, {4196, 4},  // labels and markers
  };
  for (uint16_t id = 4271; id <= 4278; ++id) rows.push_back({id, 24});  // border clamp
  // Program uniforms: scalar forms of 1 to 4 values, vectors, matrices.
  for (int n = 1; n <= 4; ++n) {
    for (uint16_t first : {4212, 4216, 4243}) rows.push_back({static_cast<uint16_t>(first + n), 12u + 4u * n});
  }
  for (uint16_t id = 4221; id <= 4228; ++id) rows.push_back({id, 28});
  for (uint16_t id = 4248; id <= 4251; ++id) rows.push_back({id, 28});
  for (uint16_t id : {4229, 4230, 4231, 4252, 4253, 4254, 4255, 4256, 4257}) rows.push_back({id, 29});
  ASSERT_EQ(76u, rows.size());
  for (const SRow& row : rows) {
    const auto records = run.records(row.id);
    ASSERT_EQ(1u, records.size()) << row.id;
    EXPECT_EQ(std::vector<uint8_t>(row.length, 0), records[0]->payload) << row.id;
  }
  // The stand-in served none of these calls.
  for (const std::string& l : run.lines) EXPECT_NE(0u, l.rfind("journal ", 0)) << l;
}

}  // namespace
