// Draw-buffer lists and the query and indexed-integer reads of the multiview draw-buffer,
// occlusion-query and NV draw-buffer extensions.
#include "trace/ext/ExtRecordCommon.h"

// The record keeps room for two values, but the query writes one GLint: only that one is read
// from the caller's variable, the second is written as 0.
MOX_EXT_RECORDER(glGetIntegeri_vEXT, target, index, ExtRec::cntRead(data, ExtRec::onSuccess(2), 4, sizeof(GLint)))
MOX_EXT_RECORDER(glGetQueryivEXT, target, pname, ExtRec::cnt(params, ExtRec::onSuccess(1), 4))
MOX_EXT_RECORDER(glGetQueryObjectuivEXT, id, pname, ExtRec::cnt(params, ExtRec::onSuccess(1), 4))

// The list is captured whether or not the driver accepted it; a negative n reads nothing.
MOX_EXT_RECORDER(glDrawBuffersNV, n, ExtRec::cnt(bufs, n, 4))
