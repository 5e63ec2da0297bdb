/*
 * Builds the typed messages of a link as blocks: a description word with identifier and payload
 * size, then the payload fields in a fixed order. Each sender works out its size first and checks
 * its array pointers before the description goes out, so a refused argument leaves nothing on the
 * path. The writes are chained and stop at the first failure, which can leave a block incomplete.
 * Nothing here flushes; that is left to the caller.
 */
#include "DataPathHL.h"

#include <cstring>

namespace {

// Payload sizes are summed in 64 bits so that no wrap-around can make an oversized
// payload look small.
bool sendDescription(CDataPath& path, ERcIdentifier id, uint64_t info) {
  // Tested before the narrowing cast, which would turn a size of 0x100000004 into 4.
  if (info > kDataPathMaxInfo) return false;
  return DataPathSendBlockDescription(path, id, static_cast<uint32_t>(info));
}

bool sendU32(CDataPath& path, uint32_t value) {
  return path.DataSendBytes(reinterpret_cast<const char*>(&value), sizeof value);
}

bool sendU64(CDataPath& path, uint64_t value) {
  return path.DataSendBytes(reinterpret_cast<const char*>(&value), sizeof value);
}

// The cast loses nothing because callers send the description first, and that fails for any
// payload above 24 bits.
bool sendRaw(CDataPath& path, const void* bytes, uint64_t len) {
  return path.DataSendBytes(static_cast<const char*>(bytes), static_cast<uint32_t>(len));
}

// A null pointer is only acceptable for an empty run of bytes.
bool usable(const void* p, uint64_t len) { return p != nullptr || len == 0; }

// The scan stops one past the largest info value, so an overlong text still yields a length that
// makes sendDescription refuse the block. Null counts as empty.
uint32_t textLength(const char* text) {
  return text ? static_cast<uint32_t>(strnlen(text, kDataPathMaxInfo + 1)) : 0;
}

}  // namespace

bool DataPathSend1uint(CDataPath& path, ERcIdentifier id, uint32_t a) {
  return sendDescription(path, id, 4) && sendU32(path, a);
}

bool DataPathSend2uint(CDataPath& path, ERcIdentifier id, uint32_t a, uint32_t b) {
  return sendDescription(path, id, 8) && sendU32(path, a) && sendU32(path, b);
}

bool DataPathSend3uint(CDataPath& path, ERcIdentifier id, uint32_t a, uint32_t b, uint32_t c) {
  return sendDescription(path, id, 12) && sendU32(path, a) && sendU32(path, b) && sendU32(path, c);
}

bool DataPathSend4uint(CDataPath& path, ERcIdentifier id, uint32_t a, uint32_t b, uint32_t c,
                       uint32_t d) {
  return sendDescription(path, id, 16) && sendU32(path, a) && sendU32(path, b) &&
         sendU32(path, c) && sendU32(path, d);
}

bool DataPathSenduintarray(CDataPath& path, ERcIdentifier id, uint32_t n, const uint32_t* values) {
  const uint64_t bytes = uint64_t{n} * 4;
  if (!usable(values, bytes)) return false;
  // The element count travels ahead of the values and is part of the size: 3 values give 12 + 4 =
  // 16.
  return sendDescription(path, id, bytes + 4) && sendU32(path, n) && sendRaw(path, values, bytes);
}

bool DataPathSend1uint1String(CDataPath& path, ERcIdentifier id, uint32_t a, const char* text,
                              uint32_t len) {
  if (!usable(text, len)) return false;
  return sendDescription(path, id, uint64_t{len} + 8) && sendU32(path, a) && sendU32(path, len) &&
         sendRaw(path, text, len);
}

bool DataPathSend2uint1String(CDataPath& path, ERcIdentifier id, uint32_t a, uint32_t b,
                              const char* text, uint32_t len) {
  if (!usable(text, len)) return false;
  return sendDescription(path, id, uint64_t{len} + 12) && sendU32(path, a) && sendU32(path, b) &&
         sendU32(path, len) && sendRaw(path, text, len);
}

bool DataPathSend2String(CDataPath& path, ERcIdentifier id, const char* text1, uint32_t len1,
                         const char* text2, uint32_t len2) {
  if (!usable(text1, len1) || !usable(text2, len2)) return false;
  // The 8 covers the two length words, each sent just before its text; lengths 5 and 3 give 16. No
  // terminator is added.
  return sendDescription(path, id, uint64_t{len1} + len2 + 8) && sendU32(path, len1) &&
         sendRaw(path, text1, len1) && sendU32(path, len2) && sendRaw(path, text2, len2);
}

bool DataPathSend1uintNbytes(CDataPath& path, ERcIdentifier id, uint32_t a, const char* bytes,
                             uint32_t len) {
  if (!usable(bytes, len)) return false;
  // Unlike the string forms, no length word is sent, so the receiver has to take it from the
  // description as info minus 4.
  return sendDescription(path, id, uint64_t{len} + 4) && sendU32(path, a) &&
         sendRaw(path, bytes, len);
}

bool DataPathSendSettingsMOXScope(CDataPath& path, const SMOXScopeEnables& enables) {
  // The flags travel in the info field itself and no payload follows. Any nonzero graphics value
  // becomes 2, while periodic is merged unchanged: periodic 1 with graphics 5 gives 3.
  const uint32_t info = enables.periodic | (enables.graphics != 0 ? 2u : 0u);
  return sendDescription(path, eRcScopeSettings, info);
}

bool DataPathSendClockTransform(CDataPath& path, uint64_t a, uint64_t b, uint32_t c) {
  // Sent field by field, so the payload is 8 + 8 + 4 = 20 bytes with no padding.
  return sendDescription(path, eRcClockTransform, 20) && sendU64(path, a) && sendU64(path, b) &&
         sendU32(path, c);
}

bool DataPathSendCPUTime(CDataPath& path, uint32_t a) {
  return sendDescription(path, eRcCPUTime, 4) && sendU32(path, a);
}

bool DataPathSendCPUUsage2(CDataPath& path, const SCommsCPUUsage2& total,
                           const SCommsCPUUsage2* perCpu, uint32_t n, uint32_t x, uint32_t y) {
  static_assert(sizeof(SCommsCPUUsage2) == 8, "per-CPU entries go out as one run of pairs");
  const uint64_t bytes = uint64_t{n} * 8;
  if (!usable(perCpu, bytes)) return false;
  // The 16 covers the total pair and the trailing x and y. The entry count is not sent but follows
  // from the size: 4 entries give 48, and (48 - 16) / 8 is 4 again.
  return sendDescription(path, eRcCPUUsage, bytes + 16) && sendU32(path, total.first) &&
         sendU32(path, total.second) && sendRaw(path, perCpu, bytes) && sendU32(path, x) &&
         sendU32(path, y);
}

bool DataPathSendInitialData(CDataPath& path, const SCommsInitialData& data) {
  const char* texts[8] = {data.scopeText1,    data.scopeText2,  data.scopeText3,
                          data.hostText,      data.serverVersion, data.serverBuild,
                          data.localTime,     data.utcTime};
  uint32_t lengths[8];
  const uint64_t blockBytes = uint64_t{data.blockCount} * 12;
  if (!usable(data.blocks, blockBytes)) return false;
  // 88 is the 14 head words plus the 8 text lengths, 22 words of 4 bytes. With 2 blocks of 12
  // bytes and 30 bytes of text the size is 142. A word added to the head must be added here too.
  uint64_t info = 88 + blockBytes;
  for (int i = 0; i < 8; ++i) {
    lengths[i] = textLength(texts[i]);
    info += lengths[i];
  }
  if (!sendDescription(path, eRcInitialData, info)) return false;
  const uint32_t head[14] = {data.scopeAvailable, data.deviceValues[0], data.deviceValues[1],
                             data.deviceValues[2], data.deviceValues[3], data.deviceValues[4],
                             data.deviceValues[5], data.blockCount,     data.localHour,
                             data.localMinute,     data.localSecond,    data.utcHour,
                             data.utcMinute,       data.utcSecond};
  for (uint32_t v : head)
    if (!sendU32(path, v)) return false;
  // All eight lengths precede the blocks and texts, because the texts follow one another without
  // separators and can only be split by these values, in the same order.
  for (uint32_t len : lengths)
    if (!sendU32(path, len)) return false;
  if (!sendRaw(path, data.blocks, blockBytes)) return false;
  for (int i = 0; i < 8; ++i)
    if (!sendRaw(path, texts[i], lengths[i])) return false;
  return true;
}
