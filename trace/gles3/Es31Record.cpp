// Recorders of the OpenGL ES 3.1 calls: compute, image units, barriers, indirect draws,
// multisample textures, vertex formats and bindings, framebuffer parameters, program pipelines,
// the glProgramUniform* setters, separable programs and the program-interface queries.
// The family departs from the other recorders in three ways: a pointer argument enters the
// argument vector as the address of its copy; every data reference (pointer, count, bytes) is
// written whole and uncompressed whenever the call is saved, whatever recordData says and
// whatever the driver answered, the bytes being what the application's memory holds after the
// call. The shadow kept for the snapshot: image units, vertex formats and bindings, program
// pipelines with their stages, active program and the bound pipeline, the programs of
// glCreateShaderProgramv and the uniform values of glProgramUniform*.
#include "trace/gl/ProgramInformation.h"
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/Helpers.h"
#include "trace/gles2/UniformRecorders.h"

using Es2Rec::CGlRecord;
using Es2Rec::EApi;
using Frame31 = Es2Rec::FrameOf<EApi::Es31>;
template <class... Ts>
using Arguments31 = GlFrame::CArguments<EApi::Es31, Ts...>;

namespace {

// A count the application passes for its array: a negative one reads nothing.
uint64_t countOf(GLsizei n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

// The recorder of a call whose record is its scalar arguments and, last, a data reference of
// the values at out, with `update` run on the context's shadow after a successful driver call
// while the render state is tracked.
template <class T, class Driver, class Count, class Update, class... Ts>
void recordTrackedReference(uint16_t callId, Driver&& driver, uint32_t elementSize, Count&& count, T* out,
                            Update&& update, const Ts&... scalars) {
  Arguments31<Ts..., T*> arguments(scalars..., out);
  Frame31 frame(callId, arguments.vector());
  frame.callHost(driver, nullptr, frame.config().updateRenderState, update);
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  (record.value(scalars), ...);
  Es2Rec::writeDataReference(record, out, out ? static_cast<uint64_t>(count()) : 0, elementSize, false);
}

// The recorder of a call whose record is its scalar arguments and, last, a data reference of
// the values at out: count() elements of elementSize bytes, asked only when the record is
// written and out is not null.
template <class T, class Driver, class Count, class... Ts>
void recordReference(uint16_t callId, Driver&& driver, uint32_t elementSize, Count&& count, T* out,
                     const Ts&... scalars) {
  recordTrackedReference(callId, driver, elementSize, count, out, [](CEs2ContextState&) {}, scalars...);
}

// A call on a program, an interface and a resource name the application passes in; the record
// is the result, program, interface and the name as a string record.
template <class R, class Driver>
R recordResourceQuery(uint16_t callId, Driver&& driver, GLuint program, GLenum programInterface,
                      const GLchar* name) {
  Arguments31<GLuint, GLenum, const GLchar*> arguments(program, programInterface, name);
  Frame31 frame(callId, arguments.vector());
  R result = 0;
  frame.callHost([&] { result = driver(); }, &result);
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record << result << program << programInterface;
    record.block() << SStringR(name);
  }
  return result;
}

// The application's length pointer, then the 4 bytes it points at (no count) when it is set.
void writeLengthBlock(CGlRecord& record, const GLsizei* length) {
  record.value(length);
  if (length) record.block().AppendData(sizeof *length, length, false);
}

// A text the driver returned into a buffer of bufSize bytes, after the length block: the
// buffer measured within bufSize after a call that was made and succeeded, else a null string.
template <class Frame>
void writeReturnedText(CGlRecord& record, const Frame& frame, const GLsizei* length, const GLchar* text,
                       GLsizei bufSize) {
  const bool ok = HostCalledAndSucceeded(frame.config(), frame.error() == 0);
  writeLengthBlock(record, length);
  Es2Rec::writeReturnedString(record, true, ok, ok ? text : nullptr, bufSize);
}

}  // namespace

// --- calls recorded as their scalar arguments ------------------------------------------------

// Result, GL name, shadow gate, parameters, argument names, shadow update.
#define MOX_ES31_SCALAR_RECORDERS(X)                                                                             \
  X(void, glActiveShaderProgram, kRenderState, (GLuint pipeline, GLuint program), (pipeline, program),         \
    s.activeShaderProgram(pipeline, program))                                                                  \
  X(void, glBindImageTexture, kRenderState,                                                                    \
    (GLuint unit, GLuint texture, GLint level, GLboolean layered, GLint layer, GLenum access, GLenum format),  \
    (unit, texture, level, layered, layer, access, format),                                                    \
    s.bindImageTexture(unit, texture, level, layered != GL_FALSE, layer, access, format))                      \
  X(void, glBindProgramPipeline, kRenderState, (GLuint pipeline), (pipeline), s.bindProgramPipeline(pipeline))  \
  X(void, glBindVertexBuffer, kRenderState, (GLuint bindingindex, GLuint buffer, GLintptr offset, GLsizei stride), \
    (bindingindex, buffer, offset, stride), s.bindVertexBuffer(bindingindex, buffer, offset, stride))          \
  X(void, glDispatchCompute, kNone, (GLuint num_groups_x, GLuint num_groups_y, GLuint num_groups_z),             \
    (num_groups_x, num_groups_y, num_groups_z), )                                                              \
  X(void, glDispatchComputeIndirect, kNone, (GLintptr indirect), (indirect), )                                   \
  X(void, glDrawArraysIndirect, kNone, (GLenum mode, const void* indirect), (mode, indirect), )                  \
  X(void, glDrawElementsIndirect, kNone, (GLenum mode, GLenum type, const void* indirect), (mode, type, indirect), ) \
  X(void, glFramebufferParameteri, kNone, (GLenum target, GLenum pname, GLint param), (target, pname, param), )   \
  X(GLboolean, glIsProgramPipeline, kNone, (GLuint pipeline), (pipeline), )                                      \
  X(void, glMemoryBarrier, kNone, (GLbitfield barriers), (barriers), )                                           \
  X(void, glMemoryBarrierByRegion, kNone, (GLbitfield barriers), (barriers), )                                   \
  X(void, glSampleMaski, kNone, (GLuint maskNumber, GLbitfield mask), (maskNumber, mask), )                      \
  X(void, glTexStorage2DMultisample, kNone,                                                                    \
    (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height,                     \
     GLboolean fixedsamplelocations),                                                                          \
    (target, samples, internalformat, width, height, fixedsamplelocations), )                                  \
  X(void, glUseProgramStages, kRenderState, (GLuint pipeline, GLbitfield stages, GLuint program),                \
    (pipeline, stages, program), s.useProgramStages(pipeline, stages, program))                               \
  X(void, glValidateProgramPipeline, kNone, (GLuint pipeline), (pipeline), )                                     \
  X(void, glVertexAttribBinding, kRenderState, (GLuint attribindex, GLuint bindingindex),                      \
    (attribindex, bindingindex), s.setVertexAttribBinding(attribindex, bindingindex))                          \
  X(void, glVertexAttribFormat, kRenderState,                                                                  \
    (GLuint attribindex, GLint size, GLenum type, GLboolean normalized, GLuint relativeoffset),                \
    (attribindex, size, type, normalized, relativeoffset),                                                     \
    s.setVertexAttribFormat(attribindex, size, type, normalized, relativeoffset))                             \
  X(void, glVertexAttribIFormat, kRenderState,                                                                 \
    (GLuint attribindex, GLint size, GLenum type, GLuint relativeoffset), (attribindex, size, type, relativeoffset), \
    s.setVertexAttribIFormat(attribindex, size, type, relativeoffset))                                         \
  X(void, glVertexBindingDivisor, kRenderState, (GLuint bindingindex, GLuint divisor), (bindingindex, divisor),   \
    s.setVertexBindingDivisor(bindingindex, divisor))

#define MOX_ES31_SCALAR_RECORDER(...) MOX_GL_SCALAR_RECORDER(Es31, Es31, __VA_ARGS__)
MOX_ES31_SCALAR_RECORDERS(MOX_ES31_SCALAR_RECORDER)

// --- calls recorded as their scalar arguments and one data reference -------------------------

// GL name, parameters, scalar argument names, the pointer, bytes of one value, the number of
// values.
#define MOX_ES31_REFERENCE_RECORDERS(X)                                                                          \
  X(glGetBooleani_v, (GLenum target, GLuint index, GLboolean* data), (target, index), data, 1,                   \
    gles::getIndexedParameterSize(target))                                                                     \
  X(glGetFramebufferParameteriv, (GLenum target, GLenum pname, GLint* params), (target, pname), params, 4,       \
    gles::getFramebufferParameterSize(pname))                                                                  \
  X(glGetMultisamplefv, (GLenum pname, GLuint index, GLfloat* val), (pname, index), val, 4, 2)                   \
  X(glGetProgramInterfaceiv, (GLuint program, GLenum programInterface, GLenum pname, GLint* params),             \
    (program, programInterface, pname), params, 4, gles::getProgramInterfaceParameterSize(pname))              \
  X(glGetProgramPipelineiv, (GLuint pipeline, GLenum pname, GLint* params), (pipeline, pname), params, 4,        \
    gles::getProgramPipelineParameterSize(pname))                                                              \
  X(glGetTexLevelParameterfv, (GLenum target, GLint level, GLenum pname, GLfloat* params),                       \
    (target, level, pname), params, 4, gles::getTexLevelParameterSize(pname))                                  \
  X(glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params),                         \
    (target, level, pname), params, 4, gles::getTexLevelParameterSize(pname))

#define MOX_ES31_REFERENCE_RECORDER(NAME, PARAMS, SCALARS, OUT, SIZE, COUNT)                          \
  void Es31::_##NAME PARAMS {                                                                        \
    recordReference(                                                                                 \
        Es2Rec::CallId::NAME, [&] { PPHost()->NAME(MOX_ES2_UNPAREN SCALARS, OUT); }, SIZE,            \
        [&]() -> uint64_t { return COUNT; }, OUT, MOX_ES2_UNPAREN SCALARS);                           \
  }
MOX_ES31_REFERENCE_RECORDERS(MOX_ES31_REFERENCE_RECORDER)

// Program pipelines belong to the context that made them. The names of glGenProgramPipelines
// are read after the call: the generated ones.
void Es31::_glGenProgramPipelines(GLsizei n, GLuint* pipelines) {
  recordTrackedReference(
      Es2Rec::CallId::glGenProgramPipelines, [&] { PPHost()->glGenProgramPipelines(n, pipelines); }, 4,
      [&]() -> uint64_t { return countOf(n); }, pipelines,
      [&](CEs2ContextState& s) {
        for (GLsizei i = 0; pipelines && i < n; ++i) s.addProgramPipeline(pipelines[i]);
      },
      n);
}

void Es31::_glDeleteProgramPipelines(GLsizei n, const GLuint* pipelines) {
  recordTrackedReference(
      Es2Rec::CallId::glDeleteProgramPipelines, [&] { PPHost()->glDeleteProgramPipelines(n, pipelines); }, 4,
      [&]() -> uint64_t { return countOf(n); }, pipelines,
      [&](CEs2ContextState& s) {
        for (GLsizei i = 0; pipelines && i < n; ++i) s.deleteProgramPipeline(pipelines[i]);
      },
      n);
}

// --- glProgramUniform*: the rows of the uniform setters' table, with the program first --------

// The values are kept in the named program's uniform shadow, as the glUniform* setters keep them.
#define MOX_PROGRAM_UNIFORM_Values(NAME, C, R, BASE, T)                                                      \
  MOX_ES31_SCALAR_RECORDER(void, glProgram##NAME, kRenderState,                                              \
                           (GLuint program, GLint location, MOX_UNIFORM_PARAMS_##C(T)),                      \
                           (program, location, MOX_UNIFORM_ARGS_##C),                                        \
                           UniformRec::storeElement(s, program, UniformRec::SShape{C, R, BASE}, location,    \
                                                    MOX_UNIFORM_ARGS_##C))
#define MOX_PROGRAM_UNIFORM_Vector(NAME, C, R, BASE, T)                                                      \
  void Es31::_glProgram##NAME(GLuint program, GLint location, GLsizei count, const T* value) {               \
    recordTrackedReference(                                                                                  \
        Es2Rec::CallId::glProgram##NAME, [&] { PPHost()->glProgram##NAME(program, location, count, value); }, \
        4u * C * R, [&] { return countOf(count); }, value,                                                    \
        [&](CEs2ContextState& s) {                                                                           \
          UniformRec::storeValue(s, program, UniformRec::SShape{C, R, BASE}, location, count, GL_FALSE, value); \
        },                                                                                                   \
        program, location, count);                                                                           \
  }
#define MOX_PROGRAM_UNIFORM_Matrix(NAME, C, R, BASE, T)                                                      \
  void Es31::_glProgram##NAME(GLuint program, GLint location, GLsizei count, GLboolean transpose,            \
                              const T* value) {                                                              \
    recordTrackedReference(                                                                                  \
        Es2Rec::CallId::glProgram##NAME,                                                                     \
        [&] { PPHost()->glProgram##NAME(program, location, count, transpose, value); }, 4u * C * R,          \
        [&] { return countOf(count); }, value,                                                               \
        [&](CEs2ContextState& s) {                                                                           \
          UniformRec::storeValue(s, program, UniformRec::SShape{C, R, BASE}, location, count, transpose, value); \
        },                                                                                                   \
        program, location, count, transpose);                                                                \
  }
#define MOX_PROGRAM_UNIFORM(NS, NAME, FORM, C, R, BASE, T) MOX_PROGRAM_UNIFORM_##FORM(NAME, C, R, BASE, T)
MOX_UNIFORM_SETTERS(MOX_PROGRAM_UNIFORM)

// --- resource queries by name ------------------------------------------------------------------

GLuint Es31::_glGetProgramResourceIndex(GLuint program, GLenum programInterface, const GLchar* name) {
  return recordResourceQuery<GLuint>(
      Es2Rec::CallId::glGetProgramResourceIndex,
      [&] { return PPHost()->glGetProgramResourceIndex(program, programInterface, name); }, program,
      programInterface, name);
}

GLint Es31::_glGetProgramResourceLocation(GLuint program, GLenum programInterface, const GLchar* name) {
  return recordResourceQuery<GLint>(
      Es2Rec::CallId::glGetProgramResourceLocation,
      [&] { return PPHost()->glGetProgramResourceLocation(program, programInterface, name); }, program,
      programInterface, name);
}

// --- returned texts ----------------------------------------------------------------------------

void Es31::_glGetProgramPipelineInfoLog(GLuint pipeline, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  const uint16_t callId = Es2Rec::CallId::glGetProgramPipelineInfoLog;
  Arguments31<GLuint, GLsizei, GLsizei*, GLchar*> arguments(pipeline, bufSize, length, infoLog);
  Frame31 frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glGetProgramPipelineInfoLog(pipeline, bufSize, length, infoLog); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << pipeline << bufSize;
  writeReturnedText(record, frame, length, infoLog, bufSize);
}

void Es31::_glGetProgramResourceName(GLuint program, GLenum programInterface, GLuint index, GLsizei bufSize,
                                     GLsizei* length, GLchar* name) {
  const uint16_t callId = Es2Rec::CallId::glGetProgramResourceName;
  Arguments31<GLuint, GLenum, GLuint, GLsizei, GLsizei*, GLchar*> arguments(program, programInterface, index, bufSize,
                                                                            length, name);
  Frame31 frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glGetProgramResourceName(program, programInterface, index, bufSize, length, name); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << program << programInterface << index << bufSize;
  writeReturnedText(record, frame, length, name, bufSize);
}

// The driver writes the number of values into a local, so that only the values it wrote are
// recorded. The application's length gets it when the driver wrote it (a call the driver rejects
// writes nothing) and, when the error is fetched, only without an error: also a decision without
// the error check (pass-through) hands the application its length.
void Es31::_glGetProgramResourceiv(GLuint program, GLenum programInterface, GLuint index, GLsizei propCount,
                                   const GLenum* props, GLsizei bufSize, GLsizei* length, GLint* params) {
  const uint16_t callId = Es2Rec::CallId::glGetProgramResourceiv;
  Arguments31<GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*> arguments(
      program, programInterface, index, propCount, props, bufSize, length, params);
  Frame31 frame(callId, arguments.vector());
  constexpr GLsizei kNotWritten = -1;
  GLsizei written = kNotWritten;
  frame.callHost([&] {
    PPHost()->glGetProgramResourceiv(program, programInterface, index, propCount, props, bufSize, &written, params);
  });
  const bool accepted = written != kNotWritten && (!frame.config().checkError || frame.error() == 0);
  if (length && accepted) *length = written;
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << program << programInterface << index << propCount;
  Es2Rec::writeDataReference(record, props, countOf(propCount), sizeof(GLenum), false);
  record << bufSize;
  writeLengthBlock(record, length);
  // Never more than the buffer the application gave.
  const GLsizei values = written < bufSize ? written : bufSize;
  Es2Rec::writeDataReference(record, params, accepted ? countOf(values) : 0, sizeof(GLint), false);
}

// --- separable programs ------------------------------------------------------------------------

// The snapshot names the program it makes again in `preset`, recorded as the result.
GLuint Es31::_glCreateShaderProgramv(GLenum type, GLsizei count, const GLchar* const* strings, GLuint preset) {
  const uint16_t callId = Es2Rec::CallId::glCreateShaderProgramv;
  Arguments31<GLenum, GLsizei, const GLchar* const*> arguments(type, count, strings);
  Frame31 frame(callId, arguments.vector());
  GLuint result = preset;
  GLint linkStatus = GL_TRUE;
  const bool tracked = frame.config().updateRenderState;
  // The status goes into the record and the shadow: it is asked when the call is saved or
  // tracked, whatever the driver answered, outside the call's timing and before the error
  // fetch, so that the fetch reads the call's own error.
  frame.callHostThen([&] { result = PPHost()->glCreateShaderProgramv(type, count, strings); },
                     [&] {
                       if (frame.saving() || tracked) PPHost()->glGetProgramiv(result, GL_LINK_STATUS, &linkStatus);
                     },
                     &result, tracked, [&](CEs2ContextState& s) {
                       s.addShaderProgram(result, type, count, strings, linkStatus == GL_TRUE, false);
                     });
  if (!frame.saving()) return result;
  // Gathered before the record is opened; its queries run also while a snapshot is written.
  const ProgramInformationRecorder information(static_cast<int>(result), frame.error(), linkStatus);
  CGlRecord record(callId, frame.error());
  record << result << type << count;
  SStringListR sources(strings);
  if (count > 0) sources.SetSizes(count, nullptr);
  record.block() << sources << information;
  return result;
}
