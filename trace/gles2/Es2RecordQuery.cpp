// Recorders of the OpenGL ES 2.0 queries: the values a query hands back are captured after a
// successful call; a few answers are overridden by the configuration (buffer offset alignments,
// binary formats, strings); glGetError answers from the first error the recorders kept.
#include "trace/core/ProfilerCalls.h"
#include "trace/core/Stopwatch.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/egl/Context.h"
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/Helpers.h"
#include "trace/egl/Tracker.h"

using Es2Rec::CGlRecord;
using Es2Rec::Frame;
using Es2Rec::kNoOverride;
using Es2Rec::probeUniformValueCount;
using Es2Rec::recordQuery;
using Es2Rec::writeGroup;
using Config = CTraceConfig::SFunctionConfig;

namespace {

// The string query that answers straight from the driver, unrecorded.
constexpr GLenum kUnrecordedStringName = 0x7500;

// glGetActiveAttrib and glGetActiveUniform.
template <class Driver>
void recordActiveVariable(uint16_t callId, Driver&& driver, GLuint program, GLuint index, GLsizei bufSize,
                          GLsizei* length, GLint* size, GLenum* type, GLchar* name) {
  // The out pointers are among the arguments, but what they point to is meaningful only after the
  // driver call below.
  Es2Rec::Arguments<GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*> arguments(
      program, index, bufSize, length, size, type, name);
  Frame frame(callId, arguments.vector());
  // The driver call comes before the test for saving, because the application needs its answer
  // whether or not a record is written.
  const bool ok = Es2Rec::succeeded(frame, frame.callHost(driver));
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  CGlRecord record(callId, frame.error());
  // Inputs go first, then the returned values in the order of the driver's parameters. After a
  // failure each group is written with a count of 0, because OpenGL ES leaves the outputs
  // untouched on an error and the application's memory may hold anything.
  record << program << index << bufSize;
  writeGroup(record, recordData, length, ok ? 1 : 0);
  writeGroup(record, recordData, size, ok ? 1 : 0);
  writeGroup(record, recordData, type, ok ? 1 : 0);
  // The name is bounded by bufSize, the room the application gave the driver, and ok keeps an
  // unfilled buffer from being taken for a string.
  Es2Rec::writeReturnedString(record, recordData, ok, name, bufSize);
}

// glGetProgramInfoLog, glGetShaderInfoLog and glGetShaderSource.
template <class Driver>
void recordObjectText(uint16_t callId, Driver&& driver, GLuint object, GLsizei bufSize, GLsizei* length,
                      GLchar* text) {
  // Same sequence as recordActiveVariable for the calls that return one text of one object: call
  // the driver, stop if nothing is saved, then write the inputs, the length and the text.
  Es2Rec::Arguments<GLuint, GLsizei, GLsizei*, GLchar*> arguments(object, bufSize, length, text);
  Frame frame(callId, arguments.vector());
  const bool ok = Es2Rec::succeeded(frame, frame.callHost(driver));
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  CGlRecord record(callId, frame.error());
  record << object << bufSize;
  // One length value after a success, none after a failure, when *length was not set by the
  // driver.
  writeGroup(record, recordData, length, ok ? 1 : 0);
  Es2Rec::writeReturnedString(record, recordData, ok, text, bufSize);
}

}  // namespace

// Asks the driver directly, so this helper query makes no record of its own. Starting from 0 gives
// an empty list if the driver rejects the enum and leaves n alone, and the sign test keeps a
// negative answer from becoming a huge unsigned count.
uint32_t Es2Rec::driverListLength(GLenum countPname) {
  GLint n = 0;
  PPHost()->glGetIntegerv(countPname, &n);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Tells how many values a state query returns for pname. The three format lists have a length that
// depends on the driver and must be asked for: if GL_NUM_SHADER_BINARY_FORMATS answers 3,
// GL_SHADER_BINARY_FORMATS has 3 values. The rest is looked up by enum.
uint32_t Es2Rec::stateValueCount(GLenum pname) {
  switch (pname) {
    case GL_PROGRAM_BINARY_FORMATS:
      return driverListLength(GL_NUM_PROGRAM_BINARY_FORMATS);
    case GL_SHADER_BINARY_FORMATS:
      return driverListLength(GL_NUM_SHADER_BINARY_FORMATS);
    case GL_COMPRESSED_TEXTURE_FORMATS:
      return driverListLength(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
    default:
      return gles::getParameterSize(pname);
  }
}

// Gives 0 when no context is current. The callers here compare with 2, so that case takes neither
// the ES 2.0 error in _glGetProgramiv nor the ES 3 strings in _glGetString.
unsigned Es2Rec::currentContextApi() {
  const egl::Context* context = egl::GetTracker().getCurrentContext();
  return context ? context->api : 0;
}

// Name, parameters, scalar argument names, the returned-value pointer, its value count.
#define MOX_ES2_QUERY_RECORDERS(X)                                                                              \
  X(glGetBufferParameteriv, (GLenum target, GLenum pname, GLint * params), (target, pname), params, 1)           \
  X(glGetFramebufferAttachmentParameteriv, (GLenum target, GLenum attachment, GLenum pname, GLint * params),     \
    (target, attachment, pname), params, 1)                                                                      \
  X(glGetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint * params), (target, pname), params, 1)     \
  X(glGetShaderiv, (GLuint shader, GLenum pname, GLint * params), (shader, pname), params, 1)                    \
  X(glGetTexParameterfv, (GLenum target, GLenum pname, GLfloat * params), (target, pname), params,               \
    gles::getTexParameterSize(pname))                                                                            \
  X(glGetTexParameteriv, (GLenum target, GLenum pname, GLint * params), (target, pname), params,                 \
    gles::getTexParameterSize(pname))                                                                            \
  X(glGetVertexAttribfv, (GLuint index, GLenum pname, GLfloat * params), (index, pname), params,                 \
    gles::getVertexAttribParameterSize(pname))                                                                   \
  X(glGetVertexAttribiv, (GLuint index, GLenum pname, GLint * params), (index, pname), params,                   \
    gles::getVertexAttribParameterSize(pname))                                                                   \
  X(glGetVertexAttribPointerv, (GLuint index, GLenum pname, void** pointer), (index, pname), pointer, 1)         \
  X(glGetUniformfv, (GLuint program, GLint location, GLfloat * params), (program, location), params,             \
    probeUniformValueCount<GLfloat>(PPHost()->glGetUniformfv, program, location))                               \
  X(glGetUniformiv, (GLuint program, GLint location, GLint * params), (program, location), params,               \
    probeUniformValueCount<GLint>(PPHost()->glGetUniformiv, program, location))

// COUNT is wrapped in a lambda so that it is evaluated when recordQuery asks for it, not when the
// recorder is entered. This matters for the two uniform rows, whose count expression probes the
// driver. SCALARS is unpacked twice, first as the leading driver arguments before OUT and then as
// the values passed on for the record.
#define MOX_ES2_QUERY_RECORDER(NAME, PARAMS, SCALARS, OUT, COUNT)                                          \
  void Es2::_##NAME PARAMS {                                                                               \
    recordQuery(                                                                                           \
        Es2Rec::CallId::NAME, [&] { PPHost()->NAME(MOX_ES2_UNPAREN SCALARS, OUT); }, kNoOverride,           \
        [&]() -> uint64_t { return COUNT; }, OUT, MOX_ES2_UNPAREN SCALARS);                                 \
  }
MOX_ES2_QUERY_RECORDERS(MOX_ES2_QUERY_RECORDER)

void Es2::_glGetBooleanv(GLenum pname, GLboolean* data) {
  // The three state queries share recordStateQuery and differ in the value type and the last flag,
  // which is false here and true for floats and integers.
  Es2Rec::recordStateQuery(Es2Rec::CallId::glGetBooleanv, PPHost()->glGetBooleanv, pname, data, false);
}

void Es2::_glGetFloatv(GLenum pname, GLfloat* data) {
  Es2Rec::recordStateQuery(Es2Rec::CallId::glGetFloatv, PPHost()->glGetFloatv, pname, data, true);
}

void Es2::_glGetIntegerv(GLenum pname, GLint* data) {
  Es2Rec::recordStateQuery(Es2Rec::CallId::glGetIntegerv, PPHost()->glGetIntegerv, pname, data, true);
}

void Es2::_glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
  // The second lambda is the override, in the place where the table recorders pass kNoOverride.
  // The count depends on pname alone, so the override does not change how many values are
  // recorded.
  recordQuery(
      Es2Rec::CallId::glGetProgramiv, [&] { PPHost()->glGetProgramiv(program, pname, params); },
      [&](const Config& config) {
        // With binaries disabled, the application is told that a program binary has length 0 in
        // every API version; an ES 2.0 context gets an error as well. Other enums keep the
        // driver's answer.
        if (!config.disableBinaries || pname != GL_PROGRAM_BINARY_LENGTH) return;
        // The application may have passed a null pointer, which must not be written through.
        if (params) params[0] = 0;
        // OpenGL ES 2.0 has no program binaries to ask about.
        if (Es2Rec::currentContextApi() == 2) Es2::setFakeHostError(GL_INVALID_ENUM);
      },
      [&]() -> uint64_t { return gles::getProgramParameterSize(pname); }, params, program, pname);
}

void Es2::_glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                             GLenum* type, GLchar* name) {
  // The driver call is handed over as a lambda capturing by reference, which is valid because
  // recordActiveVariable runs it before returning.
  recordActiveVariable(
      Es2Rec::CallId::glGetActiveAttrib,
      [&] { PPHost()->glGetActiveAttrib(program, index, bufSize, length, size, type, name); }, program, index,
      bufSize, length, size, type, name);
}

void Es2::_glGetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                              GLenum* type, GLchar* name) {
  recordActiveVariable(
      Es2Rec::CallId::glGetActiveUniform,
      [&] { PPHost()->glGetActiveUniform(program, index, bufSize, length, size, type, name); }, program, index,
      bufSize, length, size, type, name);
}

void Es2::_glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  recordObjectText(
      Es2Rec::CallId::glGetProgramInfoLog, [&] { PPHost()->glGetProgramInfoLog(program, bufSize, length, infoLog); },
      program, bufSize, length, infoLog);
}

void Es2::_glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  recordObjectText(
      Es2Rec::CallId::glGetShaderInfoLog, [&] { PPHost()->glGetShaderInfoLog(shader, bufSize, length, infoLog); },
      shader, bufSize, length, infoLog);
}

void Es2::_glGetShaderSource(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source) {
  recordObjectText(
      Es2Rec::CallId::glGetShaderSource, [&] { PPHost()->glGetShaderSource(shader, bufSize, length, source); },
      shader, bufSize, length, source);
}

// Written out by hand because the length of one output, the shader list, depends on another
// output, the count.
void Es2::_glGetAttachedShaders(GLuint program, GLsizei maxCount, GLsizei* count, GLuint* shaders) {
  Es2Rec::Arguments<GLuint, GLsizei, GLsizei*, GLuint*> arguments(program, maxCount, count, shaders);
  Frame frame(Es2Rec::CallId::glGetAttachedShaders, arguments.vector());
  const bool ok =
      Es2Rec::succeeded(frame, frame.callHost([&] { PPHost()->glGetAttachedShaders(program, maxCount, count, shaders); }));
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  // The shader list is as long as the count the driver returned, never more than maxCount.
  uint64_t listed = 0;
  // Both pointers are tested before *count is read. A count of 2 with maxCount 8 lists 2 shaders,
  // and a count of 5 with maxCount 2 lists 2, so the recorder does not read past the application's
  // array.
  if (ok && count && shaders && *count > 0 && maxCount > 0) listed = *count < maxCount ? *count : maxCount;
  CGlRecord record(Es2Rec::CallId::glGetAttachedShaders, frame.error());
  record << program << maxCount;
  writeGroup(record, recordData, count, ok && count ? 1 : 0);
  // Without a count pointer the number of shaders written is unknown, so the list is recorded with
  // no values even after a success.
  writeGroup(record, recordData, shaders, ok && count ? listed : 0);
}

void Es2::_glGetShaderPrecisionFormat(GLenum shadertype, GLenum precisiontype, GLint* range, GLint* precision) {
  Es2Rec::Arguments<GLenum, GLenum, GLint*, GLint*> arguments(shadertype, precisiontype, range, precision);
  Frame frame(Es2Rec::CallId::glGetShaderPrecisionFormat, arguments.vector());
  const bool ok = Es2Rec::succeeded(
      frame, frame.callHost([&] { PPHost()->glGetShaderPrecisionFormat(shadertype, precisiontype, range, precision); }));
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  CGlRecord record(Es2Rec::CallId::glGetShaderPrecisionFormat, frame.error());
  record << shadertype << precisiontype;
  // The range is a pair, the logarithms of the smallest and largest magnitude, while the precision
  // is a single value.
  writeGroup(record, recordData, range, ok ? 2 : 0);
  writeGroup(record, recordData, precision, ok ? 1 : 0);
}

// Calls the driver through bracketed instead of callHost and settles the answer itself, as the
// result may come from the kept errors and not from the driver. The order is driver, kept error,
// profiler, record, so the last two see the value the application receives.
GLenum Es2::_glGetError() {
  const uint16_t callId = Es2Rec::CallId::glGetError;
  Es2Rec::Arguments<> arguments;
  Frame frame(callId, arguments.vector());
  const Config& config = frame.config();
  // Stands as the answer when host calling is switched off, and is then both recorded and
  // returned.
  GLenum result = GL_NO_ERROR;
  if (config.hostCalling) {
    frame.bracketed([&] { result = PPHost()->glGetError(); });
    // Every recorder has drained the driver's error after its own call: the application is told
    // the first one kept since its last glGetError. With none kept, the driver's own answer
    // stands: an error of a call that did not pass through a recorder.
    if (config.checkError) {
      // A kept error wins over the driver's: with GL_INVALID_ENUM kept and GL_NO_ERROR from the
      // driver, the application gets GL_INVALID_ENUM. The call is made even when the driver
      // reported an error itself.
      if (const GLenum kept = Es2::getFirstError(true)) result = kept;
      if (config.profiler && frame.error() == 0) {
        ProfilerCall::DidCall(config.profiler, callId, arguments.vector());
        ProfilerCall::TrackState(config.profiler, callId, arguments.vector(), &result);
      }
    }
  }
  // Outside the hostCalling branch, so a record is written also when the driver was not asked.
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record.value(result);
  }
  return result;
}

const GLubyte* Es2::_glGetString(GLenum name) {
  // Returns before a Frame exists, so this name has no record and no configured replacement.
  if (name == kUnrecordedStringName) return PPHost()->glGetString(name);
  const uint16_t callId = Es2Rec::CallId::glGetString;
  Es2Rec::Arguments<GLenum> arguments(name);
  Frame frame(callId, arguments.vector());
  const GLubyte* result = nullptr;
  // If the driver was not called, result stays null, the replacement below is skipped, and null is
  // what gets recorded and returned.
  const bool called = frame.callHost([&] { result = PPHost()->glGetString(name); }, &result);
  if (called && frame.config().checkError) {
    // The configured strings replace the driver's, whether or not it reported an error.
    const char* host = reinterpret_cast<const char*>(result);
    // The configuration has separate strings for ES 3 and ES 2.0. Version 2 and the 0 of a missing
    // context both select the ES 2.0 ones.
    const char* configured = Es2Rec::currentContextApi() > 2 ? CTraceConfig::getES3OverrideString(name, host)
                                                              : CTraceConfig::getES2OverrideString(name, host);
    // A null answer means nothing is configured for this name and keeps the driver's string. A
    // configured string has to stay valid after the return, because applications hold on to
    // glGetString pointers.
    if (configured) result = reinterpret_cast<const GLubyte*>(configured);
  }
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    // The string goes out before the name, unlike the other recorders here, which write their
    // inputs first; a reader of the record depends on this order. It is the string after
    // replacement, so the trace holds what the application saw.
    record.block() << SStringR(reinterpret_cast<const char*>(result));
    record.value(name);
  }
  return result;
}
