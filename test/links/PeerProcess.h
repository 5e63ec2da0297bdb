// Runs the peer helper process in the background while a test drives its own end.
#pragma once

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

class PeerProcess {
 public:
  explicit PeerProcess(std::vector<std::string> args) {
    args.insert(args.begin(), moxtest::selfDir() + "/links_shm_peer");
    m_thread = std::thread([this, args] {
      moxtest::ChildOptions opts;
      opts.timeoutSeconds = 60;
      m_result = moxtest::runChild(args, opts);
    });
  }
  ~PeerProcess() { wait(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Waits for the process to end and returns what it did.
  const moxtest::ChildResult& wait() {
    if (m_thread.joinable()) m_thread.join();
    return m_result;
  }
  bool said(const std::string& line) {
    return ("\n" + wait().out).find("\n" + line + "\n") != std::string::npos;
  }

 private:
  std::thread m_thread;
  moxtest::ChildResult m_result;
};

// Creates a file when the test scope ends (before the peer is waited for), so a peer
// that stays until told to never outlives a failing test.
class DoneSignal {
 public:
  explicit DoneSignal(const moxtest::TempDir& dir) : m_path(dir.file("done")) {}
  ~DoneSignal() { raise(); }
  DoneSignal(const DoneSignal&) = delete;
  DoneSignal& operator=(const DoneSignal&) = delete;
  void raise() {
    if (FILE* f = fopen(m_path.c_str(), "w")) fclose(f);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};
