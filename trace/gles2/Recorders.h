// The recorders the gles:: entry functions call in profile and record mode: Es2:: for OpenGL ES
// 2.0, Es3:: for 3.0 and Es31:: for 3.1, each named _gl<Name> with the GL function's parameters
// (and, for six of them, one trailing parameter) and its result. Declared from
// trace/gles2/gles2.api so that a hand-written recorder is checked against the entry that calls
// it; those marked rec=fwd there are still forwarders (trace/gles2/ForwarderTier.h).
#pragma once

#include <GLES3/gl32.h>

#define MOX_GLES_NS_gles20 Es2
#define MOX_GLES_NS_gles30 Es3
#define MOX_GLES_NS_gles31 Es31

#define MOX_GLES(TIER, FORM, REC, ID, RET, GLNAME, ENTRY, RECORD, PARAMS, ARGS, RPARAMS, RARGS, \
                 FIELDS, INIT, MARGS, MRARGS, FALLBACK)                                         \
  MOX_GLES_DECLARE_##FORM(MOX_GLES_NS_##TIER, RET, GLNAME, RPARAMS)
#define MOX_GLES_DECLARE_inline(NS, RET, GLNAME, RPARAMS) \
  namespace NS {                                          \
  RET _##GLNAME RPARAMS;                                  \
  }
#define MOX_GLES_DECLARE_packed MOX_GLES_DECLARE_inline
#define MOX_GLES_DECLARE_own(NS, RET, GLNAME, RPARAMS)
#include "gles2_entries.inc"
#undef MOX_GLES_DECLARE_inline
#undef MOX_GLES_DECLARE_packed
#undef MOX_GLES_DECLARE_own
