// The remote-control server's command parser on byte streams a viewer might send, split into
// reads at arbitrary points. Input: repeated [length byte, that many stream bytes]; a length
// of 255 stands for a read of 70,000 copies of the byte that follows (more than the server
// holds).
#include <cstddef>
#include <cstdint>
#include <string>

#include "trace/links/NetworkServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CNetworkServer server;
  CNetworkServer::SNetCommands commands;
  size_t at = 0;
  while (at < size) {
    const size_t length = data[at++];
    std::string read;
    if (length == 255) {
      if (at >= size) break;
      read.assign(70000, static_cast<char>(data[at++]));
    } else {
      const size_t n = length < size - at ? length : size - at;
      read.assign(reinterpret_cast<const char*>(data + at), n);
      at += n;
    }
    const bool completed = server.ParseReceived(read.data(), static_cast<uint32_t>(read.size()), commands);
    // What is kept never passes the buffer, and a finished parse leaves at most a partial
    // command behind.
    if (server.receivedLength() > CNetworkServer::kReceiveSize) __builtin_trap();
    if (completed && server.receivedLength() > 2) __builtin_trap();
    if (!completed && !commands.protocolError) __builtin_trap();
  }
  return 0;
}
