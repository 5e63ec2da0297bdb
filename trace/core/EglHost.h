/*
 * Extends SHostLib with a static scoped pointer to one shared instance.
 */
#pragma once

#include "HostLib.h"
#include "TraceScopedPtr.h"

struct SEglHost : SHostLib {
  static TraceScopedPtr<SEglHost> s_pInstance;
};
