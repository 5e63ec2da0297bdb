// The exported cl:: entry functions, one per traced OpenCL function, the call records of those
// with two or more parameters and the dispatch template cl::execute. The wrapper library binds
// to these functions by their symbols, so every parameter type is part of the interface; all of
// it is expanded from trace/cl/cl.api.
#pragma once

#include "trace/cl/ClApi.h"
#include "trace/core/MOXTraceCore.h"

namespace cl {

// Sends a call record to the driver or to the recorder by the mode and stores the result in the
// record; one exported weak instance per record type.
template <class T>
void execute(T& record);

// Every entry function; for the record form also its record (result first, then the
// parameters) and its cl::execute instance.
#define MOX_CL(TIER, FORM, REC, ID, RET, NAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, FIELDS, INIT, \
               MARGS, MRARGS, ERR)                                                                      \
  MOX_EXPORT RET ENTRY PARAMS;                                                                          \
  MOX_CL_RECORD_##FORM(RECORD, FIELDS)
#define MOX_CL_RECORD_direct(RECORD, FIELDS)
#define MOX_CL_RECORD_record(RECORD, FIELDS) \
  struct MOX_EXPORT RECORD {                 \
    MOX_CL_UNPAREN FIELDS                    \
  };                                         \
  template <>                                \
  MOX_EXPORT __attribute__((weak)) void execute<RECORD>(RECORD & record);
#include "cl_entries.inc"
#undef MOX_CL_RECORD_direct
#undef MOX_CL_RECORD_record

}  // namespace cl
