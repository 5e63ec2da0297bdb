// Helpers shared by the shared-memory tests and their peer process (no test framework).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataPathSharedMem.h"

namespace shmtest {

// A base name no other test (or test process) uses: "/moxtest_<pid>_<tag>_<n>".
std::string uniqueBase(const std::string& tag);

// Object names (without the leading '/') under /dev/shm that start with `prefix`.
std::vector<std::string> listShm(const std::string& prefix);
bool shmExists(const std::string& name);  // name with or without the leading '/'
long shmSize(const std::string& name);    // -1 when missing
void removeShm(const std::string& prefix);

// Removes every object of a prefix when the test ends, passed or failed.
class ShmSweeper {
 public:
  explicit ShmSweeper(std::string prefix) : m_prefix(std::move(prefix)) { removeShm(m_prefix); }
  ~ShmSweeper() { removeShm(m_prefix); }

 private:
  std::string m_prefix;
};

// Repeats `done` (with short sleeps) until it holds or `timeoutMs` passed.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

// Byte i of the test streams.
inline char patternByte(uint64_t i) { return static_cast<char>(i % 251); }
std::string pattern(uint64_t start, uint32_t count);
// "" when equal, else where and how two byte strings differ (readable for large ones).
std::string difference(const std::string& got, const std::string& want);

// Repeats an exact read until it completes (2), fails (0) or the time runs out (1).
uint32_t readExact(CDataPath& path, char* dst, uint32_t count, int timeoutMs);
// Reads one framed block; false on failure or time-out.
bool readBlock(CDataPath& path, uint32_t& id, std::string& payload, int timeoutMs);

// Both ends of one connection inside this process, connected through a rendezvous of
// `base` (not the fixed server name, so tests of this kind can run side by side).
struct LocalPair {
  std::string base;
  CDataPathHerdSharedMem2 herd{nullptr};
  CDataPathSharedMem client{nullptr};
  std::unique_ptr<CDataPathSharedMem> server;
  ~LocalPair() { herd.shutdown(); }
  bool connect(const std::string& baseName);
};

}  // namespace shmtest
