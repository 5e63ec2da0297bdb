// The recorders the extension list generates: the complete ones whose record is their error,
// result and arguments (rec=scalar); the family files write the rest (rec=real).
#include "trace/ext/ExtRecordCommon.h"

#define MOX_EXT_DEFINE_scalar(RET, GLNAME, PARAMS, ARGS)                                                      \
  RET Ext::_##GLNAME PARAMS {                                                                                 \
    return ExtRec::recorder<RET>(ExtRows::GLNAME, [&] { return ExtHost()->GLNAME ARGS; }, ExtRec::SNoTracking(), \
                                 [&](ExtRec::CPayload& p) { p ARGS; }) ARGS;                                  \
  }
#define MOX_EXT_DEFINE_real(RET, GLNAME, PARAMS, ARGS)

#define MOX_EXT(REC, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, ...) MOX_EXT_DEFINE_##REC(RET, GLNAME, PARAMS, ARGS)
#include "ext_rows.inc"
