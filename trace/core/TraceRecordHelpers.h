// Client-memory capture helpers that recorders call while their record is open.
#pragma once

class CEs2ContextState;
class CFFContextState;

namespace egl {
class ClientBuffer;
}

// The hook through which the client buffers behind EGL images would be recorded. A client
// buffer's record has no defined content, so none of these writes anything.
class ClientBufferHelper {
 public:
  static void recordBuffer(egl::ClientBuffer* buffer);
  // Every image of the display that has a client buffer.
  static void recordBuffers(void* display);
  // The images behind the textures bound in the context.
  static void recordBoundBuffers(CFFContextState& state);
  static void recordBoundBuffers(CEs2ContextState& state);
};
