// The OpenCL entry functions of the optional tier and their cl::execute instances.
#define MOX_CL_SELECT_optional(...) __VA_ARGS__
#include "trace/cl/EntryTier.h"
