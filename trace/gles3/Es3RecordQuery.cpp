// Recorders of the OpenGL ES 3.0 program and state queries and of the program-binary calls.
// None touches the shadow state; each sizes the reply it captures by one rule (a fixed count, a
// parameter-size table, an extra driver query, or a probe of the driver), and the integer state
// queries and glProgramBinary apply the configuration's alignments and binary switch.
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/Helpers.h"

using Es2Rec::CGlRecord;
using Es2Rec::EApi;
using Es2Rec::writeGroup;
using Config = CTraceConfig::SFunctionConfig;
using Frame3 = Es2Rec::FrameOf<EApi::Es3>;
template <class... Ts>
using Arguments3 = GlFrame::CArguments<EApi::Es3, Ts...>;

namespace {

// The value overrides of the integer state queries, applied to the name they ask for.
template <class T>
auto overrideFor(GLenum name, T* data) {
  return [name, data](const Config& config) { Es2Rec::overrideStateAnswer(config, name, data, true); };
}

// A count the application passes for its arrays, as a reply count: negative is none.
uint64_t countOf(GLsizei n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

}  // namespace

// Name, parameters, scalar argument names, the returned-value pointer, the answer overrides, the
// number of values recorded on success.
#define MOX_ES3_QUERY_RECORDERS(X)                                                                                \
  X(glGetUniformuiv, (GLuint program, GLint location, GLuint * params), (program, location), params,               \
    Es2Rec::kNoOverride, Es2Rec::probeUniformValueCount<GLuint>(PPHost()->glGetUniformuiv, program, location))    \
  X(glGetIntegeri_v, (GLenum target, GLuint index, GLint * data), (target, index), data, overrideFor(target, data), \
    gles::getIndexedParameterSize(target))                                                                        \
  X(glGetInteger64i_v, (GLenum target, GLuint index, GLint64 * data), (target, index), data,                       \
    overrideFor(target, data), gles::getIndexedParameterSize(target))                                             \
  X(glGetInternalformativ, (GLenum target, GLenum internalformat, GLenum pname, GLsizei bufSize, GLint * params),  \
    (target, internalformat, pname, bufSize), params, Es2Rec::kNoOverride, 1)

#define MOX_ES3_QUERY_RECORDER(NAME, PARAMS, SCALARS, OUT, OVERRIDE, COUNT)                                  \
  void Es3::_##NAME PARAMS {                                                                                \
    Es2Rec::recordQuery<EApi::Es3>(                                                                         \
        Es2Rec::CallId::NAME, [&] { PPHost()->NAME(MOX_ES2_UNPAREN SCALARS, OUT); }, OVERRIDE,               \
        [&]() -> uint64_t { return COUNT; }, OUT, MOX_ES2_UNPAREN SCALARS);                                  \
  }
MOX_ES3_QUERY_RECORDERS(MOX_ES3_QUERY_RECORDER)

void Es3::_glGetInteger64v(GLenum pname, GLint64* data) {
  Es2Rec::recordStateQuery<EApi::Es3>(Es2Rec::CallId::glGetInteger64v, PPHost()->glGetInteger64v, pname, data, true);
}

// A separable program links only as such: the snapshot sets the flag again before its link.
MOX_ES3_SCALAR_RECORDER(void, glProgramParameteri, kRenderState, (GLuint program, GLenum pname, GLint value),
                        (program, pname, value), s.setProgramSeparable(program, pname, value))

GLint Es3::_glGetFragDataLocation(GLuint program, const GLchar* name) {
  return Es2Rec::recordNamedQuery<EApi::Es3>(
      Es2Rec::CallId::glGetFragDataLocation, GLint(0), [&] { return PPHost()->glGetFragDataLocation(program, name); },
      [](CEs2ContextState&, GLint) {}, program, name);
}

// The driver's string, unchanged: no configured override or extension filter applies here.
const GLubyte* Es3::_glGetStringi(GLenum name, GLuint index) {
  const uint16_t callId = Es2Rec::CallId::glGetStringi;
  Arguments3<GLenum, GLuint> arguments(name, index);
  Frame3 frame(callId, arguments.vector());
  const GLubyte* result = nullptr;
  frame.callHost([&] { result = PPHost()->glGetStringi(name, index); }, &result);
  if (frame.saving()) {
    CGlRecord record(callId, frame.error());
    record.block() << SStringR(reinterpret_cast<const char*>(result));
    record << name << index;
  }
  return result;
}

void Es3::_glGetUniformIndices(GLuint program, GLsizei uniformCount, const GLchar* const* uniformNames,
                               GLuint* uniformIndices) {
  const uint16_t callId = Es2Rec::CallId::glGetUniformIndices;
  Arguments3<GLuint, GLsizei, const GLchar* const*, GLuint*> arguments(program, uniformCount, uniformNames,
                                                                      uniformIndices);
  Frame3 frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glGetUniformIndices(program, uniformCount, uniformNames, uniformIndices); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << program << uniformCount;
  if (!frame.config().recordData || uniformCount <= 0) {
    record << uniformNames << uniformIndices;
    return;
  }
  Es2Rec::writeTerminatedNames(record, uniformCount, uniformNames);
  Es2Rec::writeDataReference(record, uniformIndices, countOf(uniformCount), sizeof(GLuint), false);
}

void Es3::_glGetActiveUniformsiv(GLuint program, GLsizei uniformCount, const GLuint* uniformIndices, GLenum pname,
                                 GLint* params) {
  const uint16_t callId = Es2Rec::CallId::glGetActiveUniformsiv;
  Arguments3<GLuint, GLsizei, const GLuint*, GLenum, GLint*> arguments(program, uniformCount, uniformIndices, pname,
                                                                       params);
  Frame3 frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glGetActiveUniformsiv(program, uniformCount, uniformIndices, pname, params); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << program << uniformCount;
  if (!frame.config().recordData || uniformCount <= 0) {
    record << uniformIndices << pname << params;
    return;
  }
  Es2Rec::writeDataReference(record, uniformIndices, countOf(uniformCount), sizeof(GLuint), false);
  record << pname;
  Es2Rec::writeDataReference(record, params, countOf(uniformCount), sizeof(GLint), false);
}

void Es3::_glGetActiveUniformBlockiv(GLuint program, GLuint uniformBlockIndex, GLenum pname, GLint* params) {
  const uint16_t callId = Es2Rec::CallId::glGetActiveUniformBlockiv;
  Arguments3<GLuint, GLuint, GLenum, GLint*> arguments(program, uniformBlockIndex, pname, params);
  Frame3 frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glGetActiveUniformBlockiv(program, uniformBlockIndex, pname, params); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << program << uniformBlockIndex << pname;
  uint64_t count = 1;
  if (frame.config().recordData && params && pname == GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES) {
    // The index list is as long as the block's active uniform count. After a failed call the
    // count query would fail the same way and leave its error for the application's next call:
    // it is not made and gives nothing.
    GLint active = 0;
    if (frame.error() == 0) {
      PPHost()->glGetActiveUniformBlockiv(program, uniformBlockIndex, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &active);
    }
    count = countOf(active);
  }
  writeGroup(record, frame.config().recordData, params, count);
}

void Es3::_glGetActiveUniformBlockName(GLuint program, GLuint uniformBlockIndex, GLsizei bufSize, GLsizei* length,
                                       GLchar* uniformBlockName) {
  const uint16_t callId = Es2Rec::CallId::glGetActiveUniformBlockName;
  Arguments3<GLuint, GLuint, GLsizei, GLsizei*, GLchar*> arguments(program, uniformBlockIndex, bufSize, length,
                                                                   uniformBlockName);
  Frame3 frame(callId, arguments.vector());
  const bool ok = Es2Rec::succeeded(frame, frame.callHost([&] {
    PPHost()->glGetActiveUniformBlockName(program, uniformBlockIndex, bufSize, length, uniformBlockName);
  }));
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  CGlRecord record(callId, frame.error());
  record << program << uniformBlockIndex << bufSize;
  writeGroup(record, recordData, length, ok ? 1 : 0);
  Es2Rec::writeReturnedString(record, recordData, ok, uniformBlockName, bufSize);
}

// The driver writes the length into a local first, so the binary's size is known even when the
// application passes no length pointer.
void Es3::_glGetProgramBinary(GLuint program, GLsizei bufSize, GLsizei* length, GLenum* binaryFormat, void* binary) {
  const uint16_t callId = Es2Rec::CallId::glGetProgramBinary;
  Arguments3<GLuint, GLsizei, GLsizei*, GLenum*, void*> arguments(program, bufSize, length, binaryFormat, binary);
  Frame3 frame(callId, arguments.vector());
  GLsizei written = 0;
  const bool called =
      frame.callHost([&] { PPHost()->glGetProgramBinary(program, bufSize, &written, binaryFormat, binary); });
  if (called && length) *length = written;
  const bool ok = Es2Rec::succeeded(frame, called);
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  CGlRecord record(callId, frame.error());
  record << program << bufSize;
  writeGroup(record, recordData, length, ok ? 1 : 0);
  writeGroup(record, recordData, binaryFormat, ok ? 1 : 0);
  // Never more than the buffer the application gave.
  const GLsizei bytes = written < bufSize ? written : bufSize;
  writeGroup(record, recordData, static_cast<const unsigned char*>(binary), ok ? countOf(bytes) : 0);
}

// With binaries disabled the driver is handed an empty binary; the record keeps the
// application's length and bytes.
void Es3::_glProgramBinary(GLuint program, GLenum binaryFormat, const void* binary, GLsizei length) {
  const uint16_t callId = Es2Rec::CallId::glProgramBinary;
  Arguments3<GLuint, GLenum, const void*, GLsizei> arguments(program, binaryFormat, binary, length);
  Frame3 frame(callId, arguments.vector());
  const GLsizei driverLength = frame.config().disableBinaries && length >= 0 ? 0 : length;
  frame.callHost([&] { PPHost()->glProgramBinary(program, binaryFormat, binary, driverLength); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << program << binaryFormat;
  writeGroup(record, frame.config().recordData, static_cast<const unsigned char*>(binary), countOf(length));
  record << length;
}
