// Forwarders of the Es3:: recorders marked rec=fwd in trace/gles2/gles2.api.
#define MOX_GLES_SELECT_gles30(...) __VA_ARGS__
#include "trace/gles2/ForwarderTier.h"
