// The OpenGL ES 1 entry functions: in pass-through the driver's function of the same name,
// otherwise (profile and record mode alike) the recorder of the same name.
#include "trace/gles1/Es1Entry.h"

#include "trace/core/TraceConfig.h"
#include "trace/gles1/Es1Host.h"

#define MOX_ES1(ID, FORM, REC, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT) \
  RET Es1Entry::_##GLNAME PARAMS {                                           \
    if (CTraceConfig::isPassThroughEnabled()) return Es1Host()->GLNAME ARGS; \
    return Es1::_##GLNAME ARGS;                                              \
  }
#include "gles1_entries.inc"
