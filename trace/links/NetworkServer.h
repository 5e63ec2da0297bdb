// Remote-control server of the recorder: a trace viewer connects over TCP, sends start, stop,
// pause, resume and fetch commands and receives acknowledgements, status, texts and trace
// bytes. Polled from API calls; the library starts no thread of its own.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

#include "trace/core/MOXTString.h"

class CDataRouteHerdSockets;
class CDataRouteSockets;

class CNetworkServer {
 public:
  // Remote-control state kept in the configuration's run state.
  struct SNetControl {
    bool greeted = false;
    bool running = true;
    bool recording = false;
    bool waiting = false;
  };

  // What one CheckStatus found.
  struct SNetCommands {
    bool protocolError = false;
    bool connected = false;
    bool startRequested = false;
    bool resumeRequested = false;
    bool pauseRequested = false;
    bool stopRequested = false;
    bool polled = false;
    bool sendFileRequested = false;
  };

  static constexpr uint16_t kPort = 54321;
  static constexpr uint32_t kReceiveSize = 65536;
  static constexpr uint32_t kMaxPayload = 65535;
  static constexpr uint32_t kLongTextCut = 16000;
  static constexpr int kSendAttempts = 10;

  // Message header bytes and command bytes of both directions.
  static constexpr char kHeader0 = 0x08, kHeader1 = 0x44;
  enum ECommand : char {
    kConnection = 0x20,
    kAck = 0x21,
    kTraceData = 0x31,
    kStatus = 0x32,
    kText = 0x33,
    kTraceSent = 0x47,
    kStart = 0x40,
    kStop = 0x41,
    kResume = 0x42,
    kPause = 0x43,
    kNoChange = 0x45,
    kSendFile = 0x46,
  };

  // Holds the server's re-entrant lock: every operation takes it, and a caller that makes
  // several in one step (the recording state machine) holds it across them.
  class CLock {
   public:
    explicit CLock(CNetworkServer* server);
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

   private:
    CNetworkServer* m_server;
  };

  // The process's server, created on first use.
  static CNetworkServer* Instance();
  // Milliseconds since the first call.
  static uint64_t GetTime();

  // Servers other than Instance() serve tests.
  CNetworkServer();
  ~CNetworkServer();
  CNetworkServer(const CNetworkServer&) = delete;
  CNetworkServer& operator=(const CNetworkServer&) = delete;

  // Bytes collected before trace data goes out; 0 or above 65,536 mean 65,536.
  void SetBufferSize(int32_t size);
  // Starts listening, once. A failure is answered again by every later call.
  bool InitializeServer();
  // Keeps the viewer's connection, reads and acknowledges its commands, sends the status.
  SNetCommands CheckStatus(SNetControl& state);
  // Queues trace bytes; sends whole data messages once enough are queued.
  bool SendData(const void* data, uint32_t size);
  bool SendDataFlush(bool flush);
  void Close();
  void SendConnectionCommand();
  void SendAckCommand(int command);
  void SendStatus();
  void SendNetworkMessage(const CMOXTString& text);
  void SendTraceSent();
  bool CheckClientConnection();

  // Appends received bytes and acts on the complete commands among them (acknowledgements
  // go to the viewer, if any). False when a malformed header ended the parse at once.
  bool ParseReceived(const char* bytes, uint32_t size, SNetCommands& commands);
  uint32_t receivedLength() const { return static_cast<uint32_t>(m_receivedLength); }
  uint32_t sendThreshold() const { return m_sendThreshold; }
  bool isConnected() const { return m_connected; }

 private:
  void lock();
  void unlock();
  void initLock();
  void dropClient();
  bool sendMessage(const CMOXTString& bytes);
  void beginMessage(CMOXTString& message, char command);
  // A forked child must not use what it inherited: descriptors are closed without shutdown,
  // the lock made anew, and the server is not initialised any more.
  void forgetInherited();
  static void atforkChild();

  CDataRouteHerdSockets* m_listener = nullptr;
  CDataRouteSockets* m_client = nullptr;
  bool m_connected = false;
  bool m_lostUnreported = false;  // the viewer was found gone outside CheckStatus
  uint32_t m_port = kPort;
  CMOXTString m_sendBuffer;
  bool m_initialised = false;
  bool m_initFailed = false;
  SNetControl m_status;
  std::unique_ptr<char[]> m_receiveBuffer;
  int32_t m_receivedLength = 0;
  std::unique_ptr<char[]> m_receiveChunk;
  uint32_t m_sendThreshold = 1024;
  uint64_t m_lastConnectionCheck = 0;
  uint64_t m_lastCommandPoll = 0;
  uint64_t m_lastStatus = 0;
  CMOXTString m_message;  // reused by every message builder
  pthread_mutex_t m_lock;
};
