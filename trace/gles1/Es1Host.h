#pragma once

#include "trace/core/HostLib.h"
#include "trace/core/TraceScopedPtr.h"

struct SEs1Host : SHostLib {};
extern TraceScopedPtr<SEs1Host> g_pEs1Host;
