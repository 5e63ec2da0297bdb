// Stands in for the host-side trace viewer: a TCP peer of the recorder's remote-control
// server that sends command bytes and splits what comes back into the protocol's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace moxtest {

struct SViewerMessage {
  char command = 0;     // ' ', '!', '1', '2', '3' or 'G'
  std::string payload;  // the bytes after the header (and length); without the trailing '%'
};

class CViewer {
 public:
  CViewer() = default;
  ~CViewer();
  CViewer(const CViewer&) = delete;
  CViewer& operator=(const CViewer&) = delete;

  // Connects to 127.0.0.1:port, retrying until the deadline.
  bool connect(uint16_t port, int timeoutMs);
  bool connected() const { return m_socket >= 0; }
  void close();
  // Sends raw bytes; command(c) sends the three bytes 08 44 c.
  bool send(const std::string& bytes);
  bool command(char c) { return send(std::string("\x08\x44", 2) + c); }

  // Reads for up to timeoutMs, splitting messages; false once the peer has closed.
  bool pump(int timeoutMs);
  // Pumps until a message (from index `from` on) satisfies the test; its index, or -1 at the
  // deadline or when the peer closed first.
  int waitFor(const std::function<bool(const SViewerMessage&)>& test, int timeoutMs, size_t from = 0);
  int waitForText(const std::string& part, int timeoutMs, size_t from = 0);
  int waitForCommand(char command, int timeoutMs, size_t from = 0);

  const std::vector<SViewerMessage>& messages() const { return m_messages; }
  // Every byte received, in order.
  const std::string& log() const { return m_log; }
  // The '1' payloads, reassembled.
  const std::string& data() const { return m_data; }
  // What broke the protocol ("" when nothing did): an unknown command, a missing '%'.
  const std::string& error() const { return m_error; }
  bool peerClosed() const { return m_peerClosed; }
  // The text messages, joined.
  std::string texts() const;
  // A readable account of the messages, for failure output.
  std::string describe() const;

 private:
  void split();

  int m_socket = -1;
  std::string m_pending;
  std::string m_log;
  std::string m_data;
  std::string m_error;
  bool m_peerClosed = false;
  std::vector<SViewerMessage> m_messages;
};

}  // namespace moxtest
