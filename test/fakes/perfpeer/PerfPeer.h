// Stands in for the performance server's application side: owns the rendezvous of
// "/MOXPerfServerVsAppLib", accepts clients, completes their greeting, reads the protocol
// version and process id, logs every block, and sends 64, 112 and 144 on request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace perfpeer {

struct SBlock {
  uint32_t id;
  std::string payload;
};

// What one client said so far.
struct SClient {
  bool greeted = false;  // the greeting was answered
  bool ready = false;    // greeting, version and process id are in
  uint32_t version = 0;
  uint32_t pid = 0;
  bool closed = false;  // sent 144
  std::string name;     // from its 80 (empty before)
  std::vector<SBlock> blocks;
};

class CPerfPeer {
 public:
  // Starts serving at once; false from started() when the rendezvous could not be created.
  explicit CPerfPeer(bool helloOnConnect = false);
  // Stops serving and removes the rendezvous objects.
  ~CPerfPeer();
  CPerfPeer(const CPerfPeer&) = delete;
  CPerfPeer& operator=(const CPerfPeer&) = delete;

  bool started() const { return m_started; }
  // Every client in the order they claimed a connection (the index the senders take).
  std::vector<SClient> clients();
  // Waits (at most timeoutMs) until `done` holds for the clients; true when it did.
  bool waitFor(const std::function<bool(const std::vector<SClient>&)>& done, int timeoutMs = 10000);
  // Index of the first client that satisfies `match`, waiting for one; -1 on time-out.
  int waitForClient(const std::function<bool(const SClient&)>& match, int timeoutMs = 10000);

  // While held, claimed connections are not greeted back (their clients stay in the handshake).
  void holdGreetings(bool hold) { m_holdGreetings = hold; }

  // Waits until every queued byte has been written to its client; false on time-out.
  bool waitSent(int timeoutMs = 10000);

  // Bytes queued for a client, written by the serving thread.
  void sendRaw(int client, const std::string& bytes);
  void sendHello(int client);
  void sendItem(int client, uint32_t index, const std::string& data);
  void sendClosed(int client);
  static std::string block(uint32_t id, const std::string& payload);
  static std::string u32(uint32_t value);

 private:
  struct SLink;
  void serve();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::unique_ptr<SLink>> m_links;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_holdGreetings{false};
  bool m_started = false;
  bool m_helloOnConnect;
  std::thread m_thread;
};

// Readers of the payloads the client writes.
uint32_t readU32(const std::string& s, size_t at);
// A text of the layout u32 length, bytes at `at`; advances `at`.
std::string readText(const std::string& s, size_t& at);

}  // namespace perfpeer
