// The profiled program of the profiler tests in a child process on Mesa, run in the background
// while the test plays the server.
#pragma once

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PerfPeer.h"

namespace moxtest {

// The program (`probe`, given `steps`) runs with a configuration whose Profiling section holds
// `profiling`; its steps wait for files "goN" the test creates.
class ProfiledProgram {
 public:
  ProfiledProgram(const std::string& profiling, std::vector<std::string> steps, const std::string& sections = "",
                  const std::string& probe = PROFILE_PROBE) {
    m_dir.write("moxtraceconfig.json", R"({"*": {"Profiling": {"Enabled": true, )" + profiling + "}" + sections + "}}");
    steps.insert(steps.begin(), probe);
    m_thread = std::thread([this, steps] {
      moxtest::ChildOptions options;
      options.cwd = m_dir.path();
      options.setEnv["EGL_PLATFORM"] = "surfaceless";
      m_result = moxtest::runChild(steps, options);
    });
  }
  ~ProfiledProgram() {
    for (int i = 0; i < 10; ++i) go(i);
    wait();
  }
  ProfiledProgram(const ProfiledProgram&) = delete;
  ProfiledProgram& operator=(const ProfiledProgram&) = delete;

  uint32_t pid() {
    for (int i = 0; i < 20000; ++i) {
      if (m_dir.exists("pid")) return static_cast<uint32_t>(std::stoul(m_dir.read("pid")));
      usleep(1000);
    }
    return 0;
  }
  void go(int n) { m_dir.write("go" + std::to_string(n), ""); }
  // Waits until the program waits for go(n).
  bool at(int n) {
    for (int i = 0; i < 20000; ++i) {
      if (m_dir.exists("at" + std::to_string(n))) return true;
      usleep(1000);
    }
    return false;
  }
  const moxtest::ChildResult& wait() {
    if (m_thread.joinable()) m_thread.join();
    return m_result;
  }
  bool said(const std::string& line) { return ("\n" + wait().out).find("\n" + line + "\n") != std::string::npos; }
  // The value of "counter I V" after the line `after` (from the start when empty).
  uint32_t counter(int index, const std::string& after = "") {
    const std::string& out = wait().out;
    const size_t from = after.empty() ? 0 : out.find(after + "\n");
    const std::string key = "counter " + std::to_string(index) + " ";
    const size_t at = out.find(key, from == std::string::npos ? out.size() : from);
    return at == std::string::npos ? ~0u : static_cast<uint32_t>(std::stoul(out.substr(at + key.size())));
  }

 private:
  moxtest::TempDir m_dir;
  std::thread m_thread;
  moxtest::ChildResult m_result;
};

inline int clientOf(perfpeer::CPerfPeer& peer, uint32_t pid, const std::string& name = "") {
  return peer.waitForClient([&](const perfpeer::SClient& c) { return c.pid == pid && (name.empty() || c.name == name); });
}

// The client of the program's "MOXTrace" library once the program waits at "wait1": the hello
// goes out, the program goes on and the library names itself. -1 when any of it fails.
inline int libraryClient(perfpeer::CPerfPeer& peer, ProfiledProgram& program) {
  const uint32_t pid = program.pid();
  const int client = pid ? clientOf(peer, pid) : -1;
  if (client < 0 || !program.at(1)) return -1;
  peer.sendHello(client);
  if (!peer.waitSent()) return -1;
  program.go(1);
  const bool named =
      peer.waitFor([&](const std::vector<perfpeer::SClient>& all) { return all[client].name == "MOXTrace"; });
  return named ? client : -1;
}

}  // namespace moxtest
