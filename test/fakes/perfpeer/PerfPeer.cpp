#include "PerfPeer.h"

#include <chrono>
#include <cstring>

#include "trace/links/DataPath.h"
#include "trace/links/DataPathSharedMem.h"

namespace perfpeer {

struct CPerfPeer::SLink {
  std::unique_ptr<CDataPathSharedMem> path;
  uint32_t stage = 0;  // 0 greeting, 1 version, 2 process id, 3 blocks
  bool haveWord = false;
  uint32_t word = 0;
  std::string outgoing;
  SClient client;
};

uint32_t readU32(const std::string& s, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= s.size()) memcpy(&v, s.data() + at, 4);
  return v;
}

std::string readText(const std::string& s, size_t& at) {
  const uint32_t n = readU32(s, at);
  at += 4;
  if (at + n > s.size()) return std::string();
  std::string text = s.substr(at, n);
  at += n;
  return text;
}

std::string CPerfPeer::u32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

std::string CPerfPeer::block(uint32_t id, const std::string& payload) {
  return u32(DataPathBlockDescriptionPack(static_cast<ERcIdentifier>(id), static_cast<uint32_t>(payload.size()))) +
         payload;
}

CPerfPeer::CPerfPeer(bool helloOnConnect) : m_helloOnConnect(helloOnConnect) {
  m_thread = std::thread([this] { serve(); });
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_started || m_stop.load(); });
}

CPerfPeer::~CPerfPeer() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

void CPerfPeer::serve() {
  CDataPathHerdSharedMem2 herd(nullptr);
  const bool ok = herd.initialise(kSharedMemBaseName);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = ok;
    if (!ok) m_stop = true;
  }
  m_changed.notify_all();
  while (!m_stop) {
    bool progress = false;
    if (CDataPath* accepted = herd.poll()) {
      auto link = std::make_unique<SLink>();
      link->path.reset(static_cast<CDataPathSharedMem*>(accepted));
      std::lock_guard<std::mutex> lock(m_mutex);
      m_links.push_back(std::move(link));
      progress = true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto& link : m_links) {
      CDataPathSharedMem& path = *link->path;
      if (!link->outgoing.empty() && link->stage == 3) {
        path.DataSendBytes(link->outgoing.data(), static_cast<uint32_t>(link->outgoing.size()));
        link->outgoing.clear();
        progress = true;
      }
      if (link->stage == 0) {
        if (!m_holdGreetings && path.DataOpenServerTryAccept()) {
          link->stage = 1;
          progress = true;
        }
        continue;
      }
      if (link->stage == 1 || link->stage == 2) {
        uint32_t value = 0;
        if (path.DataReceiveBytes(reinterpret_cast<char*>(&value), 4) != kDataPathDone) continue;
        (link->stage == 1 ? link->client.version : link->client.pid) = value;
        if (++link->stage == 3 && m_helloOnConnect) link->outgoing += block(eRcHelloRequest, "");
        progress = true;
        continue;
      }
      if (link->client.closed) continue;
      if (!link->haveWord) {
        if (path.DataReceiveBytes(reinterpret_cast<char*>(&link->word), 4) != kDataPathDone) continue;
        link->haveWord = true;
      }
      const uint32_t info = DataPathBlockDescriptionUnpackInfo(link->word);
      std::string payload(info, '\0');
      if (info && path.DataReceiveBytes(&payload[0], info) != kDataPathDone) continue;
      link->haveWord = false;
      const uint32_t id = DataPathBlockDescriptionUnpackID(link->word);
      if (id == eRcHelloReply) {
        size_t at = 0;
        link->client.name = readText(payload, at);
      }
      if (id == eRcClosed) link->client.closed = true;
      link->client.blocks.push_back({id, payload});
      progress = true;
    }
    lock.unlock();
    if (progress) {
      m_changed.notify_all();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_links.clear();
  herd.shutdown();
}

std::vector<SClient> CPerfPeer::clients() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<SClient> out;
  for (auto& link : m_links) {
    out.push_back(link->client);
    out.back().greeted = link->stage >= 1;
    out.back().ready = link->stage == 3;
  }
  return out;
}

bool CPerfPeer::waitFor(const std::function<bool(const std::vector<SClient>&)>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done(clients())) return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      lock.unlock();
      return done(clients());
    }
  }
}

int CPerfPeer::waitForClient(const std::function<bool(const SClient&)>& match, int timeoutMs) {
  int found = -1;
  waitFor(
      [&](const std::vector<SClient>& all) {
        for (size_t i = 0; i < all.size(); ++i)
          if (all[i].ready && match(all[i])) {
            found = static_cast<int>(i);
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

bool CPerfPeer::waitSent(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      bool empty = true;
      for (auto& link : m_links) empty = empty && link->outgoing.empty();
      if (empty) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void CPerfPeer::sendRaw(int client, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (client >= 0 && static_cast<size_t>(client) < m_links.size()) m_links[client]->outgoing += bytes;
}

void CPerfPeer::sendHello(int client) { sendRaw(client, block(eRcHelloRequest, "")); }

void CPerfPeer::sendItem(int client, uint32_t index, const std::string& data) {
  sendRaw(client, block(eRcLibraryItemData, u32(index) + data));
}

void CPerfPeer::sendClosed(int client) { sendRaw(client, block(eRcClosed, "")); }

}  // namespace perfpeer
