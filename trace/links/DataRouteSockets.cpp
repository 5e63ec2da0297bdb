/*
 * Carries data over TCP and announces a server by UDP broadcast. Callers read and write through
 * two caches: DataSendBytes collects bytes until the cache is full or a flush is asked for, and
 * DataReceiveBytes serves requests from what one larger read brought in; both reach the socket
 * through DataSendData and DataReceiveData. A client route connects by repeated calls of
 * DataOpenClientTryAccept, while the listener's poll wraps each accepted socket in a route of its
 * own. Sockets of the TCP part are non-blocking, so waiting is done in poll with a time limit. The
 * broadcast pair is independent of the routes.
 */
#include "DataRouteSockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DataPath.h"

namespace {

const char* GetErrorRc() { return strerror(errno); }

// The monotonic clock does not jump when the system time is set, so deadlines built on it hold. 12
// s and 345,678,901 ns give 12,345.
uint64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Reads the flags first so that the others stay as they are.
bool setNonBlocking(int socket) {
  const int flags = fcntl(socket, F_GETFL, 0);
  return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits for the events on one socket; poll's result (-1 error, 0 nothing, 1 ready).
int waitFor(int socket, short events, uint32_t ms, short* revents) {
  pollfd p{socket, events, 0};
  int r;
  // A signal restarts the wait with the full time, so ms limits one undisturbed wait rather than
  // the whole call.
  do {
    r = ::poll(&p, 1, static_cast<int>(ms));
  } while (r < 0 && errno == EINTR);
  *revents = p.revents;
  return r;
}

// Lists at most 100 IPv4 addresses. The closing bracket is printed by OpenInitRc. The address is
// stored in network order, so its bytes are already in reading order.
void printInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  int shown = 0;
  for (ifaddrs* i = list; i && shown < 100; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* a = reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
    printf("%c%s:%u.%u.%u.%u", shown == 0 ? '(' : ',', i->ifa_name, a[0], a[1], a[2], a[3]);
    ++shown;
  }
  freeifaddrs(list);
}

// A non-blocking IPv4 stream socket; with `resolvedOut` (client use) also the address of
// host:port, after printing where this machine is.
bool OpenInitRc(int& socket, addrinfo** resolvedOut, const char* host, uint16_t port) {
  socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socket < 0) {
    socket = -1;
    return false;
  }
  setNonBlocking(socket);
  // The listener needs only the socket and stops here, without any name lookup or printing.
  if (!resolvedOut) return true;

  char portText[16];
  snprintf(portText, sizeof portText, "%u", static_cast<unsigned>(port));
  char name[1024];
  if (host && *host) {
    snprintf(name, sizeof name, "%s", host);
  } else {
    if (gethostname(name, sizeof name) != 0) name[0] = '\0';
    // gethostname need not terminate a name it had to cut.
    name[sizeof name - 1] = '\0';
    printf("This server is %s:%s ", name, portText);
  }
  printInterfaces();
  printf(")...\n");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  *resolvedOut = nullptr;
  const int rc = getaddrinfo(name, portText, &hints, resolvedOut);
  // A failed lookup still returns true, with *resolvedOut null: the socket exists, and the caller
  // must check the address and close the socket.
  if (rc != 0) {
    printf("Error at getaddrinfo(): %s\n", gai_strerror(rc));
    *resolvedOut = nullptr;
  } else {
    const auto* a = reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<sockaddr_in*>((*resolvedOut)->ai_addr)->sin_addr);
    printf("(%u.%u.%u.%u)...\n", a[0], a[1], a[2], a[3]);
  }
  fflush(stdout);
  return true;
}

// 1: nothing yet or connecting, 2: writable, 0: failed.
int SelectConnectedRc(int socket, uint32_t ms) {
  short revents = 0;
  const int r = waitFor(socket, POLLOUT, ms, &revents);
  if (r < 0) return 0;
  if (r == 0) return 1;
  // Checked before POLLOUT because a refused connection reports the socket as writable too.
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == EINPROGRESS) return 1;
    return 0;
  }
  return (revents & POLLOUT) ? 2 : 0;
}

// Hang-ups and errors still count as ready, so that the recv that follows finds the end of the
// stream or the error itself. Only an invalid descriptor gives -1 here.
int SelectReadRc(int socket, uint32_t ms) {
  short revents = 0;
  const int r = waitFor(socket, POLLIN, ms, &revents);
  if (r > 0 && (revents & POLLNVAL)) return -1;
  return r;
}

// Ends the sending side and reads what the peer still sends until it closes, within the data
// links' wait limit, then closes.
void CloseDeinitRc(int& socket) {
  if (socket < 0) return;
  ::shutdown(socket, SHUT_WR);
  // Closing a TCP socket with unread input can send a reset, which may cost the peer data it has
  // not read yet. Reading until the peer closes avoids that, and the deadline covers the whole
  // loop, so a peer that keeps sending cannot hold it up for good.
  const uint64_t deadline = monotonicMs() + kDataPathWaitLimitMS;
  char discard[1024];
  for (;;) {
    const uint64_t now = monotonicMs();
    if (now >= deadline) break;
    short revents = 0;
    if (waitFor(socket, POLLIN, static_cast<uint32_t>(deadline - now), &revents) <= 0) break;
    const ssize_t n = recv(socket, discard, sizeof discard, 0);
    // Readiness is only a hint: the read can still find nothing or be interrupted, and the loop
    // then goes on with the time left.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
  }
  close(socket);
  socket = -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Caches

void CDataRouteCached::resetCaches() {
  // A start and a count alone describe what a cache holds, so zeroing them drops the bytes of an
  // earlier connection.
  m_bytesSent = m_bytesReceived = 0;
  m_sendStart = m_sendCount = 0;
  m_receiveStart = m_receiveCount = 0;
}

// Copies into a ring and flushes when it is full, or at the end if complete is set, which also
// allows kCompleteSendAttempts tries per flush instead of one. Without complete, true may only
// mean that the bytes are cached.
bool CDataRouteCached::DataSendBytes(const char* data, uint32_t size, bool complete) {
  const int attempts = complete ? kCompleteSendAttempts : 1;
  auto flushWithAttempts = [this, attempts] {
    for (int i = 0; i < attempts; ++i)
      if (DataSendFlush()) return true;
    return false;
  };
  while (size > 0) {
    const uint32_t tail = (m_sendStart + m_sendCount) % kCacheSize;
    // The three limits are the bytes left, the free space and the room before the ring's end. In a
    // ring of 10 with start 7 and count 2, four bytes go in as one at position 9 and three from
    // position 0.
    const uint32_t n = std::min({size, kCacheSize - m_sendCount, kCacheSize - tail});
    memcpy(m_sendCache + tail, data, n);
    m_sendCount += n;
    data += n;
    size -= n;
    // A cache still full from an earlier failed flush gives n = 0 above, so this flush has to make
    // room before any new byte is taken.
    if (m_sendCount == kCacheSize && !flushWithAttempts()) return false;
  }
  return complete ? flushWithAttempts() : true;
}

bool CDataRouteCached::DataSendFlush() {
  while (m_sendCount > 0) {
    // The part up to the cache's end first, then the rest from its start.
    const uint32_t n = std::min(m_sendCount, kCacheSize - m_sendStart);
    // A chunk leaves the ring only after DataSendData reports success. In a ring of 10 with start
    // 7 and count 5, three bytes go first, then two from position 0.
    if (!DataSendData(m_sendCache + m_sendStart, n)) return false;
    m_sendStart = (m_sendStart + n) % kCacheSize;
    m_sendCount -= n;
  }
  m_sendStart = 0;
  return true;
}

// With received null the request is all or nothing, so one larger than the cache could never be
// met and is refused. With received set, a shorter result is allowed. The socket is read at most
// once per call, and not at all if the cache already covers the request.
int CDataRouteCached::DataReceiveBytes(char* buffer, uint32_t size, uint32_t* received) {
  if (received) *received = 0;
  if (!received && size > kCacheSize) return kRouteFailed;
  if (m_receiveCount < size) {
    // The content moves to the ring's start first, so one read fills the space behind it.
    if (m_receiveStart != 0) {
      memmove(m_receiveCache, m_receiveCache + m_receiveStart, m_receiveCount);
      m_receiveStart = 0;
    }
    const uint32_t space = kCacheSize - m_receiveCount;
    // A read of size 0 would make recv return 0, which DataReceiveData takes for a closed
    // connection.
    if (space > 0) {
      uint32_t got = 0;
      const int r = DataReceiveData(m_receiveCache + m_receiveCount, space, &got);
      if (r == kRouteFailed || r == kRouteClosed) return kRouteFailed;
      if (r == kRouteData) m_receiveCount += std::min(got, space);
    }
  }
  uint32_t n = std::min(size, m_receiveCount);
  // If 4 bytes are wanted and 3 are cached, an all-or-nothing request gets kRouteNothing and the 3
  // stay for the next call; with received set, the 3 are handed out.
  if (n < size && !(received && n > 0)) return kRouteNothing;
  memcpy(buffer, m_receiveCache + m_receiveStart, n);
  m_receiveStart += n;
  m_receiveCount -= n;
  if (m_receiveCount == 0) m_receiveStart = 0;
  if (received) *received = n;
  return kRouteData;
}

// ---------------------------------------------------------------------------------------------
// TCP route

CDataRouteSockets::~CDataRouteSockets() {
  // This can take up to about kDataPathWaitLimitMS while the peer keeps its side open. After
  // ForgetSocket there is nothing left to wait for.
  CloseDeinitRc(m_socket);
  free(m_host);
}

// Takes over an already connected socket, which the route closes from then on. A different socket
// held before is closed first, and the caches are emptied so that the streams do not mix.
bool CDataRouteSockets::DataOpenServer(int socket) {
  if (socket == -1) return false;
  if (m_socket >= 0 && m_socket != socket) CloseDeinitRc(m_socket);
  setNonBlocking(socket);
  m_socket = socket;
  resetCaches();
  free(m_host);
  m_host = nullptr;
  m_hostPort = 0;
  return true;
}

// Only stores a copy of the target, so the caller may release its string; the connection is
// started by DataOpenClientTryAccept.
bool CDataRouteSockets::DataOpenClient(const char* host, uint16_t port) {
  free(m_host);
  m_host = host ? strdup(host) : nullptr;
  m_hostPort = port;
  return true;
}

// Meant to be called until it returns kRouteData. The first call starts a connection and later
// ones check on it without waiting; if the attempt has failed, its socket is closed and a new
// attempt begins in the same call.
int CDataRouteSockets::DataOpenClientTryAccept() {
  if (m_socket >= 0) {
    switch (SelectConnectedRc(m_socket, 0)) {
      case 1:
        return kRouteNothing;
      case 2:
        return kRouteData;
      default:
        CloseDeinitRc(m_socket);
    }
  }
  addrinfo* resolved = nullptr;
  if (!OpenInitRc(m_socket, &resolved, m_host, m_hostPort)) return kRouteFailed;
  resetCaches();
  if (!resolved) {
    CloseDeinitRc(m_socket);
    return kRouteFailed;
  }
  int result = kRouteFailed;
  // On a non-blocking socket connect usually returns at once with EINPROGRESS, which means that
  // the attempt goes on in the background.
  if (connect(m_socket, resolved->ai_addr, resolved->ai_addrlen) == 0)
    result = kRouteData;
  else if (errno == EINPROGRESS)
    result = kRouteNothing;
  freeaddrinfo(resolved);
  if (result == kRouteFailed) CloseDeinitRc(m_socket);
  return result;
}

// The timeout applies to each wait for room, not to the whole call, so a slow peer that keeps
// reading does not cause a failure.
bool CDataRouteSockets::DataSendData(const char* data, uint32_t size) {
  if (m_socket < 0) return false;
  uint32_t sent = 0;
  while (sent < size) {
    short revents = 0;
    if (waitFor(m_socket, POLLOUT, m_sendTimeoutMs, &revents) <= 0) return false;
    // A peer that has gone must not raise SIGPIPE in the application.
    const ssize_t n = send(m_socket, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    sent += static_cast<uint32_t>(n);
  }
  m_bytesSent += size;
  return true;
}

int CDataRouteSockets::DataReceiveData(char* buffer, uint32_t size, uint32_t* received) {
  *received = 0;
  if (m_socket < 0) return kRouteFailed;
  // Waits up to 10 ms for input, which also keeps a caller that polls in a loop from spinning.
  const int ready = SelectReadRc(m_socket, 10);
  if (ready < 0) return kRouteFailed;
  if (ready == 0) return kRouteNothing;
  const ssize_t n = recv(m_socket, buffer, size, 0);
  if (n < 0) return (errno == EAGAIN || errno == EINTR) ? kRouteNothing : kRouteFailed;
  // For a non-empty buffer, 0 from recv means that the peer has ended its sending side.
  if (n == 0) return kRouteClosed;
  m_bytesReceived += static_cast<uint32_t>(n);
  *received = static_cast<uint32_t>(n);
  return kRouteData;
}

// A connection attempt still under way also counts as connected here; only an error or hang-up
// closes the socket and returns false.
bool CDataRouteSockets::ClientConnected() {
  if (m_socket < 0) return false;
  if (SelectConnectedRc(m_socket, 1) != 0) return true;
  CloseDeinitRc(m_socket);
  return false;
}

// Closes without the shutdown that CloseDeinitRc does. A shutdown would end the connection for
// every process sharing the socket, while close gives up only this descriptor.
void CDataRouteSockets::ForgetSocket() {
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
}

// ---------------------------------------------------------------------------------------------
// Listener

bool CDataRouteHerdSockets::initialise(uint16_t port) {
  int s = -1;
  if (!OpenInitRc(s, nullptr, nullptr, port)) return false;
  const int on = 1;
  // Has to be set before bind: it lets a restarted server take the port while old connections on
  // it are still in TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 128) != 0) {
    close(s);
    return false;
  }
  // Stored only once the socket listens, so after a failed first start poll finds -1 and returns
  // null.
  m_listenSocket = s;
  return true;
}

void CDataRouteHerdSockets::shutdown() {
  if (m_listenSocket >= 0) close(m_listenSocket);
  m_listenSocket = -1;
}

void CDataRouteHerdSockets::ForgetSocket() { shutdown(); }

CDataRouteSockets* CDataRouteHerdSockets::poll() {
  if (m_listenSocket < 0) return nullptr;
  if (SelectReadRc(m_listenSocket, 10) <= 0) return nullptr;
  // The listening socket is non-blocking, so a client that gave up after the wait above makes this
  // fail instead of hang. On Linux the accepted socket does not inherit that mode; DataOpenServer
  // sets it.
  const int s = accept4(m_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) return nullptr;
  CDataRouteSockets* route = new (std::nothrow) CDataRouteSockets;
  if (!route) {
    close(s);
    return nullptr;
  }
  route->DataOpenServer(s);
  // The caller owns the route and has to delete it.
  return route;
}

// ---------------------------------------------------------------------------------------------
// Broadcast

namespace {

void closeBroadcastSocket(int& socket) {
  if (close(socket) != 0) printf("\nclosesocket whoops: %s\n", GetErrorRc());
  socket = 0;
}

}  // namespace

bool CDataRouteSocketsBroadcastServer::initialise() {
  m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (m_socket < 0) {
    printf("\nsocket whoops: %s\n", GetErrorRc());
    m_socket = -1;
    return false;
  }
  const int on = 1;
  // Without SO_BROADCAST the system refuses to send to a broadcast address.
  if (setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    printf("\nsetsockopt whoops: %s\n", GetErrorRc());
    return false;
  }
  return true;
}

void CDataRouteSocketsBroadcastServer::shutdown() {
  if (m_socket >= 0) closeBroadcastSocket(m_socket);
}

void CDataRouteSocketsBroadcastServer::broadcast() {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kBroadcastPort);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  static const char kHello[] = "hello";
  // Sends the five letters without the terminating zero; the receiving poll adds its own.
  const ssize_t n = sendto(m_socket, kHello, 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (n != 5) printf("\nsend whoops: %s\n", GetErrorRc());
}

bool CDataRouteSocketsBroadcastClient::initialise() {
  m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (m_socket < 0) {
    printf("\nsend whoops: %s\n", GetErrorRc());
    m_socket = -1;
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kBroadcastPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Binding to the port on all local addresses is what makes the broadcasts arrive at this socket.
  if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    printf("\nbind whoops: %s\n", GetErrorRc());
    return false;
  }
  return true;
}

void CDataRouteSocketsBroadcastClient::shutdown() {
  if (m_socket > 0) closeBroadcastSocket(m_socket);
}

// Waits up to 10 ms for one datagram and returns its text and, if asked, the sender's numeric
// address. False means that nothing came or the read failed.
bool CDataRouteSocketsBroadcastClient::poll(char* buffer, uint32_t size, char* address, uint32_t addressSize) {
  if (m_socket < 0 || !buffer || size == 0 || SelectReadRc(m_socket, 10) <= 0) return false;
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // One byte is kept back for the terminator below, and a longer datagram is cut: with size 4,
  // "hello" becomes "hel".
  const ssize_t n = recvfrom(m_socket, buffer, size - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n < 0) {
    printf("\nrecvfrom whoops: %s\n", GetErrorRc());
    return false;
  }
  buffer[n] = '\0';
  if (address && addressSize > 0) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    // Cuts the address to fit and terminates it, whatever size the caller gave.
    snprintf(address, addressSize, "%s", text);
  }
  return true;
}
