// The OpenGL ES 1 part of a late-started trace, on Mesa's OpenGL ES 1.1 in a child process: an
// application that built textures, buffers and client arrays in frames 0 and 1, recorded from
// frame 2 on, and states the probe fills in-process for the OES objects Mesa's tracking does not
// produce. The decoded sequence between the snapshot brackets is compared with tables.
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Es1ArrayData.h"
#include "Es1ProbeRun.h"

using moxtest::ByteCursor;
using moxtest::Payload;
using moxtest::ProbeRun;
using moxtest::TraceRecord;

namespace {

namespace Id = es1test::Id;

namespace ExtId {
#define MOX_EXT(REC, ID, RET, GLNAME, ...) constexpr uint16_t GLNAME = ID;
#include "ext_rows.inc"
}  // namespace ExtId

constexpr uint16_t kBracket = 2, kCreateContext = 1003, kMakeCurrent = 1018;

std::string describe(const std::vector<const TraceRecord*>& records) {
  std::ostringstream out;
  for (const TraceRecord* r : records) out << r->id << ' ';
  return out.str();
}

std::vector<const TraceRecord*> all(const ProbeRun& run) {
  std::vector<const TraceRecord*> out;
  for (const TraceRecord& r : run.trace.records()) out.push_back(&r);
  return out;
}

// An expected id sequence, written as rows of (call id, repeat).
class Sequence {
 public:
  Sequence& add(uint16_t id, unsigned times = 1) {
    m_ids.insert(m_ids.end(), times, id);
    return *this;
  }
  const std::vector<uint16_t>& ids() const { return m_ids; }

 private:
  std::vector<uint16_t> m_ids;
};

// What the application's Mesa context supports, as the probe printed it.
struct SFlags {
  bool mapbuffer, vertexArrays, palette, framebuffers;
};
SFlags flagsOf(const ProbeRun& run) {
  return {run.appNumber("oes-flags", 0) == 1, run.appNumber("oes-flags", 1) == 1, run.appNumber("oes-flags", 2) == 1,
          run.appNumber("oes-flags", 3) == 1};
}

// The records of the context whose eglMakeCurrent is `makeCurrent`: those after it up to the
// next EGL record or bracket.
std::vector<const TraceRecord*> contextRecords(const std::vector<const TraceRecord*>& records, size_t makeCurrent) {
  std::vector<const TraceRecord*> out;
  for (size_t i = makeCurrent + 1; i < records.size() && records[i]->id >= 3000; ++i) out.push_back(records[i]);
  return out;
}

std::vector<uint16_t> idsOf(const std::vector<const TraceRecord*>& records) {
  std::vector<uint16_t> ids;
  for (const TraceRecord* r : records) ids.push_back(r->id);
  return ids;
}

std::vector<const TraceRecord*> withId(const std::vector<const TraceRecord*>& records, uint16_t id) {
  std::vector<const TraceRecord*> out;
  for (const TraceRecord* r : records)
    if (r->id == id) out.push_back(r);
  return out;
}

size_t indexOf(const std::vector<const TraceRecord*>& records, uint16_t id, size_t from = 0) {
  for (size_t i = from; i < records.size(); ++i)
    if (records[i]->id == id) return i;
  return records.size();
}

// The unit loop (GL_TEXTURE_2D on where `texture2D` says), each unit's texture environment, the
// active unit, `capabilities` enables and the alpha test.
void addUnits(Sequence& s, const std::vector<bool>& texture2D, unsigned capabilities = 0) {
  for (bool on : texture2D)
    s.add(Id::glActiveTexture).add(Id::glBindTexture).add(Id::glMultiTexCoord4f).add(on ? Id::glEnable : Id::glDisable);
  for (size_t u = 0; u < texture2D.size(); ++u)
    s.add(Id::glActiveTexture).add(Id::glTexEnvi, 15).add(Id::glTexEnvfv).add(Id::glTexEnvf, 2);
  s.add(Id::glActiveTexture).add(Id::glEnable, capabilities).add(Id::glAlphaFunc);
}
void addAfterBuffers(Sequence& s, unsigned units, unsigned clipPlanes, unsigned lights, bool palette,
                     unsigned paletteStacks) {
  s.add(Id::glBindBuffer, 2).add(Id::glBlendFunc).add(Id::glClearColor).add(Id::glClearDepthf).add(Id::glClearStencil);
  s.add(Id::glClipPlanef, clipPlanes);
  s.add(Id::glColor4f).add(Id::glColorMask).add(Id::glCullFace).add(Id::glDepthFunc).add(Id::glDepthMask);
  s.add(Id::glDepthRangef).add(Id::glFogf, 4).add(Id::glFogfv).add(Id::glFrontFace).add(Id::glHint, 5);
  s.add(Id::glLightModelf).add(Id::glLightModelfv).add(Id::glLightfv, lights * 10);
  s.add(Id::glLineWidth).add(Id::glLogicOp).add(Id::glMaterialfv, 5);
  s.add(Id::glMatrixMode).add(Id::glLoadMatrixf).add(Id::glMatrixMode).add(Id::glLoadMatrixf);
  for (unsigned k = 0; palette && k < paletteStacks; ++k)
    s.add(Id::glMatrixMode).add(ExtId::glCurrentPaletteMatrixOES).add(Id::glLoadMatrixf);
  for (unsigned u = 0; u < units; ++u) s.add(Id::glMatrixMode).add(Id::glActiveTexture).add(Id::glLoadMatrixf);
  s.add(Id::glActiveTexture);
  if (palette) s.add(ExtId::glCurrentPaletteMatrixOES);
  s.add(Id::glMatrixMode).add(Id::glNormal3f).add(Id::glPixelStorei, 2).add(Id::glPointParameterfv, 4);
  s.add(Id::glPointSize).add(Id::glPolygonOffset).add(Id::glSampleCoverage).add(Id::glScissor).add(Id::glShadeModel);
  s.add(Id::glStencilFunc).add(Id::glStencilMask).add(Id::glStencilOp).add(Id::glViewport);
}
// One vertex-array record's pointers: four arrays (and the palette's two), the units' client
// selection with the texture-coordinate arrays set and enabled on them, the six client states
// (GL_VERTEX_ARRAY enabled where `vertexArray` says).
void addPointers(Sequence& s, bool palette, const std::vector<bool>& coordsSet, bool coordsEnabled = false,
                 bool vertexArray = false) {
  s.add(Id::glBindBuffer).add(Id::glColorPointer).add(Id::glBindBuffer).add(Id::glVertexPointer);
  s.add(Id::glBindBuffer).add(Id::glNormalPointer).add(Id::glBindBuffer).add(Id::glPointSizePointerOES);
  if (palette) {
    s.add(Id::glBindBuffer).add(ExtId::glMatrixIndexPointerOES).add(Id::glBindBuffer).add(ExtId::glWeightPointerOES);
  }
  for (bool set : coordsSet) {
    s.add(Id::glClientActiveTexture);
    if (set) s.add(Id::glBindBuffer).add(Id::glTexCoordPointer);
    if (coordsEnabled) s.add(Id::glEnableClientState);
  }
  s.add(Id::glDisableClientState, 2);
  s.add(vertexArray ? Id::glEnableClientState : Id::glDisableClientState);
  s.add(Id::glDisableClientState, palette ? 3 : 1);  // the palette's arrays only with the palette
}

// The application's late-started trace, and the same application passed through.
class Es1LateStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_late = new ProbeRun(es1test::runProbe("late", R"("StartFrame": 2, "EndFrame": 100)"));
    s_passThrough = new ProbeRun(es1test::runProbe("late", "", R"("Enabled": false)"));
  }
  static void TearDownTestSuite() {
    delete s_late;
    delete s_passThrough;
    s_late = s_passThrough = nullptr;
  }
  void SetUp() override {
    ASSERT_PROBE_RAN(*s_late);
    ASSERT_TRUE(s_late->parsed) << s_late->trace.error();
    m_records = all(*s_late);
    ASSERT_GE(m_records.size(), 5u);
    m_close = indexOf(m_records, kBracket, indexOf(m_records, kBracket) + 1);
    ASSERT_LT(m_close, m_records.size());
    m_context = contextRecords(m_records, indexOf(m_records, kMakeCurrent));
  }
  static ProbeRun* s_late;
  static ProbeRun* s_passThrough;
  std::vector<const TraceRecord*> m_records;
  size_t m_close = 0;
  std::vector<const TraceRecord*> m_context;
};
ProbeRun* Es1LateStart::s_late = nullptr;
ProbeRun* Es1LateStart::s_passThrough = nullptr;

TEST_F(Es1LateStart, TheContextIsWrittenInSnapshotOrderAfterItsCreationAndMakeCurrent) {
  ProbeRun& run = *s_late;
  // Between the brackets: the display, then this context's creation and make-current.
  ASSERT_EQ(m_records[1]->id, kBracket);
  EXPECT_EQ(m_records[3]->id, kCreateContext);
  EXPECT_EQ(m_records[4]->id, kMakeCurrent);

  const SFlags flags = flagsOf(run);
  const unsigned clipPlanes = static_cast<unsigned>(run.appNumber("clip-planes"));
  const unsigned lights = static_cast<unsigned>(run.appNumber("lights"));
  ASSERT_EQ(clipPlanes, 8u) << "Mesa's OpenGL ES 1.1 reports more planes than the tracker holds";
  ASSERT_LE(lights, 64u);

  Sequence s;
  s.add(Id::glGenTextures).add(Id::glBindTexture).add(Id::glTexParameteri, 4).add(Id::glTexImage2D);  // 2x2 RGBA
  s.add(Id::glTexImage2D);  // level 1 only: no generation or binding of its own
  s.add(Id::glGenTextures).add(Id::glBindTexture).add(Id::glTexParameteri, 4).add(Id::glCompressedTexImage2D);
  s.add(Id::glGenTextures).add(Id::glBindTexture).add(Id::glTexParameteri, 4).add(Id::glTexImage2D);  // alignment 1
  addUnits(s, {true, false});
  s.add(Id::glBindBuffer).add(Id::glBufferData).add(Id::glBindBuffer).add(Id::glBufferData);
  addAfterBuffers(s, 2, clipPlanes, lights, flags.palette, 1);
  addPointers(s, flags.palette, {true, true}, true, true);
  // Only the default vertex array, still bound: it is not bound again.
  s.add(Id::glBindBuffer, 2);
  s.add(Id::glClientActiveTexture);
  if (flags.framebuffers) s.add(ExtId::glBindFramebufferOES);
  EXPECT_EQ(idsOf(m_context), s.ids()) << describe(m_context);

  // Frame 2's own calls follow the closing bracket.
  ASSERT_LT(m_close + 3, m_records.size());
  EXPECT_EQ(m_records[m_close + 1]->id, Id::glGetError);
  EXPECT_EQ(m_records[m_close + 2]->id, Id::glGetError);
  EXPECT_EQ(m_records[m_close + 3]->id, Id::glGetIntegerv);
  for (size_t i = m_close + 1; i < m_records.size(); ++i) EXPECT_NE(m_records[i]->id, kBracket);
}

TEST_F(Es1LateStart, TexturesCarryTheApplicationsNamesParametersAndImages) {
  ProbeRun& run = *s_late;
  const uint32_t names[4] = {static_cast<uint32_t>(run.appNumber("textures", 0)),
                             static_cast<uint32_t>(run.appNumber("textures", 1)),
                             static_cast<uint32_t>(run.appNumber("textures", 2)),
                             static_cast<uint32_t>(run.appNumber("textures", 3))};
  EXPECT_EQ(run.app["error-after-paletted"], "0x0");
  const auto generated = withId(m_context, Id::glGenTextures);
  ASSERT_EQ(generated.size(), 3u);
  const uint32_t levelZeroNames[3] = {names[0], names[2], names[3]};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Payload().v(0u).v(1).anyPointer().v(1u).v(levelZeroNames[i]).matches(generated[i])) << i;

  // The minifying filter was set before the image, and is read back from the driver with it.
  const auto parameters = withId(m_context, Id::glTexParameteri);
  ASSERT_EQ(parameters.size(), 12u);
  const uint32_t expected[4][2] = {{GL_TEXTURE_MIN_FILTER, GL_NEAREST},
                                   {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                   {GL_TEXTURE_WRAP_S, GL_REPEAT},
                                   {GL_TEXTURE_WRAP_T, GL_REPEAT}};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(expected[i][0]).v(expected[i][1]).matches(parameters[i])) << i;

  const auto images = withId(m_context, Id::glTexImage2D);
  ASSERT_EQ(images.size(), 3u);
  const std::vector<uint8_t> texels = es1data::image(2, 2, 100);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_RGBA).v(2).v(2).v(0).v(GL_RGBA).v(GL_UNSIGNED_BYTE)
                  .anyPointer().v(16u).raw(texels.data(), 16).v(4u).matches(images[0]));
  const std::vector<uint8_t> level1 = es1data::image(1, 1, 7);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(1).v(GL_RGBA).v(1).v(1).v(0).v(GL_RGBA).v(GL_UNSIGNED_BYTE)
                  .anyPointer().v(4u).raw(level1.data(), 4).v(4u).matches(images[1]));
  // Uploaded at alignment 1 while the application has 8 when recording starts: the record has
  // the level's alignment and exactly its 18 bytes, and the application still reads 8.
  std::vector<uint8_t> rgb(18);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(0x40 + i);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_RGB).v(3).v(2).v(0).v(GL_RGB).v(GL_UNSIGNED_BYTE)
                  .anyPointer().v(18u).raw(rgb.data(), 18).v(1u).matches(images[2]));
  EXPECT_EQ(run.app["unpack-alignment"], "8");

  std::vector<uint8_t> paletted(66);
  for (int i = 0; i < 64; ++i) paletted[i] = static_cast<uint8_t>(i * 4);
  paletted[64] = 0x12;
  paletted[65] = 0x3F;
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_PALETTE4_RGBA8_OES).v(2).v(2).v(0).v(66).anyPointer()
                  .v(66u).raw(paletted.data(), 66).matches(nth(withId(m_context, Id::glCompressedTexImage2D), 0)));

  // Per unit: the binding and the creation coordinates (0, 0, 0, 1).
  const auto coords = withId(m_context, Id::glMultiTexCoord4f);
  ASSERT_EQ(coords.size(), 2u);
  for (uint32_t u = 0; u < 2; ++u)
    EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE0 + u).v(0.0f).v(0.0f).v(0.0f).v(1.0f).matches(coords[u])) << u;
  const auto binds = withId(m_context, Id::glBindTexture);
  ASSERT_EQ(binds.size(), 5u);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(names[0]).matches(binds[3]));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0u).matches(binds[4]));
}

TEST_F(Es1LateStart, StateTheApplicationNeverSetHasItsCreationValuesAndClientArraysFollowTheirBuffers) {
  ProbeRun& run = *s_late;
  // Planes past the tracker's six are written with the creation plane, nothing read past it.
  const float zero[4] = {0, 0, 0, 0};
  const auto planes = withId(m_context, Id::glClipPlanef);
  ASSERT_EQ(planes.size(), 8u);
  for (uint32_t j = 0; j < 8; ++j)
    EXPECT_TRUE(Payload().v(0u).v(GL_CLIP_PLANE0 + j).anyPointer().raw(zero, 16).matches(planes[j])) << j;
  const auto lights = withId(m_context, Id::glLightfv);
  ASSERT_EQ(lights.size() % 10, 0u);
  const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
  for (size_t l = 0; l < lights.size() / 10; ++l) {
    const float* diffuse = l == 0 ? white : black;
    EXPECT_TRUE(Payload().v(0u).v(GL_LIGHT0 + static_cast<uint32_t>(l)).v(GL_DIFFUSE).anyPointer().v(4u)
                    .raw(diffuse, 16).matches(lights[l * 10 + 1])) << l;
  }
  // The stencil masks and the point size limit the driver started the context with.
  const uint32_t valueMask = static_cast<uint32_t>(run.appNumber("initial-stencil-masks", 0));
  const uint32_t writeMask = static_cast<uint32_t>(run.appNumber("initial-stencil-masks", 1));
  ASSERT_FALSE(run.app["initial-point-size-max"].empty());
  const float pointSizeMax = std::stof(run.app["initial-point-size-max"]);
  EXPECT_TRUE(Payload().v(0u).v(GL_ALWAYS).v(0).v(valueMask).matches(nth(withId(m_context, Id::glStencilFunc), 0)));
  EXPECT_TRUE(Payload().v(0u).v(writeMask).matches(nth(withId(m_context, Id::glStencilMask), 0)));
  EXPECT_TRUE(Payload().v(0u).v(GL_POINT_SIZE_MAX).anyPointer().v(1u).v(pointSizeMax)
                  .matches(nth(withId(m_context, Id::glPointParameterfv), 1)));
  float identity[16] = {};
  for (int i = 0; i < 16; i += 5) identity[i] = 1.0f;
  const auto matrices = withId(m_context, Id::glLoadMatrixf);
  ASSERT_EQ(matrices.size(), 4u);
  for (const TraceRecord* m : matrices) EXPECT_TRUE(Payload().v(0u).anyPointer().raw(identity, 64).matches(m));
  // The surface's size from the first make-current.
  EXPECT_TRUE(Payload().v(0u).v(0).v(0).v(16).v(16).matches(nth(withId(m_context, Id::glViewport), 0)));

  // Each texture-coordinate pointer after the binding it was set with: client memory on unit 0,
  // the first buffer at offset 8 on unit 1.
  const uint32_t buffer = static_cast<uint32_t>(run.appNumber("buffers", 0));
  const size_t first = indexOf(m_context, Id::glTexCoordPointer);
  // Both units' arrays are enabled after their pointers.
  ASSERT_LT(first + 5, m_context.size());
  EXPECT_TRUE(Payload().v(0u).v(GL_ARRAY_BUFFER).v(0u).matches(m_context[first - 1]));
  EXPECT_TRUE(Payload().v(0u).v(2).v(GL_FLOAT).v(0).v<uint64_t>(run.appNumber("client-coords")).matches(m_context[first]));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_COORD_ARRAY).matches(m_context[first + 1]));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE1).matches(m_context[first + 2]));
  EXPECT_TRUE(Payload().v(0u).v(GL_ARRAY_BUFFER).v(buffer).matches(m_context[first + 3]));
  EXPECT_TRUE(Payload().v(0u).v(2).v(GL_FLOAT).v(16).v<uint64_t>(8).matches(m_context[first + 4]));
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_COORD_ARRAY).matches(m_context[first + 5]));
  // The client active unit is the one the application left active.
  const auto client = withId(m_context, Id::glClientActiveTexture);
  ASSERT_EQ(client.size(), 3u);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE1).matches(client.back()));
  EXPECT_TRUE(Payload().v(0u).v(GL_VERTEX_ARRAY).matches(nth(withId(m_context, Id::glEnableClientState), 2)));
}

TEST_F(Es1LateStart, TheApplicationKeepsItsErrorAndRendersAsWhenPassedThrough) {
  ProbeRun& run = *s_late;
  EXPECT_EQ(run.app["error-frame2"], "0x500");
  EXPECT_EQ(run.app["error-frame2-again"], "0x0");
  ASSERT_PROBE_RAN(*s_passThrough);
  EXPECT_EQ(s_passThrough->app["error-frame2"], "0x500");
  ASSERT_FALSE(run.app["pixels"].empty());
  EXPECT_EQ(run.app["pixels"], s_passThrough->app["pixels"]);
  EXPECT_EQ(run.app["unpack-alignment"], s_passThrough->app["unpack-alignment"]);
}

// States filled in-process for the objects Mesa's tracking does not produce, each written
// between brackets of its own while the whole trace is recorded (so no other snapshot is): first with every OES flag set,
// then without palettes and framebuffers, then twice an upload the driver rejects (the second
// time with an application error pending in the driver), then with no current context.
class Es1SnapshotObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_run = new ProbeRun(es1test::runProbe("snapshot-objects")); }
  static void TearDownTestSuite() {
    delete s_run;
    s_run = nullptr;
  }
  void SetUp() override {
    ASSERT_PROBE_RAN(*s_run);
    ASSERT_TRUE(s_run->parsed) << s_run->trace.error();
    const std::vector<const TraceRecord*> records = all(*s_run);
    // Recorded from the start: every bracket pair is one of the probe's windows.
    size_t open = indexOf(records, kBracket);
    while (open < records.size()) {
      const size_t close = indexOf(records, kBracket, open + 1);
      ASSERT_LT(close, records.size());
      m_windows.emplace_back(records.begin() + static_cast<long>(open) + 1, records.begin() + static_cast<long>(close));
      open = indexOf(records, kBracket, close + 1);
    }
    ASSERT_EQ(m_windows.size(), 5u) << describe(records);
    m_clipPlanes = static_cast<unsigned>(s_run->appNumber("clip-planes"));
    m_lights = static_cast<unsigned>(s_run->appNumber("lights"));
    ASSERT_LE(m_clipPlanes, 64u);
    ASSERT_LE(m_lights, 64u);
  }
  static ProbeRun* s_run;
  std::vector<std::vector<const TraceRecord*>> m_windows;
  unsigned m_clipPlanes = 0, m_lights = 0;
};
ProbeRun* Es1SnapshotObjects::s_run = nullptr;

TEST_F(Es1SnapshotObjects, EveryExtensionWritesMappingPalettesVertexArraysRenderbuffersAndFramebuffers) {
  const std::vector<const TraceRecord*>& w = m_windows[0];
  Sequence s;
  addUnits(s, {false});
  s.add(Id::glBindBuffer).add(Id::glBufferData).add(ExtId::glMapBufferOES);
  // Two palette matrices, the second stack marked unused: one palette stack is written.
  addAfterBuffers(s, 1, m_clipPlanes, m_lights, true, 1);
  addPointers(s, true, {false});  // vertex array 0: no generation or binding
  s.add(ExtId::glGenVertexArraysOES).add(ExtId::glBindVertexArrayOES);
  addPointers(s, true, {false});
  s.add(Id::glBindBuffer, 2).add(ExtId::glBindVertexArrayOES).add(Id::glClientActiveTexture);
  for (int r = 0; r < 2; ++r)
    s.add(ExtId::glGenRenderbuffersOES).add(ExtId::glBindRenderbufferOES).add(ExtId::glRenderbufferStorageOES);
  s.add(ExtId::glGenFramebuffersOES).add(ExtId::glBindFramebufferOES);
  s.add(ExtId::glFramebufferTexture2DOES).add(ExtId::glFramebufferRenderbufferOES);  // no stencil attachment
  s.add(ExtId::glBindFramebufferOES);
  EXPECT_EQ(idsOf(w), s.ids()) << describe(w);

  EXPECT_TRUE(Payload().v<uint64_t>(0).v(0u).v(GL_ARRAY_BUFFER).v(GL_WRITE_ONLY_OES)
                  .matches(nth(withId(w, ExtId::glMapBufferOES), 0)));
  const auto palette = withId(w, ExtId::glCurrentPaletteMatrixOES);
  ASSERT_EQ(palette.size(), 2u);
  EXPECT_TRUE(Payload().v(0u).v(0u).matches(palette[0]));
  EXPECT_TRUE(Payload().v(0u).v(1u).matches(palette[1]));
  const auto weights = withId(w, ExtId::glWeightPointerOES);
  ASSERT_EQ(weights.size(), 2u);
  EXPECT_TRUE(Payload().v(0u).v(2).v(GL_FLOAT).v(0).v<uint64_t>(0).matches(weights[1]));
  EXPECT_TRUE(Payload().v(0u).v(GL_ARRAY_BUFFER).v(6u).matches(w[indexOf(w, ExtId::glWeightPointerOES, indexOf(w, ExtId::glGenVertexArraysOES)) - 1]));

  const auto vaos = withId(w, ExtId::glBindVertexArrayOES);
  ASSERT_EQ(vaos.size(), 2u);
  for (const TraceRecord* r : vaos) EXPECT_TRUE(Payload().v(0u).v(5u).matches(r));
  // The element buffer of the bound vertex array, through its own target.
  const size_t tail = indexOf(w, ExtId::glBindVertexArrayOES, indexOf(w, ExtId::glBindVertexArrayOES) + 1);
  EXPECT_TRUE(Payload().v(0u).v(GL_ELEMENT_ARRAY_BUFFER).v(6u).matches(w[tail - 1]));

  const auto storage = withId(w, ExtId::glRenderbufferStorageOES);
  ASSERT_EQ(storage.size(), 2u);
  EXPECT_TRUE(Payload().v(0u).v(GL_RENDERBUFFER_OES).v(GL_RGBA4_OES).v(8).v(4).matches(storage[0]));
  EXPECT_TRUE(Payload().v(0u).v(GL_RENDERBUFFER_OES).v(GL_DEPTH_COMPONENT16_OES).v(8).v(4).matches(storage[1]));
  EXPECT_TRUE(Payload().v(0u).v(GL_RENDERBUFFER_OES).v(4u).matches(nth(withId(w, ExtId::glBindRenderbufferOES), 1)));
  EXPECT_TRUE(Payload().v(0u).v(GL_FRAMEBUFFER_OES).v(GL_COLOR_ATTACHMENT0_OES).v(GL_TEXTURE_2D).v(9u).v(2)
                  .matches(nth(withId(w, ExtId::glFramebufferTexture2DOES), 0)));
  EXPECT_TRUE(Payload().v(0u).v(GL_FRAMEBUFFER_OES).v(GL_DEPTH_ATTACHMENT_OES).v(GL_RENDERBUFFER_OES).v(4u)
                  .matches(nth(withId(w, ExtId::glFramebufferRenderbufferOES), 0)));
  for (const TraceRecord* r : withId(w, ExtId::glBindFramebufferOES))
    EXPECT_TRUE(Payload().v(0u).v(GL_FRAMEBUFFER_OES).v(7u).matches(r));
}

TEST_F(Es1SnapshotObjects, WithoutPalettesAndFramebuffersTheContextEndsWithTheClientActiveUnit) {
  const std::vector<const TraceRecord*>& w = m_windows[1];
  Sequence s;
  addUnits(s, {false});
  s.add(Id::glBindBuffer).add(Id::glBufferData).add(ExtId::glMapBufferOES);
  addAfterBuffers(s, 1, m_clipPlanes, m_lights, false, 0);
  addPointers(s, false, {false});
  s.add(ExtId::glGenVertexArraysOES).add(ExtId::glBindVertexArrayOES);
  addPointers(s, false, {false});
  s.add(Id::glBindBuffer, 2).add(ExtId::glBindVertexArrayOES).add(Id::glClientActiveTexture);
  EXPECT_EQ(idsOf(w), s.ids()) << describe(w);
  ASSERT_FALSE(w.empty());
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE0).matches(w.back()));
}

TEST_F(Es1SnapshotObjects, APendingApplicationErrorIsKeptAndTheSnapshotsOwnAreDropped) {
  // The level's alignment 3 is refused by the driver while the image is written (the record
  // carries the 4 the driver kept); the application's next glGetError finds nothing.
  const auto images = withId(m_windows[2], Id::glTexImage2D);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(1).v(GL_RGBA).v(2).v(2).v(0).v(GL_RGBA).v(GL_UNSIGNED_BYTE)
                  .v<uint64_t>(0).v(0u).v(4u).matches(images[0]));
  EXPECT_EQ(s_run->app["error-after-rejected"], "0x0");
  // An error already pending in the driver stays the application's, answered once.
  EXPECT_EQ(withId(m_windows[3], Id::glTexImage2D).size(), 2u);
  EXPECT_EQ(s_run->app["error-pending-before"], "0x500");
  EXPECT_EQ(s_run->app["error-pending-again"], "0x0");
}

TEST_F(Es1SnapshotObjects, AnImageLongerThanItsCopyIsWrittenWithZerosNotBytesPastTheCopy) {
  const auto images = withId(m_windows[2], Id::glTexImage2D);
  ASSERT_EQ(images.size(), 2u);
  uint8_t bytes[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(1).v(GL_RGBA).v(2).v(2).v(0).v(GL_RGBA).v(GL_UNSIGNED_BYTE)
                  .anyPointer().v(16u).raw(bytes, 16).v(4u).matches(images[1]));
}

TEST_F(Es1SnapshotObjects, NoCurrentContextWritesNothingAndTheProcessCarriesOn) {
  EXPECT_TRUE(m_windows[4].empty()) << describe(m_windows[4]);
  EXPECT_EQ(s_run->app.count("done"), 1u);
}

TEST(Es1SnapshotMixed, AnOpenGlEs2ErrorPendingWhileTheOpenGlEs1ContextIsWrittenStaysWithItsApplication) {
  ProbeRun run = es1test::runProbe("late-mixed");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // The OpenGL ES 1 context was written while the OpenGL ES 2 one was current.
  const std::vector<const TraceRecord*> records = all(run);
  const size_t current = indexOf(records, kMakeCurrent, indexOf(records, kBracket));
  ASSERT_LT(current, records.size());
  EXPECT_FALSE(contextRecords(records, current).empty()) << describe(records);
  EXPECT_EQ(run.app["es2-error"], "0x500");
  EXPECT_EQ(run.app["es2-error-again"], "0x0");
}

TEST(Es1SnapshotShared, SharedTexturesAreWrittenOncePerContextAfterItsMakeCurrent) {
  ProbeRun run = es1test::runProbe("late-shared", R"("StartFrame": 2, "EndFrame": 100)");
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  ASSERT_EQ(run.app["second-current"], "1");
  const std::vector<const TraceRecord*> records = all(run);
  const size_t open = indexOf(records, kBracket);
  const size_t close = indexOf(records, kBracket, open + 1);
  ASSERT_LT(close, records.size());
  const uint32_t texture = static_cast<uint32_t>(run.appNumber("shared-texture"));
  const std::vector<uint8_t> texels = es1data::image(2, 2, 30);

  // Both contexts: creation, make-current, then the group's texture with its image.
  std::vector<uint64_t> contexts;
  for (size_t i = open; i < close; ++i) {
    if (records[i]->id != kCreateContext) continue;
    ASSERT_LT(i + 1, close);
    ASSERT_EQ(records[i + 1]->id, kMakeCurrent);
    ByteCursor created(records[i]->payload);
    created.u32();
    contexts.push_back(created.u64());
    const std::vector<const TraceRecord*> own = contextRecords(records, i + 1);
    const auto generated = withId(own, Id::glGenTextures);
    ASSERT_EQ(generated.size(), 1u) << describe(own);
    EXPECT_EQ(own[0]->id, Id::glGenTextures);
    EXPECT_TRUE(Payload().v(0u).v(1).anyPointer().v(1u).v(texture).matches(generated[0]));
    EXPECT_TRUE(Payload().v(0u).v(GL_TEXTURE_2D).v(0).v(GL_RGBA).v(2).v(2).v(0).v(GL_RGBA).v(GL_UNSIGNED_BYTE)
                    .anyPointer().v(16u).raw(texels.data(), 16).v(4u).matches(nth(withId(own, Id::glTexImage2D), 0)));
  }
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_NE(contexts[0], contexts[1]);
  EXPECT_EQ(run.appNumber("contexts", 0) + run.appNumber("contexts", 1), contexts[0] + contexts[1]);
}

}  // namespace
