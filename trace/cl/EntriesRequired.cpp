// The OpenCL entry functions of the required tier and their cl::execute instances.
#define MOX_CL_SELECT_required(...) __VA_ARGS__
#include "trace/cl/EntryTier.h"
