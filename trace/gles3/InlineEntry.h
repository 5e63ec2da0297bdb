// The exported entries that are their own recorders (OpenGL ES 3.2, viewport arrays, multiview):
// the client-memory forms of their records and the expansion of the rows that
// scripts/genapi.py writes for them from the payload keys of the API lists.
#pragma once

#include <GLES3/gl32.h>

#include <cstdint>
#include <cstring>

#include "trace/core/HostLib.h"
#include "trace/ext/ExtHost.h"
#include "trace/gles2/Entry.h"
#include "trace/gles2/Es2RecordCommon.h"
#include "trace/gles2/GLESPPHost.h"
#include "trace/gles2/Helpers.h"
#include "trace/gles2/RecorderFrame.h"

namespace GlInline {

using GlFrame::CGlRecord;

// A data reference of count elements of elementSize bytes: a negative count or a null pointer
// gives the count 0 and no bytes. The blocks of these records are never compressed.
inline void dataReference(CGlRecord& record, const void* p, int64_t count, uint32_t elementSize) {
  Es2Rec::writeDataReference(record, p, count > 0 ? static_cast<uint64_t>(count) : 0, elementSize, false);
}

// A string passed in with its length argument: a non-negative length is taken as it is, a negative
// one asks for the text up to its NUL; a null pointer has length 0.
inline void passedString(CGlRecord& record, const GLchar* text, GLsizei length) {
  uint64_t n = 0;
  if (text) n = length >= 0 ? static_cast<uint64_t>(length) : strlen(text);
  Es2Rec::writeDataReference(record, text, n, 1, false);
}

// A fixed block: the pointer, then size bytes only when it is not null.
inline void fixedBlock(CGlRecord& record, const void* p, uint32_t size) {
  record.value(p);
  if (p) record.block().AppendData(size, p, false);
}

// The driver's entry. One the driver lacks is its stand-in, which raises nothing where it stands
// for the reset-status getter; the call did not happen all the same, so it is reported here.
template <class Slot>
Slot driverEntry(Slot slot, Slot standIn) {
  if (slot == standIn) HostStubRaiseEs2();
  return slot;
}

}  // namespace GlInline

// The driver tables of the two families.
#define MOX_INLINE_HOST_gles32 PPHost
#define MOX_INLINE_HOST_ext ExtHost
#define MOX_INLINE_TABLE_gles32 GLESPPHost
#define MOX_INLINE_TABLE_ext SExtHost

// One record item per argument; `record_` is the open record and `error_` the driver's error
// (names no GL parameter has).
#define MOX_OWN_VAL(x) record_.value(x);
#define MOX_OWN_IN(p, count, size) GlInline::dataReference(record_, p, count, size);
#define MOX_OWN_OUT(p, count, size) GlInline::dataReference(record_, p, error_ == 0 ? (count) : 0, size);
#define MOX_OWN_STR(p, length) GlInline::passedString(record_, p, length);
#define MOX_OWN_FIXED(p, size) GlInline::fixedBlock(record_, p, size);

#define MOX_GLES(...)
#define MOX_GLES_OWN(TIER, ID, RET, GLNAME, ENTRY, PARAMS, ARGS, ITEMS)                                 \
  RET gles::ENTRY PARAMS {                                                                               \
    return GlFrame::RecordInline<RET>(                                                                   \
        ID,                                                                                              \
        [&] {                                                                                            \
          return GlInline::driverEntry(MOX_INLINE_HOST_##TIER()->GLNAME, &MOX_INLINE_TABLE_##TIER::Stub::GLNAME) \
              ARGS;                                                                                      \
        },                                                                                               \
        [&]([[maybe_unused]] GlFrame::CGlRecord& record_, [[maybe_unused]] unsigned error_,             \
            const auto&... result) {                                                                    \
          (record_.value(result), ...);                                                                  \
          MOX_GLES_UNPAREN ITEMS                                                                         \
        });                                                                                              \
  }
