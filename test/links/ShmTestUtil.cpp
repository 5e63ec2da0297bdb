/*
 * Lets tests look at shared memory from outside the link code, by treating the objects as files
 * under /dev/shm, and drive non-blocking links by polling. The block reader is built on the exact
 * reader, which repeats its call through waitFor until the link is done, has failed or time runs
 * out. LocalPair joins both ends of a link in one thread by alternating their accept steps.
 */
#include "ShmTestUtil.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace shmtest {

std::string uniqueBase(const std::string& tag) {
  // The process id separates concurrent test processes and the counter separates calls within one,
  // so a repeated tag still gives a new name.
  static std::atomic<unsigned> counter{0};
  return "/moxtest_" + std::to_string(getpid()) + "_" + tag + "_" + std::to_string(++counter);
}

std::vector<std::string> listShm(const std::string& prefix) {
  // Directory entries have no leading slash, so it is dropped before comparing.
  std::string bare = !prefix.empty() && prefix[0] == '/' ? prefix.substr(1) : prefix;
  std::vector<std::string> names;
  DIR* dir = opendir("/dev/shm");
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.compare(0, bare.size(), bare) == 0 && name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

static std::string devShmPath(const std::string& name) {
  return "/dev/shm/" + (!name.empty() && name[0] == '/' ? name.substr(1) : name);
}

bool shmExists(const std::string& name) { return shmSize(name) >= 0; }

// Returns -1 when the object cannot be examined, so an object of size 0 still counts as existing.
long shmSize(const std::string& name) {
  struct stat st;
  if (stat(devShmPath(name).c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

void removeShm(const std::string& prefix) {
  // Either prefix would match every object in the directory, including those of other programs.
  if (prefix.empty() || prefix == "/") return;
  for (const std::string& name : listShm(prefix)) shm_unlink(("/" + name).c_str());
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Checked before the deadline, so the condition runs at least once even with a time-out of 0.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Bytes depend on their position in the stream: pattern(10, 5) equals the last five bytes of
// pattern(0, 15).
std::string pattern(uint64_t start, uint32_t count) {
  std::string s(count, '\0');
  for (uint32_t i = 0; i < count; ++i) s[i] = patternByte(start + i);
  return s;
}

std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // For "abc" against "abd" this reports sizes 3 vs 3 and byte 2. If one string is a prefix of the
  // other, the position is the shorter length.
  return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(want.size()) +
         ", first difference at byte " + std::to_string(at);
}

uint32_t readExact(CDataPath& path, char* dst, uint32_t count, int timeoutMs) {
  uint32_t result = kDataPathPending;
  waitFor([&] {
    result = path.DataReceiveBytes(dst, count);
    return result != kDataPathPending;
  }, timeoutMs);
  return result;
}

bool readBlock(CDataPath& path, uint32_t& id, std::string& payload, int timeoutMs) {
  uint32_t word = 0;
  if (readExact(path, reinterpret_cast<char*>(&word), 4, timeoutMs) != kDataPathDone) return false;
  id = DataPathBlockDescriptionUnpackID(word);
  payload.assign(DataPathBlockDescriptionUnpackInfo(word), '\0');
  // A block without payload ends at its header, so no second read is made. Otherwise that read
  // gets the full time-out again.
  return payload.empty() ||
         readExact(path, &payload[0], static_cast<uint32_t>(payload.size()), timeoutMs) ==
             kDataPathDone;
}

bool LocalPair::connect(const std::string& baseName) {
  base = baseName;
  if (!herd.initialise(base.c_str()) || !client.DataOpenClient(base.c_str()) ||
      client.DataOpenClientTryAccept() != kDataPathPending)
    return false;
  // The client must have claimed first: its claim creates the buffers and sets the connection
  // number that the server end opens.
  server.reset(new CDataPathSharedMem(nullptr));
  if (!server->DataOpenServer(base.c_str(), client.connection())) return false;
  bool accepted = false;
  uint32_t state = kDataPathPending;
  const bool done = waitFor([&] {
    if (!accepted) accepted = server->DataOpenServerTryAccept();
    if (accepted) state = client.DataOpenClientTryAccept();
    return state != kDataPathPending;
  }, 5000);
  herd.shutdown();
  return done && state == kDataPathDone;
}

}  // namespace shmtest
