#include "NetworkServer.h"

// The remote-control server is not built yet: it cannot listen, so network control switches
// itself off with its message and the application runs untraced.
CNetworkServer* CNetworkServer::Instance() {
  static CNetworkServer s_instance;
  return &s_instance;
}

bool CNetworkServer::InitializeServer() { return false; }
void CNetworkServer::SetBufferSize(int32_t bytes) { m_bufferSize = bytes; }
bool CNetworkServer::SendData(const void*, uint32_t) { return false; }
void CNetworkServer::Close() {}
