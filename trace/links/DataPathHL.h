// Typed block senders: each writes a block description word and then its fields, one
// DataSendBytes per field, and stops with false at the first refusal or failed send.
// A block whose payload would not fit in 24 bits is refused before anything is written.
#pragma once

#include <cstdint>

#include "DataPath.h"

struct SMOXScopeEnables {
  uint8_t periodic;  // periodic timing events enabled
  uint8_t graphics;  // graphics timing events enabled
};

struct SCommsCPUUsage2 {
  uint32_t first;
  uint32_t second;
};

// What the performance server tells a GUI first. Null texts count as empty.
struct SCommsInitialData {
  uint8_t scopeAvailable;
  uint32_t deviceValues[6];
  const uint32_t* blocks;  // blockCount records of three u32 each
  uint32_t blockCount;
  const char* scopeText1;
  const char* scopeText2;
  const char* scopeText3;
  const char* hostText;
  const char* serverVersion;
  const char* serverBuild;
  const char* localTime;
  uint32_t localHour;
  uint32_t localMinute;
  uint32_t localSecond;
  const char* utcTime;
  uint32_t utcHour;
  uint32_t utcMinute;
  uint32_t utcSecond;
};

bool DataPathSend1uint(CDataPath& path, ERcIdentifier id, uint32_t a);
bool DataPathSend2uint(CDataPath& path, ERcIdentifier id, uint32_t a, uint32_t b);
bool DataPathSend3uint(CDataPath& path, ERcIdentifier id, uint32_t a, uint32_t b, uint32_t c);
bool DataPathSend4uint(CDataPath& path, ERcIdentifier id, uint32_t a, uint32_t b, uint32_t c,
                       uint32_t d);
bool DataPathSenduintarray(CDataPath& path, ERcIdentifier id, uint32_t n, const uint32_t* values);
bool DataPathSend1uint1String(CDataPath& path, ERcIdentifier id, uint32_t a, const char* text,
                              uint32_t len);
bool DataPathSend2uint1String(CDataPath& path, ERcIdentifier id, uint32_t a, uint32_t b,
                              const char* text, uint32_t len);
bool DataPathSend2String(CDataPath& path, ERcIdentifier id, const char* text1, uint32_t len1,
                         const char* text2, uint32_t len2);
bool DataPathSend1uintNbytes(CDataPath& path, ERcIdentifier id, uint32_t a, const char* bytes,
                             uint32_t len);
bool DataPathSendSettingsMOXScope(CDataPath& path, const SMOXScopeEnables& enables);
bool DataPathSendClockTransform(CDataPath& path, uint64_t a, uint64_t b, uint32_t c);
bool DataPathSendCPUTime(CDataPath& path, uint32_t a);
bool DataPathSendCPUUsage2(CDataPath& path, const SCommsCPUUsage2& total,
                           const SCommsCPUUsage2* perCpu, uint32_t n, uint32_t x, uint32_t y);
bool DataPathSendInitialData(CDataPath& path, const SCommsInitialData& data);
