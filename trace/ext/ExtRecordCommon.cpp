/*
 * Turns the items of a payload row into the bytes of one call record. Each put overload writes the
 * item's pointer value, then uses present, resolve and fits to decide whether a size and a data
 * block follow. Blocks are read only at commit, so padded copies are kept in m_copies until then.
 */
#include "trace/ext/ExtRecordCommon.h"

#include "trace/core/MOXTraceCore.h"

namespace ExtRec {

int64_t CPayload::resolve(const SCount& count, const void* p) const {
  const bool ok = m_capture.succeeded;
  const GLchar* text = static_cast<const GLchar*>(count.source);
  switch (count.kind) {
    case SCount::EKind::kValue:
      return count.value > 0 ? count.value : 0;
    // After a failed call the output array may never have been written, so nothing is counted.
    case SCount::EKind::kOnSuccess:
      return ok && p && count.value > 0 ? count.value : 0;
    case SCount::EKind::kReturned: {
      // What the driver reports is kept within what the caller's array holds.
      if (!ok || !p || !count.source || count.value <= 0) return 0;
      const int64_t n = *static_cast<const GLint*>(count.source);
      // With a capacity of 4, a reported 9 counts 4 and a reported -1 counts 0.
      return n < 0 ? 0 : (n > count.value ? count.value : n);
    }
    case SCount::EKind::kTextIn:
      if (!text) return 0;
      // Length 0 is an empty text here: "abc" with length 0 counts 0, but 3 under kTextInPositive.
      return count.value >= 0 ? count.value : static_cast<int64_t>(strlen(text));
    case SCount::EKind::kTextInPositive:
      if (!text) return 0;
      return count.value > 0 ? count.value : static_cast<int64_t>(strlen(text));
    case SCount::EKind::kTextOut:
      return Es2Rec::returnedTextLength(ok, text, count.value);
    case SCount::EKind::kTextWithin:
      // The stored length is read only after success; otherwise the bound is 0.
      return Es2Rec::returnedTextLength(ok, text, ok && count.length ? *count.length : 0);
  }
  return 0;
}

bool CPayload::present(SWhen when) const {
  switch (when.kind) {
    case SWhen::EKind::kAlways:
      return true;
    case SWhen::EKind::kRecordData:
      return m_capture.recordData;
    case SWhen::EKind::kRecordDataAnd:
      return m_capture.recordData && when.condition;
  }
  return false;
}

bool CPayload::fits(int64_t n, uint64_t elementSize, uint32_t& bytes) const {
  bytes = 0;
  if (n == 0 || elementSize == 0) return true;
  // Dividing the limit avoids a product that could wrap. For 16-byte elements the largest accepted
  // n is 268435455; one more is refused. Zero sizes have returned above, so the divisor is never
  // 0.
  if (n < 0 || static_cast<uint64_t>(n) > UINT32_MAX / elementSize) {
    MoxWarning("Unable to record the data of %s: a block of %lld x %llu bytes does not fit a record", m_capture.name,
               static_cast<long long>(n), static_cast<unsigned long long>(elementSize));
    return false;
  }
  bytes = static_cast<uint32_t>(static_cast<uint64_t>(n) * elementSize);
  return true;
}

bool CPayload::pixelBufferBound(EPixelBuffer buffer) const {
  // Returns before the driver is asked, because a context below API 3 may answer this query with
  // GL_INVALID_ENUM.
  if (buffer == EPixelBuffer::kNone || m_capture.api < 3) return false;
  GLint bound = 0;
  PPHost()->glGetIntegerv(buffer == EPixelBuffer::kUnpack ? GL_PIXEL_UNPACK_BUFFER_BINDING : GL_PIXEL_PACK_BUFFER_BINDING,
                          &bound);
  return bound != 0;
}

void CPayload::put(const SData& item) {
  m_record.value(item.p);
  uint32_t bytes = 0;
  // No size is written for this kind of item, so a reader has to derive it from the call's other
  // values. The size is checked after presence, so an absent block logs no warning.
  if (!item.p || !present(item.when) || !fits(item.bytes, 1, bytes) || bytes == 0) return;
  m_record.block().AppendData(bytes, item.p, item.compress);
}

void CPayload::put(const SCnt& item) {
  if (!present(item.when)) {
    m_record.value(item.p);
    return;
  }
  int64_t n = item.p ? resolve(item.count, item.p) : 0;
  uint32_t bytes = 0;
  // A count that does not fit becomes 0, but the item is still written, which keeps the later
  // items in place.
  if (!fits(n, item.elementSize, bytes)) n = 0;
  Es2Rec::writeDataReference(m_record, item.p, static_cast<uint64_t>(n), item.elementSize, item.compress);
}

void CPayload::put(const SCntRead& item) {
  const SCnt& c = item.cnt;
  const int64_t n = c.p && present(c.when) ? resolve(c.count, c.p) : 0;
  const uint32_t bytes = n > 0 && c.elementSize && static_cast<uint64_t>(n) <= UINT32_MAX / c.elementSize
                             ? static_cast<uint32_t>(n) * c.elementSize
                             : 0;
  // Nothing to pad: the plain form handles absent, empty and oversized items, including the
  // warning. Otherwise, 3 elements of 4 bytes with 8 readable become 8 copied bytes and 4 zeros.
  if (bytes == 0 || item.readable >= bytes) return put(c);
  // Never read past what the call wrote: copy that much, zeros after it.
  const void* from = m_copies.emplace_back(c.p, bytes, item.readable > 0 ? item.readable : 0, UINT32_MAX).data();
  m_record.value(c.p);
  m_record.value(static_cast<uint32_t>(n));
  m_record.block().AppendData(bytes, from, c.compress);
}

void CPayload::put(const SNames& item) { Es2Rec::writeNameList(m_record, m_capture.recordData, item.n, item.names); }

void CPayload::put(const SStr& item) {
  m_record.value(item.s);
  if (!present(item.when)) return;
  uint32_t bytes = 0;
  // The length is written even when it is 0, for a null or empty text, so the layout depends only
  // on `when`.
  if (!fits(item.s ? resolve(item.length, item.s) : 0, 1, bytes)) bytes = 0;
  m_record.value(bytes);
  if (bytes) m_record.block().AppendData(bytes, item.s, false);
}

void CPayload::put(const SImage& item) {
  m_record.value(item.p);
  if (!present(item.when)) return;
  uint32_t bytes = 0;
  const void* from = nullptr;
  // The buffer binding is tested before the pointer is used as an address. Every failed test
  // leaves bytes at 0, and that 0 is still recorded as the size.
  if (item.p && !pixelBufferBound(item.buffer) && fits(item.blockSize, 1, bytes) && bytes) {
    if (item.readSize >= item.blockSize) {
      from = item.p;
    } else {
      // The call touches fewer bytes than the block holds: copy those, zeros after them.
      from = m_copies.emplace_back(item.p, item.blockSize, item.readSize > 0 ? item.readSize : 0, UINT32_MAX).data();
      // Without a copy there is no block to append, so the size must say 0 too.
      if (!from) bytes = 0;
    }
  }
  m_record.value(bytes);
  if (bytes) m_record.block().AppendData(bytes, from, item.compress);
}

}  // namespace ExtRec
