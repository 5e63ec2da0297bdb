// The ext:: entry functions, expanded from the extension list. Pass-through costs one mode
// query, one ExtHost() call and one indirect call; every other mode hands the call to the
// recorder unchanged.
#include "trace/ext/ExtEntry.h"

#include "trace/core/TraceConfig.h"
#include "trace/ext/ExtHost.h"
#include "trace/ext/ExtRecord.h"

#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, ...)      \
  RET ext::ENTRY PARAMS {                                           \
    if (CTraceConfig::getMode() == CTraceConfig::kPassThrough) return ExtHost()->GLNAME ARGS; \
    return Ext::_##GLNAME ARGS;                                      \
  }
#include "ext_rows.inc"

#define MOX_EXT(...) +1
static_assert(0
#include "ext_rows.inc"
                  == 328,
              "one entry function per extension function");
