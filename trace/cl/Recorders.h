// The recorders the cl:: entry functions call in profile and record mode: Cl::_cl<Name> with
// the OpenCL function's parameters (and, for the eleven OpenCL 1.0 and 1.1 object creators, the
// created object's known handle) and its result. Declared from trace/cl/cl.api so that a
// hand-written recorder is checked against the entry that calls it; those marked rec=fwd there
// are still forwarders (trace/cl/ClForwarders.cpp).
#pragma once

#include "trace/cl/ClApi.h"

namespace Cl {
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, ...) RET _##NAME RPARAMS;
#include "cl_entries.inc"
}  // namespace Cl
