// The server's own data paths: a file, a TCP connection, the TCP listener, and the UDP
// sender of the presence packet.
#pragma once

#include <netdb.h>

#include <cstdint>
#include <cstdio>

#include "DataPath.h"

// Stream to a file (server role, "wb") or from one (client role, "rb").
class CDataPathFILE : public CDataPathCached {
 public:
  explicit CDataPathFILE(SToPrintf* log) : CDataPathCached(log) {}
  ~CDataPathFILE() override;

  bool DataOpenServerTryAccept() override { return true; }
  uint32_t DataOpenClientTryAccept() override { return kDataPathDone; }
  uint32_t DataReceiveData(char* dst, uint32_t count, uint32_t* received) override;
  bool DataSendUncached(const char* bytes, uint32_t count) override;
  bool DataOpenServer(const char* path);
  bool DataOpenClient(const char* path);

 private:
  FILE* m_file = nullptr;
  bool m_writing = false;
};

// One TCP connection: an accepted one (server role) or one this side makes (client role).
class CDataPathSockets : public CDataPathCached {
 public:
  CDataPathSockets(SToPrintf* log, int32_t timeoutMs) : CDataPathCached(log), m_timeoutMs(timeoutMs) {}
  ~CDataPathSockets() override;

  bool DataOpenServerTryAccept() override { return true; }
  uint32_t DataOpenClientTryAccept() override;
  uint32_t DataReceiveData(char* dst, uint32_t count, uint32_t* received) override;
  bool DataSendUncached(const char* bytes, uint32_t count) override;
  // Takes ownership of the holder of an accepted socket.
  bool DataOpenServer(int* socket);
  // Remembers where to connect; DataOpenClientTryAccept connects.
  bool DataOpenClient(const char* host, uint32_t port);

 private:
  int* m_socket = nullptr;
  int32_t m_timeoutMs;
  char* m_host = nullptr;
  uint16_t m_port = 0;
};

// The TCP listener; each poll hands out at most one accepted connection.
class CDataPathHerdSockets : public CDataPathHerd {
 public:
  explicit CDataPathHerdSockets(SToPrintf* log) : m_log(log) {}
  ~CDataPathHerdSockets() override;

  bool initialise(uint32_t port);
  void shutdown() override;
  CDataPath* poll() override;

 private:
  SToPrintf* m_log;
  int* m_socket = nullptr;
};

// Sends the presence packet to the limited broadcast address.
constexpr uint16_t kPresencePort = 6522;
struct SUdpBroadcaster {
  SToPrintf* log = nullptr;
  int* socket = nullptr;

  bool BroadcastOpen();
  void BroadcastSend(const char* packet, uint32_t length);
  void BroadcastClose();
};

// Socket helpers of the paths above; every failure is printed through the sink.
void OpenSocket(int& socket, addrinfo** result, const char* host, uint32_t port, SToPrintf* log);
// Shuts the writing side, reads what the peer still sends until it closes (for at most
// kDataPathWaitLimitMS), closes and frees the holder, which becomes null.
void CloseSocket(int*& holder, SToPrintf* log);
int WaitReadable(int socket, int32_t ms);
// 0 failed, 1 still connecting, 2 connected.
uint32_t CheckConnect(int socket);
const char* LastErrorText();
