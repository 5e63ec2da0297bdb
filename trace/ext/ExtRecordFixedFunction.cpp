// The OpenGL ES 1 fixed-function extensions whose records carry client arrays: draw texture,
// fixed point, single precision, the vendor's user clip planes and texture-coordinate
// generation. Their scalar-only functions are rec=scalar rows of the extension list.
//
// Setter arrays count their values from pname whether or not the driver was called; getter
// arrays count them only after a successful call (onSuccess), so a failed query, or one recorded
// without host calls, carries no values.
#include "trace/ext/ExtRecordCommon.h"

using ExtRec::cnt;
using ExtRec::data;
using ExtRec::onSuccess;

// Draw texture: the five coordinates (GLshort: 2 bytes each).
MOX_EXT_RECORDER(glDrawTexsvOES, data(coords, 5 * sizeof(GLshort)))
MOX_EXT_RECORDER(glDrawTexivOES, data(coords, 5 * sizeof(GLint)))
MOX_EXT_RECORDER(glDrawTexxvOES, data(coords, 5 * sizeof(GLfixed)))
MOX_EXT_RECORDER(glDrawTexfvOES, data(coords, 5 * sizeof(GLfloat)))

// Fixed point: a plane is four values, a matrix sixteen.
MOX_EXT_RECORDER(glClipPlanexOES, plane, data(equation, 16))
MOX_EXT_RECORDER(glLoadMatrixxOES, data(m, 64))
MOX_EXT_RECORDER(glMultMatrixxOES, data(m, 64))
MOX_EXT_RECORDER(glFogxvOES, pname, cnt(param, GlFogParamSize(pname), 4))
MOX_EXT_RECORDER(glLightModelxvOES, pname, cnt(param, GlLightModelParamSize(pname), 4))
MOX_EXT_RECORDER(glLightxvOES, light, pname, cnt(params, GlLightParamSize(pname), 4))
MOX_EXT_RECORDER(glMaterialxvOES, face, pname, cnt(param, GlMaterialParamSize(pname), 4))
MOX_EXT_RECORDER(glPointParameterxvOES, pname, cnt(params, GlPointParamSize(pname), 4))
MOX_EXT_RECORDER(glTexEnvxvOES, target, pname, cnt(params, GlTexEnvParamSize(pname), 4))
// One plane of 16 bytes once the driver filled it, so the returned plane reaches the trace.
MOX_EXT_RECORDER(glGetClipPlanexOES, plane, cnt(equation, onSuccess(1), 16))
MOX_EXT_RECORDER(glGetFixedvOES, pname, cnt(params, onSuccess(GlStateSize(pname)), 4))
MOX_EXT_RECORDER(glGetLightxvOES, light, pname, cnt(params, onSuccess(GlLightParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetMaterialxvOES, face, pname, cnt(params, onSuccess(GlMaterialParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetTexEnvxvOES, target, pname, cnt(params, onSuccess(GlTexEnvParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetTexParameterxvOES, target, pname, cnt(params, onSuccess(GlTexParamSize(pname)), 4))

// Single precision (glClipPlanefOES keeps its pointer-only record) and the user clip planes.
MOX_EXT_RECORDER(glGetClipPlanefOES, plane, cnt(equation, onSuccess(1), 16))
MOX_EXT_RECORDER(glClipPlanefQEL, plane, data(equation, 16))
MOX_EXT_RECORDER(glClipPlanexQEL, plane, data(equation, 16))

// Texture-coordinate generation.
MOX_EXT_RECORDER(glTexGenfvOES, coord, pname, cnt(params, GlTexGenParamSize(pname), 4))
MOX_EXT_RECORDER(glTexGenivOES, coord, pname, cnt(params, GlTexGenParamSize(pname), 4))
MOX_EXT_RECORDER(glTexGenxvOES, coord, pname, cnt(params, GlTexGenParamSize(pname), 4))
MOX_EXT_RECORDER(glGetTexGenfvOES, coord, pname, cnt(params, onSuccess(GlTexGenParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetTexGenivOES, coord, pname, cnt(params, onSuccess(GlTexGenParamSize(pname)), 4))
MOX_EXT_RECORDER(glGetTexGenxvOES, coord, pname, cnt(params, onSuccess(GlTexGenParamSize(pname)), 4))
