#include "TraceRecordManager.h"

#include "TraceConfig.h"

CTraceRecordManager* CTraceRecordManager::Instance() {
  static CTraceRecordManager s_instance;
  return &s_instance;
}

bool CTraceRecordManager::WriteFileHeader() { return true; }
bool CTraceRecordManager::WriteFileFooter(unsigned long) { return true; }
void CTraceRecordManager::TraceClose(bool all) {
  CTraceConfig::closeTraceFile();
  if (all) CTraceConfig::close();
}
void CTraceRecordManager::saveState() {}
void CTraceRecordManager::saveThreadState() {}
