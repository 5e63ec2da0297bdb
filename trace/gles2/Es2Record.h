// Recorders of the OpenGL ES 2.0 calls: one per function, named after it with a leading
// underscore, reached from the gles:: entry functions in profile and record mode and from the
// state snapshot.
#pragma once

#include <GLES2/gl2.h>

namespace Es2 {

void _glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);

}  // namespace Es2
