// The OpenGL ES 3.0 buffer-mapping, copy, framebuffer, volume-texture and storage recorders on
// Mesa: this program is the application and calls the library's egl:: and gles:: entry functions
// in record mode (the vendor EGL stand-in as host) on OpenGL ES 3.0, 3.1 and 3.2 contexts. It
// reads its own trace back and compares the buffer and level shadows with what the driver holds
// (a buffer through a read mapping, a texture layer through a framebuffer). Records are checked
// while recording (frame window open), shadows while tracking (before the start frame).
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EglTestSupport.h"
#include "GlesTestSupport.h"
#include "TraceConfig.h"
#include "TraceReader.h"
#include "TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

using egltest::Phase;
using egltest::TraceTail;
using namespace glestest;
using moxtest::ByteCursor;
using moxtest::TraceRecord;

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment(MOXFAKE_EGL_MESA);

constexpr uint16_t kUnmapBuffer = 5157;
constexpr uint16_t kMapBufferRange = 5169;
constexpr uint16_t kFlushMappedBufferRange = 5170;
constexpr uint16_t kCopyBufferSubData = 5204;
constexpr uint16_t kTexImage3D = 5145;
constexpr uint16_t kTexSubImage3D = 5146;
constexpr uint16_t kCompressedTexImage3D = 5148;
constexpr uint16_t kCompressedTexSubImage3D = 5149;
constexpr uint16_t kDrawBuffers = 5159;
constexpr uint16_t kClearBufferfv = 5201;
constexpr uint16_t kInvalidateFramebuffer = 5242;
constexpr uint16_t kGetBufferPointerv = 5158;
constexpr uint16_t kGetBufferParameteri64v = 5221;
constexpr GLenum kEtc2Rgb8 = 0x9274;  // GL_COMPRESSED_RGB8_ETC2: 8 bytes per 4x4 block

// One context per OpenGL ES 3 version the library tells apart (context API 3, 4 and 5).
struct Scene {
  void* display = nullptr;
  void* surface = nullptr;
  void* contexts[3] = {nullptr, nullptr, nullptr};
  bool ok = false;
};

Scene makeScene() {
  Phase tracking(Phase::Tracking);
  Scene s;
  void* config = nullptr;
  if (!es3PbufferConfig(s.display, config)) return s;
  for (int minor = 0; minor < 3; ++minor) {
    const int version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
    s.contexts[minor] = egl::createContext(s.display, config, nullptr, version);
    if (!s.contexts[minor]) return s;
  }
  s.surface = smallPbuffer(s.display, config);
  s.ok = s.surface && egl::makeCurrent(s.display, s.surface, s.surface, s.contexts[0]);
  return s;
}

const Scene& scene() {
  static const Scene s = makeScene();
  return s;
}

void use(int minor) {
  ASSERT_TRUE(egl::makeCurrent(scene().display, scene().surface, scene().surface, scene().contexts[minor]));
}

class Es3BuffersTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene().ok);
    use(0);
    CTraceConfig::setRecordData(true);
  }
  void TearDown() override {
    CTraceConfig::setRecordData(true);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
};

// ---------------------------------------------------------------------------------------------
// Buffers

const BufferDefinition& shadowOf(GLuint buffer) { return tracker().resources()->buffers[buffer]; }

std::vector<uint8_t> shadowBytes(GLuint buffer, size_t offset, size_t n) {
  const BufferDefinition& b = shadowOf(buffer);
  if (!b.data || offset + n > static_cast<size_t>(b.size)) return {};
  return std::vector<uint8_t>(b.data.get() + offset, b.data.get() + offset + n);
}

// The driver's contents of the buffer bound to target, through a read mapping of the host table.
std::vector<uint8_t> driverBytes(GLenum target, size_t offset, size_t n) {
  GLESPPHost* host = PPHost();
  const void* p = host->glMapBufferRange(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(n),
                                         GL_MAP_READ_BIT);
  if (!p) return {};
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  host->glUnmapBuffer(target);
  return bytes;
}

GLuint newBuffer(GLenum target, const std::vector<uint8_t>& contents) {
  GLuint name = 0;
  gles::genBuffers(1, &name);
  gles::bindBuffer(target, name);
  gles::bufferData(target, static_cast<GLsizeiptr>(contents.size()), contents.data(), GL_DYNAMIC_DRAW);
  return name;
}

// Maps [offset, offset + length) with access, writes `bytes` through the mapping (when it may
// be written) and unmaps it; the mapping's address.
void* writeThroughMapping(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access,
                          const std::vector<uint8_t>& bytes) {
  void* p = gles::mapBufferRange(target, offset, length, access);
  if (p && (access & GL_MAP_WRITE_BIT)) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// The unmap record: error, result, target, address of the capture, count, the bytes.
struct SUnmapRecord {
  uint32_t error = 0;
  uint8_t result = 0;
  uint32_t target = 0;
  uint64_t address = 0;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
  bool ok = false;
};

SUnmapRecord readUnmap(const TraceRecord& r) {
  SUnmapRecord out;
  ByteCursor c(r.payload);
  out.error = c.u32();
  out.result = c.u8();
  out.target = c.u32();
  out.address = c.u64();
  out.count = c.u32();
  c.bytes(out.count, out.bytes);
  out.ok = c.ok() && c.atEnd();
  return out;
}

// A write mapping at offset 256: the record carries the written bytes, the map record its
// arguments, and what the record holds is what the driver holds afterwards.
TEST_F(Es3BuffersTextures, AWriteMappingIsRecordedAtItsUnmap) {
  const std::vector<uint8_t> written = pattern(64, 0x40);
  for (int minor = 0; minor < 3; ++minor) {
    SCOPED_TRACE(minor);
    use(minor);
    newBuffer(GL_ARRAY_BUFFER, pattern(1024, 1));
    Phase recording(Phase::Recording);
    TraceTail tail;
    const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
    void* p = writeThroughMapping(GL_ARRAY_BUFFER, 256, 64, access, written);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(GL_TRUE, gles::unmapBuffer(GL_ARRAY_BUFFER));

    const TraceRecord mapRecord = only(tail, kMapBufferRange);
    ByteCursor map(mapRecord.payload);
    EXPECT_EQ(0u, map.u32());
    EXPECT_EQ(addressOf(p), map.u64());
    EXPECT_EQ(static_cast<uint32_t>(GL_ARRAY_BUFFER), map.u32());
    EXPECT_EQ(256u, map.u64());
    EXPECT_EQ(64u, map.u64());
    EXPECT_EQ(access, map.u32());
    EXPECT_TRUE(map.ok() && map.atEnd());

    const SUnmapRecord unmap = readUnmap(only(tail, kUnmapBuffer));
    ASSERT_TRUE(unmap.ok);
    EXPECT_EQ(0u, unmap.error);
    EXPECT_EQ(1u, unmap.result);
    EXPECT_EQ(static_cast<uint32_t>(GL_ARRAY_BUFFER), unmap.target);
    EXPECT_NE(0u, unmap.address);
    EXPECT_EQ(64u, unmap.count);
    EXPECT_EQ(written, unmap.bytes);
    EXPECT_EQ(driverBytes(GL_ARRAY_BUFFER, 256, 64), unmap.bytes);
  }
}

// While the render state is tracked the mapping is kept in the shadow and the unmap writes the
// bytes into it at the mapping's offset; a read mapping changes nothing but the mapping state.
TEST_F(Es3BuffersTextures, TrackedMappingsReachTheShadow) {
  Phase tracking(Phase::Tracking);
  const std::vector<uint8_t> initial = pattern(1024, 1);
  const std::vector<uint8_t> written = pattern(64, 0x40);
  const GLuint buffer = newBuffer(GL_ARRAY_BUFFER, initial);
  const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
  ASSERT_NE(nullptr, writeThroughMapping(GL_ARRAY_BUFFER, 256, 64, access, written));
  EXPECT_TRUE(shadowOf(buffer).mapped);
  EXPECT_EQ(256, shadowOf(buffer).mapOffset);
  EXPECT_EQ(64, shadowOf(buffer).mapLength);
  EXPECT_EQ(access, shadowOf(buffer).mapAccess);
  gles::unmapBuffer(GL_ARRAY_BUFFER);
  EXPECT_FALSE(shadowOf(buffer).mapped);
  EXPECT_EQ(0, shadowOf(buffer).mapOffset);
  EXPECT_EQ(0, shadowOf(buffer).mapLength);
  EXPECT_EQ(0u, shadowOf(buffer).mapAccess);
  EXPECT_EQ(written, shadowBytes(buffer, 256, 64));
  EXPECT_EQ(driverBytes(GL_ARRAY_BUFFER, 0, 1024), shadowBytes(buffer, 0, 1024));

  // A read mapping: nothing captured, the contents stay.
  const std::vector<uint8_t> before = shadowBytes(buffer, 0, 1024);
  ASSERT_NE(nullptr, gles::mapBufferRange(GL_ARRAY_BUFFER, 0, 128, GL_MAP_READ_BIT));
  EXPECT_TRUE(shadowOf(buffer).mapped);
  gles::unmapBuffer(GL_ARRAY_BUFFER);
  EXPECT_FALSE(shadowOf(buffer).mapped);
  EXPECT_EQ(0, shadowOf(buffer).mapLength);
  EXPECT_EQ(before, shadowBytes(buffer, 0, 1024));

  // An element-array buffer written through a mapping before the window holds the new indices.
  const GLuint elements = newBuffer(GL_ELEMENT_ARRAY_BUFFER, pattern(96, 9));
  const std::vector<uint8_t> indices = pattern(32, 0x70);
  ASSERT_NE(nullptr, writeThroughMapping(GL_ELEMENT_ARRAY_BUFFER, 32, 32, GL_MAP_WRITE_BIT, indices));
  gles::unmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
  EXPECT_EQ(indices, shadowBytes(elements, 32, 32));
  EXPECT_EQ(driverBytes(GL_ELEMENT_ARRAY_BUFFER, 0, 96), shadowBytes(elements, 0, 96));

  // A draw inside the window reads the mapped indices {0, 5, 9} (not {0, 1, 2}) from the shadow:
  // all ten vertices of the client array are captured.
  const std::vector<uint8_t> fresh = {0, 5, 9};
  newBuffer(GL_ELEMENT_ARRAY_BUFFER, {0, 1, 2});
  ASSERT_NE(nullptr, writeThroughMapping(GL_ELEMENT_ARRAY_BUFFER, 0, 3, GL_MAP_WRITE_BIT, fresh));
  gles::unmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
  const std::vector<uint8_t> vertices = pattern(10 * 8, 0x11);
  gles::bindBuffer(GL_ARRAY_BUFFER, 0);
  gles::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, vertices.data());
  gles::enableVertexAttribArray(0);
  {
    Phase recording(Phase::Recording);
    TraceTail tail;
    gles::drawElements(GL_POINTS, 3, GL_UNSIGNED_BYTE, nullptr);
    const TraceRecord draw = only(tail, 2042);  // glDrawElements
    EXPECT_NE(draw.payload.end(), std::search(draw.payload.begin(), draw.payload.end(), vertices.begin(), vertices.end()));
  }
  gles::disableVertexAttribArray(0);
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Recording without tracking: the unmap records the bytes; only the element-array shadow takes
// them, at the offset the driver reports (the mapping was not tracked, so the stored range is
// 0, 0). A read mapping records address 0 and count 0.
TEST_F(Es3BuffersTextures, UntrackedUnmapsUpdateOnlyTheElementArrayShadow) {
  const std::vector<uint8_t> initial = pattern(512, 3);
  const std::vector<uint8_t> written = pattern(48, 0x90);
  GLuint buffers[2] = {0, 0};
  {
    Phase tracking(Phase::Tracking);
    buffers[0] = newBuffer(GL_ARRAY_BUFFER, initial);
    buffers[1] = newBuffer(GL_ELEMENT_ARRAY_BUFFER, initial);
  }
  Phase recording(Phase::Recording);
  for (GLenum target : {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER}) {
    SCOPED_TRACE(target);
    const GLuint buffer = target == GL_ARRAY_BUFFER ? buffers[0] : buffers[1];
    TraceTail tail;
    ASSERT_NE(nullptr, writeThroughMapping(target, 200, 48, GL_MAP_WRITE_BIT, written));
    EXPECT_EQ(0, shadowOf(buffer).mapLength);
    gles::unmapBuffer(target);
    const SUnmapRecord unmap = readUnmap(only(tail, kUnmapBuffer));
    ASSERT_TRUE(unmap.ok);
    EXPECT_EQ(written, unmap.bytes);
    std::vector<uint8_t> expected = initial;
    if (target == GL_ELEMENT_ARRAY_BUFFER) std::copy(written.begin(), written.end(), expected.begin() + 200);
    EXPECT_EQ(expected, shadowBytes(buffer, 0, 512));

    tail.mark();
    ASSERT_NE(nullptr, gles::mapBufferRange(target, 0, 16, GL_MAP_READ_BIT));
    gles::unmapBuffer(target);
    const SUnmapRecord read = readUnmap(only(tail, kUnmapBuffer));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(0u, read.address);
    EXPECT_EQ(0u, read.count);
  }
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// An explicitly flushed mapping is recorded by its flushes (address M + offset, the length, the
// bytes), never by its unmap; without RecordData the flushes carry address 0 and count 0.
TEST_F(Es3BuffersTextures, FlushedRangesAreRecordedByTheFlushes) {
  const std::vector<uint8_t> written = pattern(128, 0x21);
  for (bool recordData : {true, false}) {
    SCOPED_TRACE(recordData);
    newBuffer(GL_ARRAY_BUFFER, pattern(256, 5));
    Phase recording(Phase::Recording);
    CTraceConfig::setRecordData(recordData);
    TraceTail tail;
    auto* m = static_cast<uint8_t*>(
        writeThroughMapping(GL_ARRAY_BUFFER, 128, 128, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT, written));
    ASSERT_NE(nullptr, m);
    gles::flushMappedBufferRange(GL_ARRAY_BUFFER, 16, 64);
    gles::flushMappedBufferRange(GL_ARRAY_BUFFER, 96, 32);
    gles::unmapBuffer(GL_ARRAY_BUFFER);
    const std::vector<TraceRecord> flushes = tail.records(kFlushMappedBufferRange);
    ASSERT_EQ(2u, flushes.size());
    const uint64_t ranges[2][2] = {{16, 64}, {96, 32}};
    for (int i = 0; i < 2; ++i) {
      ByteCursor c(flushes[i].payload);
      EXPECT_EQ(0u, c.u32());
      EXPECT_EQ(static_cast<uint32_t>(GL_ARRAY_BUFFER), c.u32());
      EXPECT_EQ(ranges[i][0], c.u64());
      EXPECT_EQ(ranges[i][1], c.u64());
      EXPECT_EQ(recordData ? addressOf(m + ranges[i][0]) : 0u, c.u64());
      const uint32_t count = c.u32();
      EXPECT_EQ(recordData ? ranges[i][1] : 0u, count);
      std::vector<uint8_t> bytes;
      c.bytes(count, bytes);
      EXPECT_TRUE(c.ok() && c.atEnd());
      if (recordData) {
        EXPECT_EQ(std::vector<uint8_t>(written.begin() + ranges[i][0], written.begin() + ranges[i][0] + ranges[i][1]),
                  bytes);
      }
    }
    if (recordData) {
      const SUnmapRecord unmap = readUnmap(only(tail, kUnmapBuffer));
      EXPECT_TRUE(unmap.ok);
      EXPECT_EQ(0u, unmap.count);
    }
  }
}

// glCopyBufferSubData: the destination shadow takes the source's shadow bytes when the source
// range ends strictly inside the source; into the element-array buffer also while untracked.
TEST_F(Es3BuffersTextures, CopiesFollowTheShadowsStrictlyInside) {
  const std::vector<uint8_t> source = pattern(64, 0x10);
  const std::vector<uint8_t> destination = pattern(64, 0xA0);
  GLuint src = 0, dst = 0;
  {
    Phase tracking(Phase::Tracking);
    src = newBuffer(GL_COPY_READ_BUFFER, source);
    dst = newBuffer(GL_COPY_WRITE_BUFFER, destination);
    gles::copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 8, 16, 32);
    std::vector<uint8_t> expected = destination;
    std::copy(source.begin() + 8, source.begin() + 40, expected.begin() + 16);
    EXPECT_EQ(expected, shadowBytes(dst, 0, 64));
    EXPECT_EQ(driverBytes(GL_COPY_WRITE_BUFFER, 0, 64), shadowBytes(dst, 0, 64));
    // Ending exactly at the source's end: the driver copies, the shadow stays.
    gles::copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 32, 0, 32);
    EXPECT_EQ(expected, shadowBytes(dst, 0, 64));
  }
  Phase recording(Phase::Recording);
  TraceTail tail;
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, dst);
  gles::copyBufferSubData(GL_COPY_READ_BUFFER, GL_ELEMENT_ARRAY_BUFFER, 0, 40, 16);
  EXPECT_EQ(std::vector<uint8_t>(source.begin(), source.begin() + 16), shadowBytes(dst, 40, 16));
  gles::copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 8);
  EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 8), shadowBytes(dst, 0, 8));
  const std::vector<TraceRecord> copies = tail.records(kCopyBufferSubData);
  ASSERT_EQ(2u, copies.size());
  ByteCursor c(copies[0].payload);
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(static_cast<uint32_t>(GL_COPY_READ_BUFFER), c.u32());
  EXPECT_EQ(static_cast<uint32_t>(GL_ELEMENT_ARRAY_BUFFER), c.u32());
  EXPECT_EQ(0u, c.u64());
  EXPECT_EQ(40u, c.u64());
  EXPECT_EQ(16u, c.u64());
  EXPECT_TRUE(c.atEnd());
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  (void)src;
}

// The buffer queries: one 64-bit value on success, none on failure; glGetBufferPointerv
// records where the application's variable is, not the mapping.
TEST_F(Es3BuffersTextures, BufferQueriesRecordWhatTheyShould) {
  newBuffer(GL_ARRAY_BUFFER, pattern(100, 0));
  Phase recording(Phase::Recording);
  TraceTail tail;
  GLint64 size = -1;
  gles::getBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  gles::getBufferParameteri64v(GL_ARRAY_BUFFER, 0x1234, &size);
  EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), gles::getError());
  void* pointer = nullptr;
  gles::getBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
  const std::vector<TraceRecord> queries = tail.records(kGetBufferParameteri64v);
  ASSERT_EQ(2u, queries.size());
  egltest::Payload ok(queries[0]);
  EXPECT_EQ(0u, ok.u32());
  EXPECT_EQ(static_cast<uint32_t>(GL_ARRAY_BUFFER), ok.u32());
  EXPECT_EQ(static_cast<uint32_t>(GL_BUFFER_SIZE), ok.u32());
  const egltest::Payload::Block value = ok.block(8);
  EXPECT_EQ(addressOf(&size), value.pointer);
  EXPECT_EQ(1u, value.count);
  EXPECT_EQ(100, size);
  EXPECT_TRUE(ok.atEnd());
  egltest::Payload refused(queries[1]);
  EXPECT_EQ(static_cast<uint32_t>(GL_INVALID_ENUM), refused.u32());
  refused.u32();
  refused.u32();
  EXPECT_EQ(0u, refused.block(8).count);
  EXPECT_TRUE(refused.atEnd());

  const TraceRecord pointerRecord = only(tail, kGetBufferPointerv);
  ByteCursor c(pointerRecord.payload);
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(static_cast<uint32_t>(GL_ARRAY_BUFFER), c.u32());
  EXPECT_EQ(static_cast<uint32_t>(GL_BUFFER_MAP_POINTER), c.u32());
  EXPECT_EQ(addressOf(&pointer), c.u64());
  EXPECT_TRUE(c.atEnd());
}

// ---------------------------------------------------------------------------------------------
// Framebuffers

// glDrawBuffers keeps the list of the bound framebuffer also while only recording (never for the
// default framebuffer); n = 0 records the pointer alone.
TEST_F(Es3BuffersTextures, DrawBufferListsFollowTheBoundFramebuffer) {
  GLuint framebuffer = 0;
  gles::genFramebuffers(1, &framebuffer);
  Phase recording(Phase::Recording);
  TraceTail tail;
  const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, GL_NONE};
  gles::bindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  gles::drawBuffers(2, bufs);
  gles::drawBuffers(0, bufs);
  gles::bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const GLenum back = GL_BACK;
  gles::drawBuffers(1, &back);
  const FBODefinition& record = tracker().framebuffers[framebuffer];
  EXPECT_EQ(0, record.drawBufferCount) << "the n = 0 call empties the list";
  EXPECT_EQ(0u, tracker().framebuffers[0].drawBufferCount);

  const std::vector<TraceRecord> calls = tail.records(kDrawBuffers);
  ASSERT_EQ(3u, calls.size());
  egltest::Payload two(calls[0]);
  EXPECT_EQ(0u, two.u32());
  EXPECT_EQ(2u, two.u32());
  const egltest::Payload::Block list = two.block(4);
  EXPECT_EQ(addressOf(bufs), list.pointer);
  EXPECT_EQ((std::vector<int32_t>{GL_COLOR_ATTACHMENT0, GL_NONE}), egltest::AsInts(list.bytes));
  egltest::Payload none(calls[1]);
  EXPECT_EQ(0u, none.u32());
  EXPECT_EQ(0u, none.u32());
  EXPECT_EQ(addressOf(bufs), none.u64());
  EXPECT_TRUE(none.atEnd());

  // The list of the first call, before the second emptied it.
  gles::bindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  gles::drawBuffers(2, bufs);
  ASSERT_EQ(2, record.drawBufferCount);
  EXPECT_EQ(static_cast<uint32_t>(GL_COLOR_ATTACHMENT0), record.drawBuffers[0]);
  EXPECT_EQ(static_cast<uint32_t>(GL_NONE), record.drawBuffers[1]);
  gles::bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gles::deleteFramebuffers(1, &framebuffer);
}

// Input arrays are captured with RecordData whatever the driver answers: four values for a
// colour buffer, one for depth; a negative attachment count captures nothing.
TEST_F(Es3BuffersTextures, ClearAndInvalidateRecordTheirArrays) {
  const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const GLfloat depth[1] = {0.5f};
  const GLenum attachments[1] = {GL_COLOR};
  Phase recording(Phase::Recording);
  TraceTail tail;
  gles::clearBufferfv(GL_COLOR, 0, colour);
  gles::clearBufferfv(GL_DEPTH, 0, depth);
  gles::invalidateFramebuffer(GL_FRAMEBUFFER, 1, attachments);
  gles::invalidateFramebuffer(GL_FRAMEBUFFER, -1, attachments);
  EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), gles::getError());
  const std::vector<TraceRecord> clears = tail.records(kClearBufferfv);
  ASSERT_EQ(2u, clears.size());
  for (int i = 0; i < 2; ++i) {
    egltest::Payload p(clears[i]);
    EXPECT_EQ(0u, p.u32());
    EXPECT_EQ(static_cast<uint32_t>(i == 0 ? GL_COLOR : GL_DEPTH), p.u32());
    EXPECT_EQ(0u, p.u32());
    const egltest::Payload::Block values = p.block(4);
    EXPECT_EQ(i == 0 ? 4u : 1u, values.count);
    EXPECT_EQ(0, std::memcmp(values.bytes.data(), i == 0 ? colour : depth, values.bytes.size()));
    EXPECT_TRUE(p.atEnd());
  }
  const std::vector<TraceRecord> invalidations = tail.records(kInvalidateFramebuffer);
  ASSERT_EQ(2u, invalidations.size());
  const int32_t counts[2] = {1, -1};
  for (int i = 0; i < 2; ++i) {
    egltest::Payload p(invalidations[i]);
    EXPECT_EQ(i == 0 ? 0u : static_cast<uint32_t>(GL_INVALID_VALUE), p.u32());
    EXPECT_EQ(static_cast<uint32_t>(GL_FRAMEBUFFER), p.u32());
    EXPECT_EQ(static_cast<uint32_t>(counts[i]), p.u32());
    EXPECT_EQ(i == 0 ? 1u : 0u, p.block(4).count);
    EXPECT_TRUE(p.atEnd());
  }
}

// ---------------------------------------------------------------------------------------------
// Volume textures and storage

GLuint newTexture(GLenum target) {
  GLuint name = 0;
  gles::genTextures(1, &name);
  gles::bindTexture(target, name);
  return name;
}

// glTexImage3D, glTexSubImage3D and glCompressedTexImage3D records: error, flags, `fields`
// 4-byte arguments, the pointer, and with capture the count and the bytes.
struct SUploadRecord {
  uint32_t error = 0, flags = 0;
  std::vector<uint32_t> fields;
  uint64_t pointer = 0;
  bool captured = false;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;
  bool ok = false;
};

SUploadRecord readUpload(const TraceRecord& r, size_t fields) {
  SUploadRecord out;
  ByteCursor c(r.payload);
  out.error = c.u32();
  out.flags = c.u32();
  for (size_t i = 0; i < fields; ++i) out.fields.push_back(c.u32());
  out.pointer = c.u64();
  if (c.ok() && !c.atEnd()) {
    out.captured = true;
    out.count = c.u32();
    c.bytes(out.count, out.bytes);
  }
  out.ok = c.ok() && c.atEnd();
  return out;
}

// Layer `layer` of level `level` as the driver holds it, read through a framebuffer (host table).
std::vector<uint8_t> driverLayer(GLuint texture, int level, int layer, int width, int height) {
  GLESPPHost* host = PPHost();
  GLint previous = 0;
  host->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  GLuint read = 0;
  host->glGenFramebuffers(1, &read);
  host->glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  host->glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, level, layer);
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  if (host->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    host->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  } else {
    pixels.clear();
  }
  host->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  host->glDeleteFramebuffers(1, &read);
  return pixels;
}

// Layer `layer` of a tightly laid out RGBA-byte level copy.
std::vector<uint8_t> copyLayer(const TextureDefinition& level, int layer) {
  const size_t n = static_cast<size_t>(level.width * level.height * 4);
  const std::vector<uint8_t> copy = copyOf(&level);
  if (copy.size() < n * (layer + 1)) return {};
  return std::vector<uint8_t>(copy.begin() + n * layer, copy.begin() + n * (layer + 1));
}

// The long record carries the 4x4x4 image and the level a copy of it; null pixels give count 0
// and a level with its size but no copy.
TEST_F(Es3BuffersTextures, VolumeUploadsRecordAndKeepTheirPixels) {
  const std::vector<uint8_t> pixels = pattern(256, 0x33);
  for (int minor = 0; minor < 3; ++minor) {
    SCOPED_TRACE(minor);
    use(minor);
    for (const void* p : {static_cast<const void*>(pixels.data()), static_cast<const void*>(nullptr)}) {
      const GLuint texture = newTexture(GL_TEXTURE_3D);
      auto upload = [&] { gles::texImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); };
      {
        Phase recording(Phase::Recording);
        TraceTail tail;
        upload();
        const SUploadRecord r = readUpload(only(tail, kTexImage3D), 9);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(0u, r.flags);
        EXPECT_EQ((std::vector<uint32_t>{GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE}),
                  r.fields);
        EXPECT_EQ(addressOf(p), r.pointer);
        EXPECT_TRUE(r.captured);
        EXPECT_EQ(p ? 256u : 0u, r.count);
        EXPECT_EQ(p ? pixels : std::vector<uint8_t>(), r.bytes);
      }
      Phase tracking(Phase::Tracking);
      upload();
      const TextureDefinition* level = levelOf(texture);
      ASSERT_NE(nullptr, level);
      EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE_3D), level->imageTarget);
      EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE_3D), level->bindTarget);
      EXPECT_EQ(texture, level->name);
      EXPECT_EQ(4, level->depth);
      EXPECT_EQ(256, level->dataSize);
      EXPECT_EQ(p ? pixels : std::vector<uint8_t>(), copyOf(level));
      if (p) {
        for (int layer = 0; layer < 4; ++layer) EXPECT_EQ(driverLayer(texture, 0, layer, 4, 4), copyLayer(*level, layer));
      }
    }
  }
}

// From an unpack buffer: flags word 1 and the short form; the level takes the shadow's bytes
// only when the image ends strictly inside the buffer.
TEST_F(Es3BuffersTextures, UnpackBufferUploadsRecordTheOffsetAndCopyStrictlyInside) {
  const std::vector<uint8_t> contents = pattern(257, 0x55);
  for (size_t size : {256u, 257u}) {
    SCOPED_TRACE(size);
    GLuint buffer = 0, texture = 0;
    auto upload = [&] { gles::texImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); };
    {
      Phase tracking(Phase::Tracking);
      gles::genBuffers(1, &buffer);
      gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
      gles::bufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(size), contents.data(), GL_STATIC_DRAW);
      texture = newTexture(GL_TEXTURE_3D);
      upload();
      const TextureDefinition* level = levelOf(texture);
      ASSERT_NE(nullptr, level);
      EXPECT_EQ(256, level->dataSize);
      EXPECT_EQ(size == 257 ? std::vector<uint8_t>(contents.begin(), contents.begin() + 256) : std::vector<uint8_t>(),
                copyOf(level));
    }
    Phase recording(Phase::Recording);
    TraceTail tail;
    upload();
    const SUploadRecord r = readUpload(only(tail, kTexImage3D), 9);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(1u, r.flags);
    EXPECT_FALSE(r.captured);
    gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gles::deleteBuffers(1, &buffer);
  }
}

// A cube-map array level keeps one layer; the record counts all of them.
TEST_F(Es3BuffersTextures, CubeMapArrayLevelsKeepOneLayer) {
  use(2);
  const std::vector<uint8_t> pixels = pattern(2 * 2 * 6 * 4, 0x77);
  const GLuint texture = newTexture(GL_TEXTURE_CUBE_MAP_ARRAY);
  auto upload = [&] {
    gles::texImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, GL_RGBA8, 2, 2, 6, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  };
  {
    Phase recording(Phase::Recording);
    TraceTail tail;
    upload();
    const SUploadRecord r = readUpload(only(tail, kTexImage3D), 9);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(96u, r.count);
    EXPECT_EQ(pixels, r.bytes);
  }
  Phase tracking(Phase::Tracking);
  upload();
  const TextureDefinition* level = levelOf(texture);
  ASSERT_NE(nullptr, level);
  EXPECT_EQ(16, level->dataSize);
  std::vector<uint8_t> layer0(pixels.begin(), pixels.begin() + 16);
  EXPECT_EQ(layer0, copyOf(level));
  // Sub-images of later layers lie beyond the kept layer: dropped, whole or texel by texel; one
  // of layer 0 lands.
  const std::vector<uint8_t> sub = pattern(16, 0xE0);
  gles::texSubImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 0, 0, 3, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
  gles::texSubImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 1, 0, 5, 1, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
  EXPECT_EQ(layer0, copyOf(levelOf(texture)));
  gles::texSubImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, 1, 1, 0, 1, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
  std::copy(sub.begin(), sub.begin() + 4, layer0.begin() + 12);
  EXPECT_EQ(layer0, copyOf(levelOf(texture)));
}

// Storage makes immutable levels without data; the first sub-image of a level allocates it
// zero-filled and writes the sub-image; the shadow then matches the driver layer by layer.
TEST_F(Es3BuffersTextures, StorageLevelsAndTheirFirstSubImage) {
  Phase tracking(Phase::Tracking);
  const GLuint array = newTexture(GL_TEXTURE_2D_ARRAY);
  gles::texStorage3D(GL_TEXTURE_2D_ARRAY, 4, GL_RGBA8, 8, 8, 6);
  for (int l = 0; l < 4; ++l) {
    const TextureDefinition* level = levelOf(array, 0, l);
    ASSERT_NE(nullptr, level) << l;
    EXPECT_EQ(8 >> l, level->width);
    EXPECT_EQ(8 >> l, level->height);
    EXPECT_EQ(6, level->depth);
    EXPECT_TRUE(level->immutable);
    EXPECT_EQ(static_cast<uint32_t>(GL_RGBA8), level->internalFormat);
    EXPECT_FALSE(level->data);
  }
  // Zero the driver's level 1 so that it is comparable with the zero-filled copy.
  const std::vector<uint8_t> zeros(4 * 4 * 6 * 4, 0);
  PPHost()->glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 1, 0, 0, 0, 4, 4, 6, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  const std::vector<uint8_t> sub = pattern(2 * 3 * 2 * 4, 0x61);
  gles::texSubImage3D(GL_TEXTURE_2D_ARRAY, 1, 1, 0, 2, 2, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, sub.data());
  const TextureDefinition* level1 = levelOf(array, 0, 1);
  ASSERT_NE(nullptr, level1);
  EXPECT_EQ(4 * 4 * 6 * 4, level1->dataSize);
  EXPECT_EQ(static_cast<uint32_t>(GL_RGBA), level1->format);
  std::vector<uint8_t> expected(4 * 4 * 6 * 4, 0);
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 3; ++y) {
      std::copy(sub.begin() + (z * 3 + y) * 8, sub.begin() + (z * 3 + y) * 8 + 8,
                expected.begin() + ((2 + z) * 16 + y * 4 + 1) * 4);
    }
  }
  EXPECT_EQ(expected, copyOf(level1));
  for (int layer = 0; layer < 6; ++layer) {
    EXPECT_EQ(driverLayer(array, 1, layer, 4, 4), copyLayer(*level1, layer)) << layer;
  }

  const GLuint volume = newTexture(GL_TEXTURE_3D);
  gles::texStorage3D(GL_TEXTURE_3D, 4, GL_RGBA8, 8, 4, 2);
  const int sizes[4][3] = {{8, 4, 2}, {4, 2, 1}, {2, 1, 1}, {1, 1, 1}};
  for (int l = 0; l < 4; ++l) {
    const TextureDefinition* level = levelOf(volume, 0, l);
    ASSERT_NE(nullptr, level) << l;
    EXPECT_EQ(sizes[l][0], level->width);
    EXPECT_EQ(sizes[l][1], level->height);
    EXPECT_EQ(sizes[l][2], level->depth);
  }

  const GLuint cube = newTexture(GL_TEXTURE_CUBE_MAP);
  gles::texStorage2D(GL_TEXTURE_CUBE_MAP, 2, GL_RGBA8, 16, 16);
  ASSERT_EQ(6u, tracker().resources()->textures[cube].size());
  for (int face = 0; face < 6; ++face) {
    for (int l = 0; l < 2; ++l) {
      const TextureDefinition* level = levelOf(cube, face, l);
      ASSERT_NE(nullptr, level);
      EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level->imageTarget);
      EXPECT_EQ(static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP), level->bindTarget);
      EXPECT_EQ(16 >> l, level->width);
      EXPECT_EQ(0, level->depth);
    }
  }
  const GLuint none = newTexture(GL_TEXTURE_2D);
  gles::texStorage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4);
  EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), gles::getError());
  EXPECT_EQ(nullptr, levelOf(none));
}

// Sub-images in another format are converted to the level's; a row length or image height
// beyond the level prints the bounds message and leaves the level.
TEST_F(Es3BuffersTextures, SubImagesAreConvertedAndBounded) {
  Phase tracking(Phase::Tracking);
  const GLuint texture = newTexture(GL_TEXTURE_3D);
  const std::vector<uint8_t> initial(4 * 4 * 2 * 2, 0);
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 2);
  gles::texImage3D(GL_TEXTURE_3D, 0, GL_RGBA4, 4, 4, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, initial.data());
  const std::vector<uint8_t> rgba = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
  gles::texSubImage3D(GL_TEXTURE_3D, 0, 2, 3, 1, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const TextureDefinition* level = levelOf(texture);
  ASSERT_NE(nullptr, level);
  std::vector<uint8_t> expected = initial;
  const size_t at = ((1 * 4 + 3) * 4 + 2) * 2;
  expected[at] = 0x0F, expected[at + 1] = 0xF0;      // red, 4444 little-endian
  expected[at + 2] = 0x0F, expected[at + 3] = 0x0F;  // green
  EXPECT_EQ(expected, copyOf(level));
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);

  struct Case {
    const char* what;
    GLenum pname;  // widened beyond the level
    const char* message;
  };
  const Case cases[] = {
      {"row length wider than the level", GL_UNPACK_ROW_LENGTH, "Width"},
      {"image height taller than the level", GL_UNPACK_IMAGE_HEIGHT, "Height"},
  };
  const std::vector<uint8_t> bytes = pattern(256, 1);
  for (const Case& k : cases) {
    gles::pixelStorei(k.pname, 5);
    testing::internal::CaptureStdout();
    gles::texSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    const std::string out = testing::internal::GetCapturedStdout();
    gles::pixelStorei(k.pname, 0);
    EXPECT_EQ("ERROR: textureSubImage: " + std::string(k.message) + " is out of bounds.\n", out) << k.what;
    EXPECT_EQ(expected, copyOf(levelOf(texture))) << k.what;
  }
  gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// On an OpenGL ES 3.2 context the tracked unpack state sizes the shadow copy: alignment 1 and a
// row length, with the client bytes ending where the call stops reading.
TEST_F(Es3BuffersTextures, OpenGlEs32ContextsTrackTheUnpackState) {
  use(2);
  EXPECT_EQ(5u, tracker().getAPI());
  Phase tracking(Phase::Tracking);
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 5);
  // 3 x 2 x 2 RGB texels in rows of 5: the last row read stops after its third texel.
  const size_t read = ((2 * 2 - 1) * 5 + 3) * 3;
  const std::vector<uint8_t> bytes = pattern(read, 0x42);
  GuardedBytes client(bytes);
  const GLuint texture = newTexture(GL_TEXTURE_2D_ARRAY);
  gles::texImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGB8, 3, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, client.data());
  const TextureDefinition* level = levelOf(texture);
  ASSERT_NE(nullptr, level);
  EXPECT_EQ(1, level->unpackAlignment);
  EXPECT_EQ(5, level->unpackRowLength);
  EXPECT_EQ(4 * 5 * 3, level->dataSize);
  std::vector<uint8_t> expected = bytes;
  expected.resize(4 * 5 * 3, 0);
  EXPECT_EQ(expected, copyOf(level));
  {
    // The record counts the padded block under the driver's unpack state, reads what the call reads.
    Phase recording(Phase::Recording);
    TraceTail tail;
    gles::texImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGB8, 3, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, client.data());
    const SUploadRecord r = readUpload(only(tail, kTexImage3D), 9);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(60u, r.count);
    EXPECT_EQ(expected, r.bytes);
  }
  gles::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gles::pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Compressed volume images: the level holds imageSize bytes; a compressed sub-image records its
// bytes from client memory (flags 0) and only the offset with an unpack buffer bound (flags 1),
// also when the driver refuses it.
TEST_F(Es3BuffersTextures, CompressedVolumeImages) {
  const std::vector<uint8_t> blocks = pattern(32, 0x19);  // 8 x 8, one layer
  GLuint texture = 0;
  {
    Phase tracking(Phase::Tracking);
    texture = newTexture(GL_TEXTURE_2D_ARRAY);
    gles::compressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, kEtc2Rgb8, 8, 8, 1, 0, 32, blocks.data());
    const TextureDefinition* level = levelOf(texture);
    ASSERT_NE(nullptr, level);
    EXPECT_TRUE(level->compressed);
    EXPECT_EQ(kEtc2Rgb8, level->internalFormat);
    EXPECT_EQ(32, level->dataSize);
    EXPECT_EQ(blocks, copyOf(level));
  }
  Phase recording(Phase::Recording);
  TraceTail tail;
  gles::compressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, kEtc2Rgb8, 8, 8, 1, 0, 32, blocks.data());
  const SUploadRecord image = readUpload(only(tail, kCompressedTexImage3D), 8);
  ASSERT_TRUE(image.ok);
  EXPECT_EQ(32u, image.count);
  EXPECT_EQ(blocks, image.bytes);

  tail.mark();
  gles::compressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 4, 4, 0, 4, 4, 1, kEtc2Rgb8, 8, blocks.data());
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  gles::bufferData(GL_PIXEL_UNPACK_BUFFER, 64, pattern(64, 0x19).data(), GL_STATIC_DRAW);
  gles::compressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, kEtc2Rgb8, 8,
                                reinterpret_cast<const void*>(8));
  // Refused (beyond the buffer), with an offset that is no readable address.
  gles::compressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 1, kEtc2Rgb8, 8,
                                reinterpret_cast<const void*>(0x1000));
  EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), gles::getError());
  gles::bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gles::deleteBuffers(1, &buffer);
  const std::vector<TraceRecord> subs = tail.records(kCompressedTexSubImage3D);
  ASSERT_EQ(3u, subs.size());
  const SUploadRecord client = readUpload(subs[0], 10);
  ASSERT_TRUE(client.ok);
  EXPECT_EQ(0u, client.flags);
  EXPECT_EQ(8u, client.count);
  EXPECT_EQ(std::vector<uint8_t>(blocks.begin(), blocks.begin() + 8), client.bytes);
  for (size_t i = 1; i < 3; ++i) {
    const SUploadRecord offset = readUpload(subs[i], 10);
    EXPECT_TRUE(offset.ok);
    EXPECT_EQ(1u, offset.flags);
    EXPECT_FALSE(offset.captured);
    EXPECT_EQ(i == 1 ? 8u : 0x1000u, offset.pointer);
  }
}

}  // namespace
