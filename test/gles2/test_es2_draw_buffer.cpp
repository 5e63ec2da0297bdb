// OpenGL ES 2 draws and buffer calls recorded on Mesa: this program is the application. It
// calls the library's egl:: and gles:: entry functions in record mode (surfaceless platform, a
// configuration in a fresh working directory), then reads its own trace back and checks the
// records byte for byte, and the buffer shadows against what the driver holds.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "OSFuncs.h"
#include "TraceConfig.h"
#include "TraceReader.h"
#include "trace/egl/Tracker.h"
#include "trace/egl/Context.h"
#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

using moxtest::ByteCursor;
using moxtest::TempDir;
using moxtest::TraceReader;
using moxtest::TraceRecord;

// Counts the draws' calls of the client-buffer walk (linked with --wrap; the walk itself
// records nothing).
int g_boundBufferWalks = 0;
// This is the mangled name of ClientBufferHelper::recordBoundBuffers(CEs2ContextState&). With
// --wrap the linker sends calls of that symbol to the __wrap_ function and resolves __real_ to the
// original. If the class, method or parameter changes, both names and the linker option must
// change with it.
extern "C" void __real__ZN18ClientBufferHelper18recordBoundBuffersER16CEs2ContextState(CEs2ContextState& state);
// Counts the call, then passes it on, so the library behaves as it would without the wrapper.
extern "C" void __wrap__ZN18ClientBufferHelper18recordBoundBuffersER16CEs2ContextState(CEs2ContextState& state) {
  ++g_boundBufferWalks;
  __real__ZN18ClientBufferHelper18recordBoundBuffersER16CEs2ContextState(state);
}

namespace {

// Call ids as they stand in the trace records. They belong to the recorded format and have to
// agree with what the library writes.
constexpr uint16_t kBufferData = 2013;
constexpr uint16_t kBufferSubData = 2014;
constexpr uint16_t kDeleteBuffers = 2029;
constexpr uint16_t kDrawArrays = 2041;
constexpr uint16_t kDrawElements = 2042;
constexpr uint16_t kReadPixels = 2093;

// One OpenGL ES 3.0 context on a 16 x 16 pbuffer, made current through the library for the
// whole program, recording into "capture.moxtrace".
class MesaRecordEnvironment : public ::testing::Environment {
 public:
  // The order matters: the platform variable is set before the display is asked for, and the
  // working directory changes before the library is first called, so that the configuration and
  // the relative trace name both lead into the temporary directory.
  void SetUp() override {
    setenv("EGL_PLATFORM", "surfaceless", 1);
    m_dir.reset(new TempDir);
    m_dir->write("moxtraceconfig.json",
                 R"({"*": {"Debug": {"Level": 0}, "Tracing": {"OutputFilename": "capture.moxtrace"}}})");
    ASSERT_EQ(0, chdir(m_dir->path().c_str()));
    // Stops before any EGL call if the configuration did not put the library in the mode these
    // tests need.
    ASSERT_EQ(2, CTraceConfig::getMode());

    m_display = egl::getDisplay(0);
    ASSERT_NE(nullptr, m_display);
    int major = 0, minor = 0;
    ASSERT_TRUE(egl::initialize(m_display, &major, &minor));
    ASSERT_TRUE(egl::bindAPI(EGL_OPENGL_ES_API));
    const int configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                 EGL_RED_SIZE,        8,                  EGL_ALPHA_SIZE,   8,
                                 EGL_NONE};
    void* config = nullptr;
    int count = 0;
    ASSERT_TRUE(egl::chooseConfig(m_display, configAttribs, &config, 1, &count));
    ASSERT_EQ(1, count);
    // Version 3 is needed for the "300 es" shaders and for mapping buffers in driverBytes().
    const int contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    m_context = egl::createContext(m_display, config, nullptr, contextAttribs);
    ASSERT_NE(nullptr, m_context);
    const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    m_surface = egl::createPbufferSurface(m_display, config, surfaceAttribs);
    ASSERT_NE(nullptr, m_surface);
    // From here on tracker() has a current context to work with, and the gles:: calls have one to
    // act on.
    ASSERT_TRUE(egl::makeCurrent(m_display, m_surface, m_surface, m_context));
  }
  // Also runs after a SetUp() that stopped at a failed assertion, hence the checks for null. The
  // context is released first, because EGL puts off destroying a context or surface that is still
  // current.
  void TearDown() override {
    if (m_display) {
      egl::makeCurrent(m_display, nullptr, nullptr, nullptr);
      if (m_surface) egl::destroySurface(m_display, m_surface);
      if (m_context) egl::destroyContext(m_display, m_context);
      egl::terminate(m_display);
    }
    // Leaves the temporary directory before it is removed, so the process does not stay in a
    // directory that no longer exists.
    if (chdir("/") != 0) {
      // The directory is removed either way.
    }
    m_dir.reset();
  }

 private:
  std::unique_ptr<TempDir> m_dir;
  void* m_display = nullptr;
  void* m_context = nullptr;
  void* m_surface = nullptr;
};

// Registration happens while the globals are initialised, before the tests run. GoogleTest owns
// the environment and deletes it; the variable exists to make the call happen.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new MesaRecordEnvironment);


// Addresses take 64 bits in the records, whatever the pointer size of the process.
uint64_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The count is in elements, not bytes: nine floats give 36 bytes.
template <class T>
std::vector<uint8_t> bytesOf(const T* p, size_t count) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + count * sizeof(T));
}

// One client array as it follows the fixed part of a draw record: a 32-bit index, a 64-bit
// address, a 32-bit length and then that many bytes.
struct AttributeBlock {
  uint32_t index;
  uint64_t address;
  std::vector<uint8_t> bytes;
};

// Reads up to the end of the payload, so the caller must first have consumed or skipped the fixed
// part. A block cut short makes ok() false, which ends the loop and fails the check after it.
std::vector<AttributeBlock> attributeBlocks(ByteCursor& c) {
  std::vector<AttributeBlock> out;
  while (c.ok() && !c.atEnd()) {
    AttributeBlock b;
    b.index = c.u32();
    b.address = c.u64();
    // The length is read as the first argument, before bytes() moves on to the data.
    c.bytes(c.u32(), b.bytes);
    out.push_back(b);
  }
  EXPECT_TRUE(c.ok());
  return out;
}

// Records of the given call ids written since the mark, in order.
class Recording {
 public:
  // The mark is the trace position at construction, so create the object right before the calls
  // under test; whatever the setup recorded earlier is then left out.
  Recording() : m_from(CTraceConfig::getTraceFilePosition()) {}

  // Reads the file anew and parses from the mark to the end, so it sees what was written up to
  // this moment. Trace order is kept, whatever the order of the ids.
  std::vector<TraceRecord> records(std::initializer_list<uint16_t> ids) const {
    std::vector<uint8_t> bytes;
    TraceReader::readFile("capture.moxtrace", bytes);
    std::vector<TraceRecord> all, out;
    std::string error;
    EXPECT_TRUE(TraceReader::parseRecords(bytes, m_from, bytes.size(), all, nullptr, nullptr, error)) << error;
    for (const TraceRecord& r : all) {
      for (uint16_t id : ids) {
        if (r.id == id) out.push_back(r);
      }
    }
    return out;
  }
  // The payload of the only record with this id.
  std::vector<uint8_t> only(uint16_t id) const {
    const std::vector<TraceRecord> r = records({id});
    // None or several is reported as a failure here, and the empty payload then fails the caller's
    // size check as well.
    if (r.size() != 1) {
      ADD_FAILURE() << r.size() << " records of call " << id;
      return {};
    }
    return r[0].payload;
  }

 private:
  uint64_t m_from;
};

// Needs the environment's context to be current, because the result is taken straight from it.
CEs2ContextState& tracker() {
  egl::Context* context = egl::GetTracker().getCurrentContext();
  return *context->es2State;
}

// The fixed locations let the tests speak of attributes 0 and 1 without asking the linked program.
const char kVertexShader[] =
    "#version 300 es\n"
    "layout(location = 0) in vec4 a0;\n"
    "layout(location = 1) in vec4 a1;\n"
    "out vec4 c;\n"
    "void main() { gl_Position = a0; c = a1; }\n";
const char kFragmentShader[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "in vec4 c;\n"
    "out vec4 o;\n"
    "void main() { o = c; }\n";

// A program reading attributes 0 and 1, current for the test; the arrays are reset after it.
class Es2DrawCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    m_program = gles::createProgram();
    gles::attachShader(m_program, vs);
    gles::attachShader(m_program, fs);
    gles::linkProgram(m_program);
    GLint linked = 0;
    gles::getProgramiv(m_program, GL_LINK_STATUS, &linked);
    // compile() does not look at the compile status; a shader that failed shows up here, since the
    // program cannot link.
    ASSERT_EQ(GL_TRUE, linked);
    gles::useProgram(m_program);
    // The shaders are still attached, so this only flags them; they go away together with the
    // program.
    gles::deleteShader(vs);
    gles::deleteShader(fs);
    // Starts the test with a clear error state, so that an error found later comes from the test
    // itself.
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  // All tests share one context. An array left enabled would still point at the local array of a
  // finished test, and the next draw would read from it.
  void TearDown() override {
    gles::disableVertexAttribArray(0);
    gles::disableVertexAttribArray(1);
    gles::bindBuffer(GL_ARRAY_BUFFER, 0);
    gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gles::useProgram(0);
    gles::deleteProgram(m_program);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  static GLuint compile(GLenum type, const char* source) {
    const GLuint shader = gles::createShader(type);
    gles::shaderSource(shader, 1, &source, nullptr);
    gles::compileShader(shader);
    return shader;
  }
  // Expects no buffer bound to GL_ARRAY_BUFFER; with one bound, the pointer would be taken as an
  // offset into it.
  static void clientArray(GLuint index, GLint size, GLsizei stride, const void* p) {
    gles::vertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride, p);
    gles::enableVertexAttribArray(index);
  }

  GLuint m_program = 0;
};

TEST_F(Es2DrawCapture, DrawArraysRecordsTightAndInterleavedClientArrays) {
  float tight[3 * 3];
  for (int i = 0; i < 9; ++i) tight[i] = 0.1f * static_cast<float>(i);
  clientArray(0, 3, 0, tight);
  // With attribute 1 off, the record may hold just one block.
  gles::disableVertexAttribArray(1);
  {
    Recording r;
    gles::drawArrays(GL_TRIANGLES, 0, 3);
    const std::vector<uint8_t> payload = r.only(kDrawArrays);
    // Four 32-bit fields make 16 bytes; the block adds 4 + 8 + 4 for index, address and length,
    // and 36 for nine floats: 68 in all.
    ASSERT_EQ(68u, payload.size());
    ByteCursor c(payload);
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(static_cast<uint32_t>(GL_TRIANGLES), c.u32());
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(3u, c.u32());
    const std::vector<AttributeBlock> blocks = attributeBlocks(c);
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(0u, blocks[0].index);
    // An array that is already tight and drawn from vertex 0 is recorded under the application's
    // own address.
    EXPECT_EQ(addressOf(tight), blocks[0].address);
    EXPECT_EQ(bytesOf(tight, 9), blocks[0].bytes);
  }

  // Position (three floats) and colour (two floats) interleaved at stride 20; first 2, count 3
  // is captured from vertex 0 to 4, the two vertices the draw does not read as zeros.
  float interleaved[5 * 5];
  for (int i = 0; i < 25; ++i) interleaved[i] = static_cast<float>(i);
  clientArray(0, 3, 20, interleaved);
  // The colour starts three floats into each vertex. Both arrays cover the same memory, so the
  // recorder has to pull them apart into two tight blocks.
  clientArray(1, 2, 20, interleaved + 3);
  Recording r;
  gles::drawArrays(GL_POINTS, 2, 3);
  const std::vector<uint8_t> payload = r.only(kDrawArrays);
  ByteCursor c(payload);
  // Skips the four fields already checked for the first draw.
  c.skip(16);
  const std::vector<AttributeBlock> blocks = attributeBlocks(c);
  ASSERT_EQ(2u, blocks.size());
  std::vector<float> positions, colours;
  for (int v = 0; v < 5; ++v) {
    positions.insert(positions.end(), interleaved + 5 * v, interleaved + 5 * v + 3);
    colours.insert(colours.end(), interleaved + 5 * v + 3, interleaved + 5 * v + 5);
  }
  // Vertices 0 and 1 are zeroed in the expected data: 2 * 3 floats of position and 2 * 2 of
  // colour. The blocks still begin at vertex 0, so the draw's first of 2 stays valid on the
  // recorded data.
  std::fill(positions.begin(), positions.begin() + 2 * 3, 0.0f);
  std::fill(colours.begin(), colours.begin() + 2 * 2, 0.0f);
  EXPECT_EQ(0u, blocks[0].index);
  EXPECT_NE(addressOf(interleaved), blocks[0].address);  // a packed copy
  // Five vertices of three floats are 15 values; the colours below are five times two.
  EXPECT_EQ(bytesOf(positions.data(), 15), blocks[0].bytes);
  EXPECT_EQ(1u, blocks[1].index);
  EXPECT_EQ(bytesOf(colours.data(), 10), blocks[1].bytes);
}

TEST_F(Es2DrawCapture, DrawElementsRecordsClientIndicesAndTheVerticesTheyReach) {
  float positions[6 * 4];
  for (int i = 0; i < 24; ++i) positions[i] = static_cast<float>(i) / 24.0f;
  clientArray(0, 4, 0, positions);
  // The highest index, not the count, decides how much is captured: 0, 5, 2 needs vertices 0 to 5,
  // that is 24 floats, although only three are drawn.
  const GLushort indices[3] = {0, 5, 2};
  Recording r;
  gles::drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  const std::vector<uint8_t> payload = r.only(kDrawElements);
  ByteCursor c(payload);
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(static_cast<uint32_t>(GL_TRIANGLES), c.u32());
  EXPECT_EQ(3u, c.u32());
  EXPECT_EQ(static_cast<uint32_t>(GL_UNSIGNED_SHORT), c.u32());
  // The address comes twice: here as the client pointer that goes with the index bytes, and after
  // them as the argument of the call. They are equal for client indices and differ once an element
  // buffer is bound, as the next test shows.
  EXPECT_EQ(addressOf(indices), c.u64());
  std::vector<uint8_t> indexBytes;
  c.bytes(c.u32(), indexBytes);
  EXPECT_EQ(bytesOf(indices, 3), indexBytes);
  EXPECT_EQ(addressOf(indices), c.u64());
  const std::vector<AttributeBlock> blocks = attributeBlocks(c);
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(addressOf(positions), blocks[0].address);
  EXPECT_EQ(bytesOf(positions, 24), blocks[0].bytes);  // six vertices: the largest index is 5
}

TEST_F(Es2DrawCapture, IndicesInAnElementBufferAreReadFromItsShadowWithinItsSize) {
  float positions[10 * 2];
  for (int i = 0; i < 20; ++i) positions[i] = static_cast<float>(i);
  clientArray(0, 2, 0, positions);
  // Five shorts make a buffer of 10 bytes, which is the limit for the cases below.
  const GLushort indices[5] = {1, 9, 0, 3, 2};
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  gles::bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);

  struct Case {
    GLsizei count;
    uintptr_t offset;
    size_t vertices;  // 0: the indices do not fit the buffer
  };
  // Offset 4 with count 3 reads indices 0, 3, 2, so four vertices are needed. Offset 2 with count
  // 2 reads 9, 0, so ten are needed. Offset 6 with count 3 would end at byte 12 of 10, so no index
  // may be read.
  for (const Case& k : {Case{3, 4, 4}, Case{2, 2, 10}, Case{3, 6, 0}}) {
    Recording r;
    // The message about the indices goes to standard output, so it is captured for each case
    // separately.
    testing::internal::CaptureStdout();
    gles::drawElements(GL_POINTS, k.count, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(k.offset));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<uint8_t> payload = r.only(kDrawElements);
    ByteCursor c(payload);
    c.skip(16);
    EXPECT_EQ(0u, c.u64());  // no client pointer
    EXPECT_EQ(0u, c.u32());  // and no bytes
    EXPECT_EQ(k.offset, c.u64());
    const std::vector<AttributeBlock> blocks = attributeBlocks(c);
    // The call is still recorded with its arguments, but without attribute blocks, since the range
    // of vertices cannot be known.
    if (k.vertices == 0) {
      EXPECT_TRUE(blocks.empty());
      EXPECT_NE(std::string::npos, out.find("failed to obtain a valid pointer for the indices")) << out;
    } else {
      ASSERT_EQ(1u, blocks.size()) << k.offset;
      EXPECT_EQ(bytesOf(positions, k.vertices * 2), blocks[0].bytes) << k.offset;
    }
  }
  gles::getError();  // the driver may refuse the out-of-range draw
  gles::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  gles::deleteBuffers(1, &buffer);
}

TEST_F(Es2DrawCapture, ArraysInBufferObjectsRecordNoClientMemory) {
  const float positions[3 * 4] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_ARRAY_BUFFER, buffer);
  gles::bufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
  gles::vertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  gles::enableVertexAttribArray(0);
  gles::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(16));
  gles::enableVertexAttribArray(1);

  Recording r;
  // Attribute 1 starts at byte 16, the second vertex. Two vertices of 16 bytes end at 48, exactly
  // the buffer's size; a count of 3 would run past it.
  gles::drawArrays(GL_TRIANGLES, 0, 2);
  // Just the four fixed fields: no block may follow, although both arrays are enabled.
  EXPECT_EQ(16u, r.only(kDrawArrays).size());
  gles::deleteBuffers(1, &buffer);
}

TEST_F(Es2DrawCapture, ClientBuffersAreWalkedAfterEachSuccessfulDrawWhenAskedAtDraws) {
  const float positions[3 * 4] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
  clientArray(0, 4, 0, positions);
  const GLushort indices[3] = {0, 1, 2};
  struct Case {
    CTraceConfig::RecordClientBuffer frequency;
    GLenum mode;  // 0x7777 is no primitive: the driver refuses the draw
    int walks;    // per pair of draws
  };
  const Case cases[] = {
      {CTraceConfig::SFunctionConfig::RCB_AT_DRAW, GL_TRIANGLES, 2},
      {CTraceConfig::SFunctionConfig::RCB_AT_DRAW, 0x7777, 0},
      {CTraceConfig::SFunctionConfig::RCB_AT_SWAP, GL_TRIANGLES, 0},
      {CTraceConfig::SFunctionConfig::RCB_NEVER, GL_TRIANGLES, 0},
  };
  for (const Case& k : cases) {
    // The setting holds for the whole program, not for one test, so the last line of this test has
    // to leave it at RCB_AT_DRAW for those that follow.
    CTraceConfig::setRecordClientBuffers(k.frequency);
    // The counter also picks up draws of earlier tests and cases, so it starts at 0 for each pair.
    g_boundBufferWalks = 0;
    gles::drawArrays(k.mode, 0, 3);
    gles::drawElements(k.mode, 3, GL_UNSIGNED_SHORT, indices);
    // One array draw and one element draw give 2 when each is followed by a walk. A refused draw
    // must not cause one, even with the setting at draws.
    EXPECT_EQ(k.walks, g_boundBufferWalks) << k.frequency << " mode " << k.mode;
    // Clears the error of the refused draws, which TearDown() would otherwise report.
    gles::getError();
  }
  CTraceConfig::setRecordClientBuffers(CTraceConfig::SFunctionConfig::RCB_AT_DRAW);
}

// ---------------------------------------------------------------------------------------------
// Buffers

class Es2BufferCapture : public ::testing::Test {
 protected:
  void SetUp() override { gles::genBuffers(1, &m_buffer); }
  void TearDown() override {
    gles::bindBuffer(GL_ARRAY_BUFFER, 0);
    gles::bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gles::deleteBuffers(1, &m_buffer);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gles::getError());
  }
  // Searches without inserting, so that asking for the shadow cannot create the record whose
  // absence a test wants to see.
  const BufferDefinition* shadow() {
    auto& buffers = tracker().resources()->buffers;
    auto found = buffers.find(m_buffer);
    return found == buffers.end() ? nullptr : &found->second;
  }
  // Empty both when there is no record and when the record has no data; tests that must tell these
  // apart ask shadow() directly.
  std::vector<uint8_t> shadowBytes() {
    const BufferDefinition* b = shadow();
    if (!b || !b->data) return {};
    return std::vector<uint8_t>(b->data.get(), b->data.get() + b->size);
  }
  // The buffer's store as the driver holds it, read without being recorded.
  std::vector<uint8_t> driverBytes(GLenum target, GLsizeiptr size) {
    std::vector<uint8_t> out(static_cast<size_t>(size));
    // Goes to the driver's function directly and not through gles::, so neither the trace nor the
    // tracker notices. The buffer must be bound to the target with at least this many bytes.
    const void* p = PPHost()->glMapBufferRange(target, 0, size, GL_MAP_READ_BIT);
    // An empty result does not match a shadow that has data, so a failed mapping shows up as a
    // failed comparison.
    if (!p) return {};
    std::memcpy(out.data(), p, out.size());
    PPHost()->glUnmapBuffer(target);
    return out;
  }

  GLuint m_buffer = 0;
};

TEST_F(Es2BufferCapture, BufferDataAndSubDataAreRecordedAndShadowed) {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  gles::bindBuffer(GL_ARRAY_BUFFER, m_buffer);
  {
    Recording r;
    gles::bufferData(GL_ARRAY_BUFFER, 16, bytes, GL_STATIC_DRAW);
    const std::vector<uint8_t> payload = r.only(kBufferData);
    // 4 + 4 + 8 + 8 for the leading word, target, size and address, 4 for the length, 16 bytes of
    // data and 4 for the usage.
    ASSERT_EQ(48u, payload.size());
    ByteCursor c(payload);
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(static_cast<uint32_t>(GL_ARRAY_BUFFER), c.u32());
    EXPECT_EQ(16u, c.u64());
    EXPECT_EQ(addressOf(bytes), c.u64());
    std::vector<uint8_t> data;
    c.bytes(c.u32(), data);
    EXPECT_EQ(bytesOf(bytes, 16), data);
    EXPECT_EQ(static_cast<uint32_t>(GL_STATIC_DRAW), c.u32());
    ASSERT_NE(nullptr, shadow());
    EXPECT_EQ(bytesOf(bytes, 16), shadowBytes());
    EXPECT_EQ(static_cast<uint32_t>(GL_STATIC_DRAW), shadow()->usage);
  }
  {
    const uint8_t q[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Recording r;
    gles::bufferSubData(GL_ARRAY_BUFFER, 4, 8, q);
    const std::vector<uint8_t> payload = r.only(kBufferSubData);
    // Two 32-bit fields, then offset, size and address at 8 bytes each, a 4-byte length and 8
    // bytes of data.
    ASSERT_EQ(44u, payload.size());
    ByteCursor c(payload);
    c.skip(8);
    EXPECT_EQ(4u, c.u64());
    EXPECT_EQ(8u, c.u64());
    EXPECT_EQ(addressOf(q), c.u64());
    EXPECT_EQ(8u, c.u32());
    // Makes the same change to the local array, bytes 4 to 11, so that the whole shadow can be
    // compared and not just the changed part.
    std::memcpy(bytes + 4, q, 8);
    EXPECT_EQ(bytesOf(bytes, 16), shadowBytes());
    EXPECT_EQ(shadowBytes(), driverBytes(GL_ARRAY_BUFFER, 16));
  }
  {
    // A store without data: no bytes in the record, a 64-byte copy in the shadow.
    Recording r;
    gles::bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_DYNAMIC_DRAW);
    const std::vector<uint8_t> payload = r.only(kBufferData);
    // The 48 bytes of the first record less its 16 of data; the length field is still there and
    // holds 0.
    ASSERT_EQ(32u, payload.size());
    ByteCursor c(payload);
    c.skip(24);
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(static_cast<uint32_t>(GL_DYNAMIC_DRAW), c.u32());
    // Only the size is checked, because the contents of a store created without data are
    // undefined.
    EXPECT_EQ(64u, shadowBytes().size());
  }
  {
    Recording r;
    gles::bufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    // One 32-bit word less than the record of the 64-byte store without data, so the layout
    // depends on the size as well.
    EXPECT_EQ(28u, r.only(kBufferData).size());
    // The shadow's record stays for an empty store; it just has size 0 and no block.
    EXPECT_EQ(0, shadow()->size);
    EXPECT_FALSE(shadow()->data);
  }
}

TEST_F(Es2BufferCapture, DeleteBuffersRecordsTheNamesAndForgetsTheShadows) {
  gles::bindBuffer(GL_ARRAY_BUFFER, m_buffer);
  // Four bytes with the terminating zero, enough to give the buffer a shadow.
  gles::bufferData(GL_ARRAY_BUFFER, 4, "abc", GL_STATIC_DRAW);
  ASSERT_NE(nullptr, shadow());
  // GL ignores name 0 in this call, but the record has to keep the list as the application passed
  // it, both entries.
  const GLuint names[2] = {m_buffer, 0};
  Recording r;
  gles::deleteBuffers(2, names);
  const std::vector<uint8_t> payload = r.only(kDeleteBuffers);
  // 4 + 4 + 8 for the leading word, count and address, 4 for the length of the list and 4 for each
  // of the two names.
  ASSERT_EQ(28u, payload.size());
  ByteCursor c(payload);
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(2u, c.u32());
  EXPECT_EQ(addressOf(names), c.u64());
  EXPECT_EQ(2u, c.u32());
  EXPECT_EQ(m_buffer, c.u32());
  EXPECT_EQ(0u, c.u32());
  EXPECT_EQ(nullptr, shadow());
  // The buffer was bound when it was deleted, so the tracker must drop the binding along with the
  // shadow.
  EXPECT_EQ(0u, tracker().getBoundBuffer(GL_ARRAY_BUFFER));
  // Gives TearDown() a live name to delete again.
  gles::genBuffers(1, &m_buffer);
}

TEST_F(Es2BufferCapture, ReadPixelsFlagsTellAPackBufferOffsetFromAClientPointer) {
  gles::bindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer);
  // 16 * 16 pixels of four bytes, so the read below fills the buffer exactly.
  gles::bufferData(GL_PIXEL_PACK_BUFFER, 1024, nullptr, GL_STREAM_READ);
  {
    Recording r;
    gles::readPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const std::vector<uint8_t> payload = r.only(kReadPixels);
    ASSERT_EQ(40u, payload.size());
    ByteCursor c(payload);
    EXPECT_EQ(0u, c.u32());
    // 1 stands for a bound pack buffer and 2, further down, for client memory. The null pointer
    // here is offset 0 and could not tell the two apart by itself.
    EXPECT_EQ(1u, c.u32()) << "flags";
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(0u, c.u32());
    EXPECT_EQ(16u, c.u32());
    EXPECT_EQ(16u, c.u32());
    EXPECT_EQ(static_cast<uint32_t>(GL_RGBA), c.u32());
    EXPECT_EQ(static_cast<uint32_t>(GL_UNSIGNED_BYTE), c.u32());
    EXPECT_EQ(0u, c.u64());
  }
  gles::bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  uint8_t pixels[4 * 4 * 4];
  Recording r;
  gles::readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  const std::vector<uint8_t> payload = r.only(kReadPixels);
  // The same 40 bytes as with the pack buffer: the pixels read back are not part of the record.
  ASSERT_EQ(40u, payload.size());
  ByteCursor c(payload);
  c.skip(4);
  EXPECT_EQ(2u, c.u32()) << "flags";
  // Passes over x, y, width, height, format and type, six fields of 4 bytes.
  c.skip(24);
  EXPECT_EQ(addressOf(pixels), c.u64());
}

// While the render state is tracked ahead of the recording (frames before the start frame), a
// read into a pack buffer is repeated into the buffer's shadow copy, within the copy.
TEST_F(Es2BufferCapture, ReadPixelsIntoAPackBufferRefreshesTheShadowWithinItsSize) {
  gles::clearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gles::clear(GL_COLOR_BUFFER_BIT);
  // Puts the program ahead of the start frame, the condition for the repeated read. It belongs to
  // the whole program, so it is set back to 0 at the end.
  CTraceConfig::setStartFrame(1000);
  gles::bindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer);

  struct Case {
    int rowLength;  // GL_PACK_ROW_LENGTH
    int alignment;  // GL_PACK_ALIGNMENT
    int width, height;
    uintptr_t offset;
    GLsizeiptr size;
    GLenum error;
  };
  // In the first row, lines of 64 bytes need 1024 of 4096. In the third, 3 * 16 + 12 = 60 bytes
  // from offset 4 end at 64. The fourth needs the 1984 bytes of the second but has 1024, and the
  // last would end at 1000 + 60 = 1060.
  const Case cases[] = {
      {0, 4, 16, 16, 0, 4096, GL_NO_ERROR},
      {32, 4, 16, 16, 0, 2048, GL_NO_ERROR},  // rows 128 bytes apart: 15 * 128 + 64 = 1984 bytes
      {0, 8, 3, 4, 4, 1024, GL_NO_ERROR},     // rows of 12 bytes padded to 16
      // Four bytes a pixel would claim these fit: the driver refuses them, and the shadow,
      // which is no larger than the buffer, is not written either.
      {32, 4, 16, 16, 0, 1024, GL_INVALID_OPERATION},
      {0, 8, 3, 4, 1000, 1024, GL_INVALID_OPERATION},
  };
  for (const Case& k : cases) {
    // A known pattern makes it visible which bytes the read changed and which it left alone.
    std::vector<uint8_t> fill(static_cast<size_t>(k.size), 0x5A);
    gles::bufferData(GL_PIXEL_PACK_BUFFER, k.size, fill.data(), GL_STREAM_READ);
    gles::pixelStorei(GL_PACK_ROW_LENGTH, k.rowLength);
    gles::pixelStorei(GL_PACK_ALIGNMENT, k.alignment);
    // Shows that bufferData() keeps the shadow up to date before the start frame too, so later
    // differences come from the read.
    ASSERT_EQ(fill, shadowBytes());
    gles::readPixels(0, 0, k.width, k.height, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(k.offset));
    // Also takes the expected error away, so that TearDown() finds none.
    EXPECT_EQ(k.error, gles::getError()) << k.rowLength << "/" << k.size;
    const std::vector<uint8_t> driver = driverBytes(GL_PIXEL_PACK_BUFFER, k.size);
    // Compares the whole store. The gaps between padded rows and the bytes before the offset must
    // still hold the pattern in both copies, and after a refused read everything must.
    EXPECT_EQ(driver, shadowBytes()) << k.rowLength << "/" << k.size;
    if (k.error == GL_NO_ERROR) {
      EXPECT_NE(fill, shadowBytes());
      EXPECT_EQ(64u, shadowBytes()[k.offset]);  // the red of the clear colour, 0.25 of 255
    }
  }
  // The pack settings stay with the shared context, so the GL defaults are put back for later
  // tests.
  gles::pixelStorei(GL_PACK_ROW_LENGTH, 0);
  gles::pixelStorei(GL_PACK_ALIGNMENT, 4);
  CTraceConfig::setStartFrame(0);
}

}  // namespace
