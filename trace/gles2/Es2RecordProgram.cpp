// Recorders of the OpenGL ES 2.0 shader and program calls and the two location queries. Their
// shadow is the share group's shaders and programs, the attribute bindings waiting for the next
// link, and the context's copy of its current program; the state snapshot recreates programs
// from it by calling these recorders again with the names to record as trailing parameters.
#include <vector>

#include "trace/gl/ProgramInformation.h"
#include "trace/gles2/Es2RecordCommon.h"

using Es2Rec::CGlRecord;
using Es2Rec::EGate;
using Es2Rec::Frame;
using Resources = CEs2ContextState::SEs2Resources;

namespace {

// Info logs the driver reports are believed up to this length.
constexpr GLint kMaxInfoLogLength = 1 << 24;

void attachShader(CEs2ContextState& s, GLuint program, GLuint shader) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  ShaderDefinition& attached = r->shaders[shader];
  ++attached.attachCount;
  r->programs[program].attachedShaders[attached.type] = shader;
}

// A shader deleted while attached lives on until its last detach.
void detachShader(CEs2ContextState& s, GLuint program, GLuint shader) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  auto it = r->shaders.try_emplace(shader).first;
  const uint32_t type = it->second.type;
  if (it->second.attachCount > 0) --it->second.attachCount;
  if (it->second.attachCount == 0 && it->second.deletePending) r->shaders.erase(it);
  r->programs[program].attachedShaders[type] = 0;
}

void deleteShader(CEs2ContextState& s, GLuint shader) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  auto it = r->shaders.try_emplace(shader).first;
  if (it->second.attachCount == 0) {
    r->shaders.erase(it);
  } else {
    it->second.deletePending = true;
  }
}

// The context keeps its copy of a deleted current program until the next glUseProgram.
void deleteProgram(CEs2ContextState& s, GLuint program) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  r->programs.erase(program);
  if (s.currentProgram.name == program) s.currentProgramDeleted = true;
}

void useProgram(CEs2ContextState& s, GLuint program) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  if (s.currentProgramDeleted) {
    s.currentProgramDeleted = false;
    r->attributeBindings.erase(s.currentProgram.name);
  }
  s.currentProgram = r->programs[program];
}

// A successful link takes the pending bindings, resets the uniform shadow and keeps the sources
// as linked; a failed one only records that the program is not linked.
void linkProgram(CEs2ContextState& s, GLuint program, GLint status) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  ProgramDefinition& p = r->programs[program];
  p.linked = status == GL_TRUE;
  if (!p.linked) return;
  if (s.currentProgram.name == program) s.currentProgram = p;
  p.uniforms.clear();
  p.uniformIndexByLocation.clear();
  std::map<int32_t, ProgramAttribute>& pending = r->attributeBindings[program];
  for (const auto& binding : pending) p.attributes[binding.first] = binding.second;
  pending.clear();
  if (s.api > 2) p.transformFeedbackVaryings = r->transformFeedbackVaryings[program];
  p.linkedShaders.clear();
  for (const auto& stage : p.attachedShaders) {
    // A stage whose shader was detached holds 0: no shader was linked there.
    if (stage.second == 0) continue;
    const ShaderDefinition& shader = r->shaders[stage.second];
    LinkedShaderDefinition& linked = p.linkedShaders[stage.first];
    linked.name = shader.name;
    linked.type = shader.type;
    linked.source = shader.source;
  }
}

void bindAttribLocation(CEs2ContextState& s, GLuint program, GLuint index, const GLchar* name) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  ProgramAttribute& a = r->attributeBindings[program][static_cast<int32_t>(index)];
  a.program = program;
  a.location = static_cast<int32_t>(index);
  a.bound = true;
  a.name = name;
}

// A queried location is kept for the snapshot to query again; a bound one stays as bound.
void queryAttribLocation(CEs2ContextState& s, GLuint program, const GLchar* name, GLint location) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  ProgramAttribute& a = r->programs[program].attributes[location];
  if (a.bound) return;
  a.queried = true;
  a.program = program;
  a.location = location;
  a.name = name;
}

void queryUniformLocation(CEs2ContextState& s, GLuint program, const GLchar* name, GLint location) {
  Resources* r = s.sharedResources.get();
  if (!r || location == -1) return;
  UniformDefinition* u = r->programs[program].getUniformWithLocation(location);
  if (!u) return;
  u->location = location;
  u->program = program;
  u->name = name;
}

// The driver's info log of a shader, terminated; empty when it has none.
std::vector<char> shaderInfoLog(GLuint shader) {
  GLint length = 0;
  PPHost()->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (length < 1 || length > kMaxInfoLogLength) return {};
  std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
  PPHost()->glGetShaderInfoLog(shader, length, nullptr, log.data());
  return log;
}

// The driver call of glCompileShader and glLinkProgram, then, outside the profiler's bracket,
// its status (GL_TRUE when not asked): asked only when the shadow update or the record uses it.
// `update(state, status)` is the shadow update behind updateRenderState.
template <class Driver, class Query, class Update>
GLint callWithStatus(Frame& frame, Driver&& driver, Query&& query, Update&& update) {
  const CTraceConfig::SFunctionConfig& config = frame.config();
  GLint status = GL_TRUE;
  frame.callHostThen(
      driver,
      [&] {
        if (config.saving || (config.checkError && config.updateRenderState)) query(&status);
      },
      nullptr, config.updateRenderState, [&](CEs2ContextState& s) { update(s, status); });
  return status;
}

}  // namespace

// Result type, name, gate of the shadow update, parameters, argument names, shadow update.
#define MOX_ES2_PROGRAM_RECORDERS(X)                                                                               \
  X(void, glAttachShader, kRenderState, (GLuint program, GLuint shader), (program, shader),                         \
    attachShader(s, program, shader))                                                                              \
  X(void, glDetachShader, kRenderState, (GLuint program, GLuint shader), (program, shader),                         \
    detachShader(s, program, shader))                                                                              \
  X(void, glDeleteShader, kRenderState, (GLuint shader), (shader), deleteShader(s, shader))                        \
  X(void, glDeleteProgram, kRenderState, (GLuint program), (program), deleteProgram(s, program))                   \
  X(void, glUseProgram, kRenderState, (GLuint program), (program), useProgram(s, program))

MOX_ES2_PROGRAM_RECORDERS(MOX_ES2_SCALAR_RECORDER)

GLuint Es2::_glCreateProgram(GLuint preset) {
  GLuint created = 0;
  return Es2Rec::recordScalarsFrom<Es2Rec::EApi::Es2>(
      Es2Rec::SResult<GLuint>(preset), Es2Rec::CallId::glCreateProgram, EGate::kRenderState,
      [&] { return created = PPHost()->glCreateProgram(); },
      [&](CEs2ContextState& s) {
        if (Resources* r = s.sharedResources.get()) r->programs[created].name = created;
      });
}

GLuint Es2::_glCreateShader(GLenum type, GLuint preset) {
  GLuint created = 0;
  return Es2Rec::recordScalarsFrom<Es2Rec::EApi::Es2>(
      Es2Rec::SResult<GLuint>(preset), Es2Rec::CallId::glCreateShader, EGate::kRenderState,
      [&] { return created = PPHost()->glCreateShader(type); },
      [&](CEs2ContextState& s) {
        Resources* r = s.sharedResources.get();
        if (!r) return;
        ShaderDefinition& shader = r->shaders[created];
        shader.name = created;
        shader.type = type;
      },
      type);
}

void Es2::_glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
  const uint16_t callId = Es2Rec::CallId::glBindAttribLocation;
  Es2Rec::Arguments<GLuint, GLuint, const GLchar*> arguments(program, index, name);
  Frame frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glBindAttribLocation(program, index, name); }, nullptr,
                 frame.config().updateRenderState,
                 [&](CEs2ContextState& s) { bindAttribLocation(s, program, index, name); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << program << index;
  Es2Rec::writeNameString(record, frame.config().recordData, name);
}

GLint Es2::_glGetAttribLocation(GLuint program, const GLchar* name, GLint preset) {
  return Es2Rec::recordNamedQuery(
      Es2Rec::CallId::glGetAttribLocation, preset, [&] { return PPHost()->glGetAttribLocation(program, name); },
      [&](CEs2ContextState& s, GLint location) { queryAttribLocation(s, program, name, location); }, program, name);
}

GLint Es2::_glGetUniformLocation(GLuint program, const GLchar* name, GLint preset) {
  return Es2Rec::recordNamedQuery(
      Es2Rec::CallId::glGetUniformLocation, preset, [&] { return PPHost()->glGetUniformLocation(program, name); },
      [&](CEs2ContextState& s, GLint location) { queryUniformLocation(s, program, name, location); }, program, name);
}

// The sources are recorded whatever recordData says; the shadow keeps them only with it.
void Es2::_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length) {
  const uint16_t callId = Es2Rec::CallId::glShaderSource;
  Es2Rec::Arguments<GLuint, GLsizei, const GLchar* const*, const GLint*> arguments(shader, count, string, length);
  Frame frame(callId, arguments.vector());
  const CTraceConfig::SFunctionConfig& config = frame.config();
  frame.callHost([&] { PPHost()->glShaderSource(shader, count, string, length); }, nullptr,
                 config.updateRenderState && config.recordData, [&](CEs2ContextState& s) {
                   Resources* r = s.sharedResources.get();
                   if (r) r->shaders[shader].source = JoinShaderSources(count, string, length);
                 });
  if (!frame.saving()) return;
  SStringListR sources(string);
  sources.SetSizes(count, length);
  CGlRecord record(callId, frame.error());
  record << shader << count;
  record.block() << sources;
  // A negative count reads nothing.
  Es2Rec::writeDataReference(record, length, count > 0 ? static_cast<uint64_t>(count) : 0, sizeof(GLint), false);
}

void Es2::_glCompileShader(GLuint shader) {
  const uint16_t callId = Es2Rec::CallId::glCompileShader;
  Es2Rec::Arguments<GLuint> arguments(shader);
  Frame frame(callId, arguments.vector());
  const GLint status = callWithStatus(
      frame, [&] { PPHost()->glCompileShader(shader); },
      [&](GLint* v) { PPHost()->glGetShaderiv(shader, GL_COMPILE_STATUS, v); },
      [&](CEs2ContextState& s, GLint compiled) {
        if (Resources* r = s.sharedResources.get()) r->shaders[shader].compiled = compiled == GL_TRUE;
      });
  if (!frame.saving()) return;
  // The log goes out whatever recordData says; it is read also while a snapshot is written.
  std::vector<char> log;
  CGlRecord record(callId, frame.error());
  if (frame.error() == 0) log = shaderInfoLog(shader);
  record << shader << status;
  record.block() << SStringR(log.empty() ? nullptr : log.data());
}

void Es2::_glLinkProgram(GLuint program) {
  const uint16_t callId = Es2Rec::CallId::glLinkProgram;
  Es2Rec::Arguments<GLuint> arguments(program);
  Frame frame(callId, arguments.vector());
  const GLint status = callWithStatus(
      frame, [&] { PPHost()->glLinkProgram(program); },
      [&](GLint* v) { PPHost()->glGetProgramiv(program, GL_LINK_STATUS, v); },
      [&](CEs2ContextState& s, GLint linked) { linkProgram(s, program, linked); });
  if (!frame.saving()) return;
  // Gathered before the record is opened; its queries run also while a snapshot is written.
  const ProgramInformationRecorder information(static_cast<int>(program), frame.error(), status);
  CGlRecord record(callId, frame.error());
  record << program;
  record.block() << information;
}
