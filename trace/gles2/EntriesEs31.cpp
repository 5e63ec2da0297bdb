// The OpenGL ES 3.1 entry functions and their gles::execute instances.
#define MOX_GLES_SELECT_gles31(...) __VA_ARGS__
#include "trace/gles2/EntryTier.h"
