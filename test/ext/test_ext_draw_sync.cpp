// The extension draws, the discard and mapped-range calls, and the ANGLE and APPLE blit, instancing,
// copy, resolve and sync recorders, in one process: the draws, discard and mapped range on Mesa
// itself, the ANGLE and APPLE calls on the extension stand-in, which forwards them to Mesa's core
// calls. Core calls the tests make to set things up go straight to the driver unless the shadow
// state must follow them (client arrays through the gles:: and Es1Entry:: entries).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ExtInProcess.h"
#include "FakeTranslatedSource.h"
#include "trace/gles1/Es1Entry.h"
#include "trace/gles2/Entry.h"
#include "trace/egl/Tracker.h"

using exttest::address;
using exttest::CContexts;
using exttest::clearJournal;
using exttest::journal;
using exttest::recorded;
using exttest::SCalls;
using glestest::GuardedBytes;
using moxtest::ByteCursor;
using moxtest::Payload;
using moxtest::TraceRecord;

namespace {

// The raw literal stops just after an opening quote; the library path follows, and the last string
// closes the quote. The additions run from left to right, starting from the string
// standInEs2Host() returns.
[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(
    MOXFAKE_EXT_EGL, exttest::standInEs2Host() + R"(, "Es1LibraryPath": ")" + MOXFAKE_EXT_GLES1 + "\"");

// The ids by which recorded() picks the records of one call from whatever the lambda recorded. A
// wrong id shows up as a failed count of records.
constexpr uint16_t kDiscard = 4001;
constexpr uint16_t kMultiDrawElements = 4002;
constexpr uint16_t kMultiDrawArrays = 4003;
constexpr uint16_t kBlit = 4102;
constexpr uint16_t kResolve = 4105;
constexpr uint16_t kCopyLevels = 4155;
constexpr uint16_t kFenceSync = 4156;
constexpr uint16_t kIsSync = 4157;
constexpr uint16_t kDeleteSync = 4158;
constexpr uint16_t kClientWaitSync = 4159;
constexpr uint16_t kWaitSync = 4160;
constexpr uint16_t kGetInteger64v = 4161;
constexpr uint16_t kGetSynciv = 4162;
constexpr uint16_t kMapBufferRange = 4163;
constexpr uint16_t kFlushMappedRange = 4164;
constexpr uint16_t kTexture2DMultisample = 4166;
constexpr uint16_t kDrawArraysInstanced = 4188;
constexpr uint16_t kDrawElementsInstanced = 4189;
constexpr uint16_t kDivisor = 4190;
constexpr uint16_t kTranslatedSource = 4191;

// The pieces are joined into one space-separated list, so each piece but the last must end in a
// space or two names would run together.
const char kAdvertised[] =
    "GL_ANGLE_framebuffer_blit GL_ANGLE_instanced_arrays GL_ANGLE_translated_shader_source "
    "GL_APPLE_copy_texture_levels GL_APPLE_framebuffer_multisample GL_APPLE_sync "
    "GL_EXT_multisampled_render_to_texture";

// A fatal assertion here leaves this function only; the caller carries on and the test is marked
// as failed.
void advertise(const char* names) {
  auto set = egltest::FakeControl<MoxFakeExtNamesFn>(MOXFAKE_EXT, "moxfake_ext_advertise");
  ASSERT_NE(nullptr, set);
  set(names);
}

// Built at the first use inside a test and shared from then on, so each test undoes the driver
// state that would disturb a later one.
CContexts& contexts() {
  static CContexts c(MOXFAKE_EXT_EGL);
  return c;
}

// The OpenGL ES 3.2 (5) or OpenGL ES 1.1 (1) context, whose extension flags were read with the
// stand-in's extensions advertised.
void use(unsigned api) {
  // This must come before the context is made current, because that is when its extension flags
  // are read. The other order could leave a flag clear for the rest of the run.
  advertise(kAdvertised);
  ASSERT_TRUE(contexts().use(api));
  ASSERT_EQ(api, CContexts::currentApi());
}


// Reads the 16 by 16 surface, or whatever framebuffer is bound for reading. A channel of pixel (x,
// y) lies at (y * 16 + x) * 4 + channel, with row 0 at the bottom. The zero fill gives a failed
// read a fixed result.
std::vector<uint8_t> pixels(unsigned api) {
  std::vector<uint8_t> p(16 * 16 * 4, 0);
  if (api == 1) {
    Es1Host()->glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  } else {
    PPHost()->glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  }
  return p;
}
// Clears to opaque black in the framebuffer bound for drawing. The colour channels start at 0,
// which the additive blending test relies on.
void clear(unsigned api) {
  if (api == 1) {
    Es1Host()->glClearColor(0, 0, 0, 1);
    Es1Host()->glClear(GL_COLOR_BUFFER_BIT);
  } else {
    PPHost()->glClearColor(0, 0, 0, 1);
    PPHost()->glClear(GL_COLOR_BUFFER_BIT);
  }
}

// The pixels a draw made straight on the driver gives, from a cleared surface.
std::vector<uint8_t> drawnBy(unsigned api, const std::function<void()>& draw) {
  // The tests also pass a recorded call as `draw`. Both images then start from the same black
  // surface, so comparing them shows whether recording changed the drawing.
  clear(api);
  draw();
  return pixels(api);
}

// Elements of an interleaved array packed tightly: `element` bytes of each `stride`, for
// vertices 0 .. n-1.
std::vector<uint8_t> packed(const void* base, size_t stride, size_t element, size_t n) {
  // Vertex i starts at i * stride. With 20-byte vertices, 8-byte positions and n = 6, this gives
  // 48 bytes, taken from offsets 0, 20, 40 and so on. Of the last vertex just the element is read,
  // not a whole stride.
  std::vector<uint8_t> out;
  const uint8_t* p = static_cast<const uint8_t*>(base);
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), p + i * stride, p + i * stride + element);
  return out;
}

// The attribute block of a capture that packed a copy (its address is the recorder's own).
Payload& packedBlock(Payload& p, uint32_t index, const std::vector<uint8_t>& bytes) {
  // A block is the slot index, a 64-bit pointer, a byte count and the bytes. The recorder's
  // address can't be known beforehand, so any pointer is accepted, and payloads with such a block
  // must be compared with matches() instead of bytes(). An empty block has pointer 0.
  p.v(index);
  if (bytes.empty()) {
    p.v<uint64_t>(0);
  } else {
    p.anyPointer();
  }
  return p.v(static_cast<uint32_t>(bytes.size())).raw(bytes.data(), bytes.size());
}

// ---- OpenGL ES 3: multi-draw with client arrays, discard, mapped range ----------------------

struct SVertex {
  // Five floats without padding: the stride is 20 bytes, with the position at offset 0 and the
  // colour at offset 8. The two blue spares in the array below make a capture of more than six
  // vertices show up in the payload.
  float x, y;
  float r, g, b;
};
// Two triangles, the left half red and the right half green, and two spare vertices.
const SVertex kVertices[8] = {
    {-1, -1, 1, 0, 0}, {0, -1, 1, 0, 0}, {-1, 1, 1, 0, 0},  {0, -1, 0, 1, 0},
    {1, -1, 0, 1, 0},  {0, 1, 0, 1, 0},  {0.5f, 0.5f, 0, 0, 1}, {0.5f, 0.5f, 0, 0, 1},
};

// The fixed locations 0 and 1 are the attribute slots that SetUp fills and the record's blocks
// name.
const char* const kVertexShader =
    "#version 300 es\nlayout(location = 0) in vec2 pos;\nlayout(location = 1) in vec3 colour;\nout vec3 c;\n"
    "void main() { c = colour; gl_Position = vec4(pos, 0.0, 1.0); }\n";
const char* const kFragmentShader =
    "#version 300 es\nprecision mediump float;\nin vec3 c;\nout vec4 o;\nvoid main() { o = vec4(c, 1.0); }\n";

// Leaves the context ready to draw kVertices from client memory, so each test adds just its draw
// and the expected payload.
class Es3Draws : public ::testing::Test {
 protected:
  void SetUp() override {
    use(5);
    // Linked in the current context, so it has to follow use(5).
    m_program = exttest::linkedProgram({{GL_VERTEX_SHADER, kVertexShader}, {GL_FRAGMENT_SHADER, kFragmentShader}},
                                       false);
    PPHost()->glUseProgram(m_program);
    PPHost()->glViewport(0, 0, 16, 16);
    // Through the entry functions, so that the shadow state knows the client arrays.
    gles::bindBuffer(GL_ARRAY_BUFFER, 0);
    // With no array buffer bound, the pointers set next are client addresses and not buffer
    // offsets; with no element buffer, the same holds for the index pointers the tests pass.
    gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(SVertex), &kVertices[0].x);
    gles::vertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(SVertex), &kVertices[0].r);
    gles::enableVertexAttribArray(0);
    gles::enableVertexAttribArray(1);
  }
  void TearDown() override {
    // The context outlives the test. An array left enabled would be picked up by the next draw
    // that captures client arrays.
    gles::disableVertexAttribArray(0);
    gles::disableVertexAttribArray(1);
    // Deleting a program that is still in use is put off by the driver, so it is released first.
    PPHost()->glUseProgram(0);
    PPHost()->glDeleteProgram(m_program);
  }
  // The two attribute blocks of n vertices.
  static Payload& attributes(Payload& p, size_t n) {
    // For n = 6 this gives 48 bytes of positions (8 per vertex) in slot 0 and 72 bytes of colours
    // (12 per vertex) in slot 1.
    packedBlock(p, 0, packed(&kVertices[0].x, sizeof(SVertex), 8, n));
    return packedBlock(p, 1, packed(&kVertices[0].r, sizeof(SVertex), 12, n));
  }

  // Zero until SetUp has linked a program; deleting program 0 does nothing.
  GLuint m_program = 0;
};

TEST_F(Es3Draws, MultiDrawArraysCarriesTheCountsAndThePackedVerticesAndDrawsAsMesaDoes) {
  const GLint first[2] = {0, 3};
  const GLsizei count[2] = {3, 3};
  // The reference image comes from the driver's own entry, without the recorder.
  const std::vector<uint8_t> direct =
      drawnBy(5, [&] { ExtHost()->glMultiDrawArraysEXT(GL_TRIANGLES, first, count, 2); });
  SCalls got;
  EXPECT_EQ(direct, drawnBy(5, [&] {
              got = recorded(kMultiDrawArrays, [&] { ext::MultiDrawArraysEXT(GL_TRIANGLES, first, count, 2); });
            }));
  // Both halves drawn: red at the left, green at the right.
  EXPECT_EQ(255, direct[(8 * 16 + 2) * 4 + 0]);
  // Row 8, column 9 is byte (8 * 16 + 9) * 4 + 1 = 549, the green channel. Its centre lies near x
  // = 0.19, y = 0.06, inside the right triangle, whose slanted edge is near x = 0.47 at that
  // height.
  EXPECT_EQ(255, direct[(8 * 16 + 9) * 4 + 1]);
  ASSERT_EQ(1u, got.records.size());
  Payload expected;
  // Each array stands as address, element count and bytes: two 32-bit values, so 8 bytes. The draw
  // count follows the second array.
  expected.v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v(address(first)).v<uint32_t>(2).raw(first, 8);
  expected.v(address(count)).v<uint32_t>(2).raw(count, 8).v<int32_t>(2);
  attributes(expected, 6);  // up to the largest first + count
  // matches() is needed because the attribute blocks hold addresses of the recorder's own copies.
  EXPECT_TRUE(expected.matches(&got.records[0]));
}

TEST_F(Es3Draws, MultiDrawElementsCarriesTheIndicesOfEachDrawAndTheVerticesTheyReach) {
  const GLushort left[3] = {0, 1, 2};
  const GLushort right[3] = {3, 4, 5};
  // Two separate client lists, so the recorder has to follow each pointer, and the draw needs both
  // to give the reference image.
  const void* indices[2] = {left, right};
  const GLsizei count[2] = {3, 3};
  const std::vector<uint8_t> direct =
      drawnBy(5, [&] { ExtHost()->glMultiDrawElementsEXT(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices, 2); });
  SCalls client;
  EXPECT_EQ(direct, drawnBy(5, [&] {
              client = recorded(kMultiDrawElements, [&] {
                ext::MultiDrawElementsEXT(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices, 2);
              });
            }));
  ASSERT_EQ(1u, client.records.size());
  Payload expected;
  expected.v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v(address(count)).v<uint32_t>(2).raw(count, 8);
  expected.v<uint32_t>(GL_UNSIGNED_SHORT).v<int32_t>(2);
  // Each list stands as its address, a size of 6 bytes (three 16-bit indices), the bytes, and then
  // the pointer value again.
  for (const GLushort* list : {left, right}) expected.v(address(list)).v<uint32_t>(6).raw(list, 6).v(address(list));
  expected.v(address(indices));
  // The largest index over both lists is 5, so vertices 0 to 5 are captured: six of them.
  attributes(expected, 6);
  EXPECT_TRUE(expected.matches(&client.records[0]));

  // Indices in a bound element-array buffer: the largest one, found in the buffer's shadow copy,
  // sets the vertices captured (five here); the index blocks stand as offsets.
  const GLushort inBuffer[6] = {0, 1, 2, 1, 2, 4};
  GLuint buffer = 0;
  // The buffer is made and filled through the gles:: entries. A direct driver call would leave the
  // shadow copy without the indices the recorder looks up.
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  gles::bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof inBuffer, inBuffer, GL_STATIC_DRAW);
  // The second draw starts after three 16-bit indices, at byte 6. The two draws use 0, 1, 2 and 1,
  // 2, 4, so the largest index is 4 and vertices 0 to 4 are needed.
  const void* offsets[2] = {nullptr, reinterpret_cast<const void*>(uintptr_t{6})};
  const SCalls bound = recorded(kMultiDrawElements, [&] {
    ext::MultiDrawElementsEXT(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, offsets, 2);
  });
  // Unbound before the assertions, which may end the test early. If it stayed bound, later index
  // pointers would be read as offsets.
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  gles::deleteBuffers(1, &buffer);
  ASSERT_EQ(1u, bound.records.size());
  Payload fromBuffer;
  fromBuffer.v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v(address(count)).v<uint32_t>(2).raw(count, 8);
  fromBuffer.v<uint32_t>(GL_UNSIGNED_SHORT).v<int32_t>(2);
  // A block from a buffer has no data: pointer 0 and size 0, then the offset the application
  // passed, here 0 and 6.
  for (const void* offset : offsets) fromBuffer.v<uint64_t>(0).v<uint32_t>(0).v(address(offset));
  fromBuffer.v(address(offsets));
  attributes(fromBuffer, 5);
  EXPECT_TRUE(fromBuffer.matches(&bound.records[0]));
}

TEST_F(Es3Draws, WithoutRecordDataOrWithoutDrawsOnlyTheArgumentsAreRecorded) {
  const GLint first[2] = {0, 3};
  const GLsizei count[2] = {3, 3};
  const GLushort left[3] = {0, 1, 2};
  const void* indices[2] = {left, left};
  // A call and its whole expected payload. None of these cases holds an address of the recorder's
  // own, so the bytes can be compared exactly.
  struct SCase {
    const char* what;
    uint16_t id;
    std::function<void()> call;
    std::vector<uint8_t> payload;
  };
  const SCase cases[] = {
      {"arrays without recordData", kMultiDrawArrays,
       [&] {
         // The setting lasts until the lambda ends, so it covers this one call. The record then
         // has the two array addresses without counts or bytes, and no attribute blocks.
         auto off = exttest::recordData(false);
         ext::MultiDrawArraysEXT(GL_TRIANGLES, first, count, 2);
       },
       Payload().v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v(address(first)).v(address(count)).v<int32_t>(2).bytes()},
      {"elements without recordData", kMultiDrawElements,
       [&] {
         // The index lists are left out as well: after the draw count comes just the address of
         // the pointer array.
         auto off = exttest::recordData(false);
         ext::MultiDrawElementsEXT(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices, 2);
       },
       Payload()
           .v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v(address(count)).v<uint32_t>(GL_UNSIGNED_SHORT).v<int32_t>(2)
           .v(address(indices))
           .bytes()},
      // No draw: both counts 0, and the interleaved arrays give empty blocks.
      {"no draw", kMultiDrawArrays, [&] { ext::MultiDrawArraysEXT(GL_TRIANGLES, first, count, 0); },
       Payload()
           .v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v(address(first)).v<uint32_t>(0).v(address(count))
           .v<uint32_t>(0).v<int32_t>(0)
           .v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v<uint32_t>(1).v<uint64_t>(0).v<uint32_t>(0)
           .bytes()},
      // A null first array (recorded without the driver, which would read it): the counts are
      // still captured and no vertex is.
      {"null first", kMultiDrawArrays,
       [&] {
         // Unlike the case with no draws, which still writes an empty block for both enabled
         // slots, this record ends at the draw count.
         auto off = exttest::hostCalling(false);
         ext::MultiDrawArraysEXT(GL_TRIANGLES, nullptr, count, 2);
       },
       Payload()
           .v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v<uint64_t>(0).v<uint32_t>(0).v(address(count)).v<uint32_t>(2)
           .raw(count, 8).v<int32_t>(2)
           .bytes()},
  };
  for (const SCase& c : cases) {
    const SCalls got = recorded(c.id, c.call);
    ASSERT_EQ(1u, got.records.size()) << c.what;
    EXPECT_EQ(c.payload, got.records[0].payload) << c.what;
  }
}

TEST_F(Es3Draws, DiscardCarriesTheAttachmentListAndMappedRangesAreTheDriversMapping) {
  // The tests draw to the surface, and for that default framebuffer the extension takes these
  // names instead of attachment points.
  const GLenum three[3] = {GL_COLOR_EXT, GL_DEPTH_EXT, GL_STENCIL_EXT};
  const SCalls discard = recorded(kDiscard, [&] {
    ext::DiscardFramebufferEXT(GL_FRAMEBUFFER, 3, three);
    // A negative count must not lead to a read of the list: the record keeps the error, the -1 and
    // the address, with a captured count of 0.
    ext::DiscardFramebufferEXT(GL_FRAMEBUFFER, -1, three);
  });
  ASSERT_EQ(2u, discard.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_FRAMEBUFFER).v<int32_t>(3).v(address(three)).v<uint32_t>(3)
                .raw(three, 12).bytes(),
            discard.records[0].payload);
  EXPECT_EQ(Payload().v<uint32_t>(GL_INVALID_VALUE).v<uint32_t>(GL_FRAMEBUFFER).v<int32_t>(-1).v(address(three))
                .v<uint32_t>(0).bytes(),
            discard.records[1].payload);

  GLuint buffer = 0;
  PPHost()->glGenBuffers(1, &buffer);
  PPHost()->glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const uint8_t zeros[16] = {};
  PPHost()->glBufferData(GL_ARRAY_BUFFER, 16, zeros, GL_STATIC_DRAW);
  // The flush call below is allowed only on a range mapped with the explicit-flush bit, and that
  // bit needs the write bit.
  const GLbitfield access = GL_MAP_WRITE_BIT_EXT | GL_MAP_FLUSH_EXPLICIT_BIT_EXT;
  void* mapped = nullptr;
  // Starts non-null so that the null expected without the driver must be the recorder's return
  // value.
  void* withoutHost = reinterpret_cast<void*>(1);
  const SCalls map = recorded(kMapBufferRange, [&] {
    mapped = ext::MapBufferRangeEXT(GL_ARRAY_BUFFER, 4, 8, access);
    // The assertion on `mapped` comes after the lambda, so a failed mapping has to be skipped
    // here.
    if (mapped) memcpy(mapped, "abcdefgh", 8);
    auto off = exttest::hostCalling(false);
    withoutHost = ext::MapBufferRangeEXT(GL_ARRAY_BUFFER, 0, 4, GL_MAP_READ_BIT_EXT);
  });
  ASSERT_NE(nullptr, mapped);
  EXPECT_EQ(nullptr, withoutHost);
  // The offset counts from the start of the mapping, not of the buffer: 0 to 8 here covers bytes 4
  // to 11 of the buffer.
  const SCalls flush =
      recorded(kFlushMappedRange, [&] { ext::FlushMappedBufferRangeEXT(GL_ARRAY_BUFFER, 0, 8); });
  // A mapped buffer can't be mapped again, so this must come before the read-back below.
  PPHost()->glUnmapBuffer(GL_ARRAY_BUFFER);
  ASSERT_EQ(2u, map.records.size());
  // The returned pointer follows the error, ahead of the arguments. Offset and length take 64 bits
  // each.
  EXPECT_EQ(Payload().v<uint32_t>(0).v(address(mapped)).v<uint32_t>(GL_ARRAY_BUFFER).v<int64_t>(4).v<int64_t>(8)
                .v<uint32_t>(access).bytes(),
            map.records[0].payload);
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(GL_ARRAY_BUFFER).v<int64_t>(0).v<int64_t>(4)
                .v<uint32_t>(GL_MAP_READ_BIT_EXT).bytes(),
            map.records[1].payload);
  ASSERT_EQ(1u, flush.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_ARRAY_BUFFER).v<int64_t>(0).v<int64_t>(8).bytes(),
            flush.records[0].payload);
  // What the application wrote through the recorded mapping reached Mesa's buffer.
  const auto* back = static_cast<const uint8_t*>(PPHost()->glMapBufferRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT));
  ASSERT_NE(nullptr, back);
  // The mapping began at byte 4, so the eight letters must be found from there.
  EXPECT_EQ(0, memcmp(back + 4, "abcdefgh", 8));
  PPHost()->glUnmapBuffer(GL_ARRAY_BUFFER);
  PPHost()->glBindBuffer(GL_ARRAY_BUFFER, 0);
  PPHost()->glDeleteBuffers(1, &buffer);
}

// ---- OpenGL ES 1: the same draws over the fixed-function client arrays ---------------------

struct SEs1Vertex {
  // 12 bytes without padding: two floats, then four colour bytes at offset 8. The triangles are
  // those of kVertices, with the colours as bytes.
  float x, y;
  uint8_t rgba[4];
};
const SEs1Vertex kEs1Vertices[6] = {
    {-1, -1, {255, 0, 0, 255}}, {0, -1, {255, 0, 0, 255}}, {-1, 1, {255, 0, 0, 255}},
    {0, -1, {0, 255, 0, 255}},  {1, -1, {0, 255, 0, 255}}, {0, 1, {0, 255, 0, 255}},
};
// The slot numbers under which the record lists the fixed-function arrays. Colour has the lower
// one, so its block comes first although the test sets the vertex pointer first.
constexpr uint32_t kColourSlot = 0;
constexpr uint32_t kVertexSlot = 2;

TEST(Es1Draws, MultiDrawsUseTheFixedFunctionArraysSlotBySlot) {
  use(1);
  // As in the ES 3 fixture, no buffer may be bound, or the pointers below would be taken as
  // offsets. The Es1Entry:: calls keep the shadow state in step.
  Es1Entry::_glBindBuffer(GL_ARRAY_BUFFER, 0);
  Es1Entry::_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  Es1Entry::_glVertexPointer(2, GL_FLOAT, sizeof(SEs1Vertex), &kEs1Vertices[0].x);
  Es1Entry::_glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(SEs1Vertex), kEs1Vertices[0].rgba);
  Es1Entry::_glEnableClientState(GL_VERTEX_ARRAY);
  Es1Entry::_glEnableClientState(GL_COLOR_ARRAY);
  Es1Host()->glViewport(0, 0, 16, 16);

  const GLint first[2] = {0, 3};
  const GLsizei count[2] = {3, 3};
  // Byte indices, so each list is 3 bytes long in the record, against 6 for the 16-bit ones of the
  // ES 3 test.
  const GLubyte left[3] = {0, 1, 2};
  const GLubyte right[3] = {3, 4, 5};
  const void* indices[2] = {left, right};
  const std::vector<uint8_t> direct =
      drawnBy(1, [&] { ExtHost()->glMultiDrawArraysEXT(GL_TRIANGLES, first, count, 2); });
  EXPECT_EQ(255, direct[(8 * 16 + 2) * 4 + 0]);
  SCalls arrays, elements;
  EXPECT_EQ(direct, drawnBy(1, [&] {
              arrays = recorded(kMultiDrawArrays, [&] { ext::MultiDrawArraysEXT(GL_TRIANGLES, first, count, 2); });
            }));
  // The index lists name the same six vertices in the same order, so the image must equal the one
  // drawn without indices.
  EXPECT_EQ(direct, drawnBy(1, [&] {
              elements = recorded(kMultiDrawElements, [&] {
                ext::MultiDrawElementsEXT(GL_TRIANGLES, count, GL_UNSIGNED_BYTE, indices, 2);
              });
            }));
  // Done before the first fatal assertion, so the shared ES 1.1 context is left without client
  // arrays however the checks end.
  Es1Entry::_glDisableClientState(GL_VERTEX_ARRAY);
  Es1Entry::_glDisableClientState(GL_COLOR_ARRAY);

  // Both records end in the same two blocks: 24 bytes of colours (4 per vertex), then 48 bytes of
  // positions (8 per vertex).
  auto blocks = [](Payload& p) {
    packedBlock(p, kColourSlot, packed(kEs1Vertices[0].rgba, sizeof(SEs1Vertex), 4, 6));
    packedBlock(p, kVertexSlot, packed(&kEs1Vertices[0].x, sizeof(SEs1Vertex), 8, 6));
  };
  ASSERT_EQ(1u, arrays.records.size());
  Payload a;
  a.v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v(address(first)).v<uint32_t>(2).raw(first, 8);
  a.v(address(count)).v<uint32_t>(2).raw(count, 8).v<int32_t>(2);
  blocks(a);
  EXPECT_TRUE(a.matches(&arrays.records[0]));
  ASSERT_EQ(1u, elements.records.size());
  Payload e;
  e.v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v(address(count)).v<uint32_t>(2).raw(count, 8);
  e.v<uint32_t>(GL_UNSIGNED_BYTE).v<int32_t>(2);
  for (const GLubyte* list : {left, right}) e.v(address(list)).v<uint32_t>(3).raw(list, 3).v(address(list));
  e.v(address(indices));
  blocks(e);
  EXPECT_TRUE(e.matches(&elements.records[0]));
}

// ---- ANGLE on the stand-in -----------------------------------------------------------------

const char* const kInstanceVertexShader =
    "#version 300 es\nlayout(location = 0) in vec2 pos;\nvoid main() { gl_Position = vec4(pos, 0.0, 1.0); }\n";
// One instance writes 16/255 of red, which is exactly 16 in an 8-bit channel, so a pixel's red
// value divided by 16 is the number of instances drawn.
const char* const kInstanceFragmentShader =
    "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(16.0 / 255.0, 0.0, 0.0, 1.0); }\n";

TEST(Angle, InstancedDrawsRecordTheirArgumentsOnlyAndMesaDrawsEveryInstance) {
  use(5);
  // Each instance covers the whole surface and adds 16 to red: ten instances give 160.
  const float cover[6] = {-1, -1, 3, -1, -1, 3};
  // The indices follow the vertex order, so the indexed draw covers the surface as the plain one
  // does.
  const GLubyte order[3] = {0, 1, 2};
  const GLuint program = exttest::linkedProgram(
      {{GL_VERTEX_SHADER, kInstanceVertexShader}, {GL_FRAGMENT_SHADER, kInstanceFragmentShader}}, false);
  PPHost()->glUseProgram(program);
  PPHost()->glViewport(0, 0, 16, 16);
  PPHost()->glEnable(GL_BLEND);
  // Source and destination are added unscaled, so the instances pile up instead of replacing one
  // another.
  PPHost()->glBlendFunc(GL_ONE, GL_ONE);
  gles::bindBuffer(GL_ARRAY_BUFFER, 0);
  gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, cover);
  gles::enableVertexAttribArray(0);
  // The sum has to start at 0. The surface is cleared again before the second draw, or its 64
  // would land on top of the 160.
  clear(5);
  const SCalls arrays =
      recorded(kDrawArraysInstanced, [&] { ext::DrawArraysInstancedANGLE(GL_TRIANGLES, 0, 3, 10); });
  EXPECT_EQ(160, pixels(5)[(5 * 16 + 5) * 4]);
  clear(5);
  const SCalls elements = recorded(kDrawElementsInstanced, [&] {
    ext::DrawElementsInstancedANGLE(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, order, 4);
  });
  // Four instances of 16 each give 64.
  EXPECT_EQ(64, pixels(5)[(5 * 16 + 5) * 4]);
  // Mesa refuses a negative count: recorded with its error.
  const SCalls rejected =
      recorded(kDrawArraysInstanced, [&] { ext::DrawArraysInstancedANGLE(GL_TRIANGLES, 0, -1, 2); });
  PPHost()->glDisable(GL_BLEND);
  // `cover` is a local array, so the slot must be disabled before the test returns and the pointer
  // goes stale.
  gles::disableVertexAttribArray(0);
  PPHost()->glUseProgram(0);
  PPHost()->glDeleteProgram(program);

  ASSERT_EQ(1u, arrays.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v<int32_t>(0).v<int32_t>(3).v<int32_t>(10).bytes(),
            arrays.records[0].payload);
  ASSERT_EQ(1u, elements.records.size());
  // The index list is recorded as its address, without its bytes, and no attribute block follows
  // although a client array was enabled.
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v<uint32_t>(GL_TRIANGLES).v<int32_t>(3).v<uint32_t>(GL_UNSIGNED_BYTE).v(address(order))
                .v<int32_t>(4)
                .bytes(),
            elements.records[0].payload);
  ASSERT_EQ(1u, rejected.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(GL_INVALID_VALUE).v<uint32_t>(GL_TRIANGLES).v<int32_t>(0).v<int32_t>(-1)
                .v<int32_t>(2).bytes(),
            rejected.records[0].payload);
}

TEST(Angle, DivisorAndBlitAreScalarRecordsAndActOnMesa) {
  use(5);
  CEs2ContextState* state = egl::GetEs2State();
  ASSERT_NE(nullptr, state);
  const SCalls divisor = recorded(kDivisor, [&] { ext::VertexAttribDivisorANGLE(1, 4); });
  GLint mesaDivisor = 0;
  PPHost()->glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &mesaDivisor);
  EXPECT_EQ(4, mesaDivisor);
  EXPECT_EQ(0u, state->getVertexAttribVertexBuffer(1).divisor);  // not tracked
  // Set back directly on the driver, because a divisor left at 4 would make later draws in this
  // context step the attribute per instance.
  PPHost()->glVertexAttribDivisor(1, 0);
  ASSERT_EQ(1u, divisor.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(1).v<uint32_t>(4).bytes(), divisor.records[0].payload);

  // The surface cleared blue is blitted into a texture's framebuffer, which then reads blue.
  GLuint texture = 0, framebuffer = 0;
  PPHost()->glGenTextures(1, &texture);
  PPHost()->glBindTexture(GL_TEXTURE_2D, texture);
  PPHost()->glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
  PPHost()->glGenFramebuffers(1, &framebuffer);
  // Only the draw binding changes, so the surface remains the framebuffer that is read from, which
  // the blit needs as its source.
  PPHost()->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  PPHost()->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // The texture starts black and the surface is made blue afterwards, so blue in the texture can
  // only have come from the blit.
  PPHost()->glClearColor(0, 0, 0, 1);
  PPHost()->glClear(GL_COLOR_BUFFER_BIT);
  PPHost()->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  PPHost()->glClearColor(0, 0, 1, 1);
  PPHost()->glClear(GL_COLOR_BUFFER_BIT);
  // The clear above needed the surface as draw target; the blit needs the texture there.
  PPHost()->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  const SCalls blit = recorded(kBlit, [&] {
    ext::BlitFramebufferANGLE(0, 0, 16, 16, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  });
  // GL_FRAMEBUFFER sets the read binding too, so pixels() now reads the texture and not the
  // surface.
  PPHost()->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  const std::vector<uint8_t> after = pixels(5);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}), std::vector<uint8_t>(after.begin(), after.begin() + 4));

  // The multisampled attachment reaches Mesa as the single-sample one.
  GLuint second = 0;
  PPHost()->glGenTextures(1, &second);
  PPHost()->glBindTexture(GL_TEXTURE_2D, second);
  PPHost()->glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
  const SCalls multisample = recorded(kTexture2DMultisample, [&] {
    ext::FramebufferTexture2DMultisampleEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, second, 0, 4);
  });
  GLint attached = 0;
  PPHost()->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  // Asking Mesa for the attachment's name proves that the call replaced the first texture with the
  // second.
  EXPECT_EQ(static_cast<GLint>(second), attached);
  // Puts the surface back for drawing and reading before the framebuffer is deleted, as later
  // tests expect to find it.
  PPHost()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  PPHost()->glDeleteFramebuffers(1, &framebuffer);
  const GLuint textures[2] = {texture, second};
  PPHost()->glDeleteTextures(2, textures);

  ASSERT_EQ(1u, blit.records.size());
  Payload b;
  b.v<uint32_t>(0);
  for (int32_t v : {0, 0, 16, 16, 0, 0, 16, 16}) b.v(v);
  b.v<uint32_t>(GL_COLOR_BUFFER_BIT).v<uint32_t>(GL_NEAREST);
  EXPECT_EQ(b.bytes(), blit.records[0].payload);
  // The error takes 4 bytes, the eight coordinates 32, and the mask and filter 8: 44 in all, with
  // no pointers or blocks.
  EXPECT_EQ(44u, blit.records[0].payload.size());
  ASSERT_EQ(1u, multisample.records.size());
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v<uint32_t>(GL_FRAMEBUFFER).v<uint32_t>(GL_COLOR_ATTACHMENT0).v<uint32_t>(GL_TEXTURE_2D)
                .v(second).v<int32_t>(0).v<int32_t>(4)
                .bytes(),
            multisample.records[0].payload);
}

TEST(Angle, TranslatedSourceIsCapturedWithinBufSizeAndOnlyAfterASuccessfulCall) {
  use(5);
  const GLuint shader = PPHost()->glCreateShader(GL_VERTEX_SHADER);
  std::vector<char> source(200, 'x');
  GLsizei length = -1;
  const SCalls got = recorded(kTranslatedSource, [&] {
    ext::GetTranslatedShaderSourceANGLE(shader, 200, &length, source.data());
    // With no length pointer the recorder can't learn the size from the application's variable,
    // yet it must still record 120 characters.
    ext::GetTranslatedShaderSourceANGLE(shader, 200, nullptr, source.data());
  });
  ASSERT_EQ(120, length);
  ASSERT_EQ(2u, got.records.size());
  Payload withLength;
  withLength.v<uint32_t>(0).v(shader).v<int32_t>(200).v(address(&length)).v<uint32_t>(1).v<int32_t>(120);
  withLength.v(address(source.data())).v<uint32_t>(120).text(fakeext::kTranslatedSource);
  EXPECT_EQ(withLength.bytes(), got.records[0].payload);
  // 12 bytes for error, shader and bufSize, 16 for the length block (address, count, value), 12
  // for the text's address and count, and 120 of text: 160.
  EXPECT_EQ(160u, got.records[0].payload.size());
  Payload without;
  // A null length pointer takes an address of 0 and a count of 0, with no value after them.
  without.v<uint32_t>(0).v(shader).v<int32_t>(200).v<uint64_t>(0).v<uint32_t>(0);
  without.v(address(source.data())).v<uint32_t>(120).text(fakeext::kTranslatedSource);
  EXPECT_EQ(without.bytes(), got.records[1].payload);

  // A failing call leaves the application's buffer as it was, here without a NUL and ending at an
  // inaccessible page: nothing is captured and nothing past bufSize read. A short buffer holds
  // the start of the text.
  auto fail = egltest::FakeControl<MoxFakeExtFailFn>(MOXFAKE_EXT, "moxfake_ext_fail");
  ASSERT_NE(nullptr, fail);
  // Eight bytes, matching the bufSize of 8 passed below, so reading a ninth would fault.
  const GuardedBytes end(std::vector<uint8_t>(8, 'y'));
  char* unterminated = reinterpret_cast<char*>(const_cast<uint8_t*>(end.data()));
  ASSERT_TRUE(fail("glGetTranslatedShaderSourceANGLE", GL_INVALID_OPERATION));
  const SCalls failed = recorded(kTranslatedSource, [&] {
    ext::GetTranslatedShaderSourceANGLE(shader, 8, &length, unterminated);
  });
  // Without this reset the short-buffer calls below would fail as well.
  fail("glGetTranslatedShaderSourceANGLE", 0);
  const SCalls shortBuffer = recorded(kTranslatedSource, [&] {
    ext::GetTranslatedShaderSourceANGLE(shader, 8, nullptr, unterminated);
    // The buffer still holds the text of the call before. With a bufSize of 0 none of it may be
    // captured, so the count is 0.
    ext::GetTranslatedShaderSourceANGLE(shader, 0, nullptr, unterminated);
  });
  ASSERT_EQ(1u, failed.records.size());
  // `length` still holds 120 from the first call. Its count of 0 shows that an old value is not
  // recorded after a failure.
  EXPECT_EQ(Payload()
                .v<uint32_t>(GL_INVALID_OPERATION).v(shader).v<int32_t>(8).v(address(&length)).v<uint32_t>(0)
                .v(address(unterminated)).v<uint32_t>(0)
                .bytes(),
            failed.records[0].payload);
  ASSERT_EQ(2u, shortBuffer.records.size());
  // Eight bytes hold seven characters and the NUL, so the count is 7.
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v(shader).v<int32_t>(8).v<uint64_t>(0).v<uint32_t>(0).v(address(unterminated))
                .v<uint32_t>(7).text(std::string(fakeext::kTranslatedSource, 7))
                .bytes(),
            shortBuffer.records[0].payload);
  EXPECT_EQ(Payload()
                .v<uint32_t>(0).v(shader).v<int32_t>(0).v<uint64_t>(0).v<uint32_t>(0).v(address(unterminated))
                .v<uint32_t>(0)
                .bytes(),
            shortBuffer.records[1].payload);

  // Without recordData the two pointers only.
  const SCalls plain = recorded(kTranslatedSource, [&] {
    auto off = exttest::recordData(false);
    ext::GetTranslatedShaderSourceANGLE(shader, 200, &length, source.data());
  });
  ASSERT_EQ(1u, plain.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v(shader).v<int32_t>(200).v(address(&length)).v(address(source.data())).bytes(),
            plain.records[0].payload);

  // A driver whose list lacks the extension: the refusal, no driver call, no record.
  advertise("GL_APPLE_sync");
  clearJournal();
  const SCalls refused = recorded(kTranslatedSource, [&] {
    ext::GetTranslatedShaderSourceANGLE(shader, 200, &length, source.data());
  });
  // Restored before the checks, so that a failing one can't leave the short list in place.
  advertise(kAdvertised);
  EXPECT_TRUE(refused.records.empty());
  EXPECT_EQ(
      "Unable to record glGetTranslatedShaderSourceANGLE as extension GL_ANGLE_translated_shader_source is "
      "unsupported by the current context\n",
      refused.printed);
  EXPECT_TRUE(journal().empty());
  PPHost()->glDeleteShader(shader);
}

// ---- APPLE on the stand-in -----------------------------------------------------------------

TEST(Apple, SyncCallsRecordMesasHandlesAndAnswers) {
  use(5);
  GLsync sync = nullptr;
  GLenum status = 0;
  GLboolean isSync = GL_FALSE;
  const SCalls fence = recorded(kFenceSync, [&] { sync = ext::FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0); });
  ASSERT_NE(nullptr, sync);
  // Asked of the driver directly: the handle the application got is Mesa's own.
  EXPECT_TRUE(PPHost()->glIsSync(sync));
  const SCalls is = recorded(kIsSync, [&] { isSync = ext::IsSyncAPPLE(sync); });
  // The flush bit makes sure the fence is submitted, since waiting on an unsubmitted one could run
  // out the timeout. The timeout is in nanoseconds, so this is one second.
  const SCalls wait = recorded(kClientWaitSync, [&] {
    status = ext::ClientWaitSyncAPPLE(sync, GL_SYNC_FLUSH_COMMANDS_BIT_APPLE, 1000000000ull);
  });
  // A server wait accepts only flags of 0 and this timeout value; others are errors.
  const SCalls serverWait = recorded(kWaitSync, [&] { ext::WaitSyncAPPLE(sync, 0, GL_TIMEOUT_IGNORED_APPLE); });
  EXPECT_EQ(GL_TRUE, isSync);
  // Which of the two comes back depends on whether the GPU was done before the wait began. Either
  // way the fence is signalled from here on, as the status query below needs.
  EXPECT_TRUE(status == GL_ALREADY_SIGNALED_APPLE || status == GL_CONDITION_SATISFIED_APPLE) << status;
  ASSERT_EQ(1u, fence.records.size());
  // The returned handle follows the error, before the arguments. The other calls with a result
  // keep the same order; glIsSyncAPPLE's takes a single byte.
  EXPECT_EQ(Payload().v<uint32_t>(0).v(address(sync)).v<uint32_t>(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE).v<uint32_t>(0)
                .bytes(),
            fence.records[0].payload);
  ASSERT_EQ(1u, is.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint8_t>(GL_TRUE).v(address(sync)).bytes(), is.records[0].payload);
  ASSERT_EQ(1u, wait.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(status).v(address(sync)).v<uint32_t>(GL_SYNC_FLUSH_COMMANDS_BIT_APPLE)
                .v<uint64_t>(1000000000ull).bytes(),
            wait.records[0].payload);
  ASSERT_EQ(1u, serverWait.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v(address(sync)).v<uint32_t>(0).v<uint64_t>(GL_TIMEOUT_IGNORED_APPLE).bytes(),
            serverWait.records[0].payload);

  // The 64-bit query: one value, Mesa's.
  GLint64 mesaTimeout = -1, timeout = -2;
  PPHost()->glGetInteger64v(GL_MAX_SERVER_WAIT_TIMEOUT, &mesaTimeout);
  const SCalls integer = recorded(kGetInteger64v, [&] { ext::GetInteger64vAPPLE(GL_MAX_SERVER_WAIT_TIMEOUT_APPLE, &timeout); });
  // The two variables began with different values, so they can't be equal merely because neither
  // was written.
  EXPECT_EQ(mesaTimeout, timeout);
  ASSERT_EQ(1u, integer.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(GL_MAX_SERVER_WAIT_TIMEOUT_APPLE).v(address(&timeout)).v<uint32_t>(1)
                .v(mesaTimeout).bytes(),
            integer.records[0].payload);

  // The sync query asks the driver twice; its values are counted by the second answer, also when
  // the application gives no length.
  GLsizei length = -1;
  // Four slots of -1: the status fills the first, and the second must keep its -1.
  GLint values[4] = {-1, -1, -1, -1};
  clearJournal();
  const SCalls query = recorded(kGetSynciv, [&] {
    ext::GetSyncivAPPLE(sync, GL_SYNC_STATUS_APPLE, 4, &length, values);
    ext::GetSyncivAPPLE(sync, GL_SYNC_STATUS_APPLE, 4, nullptr, values);
  });
  const std::vector<std::string> lines = journal();
  // Two recorded calls with two driver calls each make four journal lines, and each of them must
  // begin with the query's name.
  ASSERT_EQ(4u, lines.size());
  for (const std::string& line : lines) EXPECT_EQ(0u, line.rfind("glGetSyncivAPPLE ", 0)) << line;
  EXPECT_EQ(1, length);
  EXPECT_EQ(GL_SIGNALED_APPLE, values[0]);
  EXPECT_EQ(-1, values[1]);
  ASSERT_EQ(2u, query.records.size());
  Payload head;
  head.v<uint32_t>(0).v(address(sync)).v<uint32_t>(GL_SYNC_STATUS_APPLE).v<int32_t>(4);
  EXPECT_EQ(Payload(head)
                .v(address(&length)).v<uint32_t>(1).v<int32_t>(1).v(address(values)).v<uint32_t>(1)
                .v<int32_t>(GL_SIGNALED_APPLE)
                .bytes(),
            query.records[0].payload);
  // The null length gives address 0 and count 0, but the value is still counted as one.
  EXPECT_EQ(Payload(head).v<uint64_t>(0).v<uint32_t>(0).v(address(values)).v<uint32_t>(1).v<int32_t>(GL_SIGNALED_APPLE)
                .bytes(),
            query.records[1].payload);

  // A failed query (an unknown pname) and one without the driver count nothing and ask once, or
  // not at all.
  clearJournal();
  // 0x1234 is not a name this query knows, so Mesa answers GL_INVALID_ENUM and the second question
  // is not asked. The other call never reaches the driver, which leaves one journal line for the
  // two.
  const SCalls failed = recorded(kGetSynciv, [&] {
    ext::GetSyncivAPPLE(sync, 0x1234, 4, &length, values);
    auto off = exttest::hostCalling(false);
    ext::GetSyncivAPPLE(sync, GL_SYNC_STATUS_APPLE, 4, &length, values);
  });
  EXPECT_EQ(1u, journal().size());
  ASSERT_EQ(2u, failed.records.size());
  // Both pointers are recorded with a count of 0, although `length` and `values` still hold the
  // answers of the earlier queries.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Payload()
                  .v<uint32_t>(i == 0 ? GL_INVALID_ENUM : 0).v(address(sync)).v<uint32_t>(i == 0 ? 0x1234 : GL_SYNC_STATUS_APPLE)
                  .v<int32_t>(4).v(address(&length)).v<uint32_t>(0).v(address(values)).v<uint32_t>(0)
                  .bytes(),
              failed.records[i].payload)
        << i;
  }

  const SCalls deleted = recorded(kDeleteSync, [&] { ext::DeleteSyncAPPLE(sync); });
  // Mesa no longer knows the handle, so the delete reached it. Below, the handle is used just as a
  // number.
  EXPECT_FALSE(PPHost()->glIsSync(sync));
  ASSERT_EQ(1u, deleted.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v(address(sync)).bytes(), deleted.records[0].payload);
}

TEST(Apple, CopyAndResolveAreScalarRecordsOfWhatTheStandInJournals) {
  use(5);
  clearJournal();
  // The numbers are plain markers, and no textures of these names are made here. What is compared
  // is the journal line and the record, which must have the arguments in the same order.
  const SCalls copy = recorded(kCopyLevels, [&] { ext::CopyTextureLevelsAPPLE(7, 8, 1, 2); });
  const SCalls resolve = recorded(kResolve, [&] { ext::ResolveMultisampleFramebufferAPPLE(); });
  EXPECT_EQ((std::vector<std::string>{"glCopyTextureLevelsAPPLE 7 8 1 2", "glResolveMultisampleFramebufferAPPLE"}),
            journal());
  ASSERT_EQ(1u, copy.records.size());
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint32_t>(7).v<uint32_t>(8).v<int32_t>(1).v<int32_t>(2).bytes(),
            copy.records[0].payload);
  ASSERT_EQ(1u, resolve.records.size());
  // The call has no arguments, so the record is the error alone.
  EXPECT_EQ(Payload().v<uint32_t>(0).bytes(), resolve.records[0].payload);
}

TEST(Apple, AContextWithoutSyncRefusesTheQueryEvenWithoutTheDriver) {
  // A context made current while the driver lacked GL_APPLE_sync keeps the flag clear.
  advertise("GL_ANGLE_instanced_arrays");
  // No other test in this file uses context 4. It must be made current while the short list is in
  // force, because one that already had its flag would not be refused.
  ASSERT_TRUE(contexts().use(4));
  // The full list is back before the calls are made, so the refusals below come from the context's
  // stored flag and not from the driver's list.
  advertise(kAdvertised);
  ASSERT_EQ(4u, CContexts::currentApi());
  const std::string refusal = "Unable to record glGetSyncivAPPLE as extension GL_APPLE_sync is unsupported by the "
                              "current context\n";
  GLsizei length = -1;
  GLint value = -1;
  GLsync refused = reinterpret_cast<GLsync>(1), withoutHost = reinterpret_cast<GLsync>(1);
  clearJournal();
  // The flag is checked even with the driver switched off: the query prints the refusal and leaves
  // no record.
  const SCalls query = recorded(kGetSynciv, [&] {
    auto off = exttest::hostCalling(false);
    ext::GetSyncivAPPLE(nullptr, GL_SYNC_STATUS_APPLE, 1, &length, &value);
  });
  EXPECT_TRUE(query.records.empty());
  EXPECT_EQ(refusal, query.printed);
  const SCalls fence = recorded(kFenceSync, [&] {
    // glFenceSyncAPPLE differs from the query here. With the driver it is refused, prints the
    // message and is not recorded; without the driver it is recorded and prints nothing. Hence one
    // message and one record from two calls.
    refused = ext::FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
    auto off = exttest::hostCalling(false);
    withoutHost = ext::FenceSyncAPPLE(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE, 0);
  });
  // Both handles began as 1, so null must be what the recorder returned, whether it refused the
  // call or skipped the driver.
  EXPECT_EQ(nullptr, refused);
  EXPECT_EQ(nullptr, withoutHost);
  EXPECT_EQ("Unable to record glFenceSyncAPPLE as extension GL_APPLE_sync is unsupported by the current context\n",
            fence.printed);
  ASSERT_EQ(1u, fence.records.size());
  // The record of the call made without the driver: no error and a null handle, then the condition
  // and the flags.
  EXPECT_EQ(Payload().v<uint32_t>(0).v<uint64_t>(0).v<uint32_t>(GL_SYNC_GPU_COMMANDS_COMPLETE_APPLE).v<uint32_t>(0)
                .bytes(),
            fence.records[0].payload);
  EXPECT_TRUE(journal().empty());
  // A refused query must leave the application's variables untouched.
  EXPECT_EQ(-1, length);
}

}  // namespace
