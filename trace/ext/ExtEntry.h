// The exported ext:: entry functions: one per OpenGL ES extension function of the extension list
// (trace/ext/ext.api), named after the GL function without "gl" and typed as the list declares it.
// The wrapper libraries bind to them by their symbols. Each asks the mode: pass-through calls the
// driver through ExtHost(), every other mode the recorder Ext::_gl<Name>.
#pragma once

#include "trace/core/MOXTraceCore.h"
#include "trace/ext/ExtHeaders.h"

namespace ext {

#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, PARAMS, ...) MOX_EXPORT RET ENTRY PARAMS;
#include "ext_rows.inc"

}  // namespace ext
