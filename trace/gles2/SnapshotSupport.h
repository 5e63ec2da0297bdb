// What the OpenGL ES 2+ snapshot writers share: which driver context this thread reaches.
#pragma once

namespace egl {
class Context;
}

namespace Es2Snap {

// The EGL context current on the calling thread (the model's), or null.
egl::Context* threadContext();
// Whether the calling thread has an OpenGL ES 2+ context current, whose errors PPHost() reads.
bool threadHasEs2Driver();

}  // namespace Es2Snap
