// The OpenGL ES 1 fixed-function extensions: draw texture, fixed point, single precision, the
// vendor's user clip planes and texture-coordinate generation. Their scalar-only functions that
// set no tracked state are rec=scalar rows of the extension list.
//
// Setter arrays count their values from pname whether or not the driver was called; getter
// arrays count them only after a successful call (onSuccess), so a failed query, or one recorded
// without host calls, carries no values.
// The forms that set OpenGL ES 1 state keep the OpenGL ES 1 tracker as their OpenGL ES 1 twin
// (the core function of the same meaning) does, in OpenGL ES 1 contexts.
#include "trace/ext/ExtRecordCommon.h"
#include "trace/gles1/Es1Track.h"

using ExtRec::cnt;
using ExtRec::data;
using ExtRec::onSuccess;

namespace {

// The tracking step of an OES form: the update of its twin's row (trace/gles1/Es1Track.h) after a
// successful call in an OpenGL ES 1 context.
template <uint16_t TwinId, class... Ts>
auto es1Twin(const Ts&... args) {
  return [args...](ExtRec::CFrame& f) {
    if (!f.updating() || f.api() != 1) return;
    ExtRec::trackEs1([&](CFFContextState& s) { Es1Track::STrack<TwinId>::apply(s, args...); });
  };
}

// The twins' call ids.
namespace Twin = Es1Rec::CallId;

}  // namespace

#define MOX_EXT_ES1_UNPAREN(...) __VA_ARGS__
// A form whose record is its error and arguments, tracked as its twin.
#define MOX_EXT_ES1_TWIN(NAME, TWIN) MOX_EXT_SIG_##NAME(MOX_EXT_ES1_TWIN_ROW, TWIN)
#define MOX_EXT_ES1_TWIN_ROW(RET, NAME, PARAMS, ARGS, TWIN) \
  MOX_EXT_RECORDER_ROW(RET, NAME, PARAMS, ARGS, es1Twin<Twin::TWIN> ARGS, MOX_EXT_ES1_UNPAREN ARGS)

// Fixed point and single precision, by twin.
MOX_EXT_ES1_TWIN(glAlphaFuncxOES, glAlphaFuncx)
MOX_EXT_ES1_TWIN(glClearColorxOES, glClearColorx)
MOX_EXT_ES1_TWIN(glClearDepthxOES, glClearDepthx)
MOX_EXT_ES1_TWIN(glColor4xOES, glColor4x)
MOX_EXT_ES1_TWIN(glDepthRangexOES, glDepthRangex)
MOX_EXT_ES1_TWIN(glFogxOES, glFogx)
MOX_EXT_ES1_TWIN(glFrustumxOES, glFrustumx)
MOX_EXT_ES1_TWIN(glLightModelxOES, glLightModelx)
MOX_EXT_ES1_TWIN(glLightxOES, glLightx)
MOX_EXT_ES1_TWIN(glLineWidthxOES, glLineWidthx)
MOX_EXT_ES1_TWIN(glMaterialxOES, glMaterialx)
MOX_EXT_ES1_TWIN(glMultiTexCoord4xOES, glMultiTexCoord4x)
MOX_EXT_ES1_TWIN(glNormal3xOES, glNormal3x)
MOX_EXT_ES1_TWIN(glOrthoxOES, glOrthox)
MOX_EXT_ES1_TWIN(glPointParameterxOES, glPointParameterx)
MOX_EXT_ES1_TWIN(glPointSizexOES, glPointSizex)
MOX_EXT_ES1_TWIN(glPolygonOffsetxOES, glPolygonOffsetx)
MOX_EXT_ES1_TWIN(glRotatexOES, glRotatex)
MOX_EXT_ES1_TWIN(glSampleCoveragexOES, glSampleCoveragex)
MOX_EXT_ES1_TWIN(glScalexOES, glScalex)
MOX_EXT_ES1_TWIN(glTexEnvxOES, glTexEnvx)
MOX_EXT_ES1_TWIN(glTranslatexOES, glTranslatex)
MOX_EXT_ES1_TWIN(glDepthRangefOES, glDepthRangef)
MOX_EXT_ES1_TWIN(glFrustumfOES, glFrustumf)
MOX_EXT_ES1_TWIN(glOrthofOES, glOrthof)
MOX_EXT_ES1_TWIN(glClearDepthfOES, glClearDepthf)
// Its record keeps the pointer only.
MOX_EXT_ES1_TWIN(glClipPlanefOES, glClipPlanef)

// Draw texture: the five coordinates (GLshort: 2 bytes each).
MOX_EXT_RECORDER(glDrawTexsvOES, data(coords, 5 * sizeof(GLshort)))
MOX_EXT_RECORDER(glDrawTexivOES, data(coords, 5 * sizeof(GLint)))
MOX_EXT_RECORDER(glDrawTexxvOES, data(coords, 5 * sizeof(GLfixed)))
MOX_EXT_RECORDER(glDrawTexfvOES, data(coords, 5 * sizeof(GLfloat)))

// Fixed point: a plane is four values, a matrix sixteen.
MOX_EXT_TRACKING_RECORDER(glClipPlanexOES, es1Twin<Twin::glClipPlanex>(plane, equation), plane, data(equation, 16))
MOX_EXT_TRACKING_RECORDER(glLoadMatrixxOES, es1Twin<Twin::glLoadMatrixx>(m), data(m, 64))
MOX_EXT_TRACKING_RECORDER(glMultMatrixxOES, es1Twin<Twin::glMultMatrixx>(m), data(m, 64))
MOX_EXT_TRACKING_RECORDER(glFogxvOES, es1Twin<Twin::glFogxv>(pname, param), pname, cnt(param, GlFogParamSize(pname), 4))
MOX_EXT_TRACKING_RECORDER(glLightModelxvOES, es1Twin<Twin::glLightModelxv>(pname, param),
                          pname, cnt(param, GlLightModelParamSize(pname), 4))
MOX_EXT_TRACKING_RECORDER(glLightxvOES, es1Twin<Twin::glLightxv>(light, pname, params),
                          light, pname, cnt(params, GlLightParamSize(pname), 4))
MOX_EXT_TRACKING_RECORDER(glMaterialxvOES, es1Twin<Twin::glMaterialxv>(face, pname, param),
                          face, pname, cnt(param, GlMaterialParamSize(pname), 4))
MOX_EXT_TRACKING_RECORDER(glPointParameterxvOES, es1Twin<Twin::glPointParameterxv>(pname, params),
                          pname, cnt(params, GlPointParamSize(pname), 4))
MOX_EXT_TRACKING_RECORDER(glTexEnvxvOES, es1Twin<Twin::glTexEnvxv>(target, pname, params),
                          target, pname, cnt(params, GlTexEnvParamSize(pname), 4))
// One plane of 16 bytes once the driver filled it, so the returned plane reaches the trace.
MOX_EXT_RECORDER(glGetClipPlanexOES, plane, cnt(equation, onSuccess(1), 16))
MOX_EXT_RECORDER(glGetFixedvOES, pname, cnt(params, onSuccess(GlStateSize(pname)), 4))
MOX_EXT_RECORDER(glGetLightxvOES, light, pname, cnt(params, onSuccess(GlLightParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetMaterialxvOES, face, pname, cnt(params, onSuccess(GlMaterialParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetTexEnvxvOES, target, pname, cnt(params, onSuccess(GlTexEnvParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetTexParameterxvOES, target, pname, cnt(params, onSuccess(GlTexParamSize(pname)), 4))

// Single precision (glClipPlanefOES keeps its pointer-only record) and the user clip planes.
MOX_EXT_RECORDER(glGetClipPlanefOES, plane, cnt(equation, onSuccess(1), 16))
MOX_EXT_TRACKING_RECORDER(glClipPlanefQEL, es1Twin<Twin::glClipPlanef>(plane, equation), plane, data(equation, 16))
MOX_EXT_TRACKING_RECORDER(glClipPlanexQEL, es1Twin<Twin::glClipPlanex>(plane, equation), plane, data(equation, 16))

// Texture-coordinate generation.
MOX_EXT_RECORDER(glTexGenfvOES, coord, pname, cnt(params, GlTexGenParamSize(pname), 4))
MOX_EXT_RECORDER(glTexGenivOES, coord, pname, cnt(params, GlTexGenParamSize(pname), 4))
MOX_EXT_RECORDER(glTexGenxvOES, coord, pname, cnt(params, GlTexGenParamSize(pname), 4))
MOX_EXT_RECORDER(glGetTexGenfvOES, coord, pname, cnt(params, onSuccess(GlTexGenParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetTexGenivOES, coord, pname, cnt(params, onSuccess(GlTexGenParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetTexGenxvOES, coord, pname, cnt(params, onSuccess(GlTexGenParamSize(pname)), 4))
