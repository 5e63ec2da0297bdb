/*
 * Maps a pname to the number of values its GL call moves through a pointer: a switch answers the
 * general gets, and a single comparison or a constant answers the other families. The functions
 * keep no state and do not ask the driver, so a count depends on the pname alone. A new
 * multi-valued pname needs its own case, because the fallback is 1.
 */
#include "trace/gles2/Helpers.h"

#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

#include "trace/ext/VendorExt.h"

namespace gles {

unsigned int getParameterSize(unsigned int pname) {
  switch (pname) {
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX:
    case GL_COLOR_CLEAR_VALUE:
    case GL_COLOR_WRITEMASK:
    case GL_BLEND_COLOR:
      return 4;
    case GL_DEPTH_RANGE:
    case GL_MAX_VIEWPORT_DIMS:
    case GL_VIEWPORT_BOUNDS_RANGE_OES:
    case GL_ALIASED_POINT_SIZE_RANGE:
    case GL_ALIASED_LINE_WIDTH_RANGE:
    case GL_MULTISAMPLE_LINE_WIDTH_RANGE:
      return 2;
    // Two corners of four coordinates each: 2 x 4 = 8.
    case GL_PRIMITIVE_BOUNDING_BOX:
      return 8;
    default:
      return 1;
  }
}

unsigned int getIndexedParameterSize(unsigned int pname) {
  // Only this pname is special to the indexed gets; the rest share the general table, so an
  // indexed GL_SCISSOR_BOX gives 4 and an indexed GL_DEPTH_RANGE gives 2.
  if (pname == GL_DOWNSAMPLE_SCALES_QEL) return 2;
  return getParameterSize(pname);
}

unsigned int getTexParameterSize(unsigned int pname) { return pname == GL_TEXTURE_BORDER_COLOR ? 4 : 1; }

unsigned int getSamplerParameterSize(unsigned int pname) { return pname == GL_TEXTURE_BORDER_COLOR ? 4 : 1; }

unsigned int getVertexAttribParameterSize(unsigned int pname) {
  return pname == GL_CURRENT_VERTEX_ATTRIB ? 4 : 1;
}

unsigned int getProgramParameterSize(unsigned int pname) { return pname == GL_COMPUTE_WORK_GROUP_SIZE ? 3 : 1; }

unsigned int getFramebufferAttachmentParameterSize(unsigned int pname) {
  return pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_SCALE_QEL ? 2 : 1;
}

unsigned int getProgramInterfaceParameterSize(unsigned int) { return 1; }
unsigned int getQueryObjectParameterSize(unsigned int) { return 1; }
unsigned int getActiveUniformBlockParameterSize(unsigned int) { return 1; }
unsigned int getProgramPipelineParameterSize(unsigned int) { return 1; }
unsigned int getShaderParameterSize(unsigned int) { return 1; }
unsigned int getRenderbufferParameterSize(unsigned int) { return 1; }
unsigned int getFramebufferParameterSize(unsigned int) { return 1; }
unsigned int getTexLevelParameterSize(unsigned int) { return 1; }
unsigned int getBufferParameterSize(unsigned int) { return 1; }

}  // namespace gles
