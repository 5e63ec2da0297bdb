// The translated-source stand-in: every shader's translation is the fixed text of
// FakeTranslatedSource.h, written as the call defines (at most bufSize - 1 characters and a NUL,
// the length without it). A failing call never gets here and leaves the buffer alone.
#define GL_GLEXT_PROTOTYPES 1
#include <cstring>

#include "FakeExtInternal.h"
#include "FakeTranslatedSource.h"
#include "trace/ext/ExtHeaders.h"

namespace {

void GL_APIENTRY translatedSource(GLuint, GLsizei bufSize, GLsizei* length, GLchar* source) {
  GLsizei n = 0;
  if (source && bufSize > 0) {
    n = bufSize - 1 < fakeext::kTranslatedSourceLength ? bufSize - 1 : fakeext::kTranslatedSourceLength;
    std::memcpy(source, fakeext::kTranslatedSource, static_cast<size_t>(n));
    source[n] = '\0';
  }
  if (length) *length = n;
}

}  // namespace

MOX_FAKE_BEHAVIOUR(glGetTranslatedShaderSourceANGLE, translatedSource);
