// Expands the generated forwarders of the tiers the including translation unit selects by
// defining MOX_GLES_SELECT_<tier>(...) as __VA_ARGS__: every recorder (and, for OpenGL ES 3.2
// and the viewport-array and multiview calls, every entry function) marked rec=fwd in its list.
// Writing the real one: define it in a file of its family, then change rec=fwd to rec=real in
// trace/gles2/gles2.api (or trace/ext/ext.api); the entry functions stay as they are.
#include "trace/core/TraceConfig.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Forwarder.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/Recorders.h"

#ifndef MOX_GLES_SELECT_gles20
#define MOX_GLES_SELECT_gles20(...)
#endif
#ifndef MOX_GLES_SELECT_gles30
#define MOX_GLES_SELECT_gles30(...)
#endif
#ifndef MOX_GLES_SELECT_gles31
#define MOX_GLES_SELECT_gles31(...)
#endif
#ifndef MOX_GLES_SELECT_gles32
#define MOX_GLES_SELECT_gles32(...)
#endif
#ifndef MOX_GLES_SELECT_ext
#define MOX_GLES_SELECT_ext(...)
#endif

#define MOX_GLES_REC_fwd(...) __VA_ARGS__
#define MOX_GLES_REC_real(...)

// The driver tables of the entries that record themselves.
#define MOX_GLES_HOST_gles32 PPHost
#define MOX_GLES_HOST_ext ExtHost

#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  MOX_GLES_SELECT_##TIER(MOX_GLES_REC_##REC(MOX_GLES_FWD_##FORM(                                \
      TIER, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, RPARAMS, FALLBACK)))

// A recorder: the driver's result, any trailing parameter ignored.
#define MOX_GLES_FWD_inline(TIER, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, RPARAMS, FALLBACK) \
  RET MOX_GLES_NS_##TIER::_##GLNAME RPARAMS {                                              \
    return gles::fwd::forward<ID>([&] { return PPHost()->GLNAME ARGS; });                   \
  }
#define MOX_GLES_FWD_packed MOX_GLES_FWD_inline

// An entry function that will record its own call: the mode switch of the entries, with the
// forwarder in place of the recording.
#define MOX_GLES_FWD_own(TIER, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, RPARAMS, FALLBACK)     \
  RET gles::ENTRY PARAMS {                                                                 \
    switch (CTraceConfig::getMode()) {                                                     \
      case CTraceConfig::kProfile:                                                         \
      case CTraceConfig::kRecord:                                                          \
        return gles::fwd::forward<ID>([&] { return MOX_GLES_HOST_##TIER()->GLNAME ARGS; }); \
      case CTraceConfig::kPassThrough:                                                     \
        return MOX_GLES_HOST_##TIER()->GLNAME ARGS;                                        \
      default:                                                                             \
        return FALLBACK;                                                                   \
    }                                                                                      \
  }

#include "gles2_entries.inc"
#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  MOX_GLES_SELECT_##TIER(MOX_GLES_REC_##REC(MOX_GLES_FWD_##FORM(                                \
      TIER, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, RPARAMS, FALLBACK)))
#include "ext_entries.inc"
