// The OpenGL ES 3.0 draw, vertex-array, transform feedback, uniform block, query, sync and sampler
// scenarios of the recorder probe. Memory the recorders must not read is placed at a page the
// process cannot read, so that any read of it ends the probe.
#include <GLES3/gl32.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test/gles2rec/Probe.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

namespace probe {
namespace {

// The first address of a page that cannot be read, with a readable page before it: `bytes`
// before it end exactly at the guard.
unsigned char* guardPage() {
  static unsigned char* s_guard = nullptr;
  if (s_guard) return s_guard;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) abort();
  s_guard = static_cast<unsigned char*>(p) + page;
  if (mprotect(s_guard, page, PROT_NONE) != 0) abort();
  return s_guard;
}

GLuint linked(const char* label, const char* vertexShader, const char* fragmentShader,
              void (*beforeLink)(GLuint) = nullptr) {
  const GLuint program = gles::createProgram();
  gles::attachShader(program, compile(GL_VERTEX_SHADER, vertexShader));
  gles::attachShader(program, compile(GL_FRAGMENT_SHADER, fragmentShader));
  if (beforeLink) beforeLink(program);
  gles::linkProgram(program);
  GLint status = 0;
  gles::getProgramiv(program, GL_LINK_STATUS, &status);
  printf("app linked-%s %u %d\n", label, program, status);
  return program;
}

// --- draws and vertex arrays -------------------------------------------------------------------

const char kDrawVs[] =
    "#version 300 es\n"
    "layout(location = 0) in vec4 a0;\n"
    "layout(location = 1) in vec4 a1;\n"
    "layout(location = 2) in ivec4 a2;\n"
    "out vec4 c;\n"
    "void main() { gl_Position = a0 + a1; c = a1 + vec4(a2); }\n";
const char kDrawFs[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "in vec4 c;\n"
    "out vec4 o;\n"
    "void main() { o = c; }\n";

// Attribute 0: tight vec4; attribute 1: the second vec4 of an interleaved pair (stride 32).
float g_tight[16 * 4];
float g_pairs[16 * 8];

void clientArrays() {
  gles::vertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, g_tight);
  gles::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, g_pairs + 4);
  gles::enableVertexAttribArray(0);
  gles::enableVertexAttribArray(1);
}

void printVertexArrays(const char* what) {
  CEs2ContextState* s = tracker();
  if (!s) return;
  printf("tracker vao-%s current %u", what, s->currentVertexArray);
  for (const auto& v : s->vertexArrays) printf(" %u:%u", v.first, v.second.name);
  printf("\n");
}

void printIntegerAttribute(GLuint index) {
  CEs2ContextState* s = tracker();
  if (!s) return;
  VAODefinition& vao = s->vertexArrays[s->currentVertexArray];
  const VertexAttributeArray& a = vao.attributes[index];
  const VertexBufferDefinition& b = s->getVertexAttribVertexBuffer(index);
  printf("tracker attribute-%u vao %u size %d type 0x%x integer %d buffer %u offset %lld stride %d divisor %u\n", index,
         s->currentVertexArray, a.size, a.type, a.integer ? 1 : 0, b.buffer, static_cast<long long>(b.offset),
         b.stride, b.divisor);
  const VertexAttributeArray::ValueInfo& v = a.currentValue;
  printf("tracker value-%u %u 0x%x ints", index, v.componentCount, v.valueType);
  for (uint32_t i = 0; i < v.intValues.m_count; ++i) printf(" %d", v.intValues[i]);
  printf(" uints");
  for (uint32_t i = 0; i < v.uintValues.m_count; ++i) printf(" %u", v.uintValues[i]);
  printf("\n");
}

void runDraw() {
  for (int i = 0; i < 16 * 4; ++i) g_tight[i] = 0.25f * static_cast<float>(i);
  for (int i = 0; i < 16 * 8; ++i) g_pairs[i] = 100.0f + static_cast<float>(i);
  printf("app arrays 0x%llx 0x%llx\n", ptr(g_tight), ptr(g_pairs));
  gles::useProgram(linked("draw", kDrawVs, kDrawFs));
  clientArrays();

  // An end above every index used: vertices 8 and 9 exist but are not drawn.
  static const GLushort range[12] = {2, 3, 4, 3, 4, 5, 4, 5, 6, 5, 6, 7};
  gles::drawRangeElements(GL_TRIANGLES, 2, 9, 12, GL_UNSIGNED_SHORT, range);
  static const GLushort scanned[3] = {0, 5, 2};
  gles::drawRangeElements(GL_TRIANGLES, 0, 0, 3, GL_UNSIGNED_SHORT, scanned);
  printf("app range-indices 0x%llx 0x%llx\n", ptr(range), ptr(scanned));
  printError("range");

  static const GLushort three[3] = {0, 1, 2};
  gles::vertexAttribDivisor(1, 2);
  gles::drawElementsInstanced(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, three, 5);
  gles::drawArraysInstanced(GL_TRIANGLES, 1, 3, 2);
  gles::vertexAttribDivisor(1, 0);
  printf("app instanced-indices 0x%llx\n", ptr(three));
  printError("instanced");

  // Refused draws read nothing: arrays and indices where no byte can be read.
  unsigned char* guard = guardPage();
  gles::vertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, guard);
  gles::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, guard);
  gles::drawElementsInstanced(GL_TRIANGLES, -1, GL_UNSIGNED_SHORT, guard, 5);
  printError("negative-count");
  gles::drawArraysInstanced(GL_TRIANGLES, 0, 3, -1);
  printError("negative-instances");
  gles::drawRangeElements(GL_TRIANGLES, 0, 9, -3, GL_UNSIGNED_SHORT, guard);
  printError("negative-range");
  printf("app guard 0x%llx\n", ptr(guard));
  clientArrays();

  GLuint arrays[2] = {0, 0};
  gles::genVertexArrays(2, arrays);
  printf("app vertex-arrays %u %u 0x%llx\n", arrays[0], arrays[1], ptr(arrays));
  printVertexArrays("generated");
  printf("app is-vertex-array %u", gles::isVertexArray(arrays[0]));
  gles::bindVertexArray(arrays[0]);
  printf(" %u\n", gles::isVertexArray(arrays[0]));
  printVertexArrays("bound");

  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_ARRAY_BUFFER, buffer);
  gles::bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  gles::vertexAttribIPointer(2, 4, GL_INT, 16, reinterpret_cast<const void*>(16));
  gles::vertexAttribDivisor(2, 3);
  gles::vertexAttribDivisor(9999, 1);
  printError("divisor-out-of-range");
  printf("app buffer %u\n", buffer);
  GLint size = -1;
  GLuint stride = 0;
  gles::getVertexAttribIiv(2, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
  gles::getVertexAttribIuiv(2, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
  printf("app attribute-2 %d %u 0x%llx 0x%llx\n", size, stride, ptr(&size), ptr(&stride));

  const GLint ints[4] = {-5, 6, -7, 8};
  const GLuint uints[4] = {9, 10, 11, 12};
  gles::vertexAttribI4i(3, -1, 2, -3, 4);
  gles::vertexAttribI4ui(4, 1, 2, 3, 4);
  gles::vertexAttribI4iv(5, ints);
  gles::vertexAttribI4uiv(6, uints);
  printf("app integer-values 0x%llx 0x%llx\n", ptr(ints), ptr(uints));
  printIntegerAttribute(2);
  printIntegerAttribute(3);
  printIntegerAttribute(4);
  printIntegerAttribute(5);
  printIntegerAttribute(6);

  // The second vertex array gets a shadow through its binding, then goes with vertex array 0
  // named beside it.
  gles::bindVertexArray(arrays[1]);
  gles::vertexAttribDivisor(0, 0);
  gles::bindVertexArray(0);
  printVertexArrays("before-delete");
  const GLuint doomed[2] = {0, arrays[1]};
  gles::deleteVertexArrays(2, doomed);
  printVertexArrays("after-delete");
  printf("app deleted 0x%llx\n", ptr(doomed));
}

// --- transform feedback, indexed bindings, uniform blocks ----------------------------------------

const char kFeedbackVs[] =
    "#version 300 es\n"
    "in vec4 p;\n"
    "out vec4 a;\n"
    "out float bc;\n"
    "void main() { a = p * 2.0; bc = p.x; gl_Position = p; gl_PointSize = 1.0; }\n";
const char kFeedbackFs[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(1.0); }\n";
const char kBlockFs[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform Light { vec4 colour; };\n"
    "out vec4 o;\n"
    "void main() { o = colour; }\n";

const char* const kVaryings[2] = {"a", "bc"};

void declareVaryings(GLuint program) {
  gles::transformFeedbackVaryings(program, 2, kVaryings, GL_INTERLEAVED_ATTRIBS);
  // A negative count: refused, and the list (where nothing can be read) is not looked at.
  gles::transformFeedbackVaryings(program, -1, reinterpret_cast<const GLchar* const*>(guardPage()),
                                  GL_SEPARATE_ATTRIBS);
  printError("negative-varyings");
  printf("app varyings 0x%llx 0x%llx 0x%llx\n", ptr(kVaryings), ptr(kVaryings[0]), ptr(kVaryings[1]));
}

void printFeedback(const char* what, GLuint name) {
  CEs2ContextState* s = tracker();
  if (!s || !s->sharedResources) return;
  const auto& objects = s->sharedResources->transformFeedbacks;
  auto it = objects.find(name);
  printf("tracker feedback-%s current %u", what, s->currentTransformFeedback);
  if (it == objects.end()) {
    printf(" none\n");
    return;
  }
  printf(" %u 0x%x active %d paused %d\n", it->second.name, it->second.primitiveMode, it->second.active ? 1 : 0,
         it->second.paused ? 1 : 0);
}

void printProgramShadow(GLuint program, GLuint blockProgram) {
  CEs2ContextState* s = tracker();
  if (!s || !s->sharedResources) return;
  const auto& recording = s->transformFeedbackState.recordings[program];
  printf("tracker recording 0x%x %d\n", recording.bufferMode, recording.varyingCount);
  const CTransformFeedbackVaryings& varyings = s->sharedResources->programs[program].transformFeedbackVaryings;
  printf("tracker program-varyings 0x%x", varyings.bufferMode);
  for (uint32_t i = 0; i < varyings.m_count; ++i) printf(" %s", varyings.m_data[i] ? varyings.m_data[i] : "(null)");
  printf("\n");
  for (const auto& b : s->sharedResources->programs[blockProgram].uniformBlocks) {
    printf("tracker block %d %s %u %u %u %d\n", b.first, b.second.name.c_str(), b.second.program, b.second.blockIndex,
           b.second.binding, b.second.bindingSet ? 1 : 0);
  }
  for (GLenum target : {GL_UNIFORM_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER}) {
    const BoundBuffer& bound = s->boundBuffers[target];
    printf("tracker bound 0x%x %u", target, bound.buffer);
    for (const auto& i : bound.indexedBindings) printf(" %u:%u:%u", i.first, i.second.buffer, i.second.index);
    printf("\n");
  }
  printf("tracker feedback-bindings");
  for (const auto& b : s->transformFeedbackState.bufferBindings) printf(" %u:%u", b.first, b.second);
  printf("\n");
}

void runFeedback() {
  const GLuint program = linked("feedback", kFeedbackVs, kFeedbackFs, declareVaryings);

  GLsizei length = -1, size = -1;
  GLenum type = 0;
  GLchar name[16];
  memset(name, 'x', sizeof name);
  gles::getTransformFeedbackVarying(program, 1, sizeof name, &length, &size, &type, name);
  printf("app varying-1 %d %d 0x%x %s 0x%llx 0x%llx 0x%llx 0x%llx\n", length, size, type, name, ptr(&length),
         ptr(&size), ptr(&type), ptr(name));
  gles::getTransformFeedbackVarying(program, 0, sizeof name, &length, nullptr, &type, name);
  printf("app varying-0 %d 0x%x %s\n", length, type, name);
  // A bad index: the driver writes nothing into a buffer without a terminator.
  char* unterminated = static_cast<char*>(malloc(4));
  memset(unterminated, 'y', 4);
  gles::getTransformFeedbackVarying(program, 99, 4, &length, &size, &type, unterminated);
  printError("bad-varying");
  printf("app unterminated 0x%llx\n", ptr(unterminated));
  free(unterminated);

  GLuint feedback = 0;
  gles::genTransformFeedbacks(1, &feedback);
  const GLboolean before = gles::isTransformFeedback(feedback);
  gles::bindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
  printf("app feedback %u is %u %u\n", feedback, before, gles::isTransformFeedback(feedback));
  printf("app feedback-name 0x%llx\n", ptr(&feedback));
  printFeedback("bound", feedback);

  GLuint buffers[2] = {0, 0};
  gles::genBuffers(2, buffers);
  gles::bindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffers[0]);
  gles::bufferData(GL_TRANSFORM_FEEDBACK_BUFFER, 256, nullptr, GL_STATIC_DRAW);
  gles::bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 1, buffers[0]);
  gles::bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[0]);
  printf("app buffers %u %u\n", buffers[0], buffers[1]);

  static const float points[3 * 4] = {0, 0, 0, 1, 0.5f, 0, 0, 1, 0, 0.5f, 0, 1};
  gles::vertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, points);
  gles::enableVertexAttribArray(0);
  gles::useProgram(program);
  gles::enable(GL_RASTERIZER_DISCARD);
  gles::beginTransformFeedback(GL_POINTS);
  printFeedback("begun", feedback);
  gles::pauseTransformFeedback();
  printFeedback("paused", feedback);
  gles::resumeTransformFeedback();
  printFeedback("resumed", feedback);
  gles::drawArrays(GL_POINTS, 0, 3);
  gles::endTransformFeedback();
  printFeedback("ended", feedback);
  printError("feedback");

  // The default object: its entry is made by the first begin.
  gles::bindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  gles::bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[0]);
  gles::beginTransformFeedback(GL_POINTS);
  printFeedback("default-begun", 0);
  gles::pauseTransformFeedback();
  gles::endTransformFeedback();
  printFeedback("default-ended", 0);
  gles::disable(GL_RASTERIZER_DISCARD);
  printError("default-feedback");

  // Deleting the bound object unbinds it.
  gles::bindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
  gles::deleteTransformFeedbacks(1, &feedback);
  printFeedback("deleted", feedback);
  printError("delete-feedback");

  const GLuint blockProgram = linked("block", kFeedbackVs, kBlockFs);
  static const char kLight[] = "Light", kDark[] = "Dark";
  const GLuint light = gles::getUniformBlockIndex(blockProgram, kLight);
  const GLuint none = gles::getUniformBlockIndex(blockProgram, kDark);
  printf("app blocks %u 0x%x\n", light, none);
  printf("app block-names 0x%llx 0x%llx\n", ptr(kLight), ptr(kDark));
  gles::uniformBlockBinding(blockProgram, light, 3);
  gles::uniformBlockBinding(blockProgram, 7, 4);  // no such block
  printError("block-binding");
  gles::bindBuffer(GL_UNIFORM_BUFFER, buffers[1]);
  gles::bufferData(GL_UNIFORM_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  gles::bindBuffer(GL_UNIFORM_BUFFER, 0);
  gles::bindBufferBase(GL_UNIFORM_BUFFER, 2, buffers[1]);  // the generic binding follows
  printProgramShadow(program, blockProgram);
}

// --- queries, syncs, samplers ------------------------------------------------------------------

void printQueries(const char* what) {
  CEs2ContextState* s = tracker();
  if (!s) return;
  printf("tracker queries-%s", what);
  for (const auto& q : s->queries) printf(" %u", q.first);
  printf(" active");
  for (const auto& a : s->activeQueries) printf(" 0x%x:%u", a.first, a.second);
  printf("\n");
}

void runObjects() {
  GLuint queries[3] = {0, 0, 0};
  gles::genQueries(3, queries);
  GLuint none[1] = {0};
  gles::genQueries(0, none);
  printf("app queries %u %u %u 0x%llx 0x%llx\n", queries[0], queries[1], queries[2], ptr(queries), ptr(none));
  printQueries("generated");
  gles::beginQuery(GL_ANY_SAMPLES_PASSED, queries[1]);
  printQueries("begun");
  GLint current = -1;
  gles::getQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
  gles::endQuery(GL_ANY_SAMPLES_PASSED);
  printQueries("ended");
  GLuint available = 7, result = 7, bad = 7;
  gles::getQueryObjectuiv(queries[1], GL_QUERY_RESULT, &result);
  gles::getQueryObjectuiv(queries[1], GL_QUERY_RESULT_AVAILABLE, &available);
  gles::getQueryObjectuiv(0x7777, GL_QUERY_RESULT, &bad);
  printError("bad-query");
  printf("app query-answers %d %u %u %u\n", current, result, available, bad);
  const GLboolean isQuery = gles::isQuery(queries[1]);
  printf("app is-query %u %u\n", isQuery, gles::isQuery(0x7777));
  gles::deleteQueries(2, queries);
  printQueries("deleted");

  GLsync fence = gles::fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  printf("app fence 0x%llx is %u\n", ptr(fence), gles::isSync(fence));
  const GLenum waited = gles::clientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
  gles::waitSync(fence, 0, GL_TIMEOUT_IGNORED);
  GLsizei length = -1;
  GLint status = -1;
  gles::getSynciv(fence, GL_SYNC_STATUS, 1, &length, &status);
  GLsizei driverLength = -1;
  GLint driverStatus = -1;
  PPHost()->glGetSynciv(fence, GL_SYNC_STATUS, 1, &driverLength, &driverStatus);
  printf("app sync 0x%x %d %d 0x%llx 0x%llx mesa %d %d\n", waited, length, status, ptr(&length), ptr(&status),
         driverLength, driverStatus);
  gles::getSynciv(fence, 0x1234, 1, &length, &status);
  printError("bad-sync-pname");
  gles::deleteSync(fence);

  GLuint samplers[2] = {0, 0};
  gles::genSamplers(2, samplers);
  gles::genSamplers(2, nullptr);
  printf("app samplers %u %u 0x%llx\n", samplers[0], samplers[1], ptr(samplers));
  gles::bindSampler(1, samplers[0]);
  gles::samplerParameteri(samplers[0], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gles::samplerParameterf(samplers[0], GL_TEXTURE_MAX_LOD, 5.5f);
  static const GLint wrap = GL_MIRRORED_REPEAT;
  gles::samplerParameteriv(samplers[0], GL_TEXTURE_WRAP_S, &wrap);
  static const GLfloat border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gles::samplerParameterfv(samplers[0], GL_TEXTURE_BORDER_COLOR, border);
  printError("border");
  gles::samplerParameterfv(0x7777, GL_TEXTURE_BORDER_COLOR, border);
  printError("bad-sampler");
  printf("app parameters 0x%llx 0x%llx\n", ptr(&wrap), ptr(border));
  GLint filter = -1, badFilter = -1;
  GLfloat colour[4] = {-1, -1, -1, -1};
  gles::getSamplerParameteriv(samplers[0], GL_TEXTURE_MIN_FILTER, &filter);
  gles::getSamplerParameterfv(samplers[0], GL_TEXTURE_BORDER_COLOR, colour);
  gles::getSamplerParameteriv(0x7777, GL_TEXTURE_MIN_FILTER, &badFilter);
  printError("bad-sampler-query");
  printf("app sampler-answers 0x%x %g %g %g %g %d\n", filter, colour[0], colour[1], colour[2], colour[3], badFilter);
  printf("app is-sampler %u\n", gles::isSampler(samplers[0]));
  gles::deleteSamplers(2, samplers);
}

}  // namespace

bool runEs3Scenario(const std::string& scenario) {
  if (scenario == "es3-draw") {
    runDraw();
  } else if (scenario == "es3-feedback") {
    runFeedback();
  } else if (scenario == "es3-objects") {
    runObjects();
  } else {
    return false;
  }
  return true;
}

}  // namespace probe
