// Recorders of the OpenGL ES 3.0 transform feedback calls, indexed buffer bindings and uniform
// blocks. Transform feedback objects and their begin/pause/resume/end state are kept whenever
// client data is captured; bindings, varying declarations and uniform blocks while the render
// state is tracked, for the snapshot.
#include "trace/gles2/Es2RecordCommon.h"

using Es2Rec::CGlRecord;
using Es2Rec::EApi;
using Es2Rec::EGate;
using Resources = CEs2ContextState::SEs2Resources;
template <class... Ts>
using Arguments3 = GlFrame::CArguments<EApi::Es3, Ts...>;
using Frame3 = Es2Rec::FrameOf<EApi::Es3>;

namespace {

// The transform feedback object the context has bound, created when absent.
CTransformFeedbackDefinition* boundFeedback(CEs2ContextState& s) {
  Resources* r = s.sharedResources.get();
  return r ? &r->transformFeedbacks[s.currentTransformFeedback] : nullptr;
}

void bindFeedback(CEs2ContextState& s, GLuint id) {
  s.currentTransformFeedback = id;
  if (id == 0) return;
  if (CTransformFeedbackDefinition* f = boundFeedback(s)) f->name = id;
}

void beginFeedback(CEs2ContextState& s, GLenum primitiveMode) {
  if (CTransformFeedbackDefinition* f = boundFeedback(s)) {
    f->primitiveMode = primitiveMode;
    f->active = true;
    f->paused = false;
  }
}

void setFeedbackState(CEs2ContextState& s, bool active, bool paused) {
  if (CTransformFeedbackDefinition* f = boundFeedback(s)) {
    f->active = active;
    f->paused = paused;
  }
}

void pauseFeedback(CEs2ContextState& s, bool paused) {
  if (CTransformFeedbackDefinition* f = boundFeedback(s)) f->paused = paused;
}

void deleteFeedback(CEs2ContextState& s, GLuint id) {
  if (id == 0) return;
  if (s.currentTransformFeedback == id) s.currentTransformFeedback = 0;
  if (Resources* r = s.sharedResources.get()) r->transformFeedbacks.erase(id);
}

// The indexed binding takes the buffer and the target's generic binding follows, as in the API.
void bindBufferBase(CEs2ContextState& s, GLenum target, GLuint index, GLuint buffer) {
  BoundBuffer& bound = s.boundBuffers[target];
  BufferBindingPoint& point = bound.indexedBindings[index];
  point.buffer = buffer;
  point.index = index;
  bound.buffer = buffer;
  if (target == GL_TRANSFORM_FEEDBACK_BUFFER) s.transformFeedbackState.bufferBindings[index] = buffer;
}

void setBlockBinding(CEs2ContextState& s, GLuint program, GLuint blockIndex, GLuint binding) {
  Resources* r = s.sharedResources.get();
  if (!r) return;
  UniformBlockDefinition& block = r->programs[program].uniformBlocks[static_cast<int32_t>(blockIndex)];
  block.binding = binding;
  block.bindingSet = true;
}

}  // namespace

// Result type, name, gate of the shadow update, parameters, argument names, shadow update.
#define MOX_ES3_FEEDBACK_RECORDERS(X)                                                                             \
  X(void, glBindTransformFeedback, kRecordData, (GLenum target, GLuint id), (target, id), bindFeedback(s, id))   \
  X(void, glBeginTransformFeedback, kRecordData, (GLenum primitiveMode), (primitiveMode),                        \
    beginFeedback(s, primitiveMode))                                                                             \
  X(GLboolean, glIsTransformFeedback, kNone, (GLuint id), (id), )                                                \
  X(void, glBindBufferBase, kRenderState, (GLenum target, GLuint index, GLuint buffer), (target, index, buffer), \
    bindBufferBase(s, target, index, buffer))                                                                    \
  X(void, glUniformBlockBinding, kRenderState, (GLuint program, GLuint uniformBlockIndex, GLuint uniformBlockBinding), \
    (program, uniformBlockIndex, uniformBlockBinding), setBlockBinding(s, program, uniformBlockIndex, uniformBlockBinding))

MOX_ES3_FEEDBACK_RECORDERS(MOX_ES3_SCALAR_RECORDER)

void Es3::_glPauseTransformFeedback() {
  Es2Rec::recordScalars<void, EApi::Es3>(
      Es2Rec::CallId::glPauseTransformFeedback, EGate::kRecordData, [] { PPHost()->glPauseTransformFeedback(); },
      [](CEs2ContextState& s) { pauseFeedback(s, true); });
}

void Es3::_glResumeTransformFeedback() {
  Es2Rec::recordScalars<void, EApi::Es3>(
      Es2Rec::CallId::glResumeTransformFeedback, EGate::kRecordData, [] { PPHost()->glResumeTransformFeedback(); },
      [](CEs2ContextState& s) { pauseFeedback(s, false); });
}

// With recordData the record ends in an empty data reference, where the captured feedback
// buffer would go.
void Es3::_glEndTransformFeedback() {
  const uint16_t callId = Es2Rec::CallId::glEndTransformFeedback;
  Arguments3<> arguments;
  Frame3 frame(callId, arguments.vector());
  frame.callHost([] { PPHost()->glEndTransformFeedback(); }, nullptr, frame.config().recordData,
                 [](CEs2ContextState& s) { setFeedbackState(s, false, false); });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  if (frame.config().recordData) record.dataReference(nullptr, 0, 0, true);
}

// A deleted object leaves the share group; the context's binding of it falls back to 0. The
// driver ignores 0, so the default object keeps its state here too. Name, type of the name
// array, gate, shadow update of one name.
#define MOX_ES3_FEEDBACK_NAME_RECORDERS(X)                                   \
  X(glGenTransformFeedbacks, GLuint*, kNone, )                               \
  X(glDeleteTransformFeedbacks, const GLuint*, kRecordData, deleteFeedback(s, name))

MOX_ES3_FEEDBACK_NAME_RECORDERS(MOX_ES3_NAME_LIST_RECORDER)

// The names are kept with the buffer mode for the program's next link, which makes them the
// program's own; the context keeps the mode and count. Each name is recorded with its
// terminator; a negative count or a null list records no name and reads none.
void Es3::_glTransformFeedbackVaryings(GLuint program, GLsizei count, const GLchar* const* varyings,
                                       GLenum bufferMode) {
  const uint16_t callId = Es2Rec::CallId::glTransformFeedbackVaryings;
  Arguments3<GLuint, GLsizei, const GLchar* const*, GLenum> arguments(program, count, varyings, bufferMode);
  Frame3 frame(callId, arguments.vector());
  frame.callHost([&] { PPHost()->glTransformFeedbackVaryings(program, count, varyings, bufferMode); }, nullptr,
                 frame.config().updateRenderState, [&](CEs2ContextState& s) {
                   CEs2ContextState::TransformFeedbackState::Recording& recording =
                       s.transformFeedbackState.recordings[program];
                   recording.bufferMode = bufferMode;
                   recording.varyingCount = count;
                   Resources* r = s.sharedResources.get();
                   if (!r) return;
                   CTransformFeedbackVaryings names;
                   names.bufferMode = bufferMode;
                   for (GLsizei i = 0; varyings && i < count; ++i) {
                     if (!names.addName(varyings[i])) break;
                   }
                   r->transformFeedbackVaryings[program] = names;
                 });
  if (!frame.saving()) return;
  CGlRecord record(callId, frame.error());
  record << program << count;
  Es2Rec::writeTerminatedNames(record, count, varyings);
  record << bufferMode;
}

// Length, size and type are recorded as the application's variables hold them after the call;
// the name only after a successful call and within bufSize (a failed call may leave the buffer
// without a terminator).
void Es3::_glGetTransformFeedbackVarying(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                         GLsizei* size, GLenum* type, GLchar* name) {
  const uint16_t callId = Es2Rec::CallId::glGetTransformFeedbackVarying;
  Arguments3<GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*> arguments(program, index, bufSize, length,
                                                                                      size, type, name);
  Frame3 frame(callId, arguments.vector());
  const bool ok = Es2Rec::succeeded(frame, frame.callHost([&] {
    PPHost()->glGetTransformFeedbackVarying(program, index, bufSize, length, size, type, name);
  }));
  if (!frame.saving()) return;
  const bool recordData = frame.config().recordData;
  CGlRecord record(callId, frame.error());
  record << program << index << bufSize;
  Es2Rec::writeGroup(record, recordData, length, 1);
  Es2Rec::writeGroup(record, recordData, size, 1);
  Es2Rec::writeGroup(record, recordData, type, 1);
  Es2Rec::writeReturnedString(record, recordData, ok, name, bufSize);
}

// The block's name is kept under the index the driver answered (GL_INVALID_INDEX for a name that
// is no active block).
GLuint Es3::_glGetUniformBlockIndex(GLuint program, const GLchar* uniformBlockName, GLuint preset) {
  return Es2Rec::recordNamedQuery<EApi::Es3>(
      Es2Rec::CallId::glGetUniformBlockIndex, preset,
      [&] { return PPHost()->glGetUniformBlockIndex(program, uniformBlockName); },
      [&](CEs2ContextState& s, GLuint result) {
        Resources* r = s.sharedResources.get();
        if (!r) return;
        UniformBlockDefinition& block = r->programs[program].uniformBlocks[static_cast<int32_t>(result)];
        block.blockIndex = result;
        block.program = program;
        block.name = uniformBlockName;
      },
      program, uniformBlockName);
}
