// Shared by the server's fuzz targets: the input split into receives, and a server record
// connected to an in-memory GUI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "perfserver/AppLibRelay.h"
#include "perfserver/Server.h"
#include "test/links/FakePath.h"

namespace fuzzserver {

// Repeated [length byte, that many bytes]; a length of 0 is a receive that finds nothing yet.
inline std::deque<std::string> Receives(const uint8_t* data, size_t size) {
  std::deque<std::string> out;
  size_t at = 0;
  while (at < size) {
    const size_t length = data[at++];
    const size_t n = length < size - at ? length : size - at;
    out.emplace_back(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  return out;
}

// Once its receives are used up the path fails, as one whose peer went away does, so no wait
// for more data is ever reached.
class EndingPath : public FakePath {
 public:
  uint32_t DataReceiveData(char* dst, uint32_t count, uint32_t* received) override {
    if (chunks.empty()) failReceive = true;
    return FakePath::DataReceiveData(dst, count, received);
  }
};

inline uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// A server record connected to `gui` on a socket.
struct SConnected {
  SServer server;
  explicit SConnected(CDataPath* gui) {
    server.pids = PidSetCreate();
    server.connected = true;
    server.connectionCount = 1;
    server.sendLink = server.guiLink = gui;
  }
  ~SConnected() {
    while (server.clients) AppLibDisconnect(&server, server.clients);
    PidSetFree(server.pids);
  }
};

}  // namespace fuzzserver
