/*
 * Exchanges bytes with a loopback TCP server and cuts the received stream into messages. Bytes
 * come in only through pump(), which adds them to the full log and to a pending buffer; split()
 * then moves each complete message from that buffer to the message list. waitFor() alternates
 * between scanning the list and pumping, so nothing arrives between calls. close() drops only the
 * socket, so received messages stay readable.
 */
#include "Viewer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <algorithm>

namespace moxtest {

namespace {

// Monotonic, so a change of the wall clock cannot stretch or cut a deadline.
int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

CViewer::~CViewer() { close(); }

bool CViewer::connect(uint16_t port, int timeoutMs) {
  close();
  const int64_t deadline = nowMs() + timeoutMs;
  // The test comes last, so even a timeout of 0 gets one attempt.
  do {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      m_socket = s;
      m_peerClosed = false;
      return true;
    }
    ::close(s);
    usleep(50000);
  } while (nowMs() < deadline);
  return false;
}

void CViewer::close() {
  if (m_socket >= 0) ::close(m_socket);
  m_socket = -1;
}

bool CViewer::send(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed peer
    // into a false result instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(m_socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

bool CViewer::pump(int timeoutMs) {
  if (m_socket < 0 || m_peerClosed) return false;
  pollfd p{m_socket, POLLIN, 0};
  // Silence is not an end: a timeout returns true so that callers keep waiting.
  if (::poll(&p, 1, timeoutMs) <= 0) return true;
  char buffer[65536];
  const ssize_t n = recv(m_socket, buffer, sizeof buffer, 0);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) {
    m_peerClosed = true;
    return false;
  }
  m_log.append(buffer, static_cast<size_t>(n));
  m_pending.append(buffer, static_cast<size_t>(n));
  split();
  return true;
}

void CViewer::split() {
  for (;;) {
    if (m_pending.size() < 3) return;
    // There is no resynchronising: a wrong header discards everything pending, and only the first
    // error is kept.
    if (m_pending[0] != 0x08 || m_pending[1] != 0x44) {
      if (m_error.empty()) m_error = "bad header";
      m_pending.clear();
      return;
    }
    const char c = m_pending[2];
    size_t length;
    size_t payloadAt = 3;
    switch (c) {
      case ' ':
      case '!':
        length = 4;
        break;
      case '2':
        length = 5;
        break;
      case 'G':
        length = 3;
        break;
      case '1':
      case '3': {
        if (m_pending.size() < 5) return;
        // Little-endian length; the casts stop bytes from 0x80 up from sign-extending. Bytes 02 01
        // give 2 + 256 = 258, so a '1' message spans 5 + 258 + 1 = 264 bytes and a '3' message
        // 263.
        const size_t n = static_cast<unsigned char>(m_pending[3]) | (static_cast<unsigned char>(m_pending[4]) << 8);
        payloadAt = 5;
        length = 5 + n + (c == '1' ? 1 : 0);
        break;
      }
      default:
        if (m_error.empty()) m_error = std::string("unknown command byte ") + std::to_string(static_cast<int>(c));
        m_pending.clear();
        return;
    }
    // An incomplete message stays pending until a later pump() brings the rest.
    if (m_pending.size() < length) return;
    SViewerMessage m;
    m.command = c;
    const size_t end = c == '1' ? length - 1 : length;
    m.payload = m_pending.substr(payloadAt, end - payloadAt);
    if (c == '1') {
      if (m_pending[length - 1] != '%' && m_error.empty()) m_error = "data message without '%'";
      m_data += m.payload;
    }
    m_messages.push_back(m);
    m_pending.erase(0, length);
  }
}

int CViewer::waitFor(const std::function<bool(const SViewerMessage&)>& test, int timeoutMs, size_t from) {
  const int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    for (size_t i = from; i < m_messages.size(); ++i)
      if (test(m_messages[i])) return static_cast<int>(i);
    // Messages already tested are skipped next time; max keeps a start index that lies beyond the
    // current end.
    from = std::max(from, m_messages.size());
    const int64_t left = deadline - nowMs();
    if (left <= 0 || !pump(static_cast<int>(std::min<int64_t>(left, 100)))) {
      for (size_t i = from; i < m_messages.size(); ++i)
        if (test(m_messages[i])) return static_cast<int>(i);
      if (left <= 0 || m_peerClosed || m_socket < 0) return -1;
    }
  }
}

int CViewer::waitForText(const std::string& part, int timeoutMs, size_t from) {
  // The text must lie within one message; a part spread over two is not found.
  return waitFor([&](const SViewerMessage& m) { return m.command == '3' && m.payload.find(part) != std::string::npos; },
                 timeoutMs, from);
}

int CViewer::waitForCommand(char command, int timeoutMs, size_t from) {
  return waitFor([command](const SViewerMessage& m) { return m.command == command; }, timeoutMs, from);
}

std::string CViewer::texts() const {
  std::string out;
  for (const SViewerMessage& m : m_messages)
    if (m.command == '3') out += m.payload;
  return out;
}

std::string CViewer::describe() const {
  std::string out;
  size_t dataRun = 0, dataBytes = 0;
  // Folds consecutive '1' messages into one line: payloads of 10, 20 and 5 bytes become "1 x3 [35
  // bytes]".
  auto endRun = [&] {
    if (dataRun) out += "1 x" + std::to_string(dataRun) + " [" + std::to_string(dataBytes) + " bytes]\n";
    dataRun = dataBytes = 0;
  };
  for (const SViewerMessage& m : m_messages) {
    if (m.command == '1') {
      ++dataRun;
      dataBytes += m.payload.size();
      continue;
    }
    endRun();
    out += m.command;
    if (m.command == '3')
      out += " \"" + m.payload + "\"";
    else
      for (unsigned char b : m.payload) out += " " + std::to_string(b);
    out += "\n";
  }
  // Writes out a run that ends the list.
  endRun();
  if (!m_error.empty()) out += "error: " + m_error + "\n";
  return out;
}

}  // namespace moxtest
