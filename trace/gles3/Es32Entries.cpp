// The OpenGL ES 3.2 entries whose records the API list describes (the others are in
// Es32RecordOwn.cpp).
#include "trace/gles3/InlineEntry.h"

#include "gles2_entries.inc"
