// The OpenGL ES 3.1 scenario of the recorder probe: compute, image units, indirect draws, vertex
// formats, the indexed and texture-level queries, program pipelines, the program uniform setters,
// separable programs and the program-interface queries, in whatever OpenGL ES 3.1+ context
// Mesa gives (MESA_GLES_VERSION_OVERRIDE picks 3.1 or 3.2).
#include <GLES3/gl32.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "test/gles2rec/Probe.h"
#include "trace/gles2/GLESPPHost.h"

namespace probe {
namespace {

// The program body is empty and its work group holds one invocation, so a dispatch has nothing to
// write and leaves just an error state to print. runCompute and runPipelines build separate
// programs from it, passing the address of this pointer as a source array of length 1.
const char* const kCompute =
    "#version 310 es\n"
    "layout(local_size_x = 1) in;\n"
    "void main() {}\n";

// Every uniform feeds colour, because a linker may drop one that has no effect and its location
// would then be -1. The declared shapes fix how much data the setters in runProgramUniforms must
// supply: v3 takes 2 * 3 = 6 floats, and m34, with 3 columns of 4 rows, takes 12.
const char* const kUniforms =
    "#version 310 es\n"
    "precision mediump float;\n"
    "uniform vec3 v3[2];\n"
    "uniform mat3x4 m34;\n"
    "uniform vec4 f4;\n"
    "uniform ivec2 i2;\n"
    "uniform uvec3 u3;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(v3[0] + v3[1], 1.0) + m34[0] + f4 + vec4(i2, 0, 0) + vec4(u3, 0.0); }\n";

// `size` bytes that end where an unreadable page begins: reading one byte past them faults.
class CGuarded {
 public:
  // Maps two pages and takes all access away from the second, then fills the tail of the first
  // with 'x' and no terminating zero, so a reader looking for the end of a string runs into the
  // unreadable page. size must not exceed one page, or the data would start before the mapping. If
  // mmap fails the members keep their defaults and data() returns null.
  explicit CGuarded(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    m_base = static_cast<char*>(p);
    m_page = page;
    mprotect(m_base + page, page, PROT_NONE);
    // The last data byte is the last byte of the readable page: with 4096-byte pages and size 4
    // the data starts at offset 4092, and offset 4096 already faults.
    m_data = m_base + page - size;
    memset(m_data, 'x', size);
  }
  // m_base is null when the mapping failed, and then there is nothing to release. Otherwise both
  // pages go together, since they came from one mmap call.
  ~CGuarded() {
    if (m_base) munmap(m_base, 2 * m_page);
  }
  // A copy would hold the same m_base, and the second destructor would unmap pages that are
  // already gone or have been reused.
  CGuarded(const CGuarded&) = delete;
  CGuarded& operator=(const CGuarded&) = delete;
  char* data() const { return m_data; }

 private:
  char* m_base = nullptr;
  size_t m_page = 0;
  char* m_data = nullptr;
};

void runCompute() {
  const GLuint compute = gles::createShaderProgramv(GL_COMPUTE_SHADER, 1, &kCompute);
  GLint linked = 0;
  // The link status is fetched through PPHost() and not through a gles:: entry function, like the
  // other side questions of this scenario whose answers serve just the printout or later
  // arguments.
  PPHost()->glGetProgramiv(compute, GL_LINK_STATUS, &linked);
  printf("app compute %u linked %d\n", compute, linked);
  gles::useProgram(compute);
  gles::dispatchCompute(2, 3, 4);
  printError("dispatch");
  // The command in the buffer is never read: a buffer full of a pattern the record must not show.
  GLuint buffer = 0;
  gles::genBuffers(1, &buffer);
  gles::bindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffer);
  unsigned char pattern[512];
  memset(pattern, 0xA5, sizeof pattern);
  // The three group counts of the indirect command lie at bytes 256 to 267. Zeroing them makes the
  // dispatch at offset 256 start no work groups; left at the pattern, each count would be
  // 0xA5A5A5A5. The offset has to be a multiple of 4, and the command has to end inside the 512
  // bytes.
  memset(pattern + 256, 0, 12);
  gles::bufferData(GL_DISPATCH_INDIRECT_BUFFER, sizeof pattern, pattern, GL_STATIC_DRAW);
  gles::dispatchComputeIndirect(256);
  printError("dispatch-indirect");
  gles::memoryBarrier(GL_ALL_BARRIER_BITS);
  gles::memoryBarrierByRegion(GL_FRAMEBUFFER_BARRIER_BIT);
  printError("barriers");
  // From here no program is current, so the two indirect draws below run without shaders and their
  // printed errors are whatever the driver reports for that state.
  gles::useProgram(0);

  // Indirect draws from an offset: the value only, whatever the driver makes of the call.
  gles::drawArraysIndirect(GL_TRIANGLES, reinterpret_cast<const void*>(16));
  printError("draw-arrays-indirect");
  gles::drawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(32));
  printError("draw-elements-indirect");
}

// Prints one bracket for each tracked unit, in the order of the container: unit, texture, level,
// layered, layer, access and format. Without tracked units the line ends after its label, while
// without a tracker no line appears at all.
void printImageUnits() {
  CEs2ContextState* s = tracker();
  if (!s) return;
  std::string line;
  for (const auto& u : s->imageUnits) {
    // With 32-bit values the widest bracket has 72 characters, so 96 bytes hold it and its
    // terminator without truncation.
    char text[96];
    snprintf(text, sizeof text, " [%u %u %d %d %d 0x%x 0x%x]", u.first, u.second.texture, u.second.level,
             u.second.layered ? 1 : 0, u.second.layer, u.second.access, u.second.format);
    line += text;
  }
  printf("tracker image-units%s\n", line.c_str());
}

void runImagesAndState() {
  GLuint textures[2] = {0, 0};
  gles::genTextures(2, textures);
  gles::bindTexture(GL_TEXTURE_2D, textures[0]);
  // OpenGL ES accepts a texture for an image unit when its storage is immutable, which
  // texStorage2D provides. With storage from glTexImage2D the first bindImageTexture below would
  // fail.
  gles::texStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  printf("app image-texture %u\n", textures[0]);
  GLint maxUnits = 0;
  PPHost()->glGetIntegerv(GL_MAX_IMAGE_UNITS, &maxUnits);
  printf("app max-image-units %d\n", maxUnits);
  gles::bindImageTexture(1, textures[0], 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
  printError("image-unit");
  // Texture 0 unbinds the unit, yet the call still passes GL_TRUE for layered. The flag of unit 2
  // is queried again further down with getBooleani_v.
  gles::bindImageTexture(2, 0, 0, GL_TRUE, 0, GL_READ_ONLY, GL_R32F);
  printError("image-unit-zero");
  // Units are numbered from 0, so maxUnits is the first number out of range: with 8 units the
  // valid ones are 0 to 7 and this call names 8. The tracker is printed afterwards to show what a
  // rejected binding did to it.
  gles::bindImageTexture(static_cast<GLuint>(maxUnits), textures[0], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
  printError("image-unit-beyond");
  printImageUnits();

  // The texture-level queries: a rejected one keeps what params held.
  GLint width = -1;
  GLfloat widthF = -1;
  // The integer form asks for the width and the float form for the height. Level 0 is 4 by 4, so
  // both answers should be 4, and a -1 in the printout means that the query wrote nothing.
  gles::getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  gles::getTexLevelParameterfv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &widthF);
  printf("app tex-level %d %g\n", width, widthF);
  GLint kept = 0x5A5A5A5A;
  gles::getTexLevelParameteriv(GL_TEXTURE_2D, 0, 0x1234, &kept);
  printError("tex-level-bad-pname");

  // 9 is neither GL_TRUE nor GL_FALSE, so an element that still prints as 9 was not written by the
  // query.
  GLboolean mask[4] = {9, 9, 9, 9};
  gles::getBooleani_v(GL_COLOR_WRITEMASK, 1, mask);
  printf("app writemask-1 %u %u %u %u\n", mask[0], mask[1], mask[2], mask[3]);
  printError("writemask");
  GLboolean layered = 9;
  gles::getBooleani_v(GL_IMAGE_BINDING_LAYERED, 2, &layered);
  printf("app image-layered-2 %u\n", layered);
  GLfloat position[2] = {-1, -1};
  gles::getMultisamplefv(GL_SAMPLE_POSITION, 0, position);
  // The %a format prints the floats in hexadecimal without rounding, so the text can be turned
  // back into exactly the recorded bits.
  printf("app sample-position %a %a\n", position[0], position[1]);
  printError("sample-position");
  // The invalid pname has to be rejected before anything is stored, which is why a null result
  // pointer can be passed here.
  gles::getMultisamplefv(0x1234, 0, nullptr);
  printError("sample-position-null");

  // Multisample storage, sample mask, default framebuffer parameters, vertex formats.
  gles::bindTexture(GL_TEXTURE_2D_MULTISAMPLE, textures[1]);
  gles::texStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 8, 8, GL_TRUE);
  gles::sampleMaski(0, 0xF0);
  GLuint framebuffer = 0;
  gles::genFramebuffers(1, &framebuffer);
  // The default size belongs to an application-created framebuffer object. With framebuffer 0
  // bound, framebufferParameteri would be an error, so the bind must come first.
  gles::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gles::framebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, 32);
  GLint defaultWidth = -1;
  gles::getFramebufferParameteriv(GL_FRAMEBUFFER, GL_FRAMEBUFFER_DEFAULT_WIDTH, &defaultWidth);
  printf("app default-width %d\n", defaultWidth);
  gles::bindFramebuffer(GL_FRAMEBUFFER, 0);
  GLuint vertexArray = 0, vertexBuffer = 0;
  gles::genVertexArrays(1, &vertexArray);
  // The binding and format calls below store their state in the bound vertex array object, and
  // OpenGL ES 3.1 rejects bindVertexBuffer while the default one is bound.
  gles::bindVertexArray(vertexArray);
  gles::genBuffers(1, &vertexBuffer);
  printf("app vertex-buffer %u\n", vertexBuffer);
  // Element i of attribute 1 would start at byte 16 + 12 * i + 4: buffer offset, stride and
  // relative offset. With the divisor of 2 set below, instance 5 uses element 2, which starts at
  // byte 44.
  gles::bindVertexBuffer(0, vertexBuffer, 16, 12);
  gles::vertexAttribFormat(1, 3, GL_FLOAT, GL_TRUE, 4);
  // Attribute 2 uses the integer form and gets no vertexAttribBinding call, so it stays on its
  // default binding, the one with its own number. The tracker lines below show how the two forms
  // differ.
  gles::vertexAttribIFormat(2, 2, GL_INT, 8);
  gles::vertexAttribBinding(1, 0);
  gles::vertexBindingDivisor(0, 2);
  printError("formats");
  if (CEs2ContextState* s = tracker()) {
    VAODefinition& vao = s->vertexArrays[vertexArray];
    const VertexBufferDefinition& b = vao.vertexBuffers[0];
    const VertexAttributeArray& a1 = vao.attributes[1];
    const VertexAttributeArray& a2 = vao.attributes[2];
    printf("tracker vertex-array %u buffers %zu bindings %zu\n", s->currentVertexArray, vao.vertexBuffers.size(),
           vao.attributeBindings.size());
    printf("tracker binding-0 %u %lld %d %u\n", b.buffer, static_cast<long long>(b.offset), b.stride, b.divisor);
    printf("tracker attribute-1 %d 0x%x %u %u %d binding %u\n", a1.size, a1.type, a1.normalized, a1.relativeOffset,
           a1.integer ? 1 : 0, vao.attributeBindings[1]);
    printf("tracker attribute-2 %d 0x%x %u %u %d\n", a2.size, a2.type, a2.normalized, a2.relativeOffset,
           a2.integer ? 1 : 0);
  }
  gles::bindVertexArray(0);
}

void runPipelines() {
  // useProgramStages accepts a program that was linked as separable, and createShaderProgramv
  // makes such a program in one step.
  const GLuint compute = gles::createShaderProgramv(GL_COMPUTE_SHADER, 1, &kCompute);
  GLuint pipelines[2] = {0, 0};
  gles::genProgramPipelines(2, pipelines);
  printf("app pipelines %u %u\n", pipelines[0], pipelines[1]);
  // Generating reserves the names, and a name becomes a pipeline object when it is first bound.
  // Without this bind isProgramPipeline could answer false. pipelines[1] stays unbound until both
  // names are deleted.
  gles::bindProgramPipeline(pipelines[0]);
  gles::useProgramStages(pipelines[0], GL_COMPUTE_SHADER_BIT, compute);
  gles::activeShaderProgram(pipelines[0], compute);
  gles::validateProgramPipeline(pipelines[0]);
  printError("pipeline");
  const GLboolean isPipeline = gles::isProgramPipeline(pipelines[0]);
  const GLboolean isNoPipeline = gles::isProgramPipeline(0x7777);
  printf("app is-pipeline %u %u\n", isPipeline, isNoPipeline);
  GLint active = -1;
  gles::getProgramPipelineiv(pipelines[0], GL_ACTIVE_PROGRAM, &active);
  printf("app active-program %d compute %u\n", active, compute);

  // A name that is no pipeline: an error, and a buffer that keeps its unterminated bytes.
  GLsizei length = 77;
  char junk[8];
  memset(junk, 'x', sizeof junk);
  gles::getProgramPipelineInfoLog(0x7777, sizeof junk, &length, junk);
  printError("log-of-no-pipeline");
  printf("app no-pipeline-log-length %d\n", length);
  // bufSize 0: the driver writes nothing, the bytes end at an unreadable page.
  CGuarded guarded(4);
  gles::getProgramPipelineInfoLog(pipelines[0], 0, nullptr, guarded.data());
  printError("log-bufsize-0");
  printf("app guarded 0x%llx\n", ptr(guarded.data()));
  if (CEs2ContextState* s = tracker()) {
    const ProgramPipeline& p = s->programPipelines[pipelines[0]];
    // The stages are keyed by the stage bit, not by GL_COMPUTE_SHADER. Looking up with find
    // reports a missing stage as 0 without adding an entry that would change the printed count.
    const auto stage = p.stages.find(GL_COMPUTE_SHADER_BIT);
    printf("tracker pipelines %zu current %u stages %zu compute %u active %u\n", s->programPipelines.size(),
           s->currentProgramPipeline, p.stages.size(), stage == p.stages.end() ? 0u : stage->second, p.activeProgram);
  }
  gles::bindProgramPipeline(0);
  gles::deleteProgramPipelines(2, pipelines);
  if (CEs2ContextState* s = tracker()) {
    printf("tracker pipelines-deleted %zu current %u\n", s->programPipelines.size(), s->currentProgramPipeline);
  }
}

void runProgramUniforms() {
  const GLuint program = gles::createShaderProgramv(GL_FRAGMENT_SHADER, 1, &kUniforms);
  printf("app uniform-program %u\n", program);
  printError("uniform-program");
  const char* const names[] = {"v3", "m34", "f4", "i2", "u3"};
  for (const char* name : names) {
    printf("app location %s %d\n", name, gles::getProgramResourceLocation(program, GL_UNIFORM, name));
  }
  // The locations are asked for again through PPHost(), so the setters below do not depend on what
  // the gles:: queries in the loop returned.
  const GLint v3 = PPHost()->glGetUniformLocation(program, "v3");
  const GLint m34 = PPHost()->glGetUniformLocation(program, "m34");
  const GLint f4 = PPHost()->glGetUniformLocation(program, "f4");
  const GLint i2 = PPHost()->glGetUniformLocation(program, "i2");
  const GLint u3 = PPHost()->glGetUniformLocation(program, "u3");
  static const GLfloat v[6] = {1, 2, 3, 4, 5, 6};
  static const GLfloat m[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  static const GLint ints[2] = {-3, 4};
  printf("app arrays 0x%llx 0x%llx 0x%llx\n", ptr(v), ptr(m), ptr(ints));
  // The count is in uniform elements, not floats: 2 elements of vec3 read all 6 floats of v, one
  // 3x4 matrix reads the 12 of m, and one ivec2 reads both ints.
  gles::programUniform3fv(program, v3, 2, v);
  gles::programUniformMatrix3x4fv(program, m34, 1, GL_FALSE, m);
  gles::programUniform4f(program, f4, 0.5f, 1.5f, 2.5f, 3.5f);
  gles::programUniform2iv(program, i2, 1, ints);
  gles::programUniform3ui(program, u3, 7, 8, 9);
  printError("program-uniforms");
  // At location -1 the driver ignores the call and does not read the null pointer.
  gles::programUniform2iv(program, -1, 1, nullptr);
  printError("program-uniform-null");
  // A negative count: nothing read behind the single value.
  CGuarded one(sizeof(GLint));
  gles::programUniform2iv(program, i2, -1, reinterpret_cast<const GLint*>(one.data()));
  printError("program-uniform-negative");
  printf("app guarded-value 0x%llx\n", ptr(one.data()));
  GLfloat got[4] = {0, 0, 0, 0};
  // Reading f4 back shows that the value set through gles:: arrived in the program: 0.5 1.5 2.5
  // 3.5.
  PPHost()->glGetUniformfv(program, f4, got);
  printf("app f4 %g %g %g %g\n", got[0], got[1], got[2], got[3]);

  // The interface queries.
  GLint activeUniforms = -1;
  gles::getProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &activeUniforms);
  printf("app active-uniforms %d\n", activeUniforms);
  printf("app resource-index %u\n", gles::getProgramResourceIndex(program, GL_UNIFORM, "f4"));
  const GLenum props[2] = {GL_TYPE, GL_ARRAY_SIZE};
  GLint params[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // Type and array size are one value each, so two of the eight entries are filled and the rest
  // keep -1. The null pointer stands for a length the caller does not want.
  gles::getProgramResourceiv(program, GL_UNIFORM, 0, 2, props, 8, nullptr, params);
  printError("resourceiv");
  printf("app resourceiv %d %d props 0x%llx params 0x%llx\n", params[0], params[1], ptr(props), ptr(params));
  GLsizei kept = 77;
  // No resource has index 0x7777, so the query fails and the 77 in kept shows whether the length
  // was touched. The next query asks for one property and should report a length of 1.
  gles::getProgramResourceiv(program, GL_UNIFORM, 0x7777, 2, props, 8, &kept, params);
  printError("resourceiv-bad-index");
  printf("app resourceiv-kept %d\n", kept);
  GLsizei written = -1;
  gles::getProgramResourceiv(program, GL_UNIFORM, 0, 1, props, 8, &written, params);
  printf("app resourceiv-written %d\n", written);
  char name[16];
  GLsizei nameLength = -1;
  // The buffer size counts the terminator and the returned length does not. Array names gain
  // \"[0]\", so the longest possible name, \"v3[0]\", needs 6 of the 16 bytes.
  gles::getProgramResourceName(program, GL_UNIFORM, 0, sizeof name, &nameLength, name);
  printf("app resource-name %d %s\n", nameLength, name);
  CGuarded guarded(4);
  gles::getProgramResourceName(program, GL_UNIFORM, 0, 0, nullptr, guarded.data());
  printError("resource-name-bufsize-0");
  printf("app guarded-name 0x%llx\n", ptr(guarded.data()));
}

// glCreateShaderProgramv that fails to compile, gets no source, and gets a bad type.
void runCreateShaderProgram() {
  static const char* const broken[] = {"#version 310 es\nthis is not a shader\n"};
  const GLuint failed = gles::createShaderProgramv(GL_FRAGMENT_SHADER, 1, broken);
  GLint logLength = -1;
  // A compile failure still yields a program name, and the compiler's message ends up in the info
  // log of that program, which is why the length is asked of the program.
  PPHost()->glGetProgramiv(failed, GL_INFO_LOG_LENGTH, &logLength);
  printf("app broken %u log-length %d strings 0x%llx 0x%llx\n", failed, logLength, ptr(broken), ptr(broken[0]));
  printError("broken");
  const GLuint empty = gles::createShaderProgramv(GL_FRAGMENT_SHADER, 0, broken);
  printf("app empty %u\n", empty);
  printError("empty");
  // An invalid shader type fails before any object exists, so the returned name is 0, unlike the
  // compile failure above.
  const GLuint badType = gles::createShaderProgramv(0x1234, 1, broken);
  printf("app bad-type %u\n", badType);
  printError("bad-type");
}

}  // namespace

// Returns false without touching the context when the name is not \"es31\", and true after a full
// run whatever GL errors were printed. The steps share one context, so the objects and tracker
// entries of an earlier step are still there for the later ones.
bool runEs31Scenario(const std::string& scenario) {
  if (scenario != "es31") return false;
  printf("app version %s\n", reinterpret_cast<const char*>(PPHost()->glGetString(GL_VERSION)));
  runCompute();
  runImagesAndState();
  runPipelines();
  runProgramUniforms();
  runCreateShaderProgram();
  return true;
}

}  // namespace probe
