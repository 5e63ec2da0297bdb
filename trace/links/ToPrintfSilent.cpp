// The recorder library runs inside applications: data-path messages must not reach
// their output, so every message is dropped here.
#include "ToPrintf.h"

void ToPrintf(SToPrintf*, const char*, ...) {}
