// Expands the entry functions and the gles::execute instances of the tiers the including
// translation unit selects by defining MOX_GLES_SELECT_<tier>(...) as __VA_ARGS__; the tiers are
// split over several units because together they compile slowly.
//
// Both forms switch on the mode: profile and record call the recorder, pass-through
// calls the driver through the host table, any other value calls nothing and answers the
// fallback result.
#include "trace/core/TraceConfig.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/EntryHelpers.h"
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
// The OpenGL ES 3.2 entries are their own recorders (ForwarderTier.h until they record).
#define MOX_GLES_SELECT_gles32(...)

#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  MOX_GLES_SELECT_##TIER(MOX_GLES_ENTRY_##FORM(MOX_GLES_NS_##TIER, RET, GLNAME, ENTRY, RECORD,  \
                                               PARAMS, ARGS, RARGS, INIT, MARGS, MRARGS,        \
                                               FALLBACK))

// The entry switches itself and hands its parameters straight on.
#define MOX_GLES_ENTRY_inline(NS, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RARGS, INIT, MARGS, \
                              MRARGS, FALLBACK)                                                 \
  RET gles::ENTRY PARAMS {                                                                      \
    switch (CTraceConfig::getMode()) {                                                          \
      case CTraceConfig::kProfile:                                                              \
      case CTraceConfig::kRecord:                                                               \
        return NS::_##GLNAME RARGS;                                                             \
      case CTraceConfig::kPassThrough:                                                          \
        return PPHost()->GLNAME ARGS;                                                           \
      default:                                                                                  \
        return FALLBACK;                                                                        \
    }                                                                                           \
  }

// The entry packs its arguments, with the fallback as the initial result, and gles::execute
// switches and stores the result.
#define MOX_GLES_ENTRY_packed(NS, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RARGS, INIT, MARGS, \
                              MRARGS, FALLBACK)                                                 \
  template <>                                                                                   \
  void gles::execute<gles::RECORD>(gles::RECORD & r) {                                          \
    switch (CTraceConfig::getMode()) {                                                          \
      case CTraceConfig::kProfile:                                                              \
      case CTraceConfig::kRecord:                                                               \
        gles::detail::store(r, [&] { return NS::_##GLNAME MRARGS; });                           \
        return;                                                                                 \
      case CTraceConfig::kPassThrough:                                                          \
        gles::detail::store(r, [&] { return PPHost()->GLNAME MARGS; });                         \
        return;                                                                                 \
      default:                                                                                  \
        return;                                                                                 \
    }                                                                                           \
  }                                                                                             \
  RET gles::ENTRY PARAMS {                                                                      \
    gles::RECORD r{MOX_GLES_UNPAREN INIT};                                                      \
    gles::execute<gles::RECORD>(r);                                                             \
    return gles::detail::resultOf<RET>(r);                                                      \
  }

#define MOX_GLES_ENTRY_own(...)

#include "gles2_entries.inc"
