// The vendor's texture-stream, ray-tracing, clear-texture and bindless-texture recorders and the
// NV fence ones that capture client memory; their scalar calls are rec=scalar rows. None keeps
// tracked state: components, groups, scene arrays, handles and fences are recorded as numbers.
#include "trace/ext/ExtRecordCommon.h"

using ExtRec::cnt;
using ExtRec::data;

namespace {

// One pixel of the format and type: the clear value is a single pixel whatever the region.
int64_t clearValueSize(GLenum format, GLenum type) { return GlImage2DSize(format, type, 1, 1, 0, 0, 0, 0, 0); }

}  // namespace

// Texture streams: the device name is written whatever recordData says, the attribute only after
// a successful query.
MOX_EXT_RECORDER(glGetTexStreamDeviceAttributeivQEL, device, pname, cnt(params, ExtRec::onSuccess(1), 4))
MOX_EXT_RESULT_RECORDER(glGetTexStreamDeviceNameQEL, ExtRec::str(reinterpret_cast<const GLchar*>(result)), device)

// Ray tracing. The two 8-byte id lists may be long: they are the only compressible blocks. The
// single query values take the caller's variable as it is after the call, failed or not.
MOX_EXT_RECORDER(glBuildComponentGroupQEL, group, mode, count, ExtRec::ccnt(components, count, 8))
MOX_EXT_RECORDER(glMergeComponentGroupsQEL, group, count, ExtRec::ccnt(groups, count, 8), mode)
MOX_EXT_RECORDER(glCreateComponentsQEL, n, cnt(components, n, 4))
MOX_EXT_RECORDER(glDeleteComponentsQEL, n, cnt(components, n, 4))
MOX_EXT_RECORDER(glGetComponentInfoivQEL, component, pname, cnt(params, 1, 4))
MOX_EXT_RECORDER(glGetComponentInfoi_vQEL, component, pname, index, cnt(params, 1, 4))
MOX_EXT_RECORDER(glGetComponentProgramStagesHandleQEL, component, count, cnt(programs, count, 4),
                 cnt(stages, count, 4))
MOX_EXT_RECORDER(glCreateComponentGroupsQEL, n, cnt(groups, n, 4))
MOX_EXT_RECORDER(glDeleteComponentGroupsQEL, n, cnt(groups, n, 4))
MOX_EXT_RECORDER(glComponentGroupExtentQEL, group, data(minimum, 3 * sizeof(GLfloat)),
                 data(maximum, 3 * sizeof(GLfloat)))
MOX_EXT_RECORDER(glGetComponentGroupExtentPrecisionQEL, data(range, 2 * sizeof(GLint)),
                 data(precision, sizeof(GLint)))
MOX_EXT_RECORDER(glGetComponentGroupExtentQEL, group, data(minimum, 3 * sizeof(GLfloat)),
                 data(maximum, 3 * sizeof(GLfloat)))
MOX_EXT_RECORDER(glGetSceneArrayInfoiQEL, scenearray, pname, index, cnt(params, 1, 4))
MOX_EXT_RECORDER(glGetProgrami_vQEL, program, pname, index, cnt(params, 1, 4))

// Clear texture.
MOX_EXT_RECORDER(glClearTexImageQEL, texture, level, format, type, cnt(data, clearValueSize(format, type), 1))
MOX_EXT_RECORDER(glClearTexSubImageQEL, texture, level, xoffset, yoffset, zoffset, width, height, depth, format, type,
                 cnt(data, clearValueSize(format, type), 1))

// Bindless textures: handle arrays, raw.
MOX_EXT_RECORDER(glUniformHandleui64vQEL, location, count, cnt(value, count, 8))
MOX_EXT_RECORDER(glProgramUniformHandleui64vQEL, program, location, count, cnt(values, count, 8))

// NV fences: the names after the call (those generated, for glGenFencesNV), with n > 0 only; the
// status only after a successful query.
MOX_EXT_RECORDER(glDeleteFencesNV, n, ExtRec::names(fences, n))
MOX_EXT_RECORDER(glGenFencesNV, n, ExtRec::names(fences, n))
MOX_EXT_RECORDER(glGetFenceivNV, fence, pname, cnt(params, ExtRec::onSuccess(1), 4))
