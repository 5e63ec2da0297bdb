// The OpenGL ES 3.2, viewport-array and multiview entry functions marked rec=fwd in
// trace/gles2/gles2.api and trace/ext/ext.api: until they record, they only call the driver.
#define MOX_GLES_SELECT_gles32(...) __VA_ARGS__
#define MOX_GLES_SELECT_ext(...) __VA_ARGS__
#include "trace/gles2/ForwarderTier.h"
