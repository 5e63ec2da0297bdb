// Forwarders of the Es31:: recorders marked rec=fwd in trace/gles2/gles2.api.
#define MOX_GLES_SELECT_gles31(...) __VA_ARGS__
#include "trace/gles2/ForwarderTier.h"
