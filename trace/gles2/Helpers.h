// Parameter-count helpers of the gles:: layer: how many values a glGet or parameter call reads
// or writes through its pointer for a pname. Pure functions; every pname not listed gives 1.
#pragma once

#include "trace/core/MOXTraceCore.h"

namespace gles {

// glGetBooleanv, glGetIntegerv, glGetFloatv, glGetInteger64v.
MOX_EXPORT unsigned int getParameterSize(unsigned int pname);
// glGetInteger64i_v, glGetBooleani_v, glGetFloati_vOES.
MOX_EXPORT unsigned int getIndexedParameterSize(unsigned int pname);
// glTexParameter*v, glGetTexParameter*v and their Iiv and Iuiv forms.
MOX_EXPORT unsigned int getTexParameterSize(unsigned int pname);
// glSamplerParameter*v, glGetSamplerParameter*v and their Iiv and Iuiv forms.
MOX_EXPORT unsigned int getSamplerParameterSize(unsigned int pname);
// glGetVertexAttribfv/iv.
MOX_EXPORT unsigned int getVertexAttribParameterSize(unsigned int pname);
// glGetProgramiv.
MOX_EXPORT unsigned int getProgramParameterSize(unsigned int pname);
// glGetFramebufferAttachmentParameteriv.
MOX_EXPORT unsigned int getFramebufferAttachmentParameterSize(unsigned int pname);
// The families below have only single-valued pnames.
MOX_EXPORT unsigned int getProgramInterfaceParameterSize(unsigned int pname);
MOX_EXPORT unsigned int getQueryObjectParameterSize(unsigned int pname);
MOX_EXPORT unsigned int getActiveUniformBlockParameterSize(unsigned int pname);
MOX_EXPORT unsigned int getProgramPipelineParameterSize(unsigned int pname);
MOX_EXPORT unsigned int getShaderParameterSize(unsigned int pname);
MOX_EXPORT unsigned int getRenderbufferParameterSize(unsigned int pname);
MOX_EXPORT unsigned int getFramebufferParameterSize(unsigned int pname);
MOX_EXPORT unsigned int getTexLevelParameterSize(unsigned int pname);
MOX_EXPORT unsigned int getBufferParameterSize(unsigned int pname);

}  // namespace gles
