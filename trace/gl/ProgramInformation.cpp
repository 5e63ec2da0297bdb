/*
 * Queries a program object through the host table and flattens the result into a trace block. The
 * constructor does all the driver work in one pass: info log, then attributes and uniforms through
 * one shared routine, then uniform blocks where the context supports them. It may stop early at
 * several points, and the members not reached keep their empty defaults. The stream operators only
 * read those members, so a partly filled recorder still yields a complete record with zero counts.
 */
#include "trace/gl/ProgramInformation.h"

#include <GLES3/gl32.h>

#include <cstdio>
#include <cstring>

#include "TraceBlock.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/egl/Tracker.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"

namespace {

// Element counts and name lengths the driver reports are believed up to these bounds only.
constexpr GLint kMaxNameLength = 1 << 16;
// Also keeps the byte counts written later small: 65536 values of 4 bytes are 262144 bytes.
constexpr GLint kMaxElements = 1 << 16;

// Starts from 0 because the driver writes nothing on an error; callers then see a count below 1
// and skip the section.
GLint programInt(GLESPPHost* host, GLuint program, GLenum pname) {
  GLint value = 0;
  host->glGetProgramiv(program, pname, &value);
  return value;
}

// A name buffer of the driver's reported capacity, always terminated.
std::vector<char> nameBuffer(GLint capacity) {
  // An unusable length is replaced by the upper bound rather than refused, so names can still be
  // read. The extra byte is never offered to the driver and stays a terminator.
  if (capacity < 1 || capacity > kMaxNameLength) capacity = kMaxNameLength;
  return std::vector<char>(static_cast<size_t>(capacity) + 1, '\0');
}

using GetActive = void (*)(GLESPPHost*, GLuint, GLuint, GLsizei, GLint*, GLenum*, GLchar*);
using GetLocation = GLint (*)(GLESPPHost*, GLuint, const GLchar*);

// Serves attributes and uniforms alike; the two function pointers hide which driver calls are
// used. Nothing is added to out when the program has no active variable of the kind.
void gatherVariables(GLESPPHost* host, GLuint program, GLenum countName, GLenum lengthName, GetActive getActive,
                     GetLocation getLocation, std::vector<ProgramInformationRecorder::Attribute>& out) {
  const GLint count = programInt(host, program, countName);
  if (count < 1) return;
  std::vector<char> name = nameBuffer(programInt(host, program, lengthName));
  const GLsizei capacity = static_cast<GLsizei>(name.size() - 1);
  // A larger count is cut to the bound. That is harmless here because each variable is fetched by
  // its own index.
  out.resize(static_cast<size_t>(count < kMaxElements ? count : kMaxElements));
  for (size_t k = 0; k < out.size(); ++k) {
    ProgramInformationRecorder::Attribute& a = out[k];
    // The buffer is reused, so without clearing it a failed query would repeat the previous
    // variable's name.
    std::fill(name.begin(), name.end(), '\0');
    GLint size = 0;
    GLenum type = 0;
    getActive(host, program, static_cast<GLuint>(k), capacity, &size, &type, name.data());
    a.name = name.data();
    a.size = size;
    a.type = type;
    // The entry keeps its name and type but gets no locations.
    if (size < 1 || size > kMaxElements) continue;
    a.locations.resize(static_cast<size_t>(size));
    // A single element is looked up by the name exactly as the driver reported it, with or without
    // a "[0]" suffix.
    if (size == 1) {
      a.locations[0] = getLocation(host, program, a.name.c_str());
      continue;
    }
    // A variable reported as "weights[0]" with size 3 is looked up as weights[0], weights[1] and
    // weights[2]. The driver is asked for each, and a -1 answer is stored unchanged.
    for (GLint j = 0; j < size; ++j) a.locations[j] = getLocation(host, program, ArrayElementName(a.name.c_str(), j).c_str());
  }
}

// Writes pointer, count and bytes for any list of 32-bit integers, including the layout lists of
// uniform blocks. An empty list becomes a null pointer and two zero lengths.
void putLocations(CTraceBlock& b, const std::vector<int32_t>& values) {
  const uint32_t count = static_cast<uint32_t>(values.size());
  const void* p = count ? values.data() : nullptr;
  b.AppendValue(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
  b.AppendValue(count);
  b.AppendData(count * 4u, p, false);
}

}  // namespace

// Everything from the first bracket on is dropped: "weights[0]" with index 2 gives "weights[2]",
// and so does "weights". A null name counts as empty and gives "[2]".
std::string ArrayElementName(const char* name, int index) {
  if (!name) name = "";
  const char* bracket = strchr(name, '[');
  const size_t base = bracket ? static_cast<size_t>(bracket - name) : strlen(name);
  // Sized from the base name and the index text, never from the driver's maximum name length.
  std::string element(name, base);
  element += '[';
  element += std::to_string(index);
  element += ']';
  return element;
}

ProgramInformationRecorder::ProgramInformationRecorder(int program, unsigned int error, int status)
    : linkStatus(status) {
  // linkStatus is already set, so the record carries it even when nothing else is gathered.
  if (program == 0 || error != 0) return;
  CEs2ContextState* state = egl::GetEs2State();
  if (!state) return;
  GLESPPHost* host = PPHost();
  const GLuint p = static_cast<GLuint>(program);

  const GLint logLength = programInt(host, p, GL_INFO_LOG_LENGTH);
  // The reported length includes the terminator, so 1 means an empty log. Lengths above 65536 * 16
  // = 1048576 are ignored and leave hasInfoLog false.
  if (logLength >= 1 && logLength <= kMaxNameLength * 16) {
    std::vector<char> log(static_cast<size_t>(logLength) + 1, '\0');
    host->glGetProgramInfoLog(p, logLength, nullptr, log.data());
    infoLog = log.data();
    hasInfoLog = true;
  }

  // The lambdas capture nothing, which lets them convert to the plain function pointers that
  // gatherVariables takes.
  gatherVariables(
      host, p, GL_ACTIVE_ATTRIBUTES, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH,
      [](GLESPPHost* h, GLuint prog, GLuint i, GLsizei cap, GLint* size, GLenum* type, GLchar* name) {
        h->glGetActiveAttrib(prog, i, cap, nullptr, size, type, name);
      },
      [](GLESPPHost* h, GLuint prog, const GLchar* name) { return h->glGetAttribLocation(prog, name); }, attributes);
  gatherVariables(
      host, p, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH,
      [](GLESPPHost* h, GLuint prog, GLuint i, GLsizei cap, GLint* size, GLenum* type, GLchar* name) {
        h->glGetActiveUniform(prog, i, cap, nullptr, size, type, name);
      },
      [](GLESPPHost* h, GLuint prog, const GLchar* name) { return h->glGetUniformLocation(prog, name); }, uniforms);

  // Uniform blocks need OpenGL ES 3.0, and the host table may lack the entry points, so each
  // pointer is tested before use.
  if (state->getAPI() < 3 || !host->glGetActiveUniformBlockiv || !host->glGetActiveUniformBlockName ||
      !host->glGetUniformBlockIndex || !host->glGetActiveUniformsiv)
    return;
  const GLint blocks = programInt(host, p, GL_ACTIVE_UNIFORM_BLOCKS);
  if (blocks < 1) return;
  std::vector<char> name = nameBuffer(programInt(host, p, GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH));
  const GLsizei capacity = static_cast<GLsizei>(name.size() - 1);
  uniformBlocks.resize(static_cast<size_t>(blocks < kMaxElements ? blocks : kMaxElements));
  for (size_t i = 0; i < uniformBlocks.size(); ++i) {
    UniformBlock& b = uniformBlocks[i];
    const GLuint index = static_cast<GLuint>(i);
    std::fill(name.begin(), name.end(), '\0');
    host->glGetActiveUniformBlockName(p, index, capacity, nullptr, name.data());
    b.name = name.data();
    // The index is looked up again by name. GL_INVALID_INDEX, all bits set, becomes -1 in the
    // signed field.
    b.blockIndex = static_cast<int32_t>(host->glGetUniformBlockIndex(p, b.name.c_str()));
    host->glGetActiveUniformBlockiv(p, index, GL_UNIFORM_BLOCK_DATA_SIZE, &b.dataSize);
    GLint count = 0;
    host->glGetActiveUniformBlockiv(p, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
    // Unlike the variable counts, an oversized one is not cut: the index query writes all of the
    // block's indices at once and would overrun a shorter vector.
    if (count >= 1 && count <= kMaxElements) {
      b.activeUniformCount = count;
      for (auto* v : {&b.uniformIndices, &b.uniformOffsets, &b.uniformMatrixStrides, &b.uniformArrayStrides,
                      &b.uniformIsRowMajor})
        v->assign(static_cast<size_t>(count), 0);
      // Must come first, since the four layout queries below take these indices as input and
      // return their values in the same order.
      host->glGetActiveUniformBlockiv(p, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, b.uniformIndices.data());
      const GLuint* indices = reinterpret_cast<const GLuint*>(b.uniformIndices.data());
      host->glGetActiveUniformsiv(p, count, indices, GL_UNIFORM_OFFSET, b.uniformOffsets.data());
      host->glGetActiveUniformsiv(p, count, indices, GL_UNIFORM_MATRIX_STRIDE, b.uniformMatrixStrides.data());
      host->glGetActiveUniformsiv(p, count, indices, GL_UNIFORM_ARRAY_STRIDE, b.uniformArrayStrides.data());
      host->glGetActiveUniformsiv(p, count, indices, GL_UNIFORM_IS_ROW_MAJOR, b.uniformIsRowMajor.data());
    }
    host->glGetActiveUniformBlockiv(p, index, GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, &b.referencedByVertexShader);
    host->glGetActiveUniformBlockiv(p, index, GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER,
                                    &b.referencedByFragmentShader);
  }
}

// The reported size is not written; a reader learns the element count from the length of the
// location list.
CTraceBlock& operator<<(CTraceBlock& b, const ProgramInformationRecorder::Attribute& a) {
  b << SStringR(a.name.c_str());
  putLocations(b, a.locations);
  b.AppendValue(a.type);
  return b;
}

// activeUniformCount is not written either, as the five lists carry their own lengths. The field
// order is the record's format.
CTraceBlock& operator<<(CTraceBlock& b, const ProgramInformationRecorder::UniformBlock& u) {
  b << SStringR(u.name.c_str());
  b.AppendValue(u.blockIndex);
  b.AppendValue(u.dataSize);
  putLocations(b, u.uniformIndices);
  putLocations(b, u.uniformOffsets);
  putLocations(b, u.uniformMatrixStrides);
  putLocations(b, u.uniformArrayStrides);
  putLocations(b, u.uniformIsRowMajor);
  b.AppendValue(u.referencedByVertexShader);
  b.AppendValue(u.referencedByFragmentShader);
  return b;
}

CTraceBlock& operator<<(CTraceBlock& b, const ProgramInformationRecorder& r) {
  b.AppendValue(r.linkStatus);
  // A null string marks a log that was not obtained, as distinct from one that was read and is
  // empty.
  b << SStringR(r.hasInfoLog ? r.infoLog.c_str() : nullptr);
  b.AppendValue(static_cast<uint32_t>(r.attributes.size()));
  for (const auto& a : r.attributes) b << a;
  b.AppendValue(static_cast<uint32_t>(r.uniforms.size()));
  for (const auto& u : r.uniforms) b << u;
  b.AppendValue(static_cast<uint32_t>(r.uniformBlocks.size()));
  for (const auto& u : r.uniformBlocks) b << u;
  return b;
}
