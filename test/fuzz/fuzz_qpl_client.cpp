// The performance client's connection step on arbitrary server-to-client streams, split into
// receives at arbitrary points. Input: one byte for the number of library items (modulo 5),
// then repeated [length byte, that many stream bytes]; a length of 0 is a receive that finds
// nothing yet. Once the input is used up every receive fails, as a path whose server went
// away does, so no wait for more data is ever reached; the checks after the run find nothing
// more instead. Each restart of the connection gets a fresh path reading on where the last one
// stopped.
//
// Besides not crashing, the handle must agree with a plain reading of the same stream: the
// item data it keeps, the items it reports changed (each once, newest first), and one hello
// reply per hello request, in well-framed blocks that each path opens with the version word and
// the process id.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "test/links/FakePath.h"
#include "trace/links/TQBComms.h"

namespace {

std::deque<std::string> gStream;  // receives still to come, shared by every path of a run
uint32_t gHelloReplies = 0;       // counted over the paths a run has made
bool gWellFramed = true;
// Set once the stream is drained: the checks that follow read what the handle already holds,
// and a failed receive there would restart the broken path instead of answering them.
bool gDrained = false;

uint32_t u32At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

class StreamPath : public FakePath {
 public:
  ~StreamPath() override {
    const std::string all = sent();
    if (all.empty()) return;
    if (all.size() < 8 || u32At(all, 0) != kTQBCommsProtocolVersion ||
        u32At(all, 4) != static_cast<uint32_t>(getpid())) {
      gWellFramed = false;
      return;
    }
    size_t at = 8;
    while (at < all.size()) {
      if (all.size() - at < 4) {
        gWellFramed = false;
        return;
      }
      const uint32_t word = u32At(all, at);
      at += 4;
      if (DataPathBlockDescriptionUnpackID(word) == eRcHelloReply) ++gHelloReplies;
      const uint32_t info = DataPathBlockDescriptionUnpackInfo(word);
      if (all.size() - at < info) {
        gWellFramed = false;
        return;
      }
      at += info;
    }
  }

  uint32_t DataReceiveData(char* dst, uint32_t count, uint32_t* received) override {
    if (gStream.empty()) {
      if (received) *received = 0;
      return gDrained ? kDataPathPending : kDataPathFailed;
    }
    chunks.clear();
    chunks.push_back(gStream.front());
    const uint32_t result = FakePath::DataReceiveData(dst, count, received);
    if (chunks.empty())
      gStream.pop_front();
    else
      gStream.front() = chunks.front();
    return result;
  }
};

CDataPath* makeStreamPath() { return new StreamPath; }

// What the handle should hold after the whole stream: the blocks read in order, a block the
// stream ends inside of changing nothing.
struct SExpected {
  std::vector<std::string> data;
  std::vector<uint32_t> changedNewestFirst;
  uint32_t helloRequests = 0;
};

SExpected readStream(const std::string& s, std::vector<std::string> data) {
  SExpected e;
  std::vector<bool> changed(data.size(), false);
  size_t at = 0;
  while (s.size() - at >= 4) {
    const uint32_t word = u32At(s, at);
    at += 4;
    const uint32_t id = DataPathBlockDescriptionUnpackID(word);
    const uint32_t info = DataPathBlockDescriptionUnpackInfo(word);
    if (id == eRcHelloRequest) {
      ++e.helloRequests;
      continue;
    }
    if (id == eRcClosed) continue;
    if (id == eRcLibraryItemData && info >= 4) {
      if (s.size() - at < 4) break;
      const uint32_t index = u32At(s, at);
      at += 4;
      const uint32_t length = info - 4;
      if (s.size() - at < length) break;
      if (index < data.size()) {
        data[index] = s.substr(at, length);
        if (!changed[index]) e.changedNewestFirst.insert(e.changedNewestFirst.begin(), index);
        changed[index] = true;
      }
      at += length;
      continue;
    }
    if (s.size() - at < info) break;
    at += info;
  }
  e.data = std::move(data);
  return e;
}

// The changed list names only existing items, each marked and at most once, and every marked
// item is on it.
bool changedListConsistent(const STQBCommsData* h) {
  uint32_t listed = 0;
  for (const STQBCommsLibraryEntry* e = h->changedHead; e; e = e->nextChanged) {
    if (e < h->items || e >= h->items + h->itemCount || !e->changed || ++listed > h->itemCount) return false;
  }
  uint32_t marked = 0;
  for (uint32_t i = 0; i < h->itemCount; ++i) marked += h->items[i].changed ? 1 : 0;
  return marked == listed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  gStream.clear();
  gHelloReplies = 0;
  gWellFramed = true;
  gDrained = false;
  std::deque<std::string> stream;
  std::string whole;
  size_t at = 1;
  while (at < size) {
    const size_t length = data[at++];
    const size_t n = length < size - at ? length : size - at;
    stream.emplace_back(reinterpret_cast<const char*>(data + at), n);
    whole.append(stream.back());
    at += n;
  }
  const size_t receives = stream.size();

  const uint32_t itemCount = data[0] % 5;
  std::vector<std::string> initial;
  std::vector<std::string> names;
  std::vector<STQBCommsLibraryItem> items;
  for (uint32_t i = 0; i < itemCount; ++i) {
    names.push_back("item" + std::to_string(i));
    initial.push_back(std::string(i + 1, static_cast<char>('a' + i)));
  }
  for (uint32_t i = 0; i < itemCount; ++i)
    items.push_back({names[i].data(), static_cast<uint32_t>(names[i].size()), i, &initial[i][0],
                     static_cast<uint32_t>(initial[i].size())});
  const SExpected expected = readStream(whole, initial);

  // The server speaks only once the library exists, so the first block may already name items.
  STQBCommsData* h = qplInitialiseWithPaths("fuzz", 4, makeStreamPath);
  if (!h) __builtin_trap();
  if (!qplLibraryCreate(h, items.data(), itemCount)) __builtin_trap();
  gStream = std::move(stream);
  // Every step takes at least one receive or one whole block, so this many steps drain the
  // stream.
  for (size_t step = 0; step <= receives + whole.size() && !gStream.empty(); ++step) {
    qplSendMark(h, "m", 1);
    if (!h->path || h->itemCount != itemCount || !changedListConsistent(h)) __builtin_trap();
  }
  if (!gStream.empty()) __builtin_trap();
  gDrained = true;

  for (uint32_t i = 0; i < itemCount; ++i) {
    const STQBCommsLibraryItem& it = h->items[i].item;
    if (it.dataLength != expected.data[i].size() || memcmp(it.data, expected.data[i].data(), it.dataLength) != 0)
      __builtin_trap();
  }
  for (uint32_t want : expected.changedNewestFirst) {
    uint32_t index = 0, length = 0;
    const char* bytes = nullptr;
    if (!qplLibraryDirtyGetFirst(h, &index, &length, &bytes) || index != want ||
        length != expected.data[want].size() || memcmp(bytes, expected.data[want].data(), length) != 0)
      __builtin_trap();
  }
  uint32_t index = 0, length = 0;
  const char* bytes = nullptr;
  if (qplLibraryDirtyGetFirst(h, &index, &length, &bytes) || !changedListConsistent(h)) __builtin_trap();

  qplShutdown(h);
  if (!gWellFramed || gHelloReplies != expected.helloRequests) __builtin_trap();
  return 0;
}
