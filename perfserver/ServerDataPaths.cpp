/*
 * Carries the server's byte stream over a file or a TCP connection, accepts incoming TCP peers and
 * sends UDP broadcasts. An accepted peer comes through initialise and then poll, which hands the
 * descriptor to a new CDataPathSockets by DataOpenServer; an outgoing connection needs
 * DataOpenClient and then repeated calls of DataOpenClientTryAccept. Socket descriptors sit in
 * heap-allocated int holders: a null pointer means nothing is open, and the object that has the
 * pointer owns both the int and the descriptor. Waits on a peer go through select with a time
 * limit, so a silent peer costs a bounded time.
 */
#include "ServerDataPaths.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "MOXTime.h"

namespace {

// The four bytes of an IPv4 address in network order, as "%u.%u.%u.%u" wants them.
void AddressBytes(const sockaddr_in& address, unsigned bytes[4]) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address.sin_addr.s_addr);
  for (int i = 0; i < 4; ++i) bytes[i] = b[i];
}

// Takes over fd: if the allocation fails the descriptor is closed here, so a caller that gets null
// must not close it again. A negative fd is allowed and gives a holder without an open socket.
int* NewHolder(int fd) {
  int* holder = new (std::nothrow) int(fd);
  if (!holder && fd >= 0) close(fd);
  return holder;
}

// Splits milliseconds into the two fields select wants: 1500 becomes 1 s and 500000 us, and 0
// makes select return at once.
timeval Millis(int32_t ms) {
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

// The limit is multiplied in 32 bits, so it must not exceed 4,294,967 ms.
bool ElapsedBeyond(uint32_t since, uint32_t limitMs) { return MOXTimeGetUS(nullptr) - since > limitMs * 1000u; }

}  // namespace

// Depends on errno, so it has to run before any other call that could change errno after the
// failing one.
const char* LastErrorText() { return strerror(errno); }

// With result set, this resolves host for a client and the caller must free the address list. With
// result null it makes the listener's socket and just logs the machine's interface addresses.
// After a failure fd is -1 and no list is left, so callers need to test fd alone.
void OpenSocket(int& fd, addrinfo** result, const char* host, uint32_t port, SToPrintf* log) {
  fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) {
    ToPrintf(log, "Error at socket(): %s\n", LastErrorText());
    fd = -1;
    return;
  }
  // Non-blocking mode lets connect return while the handshake still runs, and keeps accept from
  // hanging if a peer vanishes between select and accept.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  char portText[16];
  // Just the low 16 bits count as the port: 70000 becomes 4464.
  snprintf(portText, sizeof portText, "%u", port & 0xFFFFu);
  char name[1024];
  if (!host) {
    if (gethostname(name, sizeof name) != 0) name[0] = '\0';
    // gethostname need not terminate a name that it had to cut.
    name[sizeof name - 1] = '\0';
    host = name;
    ToPrintf(log, "This server is %s:%s ", host, portText);
  }
  if (result) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const int error = getaddrinfo(host, portText, &hints, result);
    if (error != 0 || !*result) {
      ToPrintf(log, "Error at getaddrinfo(): %s\n", gai_strerror(error));
      // After an error there is no list to free; the pointer may hold anything.
      if (error == 0) freeaddrinfo(*result);
      *result = nullptr;
      close(fd);
      fd = -1;
      return;
    }
    unsigned b[4];
    AddressBytes(*reinterpret_cast<const sockaddr_in*>((*result)->ai_addr), b);
    ToPrintf(log, "(%u.%u.%u.%u)...\n", b[0], b[1], b[2], b[3]);
    return;
  }
  // 100 records of 40 bytes.
  ifreq records[4000 / sizeof(ifreq)];
  ifconf list{};
  list.ifc_len = int(sizeof records);
  list.ifc_req = records;
  // The ioctl replaces the buffer size in ifc_len with the number of bytes it filled in, so 80
  // bytes mean two records of 40. If it fails, the count is 0 and no address is read.
  const size_t count = ioctl(fd, SIOCGIFCONF, &list) == 0 ? size_t(list.ifc_len) / sizeof(ifreq) : 0;
  for (size_t i = 0; i < count; ++i) {
    unsigned b[4];
    AddressBytes(*reinterpret_cast<const sockaddr_in*>(&records[i].ifr_addr), b);
    ToPrintf(log, "%c%s:%u.%u.%u.%u", i == 0 ? '(' : ',', records[i].ifr_name, b[0], b[1], b[2], b[3]);
  }
  ToPrintf(log, ")...\n");
}

// Accepts a null holder and a holder of -1. The caller's pointer is cleared before the wait for
// the peer starts.
void CloseSocket(int*& holder, SToPrintf* log) {
  int* taken = holder;
  holder = nullptr;
  if (!taken) return;
  const int fd = *taken;
  delete taken;
  if (fd < 0) return;
  // The peer now sees the end of the stream but can still send. Closing with unread input would
  // make TCP reset the connection, which can destroy data the peer has not read yet.
  shutdown(fd, SHUT_WR);
  // Read until the peer closes too, but never longer than the links' wait bound: a peer that
  // keeps its side open must not hold the server.
  const uint32_t start = MOXTimeGetUS(nullptr);
  char buffer[1024];
  for (;;) {
    const uint32_t waited = (MOXTimeGetUS(nullptr) - start) / 1000u;
    if (waited >= kDataPathWaitLimitMS) break;
    // The remaining time shrinks with each pass, so a peer that keeps trickling data cannot
    // stretch the total.
    if (WaitReadable(fd, int32_t(kDataPathWaitLimitMS - waited)) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n < 0) ToPrintf(log, "\nError at recv(): %s\n", LastErrorText());
    break;
  }
  close(fd);
}

// Passes on select's result: above 0 when data, a waiting connection or the end of the stream can
// be read, 0 on timeout, negative on error.
int WaitReadable(int fd, int32_t ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  timeval tv = Millis(ms);
  return select(fd + 1, &readable, nullptr, nullptr, &tv);
}

uint32_t CheckConnect(int fd) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(fd, &writable);
  FD_SET(fd, &failed);
  // A zero timeout asks for the present state; nothing ready means that the connect is still
  // running.
  timeval tv = Millis(0);
  const int n = select(fd + 1, nullptr, &writable, &failed, &tv);
  if (n == 0) return 1;
  if (n < 0) return 0;
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR holds the outcome of a non-blocking connect, and reading it clears it, so it is
  // fetched once and kept in error.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (FD_ISSET(fd, &failed)) return error == EINPROGRESS ? 1 : 0;
  // A refused or failed connect also shows as writable: only one without a pending error is
  // made.
  if (FD_ISSET(fd, &writable)) return error == 0 ? 2 : 0;
  return 0;
}

// ---- CDataPathFILE ----------------------------------------------------------------------------

CDataPathFILE::~CDataPathFILE() {
  // The tail of the stream may still sit in the write cache; a file must not lose it.
  while (m_file && m_writing && m_cacheCount != 0 && DataSendFlush()) {
  }
  if (m_file) {
    fflush(m_file);
    fclose(m_file);
  }
}

bool CDataPathFILE::DataOpenServer(const char* path) {
  m_writing = true;
  m_bytesSent = m_bytesReceived = 0;
  if (m_file) fclose(m_file);
  m_file = fopen(path, "wb");
  if (!m_file) {
    ToPrintf(m_pLog, "Failed to open \"%s\"\n", path);
    return false;
  }
  ToPrintf(m_pLog, "Writing to \"%s\"\n", path);
  return true;
}

bool CDataPathFILE::DataOpenClient(const char* path) {
  m_writing = false;
  m_bytesSent = m_bytesReceived = 0;
  if (m_file) fclose(m_file);
  m_file = fopen(path, "rb");
  if (!m_file) return false;
  ToPrintf(m_pLog, "Reading from \"%s\"\n", path);
  return true;
}

bool CDataPathFILE::DataSendUncached(const char* bytes, uint32_t count) {
  // A path opened for reading drops what is sent and reports success.
  if (!m_writing) return true;
  // One item of count bytes: fwrite returns 1 only if it took the whole block, so a partial write
  // counts as a failure.
  const size_t written = m_file ? fwrite(bytes, count, 1, m_file) : 0;
  m_bytesSent += count;
  if (written != 1) {
    ToPrintf(m_pLog, "Failed to write data to FILE.\n");
    return false;
  }
  return true;
}

uint32_t CDataPathFILE::DataReceiveData(char* dst, uint32_t count, uint32_t* received) {
  if (received) *received = 0;
  if (m_writing) return kDataPathPending;
  // All or nothing: with 10 bytes left and a count of 16, fread returns 0 items and sets
  // end-of-file, which gives kDataPathFailed below.
  if (m_file && fread(dst, count, 1, m_file) == 1) {
    m_bytesReceived += count;
    if (received) *received = count;
    return kDataPathDone;
  }
  return !m_file || feof(m_file) ? kDataPathFailed : kDataPathPending;
}

// ---- CDataPathSockets -------------------------------------------------------------------------

CDataPathSockets::~CDataPathSockets() {
  CloseSocket(m_socket, m_pLog);
  free(m_host);
}

bool CDataPathSockets::DataOpenServer(int* socket) {
  // The earlier connection has to end before the new holder is stored, or its descriptor would
  // leak.
  CloseSocket(m_socket, m_pLog);
  m_socket = socket;
  m_bytesSent = m_bytesReceived = 0;
  free(m_host);
  m_host = nullptr;
  m_port = 0;
  return true;
}

bool CDataPathSockets::DataOpenClient(const char* host, uint32_t port) {
  CloseSocket(m_socket, m_pLog);
  m_bytesSent = m_bytesReceived = 0;
  free(m_host);
  // The copy frees the caller from keeping its string. A null host makes OpenSocket use this
  // machine's own name.
  m_host = host ? strdup(host) : nullptr;
  m_port = uint16_t(port);
  return true;
}

// Meant to be called repeatedly. The first call starts a connect and stores its socket, later
// calls report its state. A connect that has failed is closed and a new attempt starts within the
// same call.
uint32_t CDataPathSockets::DataOpenClientTryAccept() {
  if (m_socket) {
    const uint32_t state = CheckConnect(*m_socket);
    // CheckConnect's 1 and 2 leave here unchanged, so they must agree with the kDataPath codes
    // returned below.
    if (state != 0) return state;
    CloseSocket(m_socket, m_pLog);
  }
  int fd = -1;
  addrinfo* addresses = nullptr;
  OpenSocket(fd, &addresses, m_host, m_port, m_pLog);
  if (fd < 0) return kDataPathPending;
  const int result = connect(fd, addresses->ai_addr, addresses->ai_addrlen);
  // Saved at once, because freeaddrinfo and the printing may change errno.
  const int error = errno;
  freeaddrinfo(addresses);
  if (result == 0) {
    ToPrintf(m_pLog, "connection made.\n");
  } else {
    ToPrintf(m_pLog, "Error at connect(): %s\n", strerror(error));
    if (error != EINPROGRESS) {
      ToPrintf(m_pLog, "connection fail.\n");
      close(fd);
      return kDataPathFailed;
    }
  }
  m_socket = NewHolder(fd);
  if (!m_socket) return kDataPathFailed;
  m_bytesSent = m_bytesReceived = 0;
  // Even a connect that succeeded at once is reported as pending; the next call confirms it
  // through CheckConnect.
  return kDataPathPending;
}

// Makes a single recv, so kDataPathDone can mean fewer bytes than count; *received tells how many
// came. An orderly close by the peer is reported as a failure.
uint32_t CDataPathSockets::DataReceiveData(char* dst, uint32_t count, uint32_t* received) {
  if (received) *received = 0;
  if (!m_socket) return kDataPathFailed;
  const int ready = WaitReadable(*m_socket, m_timeoutMs);
  if (ready < 0) {
    ToPrintf(m_pLog, "\nReceive error at select(): %s\n", LastErrorText());
    return kDataPathFailed;
  }
  if (ready == 0) return kDataPathPending;
  const ssize_t n = recv(*m_socket, dst, count, 0);
  if (n > 0) {
    m_bytesReceived += uint32_t(n);
    if (received) *received = uint32_t(n);
    return kDataPathDone;
  }
  if (n == 0)
    ToPrintf(m_pLog, "\nConnection closed.\n");
  else
    ToPrintf(m_pLog, "\nError at recv(): %s\n", LastErrorText());
  return kDataPathFailed;
}

bool CDataPathSockets::DataSendUncached(const char* bytes, uint32_t count) {
  if (!m_socket) return false;
  const int fd = *m_socket;
  uint32_t sent = 0;
  // A peer that stops reading must not freeze the server: without progress for the links'
  // wait bound the send fails, which ends only this connection.
  uint32_t lastProgress = MOXTimeGetUS(nullptr);
  while (sent < count) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    // At least 1 ms: poll creates its paths with a timeout of 0, and the loop would otherwise spin
    // while the peer takes nothing.
    timeval tv = Millis(std::max<int32_t>(m_timeoutMs, 1));
    const int ready = select(fd + 1, nullptr, &writable, nullptr, &tv);
    if (ready < 0) {
      ToPrintf(m_pLog, "\nSend error at select(): %s\n", LastErrorText());
      return false;
    }
    ssize_t n = 0;
    if (ready > 0) {
      // MSG_DONTWAIT keeps send from blocking on an accepted socket, which is not made
      // non-blocking here. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
      // SIGPIPE that could end the process.
      n = send(fd, bytes + sent, count - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        ToPrintf(m_pLog, "Error at send(): %s\n", LastErrorText());
        return false;
      }
    }
    if (n > 0) {
      // send may take a part: 1000 bytes can go as 600 and then 400, and each part restarts the
      // wait bound.
      sent += uint32_t(n);
      lastProgress = MOXTimeGetUS(nullptr);
    } else if (ElapsedBeyond(lastProgress, kDataPathWaitLimitMS)) {
      ToPrintf(m_pLog, "Error at send(): the peer took no data for %u ms\n", kDataPathWaitLimitMS);
      return false;
    }
  }
  m_bytesSent += count;
  return true;
}

// ---- CDataPathHerdSockets ---------------------------------------------------------------------

CDataPathHerdSockets::~CDataPathHerdSockets() {
  // The owner normally shuts the listener down; never leak its descriptor.
  if (m_socket) shutdown();
}

bool CDataPathHerdSockets::initialise(uint32_t port) {
  int fd = -1;
  OpenSocket(fd, nullptr, nullptr, port, m_log);
  if (fd < 0) return false;
  // The new socket exists before the old listener goes, so a failed OpenSocket leaves the old one
  // in place.
  if (m_socket) shutdown();
  m_socket = NewHolder(fd);
  if (!m_socket) return false;
  const int on = 1;
  // Has to come before bind. It lets a restarted server take its port while old connections linger
  // in TIME_WAIT.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    ToPrintf(m_log, "Error at setsockopt(): %s\n", LastErrorText());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(uint16_t(port));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ToPrintf(m_log, "Error at bind(): %s\n", LastErrorText());
    CloseSocket(m_socket, m_log);
    return false;
  }
  if (listen(fd, 128) != 0) {
    ToPrintf(m_log, "Error at listen(): %s\n", LastErrorText());
    CloseSocket(m_socket, m_log);
    return false;
  }
  return true;
}

void CDataPathHerdSockets::shutdown() {
  // Closed directly instead of through CloseSocket, since a listener has no stream to drain.
  if (m_socket && *m_socket >= 0) close(*m_socket);
  delete m_socket;
  m_socket = nullptr;
}

CDataPath* CDataPathHerdSockets::poll() {
  if (!m_socket) return nullptr;
  // No waiting here, so the server's tick goes on when nobody connects.
  const int ready = WaitReadable(*m_socket, 0);
  if (ready < 0) {
    ToPrintf(m_log, "\nPoll error at select(): %s\n", LastErrorText());
    return nullptr;
  }
  if (ready == 0) return nullptr;
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int fd = accept(*m_socket, reinterpret_cast<sockaddr*>(&peer), &size);
  if (fd < 0) {
    ToPrintf(m_log, "\nError at accept(): %s\n", LastErrorText());
    return nullptr;
  }
  unsigned b[4];
  AddressBytes(peer, b);
  ToPrintf(m_log, "\nAccepted %u.%u.%u.%u... ", b[0], b[1], b[2], b[3]);
  int* holder = NewHolder(fd);
  CDataPathSockets* path = holder ? new (std::nothrow) CDataPathSockets(m_log, 0) : nullptr;
  if (!path) {
    // If the holder itself is null, NewHolder has already closed fd and this call does nothing.
    CloseSocket(holder, m_log);
    return nullptr;
  }
  // From here on the path owns the holder, and the caller owns the path.
  path->DataOpenServer(holder);
  return path;
}

// ---- SUdpBroadcaster --------------------------------------------------------------------------

bool SUdpBroadcaster::BroadcastOpen() {
  if (socket) BroadcastClose();
  // The holder starts at -1 and is kept after a failure, so BroadcastSend sees that no socket is
  // open and BroadcastClose still frees it.
  socket = NewHolder(-1);
  if (!socket) return false;
  *socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (*socket < 0) {
    ToPrintf(log, "\nsocket error: %s\n", LastErrorText());
    return false;
  }
  const int on = 1;
  // Without SO_BROADCAST the system refuses a sendto to the broadcast address.
  if (setsockopt(*socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    ToPrintf(log, "\nsetsockopt error: %s\n", LastErrorText());
    return false;
  }
  return true;
}

void SUdpBroadcaster::BroadcastSend(const char* packet, uint32_t length) {
  if (!socket || *socket < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  to.sin_port = htons(kPresencePort);
  const ssize_t n = sendto(*socket, packet, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n != ssize_t(length)) ToPrintf(log, "\nsend error: %s\n", LastErrorText());
}

void SUdpBroadcaster::BroadcastClose() {
  if (socket && *socket >= 0 && close(*socket) != 0) ToPrintf(log, "\nclosesocket error: %s\n", LastErrorText());
  delete socket;
  socket = nullptr;
}
