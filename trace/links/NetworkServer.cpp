/*
 * Frames recorder output as small binary messages for one viewer at a time and turns the viewer's
 * three-byte commands into request flags for the caller. CheckStatus drives the connection: on
 * separate timers it accepts a viewer, reads its commands and sends the status. SendData gathers
 * trace bytes, which SendDataFlush cuts into messages. InitializeServer has to succeed before a
 * viewer can be accepted. The operations take one recursive lock, which lets them call one another
 * while holding it.
 */
#include "NetworkServer.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DataRouteSockets.h"
#include "trace/core/MOXTraceCore.h"

namespace {

CNetworkServer* s_instance = nullptr;

void sleepMs(unsigned ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep leaves the unslept rest in ts, so the loop goes
  // on with that rest and not with the full time.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Low byte first: 0x1234 is appended as 0x34, 0x12. Bits above the sixteenth are dropped, so
// callers keep the value within kMaxPayload.
void appendU16(CMOXTString& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

}  // namespace

CNetworkServer::CLock::CLock(CNetworkServer* server) : m_server(server) { m_server->lock(); }
CNetworkServer::CLock::~CLock() { m_server->unlock(); }

CNetworkServer* CNetworkServer::Instance() {
  static CNetworkServer s_server;
  // A static initialiser runs once even when first calls race, so the fork handler is registered a
  // single time.
  static const bool s_registered = [] {
    s_instance = &s_server;
    pthread_atfork(nullptr, nullptr, &CNetworkServer::atforkChild);
    return true;
  }();
  (void)s_registered;
  return &s_server;
}

void CNetworkServer::atforkChild() {
  // A fork handler cannot be unregistered, so a fork after the instance's destruction still
  // arrives here and finds null.
  if (s_instance) s_instance->forgetInherited();
}

uint64_t CNetworkServer::GetTime() {
  auto wall = [] {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
  };
  static const uint64_t s_first = wall();
  return wall() - s_first;
}

CNetworkServer::CNetworkServer()
    : m_receiveBuffer(new char[kReceiveSize]), m_receiveChunk(new char[kReceiveSize]) {
  m_sendBuffer.reserve(1024);
  initLock();
}

CNetworkServer::~CNetworkServer() {
  {
    // The inner scope releases the lock before the mutex is destroyed below. The flush comes
    // before the client is deleted, since SendDataFlush sends nothing without one.
    CLock hold(this);
    SendDataFlush(true);
    delete m_client;
    m_client = nullptr;
    m_connected = false;
    if (m_listener) m_listener->shutdown();
    delete m_listener;
    m_listener = nullptr;
  }
  if (s_instance == this) s_instance = nullptr;
  pthread_mutex_destroy(&m_lock);
}

void CNetworkServer::initLock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursive because locked operations nest: CheckStatus calls ParseReceived, which calls
  // SendAckCommand, and each takes the lock again.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_lock, &attr);
  pthread_mutexattr_destroy(&attr);
}

void CNetworkServer::lock() { pthread_mutex_lock(&m_lock); }
void CNetworkServer::unlock() { pthread_mutex_unlock(&m_lock); }

void CNetworkServer::forgetInherited() {
  // The parent's lock may have been held by a thread that does not exist here.
  initLock();
  // Closing the child's descriptor leaves the parent's connection up, whereas a shutdown would end
  // it for both processes. ForgetSocket therefore goes before the delete.
  if (m_client) m_client->ForgetSocket();
  delete m_client;
  m_client = nullptr;
  if (m_listener) m_listener->ForgetSocket();
  delete m_listener;
  m_listener = nullptr;
  m_connected = false;
  m_lostUnreported = false;
  m_initialised = false;
  m_initFailed = false;
  m_sendBuffer.clear();
  m_receivedLength = 0;
  m_lastConnectionCheck = m_lastCommandPoll = m_lastStatus = 0;
}

void CNetworkServer::SetBufferSize(int32_t size) {
  CLock hold(this);
  m_sendThreshold = (size <= 0 || static_cast<uint32_t>(size) > kReceiveSize) ? kReceiveSize : static_cast<uint32_t>(size);
}

bool CNetworkServer::InitializeServer() {
  CLock hold(this);
  // Not retried: the port stays taken, and a configuration rebuilt later must not believe
  // it listens.
  if (m_initialised) return !m_initFailed;
  m_initialised = true;
  printf("\nInitialize Server\n");
  fflush(stdout);
  m_listener = new (std::nothrow) CDataRouteHerdSockets;
  if (!m_listener || !m_listener->initialise(static_cast<uint16_t>(m_port))) {
    MoxPrint("Error Initializing Server, Abort.");
    delete m_listener;
    m_listener = nullptr;
    m_initFailed = true;
    return false;
  }
  m_receivedLength = 0;
  return true;
}

// With a client this tests it, and deletes a lost one without looking for a replacement in the
// same call. Without a client it polls the listener once. m_lostUnreported carries a loss over to
// the next CheckStatus.
bool CNetworkServer::CheckClientConnection() {
  CLock hold(this);
  if (m_client) {
    if (!m_client->ClientConnected()) {
      m_connected = false;
      m_lostUnreported = true;
      delete m_client;
      m_client = nullptr;
    }
    return m_connected;
  }
  MoxPrint("Client disconnected... trying to reconnect");
  if (m_listener) m_client = m_listener->poll();
  if (m_client) {
    MoxPrint("Client disconnected... connected");
    m_connected = true;
    // Half a command left by the previous viewer would put the new one's first header out of step.
    m_receivedLength = 0;
    // What was queued for the viewer before belongs to its transfer, not to this one.
    m_sendBuffer.clear();
    return true;
  }
  MoxPrint("Client disconnected... failed to connect");
  return false;
}

// A viewer that closed cleanly leaves a socket that still looks writable: it is let go here,
// or no later viewer would ever be taken.
void CNetworkServer::dropClient() {
  m_connected = false;
  delete m_client;
  m_client = nullptr;
}

CNetworkServer::SNetCommands CNetworkServer::CheckStatus(SNetControl& state) {
  CLock hold(this);
  SNetCommands c;
  // Kept as a copy because SendStatus reads the state from the member.
  m_status = state;
  uint64_t now = GetTime();
  if (!m_connected) {
    // A viewer lost in a send is reported as gone before another is taken, so that the
    // caller drops its recording and greets the next one.
    if (m_lostUnreported) {
      m_lostUnreported = false;
      return c;
    }
    // m_lastConnectionCheck starts at 0 and GetTime counts from its first call, so the first
    // accept is tried after more than a second, and later ones at the same spacing.
    if (now - m_lastConnectionCheck <= 1000) return c;
    m_lastConnectionCheck = now;
    if (!CheckClientConnection()) return c;
    // A new viewer hears its greeting first: its commands are read and the status is sent
    // from the next check on, after the caller has greeted it.
    c.connected = true;
    return c;
  } else if (now - m_lastConnectionCheck > 10000) {
    // A standing connection is tested about every ten seconds; in between, a loss shows up in the
    // receive below or in a failed flush.
    m_lastConnectionCheck = now;
    if (!CheckClientConnection()) return c;
  }

  c.connected = true;
  now = GetTime();
  if (now - m_lastCommandPoll > 1000) {
    m_lastCommandPoll = now;
    uint32_t got = 0;
    const int r = m_client->DataReceiveData(m_receiveChunk.get(), kReceiveSize, &got);
    if (r == kRouteFailed) {
      dropClient();
      SNetCommands failed;
      failed.protocolError = true;
      return failed;
    }
    // An empty read ends this check before the status and with polled unset. A check within the
    // next second skips the read and can send the status.
    if (r == kRouteNothing) {
      SNetCommands only;
      only.connected = true;
      return only;
    }
    // A clean close returns all flags unset, while a failed receive also reports protocolError.
    if (r == kRouteClosed) {
      dropClient();
      return SNetCommands();
    }
    if (m_receivedLength + got > kReceiveSize) {
      m_receivedLength = 0;
      SNetCommands only;
      only.connected = true;
      return only;
    }
    if (!ParseReceived(m_receiveChunk.get(), got, c)) return c;
  }

  now = GetTime();
  if (now - m_lastStatus > 1000) {
    m_lastStatus = now;
    SendStatus();
  }
  c.connected = true;
  c.polled = true;
  return c;
}

// Handles the commands in order, so flags set by earlier ones survive an error in a later one. A
// wrong header and an unknown command both set protocolError and empty the buffer, but just the
// wrong header returns false, which makes CheckStatus skip the status.
bool CNetworkServer::ParseReceived(const char* bytes, uint32_t size, SNetCommands& c) {
  CLock hold(this);
  if (static_cast<uint64_t>(m_receivedLength) + size > kReceiveSize) {
    m_receivedLength = 0;
    return true;
  }
  memcpy(m_receiveBuffer.get() + m_receivedLength, bytes, size);
  m_receivedLength += static_cast<int32_t>(size);

  const char* b = m_receiveBuffer.get();
  int32_t at = 0;
  // A command is three bytes. With 7 bytes stored, two commands are handled, at ends at 6 and the
  // last byte waits at the start for more input.
  while (m_receivedLength - at > 2) {
    if (b[at] != kHeader0 || b[at + 1] != kHeader1) {
      m_receivedLength = 0;
      c.protocolError = true;
      c.polled = true;
      return false;
    }
    const char command = b[at + 2];
    switch (command) {
      case kStart:
        SendAckCommand(kStart);
        c.startRequested = true;
        break;
      case kStop:
        // The queued trace bytes go out before the acknowledgement, so the viewer has them when it
        // learns of the stop. For a pause the acknowledgement goes first.
        SendDataFlush(true);
        SendAckCommand(kStop);
        c.stopRequested = true;
        break;
      case kResume:
        SendAckCommand(kResume);
        c.resumeRequested = true;
        break;
      case kPause:
        SendAckCommand(kPause);
        SendDataFlush(true);
        c.pauseRequested = true;
        break;
      case kNoChange:
        // Answered like a pause, but no request flag is set, so the caller sees no change.
        SendAckCommand(kPause);
        SendDataFlush(true);
        break;
      case kSendFile:
        SendDataFlush(true);
        SendAckCommand(kStop);
        SendAckCommand(kSendFile);
        SendDataFlush(true);
        // Fetching the trace implies a stop: both requests are raised and both are acknowledged.
        c.stopRequested = true;
        c.sendFileRequested = true;
        break;
      default:
        m_receivedLength = 0;
        c.protocolError = true;
        return true;
    }
    at += 3;
  }
  // Keep the incomplete rest at the start.
  memmove(m_receiveBuffer.get(), b + at, static_cast<size_t>(m_receivedLength - at));
  m_receivedLength -= at;
  return true;
}

bool CNetworkServer::SendData(const void* data, uint32_t size) {
  CLock hold(this);
  m_sendBuffer.append(static_cast<const char*>(data), size);
  if (!m_connected) return false;
  if (m_sendBuffer.size() >= m_sendThreshold) return SendDataFlush(false);
  return true;
}

bool CNetworkServer::SendDataFlush(bool flush) {
  CLock hold(this);
  // Having nothing to send, or nobody to send to, counts as success; without a client the queue is
  // left as it is.
  if (m_sendBuffer.empty() || !m_client) return true;
  const size_t total = m_sendBuffer.size();
  size_t at = 0;
  bool ok = true;
  CMOXTString message;
  while (at < total) {
    const size_t remaining = total - at;
    size_t take;
    if (flush) {
      // A flush sends everything, split at the largest length 16 bits can hold: 100,000 bytes go
      // as 65,535 and 34,465.
      take = std::min<size_t>(remaining, kMaxPayload);
    } else {
      if (remaining < m_sendThreshold) break;
      // With a threshold of 65,536 and as many bytes queued, one message takes 65,535 and the last
      // byte stays for later.
      take = std::min<size_t>(m_sendThreshold, kMaxPayload);
    }
    message.clear();
    beginMessage(message, kTraceData);
    appendU16(message, static_cast<uint32_t>(take));
    message.append(m_sendBuffer.c_str() + at, take);
    // The closing byte is not part of the length: 1,000 payload bytes make a message of 3 + 2 +
    // 1,000 + 1 = 1,006.
    message += '%';
    // The whole message is tried up to ten times, 100 ms apart, as long as the viewer is still
    // found connected. The lock stays held through the waits.
    for (int failures = 0;;) {
      ok = m_client && m_client->DataSendData(message.c_str(), static_cast<uint32_t>(message.size()));
      // A viewer found gone is not replaced here: a new one would get the rest of a
      // transfer it never asked for.
      if (ok || ++failures >= kSendAttempts || !CheckClientConnection()) break;
      sleepMs(100);
    }
    if (!ok) break;
    at += take;
  }
  // After a flush the queue is empty even if a send failed. Otherwise just the first at bytes,
  // those sent, are removed and the rest waits for the next call.
  if (flush) {
    m_sendBuffer.clear();
    m_sendBuffer.reserve(1024);
  } else {
    m_sendBuffer.erase(0, at);
  }
  return ok;
}

void CNetworkServer::Close() { SendDataFlush(true); }

void CNetworkServer::beginMessage(CMOXTString& message, char command) {
  message.clear();
  message += kHeader0;
  message += kHeader1;
  message += command;
}

bool CNetworkServer::sendMessage(const CMOXTString& bytes) {
  // A flush during command parsing can drop the client, so this is tested anew for every message.
  if (!m_connected || !m_client) return false;
  return m_client->DataSendData(bytes.c_str(), static_cast<uint32_t>(bytes.size()));
}

void CNetworkServer::SendConnectionCommand() {
  CLock hold(this);
  beginMessage(m_message, kConnection);
  // 1: the trace stays in the file and is sent on request.
  m_message += static_cast<char>(1);
  sendMessage(m_message);
}

void CNetworkServer::SendAckCommand(int command) {
  CLock hold(this);
  beginMessage(m_message, kAck);
  m_message += static_cast<char>(command);
  sendMessage(m_message);
}

void CNetworkServer::SendStatus() {
  CLock hold(this);
  beginMessage(m_message, kStatus);
  m_message += m_status.running ? 'R' : 'S';
  m_message += static_cast<char>(m_status.recording ? 1 : 0);
  sendMessage(m_message);
}

void CNetworkServer::SendNetworkMessage(const CMOXTString& text) {
  CLock hold(this);
  if (!m_connected) return;
  // A text that does not fit the 16-bit length is cut to 16,000 bytes, not to the maximum: 70,000
  // bytes become 16,000, while 60,000 go whole.
  const uint32_t n = text.size() > kMaxPayload ? kLongTextCut : static_cast<uint32_t>(text.size());
  CMOXTString message;
  beginMessage(message, kText);
  appendU16(message, n);
  message.append(text.c_str(), n);
  // The text overtakes trace bytes already queued; they are flushed right behind it.
  sendMessage(message);
  SendDataFlush(true);
}

void CNetworkServer::SendTraceSent() {
  CLock hold(this);
  // Goes out at once without a flush, so bytes still queued would follow it. A caller that needs
  // it last flushes first.
  beginMessage(m_message, kTraceSent);
  sendMessage(m_message);
}
