// Remote-control server of the recorder (TCP, trace viewer).
#pragma once

#include <cstdint>

class CNetworkServer {
 public:
  // Remote-control state kept in the configuration's run state.
  struct SNetControl {
    bool greeted = false;
    bool running = true;
    bool recording = false;
    bool waiting = false;
  };

  static CNetworkServer* Instance();
  // Starts listening; false when the server cannot listen.
  bool InitializeServer();
  void SetBufferSize(int32_t bytes);
  bool SendData(const void* data, uint32_t size);
  void Close();

 private:
  int32_t m_bufferSize = 256;
};
