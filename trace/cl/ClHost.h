// The OpenCL host table (its entries arrive with the OpenCL layer).
#pragma once

#include "trace/core/HostLib.h"
#include "trace/core/TraceScopedPtr.h"

struct SClHost : SHostLib {};
extern TraceScopedPtr<SClHost> g_pClHost;
