// The declarations every extension translation unit sees: the OpenGL ES 2+ headers with their
// extension header, the OpenGL ES 1 extension header and the vendor's (VendorExt.h). With
// GL_GLEXT_PROTOTYPES defined before the first include, every extension function is declared.
#pragma once

#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

// The OpenGL ES 1 extension header needs one type of the OpenGL ES 1 core header, which is not
// included beside the OpenGL ES 2+ headers.
typedef khronos_int32_t GLclampx;
#include <GLES/glplatform.h>
#include <GLES/glext.h>

#include "trace/ext/VendorExt.h"
