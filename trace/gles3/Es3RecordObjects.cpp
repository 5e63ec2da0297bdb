// Recorders of the OpenGL ES 3.0 queries, fence syncs and sampler objects. Query names, the
// active query of each target, sampler objects with their parameters and the sampler of each
// texture unit are kept while the render state is tracked, for the snapshot; syncs exist only in
// the driver and the trace.
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/Helpers.h"

#include <type_traits>

using Es2Rec::CGlRecord;
using Es2Rec::EApi;
template <class... Ts>
using Arguments3 = GlFrame::CArguments<EApi::Es3, Ts...>;
using Frame3 = Es2Rec::FrameOf<EApi::Es3>;

// Result type, name, gate of the shadow update, parameters, argument names, shadow update.
#define MOX_ES3_OBJECT_RECORDERS(X)                                                                               \
  X(GLboolean, glIsQuery, kNone, (GLuint id), (id), )                                                             \
  X(void, glBeginQuery, kRenderState, (GLenum target, GLuint id), (target, id), s.beginQuery(target, id))         \
  X(void, glEndQuery, kRenderState, (GLenum target), (target), s.endQuery(target))                                 \
  X(GLsync, glFenceSync, kNone, (GLenum condition, GLbitfield flags), (condition, flags), )                       \
  X(GLboolean, glIsSync, kNone, (GLsync sync), (sync), )                                                          \
  X(void, glDeleteSync, kNone, (GLsync sync), (sync), )                                                           \
  X(GLenum, glClientWaitSync, kNone, (GLsync sync, GLbitfield flags, GLuint64 timeout), (sync, flags, timeout), ) \
  X(void, glWaitSync, kNone, (GLsync sync, GLbitfield flags, GLuint64 timeout), (sync, flags, timeout), )         \
  X(GLboolean, glIsSampler, kNone, (GLuint sampler), (sampler), )                                                 \
  X(void, glBindSampler, kRenderState, (GLuint unit, GLuint sampler), (unit, sampler), s.bindSampler(unit, sampler)) \
  X(void, glSamplerParameteri, kRenderState, (GLuint sampler, GLenum pname, GLint param), (sampler, pname, param), \
    s.setSamplerParameter(sampler, pname, SamplerDefinition::kInt, 1, &param))                                    \
  X(void, glSamplerParameterf, kRenderState, (GLuint sampler, GLenum pname, GLfloat param), (sampler, pname, param), \
    s.setSamplerParameter(sampler, pname, SamplerDefinition::kFloat, 1, &param))

MOX_ES3_OBJECT_RECORDERS(MOX_ES3_SCALAR_RECORDER)

// Name, type of the name array, gate, shadow update of one name (on the state `s`, the name
// `name`).
#define MOX_ES3_NAME_LIST_RECORDERS(X)                                \
  X(glGenQueries, GLuint*, kRenderState, s.addQuery(name))            \
  X(glDeleteQueries, const GLuint*, kRenderState, s.deleteQuery(name)) \
  X(glGenSamplers, GLuint*, kRenderState, s.addSampler(name))         \
  X(glDeleteSamplers, const GLuint*, kRenderState, s.deleteSampler(name))

MOX_ES3_NAME_LIST_RECORDERS(MOX_ES3_NAME_LIST_RECORDER)

// Queries with one returned-value group, recorded only after a successful call: name,
// parameters, scalar argument names, the returned-value pointer, its number of values.
#define MOX_ES3_OBJECT_QUERY_RECORDERS(X)                                                                         \
  X(glGetQueryiv, (GLenum target, GLenum pname, GLint * params), (target, pname), params, 1)                       \
  X(glGetQueryObjectuiv, (GLuint id, GLenum pname, GLuint * params), (id, pname), params, 1)                       \
  X(glGetSamplerParameteriv, (GLuint sampler, GLenum pname, GLint * params), (sampler, pname), params,             \
    gles::getSamplerParameterSize(pname))                                                                          \
  X(glGetSamplerParameterfv, (GLuint sampler, GLenum pname, GLfloat * params), (sampler, pname), params,           \
    gles::getSamplerParameterSize(pname))

#define MOX_ES3_OBJECT_QUERY_RECORDER(NAME, PARAMS, SCALARS, OUT, COUNT)                                    \
  void Es3::_##NAME PARAMS {                                                                                \
    Es2Rec::recordQuery<EApi::Es3>(                                                                         \
        Es2Rec::CallId::NAME, [&] { PPHost()->NAME(MOX_ES2_UNPAREN SCALARS, OUT); }, Es2Rec::kNoOverride,   \
        [&]() -> uint64_t { return COUNT; }, OUT, MOX_ES2_UNPAREN SCALARS);                                  \
  }
MOX_ES3_OBJECT_QUERY_RECORDERS(MOX_ES3_OBJECT_QUERY_RECORDER)

namespace {

// glSamplerParameteriv / fv: the values the pname takes, captured with recordData whatever the
// driver answered, and kept in the sampler's shadow after a successful call.
template <class T, class Driver>
void recordSamplerParameters(uint16_t callId, Driver&& driver, GLuint sampler, GLenum pname, const T* param) {
  Arguments3<GLuint, GLenum, const T*> arguments(sampler, pname, param);
  Frame3 frame(callId, arguments.vector());
  const SamplerDefinition::EValueKind kind =
      std::is_floating_point<T>::value ? SamplerDefinition::kFloat : SamplerDefinition::kInt;
  frame.callHost(driver, nullptr, frame.config().updateRenderState, [&](CEs2ContextState& s) {
    s.setSamplerParameter(sampler, pname, kind, gles::getSamplerParameterSize(pname), param);
  });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << sampler << pname;
  Es2Rec::writeGroup(record, frame.config().recordData, param, gles::getSamplerParameterSize(pname));
}

}  // namespace

void Es3::_glSamplerParameteriv(GLuint sampler, GLenum pname, const GLint* param) {
  recordSamplerParameters(
      Es2Rec::CallId::glSamplerParameteriv, [&] { PPHost()->glSamplerParameteriv(sampler, pname, param); }, sampler,
      pname, param);
}

void Es3::_glSamplerParameterfv(GLuint sampler, GLenum pname, const GLfloat* param) {
  recordSamplerParameters(
      Es2Rec::CallId::glSamplerParameterfv, [&] { PPHost()->glSamplerParameterfv(sampler, pname, param); }, sampler,
      pname, param);
}

// The number of values is what the driver reports for the sync when asked again (into a length
// of the recorder's own); the question is put only after a successful call, inside the record.
void Es3::_glGetSynciv(GLsync sync, GLenum pname, GLsizei bufSize, GLsizei* length, GLint* values) {
  const uint16_t callId = Es2Rec::CallId::glGetSynciv;
  Arguments3<GLsync, GLenum, GLsizei, GLsizei*, GLint*> arguments(sync, pname, bufSize, length, values);
  Frame3 frame(callId, arguments.vector());
  const bool ok = Es2Rec::succeeded(frame, frame.callHost([&] {
    PPHost()->glGetSynciv(sync, pname, bufSize, length, values);
  }));
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  CGlRecord record(callId, frame.error());
  record << sync << pname << bufSize;
  if (!recordData) {
    record << length << values;
    return;
  }
  GLsizei reported = 0;
  if (ok) PPHost()->glGetSynciv(sync, pname, bufSize, &reported, values);
  // Never more than the application's array holds.
  if (reported > bufSize) reported = bufSize;
  Es2Rec::writeGroup(record, true, length, ok ? 1 : 0);
  Es2Rec::writeGroup(record, true, values, ok && reported > 0 ? static_cast<uint64_t>(reported) : 0);
}
