// The payload vocabulary of the extension recorders, and the recorder rows built on it.
//
// A record is the u32 error, the result (if any), then items in the order of the recorder's
// payload row. An item is a plain value (written at its GL width: u8 GLboolean, i16 GLshort,
// u64 pointers, GLintptr, GLsizeiptr and 64-bit values, 4 bytes for the rest) or one of:
//   data(p, n [, when])          u64 p, then n bytes at p           (data(n))
//   cdata(p, n [, when])         the same, compressible             (cdata(n))
//   cnt(p, count, k [, when])    u64 p, then u32 n and n x k bytes  (cnt(n x k))
//   ccnt(p, count, k [, when])   the same, compressible
//   cntRead(p, count, k, readable [, when])
//                                as cnt, but only the first `readable` bytes come from p and
//                                zeros follow them (a layout wider than what the call writes)
//   str(s [, length] [, when])   u64 s, then u32 L and L bytes      (str(s))
//   names(p, n)                  u64 p, then with recordData and n > 0 u32 n and n GLuint names
//                                (a name list given or returned: cnt(n x 4) "only when n > 0")
//   image(p, block, read, buffer [, when])
//                                u64 p, then u32 block and the block: the bytes the call reads
//                                or writes, zeros after them        (cnt(n x 1) of a pixel block)
//   cimage(...)                  the same, compressible
// `when` says when the part after the pointer is present: kRecordData (the default; str's is
// kAlways), kAlways, or recordDataIf(n > 0) for "recordData and n > 0" / "size > 0". Where it is
// absent nothing stands in its place. A count is a plain integer (a negative one counts 0) or one
// of onSuccess(n), returned(p, capacity), textIn(s, length), textInPositive(s, length),
// textOut(buffer, bufSize), textWithin(buffer, length) below. Capture rules every item keeps:
// a null pointer counts 0 and nothing is read; sizes are worked out in 64 bits and one that is
// negative or does not fit 32 bits counts 0 with one WARNING line naming the call; with a pixel
// pack or unpack buffer bound (API 3 and later) an image's pointer is an offset and counts 0.
//
// A family file states a recorder as a row, with the parameter names of the extension list:
//   MOX_EXT_RECORDER(glFogxvOES, pname, ExtRec::cnt(param, GlFogParamSize(pname), 4))
//   MOX_EXT_TRACKING_RECORDER(glGenQueriesEXT, ([&](ExtRec::CFrame& f) { ... }), n, ...)
// and marks the row rec=real in trace/ext/ext.api. The tracking step runs after the
// driver call, before the record, whenever a context model exists (see CFrame).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <type_traits>

#include "trace/gl/GlHelpers.h"
#include "trace/ext/ExtRecordFrame.h"
#include "trace/gles2/Es2RecordCommon.h"

namespace ExtRec {

using GlFrame::CGlRecord;

// What the items of one record may depend on.
struct SCapture {
  const char* name = "";  // the GL function's name, for the WARNING line
  unsigned api = 0;       // the context API; pixel buffers exist from 3 on
  bool recordData = false;
  bool succeeded = false;  // the driver was called, its error read, and it reported none
};

// When the part of an item after its pointer value is present.
struct SWhen {
  enum class EKind : uint8_t { kRecordData, kAlways, kRecordDataAnd };
  EKind kind;
  bool condition;
};
inline constexpr SWhen kRecordData{SWhen::EKind::kRecordData, true};
inline constexpr SWhen kAlways{SWhen::EKind::kAlways, true};
// recordData and a condition of the call's arguments (n > 0, size > 0).
inline constexpr SWhen recordDataIf(bool condition) { return {SWhen::EKind::kRecordDataAnd, condition}; }

// Where an item's element count comes from; resolved when the record is written.
struct SCount {
  enum class EKind : uint8_t { kValue, kOnSuccess, kReturned, kTextIn, kTextInPositive, kTextOut, kTextWithin };
  template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  constexpr SCount(T n) : kind(EKind::kValue), value(static_cast<int64_t>(n)) {}
  constexpr SCount(EKind k, int64_t v, const void* s, const GLint* l = nullptr)
      : kind(k), value(v), source(s), length(l) {}

  EKind kind;
  int64_t value;
  const void* source = nullptr;   // the text, or the returned count
  const GLint* length = nullptr;  // the returned length that bounds a text
};

// n when the call succeeded (and the item's pointer is not null), else 0.
inline constexpr SCount onSuccess(int64_t n) { return {SCount::EKind::kOnSuccess, n, nullptr}; }
// The count the driver stored at p after a successful call, kept within 0..capacity; else 0.
inline constexpr SCount returned(const GLint* p, int64_t capacity) { return {SCount::EKind::kReturned, capacity, p}; }
// An input text's byte count: length when it is not negative, else up to the NUL.
inline constexpr SCount textIn(const GLchar* s, int64_t length) { return {SCount::EKind::kTextIn, length, s}; }
// The same for the calls whose length 0 means a NUL-terminated text.
inline constexpr SCount textInPositive(const GLchar* s, int64_t length) {
  return {SCount::EKind::kTextInPositive, length, s};
}
// A text the driver returned into a buffer of bufSize bytes (Es2Rec::returnedTextLength).
inline constexpr SCount textOut(const GLchar* buffer, int64_t bufSize) { return {SCount::EKind::kTextOut, bufSize, buffer}; }
// The same without a buffer size: measured within the length the driver stored at `length`.
inline constexpr SCount textWithin(const GLchar* buffer, const GLint* length) {
  return {SCount::EKind::kTextWithin, 0, buffer, length};
}

// A pixel buffer that turns an image's pointer into an offset when bound.
enum class EPixelBuffer : uint8_t { kNone, kUnpack, kPack };

struct SData {
  const void* p;
  int64_t bytes;
  SWhen when;
  bool compress;
};
struct SCnt {
  const void* p;
  SCount count;
  uint32_t elementSize;
  SWhen when;
  bool compress;
};
struct SCntRead {
  SCnt cnt;
  int64_t readable;
};
struct SStr {
  const GLchar* s;
  SCount length;
  SWhen when;
};
struct SNames {
  const GLuint* names;
  GLsizei n;
};
struct SImage {
  const void* p;
  int64_t blockSize;
  int64_t readSize;
  EPixelBuffer buffer;
  SWhen when;
  bool compress;
};

inline SData data(const void* p, int64_t bytes, SWhen when = kRecordData) { return {p, bytes, when, false}; }
inline SData cdata(const void* p, int64_t bytes, SWhen when = kRecordData) { return {p, bytes, when, true}; }
inline SCnt cnt(const void* p, SCount count, uint32_t elementSize, SWhen when = kRecordData) {
  return {p, count, elementSize, when, false};
}
inline SCnt ccnt(const void* p, SCount count, uint32_t elementSize, SWhen when = kRecordData) {
  return {p, count, elementSize, when, true};
}
inline SCntRead cntRead(const void* p, SCount count, uint32_t elementSize, int64_t readable,
                        SWhen when = kRecordData) {
  return {{p, count, elementSize, when, false}, readable};
}
inline SNames names(const GLuint* p, GLsizei n) { return {p, n}; }
inline SStr str(const GLchar* s, SWhen when = kAlways) { return {s, textIn(s, -1), when}; }
inline SStr str(const GLchar* s, SCount length, SWhen when = kAlways) { return {s, length, when}; }
inline SImage image(const void* p, int64_t blockSize, int64_t readSize, EPixelBuffer buffer,
                    SWhen when = kRecordData) {
  return {p, blockSize, readSize, buffer, when, false};
}
inline SImage cimage(const void* p, int64_t blockSize, int64_t readSize, EPixelBuffer buffer,
                     SWhen when = kRecordData) {
  return {p, blockSize, readSize, buffer, when, true};
}

// One extension call record being written: the items append in order; data blocks are read when
// the record is committed, at the end of the recorder.
class CPayload {
 public:
  CPayload(uint16_t callId, uint32_t error, const SCapture& capture) : m_capture(capture), m_record(callId, error) {}
  CPayload(const CPayload&) = delete;
  CPayload& operator=(const CPayload&) = delete;

  template <class... Items>
  CPayload& operator()(const Items&... items) {
    (put(items), ...);
    return *this;
  }

  const SCapture& capture() const { return m_capture; }
  bool recordData() const { return m_capture.recordData; }
  bool succeeded() const { return m_capture.succeeded; }
  CGlRecord& record() { return m_record; }

  // The element count of `count` for an item whose pointer is p; never negative.
  int64_t resolve(const SCount& count, const void* p) const;

 private:
  template <class T>
  void put(const T& v) {
    m_record.value(v);
  }
  void put(const SData& item);
  void put(const SCnt& item);
  void put(const SCntRead& item);
  void put(const SStr& item);
  void put(const SNames& item);
  void put(const SImage& item);

  bool present(SWhen when) const;
  // n x elementSize as a 32-bit byte count; false, with the WARNING line, when it does not fit.
  bool fits(int64_t n, uint64_t elementSize, uint32_t& bytes) const;
  bool pixelBufferBound(EPixelBuffer buffer) const;

  SCapture m_capture;
  std::deque<CPaddedClientCopy> m_copies;  // declared before the record: they outlive its commit
  CGlRecord m_record;
};

// The tracking step of a recorder without one.
struct SNoTracking {
  void operator()(CFrame&) const {}
};

// A recorder on the frame: `driver` calls the ExtHost() entry and returns its result, `track`
// is the tracking step, `payload` writes the items after the error and the result. Called with
// the recorder's arguments; returns the driver's result, 0 (false, null) when it was not called.
template <class R, class Driver, class Track, class Payload>
struct SRecorder {
  const SRow& row;
  Driver driver;
  Track track;
  Payload payload;

  template <class... Ts>
  R operator()(const Ts&... args) {
    Arguments<Ts...> arguments(args...);
    CFrame frame(row, arguments.vector());
    if (!frame.begin()) return R();
    Es2Rec::SResult<R> result;
    frame.callHost([&] { result.take(driver); }, result.address());
    if (frame.refused()) return R();
    if (frame.tracking()) track(frame);
    if (frame.saving()) {
      CPayload p(row.id, frame.error(), SCapture{row.name, frame.api(), frame.config().recordData, frame.succeeded()});
      // A payload taking the result writes it as an item of its own (a returned text).
      if constexpr (std::is_invocable_v<Payload&, CPayload&, R>) {
        payload(p, result.get());
      } else {
        result.write(p.record());
        payload(p);
      }
    }
    return result.get();
  }
};

template <class R, class Driver, class Track, class Payload>
SRecorder<R, Driver, Track, Payload> recorder(const SRow& row, Driver driver, Track track, Payload payload) {
  return {row, driver, track, payload};
}

}  // namespace ExtRec

// The recorder rows of the family files (see the top of this file).
#define MOX_EXT_SIGNATURES
#include "ext_rows.inc"

#define MOX_EXT_RECORDER(NAME, ...) MOX_EXT_SIG_##NAME(MOX_EXT_RECORDER_ROW, ExtRec::SNoTracking(), __VA_ARGS__)
#define MOX_EXT_TRACKING_RECORDER(NAME, TRACK, ...) MOX_EXT_SIG_##NAME(MOX_EXT_RECORDER_ROW, TRACK, __VA_ARGS__)
#define MOX_EXT_RECORDER_ROW(RET, NAME, PARAMS, ARGS, TRACK, ...)                                        \
  RET Ext::_##NAME PARAMS {                                                                              \
    return ExtRec::recorder<RET>(ExtRows::NAME, [&] { return ExtHost()->NAME ARGS; }, TRACK,             \
                                 [&]([[maybe_unused]] ExtRec::CPayload& p) { p(__VA_ARGS__); }) ARGS; \
  }

// A recorder whose result is an item of the payload rather than a plain value, named `result`:
//   MOX_EXT_RESULT_RECORDER(glGetTexStreamDeviceNameQEL, ExtRec::str(text(result)), device)
#define MOX_EXT_RESULT_RECORDER(NAME, ...) MOX_EXT_SIG_##NAME(MOX_EXT_RESULT_RECORDER_ROW, __VA_ARGS__)
#define MOX_EXT_RESULT_RECORDER_ROW(RET, NAME, PARAMS, ARGS, ...)                                           \
  RET Ext::_##NAME PARAMS {                                                                                 \
    return ExtRec::recorder<RET>(ExtRows::NAME, [&] { return ExtHost()->NAME ARGS; }, ExtRec::SNoTracking(), \
                                 [&](ExtRec::CPayload& p, auto result) { p(__VA_ARGS__); }) ARGS;           \
  }
