#include "TraceRecordHelpers.h"

// recordBuffer is where every walk below ends, and it writes nothing; so the walks over the
// display's images and the bound textures have no effect on the trace and are not made.
void ClientBufferHelper::recordBuffer(egl::ClientBuffer*) {}

void ClientBufferHelper::recordBuffers(void*) {}

void ClientBufferHelper::recordBoundBuffers(CFFContextState&) {}

void ClientBufferHelper::recordBoundBuffers(CEs2ContextState&) {}
