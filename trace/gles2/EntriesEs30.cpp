// The OpenGL ES 3.0 entry functions and their gles::execute instances.
#define MOX_GLES_SELECT_gles30(...) __VA_ARGS__
#include "trace/gles2/EntryTier.h"
