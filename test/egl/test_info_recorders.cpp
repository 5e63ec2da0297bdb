// The information recorders on Mesa: the program information that link records carry (a program
// with array uniforms and a uniform block), and the context information and framebuffer grab of
// an OpenGL ES 1 context.
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "EglTestSupport.h"
#include "trace/gl/InfoRecorders.h"
#include "trace/gl/ProgramInformation.h"
#include "TraceBlock.h"
#include "TraceRecordManager.h"
#include "trace/egl/Context.h"
#include "trace/egl/Display.h"
#include "trace/egl/Records.h"
#include "trace/egl/Tracker.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles1/Es1Host.h"
#include "trace/gles2/GLESPPHost.h"

using egltest::Payload;
using egltest::Phase;
using egltest::TraceTail;

namespace {

// Nothing in this file reads the pointer, hence maybe_unused; what counts is the call in its
// initialiser, which runs during static initialisation.
[[maybe_unused]] ::testing::Environment* const g_env = egltest::MakeEnvironment("libEGL.so.1");

// A subscript at the end gives way to the index and a name without one gets it appended, so
// s.member[0] with 10 becomes s.member[10]. INT_MIN covers the longest text an int can print,
// eleven characters with its sign, and the empty name still yields a bare [0].
TEST(ArrayElementName, ReplacesTheBracketOrAppendsWhateverTheLength) {
  // At 2000 characters the name would be cut short by a small fixed-size buffer; the last case
  // expects all of it ahead of the new index.
  const std::string longName(2000, 'n');
  const struct {
    std::string name;
    int index;
    std::string expected;
  } cases[] = {
      {"lights[0]", 2, "lights[2]"},
      {"weights", 1, "weights[1]"},
      {"s.member[0]", 10, "s.member[10]"},
      {"x", INT_MIN, "x[-2147483648]"},
      {"", 0, "[0]"},
      {longName + "[0]", 123456, longName + "[123456]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, ArrayElementName(c.name.c_str(), c.index)) << c.name;
}

// The sum in main uses every element of weights and lights, so the linker has no reason to drop
// one and each must have a location. Block takes the default shared layout, in which unused
// members such as tint[0] stay active. The version directive must come first, so the text starts
// right after the parenthesis.
const char kVertex[] = R"(#version 300 es
in vec4 position;
uniform float weights[2];
uniform vec4 lights[3];
uniform Block { mat4 transform; vec4 tint[2]; };
out vec4 colour;
void main() {
  colour = lights[0] + lights[1] + lights[2] + tint[1] * weights[0] * weights[1];
  gl_Position = transform * position;
})";

// It reads no uniform at all, which is why the block is later expected to be referenced by the
// vertex shader alone.
const char kFragment[] = R"(#version 300 es
precision mediump float;
in vec4 colour;
out vec4 result;
void main() { result = colour; })";

// Needs a current context. A compile error is not reported here; it shows up as a false
// GL_LINK_STATUS once the program is linked.
GLuint Compile(GLenum type, const char* source) {
  GLESPPHost* gl = PPHost();
  GLuint s = gl->glCreateShader(type);
  // With null lengths the source is read up to its terminating zero.
  gl->glShaderSource(s, 1, &source, nullptr);
  gl->glCompileShader(s);
  return s;
}

struct Program {
  void* display = nullptr;
  void* surface = nullptr;
  void* context = nullptr;
  GLuint program = 0;
};

// Leaves the new context current on the calling thread, and the callers depend on that for their
// own GL queries. Pass the result to Release() to undo it.
Program MakeProgram() {
  Program p;
  p.display = egl::getDisplay(0);
  egl::initialize(p.display, nullptr, nullptr);
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
  void* config = nullptr;
  int n = 0;
  egl::chooseConfig(p.display, attribs, &config, 1, &n);
  const int pbuffer[] = {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_NONE};
  p.surface = egl::createPbufferSurface(p.display, config, pbuffer);
  // The shaders are written in version 300 es and one declares a uniform block, so the context has
  // to be at least OpenGL ES 3.
  const int version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  p.context = egl::createContext(p.display, config, nullptr, version);
  // From here on GL calls have a context to act on; creating the program any earlier would have
  // none.
  egl::makeCurrent(p.display, p.surface, p.surface, p.context);
  GLESPPHost* gl = PPHost();
  p.program = gl->glCreateProgram();
  gl->glAttachShader(p.program, Compile(GL_VERTEX_SHADER, kVertex));
  gl->glAttachShader(p.program, Compile(GL_FRAGMENT_SHADER, kFragment));
  gl->glLinkProgram(p.program);
  return p;
}

// The program goes first because deleting it needs the context still current. The context is then
// unbound before it is destroyed, since EGL puts off destroying a context or surface that is still
// current.
void Release(const Program& p) {
  PPHost()->glDeleteProgram(p.program);
  egl::makeCurrent(p.display, nullptr, nullptr, nullptr);
  egl::destroyContext(p.display, p.context);
  egl::destroySurface(p.display, p.surface);
}

// Matches the whole name, so an array has to be asked for as lights[0] and not lights. The pointer
// points into the list and holds only while that list lives unchanged; null means no entry has the
// name.
const ProgramInformationRecorder::Attribute* Find(const std::vector<ProgramInformationRecorder::Attribute>& list,
                                                   const std::string& name) {
  for (const auto& a : list)
    if (a.name == name) return &a;
  return nullptr;
}

TEST(ProgramInformation, EveryArrayElementHasItsLocationAndBlocksTheirLayout) {
  Phase phase(Phase::Tracking);
  const Program p = MakeProgram();
  ASSERT_NE(0u, p.program);
  GLESPPHost* gl = PPHost();
  GLint linked = 0;
  gl->glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(GL_TRUE, linked);

  // The second argument carries the error of the link call: 0 here, and GL_INVALID_OPERATION
  // further down, where nothing may be gathered.
  const ProgramInformationRecorder info(static_cast<int>(p.program), 0, linked);
  EXPECT_EQ(GL_TRUE, info.linkStatus);
  const auto* lights = Find(info.uniforms, "lights[0]");
  ASSERT_NE(nullptr, lights);
  ASSERT_EQ(3, lights->size);
  ASSERT_EQ(3u, lights->locations.size());
  for (int j = 0; j < 3; ++j) {
    const std::string element = "lights[" + std::to_string(j) + "]";
    // The driver is asked for each element by name, so the test does not assume that the locations
    // of an array are consecutive.
    EXPECT_EQ(gl->glGetUniformLocation(p.program, element.c_str()), lights->locations[j]) << element;
    // GL answers -1 for a name that is not active; without this check two matching -1 values would
    // pass as equal.
    EXPECT_NE(-1, lights->locations[j]);
  }
  EXPECT_EQ(static_cast<uint32_t>(GL_FLOAT_VEC4), lights->type);
  const auto* weights = Find(info.uniforms, "weights[0]");
  ASSERT_NE(nullptr, weights);
  ASSERT_EQ(2u, weights->locations.size());
  EXPECT_EQ(gl->glGetUniformLocation(p.program, "weights[1]"), weights->locations[1]);
  // Fails if the location of the first element were simply repeated for the whole array.
  EXPECT_NE(weights->locations[0], weights->locations[1]);
  const auto* position = Find(info.attributes, "position");
  ASSERT_NE(nullptr, position);
  EXPECT_EQ((std::vector<int32_t>{gl->glGetAttribLocation(p.program, "position")}), position->locations);

  ASSERT_EQ(1u, info.uniformBlocks.size());
  const auto& block = info.uniformBlocks[0];
  EXPECT_EQ("Block", block.name);
  EXPECT_EQ(0, block.blockIndex);
  EXPECT_EQ(2, block.activeUniformCount);
  EXPECT_EQ(2u, block.uniformOffsets.size());
  // The mat4 takes four 16-byte columns, 64 bytes, and the two vec4 take 32, so 96 is the least
  // possible size. The shared layout lets the driver add padding, hence a lower bound.
  EXPECT_GE(block.dataSize, 64 + 32);
  EXPECT_EQ(1, block.referencedByVertexShader);
  EXPECT_EQ(0, block.referencedByFragmentShader);

  // An OpenGL ES 2.0 context lists no uniform blocks; a failed link call gathers nothing.
  CEs2ContextState* state = egl::GetEs2State();
  ASSERT_NE(nullptr, state);
  const unsigned api = state->getAPI();
  // Only the tracked API number changes; the driver's context stays at version 3. The number is
  // put back before the checks, so that a failing one cannot leave it at 2.
  state->setAPI(2);
  const ProgramInformationRecorder es2(static_cast<int>(p.program), 0, linked);
  state->setAPI(api);
  EXPECT_TRUE(es2.uniformBlocks.empty());
  // Equal counts show that leaving out the blocks does not also drop uniforms from the list.
  EXPECT_EQ(info.uniforms.size(), es2.uniforms.size());
  const ProgramInformationRecorder failed(static_cast<int>(p.program), GL_INVALID_OPERATION, linked);
  EXPECT_TRUE(failed.attributes.empty() && failed.uniforms.empty() && !failed.hasInfoLog);
  EXPECT_EQ(GL_NO_ERROR, gl->glGetError());
  Release(p);
}

TEST(ProgramInformation, RecordLayout) {
  const Program p = MakeProgram();
  GLint linked = 0;
  PPHost()->glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
  const ProgramInformationRecorder info(static_cast<int>(p.program), 0, linked);
  const ProgramInformationRecorder nothing(0, 0, 0);
  {
    Phase phase(Phase::Recording);
    TraceTail tail;
    {
      // Each block gets a scope of its own, so both are destroyed before the tail is asked for its
      // records.
      CTraceBlock b(2090);
      b << info;
    }
    {
      CTraceBlock b(2090);
      b << nothing;
    }
    auto records = tail.records(2090);
    ASSERT_EQ(2u, records.size());
    // Each read moves the payload on, so the order of the reads below is the layout under test:
    // status, log, attributes, uniforms, blocks.
    Payload r(records[0]);
    EXPECT_EQ(1u, r.u32());
    r.block(1);  // the info log
    ASSERT_EQ(info.attributes.size(), r.u32());
    for (const auto& a : info.attributes) {
      auto name = r.block(1);
      EXPECT_EQ(a.name, std::string(name.bytes.begin(), name.bytes.end()));
      auto locations = r.block(4);
      EXPECT_EQ(a.locations, egltest::AsInts(locations.bytes));
      EXPECT_EQ(a.type, r.u32());
    }
    ASSERT_EQ(info.uniforms.size(), r.u32());
    // Uniforms have the same three parts as attributes; their contents are skipped, but they must
    // be read to reach the blocks.
    for (size_t i = 0; i < info.uniforms.size(); ++i) {
      r.block(1);
      r.block(4);
      r.u32();
    }
    ASSERT_EQ(1u, r.u32());
    auto name = r.block(1);
    EXPECT_EQ("Block", std::string(name.bytes.begin(), name.bytes.end()));
    EXPECT_EQ(0u, r.u32());
    EXPECT_EQ(static_cast<uint32_t>(info.uniformBlocks[0].dataSize), r.u32());
    // The order of this list is the order of the five arrays in the record, so it must not be
    // rearranged.
    for (const auto* v : {&info.uniformBlocks[0].uniformIndices, &info.uniformBlocks[0].uniformOffsets,
                          &info.uniformBlocks[0].uniformMatrixStrides, &info.uniformBlocks[0].uniformArrayStrides,
                          &info.uniformBlocks[0].uniformIsRowMajor})
      EXPECT_EQ(*v, egltest::AsInts(r.block(4).bytes));
    EXPECT_EQ(1u, r.u32());
    EXPECT_EQ(0u, r.u32());
    EXPECT_TRUE(r.ok() && r.atEnd());

    // Nothing gathered: the link status, a null log and three zero counts.
    Payload e(records[1]);
    EXPECT_EQ(0u, e.u32());
    // The null log is read as a 64-bit zero and a 32-bit zero, which leaves the last three words
    // for the counts.
    EXPECT_EQ(0u, e.u64());
    EXPECT_EQ(0u, e.u32());
    EXPECT_EQ(0u, e.u32());
    EXPECT_EQ(0u, e.u32());
    EXPECT_EQ(0u, e.u32());
    EXPECT_TRUE(e.atEnd());
  }
  Release(p);
}

TEST(ContextInformation, AnOpenGLES1ContextListsItsLimitsAndTheGrabReadsItsPixels) {
  void* display = egl::getDisplay(0);
  ASSERT_EQ(EGL_TRUE, egl::initialize(display, nullptr, nullptr));
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
  void* config = nullptr;
  int n = 0;
  ASSERT_EQ(EGL_TRUE, egl::chooseConfig(display, attribs, &config, 1, &n));
  // Unequal sides make a swap of width and height show up.
  const int pbuffer[] = {EGL_WIDTH, 6, EGL_HEIGHT, 5, EGL_NONE};
  void* surface = egl::createPbufferSurface(display, config, pbuffer);
  const int version1[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  void* context = egl::createContext(display, config, nullptr, version1);
  ASSERT_NE(nullptr, context);
  {
    Phase phase(Phase::Recording);
    // Set up ahead of makeCurrent, the call whose 1502 record is wanted.
    TraceTail tail;
    ASSERT_EQ(EGL_TRUE, egl::makeCurrent(display, surface, surface, context));
    auto records = tail.records(1502);
    ASSERT_EQ(1u, records.size());
    Payload p(records[0]);
    EXPECT_EQ(static_cast<uint32_t>(EGL_SUCCESS), p.u32());
    p.u64();
    p.u64();
    std::map<uint32_t, std::vector<int32_t>> values;
    const uint32_t count = p.u32();
    // The ok() test ends the loop early if the payload runs out before a wrong count does.
    for (uint32_t i = 0; i < count && p.ok(); ++i) {
      const uint32_t name = p.u32();
      values[name] = egltest::AsInts(p.block(4).bytes);
    }
    std::vector<uint32_t> strings;
    const uint32_t stringCount = p.u32();
    for (uint32_t i = 0; i < stringCount && p.ok(); ++i) {
      strings.push_back(p.u32());
      p.block(1);
    }
    EXPECT_TRUE(p.ok() && p.atEnd());
    for (uint32_t name : {0x84E2u, 0x0D39u, 0x0D38u, 0x0D36u, 0x0D31u, 0x0D32u, 0x0D33u, 0x0D3Au, 0x8B9Au, 0x8B9Bu,
                          0x86A2u, 0x86A3u})
      EXPECT_EQ(1u, values.count(name)) << std::hex << name;
    // One name can carry several values, so the map holds a vector for each.
    EXPECT_EQ(2u, values[0x0D3A].size());
    EXPECT_GT(values[0x0D31][0], 0);  // lights
    EXPECT_EQ(0u, values.count(0x8B4D));  // no OpenGL ES 2 limit
    EXPECT_EQ((std::vector<uint32_t>{0x1F00, 0x1F01, 0x1F02, 0x1F03}), strings);
  }

  SEs1Host* gl = Es1Host();
  gl->glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  std::vector<unsigned char> expected(6 * 5 * 4);
  gl->glReadPixels(0, 0, 6, 5, GL_RGBA, GL_UNSIGNED_BYTE, expected.data());
  // A row of 6 RGBA pixels is 24 bytes, a multiple of both the default alignment 4 and of 8, so
  // neither pads and the two buffers can match byte for byte. The value 8 is set so that the check
  // after the grab can tell whether the grabber left the caller's alignment in place.
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 8);
  EGLSurfaceFramebufferGrabber grabber(display, surface);
  // The size is already known after construction, before any pixel is read.
  EXPECT_EQ(6, grabber.width);
  EXPECT_EQ(5, grabber.height);
  grabber.grabFramebuffer();
  EXPECT_EQ(expected, grabber.pixels);
  GLint alignment = 0;
  gl->glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  EXPECT_EQ(8, alignment);
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gl->glGetError());
  // Without a surface there is nothing to size or read.
  EGLSurfaceFramebufferGrabber none(display, nullptr);
  none.grabFramebuffer();
  EXPECT_EQ(0, none.width);
  EXPECT_TRUE(none.pixels.empty());

  egl::makeCurrent(display, nullptr, nullptr, nullptr);
  egl::destroyContext(display, context);
  egl::destroySurface(display, surface);
}

}  // namespace
