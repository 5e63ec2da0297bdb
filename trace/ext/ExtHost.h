#pragma once

#include "trace/core/TraceScopedPtr.h"

struct SExtHost {
  static TraceScopedPtr<SExtHost> s_pInstance;
};
