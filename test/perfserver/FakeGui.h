// The tests' tuning GUI: a TCP peer of the server and a reader of its block stream, written
// from the wire format alone (a 32-bit little-endian word per block: identifier in the top 8
// bits, payload length in the low 24), without the server's code.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace perftest {

struct SBlock {
  uint32_t id = 0;
  uint32_t length = 0;  // the description word's low 24 bits
  std::string payload;  // empty for blocks that carry a value in the length field

  // The little-endian word at byte offset at of the payload (0 beyond it).
  uint32_t Word(size_t at) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (at + size_t(i) < payload.size() ? uint8_t(payload[at + size_t(i)]) : 0u);
    return v;
  }
  uint64_t Word64(size_t at) const { return uint64_t(Word(at + 4)) << 32 | Word(at); }
};

inline uint32_t LittleWord(const std::string& bytes, size_t at) {
  SBlock b;
  b.payload = bytes.substr(at, 4);
  return b.Word(0);
}

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return s;
}

inline std::string Header(uint32_t id, uint32_t length) { return Le32(id << 24 | (length & 0xFFFFFF)); }

// The blocks whose payload is the length field's value, not bytes that follow.
inline bool LengthOnly(uint32_t id) { return id == 32 || id == 36; }

// Splits a stream into blocks; false when it does not end exactly at a block boundary.
inline bool DecodeBlocks(const std::string& bytes, size_t at, std::vector<SBlock>& out) {
  while (at + 4 <= bytes.size()) {
    const uint32_t word = LittleWord(bytes, at);
    SBlock b;
    b.id = word >> 24;
    b.length = word & 0xFFFFFF;
    at += 4;
    const size_t n = LengthOnly(b.id) ? 0 : b.length;
    if (at + n > bytes.size()) return false;
    b.payload = bytes.substr(at, n);
    at += n;
    out.push_back(b);
  }
  return at == bytes.size();
}

class CFakeGui {
 public:
  ~CFakeGui() { Close(); }

  // Connects to the port on 127.0.0.1, retrying while nothing listens (about 20 s at most).
  bool Connect(uint16_t port) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      m_fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      Close();
      usleep(10000);
    }
    return false;
  }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  bool Send(const std::string& bytes) {
    return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }

  // Exactly n bytes, waiting at most timeoutMs for each piece.
  bool Read(std::string& out, size_t n, int timeoutMs = 10000) {
    out.clear();
    while (out.size() < n) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) != 1) return false;
      char buffer[65536];
      const size_t want = std::min(sizeof buffer, n - out.size());
      const ssize_t got = recv(m_fd, buffer, want, 0);
      if (got <= 0) return false;
      out.append(buffer, size_t(got));
    }
    return true;
  }
  bool Version(uint32_t& version) {
    std::string s;
    if (!Read(s, 4)) return false;
    version = LittleWord(s, 0);
    return true;
  }
  bool Next(SBlock& b, int timeoutMs = 10000) {
    std::string s;
    if (!Read(s, 4, timeoutMs)) return false;
    const uint32_t word = LittleWord(s, 0);
    b = SBlock{};
    b.id = word >> 24;
    b.length = word & 0xFFFFFF;
    return LengthOnly(b.id) || Read(b.payload, b.length, timeoutMs);
  }
  // Blocks up to and including the first of that identifier.
  bool Until(uint32_t id, std::vector<SBlock>& out, int timeoutMs = 10000) {
    for (;;) {
      SBlock b;
      if (!Next(b, timeoutMs)) return false;
      out.push_back(b);
      if (b.id == id) return true;
    }
  }
  // Whatever arrives until the peer is quiet for quietMs.
  std::vector<SBlock> Drain(int quietMs = 200) {
    std::vector<SBlock> out;
    SBlock b;
    while (Next(b, quietMs)) out.push_back(b);
    return out;
  }
  // True when the server closed the connection (within timeoutMs), after any bytes still on
  // the way.
  bool Closed(int timeoutMs = 10000) {
    for (;;) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) != 1) return false;
      char buffer[4096];
      const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
    }
  }

 private:
  int m_fd = -1;
};

inline std::vector<SBlock> WithId(const std::vector<SBlock>& blocks, uint32_t id) {
  std::vector<SBlock> out;
  for (const SBlock& b : blocks)
    if (b.id == id) out.push_back(b);
  return out;
}

inline std::vector<uint32_t> Ids(const std::vector<SBlock>& blocks) {
  std::vector<uint32_t> out;
  for (const SBlock& b : blocks) out.push_back(b.id);
  return out;
}

}  // namespace perftest
