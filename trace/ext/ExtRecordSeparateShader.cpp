// The GL_EXT_separate_shader_objects program and pipeline recorders. Pipelines, their stages,
// active program and the bound pipeline, and the programs of glCreateShaderProgramvEXT with
// their sources, are kept in the context's shadow for the snapshot. Their counted blocks are
// written whatever recordData says; glCreateShaderProgramvEXT carries its source strings and a
// description of the program the driver built.
#include "trace/gl/ProgramInformation.h"
#include "trace/gl/TraceRecordHelpers.h"
#include "trace/ext/ExtRecordCommon.h"

using ExtRec::cnt;
using ExtRec::kAlways;

namespace {

// The program and pipeline shadow of the context, after a successful call while the render
// state is tracked.
template <class Update>
void trackPipelines(ExtRec::CFrame& frame, Update&& update) {
  if (frame.updating() && frame.api() >= 2) ExtRec::trackEs2(update);
}

}  // namespace

MOX_EXT_TRACKING_RECORDER(glDeleteProgramPipelinesEXT, ([&](ExtRec::CFrame& f) {
                            trackPipelines(f, [&](CEs2ContextState& s) {
                              for (GLsizei i = 0; pipelines && i < n; ++i) s.deleteProgramPipeline(pipelines[i]);
                            });
                          }),
                          n, cnt(pipelines, n, 4, kAlways))
MOX_EXT_TRACKING_RECORDER(glGenProgramPipelinesEXT, ([&](ExtRec::CFrame& f) {
                            trackPipelines(f, [&](CEs2ContextState& s) {
                              for (GLsizei i = 0; pipelines && i < n; ++i) s.addProgramPipeline(pipelines[i]);
                            });
                          }),
                          n, cnt(pipelines, n, 4, kAlways))
MOX_EXT_TRACKING_RECORDER(glBindProgramPipelineEXT, ([&](ExtRec::CFrame& f) {
                            trackPipelines(f, [&](CEs2ContextState& s) { s.bindProgramPipeline(pipeline); });
                          }),
                          pipeline)
MOX_EXT_TRACKING_RECORDER(glUseProgramStagesEXT, ([&](ExtRec::CFrame& f) {
                            trackPipelines(f, [&](CEs2ContextState& s) { s.useProgramStages(pipeline, stages, program); });
                          }),
                          pipeline, stages, program)
MOX_EXT_TRACKING_RECORDER(glActiveShaderProgramEXT, ([&](ExtRec::CFrame& f) {
                            trackPipelines(f, [&](CEs2ContextState& s) { s.activeShaderProgram(pipeline, program); });
                          }),
                          pipeline, program)
MOX_EXT_RECORDER(glGetProgramPipelineivEXT, pipeline, pname, cnt(params, ExtRec::onSuccess(1), 4, kAlways))
// The info log only after a successful call (else a null text), never beyond bufSize bytes.
MOX_EXT_RECORDER(glGetProgramPipelineInfoLogEXT, pipeline, bufSize, ExtRec::data(length, 4, kAlways),
                 ExtRec::str(p.succeeded() ? infoLog : nullptr, ExtRec::textOut(infoLog, bufSize)))

GLuint Ext::_glCreateShaderProgramvEXT(GLenum type, GLsizei count, const GLchar** strings) {
  return _glCreateShaderProgramvEXT(type, count, strings, 0);
}

GLuint Ext::_glCreateShaderProgramvEXT(GLenum type, GLsizei count, const GLchar** strings, GLuint preset) {
  const ExtRec::SRow& row = ExtRows::glCreateShaderProgramvEXT;
  ExtRec::Arguments<GLenum, GLsizei, const GLchar**> arguments(type, count, strings);
  ExtRec::CFrame frame(row, arguments.vector());
  if (!frame.begin()) return 0;
  GLuint result = preset;
  GLint status = 1;
  // The link status is asked after the driver's error is read, so the answer to this query,
  // which the record does not carry, cannot pass for the call's own. A failed call made no
  // program: asking about program 0 would leave the driver an error the application never caused.
  if (frame.callHost([&] { result = ExtHost()->glCreateShaderProgramvEXT(type, count, strings); }, &result) &&
      result != 0)
    PPHost()->glGetProgramiv(result, GL_LINK_STATUS, &status);
  if (frame.refused()) return 0;
  // The program is kept with its sources, so that a snapshot can make it again.
  trackPipelines(frame, [&](CEs2ContextState& s) {
    s.addShaderProgram(result, type, count, strings, status == GL_TRUE, true);
  });
  if (!frame.saving()) return result;
  // Both are declared before the record, whose blocks refer to them until the commit.
  const ProgramInformationRecorder information(static_cast<int>(result), frame.error(), status);
  SStringListR sources(strings);
  if (count > 0) sources.SetSizes(count, nullptr);
  GlFrame::CGlRecord record(row.id, frame.error());
  record << result << type << count;
  record.block() << sources << information;
  return result;
}
