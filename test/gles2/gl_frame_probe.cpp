// Stands in for an application and for recorders that are not built yet: makes a Mesa context
// current, optionally hands the frame a tracker to update (the EGL model that normally supplies
// it is not involved), then calls glClearColor through its recorder, a glEnable that the driver
// rejects through a recorder built on the same frame, and three OpenGL ES 3.2 calls through the
// inline frame. Prints what the driver, the tracker and the error words hold afterwards. Run in
// a directory holding "moxtraceconfig.json".
//   gl_frame_probe [hook]
#include <GLES3/gl32.h>

#include <cstdio>
#include <cstring>

#include "MesaContext.h"
#include "trace/core/ErrorState.h"
#include "trace/core/TraceConfig.h"
#include "trace/gles2/Es2ContextState.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/RecorderFrame.h"
#include "trace/gles2/Recorders.h"

namespace {
const uint16_t kGlEnable = 2043;
const uint16_t kGlGetGraphicsResetStatus = 7087;
const uint16_t kGlMinSampleShading = 7099;
const uint16_t kGlPatchParameteri = 7102;
const GLenum kNoSuchCapability = 0xFFFF;
}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool hook = argc > 1 && strcmp(argv[1], "hook") == 0;
  CTraceConfig::getData();
  moxtest::MesaContext context;
  if (!context.ok()) {
    fprintf(stderr, "no Mesa context\n");
    return 3;
  }
  CEs2ContextState tracker;
  tracker.setAPI(5);
  tracker.initResources();
  if (hook) GlFrame::setTestEs2State(&tracker);
  printf("mode %d\n", CTraceConfig::getMode());

  Es2::_glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  GLfloat clear[4] = {0, 0, 0, 0};
  PPHost()->glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  printf("driver %g %g %g %g\n", clear[0], clear[1], clear[2], clear[3]);
  printf("tracker %g %g %g %g\n", tracker.clearColour[0], tracker.clearColour[1], tracker.clearColour[2],
         tracker.clearColour[3]);
  printf("error %d\n", Es2::error);

  const GLenum capability = kNoSuchCapability;
  GlFrame::RecordScalars<GlFrame::EApi::Es2>(
      kGlEnable, [&] { PPHost()->glEnable(capability); },
      [&](CEs2ContextState& state) { state.setCapability(capability, true); }, capability);
  printf("enable error 0x%x first 0x%x capabilities %zu\n", Es2::error, Es2::getFirstError(true),
         tracker.capabilities.size());

  const GLfloat shading = 0.5f;
  GlFrame::RecordInline<void>(
      kGlMinSampleShading, [&] { PPHost()->glMinSampleShading(shading); },
      [&](GlFrame::CGlRecord& record, unsigned) { record << shading; });
  const GLenum pname = kNoSuchCapability;
  const GLint value = 3;
  GlFrame::RecordInline<void>(
      kGlPatchParameteri, [&] { PPHost()->glPatchParameteri(pname, value); },
      [&](GlFrame::CGlRecord& record, unsigned) { record << pname << value; });
  printf("patch error 0x%x first 0x%x\n", Es2::error, Es2::getFirstError(true));
  const GLenum status = GlFrame::RecordInline<GLenum>(
      kGlGetGraphicsResetStatus, [&] { return PPHost()->glGetGraphicsResetStatus(); },
      [&](GlFrame::CGlRecord& record, unsigned, GLenum result) { record << result; });
  GLfloat sampleShading = 0;
  PPHost()->glGetFloatv(GL_MIN_SAMPLE_SHADING_VALUE, &sampleShading);
  printf("inline status 0x%x shading %g error %d\n", status, sampleShading, Es2::error);

  GlFrame::setTestEs2State(nullptr);
  return 0;
}
