// The server made in-process from a command line, as main makes it, for tests that run its
// steps themselves.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "OSFuncs.h"
#include "Server.h"

namespace perftest {

class CInProcessServer {
 public:
  CInProcessServer() = default;
  ~CInProcessServer() { Release(); }
  CInProcessServer(const CInProcessServer&) = delete;
  CInProcessServer& operator=(const CInProcessServer&) = delete;

  // The arguments after the program name; null when the load sampler could not be made or the
  // server refused the command line.
  SServer* Create(const std::vector<std::string>& args, const char* osText) {
    std::vector<const char*> raw{"MOXPerfServer"};
    for (const std::string& a : args) raw.push_back(a.c_str());
    CommandLine line(int(raw.size()), raw.data());
    if (!m_loadReady)
      m_loadReady = SystemLoadInit(m_load, uint32_t(getpagesize()), uint32_t(sysconf(_SC_CLK_TCK)), OS::getCPUCount());
    if (!m_loadReady) return nullptr;
    m_server = ServerCreate(&m_load, nullptr, line, osText);
    return m_server;
  }
  // Ends any GUI connection and shuts the server down.
  void Release() {
    if (m_server) {
      ServerEndConnection(m_server);
      ServerShutdown(m_server);
      m_server = nullptr;
    }
    if (m_loadReady) SystemLoadRelease(m_load);
    m_loadReady = false;
  }
  SServer* server() const { return m_server; }

 private:
  SSystemLoad m_load{};
  bool m_loadReady = false;
  SServer* m_server = nullptr;
};

}  // namespace perftest
