#include "ClHelpers.h"

// The OpenCL layer is not built yet; there are no platforms to describe.
void RecordInitialCLData() {}
