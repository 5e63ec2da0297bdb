// Expands the entry functions and the cl::execute instances of the tiers the including
// translation unit selects by defining MOX_CL_SELECT_<tier>(...) as __VA_ARGS__.
//
// Mode 0 (pass-through) calls the driver through the host table; profile and record mode call
// the recorder, the eleven creators with a null known handle. Nothing else is added: arguments
// and results pass unchanged.
#include "trace/cl/ClHost.h"
#include "trace/cl/Entry.h"
#include "trace/cl/Recorders.h"
#include "trace/core/TraceConfig.h"

#ifndef MOX_CL_SELECT_required
#define MOX_CL_SELECT_required(...)
#endif
#ifndef MOX_CL_SELECT_optional
#define MOX_CL_SELECT_optional(...)
#endif
#ifndef MOX_CL_SELECT_interop
#define MOX_CL_SELECT_interop(...)
#endif

#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, FIELDS, INIT, \
               MARGS, MRARGS, ERR)                                                                      \
  MOX_CL_SELECT_##TIER(MOX_CL_ENTRY_##FORM(RET, NAME, ENTRY, RECORD, PARAMS, ARGS, INIT, MARGS, MRARGS))

#define MOX_CL_ENTRY_direct(RET, NAME, ENTRY, RECORD, PARAMS, ARGS, INIT, MARGS, MRARGS) \
  RET cl::ENTRY PARAMS {                                                                \
    if (CTraceConfig::getMode() == CTraceConfig::kPassThrough) return ClHost()->NAME ARGS; \
    return Cl::_##NAME ARGS;                                                            \
  }

#define MOX_CL_ENTRY_record(RET, NAME, ENTRY, RECORD, PARAMS, ARGS, INIT, MARGS, MRARGS) \
  template <>                                                                           \
  void cl::execute<cl::RECORD>(cl::RECORD & r) {                                        \
    if (CTraceConfig::getMode() == CTraceConfig::kPassThrough)                         \
      r.result = ClHost()->NAME MARGS;                                                  \
    else                                                                                \
      r.result = Cl::_##NAME MRARGS;                                                    \
  }                                                                                     \
  RET cl::ENTRY PARAMS {                                                                \
    cl::RECORD r{MOX_CL_UNPAREN INIT};                                                  \
    cl::execute<cl::RECORD>(r);                                                         \
    return r.result;                                                                    \
  }

#include "cl_entries.inc"
