// Trace writer (interim: the header, footer and snapshot writers arrive with the trace writer).
#pragma once

#include "MOXTraceCore.h"

class MOX_EXPORT CTraceRecordManager {
 public:
  static CTraceRecordManager* Instance();
  bool WriteFileHeader();
  bool WriteFileFooter(unsigned long value);
  void TraceClose(bool all);
  void saveState();
  void saveThreadState();
};
