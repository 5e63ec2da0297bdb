// The shader, program, uniform and OpenGL ES 3.0 query scenarios of the recorder probe. Where the
// test needs the driver's own view it is asked directly through the host table, unrecorded, and
// printed as "app mesa-...".
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test/gles2rec/Probe.h"
#include "trace/core/TraceConfig.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/Recorders.h"

namespace probe {
namespace {

// A program of two shaders compiled and linked through the library.
GLuint linkedProgram(const char* vertexShader, const char* fragmentShader) {
  // The shaders stay attached and the link status is not looked at here. runLink asks the driver
  // for it afterwards, and the other callers go straight on to use the program.
  const GLuint program = gles::createProgram();
  gles::attachShader(program, compile(GL_VERTEX_SHADER, vertexShader));
  gles::attachShader(program, compile(GL_FRAGMENT_SHADER, fragmentShader));
  gles::linkProgram(program);
  return program;
}

// A text on one output line: line breaks become '|'.
std::string oneLine(std::string text) {
  // The parameter is a copy, so the caller's text keeps its line breaks.
  for (char& c : text)
    if (c == '\n') c = '|';
  return text;
}

// --- shaders and programs --------------------------------------------------------------------

int g_driverCreateShaderCalls = 0;
// Takes the driver's place in the host table. It always answers 0, so a name other than 0 coming
// back from the recorder cannot have been produced by this call.
GLuint GL_APIENTRY countingCreateShader(GLenum) {
  ++g_driverCreateShaderCalls;
  return 0;
}

// Looks the shader up by name and prints "none" for a name the tracker does not hold. Without a
// tracker or shared resources it prints nothing at all, so a missing line and a "none" line mean
// different things. The type is printed in hex: 0x8b31 for a vertex shader, 0x8b30 for a fragment
// shader.
void printShader(CEs2ContextState* s, const char* what, GLuint shader) {
  if (!s || !s->sharedResources) return;
  const auto& shaders = s->sharedResources->shaders;
  auto it = shaders.find(shader);
  if (it == shaders.end()) {
    printf("tracker shader-%s none\n", what);
    return;
  }
  printf("tracker shader-%s %u 0x%x compiled %d source %s\n", what, it->second.name, it->second.type,
         it->second.compiled ? 1 : 0, oneLine(it->second.source.c_str()).c_str());
}

// Pieces of a fragment shader, two of them without a terminator: only their lengths bound them.
const char kHead[] = {'p', 'r', 'e', 'c', 'i', 's', 'i', 'o', 'n', ' ', 'm', 'e', 'd', 'i', 'u', 'm', 'p',
                      ' ', 'f', 'l', 'o', 'a', 't', ';', '\n'};
// No line break follows this comment text, so it has to stay the last piece: source placed after
// it would become part of the comment.
const char kTail[] = {'/', '/', ' ', 't', 'a', 'i', 'l'};

// The steps build on each other: the host table is restored before the first real shader is
// created, sources are set before compiling, and the tracker is read only after the detach and the
// deletes, so its lines show the final state.
void runProgram() {
  // As the snapshot writer calls it: no driver call, the trailing name is the result.
  auto driverCreateShader = PPHost()->glCreateShader;
  // Replaced for a single call only. The real entry must be back before the createShader calls
  // below, or they would get 0 for a name.
  PPHost()->glCreateShader = countingCreateShader;
  CTraceConfig::getData()->m_hostCalling = false;
  const GLuint seven = Es2::_glCreateShader(GL_FRAGMENT_SHADER, 7);
  // Set to true rather than to a saved value, so the flag is on from here whatever it was on
  // entry.
  CTraceConfig::getData()->m_hostCalling = true;
  PPHost()->glCreateShader = driverCreateShader;
  // A name passed through without a driver call gives "7 driver-calls 0".
  printf("app snapshot-create %u driver-calls %d\n", seven, g_driverCreateShaderCalls);

  const GLuint vs = gles::createShader(GL_VERTEX_SHADER);
  const char* const vsParts[] = {"attribute vec4 position;\n", "void main() { gl_Position = position; }\n"};
  // With null lengths GL reads each part up to its terminator, so both strings here must be
  // terminated.
  gles::shaderSource(vs, 2, vsParts, nullptr);
  printf("app vs %u parts 0x%llx 0x%llx 0x%llx\n", vs, ptr(vsParts), ptr(vsParts[0]), ptr(vsParts[1]));

  const GLuint fs = gles::createShader(GL_FRAGMENT_SHADER);
  const char* const fsParts[] = {kHead, "void main() { gl_FragColor = vec4(1.0); }\n", kTail};
  // The lengths are 25, -1 and 7. The -1 tells GL to read the middle part up to its terminator,
  // while the outer two have none and need their exact byte counts.
  const GLint fsLengths[] = {static_cast<GLint>(sizeof kHead), -1, static_cast<GLint>(sizeof kTail)};
  gles::shaderSource(fs, 3, fsParts, fsLengths);
  printf("app fs %u parts 0x%llx lengths 0x%llx\n", fs, ptr(fsParts), ptr(fsLengths));
  // GL rejects a negative count with GL_INVALID_VALUE and leaves the shader's source alone, so the
  // compile below still works on the three parts set before. The error is printed at once, before
  // another call can add its own.
  gles::shaderSource(fs, -2, fsParts, fsLengths);
  printError("negative-source-count");
  gles::compileShader(vs);
  gles::compileShader(fs);

  const GLuint broken = compile(GL_FRAGMENT_SHADER, "this is not a shader");
  GLint logLength = 0;
  PPHost()->glGetShaderiv(broken, GL_INFO_LOG_LENGTH, &logLength);
  // The extra zero byte keeps this a valid string in every case. With a log length of 0 the vector
  // holds one byte, the driver is given no room to write, and an empty log is printed.
  std::vector<char> log(static_cast<size_t>(logLength > 0 ? logLength : 0) + 1, '\0');
  PPHost()->glGetShaderInfoLog(broken, logLength, nullptr, log.data());
  printf("app mesa-broken-log %s\n", oneLine(log.data()).c_str());

  const GLuint program = gles::createProgram();
  gles::attachShader(program, vs);
  gles::attachShader(program, fs);
  // A binding takes effect at the next link, so it has to come before linkProgram. After a
  // successful link the location printed below is 3.
  gles::bindAttribLocation(program, 3, "position");
  gles::linkProgram(program);
  gles::useProgram(program);
  printf("app program %u position %d\n", program, gles::getAttribLocation(program, "position"));
  // GL answers -1 for a name that is no active uniform of the program.
  printf("app missing-uniform %d\n", gles::getUniformLocation(program, "nothing"));
  // Detached first, so that GL deletes the shader at once. While attached to a program it would
  // only be marked for deletion.
  gles::detachShader(program, vs);
  gles::deleteShader(vs);
  gles::deleteProgram(0x7777);
  printError("delete-no-program");

  CEs2ContextState* s = tracker();
  printShader(s, "vs", vs);
  printShader(s, "fs", fs);
  printShader(s, "broken", broken);
  if (s && s->sharedResources) {
    // Indexed directly instead of searched for, so unlike printShader there is no "none" line for
    // a program.
    const ProgramDefinition& p = s->sharedResources->programs[program];
    printf("tracker program %u linked %d current %u", p.name, p.linked ? 1 : 0, s->getCurrentProgram());
    // Read after vs was detached and deleted, so this shows what the program's entry still holds
    // from the link at that point.
    for (const auto& linked : p.linkedShaders) printf(" linked 0x%x %u", linked.first, linked.second.name);
    for (const auto& a : p.attributes) printf(" attribute %d %s", a.first, a.second.name.c_str());
    printf("\n");
  }
}

// --- the program information of a link ---------------------------------------------------------

const char kLinkVertexShader[] =
    "#version 300 es\n"
    "in vec4 position;\n"
    "in vec2 uv;\n"
    "uniform mat4 mvp;\n"
    "uniform vec4 tint[3];\n"
    "layout(std140) uniform Lights { vec4 colour; mat3 basis; float power[2]; } lights;\n"
    "out vec2 vUv;\n"
    "void main() {\n"
    "  vUv = uv;\n"
    "  gl_Position = mvp * position + tint[0] + tint[2] + lights.colour + vec4(lights.basis[1], lights.power[1]);\n"
    "}\n";
// vUv must match the vertex shader's output in type, or the link fails. Reading it here also keeps
// the uv attribute in use; a linker may drop inputs that do not affect the result.
const char kLinkFragmentShader[] =
    "#version 300 es\n"
    "precision mediump float;\n"
    "in vec2 vUv;\n"
    "uniform sampler2D image;\n"
    "out vec4 o;\n"
    "void main() { o = texture(image, vUv); }\n";

// Mesa's own answers for every active variable: name, size, type, then the location of each
// element asked by its own name.
void printMesaVariables(GLuint program, bool attributes) {
  // Members of uniform blocks are counted among the active uniforms too. They have no location, so
  // each of them prints -1 below.
  GLint count = 0;
  PPHost()->glGetProgramiv(program, attributes ? GL_ACTIVE_ATTRIBUTES : GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256] = {0};
    GLint size = 0;
    GLenum type = 0;
    if (attributes) {
      PPHost()->glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    } else {
      PPHost()->glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
    }
    std::string base = name;
    // GL reports an array under the name of its first element. For "tint[0]" the suffix is cut to
    // give "tint", from which the loop builds "tint[0]", "tint[1]" and "tint[2]". The length test
    // makes sure something is left in front of the suffix.
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.erase(base.size() - 3);
    printf("app mesa-%s %s %d 0x%x", attributes ? "attribute" : "uniform", name, size, type);
    for (GLint e = 0; e < size; ++e) {
      // For size 1 the reported name is used as it stands, since a plain variable such as "mvp"
      // must not get an index, and a one-element array already carries its "[0]".
      const std::string element = size == 1 ? std::string(name) : base + "[" + std::to_string(e) + "]";
      printf(" %d", attributes ? PPHost()->glGetAttribLocation(program, element.c_str())
                               : PPHost()->glGetUniformLocation(program, element.c_str()));
    }
    printf("\n");
  }
}

// Asks for the member indices of each block first, then for three layout values of that same list,
// so entry i of all four vectors describes one member. For Lights under std140, colour has offset
// 0, basis has offset 16 with matrix stride 16, and power has offset 64 with array stride 16,
// which makes 96 bytes.
void printMesaBlocks(GLuint program) {
  GLint blocks = 0;
  PPHost()->glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
  for (GLint b = 0; b < blocks; ++b) {
    char name[256] = {0};
    PPHost()->glGetActiveUniformBlockName(program, static_cast<GLuint>(b), sizeof name, nullptr, name);
    GLint size = 0, active = 0;
    PPHost()->glGetActiveUniformBlockiv(program, static_cast<GLuint>(b), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    PPHost()->glGetActiveUniformBlockiv(program, static_cast<GLuint>(b), GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &active);
    // The later vectors take their size from indices, so it must stay first in this declaration.
    std::vector<GLint> indices(static_cast<size_t>(active)), offsets(indices.size()), matrixStrides(indices.size()),
        arrayStrides(indices.size());
    PPHost()->glGetActiveUniformBlockiv(program, static_cast<GLuint>(b), GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES,
                                        indices.data());
    // The block query fills signed integers while glGetActiveUniformsiv takes unsigned ones.
    // Viewing the same memory as the unsigned counterpart of the type is allowed in C++.
    const GLuint* u = reinterpret_cast<const GLuint*>(indices.data());
    PPHost()->glGetActiveUniformsiv(program, active, u, GL_UNIFORM_OFFSET, offsets.data());
    PPHost()->glGetActiveUniformsiv(program, active, u, GL_UNIFORM_MATRIX_STRIDE, matrixStrides.data());
    PPHost()->glGetActiveUniformsiv(program, active, u, GL_UNIFORM_ARRAY_STRIDE, arrayStrides.data());
    printf("app mesa-block %s index %u size %d", name, PPHost()->glGetUniformBlockIndex(program, name), size);
    for (GLint i = 0; i < active; ++i)
      printf(" [%d %d %d %d]", indices[i], offsets[i], matrixStrides[i], arrayStrides[i]);
    printf("\n");
  }
}

// The driver's description of the linked program is printed before the two failing links, and each
// of those is followed by its own error print, so that no error is taken for another call's.
void runLink() {
  const GLuint program = linkedProgram(kLinkVertexShader, kLinkFragmentShader);
  GLint status = 0;
  PPHost()->glGetProgramiv(program, GL_LINK_STATUS, &status);
  printf("app linked %u status %d\n", program, status);
  printMesaVariables(program, true);
  printMesaVariables(program, false);
  printMesaBlocks(program);
  gles::linkProgram(0);
  printError("link-program-0");
  gles::linkProgram(0x7777);
  printError("link-no-program");
}

// --- uniform setters ---------------------------------------------------------------------------

const char kUniformVertexShader[] =
    "#version 300 es\n"
    "uniform float f1[2]; uniform vec2 f2[2]; uniform vec3 f3[2]; uniform vec4 f4[2];\n"
    "uniform int i1[2]; uniform ivec2 i2[2]; uniform ivec3 i3[2]; uniform ivec4 i4[2];\n"
    "uniform uint u1[2]; uniform uvec2 u2[2]; uniform uvec3 u3[2]; uniform uvec4 u4[2];\n"
    "uniform mat2 m2[2]; uniform mat3 m3[2]; uniform mat4 m4[2];\n"
    "uniform mat2x3 m23[2]; uniform mat3x2 m32[2]; uniform mat2x4 m24[2];\n"
    "uniform mat4x2 m42[2]; uniform mat3x4 m34[2]; uniform mat4x3 m43[2];\n"
    "uniform float big[4];\n"
    "void main() {\n"
    "  float s = big[0] + big[1] + big[2] + big[3];\n"
    "  for (int k = 0; k < 2; ++k) {\n"
    "    s += f1[k] + f2[k].y + f3[k].z + f4[k].w;\n"
    "    s += float(i1[k] + i2[k].y + i3[k].z + i4[k].w) + float(u1[k] + u2[k].y + u3[k].z + u4[k].w);\n"
    "    s += m2[k][1][1] + m3[k][2][2] + m4[k][3][3] + m23[k][1][2] + m32[k][2][1] + m24[k][1][3];\n"
    "    s += m42[k][3][1] + m34[k][2][3] + m43[k][3][2];\n"
    "  }\n"
    "  gl_Position = vec4(s);\n"
    "}\n";
// Writes a constant, so all the uniforms come from the vertex shader. Its sum reads both elements
// of each two-element array and all four of big, which keeps the arrays active at full size.
const char kUniformFragmentShader[] =
    "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";

// The values every setter passes, component j of the call (the test computes the same).
GLfloat floatValue(int j) { return 1.5f + static_cast<GLfloat>(j); }
// Gives -7, -14 and so on down to -56 for the eight values in use, all negative, so the sign bit
// is set in each.
GLint intValue(int j) { return -7 * (j + 1); }
// These values lie above the range of GLint, and from the second one on a float cannot hold them
// exactly, so a conversion through float would change the bytes that printUniformShadow prints.
GLuint uintValue(int j) { return 0xC0000000u + static_cast<GLuint>(j); }

// The largest reader is glUniformMatrix4fv with two matrices, which takes 2 * 16 = 32 floats. A
// setter that reads more needs a longer array.
struct SFloats {
  GLfloat v[32];
  SFloats() {
    for (int j = 0; j < 32; ++j) v[j] = floatValue(j);
  }
} g_floats;
// Eight values are what glUniform4iv reads for two elements.
struct SInts {
  GLint v[8];
  SInts() {
    for (int j = 0; j < 8; ++j) v[j] = intValue(j);
  }
} g_ints;
struct SUints {
  GLuint v[8];
  SUints() {
    for (int j = 0; j < 8; ++j) v[j] = uintValue(j);
  }
} g_uints;

// One row of the setter table in runUniform. The call receives the location of the uniform and
// supplies the values itself through captured references to locals of runUniform, so a row must
// not outlive that function.
struct SSetter {
  const char* name;     // the GL function
  const char* uniform;  // the array uniform it sets
  std::function<void(GLint)> call;
};

// The shadow of one location of the current program: shape, count, transpose and value bytes.
void printUniformShadow(const char* what, GLint location) {
  // Works on the current program, so the caller must have made the program current that the
  // location belongs to. The location leads to an index, and the index to the uniform's entry.
  CEs2ContextState* s = tracker();
  if (!s || !s->sharedResources) return;
  const ProgramDefinition& p = s->sharedResources->programs[s->getCurrentProgram()];
  auto index = p.uniformIndexByLocation.find(location);
  // An index beyond the list is treated like an unknown location and prints "none".
  if (index == p.uniformIndexByLocation.end() || index->second >= p.uniforms.size()) {
    printf("tracker uniform %s none\n", what);
    return;
  }
  const UniformDefinition& u = p.uniforms[index->second];
  printf("tracker uniform %s %u %u 0x%x %d %d", what, u.columns, u.rows, u.baseType, u.count, u.transpose ? 1 : 0);
  const unsigned char* bytes = u.value.get();
  // Each component takes four bytes. Two mat2x3 elements give 2 * 4 * 2 * 3 = 48 bytes. With no
  // stored value or a count of 0 or less, nothing is printed after the space. Bytes come out in
  // memory order, so 1.5 reads 0000c03f on a little-endian machine.
  const size_t n = bytes && u.count > 0 ? static_cast<size_t>(u.count) * 4u * u.columns * u.rows : 0;
  printf(" ");
  for (size_t i = 0; i < n; ++i) printf("%02x", bytes[i]);
  printf("\n");
}

void runUniform() {
  const GLuint program = linkedProgram(kUniformVertexShader, kUniformFragmentShader);
  gles::useProgram(program);
  printError("uniform-program");

  const GLfloat* f = g_floats.v;
  const GLint* i = g_ints.v;
  const GLuint* u = g_uints.v;
  // The vector forms set both elements, the matrix forms both elements transposed.
  const SSetter setters[] = {
      {"glUniform1f", "f1", [&](GLint l) { gles::uniform1f(l, f[0]); }},
      {"glUniform2f", "f2", [&](GLint l) { gles::uniform2f(l, f[0], f[1]); }},
      {"glUniform3f", "f3", [&](GLint l) { gles::uniform3f(l, f[0], f[1], f[2]); }},
      {"glUniform4f", "f4", [&](GLint l) { gles::uniform4f(l, f[0], f[1], f[2], f[3]); }},
      {"glUniform1i", "i1", [&](GLint l) { gles::uniform1i(l, i[0]); }},
      {"glUniform2i", "i2", [&](GLint l) { gles::uniform2i(l, i[0], i[1]); }},
      {"glUniform3i", "i3", [&](GLint l) { gles::uniform3i(l, i[0], i[1], i[2]); }},
      {"glUniform4i", "i4", [&](GLint l) { gles::uniform4i(l, i[0], i[1], i[2], i[3]); }},
      {"glUniform1ui", "u1", [&](GLint l) { gles::uniform1ui(l, u[0]); }},
      {"glUniform2ui", "u2", [&](GLint l) { gles::uniform2ui(l, u[0], u[1]); }},
      {"glUniform3ui", "u3", [&](GLint l) { gles::uniform3ui(l, u[0], u[1], u[2]); }},
      {"glUniform4ui", "u4", [&](GLint l) { gles::uniform4ui(l, u[0], u[1], u[2], u[3]); }},
      {"glUniform1fv", "f1", [&](GLint l) { gles::uniform1fv(l, 2, f); }},
      {"glUniform2fv", "f2", [&](GLint l) { gles::uniform2fv(l, 2, f); }},
      {"glUniform3fv", "f3", [&](GLint l) { gles::uniform3fv(l, 2, f); }},
      {"glUniform4fv", "f4", [&](GLint l) { gles::uniform4fv(l, 2, f); }},
      {"glUniform1iv", "i1", [&](GLint l) { gles::uniform1iv(l, 2, i); }},
      {"glUniform2iv", "i2", [&](GLint l) { gles::uniform2iv(l, 2, i); }},
      {"glUniform3iv", "i3", [&](GLint l) { gles::uniform3iv(l, 2, i); }},
      {"glUniform4iv", "i4", [&](GLint l) { gles::uniform4iv(l, 2, i); }},
      {"glUniform1uiv", "u1", [&](GLint l) { gles::uniform1uiv(l, 2, u); }},
      {"glUniform2uiv", "u2", [&](GLint l) { gles::uniform2uiv(l, 2, u); }},
      {"glUniform3uiv", "u3", [&](GLint l) { gles::uniform3uiv(l, 2, u); }},
      {"glUniform4uiv", "u4", [&](GLint l) { gles::uniform4uiv(l, 2, u); }},
      {"glUniformMatrix2fv", "m2", [&](GLint l) { gles::uniformMatrix2fv(l, 2, GL_TRUE, f); }},
      {"glUniformMatrix3fv", "m3", [&](GLint l) { gles::uniformMatrix3fv(l, 2, GL_TRUE, f); }},
      {"glUniformMatrix4fv", "m4", [&](GLint l) { gles::uniformMatrix4fv(l, 2, GL_TRUE, f); }},
      {"glUniformMatrix2x3fv", "m23", [&](GLint l) { gles::uniformMatrix2x3fv(l, 2, GL_TRUE, f); }},
      {"glUniformMatrix3x2fv", "m32", [&](GLint l) { gles::uniformMatrix3x2fv(l, 2, GL_TRUE, f); }},
      {"glUniformMatrix2x4fv", "m24", [&](GLint l) { gles::uniformMatrix2x4fv(l, 2, GL_TRUE, f); }},
      {"glUniformMatrix4x2fv", "m42", [&](GLint l) { gles::uniformMatrix4x2fv(l, 2, GL_TRUE, f); }},
      {"glUniformMatrix3x4fv", "m34", [&](GLint l) { gles::uniformMatrix3x4fv(l, 2, GL_TRUE, f); }},
      {"glUniformMatrix4x3fv", "m43", [&](GLint l) { gles::uniformMatrix4x3fv(l, 2, GL_TRUE, f); }},
  };
  // Order matters: the scalar row for a uniform comes before its vector row, so the vector form
  // leaves the final two elements that later checks start from. The error is read once per setter,
  // so each one is printed with the call that raised it.
  for (const SSetter& setter : setters) {
    const GLint location = gles::getUniformLocation(program, setter.uniform);
    setter.call(location);
    printf("app setter %s %d 0x%x\n", setter.name, location, gles::getError());
    printUniformShadow(setter.name, location);
  }
  printf("app values 0x%llx 0x%llx 0x%llx\n", ptr(f), ptr(i), ptr(u));

  // The last call sets the shadow: four elements, then one.
  const GLint big = gles::getUniformLocation(program, "big");
  // Writes 1.5, 2.5, 3.5 and 4.5. The scalar call after it uses 9.5, which is none of these, and
  // in GL replaces only the first element.
  gles::uniform1fv(big, 4, f);
  gles::uniform1f(big, 9.5f);
  printUniformShadow("big", big);
  // A square shape of the non-square family, untransposed, one element.
  const GLint m32 = gles::getUniformLocation(program, "m32");
  // Six floats for one matrix, 7.5 to 12.5. The table's call started at 1.5, so the two calls can
  // be told apart by their bytes.
  gles::uniformMatrix3x2fv(m32, 1, GL_FALSE, f + 6);
  printUniformShadow("m32-single", m32);
  const GLint u2 = gles::getUniformLocation(program, "u2");
  gles::uniform2uiv(u2, 2, u);
  // Passes 0xC0000004 and 0xC0000005, different from the first pair of the array call, so the
  // printed bytes show which call they came from.
  gles::uniform2ui(u2, u[4], u[5]);
  printUniformShadow("u2-after-scalar", u2);
  // Nothing to store: no elements, a location of no uniform.
  const GLint f4 = gles::getUniformLocation(program, "f4");
  // GL accepts a count of 0 without an error and reads no values, which is why the null pointer in
  // the next call is allowed. The pointer here starts at 9.5, while the table left 1.5 to 8.5 in
  // f4, so a store would show.
  gles::uniform4fv(f4, 0, f + 8);
  gles::uniform4fv(f4, 0, nullptr);
  printUniformShadow("f4-after-empty", f4);
  // GL ignores location -1 silently: nothing is set and no error is raised.
  gles::uniform4f(-1, 1.0f, 2.0f, 3.0f, 4.0f);
  printUniformShadow("minus-one", -1);
  // Rejected by the driver: the shadow keeps the table's values.
  const GLint f1 = gles::getUniformLocation(program, "f1");
  // An unsigned setter on a float uniform is GL_INVALID_OPERATION. Before this call f1 holds 1.5
  // and 2.5 from glUniform1fv.
  gles::uniform1ui(f1, 5u);
  printError("uint-on-float");
  printUniformShadow("f1-after-error", f1);
  // A negative count: the one-element block is never read by that count.
  GLfloat* one = static_cast<GLfloat*>(malloc(sizeof(GLfloat)));
  *one = 3.0f;
  gles::uniform4fv(f4, -1, one);
  printError("negative-count");
  // Printed before the free, because the value of a pointer may no longer be used once its block
  // is released.
  printf("app one 0x%llx\n", ptr(one));
  free(one);
}

// --- OpenGL ES 3.0 queries ---------------------------------------------------------------------

const char kQueryVertexShader[] =
    "#version 300 es\n"
    "in vec4 position;\n"
    "uniform uvec3 u3;\n"
    "uniform uint u1;\n"
    "uniform float a;\n"
    "uniform vec2 bb;\n"
    "layout(std140) uniform Block { vec4 x; vec4 y[2]; mat2 z; float w; };\n"
    "void main() { gl_Position = position + vec4(float(u3.x + u3.y + u3.z + u1), a, bb) + x + y[1] + vec4(z[1], w, 0.0); }\n";
// The output sits at location 1 and not at the default 0, so the location printed by runEs3Query
// shows that the declaration was followed.
const char kQueryFragmentShader[] =
    "#version 300 es\nprecision mediump float;\nlayout(location = 1) out vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";

// Stays -1 until watchedProgramBinary runs, so a printed -1 means the call never reached the host
// table's entry.
GLsizei g_binaryLengthToDriver = -1;
void GL_APIENTRY watchedProgramBinary(GLuint program, GLenum format, const void* binary, GLsizei length);
decltype(GLESPPHost::glProgramBinary) g_driverProgramBinary = nullptr;
// Notes the length and passes the call on unchanged. g_driverProgramBinary must be set before this
// function is placed in the host table, as it is called without a test.
void GL_APIENTRY watchedProgramBinary(GLuint program, GLenum format, const void* binary, GLsizei length) {
  g_binaryLengthToDriver = length;
  g_driverProgramBinary(program, format, binary, length);
}

void runEs3Query() {
  const GLuint program = linkedProgram(kQueryVertexShader, kQueryFragmentShader);
  gles::useProgram(program);
  printf("app program %u\n", program);

  const GLint u3 = gles::getUniformLocation(program, "u3");
  const GLint u1 = gles::getUniformLocation(program, "u1");
  gles::uniform3ui(u3, 4, 5, 6);
  gles::uniform1ui(u1, 7);
  GLuint values[16];
  gles::getUniformuiv(program, u3, values);
  // Writes one value over the first of the three from u3. The buffer is not printed.
  gles::getUniformuiv(program, u1, values);
  printf("app frag-data-location %d\n", gles::getFragDataLocation(program, "colour"));

  GLint formats = 0;
  PPHost()->glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &formats);
  // At least one element, so that the first can be printed even when the driver has no formats. It
  // is then 0.
  std::vector<GLint64> formatList(static_cast<size_t>(formats > 0 ? formats : 1));
  gles::getInteger64v(GL_COMPRESSED_TEXTURE_FORMATS, formatList.data());
  printf("app mesa-compressed-formats %d first %lld\n", formats, static_cast<long long>(formatList[0]));

  GLint driverAlignment = 0;
  PPHost()->glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &driverAlignment);
  GLint64 alignment64 = -1;
  gles::getInteger64v(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment64);
  // The start values of -1 make an output that was left untouched visible in the printed line. The
  // alignment is not indexed state in GL, and each of the two indexed queries has its own error
  // print.
  GLint indexed = -1;
  GLint64 indexed64 = -1;
  gles::getIntegeri_v(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, 0, &indexed);
  printError("indexed-alignment");
  gles::getInteger64i_v(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, 0, &indexed64);
  printError("indexed64-alignment");
  printf("app alignment driver %d 64 %lld indexed %d %lld\n", driverAlignment, static_cast<long long>(alignment64),
         indexed, static_cast<long long>(indexed64));
  GLint binding = -1;
  gles::getIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &binding);

  GLint64 binaryFormats = -1;
  gles::getInteger64v(GL_NUM_SHADER_BINARY_FORMATS, &binaryFormats);
  // Sized from the answer: with no formats, no room for a value.
  GLint64* list = static_cast<GLint64*>(malloc(sizeof(GLint64) * static_cast<size_t>(binaryFormats > 0 ? binaryFormats : 0)));
  // With a count of 0 the block has no room and the pointer may even be null, so this query may
  // write nothing then. Freeing either result is allowed.
  gles::getInteger64v(GL_SHADER_BINARY_FORMATS, list);
  free(list);
  printf("app shader-binary-formats %lld\n", static_cast<long long>(binaryFormats));

  // The program-binary formats through the four state queries, and the list sized from the
  // integer answer (no room at all for none); the driver's own count beside them.
  GLint driverProgramFormats = 0;
  PPHost()->glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &driverProgramFormats);
  GLint programFormats = -1;
  GLint64 programFormats64 = -1;
  GLfloat programFormatsF = -1.0f;
  // Neither GL_FALSE nor GL_TRUE, so an answer that was never written can be recognised, as with
  // the -1 of the other three.
  GLboolean programFormatsB = 9;
  gles::getIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &programFormats);
  gles::getInteger64v(GL_NUM_PROGRAM_BINARY_FORMATS, &programFormats64);
  gles::getFloatv(GL_NUM_PROGRAM_BINARY_FORMATS, &programFormatsF);
  gles::getBooleanv(GL_NUM_PROGRAM_BINARY_FORMATS, &programFormatsB);
  // Sized by the library's own count and not by the driver's, so the list query below may write no
  // more values than the library announced.
  GLint* programList = static_cast<GLint*>(malloc(sizeof(GLint) * static_cast<size_t>(programFormats > 0 ? programFormats : 0)));
  gles::getIntegerv(GL_PROGRAM_BINARY_FORMATS, programList);
  free(programList);
  printf("app program-binary-formats driver %d int %d 64 %lld float %g bool %u\n", driverProgramFormats, programFormats,
         static_cast<long long>(programFormats64), programFormatsF, programFormatsB);

  const GLchar* const names[] = {"a", "bb"};
  GLuint indices[2] = {0, 0};
  gles::getUniformIndices(program, 2, names, indices);
  printf("app uniform-indices %u %u names 0x%llx 0x%llx\n", indices[0], indices[1], ptr(names[0]), ptr(names[1]));
  GLint types[2] = {0, 0};
  // Uses the indices just looked up, so the types come in the order of the names: 0x1406 for the
  // float a and 0x8b50 for the vec2 bb.
  gles::getActiveUniformsiv(program, 2, indices, GL_UNIFORM_TYPE, types);
  printf("app uniform-types 0x%x 0x%x\n", types[0], types[1]);

  GLint active = 0;
  // Index 0 is Block, the only uniform block of this program. Its members x, y, z and w count as
  // four uniforms, the array y as one.
  PPHost()->glGetActiveUniformBlockiv(program, 0, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &active);
  std::vector<GLint> blockIndices(static_cast<size_t>(active > 0 ? active : 1), -1);
  gles::getActiveUniformBlockiv(program, 0, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, blockIndices.data());
  printf("app mesa-block-uniforms %d\n", active);
  GLint blockSize = 0;
  gles::getActiveUniformBlockiv(program, 0, GL_UNIFORM_BLOCK_DATA_SIZE, &blockSize);
  printf("app block-size %d\n", blockSize);
  char blockName[16];
  GLsizei blockNameLength = -1;
  // The returned length leaves out the terminator, so "Block" gives 5 and takes six of the sixteen
  // bytes.
  gles::getActiveUniformBlockName(program, 0, sizeof blockName, &blockNameLength, blockName);
  printf("app block-name %d %s\n", blockNameLength, blockName);
  // A bad index: the driver writes nothing into the unterminated heap buffer.
  char* junk = static_cast<char*>(malloc(4));
  memset(junk, 'x', 4);
  // No block has index 99, so GL raises GL_INVALID_VALUE. The four bytes hold no terminator, so
  // the buffer must not be read as a string afterwards.
  gles::getActiveUniformBlockName(program, 99, 4, nullptr, junk);
  printError("bad-block-name");
  free(junk);

  // Zeroed because the driver may have fewer than eight sample counts to give. Entries it does not
  // fill print as 0.
  GLint samples[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  gles::getInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, 8, samples);
  printf("app samples %d %d\n", samples[0], samples[1]);

  // The extension the configuration hides from glGetString (named on the command line).
  const char* hidden = getenv("PROBE_HIDDEN_EXTENSION");
  GLint extensions = 0;
  PPHost()->glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
  // The position is found in the driver's own list and then used to ask the library, so the answer
  // shows what the library returns for the driver's index. Without the environment variable the
  // loop does not run and no line is printed.
  for (GLint e = 0; hidden && e < extensions; ++e) {
    const char* name = reinterpret_cast<const char*>(PPHost()->glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(e)));
    if (!name || strcmp(name, hidden) != 0) continue;
    const GLubyte* answer = gles::getStringi(GL_EXTENSIONS, static_cast<GLuint>(e));
    printf("app stringi %d %s\n", e, answer ? reinterpret_cast<const char*>(answer) : "(null)");
  }
  const GLubyte* all = gles::getString(GL_EXTENSIONS);
  // Also prints 0 when the variable is unset or no string came back, so a 0 alone does not prove
  // that the name was hidden.
  printf("app hidden-in-string %d\n",
         hidden && all && strstr(reinterpret_cast<const char*>(all), hidden) != nullptr ? 1 : 0);

  // Program binaries, last: a failed glProgramBinary leaves the program unusable. No length
  // pointer; then handed back with binaries disabled.
  GLint binaryLength = 0;
  PPHost()->glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &binaryLength);
  // Leaves 64 bytes more than the driver asked for, and with a length of 0 still gives a valid
  // buffer.
  std::vector<unsigned char> binary(static_cast<size_t>(binaryLength > 0 ? binaryLength : 1) + 64, 0);
  GLenum binaryFormat = 0;
  gles::getProgramBinary(program, static_cast<GLsizei>(binary.size()), nullptr, &binaryFormat, binary.data());
  printf("app mesa-binary-length %d format 0x%x\n", binaryLength, binaryFormat);
  unsigned char bytes[1024];
  // The values wrap at 256: entry 37 is 259 and becomes 3. As 7 is odd, each run of 256 entries
  // holds every byte value once.
  for (int k = 0; k < 1024; ++k) bytes[k] = static_cast<unsigned char>(k * 7);
  // Saved first, because the watching function calls through this pointer. The table entry is put
  // back right after the one call.
  g_driverProgramBinary = PPHost()->glProgramBinary;
  PPHost()->glProgramBinary = watchedProgramBinary;
  gles::programBinary(program, 0x1234, bytes, 1024);
  PPHost()->glProgramBinary = g_driverProgramBinary;
  printf("app binary-length-to-driver %d bytes 0x%llx\n", g_binaryLengthToDriver, ptr(bytes));
  printError("program-binary");
  gles::programParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);

}

}  // namespace

// Returns false only for a name that is none of the four, so the caller can tell that nothing was
// run. True means the scenario ran, not that it succeeded: the results are in the printed lines
// alone.
bool runProgramScenario(const std::string& scenario) {
  if (scenario == "program") {
    runProgram();
  } else if (scenario == "link") {
    runLink();
  } else if (scenario == "uniform") {
    runUniform();
  } else if (scenario == "es3-query") {
    runEs3Query();
  } else {
    return false;
  }
  return true;
}

}  // namespace probe
