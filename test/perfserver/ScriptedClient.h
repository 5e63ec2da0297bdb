// Scripted in-application clients written from the wire format, for the server's tests: one in
// this process, or one in a child process whose end the test decides.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "DataPathSharedMem.h"

namespace perftest {

// A client written from the wire format: connects at the fixed name and sends the version word
// and a process id (its own when `pid` is 0). False when no connection came within 20 s.
inline bool ConnectClient(CDataPathSharedMem& client, uint32_t pid = 0) {
  if (!client.DataOpenClient(kSharedMemBaseName)) return false;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t state = client.DataOpenClientTryAccept();
    if (state == kDataPathDone) {
      const uint32_t words[2] = {14, pid ? pid : uint32_t(getpid())};
      return client.DataSendBytes(reinterpret_cast<const char*>(words), sizeof words);
    }
    usleep(1000);
  }
  return false;
}

inline bool SendBytes(CDataPath& path, const std::string& bytes) {
  return path.DataSendBytes(bytes.data(), uint32_t(bytes.size()));
}

// A client in a process of its own: it connects, sends `bytes`, reports its connection number
// and then waits for a byte on its command pipe, after which it exits at once (without 144, its
// objects left behind as after a crash).
struct SChildClient {
  pid_t pid = -1;
  int command = -1;
  int report[2] = {-1, -1};
  uint32_t connection = 0;

  // Forks the client; Reported() tells when it has connected and sent its bytes.
  bool Fork(const std::string& bytes) {
    int order[2];
    if (pipe(report) != 0 || pipe(order) != 0) return false;
    fflush(stdout);
    pid = fork();
    if (pid == 0) {
      close(report[0]);
      close(order[1]);
      CDataPathSharedMem client(nullptr);
      uint32_t number = 0;
      if (ConnectClient(client) && SendBytes(client, bytes)) number = client.connection();
      if (write(report[1], &number, sizeof number) != sizeof number) _exit(3);
      char c;
      while (read(order[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(report[1]);
    close(order[0]);
    command = order[1];
    return pid > 0 && fcntl(report[0], F_SETFL, O_NONBLOCK) == 0;
  }
  // True once the client has reported a connection; never blocks.
  bool Reported() {
    if (connection == 0 && read(report[0], &connection, sizeof connection) != sizeof connection) connection = 0;
    return connection != 0;
  }
  // Fork, then wait (20 s at most) for the report: for a server in another process.
  bool Start(const std::string& bytes) {
    if (!Fork(bytes)) return false;
    for (int i = 0; i < 20000 && !Reported(); ++i) usleep(1000);
    return connection != 0;
  }
  // Ends the process (SIGKILL, or its own exit on order) and reaps it: only then has the
  // system forgotten it.
  void End(bool killed) {
    if (killed) {
      kill(pid, SIGKILL);
    } else {
      const char c = 'x';
      (void)!write(command, &c, 1);
    }
    waitpid(pid, nullptr, 0);
    close(command);
    close(report[0]);
  }
};

}  // namespace perftest
