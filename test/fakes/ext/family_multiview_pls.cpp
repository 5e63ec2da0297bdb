// Answers of the multiview draw-buffer and pixel-local-storage stand-ins: the indexed integer
// query writes exactly one GLint, as the extension defines it, and the storage size is fixed.
#define GL_GLEXT_PROTOTYPES 1
#include "FakeExtInternal.h"
#include "trace/ext/ExtHeaders.h"

namespace {

// The colour attachment a multiview draw buffer of that index reads from.
void GL_APIENTRY getIntegeriv(GLenum, GLuint index, GLint* data) {
  if (data) *data = static_cast<GLint>(0x8CE0 + index);  // GL_COLOR_ATTACHMENT0 + index
}

GLsizei GL_APIENTRY pixelLocalStorageSize(GLuint) { return 16; }

}  // namespace

MOX_FAKE_BEHAVIOUR(glGetIntegeri_vEXT, getIntegeriv);
MOX_FAKE_BEHAVIOUR(glGetFramebufferPixelLocalStorageSizeEXT, pixelLocalStorageSize);
