// The OpenGL ES 1 recorders of the regular record forms and the forwarders of the rows not
// recorded yet, one per row of trace/gles1/gles1.api; the rows marked form=own are written in
// Es1RecordState.cpp, Es1RecordQuery.cpp, Es1RecordTexture.cpp and Es1RecordArrays.cpp.
#include "trace/gles1/Es1Record.h"
#include "trace/gles1/Es1Track.h"

// Strips the parentheses from a list argument. A non-empty LEAD must begin with its own comma,
// since the forms below put it straight after another argument; an empty one then leaves no stray
// comma.
#define MOX_ES1_UNPAREN(...) __VA_ARGS__

// Picks the recorder in two pastes: REC real with FORM counted becomes MOX_ES1_REC_real, then
// MOX_ES1_FORM_counted. A fwd row ignores its form.
#define MOX_ES1(ID, FORM, REC, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT) \
  MOX_ES1_REC_##REC(FORM, ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT)

#define MOX_ES1_REC_real(FORM, ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT) \
  MOX_ES1_FORM_##FORM(ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT)

#define MOX_ES1_REC_fwd(FORM, ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT) \
  RET Es1::_##GLNAME PARAMS { return Es1Rec::forward([&] { return Es1Host()->GLNAME ARGS; }); }

// The tracker's update of a row (Es1Track.h): the context's own fixed-function state, which needs
// no global lock; a row without one has nothing to run.
#define MOX_ES1_TRACK(ID, ...) \
  GlFrame::ownState([&](CFFContextState & tracked_) { Es1Track::STrack<ID>::apply(tracked_ __VA_ARGS__); })
// Used by the plain form alone; counted and block rows test updateRenderState inside their record
// functions.
#define MOX_ES1_GATE(ID) (Es1Track::STrack<ID>::kTracked ? Es1Rec::EGate::kRenderState : Es1Rec::EGate::kNone)

#define MOX_ES1_FORM_plain(ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT)                              \
  RET Es1::_##GLNAME PARAMS {                                                                             \
    return Es2Rec::recordScalars<RET, Es1Rec::EApi::Es1>(                                                 \
        ID, MOX_ES1_GATE(ID), [&] { return Es1Host()->GLNAME ARGS; },                                     \
        MOX_ES1_TRACK(ID, MOX_ES1_UNPAREN LEAD) MOX_ES1_UNPAREN LEAD);                                   \
  }

// COUNT sits in a lambda because it is needed only when a record is saved with data and a non-null
// pointer. TAIL, the value pointer, precedes LEAD to suit the parameter pack, yet the tracker and
// the record both take the scalars first.
#define MOX_ES1_FORM_counted(ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT)                      \
  RET Es1::_##GLNAME PARAMS {                                                                       \
    Es1Rec::recordCountedUpdating(                                                                  \
        ID, [&] { Es1Host()->GLNAME ARGS; }, [&]() -> int64_t { return COUNT; },                    \
        MOX_ES1_TRACK(ID, MOX_ES1_UNPAREN LEAD, TAIL), TAIL MOX_ES1_UNPAREN LEAD);                   \
  }

// COUNT is a size in bytes here, not a number of values: sixteen 4-byte matrix elements need 64.
#define MOX_ES1_FORM_block(ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT)                      \
  RET Es1::_##GLNAME PARAMS {                                                                     \
    Es1Rec::recordBlock(ID, [&] { Es1Host()->GLNAME ARGS; }, MOX_ES1_TRACK(ID, MOX_ES1_UNPAREN LEAD, TAIL), COUNT, \
                        TAIL MOX_ES1_UNPAREN LEAD);                                                   \
  }

// Runs no tracker update, and a negative COUNT is recorded as zero values.
#define MOX_ES1_FORM_getter(ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT)                          \
  RET Es1::_##GLNAME PARAMS {                                                                          \
    Es2Rec::recordQuery<Es1Rec::EApi::Es1>(                                                            \
        ID, [&] { Es1Host()->GLNAME ARGS; }, Es2Rec::kNoOverride,                                      \
        [&]() -> uint64_t { return Es1Rec::counted(COUNT); }, TAIL MOX_ES1_UNPAREN LEAD);              \
  }

// Passes ARGS whole, as the count and the name pointer; no context state follows these names.
#define MOX_ES1_FORM_names(ID, RET, GLNAME, PARAMS, ARGS, LEAD, TAIL, COUNT)                                 \
  RET Es1::_##GLNAME PARAMS {                                                                                \
    Es2Rec::recordNameList<Es1Rec::EApi::Es1>(ID, Es1Rec::EGate::kNone, [&] { Es1Host()->GLNAME ARGS; },      \
                                              Es1Rec::noNameUpdate, MOX_ES1_UNPAREN ARGS);                    \
  }

// Expands to nothing, as a body here would define the hand-written recorder twice.
#define MOX_ES1_FORM_own(...)

#include "gles1_entries.inc"

void Es1Rec::handOverDriverError() {
  GLenum e = Es1Host()->glGetError();
  if (e == GL_NO_ERROR) e = HostStubError::takeEs1();
  Es1::setFakeHostError(e);
}
