// The exported gles:: entry functions: OpenGL ES 2.0 to 3.2 and the viewport-array and multiview
// calls, the packed call records and the dispatch template gles::execute. The wrapper libraries
// bind to these functions by their symbols, so every parameter type is part of the interface;
// all of it is expanded from trace/gles2/gles2.api and trace/ext/ext.api.
#pragma once

#include <GLES3/gl32.h>
#include <GLES2/gl2ext.h>

#include "trace/core/MOXTraceCore.h"

#define MOX_GLES_UNPAREN(...) __VA_ARGS__

namespace gles {

// Sends a packed call record to the driver or to the recorder by the mode and stores the result
// in the record; one exported instance per record type.
template <class T>
void execute(T& record);

// Every entry function; for the packed form also its record (result first, then the
// parameters) and its gles::execute instance.
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  MOX_EXPORT RET ENTRY PARAMS;                                                                  \
  MOX_GLES_RECORD_##FORM(RECORD, FIELDS)
#define MOX_GLES_RECORD_inline(RECORD, FIELDS)
#define MOX_GLES_RECORD_own(RECORD, FIELDS)
#define MOX_GLES_RECORD_packed(RECORD, FIELDS) \
  struct MOX_EXPORT RECORD {                   \
    MOX_GLES_UNPAREN FIELDS                    \
  };                                           \
  template <>                                  \
  MOX_EXPORT void execute<RECORD>(RECORD & record);
#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  MOX_EXPORT RET ENTRY PARAMS;
#include "ext_entries.inc"
#undef MOX_GLES_RECORD_inline
#undef MOX_GLES_RECORD_own
#undef MOX_GLES_RECORD_packed

}  // namespace gles
