#pragma once

#include "trace/core/HostLib.h"
#include "trace/core/TraceScopedPtr.h"

struct GLESPPHost : SHostLib {};
extern TraceScopedPtr<GLESPPHost> g_pGLESPPHost;
