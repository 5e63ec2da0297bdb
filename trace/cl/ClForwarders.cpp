// Forwarders of the Cl:: recorders marked rec=fwd in trace/cl/cl.api: they call the driver
// through the host table and record nothing; a creator's known handle is not used. Writing the
// real recorder: define it in a file of its family, then change rec=fwd to rec=real in the list;
// the entry functions stay as they are.
#include "trace/cl/ClHost.h"
#include "trace/cl/Recorders.h"

#define MOX_CL_REC_fwd(...) __VA_ARGS__
#define MOX_CL_REC_real(...)

#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, ...) \
  MOX_CL_REC_##REC(RET Cl::_##NAME RPARAMS { return ClHost()->NAME ARGS; })
#include "cl_entries.inc"
