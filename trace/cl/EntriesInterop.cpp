// The OpenCL entry functions of the interop tier and their cl::execute instances.
#define MOX_CL_SELECT_interop(...) __VA_ARGS__
#include "trace/cl/EntryTier.h"
