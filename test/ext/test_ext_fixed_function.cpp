// The OpenGL ES 1 fixed-function extension families on Mesa's OpenGL ES 1.1 (draw texture, fixed
// point, single precision, texture-coordinate generation) and, for the vendor's clip planes, on
// the extension stand-in forwarding to Mesa. ext_probe prints after each recorded call the
// payload it must leave ("expect NAME ID HEX", from the arguments and Mesa's answers); these
// tests set the trace beside those lines, beside Mesa's state, and beside a table of every
// row's layout written from the interface.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExpectedPayload.h"
#include "ExtExpectations.h"
#include "ExtProbeRun.h"

using moxtest::SRun;
using moxtest::TraceRecord;
using moxtest::runProbe;

namespace {

const char kRecordConfig[] = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace"},
                                       "Host": {"Es1LibraryPath": "libGLESv1_CM.so.1"}}})";
const char kPassThroughConfig[] = R"({"*": {"Enabled": false, "Host": {"Es1LibraryPath": "libGLESv1_CM.so.1"}}})";
const char kProfileConfig[] = R"({"*": {"Profiling": {"Enabled": true}, "Host": {"Es1LibraryPath": "libGLESv1_CM.so.1"}}})";

std::string standInConfig() {
  return std::string(R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace"}, "Host": {"EglLibraryPath": ")") +
         MOXFAKE_EXT_EGL + R"(", "Es1LibraryPath": ")" + MOXFAKE_EXT_GLES1 + R"(", "Es2LibraryPath": ")" +
         MOXFAKE_EXT_GLES2 + R"("}}})";
}

struct SExpected {
  std::string name;
  uint16_t id;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<SExpected> expectations(const SRun& run) {
  std::vector<SExpected> out;
  for (const std::string& l : run.lines) {
    if (l.rfind("expect ", 0) != 0) continue;
    std::istringstream in(l.substr(7));
    SExpected e;
    unsigned id = 0;
    std::string hex;
    in >> e.name >> id >> hex;
    e.id = static_cast<uint16_t>(id);
    e.payload = fromHex(hex);
    out.push_back(e);
  }
  return out;
}

std::vector<const TraceRecord*> extensionRecords(const SRun& run) {
  std::vector<const TraceRecord*> out;
  for (const TraceRecord& r : run.trace.records())
    if (r.id >= 4001 && r.id <= 4340) out.push_back(&r);
  return out;
}

// Every extension record of the run is the one the probe announced, in order.
void checkExpectations(const SRun& run) {
  const std::vector<SExpected> expected = expectations(run);
  const std::vector<const TraceRecord*> records = extensionRecords(run);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.size(), records.size());
  for (size_t i = 0; i < expected.size() && i < records.size(); ++i) {
    const SExpected& e = expected[i];
    EXPECT_EQ(e.id, records[i]->id) << "call " << i << " " << e.name;
    EXPECT_EQ(moxtest::hexBytes(e.payload, " "), moxtest::hexBytes(records[i]->payload, " "))
        << "call " << i << " " << e.name;
  }
}

// ---- Every family in one OpenGL ES 1.1 context -------------------------------------------------

TEST(ExtFixedFunction, EachFamilyRecordsItsArgumentsAndTheValuesMesaReturned) {
  const SRun run = runProbe({"ff-es1"}, kRecordConfig);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(std::string::npos, run.child.out.find("Unable to record")) << run.child.out;
  checkExpectations(run);

  // Mesa's answers, which the getter records above carry: what the setters gave it.
  const std::map<std::string, std::string> answers = {
      {"drawtex-error", "0x0"},
      {"spot-direction", "0x10000 0x20000 0x30000"},
      {"shininess", "0x10000"},
      {"env-colour", "0x4000 0x8000 0xc000 0x10000"},
      {"clip-plane-x", "0x10000 0xfffe0000 0x30000 0xfffc0000"},
      {"modelview-twice", "0x40000 0x0 0x0 0x0 0x0 0x40000 0x0 0x0 0x0 0x0 0x40000 0x0 0x30000 0x0 0x0 0x10000"},
      {"modelview", "0x10000 0x0 0x0 0x0 0x0 0x10000 0x0 0x0 0x0 0x0 0x10000 0x0 0x0 0x0 0x0 0x10000"},
      {"rejected-error", "0x500"},
      {"untouched-without-host", "1"},
      {"clear-colour", "1 0.5 0 1"},
      {"line-width", "2"},
      {"clear-depth", "0.5"},
      {"clip-plane-f", "0.5 -1 2 -4"},
      {"min-filter", "0x2600"},
      {"tex-gen-mode", "34066 0x8512 0x8512"},  // GL_REFLECTION_MAP_OES, from glTexGeniOES
  };
  for (const auto& kv : answers) {
    ASSERT_EQ(1u, run.app.count(kv.first)) << kv.first;
    EXPECT_EQ(kv.second, run.app.at(kv.first)) << kv.first;
  }
}

// ---- Draw texture: sizes and pixels ------------------------------------------------------------

TEST(ExtFixedFunction, DrawTextureRecordsHaveTheirSizesAndDrawMesasPixels) {
  const SRun direct = runProbe({"ff-drawtex-es1"}, kPassThroughConfig);
  ASSERT_PROBE_RAN(direct);
  EXPECT_FALSE(direct.haveTrace);
  const SRun recorded = runProbe({"ff-drawtex-es1"}, kRecordConfig);
  ASSERT_PROBE_RAN(recorded);
  ASSERT_TRUE(recorded.parsed) << recorded.trace.error();
  checkExpectations(recorded);

  // The size word of each form: with recordData (first round), then without it.
  const std::vector<std::pair<uint16_t, size_t>> sizes = {
      {4085, 14}, {4083, 24}, {4087, 24}, {4081, 24}, {4086, 22}, {4084, 32}, {4088, 32}, {4082, 32},
      {4085, 14}, {4083, 24}, {4087, 24}, {4081, 24}, {4086, 12}, {4084, 12}, {4088, 12}, {4082, 12}};
  const std::vector<const TraceRecord*> records = extensionRecords(recorded);
  ASSERT_EQ(sizes.size(), records.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(sizes[i].first, records[i]->id) << i;
    EXPECT_EQ(sizes[i].second, records[i]->payload.size()) << i;
  }

  // Sixteen 8 x 8 squares, each the 2 x 2 texture scaled: red, green / blue, white.
  ASSERT_EQ(32u * 32u * 4u, direct.pixels.size());
  EXPECT_TRUE(direct.pixels == recorded.pixels);
  const auto pixel = [&](int x, int y) { return recorded.pixels.substr((static_cast<size_t>(y) * 32 + x) * 4, 4); };
  for (int square = 0; square < 16; ++square) {
    const int x = square % 4 * 8, y = square / 4 * 8;
    SCOPED_TRACE(square);
    EXPECT_EQ(std::string("\xff\x00\x00\xff", 4), pixel(x + 1, y + 1));
    EXPECT_EQ(std::string("\x00\xff\x00\xff", 4), pixel(x + 6, y + 1));
    EXPECT_EQ(std::string("\x00\x00\xff\xff", 4), pixel(x + 1, y + 6));
    EXPECT_EQ(std::string("\xff\xff\xff\xff", 4), pixel(x + 6, y + 6));
  }
}

// ---- Every row: refused without its extension, recorded without the driver ------------------------

// The payload after the error word of each row, from the interface's tables: u8 (GLboolean), i16,
// i32, u32, f32 and x32 take one argument each, u64 a pointer; `data` and `cnt` follow a pointer.
struct SLayout {
  const char* name;
  uint16_t id;
  const char* items;
};
const SLayout kLayouts[] = {
    {"glAlphaFuncxOES", 4042, "u32 x32"},
    {"glClearColorxOES", 4043, "x32 x32 x32 x32"},
    {"glClearDepthxOES", 4044, "x32"},
    {"glClipPlanexOES", 4045, "u32 u64 data"},
    {"glColor4xOES", 4046, "x32 x32 x32 x32"},
    {"glDepthRangexOES", 4047, "x32 x32"},
    {"glFogxOES", 4048, "u32 x32"},
    {"glFogxvOES", 4049, "u32 u64 cnt"},
    {"glFrustumxOES", 4050, "x32 x32 x32 x32 x32 x32"},
    {"glGetClipPlanexOES", 4051, "u32 u64 cnt"},
    {"glGetFixedvOES", 4052, "u32 u64 cnt"},
    {"glGetLightxvOES", 4053, "u32 u32 u64 cnt"},
    {"glGetMaterialxvOES", 4054, "u32 u32 u64 cnt"},
    {"glGetTexEnvxvOES", 4055, "u32 u32 u64 cnt"},
    {"glGetTexParameterxvOES", 4056, "u32 u32 u64 cnt"},
    {"glLightModelxOES", 4057, "u32 x32"},
    {"glLightModelxvOES", 4058, "u32 u64 cnt"},
    {"glLightxOES", 4059, "u32 u32 x32"},
    {"glLightxvOES", 4060, "u32 u32 u64 cnt"},
    {"glLineWidthxOES", 4061, "x32"},
    {"glLoadMatrixxOES", 4062, "u64 data"},
    {"glMaterialxOES", 4063, "u32 u32 x32"},
    {"glMaterialxvOES", 4064, "u32 u32 u64 cnt"},
    {"glMultMatrixxOES", 4065, "u64 data"},
    {"glMultiTexCoord4xOES", 4066, "u32 x32 x32 x32 x32"},
    {"glNormal3xOES", 4067, "x32 x32 x32"},
    {"glOrthoxOES", 4068, "x32 x32 x32 x32 x32 x32"},
    {"glPointParameterxOES", 4069, "u32 x32"},
    {"glPointParameterxvOES", 4070, "u32 u64 cnt"},
    {"glPointSizexOES", 4071, "x32"},
    {"glPolygonOffsetxOES", 4072, "x32 x32"},
    {"glRotatexOES", 4073, "x32 x32 x32 x32"},
    {"glSampleCoveragexOES", 4074, "x32 u8"},
    {"glScalexOES", 4075, "x32 x32 x32"},
    {"glTexEnvxOES", 4076, "u32 u32 x32"},
    {"glTexEnvxvOES", 4077, "u32 u32 u64 cnt"},
    {"glTranslatexOES", 4080, "x32 x32 x32"},
    {"glDrawTexfOES", 4081, "f32 f32 f32 f32 f32"},
    {"glDrawTexfvOES", 4082, "u64 data"},
    {"glDrawTexiOES", 4083, "i32 i32 i32 i32 i32"},
    {"glDrawTexivOES", 4084, "u64 data"},
    {"glDrawTexsOES", 4085, "i16 i16 i16 i16 i16"},
    {"glDrawTexsvOES", 4086, "u64 data"},
    {"glDrawTexxOES", 4087, "x32 x32 x32 x32 x32"},
    {"glDrawTexxvOES", 4088, "u64 data"},
    {"glDepthRangefOES", 4138, "f32 f32"},
    {"glFrustumfOES", 4139, "f32 f32 f32 f32 f32 f32"},
    {"glOrthofOES", 4140, "f32 f32 f32 f32 f32 f32"},
    {"glClipPlanefOES", 4141, "u32 u64"},
    {"glClearDepthfOES", 4142, "f32"},
    {"glTexGenfOES", 4143, "u32 u32 f32"},
    {"glGetClipPlanefOES", 4144, "u32 u64 cnt"},
    {"glTexGenfvOES", 4145, "u32 u32 u64 cnt"},
    {"glTexGeniOES", 4146, "u32 u32 i32"},
    {"glTexGenivOES", 4147, "u32 u32 u64 cnt"},
    {"glTexGenxOES", 4148, "u32 u32 x32"},
    {"glTexGenxvOES", 4149, "u32 u32 u64 cnt"},
    {"glGetTexGenfvOES", 4150, "u32 u32 u64 cnt"},
    {"glGetTexGenivOES", 4151, "u32 u32 u64 cnt"},
    {"glGetTexGenxvOES", 4152, "u32 u32 u64 cnt"},
    {"glClipPlanefQEL", 4153, "u32 u64 data"},
    {"glClipPlanexQEL", 4154, "u32 u64 data"},
};

// The record of a call whose i-th argument is i + 1 (pointers null), made with recordData set:
// a null pointer's cnt is the count 0, its data nothing.
std::vector<uint8_t> numberedPayload(const char* items) {
  moxtest::Payload p;
  p.v<uint32_t>(0);
  std::istringstream in(items);
  int argument = 0;
  for (std::string item; in >> item;) {
    if (item == "cnt") {
      p.v<uint32_t>(0);
      continue;
    }
    if (item == "data") continue;
    const int n = ++argument;
    if (item == "u8")
      p.v<uint8_t>(static_cast<uint8_t>(n));
    else if (item == "i16")
      p.v<int16_t>(static_cast<int16_t>(n));
    else if (item == "u32" || item == "i32" || item == "x32")
      p.v<uint32_t>(static_cast<uint32_t>(n));
    else if (item == "f32")
      p.v<float>(static_cast<float>(n));
    else if (item == "u64")
      p.v<uint64_t>(0);
    else
      ADD_FAILURE() << "unknown item " << item;
  }
  return p.bytes();
}

TEST(ExtFixedFunction, EveryRowIsRefusedWithoutItsExtensionAndRecordedWithoutTheDriverWhenHostCallsAreOff) {
  const SRun run = runProbe({"ff-rows-es3"}, kRecordConfig);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(std::to_string(std::size(kLayouts)), run.app.at("rows"));
  EXPECT_EQ(std::size(kLayouts), extensionRecords(run).size());
  for (const SLayout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    // An OpenGL ES 3.2 context advertises none of these extensions.
    EXPECT_EQ(std::vector<std::string>{moxtest::refusalLine(l.name)}, run.after(l.name, 0));
    // Host calls off: no extension test, no driver call, a record with error 0.
    EXPECT_TRUE(run.after(l.name, 1).empty());
    const auto records = run.records(l.id);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(moxtest::hexBytes(numberedPayload(l.items), " "), moxtest::hexBytes(records[0]->payload, " "));
  }
  // The driver entries of these rows counted no call, and Mesa holds no error from one.
  EXPECT_EQ("0", run.app.at("driver-calls"));
  EXPECT_EQ("0x0", run.app.at("driver-error"));
}

// ---- The vendor's clip planes on the stand-in --------------------------------------------------

TEST(ExtFixedFunction, VendorClipPlanesRecordTheirPlaneAndSetMesas) {
  const SRun run = runProbe({"ff-qel-es1"}, standInConfig(), {{"MOXFAKE_EXT_ADVERTISE", "GL_QEL_user_clip_plane"}});
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ(std::string::npos, run.child.out.find("Unable to record")) << run.child.out;
  checkExpectations(run);
  EXPECT_EQ("1 -2 0.5 8", run.app.at("mesa-plane-2"));
  EXPECT_EQ("0xffff0000 0x30000 0x8000 0x20000", run.app.at("mesa-plane-3"));
  EXPECT_EQ("0x0", run.app.at("qel-error"));
}

// ---- Profile mode: the draw hooks --------------------------------------------------------------

TEST(ExtFixedFunction, DrawTextureCallsRunTheDrawHooksAroundTheCallBrackets) {
  const SRun run = runProbe({"ff-profile-es1"}, kProfileConfig);
  ASSERT_PROBE_RAN(run);
  EXPECT_EQ(
      "PreDrawCall BeginCall:4083 EndCall:4083 PostDrawCall "
      "PreDrawCall BeginCall:4082 EndCall:4082 PostDrawCall "
      "BeginCall:4043 EndCall:4043",
      run.app.at("hooks"));
  EXPECT_FALSE(run.haveTrace);
}

}  // namespace
