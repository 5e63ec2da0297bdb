// Object labels and debug markers: the texts go into the trace with recordData. An input text
// with a positive length is that many bytes (it need not be terminated), otherwise it runs to its
// NUL; a returned label is measured within bufSize, and only after a successful query.
#include "trace/ext/ExtRecordCommon.h"

MOX_EXT_RECORDER(glLabelObjectEXT, type, object, length,
                 ExtRec::str(label, ExtRec::textInPositive(label, length), ExtRec::kRecordData))
MOX_EXT_RECORDER(glGetObjectLabelEXT, type, object, bufSize, ExtRec::cnt(length, ExtRec::onSuccess(1), 4),
                 ExtRec::str(label, ExtRec::textOut(label, bufSize), ExtRec::kRecordData))
MOX_EXT_RECORDER(glInsertEventMarkerEXT, length,
                 ExtRec::str(marker, ExtRec::textInPositive(marker, length), ExtRec::kRecordData))
MOX_EXT_RECORDER(glPushGroupMarkerEXT, length,
                 ExtRec::str(marker, ExtRec::textInPositive(marker, length), ExtRec::kRecordData))
