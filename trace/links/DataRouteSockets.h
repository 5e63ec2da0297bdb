// Byte routes over sockets: the TCP route to one peer (with optional send and receive caches),
// the listener that hands out accepted connections as routes, and a UDP broadcast pair.
// Each object is used by one thread at a time; its user serialises access.
#pragma once

#include <cstdint>

// Results of the receive and client-connection operations.
enum ERouteResult : int {
  kRouteFailed = 0,
  kRouteNothing = 1,     // nothing available yet / connection still in progress
  kRouteClosed = 2,      // the peer closed the connection
  kRouteData = 3,        // bytes delivered / connected
};

class CDataRoute {
 public:
  virtual ~CDataRoute() = default;
  virtual bool DataOpenServerTryAccept() = 0;
  virtual int DataOpenClientTryAccept() = 0;
  virtual bool DataSendBytes(const char* data, uint32_t size, bool complete) = 0;
  virtual bool DataSendFlush() = 0;
  virtual int DataReceiveBytes(char* buffer, uint32_t size, uint32_t* received) = 0;
};

// Collects small sends into one cache and serves small receives from a ring.
class CDataRouteCached : public CDataRoute {
 public:
  static constexpr uint32_t kCacheSize = 4048;
  // Attempts DataSendBytes makes per cache-full with `complete` before it gives up.
  static constexpr int kCompleteSendAttempts = 10;

  bool DataSendBytes(const char* data, uint32_t size, bool complete) override;
  bool DataSendFlush() override;
  int DataReceiveBytes(char* buffer, uint32_t size, uint32_t* received) override;
  virtual bool DataSendData(const char* data, uint32_t size) = 0;
  virtual int DataReceiveData(char* buffer, uint32_t size, uint32_t* received) = 0;

  uint32_t bytesSent() const { return m_bytesSent; }
  uint32_t bytesReceived() const { return m_bytesReceived; }

 protected:
  void resetCaches();

  uint32_t m_bytesSent = 0;
  uint32_t m_bytesReceived = 0;
  char m_sendCache[kCacheSize];
  uint32_t m_sendStart = 0;
  uint32_t m_sendCount = 0;
  char m_receiveCache[kCacheSize];
  uint32_t m_receiveStart = 0;
  uint32_t m_receiveCount = 0;
};

class CDataRouteSockets : public CDataRouteCached {
 public:
  CDataRouteSockets() = default;
  ~CDataRouteSockets() override;
  CDataRouteSockets(const CDataRouteSockets&) = delete;
  CDataRouteSockets& operator=(const CDataRouteSockets&) = delete;

  bool DataOpenServerTryAccept() override { return true; }
  // 0 failed, 1 connection in progress (call again), 3 connected.
  int DataOpenClientTryAccept() override;
  bool DataSendData(const char* data, uint32_t size) override;
  // 0 failed, 1 nothing available, 2 closed by the peer, 3 data received.
  int DataReceiveData(char* buffer, uint32_t size, uint32_t* received) override;
  // Adopts an accepted socket; false for -1.
  virtual bool DataOpenServer(int socket);
  // Remembers where a later DataOpenClientTryAccept connects to.
  virtual bool DataOpenClient(const char* host, uint16_t port);

  // Whether the connection is still usable; closes it when not.
  bool ClientConnected();
  // Closes the descriptor without shutdown or drain: for a process that inherited it.
  void ForgetSocket();

 private:
  int m_socket = -1;
  uint32_t m_sendTimeoutMs = 200;
  char* m_host = nullptr;
  uint16_t m_hostPort = 0;
};

class CDataRouteHerd {
 public:
  virtual ~CDataRouteHerd() = default;
  virtual void shutdown() = 0;
  virtual CDataRoute* poll() = 0;
};

class CDataRouteHerdSockets : public CDataRouteHerd {
 public:
  CDataRouteHerdSockets() = default;
  // Does not close the socket: the owner calls shutdown.
  ~CDataRouteHerdSockets() override = default;
  CDataRouteHerdSockets(const CDataRouteHerdSockets&) = delete;
  CDataRouteHerdSockets& operator=(const CDataRouteHerdSockets&) = delete;

  // Listens on every IPv4 interface at the port.
  bool initialise(uint16_t port);
  void shutdown() override;
  // An accepted connection (owned by the caller), or null when none is pending within 10 ms.
  CDataRouteSockets* poll() override;
  // Closes the descriptor only: for a process that inherited it.
  void ForgetSocket();

 private:
  int m_listenSocket = -1;
};

constexpr uint16_t kBroadcastPort = 6522;

class CDataRouteSocketsBroadcastServer {
 public:
  bool initialise();
  void shutdown();
  void broadcast();

 private:
  int m_socket = -1;
};

class CDataRouteSocketsBroadcastClient {
 public:
  bool initialise();
  void shutdown();
  // One datagram, zero-terminated, with its sender's dotted address; false when none waits.
  bool poll(char* buffer, uint32_t size, char* address, uint32_t addressSize);

 private:
  int m_socket = -1;
};
