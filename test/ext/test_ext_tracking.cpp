// The extension calls that keep the state trackers current, on Mesa and on the extension stand-in:
// ext_track_probe drives them in a child process, first before the frame window (tracked, not
// recorded), then inside it (recorded), then with host calling off as a state snapshot calls them;
// it prints the trackers it reads in-process. Records are read back by the project's reader.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ExpectedPayload.h"
#include "ExtProbeRun.h"

using moxtest::Payload;
using moxtest::runProbe;
using moxtest::SRun;
using moxtest::TraceRecord;

namespace {

using Env = std::map<std::string, std::string>;

const char kMesaConfig[] = R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace", "StartFrame": 1000},
                                     "Host": {"Es1LibraryPath": "libGLESv1_CM.so.1"}}})";

std::string standInConfig() {
  return std::string(R"({"*": {"Tracing": {"OutputFilename": "t.moxtrace", "StartFrame": 1000}, "Host": {)") +
         R"("EglLibraryPath": ")" + MOXFAKE_EXT_EGL + R"(", "Es1LibraryPath": ")" + MOXFAKE_EXT_GLES1 +
         R"(", "Es2LibraryPath": ")" + MOXFAKE_EXT_GLES2 + R"("}}})";
}

uint64_t pointer(const std::string& hex) { return std::stoull(hex, nullptr, 16); }

// The first word of an "app KEY VALUE" value, as a pointer.
uint64_t pointerAt(const SRun& run, const std::string& key, size_t word = 0) {
  std::string v = run.app.at(key);
  for (size_t i = 0; i < word; ++i) v = v.substr(v.find(' ') + 1);
  return pointer(v.substr(0, v.find(' ')));
}

const TraceRecord* last(const SRun& run, uint16_t id) {
  const auto all = run.records(id);
  return all.empty() ? nullptr : all.back();
}

std::vector<uint8_t> repeated(uint8_t value, size_t n) { return std::vector<uint8_t>(n, value); }

struct SExpected {
  uint16_t id;
  Payload payload;
};

// The records of the calls a snapshot makes with host calling off: error 0 and the arguments; a
// generator records n = 1, the name's address, count 1 and the name.
void expectSnapshotRecords(const SRun& run, const std::vector<SExpected>& expected) {
  for (const SExpected& e : expected) {
    SCOPED_TRACE(e.id);
    EXPECT_TRUE(e.payload.matches(last(run, e.id)));
  }
  EXPECT_EQ("0x0", run.app.at("snapshot-map"));
}

// ---- OpenGL ES 1 on Mesa ------------------------------------------------------------------------

TEST(ExtTracking, OpenGLES1ObjectsTexturesImagesAndMappingsReachTheTracker) {
  const SRun run = runProbe({"es1"}, kMesaConfig);
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  ASSERT_EQ("rb 1 2 fb 1 texture 1", run.app.at("names"));
  // Records made present by gen, filled by storage (the rejected one changed nothing) and by the
  // attachments of the framebuffer Mesa reports bound; the binding, 0 included, kept; no record 0.
  EXPECT_EQ("rb 1:1:0:0:0x0 2:2:0:0:0x0 fb binding 0", run.app.at("generated"));
  const std::string storage = "rb 1:1:16:8:0x8058 2:2:16:8:0x81a5";
  EXPECT_EQ(storage + " fb 1:1:1:0x1702:0:2:0x8d41:0:0:0x0:0 binding 1", run.app.at("attached"));
  EXPECT_EQ(storage + " fb 1:1:1:0x1702:0:2:0x8d41:0:0:0x0:0 binding 0", run.app.at("unbound"));
  EXPECT_EQ(run.app.at("unbound"), run.app.at("rejected-delete"));
  EXPECT_EQ("rb 1:1:16:8:0x8058 fb binding 0", run.app.at("deleted"));

  // Level 0 of an unseen texture: the defaults, the filter set, the mipmap mark kept by a later
  // 0, a rejected scalar form not tracked, the rejected crop rectangle tracked.
  EXPECT_EQ("0x2601 0x2601 0x2901 0x2901 mipmap 1 crop 1 2 3 4", run.app.at("texture"));
  EXPECT_EQ("0x2702 0x2601 0x2901 0x2901 mipmap 1 crop 0 0 0 0", run.app.at("mipmapped"));

  // The image of the 2D texture on the tracker's active unit; another target keyed 0. Mesa
  // rejects a null image, so that call changes nothing.
  const std::string image = run.app.at("image").substr(0, run.app.at("image").find(' '));
  EXPECT_EQ(image + " texture 5 entry " + image, run.app.at("image"));
  EXPECT_EQ("5", run.app.at("image-keys"));
  EXPECT_EQ("5", run.app.at("image-keys-after-null"));
  EXPECT_EQ("0 5", run.app.at("image-keys-external"));

  // Before the frame window: no record, the buffer record of the buffer Mesa reports bound marked
  // mapped, then holding the written bytes (all of them, then the 32 at offset 64).
  EXPECT_EQ("size 0 mapped 1 access 0x88b9 bytes", run.app.at("mapped"));
  EXPECT_EQ("size 256 mapped 0 access 0x0 bytes 7*256", run.app.at("unmapped"));
  EXPECT_EQ("size 256 mapped 0 access 0x0 bytes 7*64 9*32 7*160", run.app.at("range-unmapped"));

  // Inside the window: the element array buffer's shadow, whose block another record shared, and
  // the element-buffer list follow the mapping; the other record keeps the old bytes.
  EXPECT_EQ("size 256 mapped 0 access 0x0 bytes 5*256", run.app.at("element"));
  EXPECT_EQ("size 256 mapped 0 access 0x0 bytes 3*256", run.app.at("sharer"));
  EXPECT_EQ("256 5", run.app.at("element-list"));
  const auto unmaps = run.records(4005);
  ASSERT_EQ(2u, unmaps.size());
  Payload element;
  element.v<uint32_t>(0).v<uint8_t>(1).v<uint32_t>(0x8893).anyPointer().v<uint32_t>(256).raw(repeated(5, 256).data(), 256);
  EXPECT_TRUE(element.matches(unmaps[0]));

  const uint64_t names = pointerAt(run, "recorded-names");
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<int32_t>(2).v(names).v<uint32_t>(2).v<uint32_t>(3).v<uint32_t>(4).matches(
      run.records(4018).at(0)));
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint32_t>(0x8D40).v<uint32_t>(0).matches(run.records(4022).at(0)));
  // A getter's value only after a successful call.
  const uint64_t width = pointerAt(run, "width-at");
  const auto getters = run.records(4020);
  ASSERT_EQ(2u, getters.size());
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint32_t>(0x8D41).v<uint32_t>(0x8D42).v(width).v<uint32_t>(1).v<int32_t>(16).matches(
      getters[0]));
  EXPECT_TRUE(
      Payload().v<uint32_t>(0x500).v<uint32_t>(0x8D41).v<uint32_t>(0x1234).v(width).v<uint32_t>(0).matches(getters[1]));
  EXPECT_TRUE(Payload()
                  .v<uint32_t>(0)
                  .v<uint32_t>(0x0DE1)
                  .v<uint32_t>(0x8B9D)
                  .v(pointerAt(run, "crop-at"))
                  .v<uint32_t>(4)
                  .v<int32_t>(1)
                  .v<int32_t>(2)
                  .v<int32_t>(3)
                  .v<int32_t>(4)
                  .matches(last(run, 4079)));
  EXPECT_TRUE(Payload()
                  .v<uint32_t>(0)
                  .v<uint32_t>(0x8892)
                  .v<uint32_t>(0x88BD)
                  .v(pointerAt(run, "pointer-at"))
                  .v<uint32_t>(1)
                  .v(pointerAt(run, "pointer-at", 2))
                  .matches(last(run, 4006)));
  // glQueryMatrixxOES: Mesa's status and both matrices.
  const TraceRecord* query = last(run, 4137);
  ASSERT_TRUE(query);
  ASSERT_EQ(4u + 4 + 2 * (8 + 4 + 64), query->payload.size());
  EXPECT_EQ("0 32768 2", run.app.at("query-matrix"));
  moxtest::ByteCursor c(query->payload);
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(0u, c.u32());
  c.u64();
  EXPECT_EQ(1u, c.u32());
  c.skip(48);
  EXPECT_EQ(32768u, c.u32());

  // Driven as the snapshot drives them: records only; Mesa and the tracker unchanged.
  EXPECT_EQ(run.app.at("snapshot-before"), run.app.at("snapshot-after"));
  const uint64_t at = pointerAt(run, "snapshot-name-at");
  auto gen = [at] { return Payload().v<uint32_t>(0).v<int32_t>(1).v(at).v<uint32_t>(1).v<uint32_t>(41); };
  expectSnapshotRecords(
      run, {{4018, gen()},
            {4016, Payload().v<uint32_t>(0).v<uint32_t>(0x8D41).v<uint32_t>(41)},
            {4019, Payload().v<uint32_t>(0).v<uint32_t>(0x8D41).v<uint32_t>(0x8058).v<int32_t>(16).v<int32_t>(8)},
            {4024, gen()},
            {4022, Payload().v<uint32_t>(0).v<uint32_t>(0x8D40).v<uint32_t>(41)},
            {4026, Payload().v<uint32_t>(0).v<uint32_t>(0x8D40).v<uint32_t>(0x8CE0).v<uint32_t>(0x0DE1).v<uint32_t>(42).v<int32_t>(0)},
            {4027, Payload().v<uint32_t>(0).v<uint32_t>(0x8D40).v<uint32_t>(0x8D00).v<uint32_t>(0x8D41).v<uint32_t>(41)},
            {4004, Payload().v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0x8892).v<uint32_t>(0x88B9)},
            {4009, gen()},
            {4007, Payload().v<uint32_t>(0).v<uint32_t>(41)},
            {4011, Payload().v<uint32_t>(0).v<uint32_t>(3)},
            {4013, Payload().v<uint32_t>(0).v<int32_t>(2).v<uint32_t>(0x1401).v<int32_t>(4).v<uint64_t>(16)},
            {4014, Payload().v<uint32_t>(0).v<int32_t>(2).v<uint32_t>(0x1406).v<int32_t>(8).v<uint64_t>(32)}});
  EXPECT_EQ(std::string::npos, run.child.out.find("Unable to record")) << run.child.out;
  EXPECT_EQ(std::string::npos, run.child.out.find("Failed to retrieve")) << run.child.out;
}

// ---- Palette pointers on the stand-in -----------------------------------------------------------

TEST(ExtTracking, PalettePointersReachTheClientArrayHandlerAndTheVertexArrayRecordAndPaletteMatricesTheirStacks) {
  const SRun run = runProbe({"palette-es1"}, standInConfig(), Env{{"MOXFAKE_EXT_ADVERTISE", "GL_OES_matrix_palette"}});
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  // Slot 4 and 5 of the handler and the record of vertex array 0: size, type, stride, pointer and
  // the array buffer Mesa reports bound; a driver error or recordData clear leaves both alone.
  EXPECT_EQ("1", run.app.at("buffer"));
  EXPECT_EQ("slot 3 0x1401 0 0x40 1 vao 3 0x1401 0 0x40 1", run.app.at("index"));
  const std::string weight = "slot 2 0x1406 8 0x80 0 vao 2 0x1406 8 0x80 0";
  EXPECT_EQ(weight, run.app.at("weight"));
  EXPECT_EQ(weight, run.app.at("weight-after-error"));
  EXPECT_EQ(weight, run.app.at("weight-without-data"));
  EXPECT_EQ("3 2 1 2 3 texture 0.5", run.app.at("palette"));
  const auto records = run.records(4013);
  ASSERT_EQ(1u, records.size());
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<int32_t>(3).v<uint32_t>(0x1401).v<int32_t>(0).v<uint64_t>(0x40).matches(
      records[0]));
  EXPECT_EQ(24u, records[0]->payload.size());
}

// ---- OpenGL ES 3 (Mesa's configuration) and OpenGL ES 2 (the stand-in's ES2-only one) -----------

TEST(ExtTracking, QueriesStorageAttachmentsDrawBuffersImagesAndMappingsOfOpenGLES2And3) {
  const Env base{{"MOXFAKE_EXT_ADVERTISE", "GL_EXT_multisampled_render_to_texture GL_QEL_multisampled_render_to_texture"}};
  Env es2 = base;
  es2["MOXFAKE_EGL_ES2_ONLY"] = "1";
  for (const auto& scenario : std::vector<std::pair<const char*, Env>>{{"objects-es3", base}, {"objects-es2", es2}}) {
    SCOPED_TRACE(scenario.first);
    const SRun run = runProbe({scenario.first}, standInConfig(), scenario.second);
    ASSERT_PROBE_RAN(run);
    ASSERT_TRUE(run.parsed) << run.trace.error();
    // Query records and the active query of the target; a rejected begin changes nothing, a
    // deleted query's record goes.
    ASSERT_EQ("1 2", run.app.at("query-names"));
    EXPECT_EQ("queries 1:1 2:2 active 0x8c2f:1", run.app.at("begun"));
    EXPECT_EQ("queries 1:1 2:2 active 0x8c2f:0", run.app.at("ended"));
    EXPECT_EQ("queries 2:2 active 0x8c2f:0", run.app.at("deleted"));
    // The renderbuffer bound through the library takes size and format; a rejected call none.
    EXPECT_EQ("1 1 64 32 0x8058", run.app.at("storage"));
    EXPECT_EQ("64 32", run.app.at("storage-after-error"));
    // Colour attachment 3 of a one-attachment framebuffer grows the array to four.
    EXPECT_EQ("colours 1 1:0x1702:0:0x0 draw-buffers", run.app.at("one-attachment"));
    const std::string four = "colours 4 1:0x1702:0:0x0 0:0x0:0:0x0 0:0x0:0:0x0 2:0x1702:0:0x0";
    EXPECT_EQ(four + " draw-buffers", run.app.at("four-attachments"));
    // Vertex array records; record 0 stays.
    EXPECT_EQ("1 2", run.app.at("vertex-array-names"));
    EXPECT_EQ("0 1 2", run.app.at("vertex-arrays"));
    EXPECT_EQ("0 2", run.app.at("vertex-arrays-after-delete"));
    // The bound texture's image; inside the window (recordData alone) still tracked.
    const std::string image = run.app.at("image").substr(0, run.app.at("image").find(' '));
    EXPECT_EQ(image + " texture 4 entry " + image, run.app.at("image"));
    EXPECT_EQ("4", run.app.at("image-keys-after-null"));
    EXPECT_EQ("4 5", run.app.at("image-keys-in-window"));
    // Mapping state and shadow before the window, the whole buffer then a range of it.
    EXPECT_EQ("size 256 mapped 1 access 0x88b9 bytes 1*256", run.app.at("mapped"));
    EXPECT_EQ("size 256 mapped 0 access 0x0 bytes 7*256", run.app.at("unmapped"));
    EXPECT_EQ("size 256 mapped 0 access 0x0 bytes 7*64 9*32 7*160", run.app.at("range-unmapped"));
    // Inside the window: the draw-buffer list of the bound framebuffer (none for the default
    // one), the element array buffer's shadow with a private block.
    EXPECT_EQ(four + " draw-buffers 0x8ce0 0x8ce1", run.app.at("draw-buffers"));
    EXPECT_EQ("1 1", run.app.at("default-draw-buffers"));
    EXPECT_EQ("size 256 mapped 0 access 0x0 bytes 5*256", run.app.at("element"));
    EXPECT_EQ("size 256 mapped 0 access 0x0 bytes 3*256", run.app.at("sharer"));

    const auto drawBuffers = run.records(4240);
    ASSERT_EQ(2u, drawBuffers.size());
    EXPECT_TRUE(Payload()
                    .v<uint32_t>(0)
                    .v<int32_t>(2)
                    .v(pointerAt(run, "list-at"))
                    .v<uint32_t>(2)
                    .v<uint32_t>(0x8CE0)
                    .v<uint32_t>(0x8CE1)
                    .matches(drawBuffers[0]));
    const auto unmaps = run.records(4005);
    ASSERT_EQ(1u, unmaps.size());
    Payload element;
    element.v<uint32_t>(0).v<uint8_t>(1).v<uint32_t>(0x8893).anyPointer().v<uint32_t>(256).raw(repeated(5, 256).data(),
                                                                                                   256);
    EXPECT_TRUE(element.matches(unmaps[0]));
    EXPECT_TRUE(Payload()
                    .v<uint32_t>(0)
                    .v<int32_t>(2)
                    .v(pointerAt(run, "recorded-queries"))
                    .v<uint32_t>(2)
                    .v<uint32_t>(3)
                    .v<uint32_t>(4)
                    .matches(run.records(4197).at(0)));

    // As the OpenGL ES 2+ snapshot drives them.
    EXPECT_EQ("1", run.app.at("snapshot-unchanged"));
    const uint64_t at = pointerAt(run, "snapshot-name-at");
    auto gen = [at] { return Payload().v<uint32_t>(0).v<int32_t>(1).v(at).v<uint32_t>(1).v<uint32_t>(41); };
    expectSnapshotRecords(run, {{4197, gen()},
                                {4200, Payload().v<uint32_t>(0).v<uint32_t>(0x8C2F).v<uint32_t>(41)},
                                {4004, Payload().v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0x8892).v<uint32_t>(0x88B9)},
                                {4009, gen()},
                                {4007, Payload().v<uint32_t>(0).v<uint32_t>(41)}});
    EXPECT_EQ(std::string::npos, run.child.out.find("Unable to record")) << run.child.out;
    EXPECT_EQ(std::string::npos, run.child.out.find("Failed to retrieve")) << run.child.out;
  }
}

// ---- A tracker of the other API -----------------------------------------------------------------

TEST(ExtTracking, GenerateMipmapInAnOpenGLES3ContextFindsNoOpenGLES1Tracker) {
  const SRun run =
      runProbe({"mipmap-es3"}, standInConfig(), Env{{"MOXFAKE_EXT_ADVERTISE", "GL_OES_framebuffer_object"}});
  ASSERT_PROBE_RAN(run);
  ASSERT_TRUE(run.parsed) << run.trace.error();
  EXPECT_EQ((std::vector<std::string>{"Failed to retrieve the OpenGL ES 1 state (we may crash)",
                                      "This can occur if the current context was created without a valid context "
                                      "version"}),
            run.after("glGenerateMipmapOES"));
  // Inside the window the call is recorded as usual.
  const auto records = run.records(4029);
  ASSERT_EQ(1u, records.size());
  EXPECT_TRUE(Payload().v<uint32_t>(0).v<uint32_t>(0x0DE1).matches(records[0]));
}

}  // namespace
