// Stand-in for the board's driver-services user-mode library (libzek_um), written from the calls
// the driver-services test programs make. Kicks complete on a worker thread of its own; what it
// does is appended, one line per event, to the file named by ZEK_UM_LOG.
//
// Settings (environment):
//   ZEK_UM_LOG           log file (appended; read at each line)
//   ZEK_UM_DEVICES       number of devices (default 1); device i has the id 10 + i
//   ZEK_UM_EVENT_FILTER  client-event filter mask (read at each call; default 0)
//   ZEK_UM_FAIL          Name:code[:n],... fail every call of Name (or only its n-th) with code
//   ZEK_UM_DROP_UPDATE   k: the k-th dev var update written (1-based) is dropped
//   ZEK_UM_ALTER_UPDATE  k: the k-th dev var update written gets the complement of its value
//   ZEK_UM_WAIT_TIMEOUT  n: the first n waits on a fence time out at once
//   ZEK_UM_UNORDERED     1: kicks without a check fence are held and complete newest first
//                        once something waits
//   ZEK_UM_TIME_SCALE    n: the clock runs n times faster and MOXSRVWaitus waits n times less
//   ZEK_UM_CLOCK_START   value of the first MOXSRVClockus reading
//   ZEK_UM_CORRUPT_TEXEL k:x:y,...: transfer k (1-based) writes source texel (x, y) to its
//                        destination with every byte complemented
//   ZEK_UM_TRANSFER_SYNC 1: transfers copy before ZYNQueueTransfer returns and hand back no fence
#include "zek_um.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The checks bind on 64-bit builds only; elsewhere the first operand makes them true. ZYNKickSync
// reads commands at fixed offsets (updates from 8, 16 bytes apart, check fence at 216), so a
// changed structure must stop the build here rather than misread.
static_assert(sizeof(void*) != 8 || offsetof(ZYN_KICKSYNC_COMMAND, asDevVarUpdates) == 8, "update array at 8");
static_assert(sizeof(void*) != 8 || sizeof(MOXSRV_DEVVAR_UPDATE) == 16, "16-byte updates");
static_assert(sizeof(void*) != 8 || offsetof(ZYN_KICKSYNC_COMMAND, iCheckFence) == 216, "check fence at 216");

// Handles are pointers to tags like this one. The log names objects by serial instead of by
// pointer, so its lines don't depend on where the heap placed them.
struct MOXSRV_CONNECTION_TAG {
  unsigned serial;
};
struct MOXSRV_DEVMEMCONTEXT_TAG {
  unsigned serial;
};
struct MOXSRV_DEVVAR_CONTEXT_TAG {
  unsigned serial;
};
// Owned jointly by State::devVars and by the updates of queued kicks. It keeps its context's
// serial rather than a pointer, so it can outlive that context.
struct MOXSRV_DEVVAR_TAG {
  unsigned serial;
  unsigned context;
  uint32_t value;
  // Derived from the serial, 4 bytes per variable: serial 1 gets 0x00A00000, serial 3 gets
  // 0x00A00008.
  uint32_t firmwareAddr;
};
struct MOXSRV_EVENT_TAG {
  unsigned serial;
};
struct ZYN_KICKSYNC_CONTEXT_TAG {
  unsigned serial;
};
// Ties the context made by ZYNCreateDeviceMemContext to the memory context made with it, so that
// releasing the first can release both.
struct ZYN_DEVMEMCONTEXT_TAG {
  unsigned serial;
  MOXSRV_DEVMEMCONTEXT srvContext;
};
struct MOXSRV_HEAP_TAG {
  unsigned serial;
  MOXSRV_DEVMEMCONTEXT srvContext;
};
// The caller gets a pointer to info inside this object, so the object must stay at one address
// until it is freed; the map holds it through a unique_ptr for that.
struct MOXSRV_MEMDESC_TAG {
  unsigned serial;
  MOXSRV_MEMINFO info;  // what the caller holds
  uint64_t size;        // rounded up to the alignment
  // Shared with transfers still queued, so a premature free cannot pull memory from under them.
  std::shared_ptr<unsigned char> bytes;
  // A plain count of acquires less releases. A free does not insist on zero; it logs the count.
  unsigned mappings;
};
struct ZYN_TRANSFER_CONTEXT_TAG {
  unsigned serial;
};

namespace {

const uint32_t kFirmwareBase = 0x00A00000;
// Upper bound on one MOXSRVEventObjectWait, which returns a timeout when no kick completes in that
// time.
const int kEventWaitMs = 10;

// One entry of ZEK_UM_FAIL. The rule keeps its own call counter, so it changes as the program runs
// and must be touched under the state lock.
struct FailRule {
  std::string name;
  MOXSRV_ERROR code;
  unsigned nth;  // 0: every call
  unsigned calls;
};

// Filled once, when state() is first called. Two parts change afterwards: the call counters in
// fails, and waitTimeouts, which counts down.
struct Config {
  unsigned devices = 1;
  std::vector<FailRule> fails;
  // Compared with a counter that is raised before the comparison, so the default 0 matches no
  // update. alterUpdate works the same way.
  unsigned long long dropUpdate = 0;
  unsigned long long alterUpdate = 0;
  unsigned long long waitTimeouts = 0;
  bool unordered = false;
  unsigned long long timeScale = 1;
  bool clockStartSet = false;
  uint32_t clockStart = 0;
  // Coordinates are in texels of the source surface. ZYNQueueTransfer ignores an entry whose x or
  // y lies outside the transfer's size.
  struct Corruption {
    unsigned long long transfer;
    uint32_t x, y;
  };
  std::vector<Corruption> corruptions;
  bool transferSync = false;
};

// Shares ownership of the variable, so a kick still queued when the variable is freed writes to
// live storage.
struct Update {
  std::shared_ptr<MOXSRV_DEVVAR_TAG> devVar;
  uint32_t value;
};

// One unit of work for the worker: either a set of variable updates or a transfer's copy. It sits
// in State::queue until it is ready, then completeKick carries it out.
struct Kick {
  unsigned serial;
  // Serial of the kick sync context, or 0 for a transfer. Serials start at 1, so transfers are not
  // counted as pending work of a kick sync context.
  unsigned context;
  std::vector<Update> updates;
  // Holds kick serials rather than the fence, so destroying or merging the fence afterwards leaves
  // the dependency intact.
  std::set<unsigned> waitFor;  // kicks the check fence covered when submitted
  // While set, the worker passes this kick over; releaseHeld clears it.
  bool held;
  std::function<void()> work;  // a transfer: the copy, done when it completes
};

// Shared by the API calls and the worker, and guarded by m. The one condition variable serves both
// directions: the worker waits on it for runnable kicks, callers wait on it for completions. That
// is why wakeups use notify_all; a single wakeup could reach the wrong side.
struct State {
  std::mutex m;
  std::condition_variable cv;
  Config cfg;
  // One counter per kind of object, raised at creation and not lowered on release, so a released
  // object's number is not given to its successor.
  std::map<std::string, unsigned> serials;
  std::set<MOXSRV_CONNECTION> connections;
  std::map<MOXSRV_DEVMEMCONTEXT, std::unique_ptr<MOXSRV_DEVMEMCONTEXT_TAG>> memContexts;
  std::map<MOXSRV_DEVVAR_CONTEXT, std::unique_ptr<MOXSRV_DEVVAR_CONTEXT_TAG>> devVarContexts;
  std::map<MOXSRV_DEVVAR, std::shared_ptr<MOXSRV_DEVVAR_TAG>> devVars;
  std::map<MOXSRV_EVENT, std::unique_ptr<MOXSRV_EVENT_TAG>> events;
  std::map<ZYN_KICKSYNC_CONTEXT, std::unique_ptr<ZYN_KICKSYNC_CONTEXT_TAG>> kickContexts;
  std::map<ZYN_DEVMEMCONTEXT, std::unique_ptr<ZYN_DEVMEMCONTEXT_TAG>> gpuMemContexts;
  std::map<MOXSRV_HEAP, std::unique_ptr<MOXSRV_HEAP_TAG>> heaps;
  std::map<MOXSRV_MEMDESC, std::unique_ptr<MOXSRV_MEMDESC_TAG>> allocations;
  std::map<ZYN_TRANSFER_CONTEXT, std::unique_ptr<ZYN_TRANSFER_CONTEXT_TAG>> transferContexts;
  // Moves upward only; address ranges of freed allocations are not handed out again.
  uint64_t nextDevVAddr = 0x0000008000000000ull;
  unsigned long long transfers = 0;
  std::map<MOXSRV_FENCE, std::set<unsigned>> fences;  // fence -> kicks it covers
  // Serials from queueKick until completeKick. A serial absent from this set counts as complete,
  // which is how signalled() decides without keeping finished kicks.
  std::set<unsigned> pendingKicks;
  std::deque<Kick> queue;
  // Runs across all kicks and includes dropped updates, so the positions named in the settings do
  // not shift when one is dropped.
  unsigned long long updatesWritten = 0;
  // One flag for all event handles: set when a kick completes, cleared by MOXSRVEventObjectWait.
  bool eventSignalled = false;
  // Asks the worker to leave once it finds nothing runnable. MOXSRVDisconnect sets it and resets
  // it after the join.
  bool stopWorker = false;
  std::thread worker;
  bool clockStarted = false;  // the first reading is ZEK_UM_CLOCK_START
  std::chrono::steady_clock::time_point clockBase;
};

// Unset, empty or non-numeric text gives the fallback. Base 0 accepts prefixes, so "0x10" is 16
// and "010" is 8; text after the digits is ignored, so "12abc" is 12.
unsigned long long envNumber(const char* name, unsigned long long fallback) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  // The largest value serves as "no limit" for counters: a wait-timeout count of "all" will not
  // run out in practice.
  if (strcmp(v, "all") == 0) return ~0ull;
  char* end = nullptr;
  unsigned long long n = strtoull(v, &end, 0);
  return end == v ? fallback : n;
}

Config loadConfig() {
  Config c;
  c.devices = static_cast<unsigned>(envNumber("ZEK_UM_DEVICES", 1));
  c.dropUpdate = envNumber("ZEK_UM_DROP_UPDATE", 0);
  c.alterUpdate = envNumber("ZEK_UM_ALTER_UPDATE", 0);
  c.waitTimeouts = envNumber("ZEK_UM_WAIT_TIMEOUT", 0);
  c.unordered = envNumber("ZEK_UM_UNORDERED", 0) != 0;
  // At least 1, because MOXSRVWaitus divides by it.
  c.timeScale = std::max(1ull, envNumber("ZEK_UM_TIME_SCALE", 1));
  if (getenv("ZEK_UM_CLOCK_START")) {
    c.clockStartSet = true;
    c.clockStart = static_cast<uint32_t>(envNumber("ZEK_UM_CLOCK_START", 0));
  }
  c.transferSync = envNumber("ZEK_UM_TRANSFER_SYNC", 0) != 0;
  if (const char* t = getenv("ZEK_UM_CORRUPT_TEXEL")) {
    // "2:5:7,3:0:1" yields transfer 2 at (5, 7) and transfer 3 at (0, 1). Missing coordinates stay
    // 0, so "2:5" means (5, 0).
    for (const char* p = t; *p;) {
      char* end = nullptr;
      Config::Corruption k{strtoull(p, &end, 0), 0, 0};
      if (*end == ':') k.x = static_cast<uint32_t>(strtoul(end + 1, &end, 0));
      if (*end == ':') k.y = static_cast<uint32_t>(strtoul(end + 1, &end, 0));
      c.corruptions.push_back(k);
      // After a comma parsing goes on behind it; any other character, the end of the text
      // included, swaps in an empty string and so ends the loop with the entries read so far.
      p = *end == ',' ? end + 1 : "";
    }
  }
  if (const char* f = getenv("ZEK_UM_FAIL")) {
    std::string all = f;
    size_t pos = 0;
    // The bound includes size() because a trailing comma leaves pos there; substr then returns an
    // empty item, which has no colon and is skipped.
    while (pos <= all.size()) {
      size_t comma = all.find(',', pos);
      std::string item = all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      size_t c1 = item.find(':');
      // "ZYNKickSync:3:2" becomes name ZYNKickSync, code 3, nth 2. An item without a colon names
      // no code and is ignored; without the second colon nth stays 0.
      if (c1 != std::string::npos) {
        FailRule r{item.substr(0, c1), 0, 0, 0};
        r.code = static_cast<MOXSRV_ERROR>(strtoul(item.c_str() + c1 + 1, nullptr, 0));
        size_t c2 = item.find(':', c1 + 1);
        if (c2 != std::string::npos) r.nth = static_cast<unsigned>(strtoul(item.c_str() + c2 + 1, nullptr, 0));
        c.fails.push_back(r);
      }
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  }
  return c;
}

// Never destroyed: the worker may still run while the process exits.
State& state() {
  // Initialisation of a function-local static is thread-safe, so whichever thread comes first
  // loads the settings once. Later changes to the variables read by loadConfig have no effect.
  static State* s = [] {
    State* n = new State;
    n->cfg = loadConfig();
    return n;
  }();
  return *s;
}

// The attribute lets the compiler check arguments against the format string, which matters with
// the many %u, %zu and %llu in the log lines.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The text is formatted twice, first to measure and then to write. The first pass uses up its
  // argument list, so it runs on a copy.
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size includes the terminator, which lands on the string's own closing null. A failed
  // measurement leaves the result empty.
  if (n > 0) vsnprintf(&out[0], out.size() + 1, fmt, ap);
  va_end(ap);
  return out;
}

// The file is opened anew for each line, so a changed path takes effect at once. Failures are
// silent: logging must not alter the result of the call being logged.
void logLine(const std::string& line) {
  const char* path = getenv("ZEK_UM_LOG");
  if (!path || !*path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string l = line + "\n";
  // Text and newline go out in one write on an O_APPEND descriptor, so lines from several threads
  // or processes do not get mixed halfway.
  ssize_t done = write(fd, l.data(), l.size());
  (void)done;
  close(fd);
}

// Keeps a caller's string on one log line and its end recognisable: a"b is logged as "a\"b" and a
// line break as \n. Null gives the same "" as an empty string.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    if (*p == '\n')
      out += "\\n";
    else
      out += *p;
  }
  return out + "\"";
}

// A missing counter starts at 0 and is raised first, so serials begin at 1. That leaves 0 free to
// mean "none" in log lines and in removeObject's result.
unsigned nextSerial(State& s, const char* kind) { return ++s.serials[kind]; }

// A configured failure for this call, counted per call name.
bool injected(State& s, const char* name, MOXSRV_ERROR* code) {
  for (FailRule& r : s.cfg.fails) {
    if (r.name != name) continue;
    // Counted before the comparison, so nth is 1-based: with nth 2 the first call passes, the
    // second fails and the third passes again.
    ++r.calls;
    if (r.nth == 0 || r.nth == r.calls) {
      *code = r.code;
      logLine(format("%s injected result=%u", name, r.code));
      return true;
    }
  }
  return false;
}

// A macro because it has to return from the calling function. ZEK_ENTER runs it before the
// arguments are checked, so a call with bad arguments still counts and can still get the
// configured code.
#define ZEK_INJECT(s, name)            \
  do {                                 \
    MOXSRV_ERROR injectedCode = 0;     \
    if (injected(s, name, &injectedCode)) return injectedCode; \
  } while (0)

// Every call that can be told to fail: the state under its lock, then the configured failure.
#define ZEK_ENTER(name)                    \
  State& s = state();                      \
  std::unique_lock<std::mutex> lock(s.m);  \
  ZEK_INJECT(s, name)

// Handles are the addresses of objects the stand-in owns, numbered per kind in creation order.
template <class Tag>
Tag* addObject(State& s, std::map<Tag*, std::unique_ptr<Tag>>& objects, const char* kind) {
  auto object = std::make_unique<Tag>();  // value-initialised: every other member zero
  object->serial = nextSerial(s, kind);
  // Taken before the move, which leaves object null. The heap object itself does not move, so the
  // handle stays valid.
  Tag* handle = object.get();
  objects[handle] = std::move(object);
  return handle;
}

// The serial of a released object, 0 for a handle the stand-in does not know.
template <class Tag>
unsigned removeObject(std::map<Tag*, std::unique_ptr<Tag>>& objects, Tag* handle) {
  // The lookup compares the pointer without following it, so an unknown handle is not
  // dereferenced. The serial is saved first because erase destroys the object.
  auto it = objects.find(handle);
  if (it == objects.end()) return 0;
  unsigned serial = it->second->serial;
  objects.erase(it);
  return serial;
}

// An empty set is signalled, so a kick without dependencies can run at once and a fence covering
// no kicks does not block.
bool signalled(const State& s, const std::set<unsigned>& kicks) {
  for (unsigned k : kicks)
    if (s.pendingKicks.count(k)) return false;
  return true;
}

// Something waits: held kicks are released, newest first.
void releaseHeld(State& s) {
  // Collected in queue order, then pushed to the front one by one, which reverses them: held kicks
  // 1, 2, 3 end up as 3, 2, 1, ahead of whatever else is queued.
  std::vector<Kick> held;
  for (auto it = s.queue.begin(); it != s.queue.end();) {
    if (it->held) {
      held.push_back(std::move(*it));
      it = s.queue.erase(it);
    } else {
      ++it;
    }
  }
  if (held.empty()) return;
  for (Kick& k : held) {
    k.held = false;
    s.queue.push_front(std::move(k));
  }
  logLine(format("release held=%zu", held.size()));
  s.cv.notify_all();
}

// Runs on the worker with the state lock held, so callers see either none or all of a kick's
// effects. The copy and the updates come before the serial leaves pendingKicks; otherwise a fence
// could signal ahead of its data.
void completeKick(State& s, Kick& k) {
  if (k.work) k.work();
  for (const Update& u : k.updates) {
    // Suppose two kicks carry two updates each: a setting of 3 then picks the first update of
    // whichever kick runs second, since counting follows completion order.
    unsigned long long n = ++s.updatesWritten;
    if (n == s.cfg.dropUpdate) {
      logLine(format("drop kick=%u devvar=%u value=%u", k.serial, u.devVar->serial, u.value));
      continue;
    }
    // The complement differs from the value in all 32 bits: 5 is written as 4294967290.
    uint32_t v = n == s.cfg.alterUpdate ? ~u.value : u.value;
    u.devVar->value = v;
    logLine(format("write kick=%u devvar=%u value=%u%s", k.serial, u.devVar->serial, v,
                   v != u.value ? " altered=1" : ""));
  }
  // Reached even when an update was dropped, so the fence signals although the variable kept its
  // old value.
  s.pendingKicks.erase(k.serial);
  s.eventSignalled = true;
  logLine(format("complete kick=%u context=%u", k.serial, k.context));
}

// Holds the lock except while waiting. It runs one kick per round and then searches again from the
// front, because a completed kick may have unblocked others.
void workerLoop() {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.m);
  for (;;) {
    auto ready = s.queue.end();
    // Takes the first runnable kick, not simply the first one. A kick whose dependencies are
    // pending is passed over, so a later independent one can overtake it.
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
      if (!it->held && signalled(s, it->waitFor)) {
        ready = it;
        break;
      }
    }
    if (ready != s.queue.end()) {
      // Moved out before the erase, which would otherwise destroy it and its copy function.
      Kick k = std::move(*ready);
      s.queue.erase(ready);
      completeKick(s, k);
      s.cv.notify_all();
      continue;
    }
    // Tested only when nothing is runnable, so ready kicks are finished before the thread ends.
    // Held kicks, and those waiting for them, stay in the queue.
    if (s.stopWorker) break;
    // No predicate is needed: after each wakeup, spurious or not, the loop scans the queue again.
    s.cv.wait(lock);
  }
}

// Hands the kick to the worker; the fence returned signals once it has completed.
MOXSRV_FENCE queueKick(State& s, Kick k) {
  // Expects the lock to be held and k.serial to be set. The fence gets a serial of its own,
  // separate from the kick's, so the two numbers can differ.
  MOXSRV_FENCE fence = static_cast<MOXSRV_FENCE>(nextSerial(s, "fence"));
  s.fences[fence] = {k.serial};
  s.pendingKicks.insert(k.serial);
  s.queue.push_back(std::move(k));
  // Started by the first kick, and again by the first one after MOXSRVDisconnect has taken the
  // thread away. The new thread blocks on the lock until the calling function lets go of it.
  if (!s.worker.joinable()) s.worker = std::thread(workerLoop);
  s.cv.notify_all();
  return fence;
}

// Must be called with the lock held, since the first reading sets the base from which later ones
// are measured.
uint32_t clockNow(State& s) {
  if (!s.clockStarted) {
    s.clockStarted = true;
    s.clockBase = std::chrono::steady_clock::now();
  }
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - s.clockBase);
  unsigned long long t = static_cast<unsigned long long>(us.count()) * s.cfg.timeScale;
  // Added in 64 bits and then cut to 32, so the clock wraps as a 32-bit counter does: a start of
  // 4294967290 plus 10 elapsed microseconds reads 4. A high start value lets a test reach the wrap
  // quickly.
  return static_cast<uint32_t>(s.cfg.clockStartSet ? s.cfg.clockStart + t : t);
}

// Logged at disconnect, where nonzero counts show what the program has not released. Mappings are
// summed over the allocations still alive.
std::string liveCounts(const State& s) {
  size_t mappings = 0;
  for (const auto& a : s.allocations) mappings += a.second->mappings;
  return format(
      "fences=%zu devvars=%zu devvarcontexts=%zu kickcontexts=%zu memcontexts=%zu events=%zu gpumemcontexts=%zu "
      "allocations=%zu mappings=%zu transfercontexts=%zu",
      s.fences.size(), s.devVars.size(), s.devVarContexts.size(), s.kickContexts.size(), s.memContexts.size(),
      s.events.size(), s.gpuMemContexts.size(), s.allocations.size(), mappings, s.transferContexts.size());
}

struct ErrorName {
  MOXSRV_ERROR code;
  const char* text;
};
// Searched in order by MOXSRVGetErrorString; a code not listed here gets that function's generic
// name.
const ErrorName kErrorNames[] = {
    {MOXSRV_OK, "MOXSRV_OK"},
    {MOXSRV_ERROR_OUT_OF_MEMORY, "MOXSRV_ERROR_OUT_OF_MEMORY"},
    {MOXSRV_ERROR_INVALID_PARAMS, "MOXSRV_ERROR_INVALID_PARAMS"},
    {MOXSRV_ERROR_TIMEOUT, "MOXSRV_ERROR_TIMEOUT"},
    {MOXSRV_ERROR_INVALID_CONNECTION, "MOXSRV_ERROR_INVALID_CONNECTION"},
};

// Heaps have no release call of their own; they go with their memory context. Allocations made
// from them are left in place.
void dropHeaps(State& s, MOXSRV_DEVMEMCONTEXT srvContext) {
  // erase returns the following iterator; stepping on from an erased one would be invalid.
  for (auto it = s.heaps.begin(); it != s.heaps.end();)
    it = it->second->srvContext == srvContext ? s.heaps.erase(it) : std::next(it);
}

// The formats the transfer queue copies, by id, and their bytes per texel.
struct TransferFormat {
  uint32_t id;
  uint32_t bytes;
};
const TransferFormat kTransferFormats[] = {{77, 1}, {86, 2}, {161, 3}, {32, 4}, {18, 8}, {3, 16}};

// 0 means the format is not supported; readTransfer turns that into an invalid-parameters error.
uint32_t transferBytesPerTexel(uint32_t format) {
  for (const TransferFormat& f : kTransferFormats)
    if (f.id == format) return f.bytes;
  return 0;
}

// Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, while 6 & 5 is 4. Zero
// would pass that test, so it is excluded first.
bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Where texel (x, y) of a w x h surface (powers of two) lies in the twiddled layout: a surface
// longer than it is wide (or wider than long) is two halves, the second laid out after the first;
// a square one is four quadrants in the order top left, bottom left, top right, bottom right.
uint64_t twiddledOffset(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // The result is in texels, so callers multiply by the texel size. For (3, 1) in 4 x 2, x lies in
  // the second half, which adds 2 * 2 = 4; the remaining (1, 1) in 2 x 2 is quadrant 3, giving 7.
  if (w > h) {
    const uint32_t half = w / 2;
    return (x >= half ? uint64_t(half) * h : 0) + twiddledOffset(x % half, y, half, h);
  }
  if (h > w) {
    const uint32_t half = h / 2;
    return (y >= half ? uint64_t(half) * w : 0) + twiddledOffset(x, y % half, w, half);
  }
  // A single texel ends the recursion. Sides that are powers of two halve without remainder, so
  // they reach 1 x 1; that is why readTransfer refuses other sizes.
  if (w == 1) return 0;
  const uint32_t half = w / 2;
  const uint64_t quadrant = (x >= half ? 2 : 0) + (y >= half ? 1 : 0);
  // (1, 2) in 4 x 4 is in the bottom left quadrant: 1 * 2 * 2 = 4, and (1, 0) in the remaining 2 x
  // 2 adds 2, giving 6. The 64-bit quadrant keeps the product in 64 bits.
  return quadrant * half * half + twiddledOffset(x % half, y % half, half, half);
}

// memcpy rather than a cast pointer, because command bytes may be unaligned and are not objects of
// this type. The value is taken in the host's byte order.
uint32_t readU32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

uint64_t readU64(const unsigned char* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// A surface descriptor of a transfer command, and where its bytes are.
struct Surface {
  uint64_t address;
  uint64_t handle;
  uint32_t width, height, rowLength, format, layout;
  // Null until placeSurface succeeds; the log line of ZYNQueueTransfer prints serial 0 for such a
  // surface.
  MOXSRV_MEMDESC_TAG* allocation;
  // Bytes from the start of the allocation to the surface's first texel.
  uint64_t offset;
};

// Values are given in the order the members are declared, so reordering Surface would assign them
// wrongly without an error.
Surface readSurface(const unsigned char* d) {
  return Surface{readU64(d + 8), readU64(d + 16), readU32(d + 68), readU32(d + 72), readU32(d + 84),
                 readU32(d + 88), readU32(d + 92), nullptr, 0};
}

// The surface's handle must name an allocation that holds its address and the bytes it spans.
bool placeSurface(State& s, Surface& f, uint64_t span) {
  // The handle comes from raw command bytes, so it is looked up as a plain number and followed
  // only if it names a live allocation.
  auto it = s.allocations.find(reinterpret_cast<MOXSRV_MEMDESC>(static_cast<uintptr_t>(f.handle)));
  if (it == s.allocations.end()) return false;
  MOXSRV_MEMDESC_TAG* a = it->second.get();
  // The lower bound is tested first; without it the unsigned subtraction would wrap for an address
  // below the allocation.
  if (f.address < a->info.sDevVAddr || f.address - a->info.sDevVAddr >= a->size) return false;
  f.offset = f.address - a->info.sDevVAddr;
  // Compared with the room left instead of adding offset and span, which could overflow. In 4096
  // bytes with offset 4000, a span of 96 fits and 97 does not.
  if (span > a->size - f.offset) return false;
  f.allocation = a;
  return true;
}

// Checks a command against the allocations; on success the copy to run, with its byte spans.
MOXSRV_ERROR readTransfer(State& s, const unsigned char* cmd, Surface& src, Surface& dst, uint32_t& bytes) {
  // The command holds a pointer to the source entry but contains the destination descriptor
  // itself, so the two are read differently.
  const unsigned char* entry = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(readU64(cmd + 16)));
  if (!entry) return MOXSRV_ERROR_INVALID_PARAMS;
  src = readSurface(entry);
  // Both surfaces are filled in before they are checked, so the caller can log the sizes of a
  // refused command too.
  dst = readSurface(cmd + 56);
  bytes = transferBytesPerTexel(src.format);
  // The one accepted direction is linear to twiddled, with no format conversion.
  if (!bytes || dst.format != src.format || src.layout != 0 || dst.layout != 1) return MOXSRV_ERROR_INVALID_PARAMS;
  if (src.width != dst.width || src.height != dst.height || !powerOfTwo(src.width) || !powerOfTwo(src.height) ||
      src.rowLength < src.width)
    return MOXSRV_ERROR_INVALID_PARAMS;
  // Both spans fit 64 bits: each factor is below 2^32 and bytes at most 16.
  const uint64_t srcSpan = (uint64_t(src.height - 1) * src.rowLength + src.width) * bytes;
  // The source's last row counts just its width, while the twiddled destination has no row
  // padding. For 4 x 4 texels of 4 bytes with row length 6, the spans are (3 * 6 + 4) * 4 = 88 and
  // 4 * 4 * 4 = 64.
  const uint64_t dstSpan = uint64_t(dst.width) * dst.height * bytes;
  if (!placeSurface(s, src, srcSpan) || !placeSurface(s, dst, dstSpan)) return MOXSRV_ERROR_INVALID_PARAMS;
  return MOXSRV_OK;
}

}  // namespace

extern "C" {

// Returns string constants, so the caller must not free them. It touches no shared state and takes
// no lock.
const char* MOXSRVGetErrorString(MOXSRV_ERROR eError) {
  for (const ErrorName& e : kErrorNames)
    if (e.code == eError) return e.text;
  return "MOXSRV_ERROR_UNKNOWN";
}

void MOXSRVDebugPrintf(uint32_t ui32Level, const char* pszFile, uint32_t ui32Line, const char* pszFormat, ...) {
  if (!pszFormat) return;
  va_list ap;
  va_start(ap, pszFormat);
  // Longer messages are cut to 1023 characters, on standard output and in the log alike.
  char text[1024];
  vsnprintf(text, sizeof text, pszFormat, ap);
  va_end(ap);
  size_t n = strlen(text);
  // The message is passed as an argument, not as the format, so percent signs in it are printed as
  // they are. A line break is added only where the text lacks one.
  printf("%s%s", text, n && text[n - 1] == '\n' ? "" : "\n");
  fflush(stdout);
  logLine(format("MOXSRVDebugPrintf level=%u file=%s line=%u text=%s", ui32Level, quoted(pszFile).c_str(), ui32Line,
                 quoted(text).c_str()));
}

// A null list asks for the count alone. The count is the full number even when the list is
// shorter: with 3 devices and capacity 2, ids 10 and 11 are written and the count is 3.
MOXSRV_ERROR MOXSRVGetDevices(int32_t* pai32DeviceIDs, uint32_t ui32Capacity, uint32_t* pui32Count) {
  ZEK_ENTER("MOXSRVGetDevices");
  if (!pui32Count) return MOXSRV_ERROR_INVALID_PARAMS;
  if (pai32DeviceIDs)
    for (uint32_t i = 0; i < ui32Capacity && i < s.cfg.devices; ++i) pai32DeviceIDs[i] = static_cast<int32_t>(10 + i);
  *pui32Count = s.cfg.devices;
  logLine(format("MOXSRVGetDevices list=%d capacity=%u count=%u result=0", pai32DeviceIDs ? 1 : 0, ui32Capacity,
                 s.cfg.devices));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVConnectionCreateDevice(MOXSRV_CONNECTION* phConnection, int32_t i32DeviceID, uint32_t ui32Flags) {
  ZEK_ENTER("MOXSRVConnectionCreateDevice");
  // Besides -1, ids from 10 up to 9 + devices are accepted: with 2 devices, 10 and 11 but not 12.
  // Testing against 10 first keeps the subtraction from going negative. With no devices even -1 is
  // refused below.
  bool known = i32DeviceID == -1 || (i32DeviceID >= 10 && static_cast<uint32_t>(i32DeviceID - 10) < s.cfg.devices);
  if (!phConnection || !known || s.cfg.devices == 0) {
    logLine(format("MOXSRVConnectionCreateDevice device=%d result=%u", i32DeviceID, MOXSRV_ERROR_INVALID_PARAMS));
    return MOXSRV_ERROR_INVALID_PARAMS;
  }
  // Held as a raw pointer in the set; MOXSRVDisconnect deletes it.
  MOXSRV_CONNECTION c = new MOXSRV_CONNECTION_TAG{nextSerial(s, "connection")};
  s.connections.insert(c);
  *phConnection = c;
  logLine(format("MOXSRVConnectionCreateDevice device=%d flags=%u connection=%u pid=%d result=0", i32DeviceID,
                 ui32Flags, c->serial, static_cast<int>(getpid())));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVDisconnect(MOXSRV_CONNECTION hConnection) {
  ZEK_ENTER("MOXSRVDisconnect");
  // An unknown handle leaves here, before hConnection is followed for the log line.
  if (!s.connections.erase(hConnection)) return MOXSRV_ERROR_INVALID_CONNECTION;
  std::thread worker;
  // The worker serves all connections, so it is stopped only when the last one goes.
  if (s.connections.empty() && s.worker.joinable()) {
    // Whatever is still queued has nobody left to wait for it.
    s.stopWorker = true;
    s.cv.notify_all();
    // Moved to a local so the join can happen without the lock, and so queueKick sees that no
    // worker is left and starts another when needed.
    worker = std::move(s.worker);
  }
  // Has to come before the delete, since it reads the serial. The pending number is taken now; the
  // worker may still finish runnable kicks before it stops.
  logLine(format("MOXSRVDisconnect connection=%u pending=%zu %s result=0", hConnection->serial, s.queue.size(),
                 liveCounts(s).c_str()));
  delete hConnection;
  // The worker needs this lock to see stopWorker and leave; joining while holding it would
  // deadlock.
  lock.unlock();
  if (worker.joinable()) worker.join();
  lock.lock();
  // Otherwise the next worker would leave as soon as it ran out of runnable kicks.
  s.stopWorker = false;
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVCreateDeviceMemContext(MOXSRV_CONNECTION hConnection, MOXSRV_DEVMEMCONTEXT* phContext) {
  ZEK_ENTER("MOXSRVCreateDeviceMemContext");
  if (!s.connections.count(hConnection) || !phContext) return MOXSRV_ERROR_INVALID_PARAMS;
  *phContext = addObject(s, s.memContexts, "memcontext");
  logLine(format("MOXSRVCreateDeviceMemContext memcontext=%u result=0", (*phContext)->serial));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVReleaseDeviceMemContext(MOXSRV_DEVMEMCONTEXT hContext) {
  ZEK_ENTER("MOXSRVReleaseDeviceMemContext");
  // Done before the handle is checked; an unknown context matches no heap, so nothing is lost in
  // that case.
  dropHeaps(s, hContext);
  unsigned serial = removeObject(s.memContexts, hContext);
  if (!serial) return MOXSRV_ERROR_INVALID_PARAMS;
  logLine(format("MOXSRVReleaseDeviceMemContext memcontext=%u result=0", serial));
  return MOXSRV_OK;
}

// The lock is given up before the sleep, so the worker and other threads go on meanwhile.
void MOXSRVWaitus(uint32_t ui32Microseconds) {
  State& s = state();
  unsigned long long scale;
  {
    std::lock_guard<std::mutex> lock(s.m);
    scale = s.cfg.timeScale;
    logLine(format("MOXSRVWaitus us=%u", ui32Microseconds));
  }
  // Integer division rounds down: 1000 microseconds at scale 3 sleep for 333, and 2 at scale 3 for
  // none.
  std::this_thread::sleep_for(std::chrono::microseconds(ui32Microseconds / scale));
}

uint32_t MOXSRVClockus(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  return clockNow(s);
}

uint32_t MOXSRVGetCurrentProcessID(void) { return static_cast<uint32_t>(getpid()); }

// Returns a mask instead of an error code, so failures cannot be injected. An unknown connection
// or a group other than 1 reads as 0, and no log line is written.
uint32_t MOXSRVGetClientEventFilter(MOXSRV_CONNECTION hConnection, uint32_t ui32Group) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.connections.count(hConnection)) return 0;
  return ui32Group == 1 ? static_cast<uint32_t>(envNumber("ZEK_UM_EVENT_FILTER", 0)) : 0;
}

MOXSRV_ERROR MOXSRVWriteClientEvent(MOXSRV_CONNECTION hConnection, uint32_t ui32EventID, const void* pvPayload,
                                    uint32_t ui32Size) {
  ZEK_ENTER("MOXSRVWriteClientEvent");
  // A null payload is accepted when the size is 0.
  if (!s.connections.count(hConnection) || (!pvPayload && ui32Size)) return MOXSRV_ERROR_INVALID_PARAMS;
  std::string hex;
  // Two digits per byte keep the boundaries clear: bytes 0x0a and 0xff appear as 0aff.
  for (uint32_t i = 0; i < ui32Size; ++i) hex += format("%02x", static_cast<const unsigned char*>(pvPayload)[i]);
  logLine(format("MOXSRVWriteClientEvent event=%u size=%u bytes=%s result=0", ui32EventID, ui32Size, hex.c_str()));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVClientEvent(uint32_t ui32Event, MOXSRV_CONNECTION hConnection, void* pvData) {
  ZEK_ENTER("MOXSRVClientEvent");
  if (!s.connections.count(hConnection)) return MOXSRV_ERROR_INVALID_CONNECTION;
  // Logs just whether data was passed; what pvData points to is not read.
  logLine(format("MOXSRVClientEvent event=%u data=%d result=0", ui32Event, pvData ? 1 : 0));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVFenceWaitI(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence, uint32_t ui32TimeoutMs) {
  ZEK_ENTER("MOXSRVFenceWaitI");
  if (!s.connections.count(hConnection)) return MOXSRV_ERROR_INVALID_CONNECTION;
  // Waiting on no fence succeeds at once and does not use up one of the configured timeouts.
  if (hFence == MOXSRV_NO_FENCE) {
    logLine(format("MOXSRVFenceWaitI fence=-1 timeout=%u result=0", ui32TimeoutMs));
    return MOXSRV_OK;
  }
  auto it = s.fences.find(hFence);
  if (it == s.fences.end()) {
    logLine(format("MOXSRVFenceWaitI fence=%d timeout=%u result=%u", hFence, ui32TimeoutMs,
                   MOXSRV_ERROR_INVALID_PARAMS));
    return MOXSRV_ERROR_INVALID_PARAMS;
  }
  MOXSRV_ERROR result = MOXSRV_OK;
  // A forced timeout leaves held kicks held, so they are released by the first wait that gets past
  // this branch.
  if (s.cfg.waitTimeouts > 0) {
    --s.cfg.waitTimeouts;
    result = MOXSRV_ERROR_TIMEOUT;
  } else {
    // Without this, a fence on a held kick could not signal and an unlimited wait would hang.
    releaseHeld(s);
    // The fence may be destroyed by nobody else here (single caller), but copy what it covers.
    std::set<unsigned> kicks = it->second;
    // Evaluated with the lock held, and once before sleeping, so a fence already complete returns
    // immediately and a timeout of 0 works as a poll.
    auto done = [&] { return signalled(s, kicks); };
    if (ui32TimeoutMs == MOXSRV_WAIT_FOREVER)
      s.cv.wait(lock, done);
    else if (!s.cv.wait_for(lock, std::chrono::milliseconds(ui32TimeoutMs), done))
      result = MOXSRV_ERROR_TIMEOUT;
  }
  logLine(format("MOXSRVFenceWaitI fence=%d timeout=%u result=%u", hFence, ui32TimeoutMs, result));
  return result;
}

MOXSRV_ERROR MOXSRVFenceDestroyI(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFence) {
  ZEK_ENTER("MOXSRVFenceDestroyI");
  if (!s.connections.count(hConnection)) return MOXSRV_ERROR_INVALID_CONNECTION;
  // Removes the fence entry only. Its kicks still run, and kicks that already wait on them keep
  // their own copy of the serials. Destroying no fence counts as success.
  MOXSRV_ERROR result = hFence == MOXSRV_NO_FENCE || s.fences.erase(hFence) ? MOXSRV_OK : MOXSRV_ERROR_INVALID_PARAMS;
  logLine(format("MOXSRVFenceDestroyI fence=%d result=%u", hFence, result));
  return result;
}

MOXSRV_ERROR MOXSRVFenceAccumulateI(MOXSRV_CONNECTION hConnection, MOXSRV_FENCE hFenceA, MOXSRV_FENCE hFenceB,
                                    const char* pszName, MOXSRV_FENCE* phOut) {
  ZEK_ENTER("MOXSRVFenceAccumulateI");
  if (!s.connections.count(hConnection)) return MOXSRV_ERROR_INVALID_CONNECTION;
  bool knownA = hFenceA == MOXSRV_NO_FENCE || s.fences.count(hFenceA);
  bool knownB = hFenceB == MOXSRV_NO_FENCE || s.fences.count(hFenceB);
  MOXSRV_FENCE out = MOXSRV_NO_FENCE;
  MOXSRV_ERROR result = MOXSRV_OK;
  if (!phOut || !knownA || !knownB) {
    result = MOXSRV_ERROR_INVALID_PARAMS;
  } else if (hFenceA == MOXSRV_NO_FENCE || hFenceA == hFenceB) {
    // No merge is needed, so the existing fence is handed back under its own number. If neither
    // input is a fence, the result is no fence.
    out = hFenceB;
  } else if (hFenceB == MOXSRV_NO_FENCE) {
    out = hFenceA;
  } else {
    // Only the kicks still pending matter; both inputs are consumed by the merge.
    std::set<unsigned> kicks;
    // If all covered kicks have completed, the merged set is empty and the new fence is signalled
    // from the start.
    for (MOXSRV_FENCE f : {hFenceA, hFenceB})
      for (unsigned k : s.fences[f])
        if (s.pendingKicks.count(k)) kicks.insert(k);
    s.fences.erase(hFenceA);
    s.fences.erase(hFenceB);
    out = static_cast<MOXSRV_FENCE>(nextSerial(s, "fence"));
    s.fences[out] = kicks;
  }
  // On failure the caller's output is left untouched.
  if (phOut && result == MOXSRV_OK) *phOut = out;
  logLine(format("MOXSRVFenceAccumulateI a=%d b=%d name=%s fence=%d result=%u", hFenceA, hFenceB,
                 quoted(pszName).c_str(), out, result));
  return result;
}

MOXSRV_ERROR MOXSRVAcquireGlobalEventHandle(MOXSRV_CONNECTION hConnection, MOXSRV_EVENT* phEvent) {
  ZEK_ENTER("MOXSRVAcquireGlobalEventHandle");
  if (!s.connections.count(hConnection) || !phEvent) return MOXSRV_ERROR_INVALID_PARAMS;
  *phEvent = addObject(s, s.events, "event");
  logLine(format("MOXSRVAcquireGlobalEventHandle event=%u result=0", (*phEvent)->serial));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVReleaseGlobalEventHandle(MOXSRV_CONNECTION hConnection, MOXSRV_EVENT hEvent) {
  ZEK_ENTER("MOXSRVReleaseGlobalEventHandle");
  if (!s.connections.count(hConnection)) return MOXSRV_ERROR_INVALID_CONNECTION;
  unsigned serial = removeObject(s.events, hEvent);
  if (!serial) return MOXSRV_ERROR_INVALID_PARAMS;
  logLine(format("MOXSRVReleaseGlobalEventHandle event=%u result=0", serial));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVEventObjectWait(MOXSRV_CONNECTION hConnection, MOXSRV_EVENT hEvent) {
  ZEK_ENTER("MOXSRVEventObjectWait");
  if (!s.connections.count(hConnection) || !s.events.count(hEvent)) return MOXSRV_ERROR_INVALID_PARAMS;
  releaseHeld(s);
  // A completion since the last wait has already set the flag, so the call returns without
  // sleeping. Several completions in between count as one.
  bool got = s.cv.wait_for(lock, std::chrono::milliseconds(kEventWaitMs), [&] { return s.eventSignalled; });
  // Cleared for all handles, so with two waiting threads one may take the signal and leave the
  // other to time out.
  s.eventSignalled = false;
  MOXSRV_ERROR result = got ? MOXSRV_OK : MOXSRV_ERROR_TIMEOUT;
  logLine(format("MOXSRVEventObjectWait event=%u result=%u", hEvent->serial, result));
  return result;
}

MOXSRV_ERROR MOXSRVDevVarContextCreate(MOXSRV_CONNECTION hConnection, MOXSRV_DEVVAR_CONTEXT* phContext) {
  ZEK_ENTER("MOXSRVDevVarContextCreate");
  if (!s.connections.count(hConnection) || !phContext) return MOXSRV_ERROR_INVALID_PARAMS;
  *phContext = addObject(s, s.devVarContexts, "devvarcontext");
  logLine(format("MOXSRVDevVarContextCreate devvarcontext=%u result=0", (*phContext)->serial));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVDevVarContextDestroy(MOXSRV_DEVVAR_CONTEXT hContext) {
  ZEK_ENTER("MOXSRVDevVarContextDestroy");
  auto it = s.devVarContexts.find(hContext);
  if (it == s.devVarContexts.end()) return MOXSRV_ERROR_INVALID_PARAMS;
  // Variables of this context are counted for the log but not freed; they remain usable until
  // MOXSRVDevVarFree.
  size_t left = 0;
  for (const auto& d : s.devVars)
    if (d.second->context == it->second->serial) ++left;
  logLine(format("MOXSRVDevVarContextDestroy devvarcontext=%u devvars=%zu result=0", it->second->serial, left));
  s.devVarContexts.erase(it);
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVDevVarAllocI(MOXSRV_DEVVAR_CONTEXT hContext, MOXSRV_DEVVAR* phDevVar, uint32_t ui32Flags,
                                const char* pszName) {
  ZEK_ENTER("MOXSRVDevVarAllocI");
  auto ctx = s.devVarContexts.find(hContext);
  if (ctx == s.devVarContexts.end() || !phDevVar) return MOXSRV_ERROR_INVALID_PARAMS;
  // Drawn after the checks, so a refused call uses up no number and leaves no gap in the firmware
  // addresses.
  unsigned serial = nextSerial(s, "devvar");
  auto dv = std::make_shared<MOXSRV_DEVVAR_TAG>(
      MOXSRV_DEVVAR_TAG{serial, ctx->second->serial, 0, kFirmwareBase + 4 * (serial - 1)});
  *phDevVar = dv.get();
  s.devVars[dv.get()] = dv;
  logLine(format("MOXSRVDevVarAllocI devvarcontext=%u devvar=%u flags=%u name=%s result=0", ctx->second->serial,
                 serial, ui32Flags, quoted(pszName).c_str()));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVDevVarFree(MOXSRV_DEVVAR hDevVar) {
  ZEK_ENTER("MOXSRVDevVarFree");
  auto it = s.devVars.find(hDevVar);
  if (it == s.devVars.end()) return MOXSRV_ERROR_INVALID_PARAMS;
  logLine(format("MOXSRVDevVarFree devvar=%u value=%u result=0", it->second->serial, it->second->value));
  // Drops the map's share. If a queued kick still refers to the variable, its storage lives until
  // that kick is done, though the handle can no longer be looked up.
  s.devVars.erase(it);
  return MOXSRV_OK;
}

// The return value has no room for an error, so an unknown handle reads as 0 and is told apart
// from a real 0 only in the log.
uint32_t MOXSRVDevVarGet(MOXSRV_DEVVAR hDevVar) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.devVars.find(hDevVar);
  if (it == s.devVars.end()) {
    logLine("MOXSRVDevVarGet devvar=unknown");
    return 0;
  }
  logLine(format("MOXSRVDevVarGet devvar=%u value=%u", it->second->serial, it->second->value));
  return it->second->value;
}

uint32_t MOXSRVDevVarGetFirmwareAddr(MOXSRV_DEVVAR hDevVar) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.devVars.find(hDevVar);
  return it == s.devVars.end() ? 0 : it->second->firmwareAddr;
}

MOXSRV_ERROR ZYNCreateKickSyncContext(MOXSRV_CONNECTION hConnection, MOXSRV_DEVMEMCONTEXT hMemContext,
                                      uint32_t ui32Flags, uint32_t ui32ContextFlags, ZYN_KICKSYNC_CONTEXT* phContext) {
  ZEK_ENTER("ZYNCreateKickSyncContext");
  // The connection and memory context are checked but not stored, so releasing either later does
  // not affect the kick context.
  if (!s.connections.count(hConnection) || !s.memContexts.count(hMemContext) || !phContext)
    return MOXSRV_ERROR_INVALID_PARAMS;
  *phContext = addObject(s, s.kickContexts, "kickcontext");
  logLine(format("ZYNCreateKickSyncContext kickcontext=%u memcontext=%u flags=%u contextflags=0x%x result=0",
                 (*phContext)->serial, s.memContexts[hMemContext]->serial, ui32Flags, ui32ContextFlags));
  return MOXSRV_OK;
}

MOXSRV_ERROR ZYNDestroyKickSyncContext(MOXSRV_CONNECTION hConnection, ZYN_KICKSYNC_CONTEXT hContext) {
  ZEK_ENTER("ZYNDestroyKickSyncContext");
  auto it = s.kickContexts.find(hContext);
  if (!s.connections.count(hConnection) || it == s.kickContexts.end()) return MOXSRV_ERROR_INVALID_PARAMS;
  // Kicks still queued do not prevent the destruction. They carry just the context's serial and
  // complete as usual.
  size_t pending = 0;
  for (const Kick& k : s.queue)
    if (k.context == it->second->serial) ++pending;
  logLine(format("ZYNDestroyKickSyncContext kickcontext=%u pending=%zu result=0", it->second->serial, pending));
  s.kickContexts.erase(it);
  return MOXSRV_OK;
}

MOXSRV_ERROR ZYNKickSync(MOXSRV_CONNECTION hConnection, ZYN_KICKSYNC_CONTEXT hContext,
                         const ZYN_KICKSYNC_COMMAND* psCommand, MOXSRV_FENCE* phUpdateFence,
                         const char* pszUpdateFenceName, uint32_t ui32Flags) {
  ZEK_ENTER("ZYNKickSync");
  auto ctx = s.kickContexts.find(hContext);
  if (!s.connections.count(hConnection) || ctx == s.kickContexts.end() || !psCommand || !phUpdateFence)
    return MOXSRV_ERROR_INVALID_PARAMS;
  // Read by the byte layout the board's library expects, not through the structure.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(psCommand);
  uint32_t count;
  int32_t check;
  memcpy(&count, bytes, 4);
  memcpy(&check, bytes + 216, 4);
  Kick k{0, ctx->second->serial, {}, {}, false, {}};
  std::string list;
  // Checked before the loop, so a bad count cannot send the reads below past the update array.
  MOXSRV_ERROR result = count > MOXSRV_MAX_DEV_VARS ? MOXSRV_ERROR_INVALID_PARAMS : MOXSRV_OK;
  for (uint32_t i = 0; result == MOXSRV_OK && i < count; ++i) {
    uint64_t handle;
    uint32_t value;
    // Entry i starts at 8 + 16 * i: for i = 2 the handle is at byte 40 and the value at 48.
    memcpy(&handle, bytes + 8 + 16 * i, 8);
    memcpy(&value, bytes + 8 + 16 * i + 8, 4);
    auto dv = s.devVars.find(reinterpret_cast<MOXSRV_DEVVAR>(static_cast<uintptr_t>(handle)));
    if (dv == s.devVars.end()) {
      result = MOXSRV_ERROR_INVALID_PARAMS;
      break;
    }
    k.updates.push_back({dv->second, value});
    // Grows into text like 1:5,2:7, meaning variable 1 gets 5 and variable 2 gets 7.
    list += format("%s%u:%u", i ? "," : "", dv->second->serial, value);
  }
  if (result == MOXSRV_OK && check != MOXSRV_NO_FENCE) {
    auto f = s.fences.find(check);
    if (f == s.fences.end())
      result = MOXSRV_ERROR_INVALID_PARAMS;
    else
      k.waitFor = f->second;
  }
  MOXSRV_FENCE fence = MOXSRV_NO_FENCE;
  if (result == MOXSRV_OK) {
    // Given only to an accepted kick, so refused commands leave no gaps in the numbering.
    k.serial = nextSerial(s, "kick");
    // A kick with a check fence is not held; its order is already fixed by what it waits for.
    k.held = s.cfg.unordered && check == MOXSRV_NO_FENCE;
    fence = queueKick(s, std::move(k));
    *phUpdateFence = fence;
  }
  // k has been moved away, so the serial is read back from the counter, which still stands at this
  // kick because the lock is held. For the same reason this line precedes the worker's lines about
  // the kick.
  logLine(format("ZYNKickSync kick=%u kickcontext=%u check=%d updates=%s fence=%d name=%s flags=%u result=%u",
                 result == MOXSRV_OK ? s.serials["kick"] : 0, ctx->second->serial, check, list.c_str(), fence,
                 quoted(pszUpdateFenceName).c_str(), ui32Flags, result));
  return result;
}

MOXSRV_ERROR ZYNCreateDeviceMemContext(MOXSRV_CONNECTION hConnection, ZYN_DEVMEMCONTEXT* phGpuContext,
                                       MOXSRV_DEVMEMCONTEXT* phSrvContext) {
  ZEK_ENTER("ZYNCreateDeviceMemContext");
  if (!s.connections.count(hConnection) || !phGpuContext || !phSrvContext) return MOXSRV_ERROR_INVALID_PARAMS;
  MOXSRV_DEVMEMCONTEXT srv = addObject(s, s.memContexts, "memcontext");
  ZYN_DEVMEMCONTEXT gpu = addObject(s, s.gpuMemContexts, "gpumemcontext");
  // Remembered so that ZYNReleaseDeviceMemContext can remove the partner from the one handle it is
  // given.
  gpu->srvContext = srv;
  *phGpuContext = gpu;
  *phSrvContext = srv;
  logLine(format("ZYNCreateDeviceMemContext gpumemcontext=%u memcontext=%u result=0", gpu->serial, srv->serial));
  return MOXSRV_OK;
}

MOXSRV_ERROR ZYNReleaseDeviceMemContext(ZYN_DEVMEMCONTEXT hGpuContext) {
  ZEK_ENTER("ZYNReleaseDeviceMemContext");
  auto it = s.gpuMemContexts.find(hGpuContext);
  if (it == s.gpuMemContexts.end()) return MOXSRV_ERROR_INVALID_PARAMS;
  MOXSRV_DEVMEMCONTEXT srv = it->second->srvContext;
  dropHeaps(s, srv);
  // Gives 0 if the memory context was already released on its own; the call still succeeds and
  // logs that 0.
  unsigned srvSerial = removeObject(s.memContexts, srv);
  logLine(format("ZYNReleaseDeviceMemContext gpumemcontext=%u memcontext=%u result=0", it->second->serial, srvSerial));
  s.gpuMemContexts.erase(it);
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVFindHeapByName(MOXSRV_DEVMEMCONTEXT hSrvContext, const char* pszName, MOXSRV_HEAP* phHeap) {
  ZEK_ENTER("MOXSRVFindHeapByName");
  MOXSRV_ERROR result = MOXSRV_ERROR_INVALID_PARAMS;
  MOXSRV_HEAP heap = nullptr;
  // "General" is the one heap name known; other names fail and are logged with heap 0.
  if (s.memContexts.count(hSrvContext) && pszName && strcmp(pszName, "General") == 0 && phHeap) {
    for (const auto& h : s.heaps)
      if (h.second->srvContext == hSrvContext) heap = h.first;
    // Created on first request and then reused, so repeated lookups in one context return the same
    // handle.
    if (!heap) {
      heap = addObject(s, s.heaps, "heap");
      heap->srvContext = hSrvContext;
    }
    *phHeap = heap;
    result = MOXSRV_OK;
  }
  logLine(format("MOXSRVFindHeapByName name=%s heap=%u result=%u", quoted(pszName).c_str(), heap ? heap->serial : 0,
                 result));
  return result;
}

MOXSRV_ERROR MOXSRVSubAllocDeviceMemMIW(uint32_t ui32Count, MOXSRV_HEAP hHeap, MOXSRV_DEVMEM_SIZE_T uSize,
                                        MOXSRV_DEVMEM_SIZE_T uAlignment, uint32_t ui32Flags, const char* pszName,
                                        MOXSRV_MEMINFO** ppsMemInfo) {
  ZEK_ENTER("MOXSRVSubAllocDeviceMemMIW");
  // Whole pages at least; the stand-in's device memory is the process's own, so keep it modest.
  const uint64_t kPage = 4096, kLimit = 4ull << 30;
  MOXSRV_ERROR result = MOXSRV_OK;
  // Limiting the alignment as well as the size keeps the rounding below from overflowing.
  if (ui32Count != 1 || !s.heaps.count(hHeap) || !ppsMemInfo || uSize == 0 || uAlignment == 0 ||
      (uAlignment & (uAlignment - 1)) != 0 || uAlignment > kLimit)
    result = MOXSRV_ERROR_INVALID_PARAMS;
  else if (uSize > kLimit)
    result = MOXSRV_ERROR_OUT_OF_MEMORY;
  MOXSRV_MEMDESC_TAG* a = nullptr;
  if (result == MOXSRV_OK) {
    const uint64_t align = std::max(uAlignment, kPage);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 5000 bytes at 4096
    // become 8192.
    const uint64_t size = (uSize + align - 1) / align * align;
    unsigned char* bytes = static_cast<unsigned char*>(aligned_alloc(static_cast<size_t>(align), static_cast<size_t>(size)));
    if (!bytes) {
      result = MOXSRV_ERROR_OUT_OF_MEMORY;
    } else {
      // Zeroed so that bytes a test reads before writing have a fixed value.
      memset(bytes, 0, static_cast<size_t>(size));
      a = addObject(s, s.allocations, "allocation");
      a->size = size;
      // Memory from aligned_alloc must go back through free, so the deleter is named explicitly.
      a->bytes.reset(bytes, free);
      // Raised to this allocation's alignment, which may be larger than that of the one before.
      s.nextDevVAddr = (s.nextDevVAddr + align - 1) / align * align;
      a->info.hMemDesc = a;
      a->info.sDevVAddr = s.nextDevVAddr;
      // A page apart, so a span running past one allocation never lands in the next.
      s.nextDevVAddr += size + kPage;
      *ppsMemInfo = &a->info;
    }
  }
  logLine(format("MOXSRVSubAllocDeviceMemMIW count=%u heap=%u size=%llu alignment=%llu flags=0x%x name=%s "
                 "allocation=%u address=0x%llx result=%u",
                 ui32Count, s.heaps.count(hHeap) ? hHeap->serial : 0, static_cast<unsigned long long>(uSize),
                 static_cast<unsigned long long>(uAlignment), ui32Flags, quoted(pszName).c_str(), a ? a->serial : 0,
                 a ? static_cast<unsigned long long>(a->info.sDevVAddr) : 0ull, result));
  return result;
}

MOXSRV_ERROR MOXSRVFreeDeviceMemMIW(MOXSRV_MEMINFO* psMemInfo) {
  ZEK_ENTER("MOXSRVFreeDeviceMemMIW");
  for (auto it = s.allocations.begin(); it != s.allocations.end(); ++it) {
    // Found by comparing addresses, so a pointer that matches no allocation is refused without
    // being read.
    if (&it->second->info != psMemInfo) continue;
    logLine(format("MOXSRVFreeDeviceMemMIW allocation=%u mappings=%u result=0", it->second->serial,
                   it->second->mappings));
    // Frees the bytes at once unless a queued transfer shares them; then they go with that
    // transfer.
    s.allocations.erase(it);
    return MOXSRV_OK;
  }
  return MOXSRV_ERROR_INVALID_PARAMS;
}

MOXSRV_ERROR MOXSRVAcquireCPUMapping(MOXSRV_MEMDESC hMemDesc, void** ppvCpuVirtAddr) {
  ZEK_ENTER("MOXSRVAcquireCPUMapping");
  auto it = s.allocations.find(hMemDesc);
  if (it == s.allocations.end() || !ppvCpuVirtAddr) return MOXSRV_ERROR_INVALID_PARAMS;
  *ppvCpuVirtAddr = it->second->bytes.get();
  // Repeated acquires return the same address, which is the very memory transfers read and write,
  // so results appear in it without a further copy.
  ++it->second->mappings;
  logLine(format("MOXSRVAcquireCPUMapping allocation=%u mappings=%u result=0", it->second->serial,
                 it->second->mappings));
  return MOXSRV_OK;
}

MOXSRV_ERROR MOXSRVReleaseCPUMapping(MOXSRV_MEMDESC hMemDesc) {
  ZEK_ENTER("MOXSRVReleaseCPUMapping");
  auto it = s.allocations.find(hMemDesc);
  // Refusing at zero keeps the unsigned count from wrapping when releases outnumber acquires.
  if (it == s.allocations.end() || it->second->mappings == 0) return MOXSRV_ERROR_INVALID_PARAMS;
  --it->second->mappings;
  logLine(format("MOXSRVReleaseCPUMapping allocation=%u mappings=%u result=0", it->second->serial,
                 it->second->mappings));
  return MOXSRV_OK;
}

MOXSRV_ERROR ZYNCreateTransferContext(MOXSRV_CONNECTION hConnection, const ZYN_TRANSFER_CONTEXT_CREATE_INFO* psCreateInfo,
                                      ZYN_TRANSFER_CONTEXT* phContext) {
  ZEK_ENTER("ZYNCreateTransferContext");
  // The order matters: psCreateInfo is tested before its member is read, and the memory context is
  // known to be live before the log line follows it.
  if (!s.connections.count(hConnection) || !psCreateInfo || !s.memContexts.count(psCreateInfo->hDevMemContext) ||
      !phContext)
    return MOXSRV_ERROR_INVALID_PARAMS;
  *phContext = addObject(s, s.transferContexts, "transfercontext");
  logLine(format("ZYNCreateTransferContext transfercontext=%u flags=%u memcontext=%u result=0", (*phContext)->serial,
                 psCreateInfo->ui32Flags, psCreateInfo->hDevMemContext->serial));
  return MOXSRV_OK;
}

MOXSRV_ERROR ZYNDestroyTransferContext(ZYN_TRANSFER_CONTEXT hContext) {
  ZEK_ENTER("ZYNDestroyTransferContext");
  // Transfers already queued are unaffected, as their copy captures nothing from the context.
  unsigned serial = removeObject(s.transferContexts, hContext);
  if (!serial) return MOXSRV_ERROR_INVALID_PARAMS;
  logLine(format("ZYNDestroyTransferContext transfercontext=%u result=0", serial));
  return MOXSRV_OK;
}

// The command is read by its byte layout: the source entry's address at 16 (its surface
// descriptor at the entry's start), the destination descriptor at 56, the route word at 448.
// Each descriptor: device address at 8, memory descriptor at 16, width 68, height 72, row length
// in texels 84, format 88, layout 92 (0 linear, 1 twiddled).
MOXSRV_ERROR ZYNQueueTransfer(ZYN_TRANSFER_CONTEXT hContext, const void* pvCommand, MOXSRV_FENCE* phUpdateFence,
                              const char* pszUpdateFenceName) {
  ZEK_ENTER("ZYNQueueTransfer");
  auto ctx = s.transferContexts.find(hContext);
  if (ctx == s.transferContexts.end() || !pvCommand || !phUpdateFence) return MOXSRV_ERROR_INVALID_PARAMS;
  const unsigned char* cmd = static_cast<const unsigned char*>(pvCommand);
  // Zeroed so that the log line at the end has defined values when readTransfer gives up before
  // filling them.
  Surface src{}, dst{};
  uint32_t bytes = 0;
  MOXSRV_ERROR result = readTransfer(s, cmd, src, dst, bytes);
  MOXSRV_FENCE fence = MOXSRV_NO_FENCE;
  unsigned long long number = 0;
  if (result == MOXSRV_OK) {
    // Refused commands are not numbered; they appear in the log as transfer 0.
    number = ++s.transfers;
    std::vector<std::pair<uint32_t, uint32_t>> corrupt;
    // Picked now, while the transfer's number and size are at hand, so the copy need not look at
    // the configuration later.
    for (const Config::Corruption& c : s.cfg.corruptions)
      if (c.transfer == number && c.x < src.width && c.y < src.height) corrupt.emplace_back(c.x, c.y);
    // These shares keep both allocations' bytes alive until the copy has run, even if the caller
    // frees them first.
    std::shared_ptr<unsigned char> from = src.allocation->bytes, to = dst.allocation->bytes;
    const uint64_t fromOffset = src.offset, toOffset = dst.offset;
    const uint32_t w = src.width, h = src.height, row = src.rowLength;
    // Captures by value because it usually runs on the worker after this function has returned. It
    // must not take the lock: both ways of running it already hold it.
    auto copy = [=] {
      // With row length 6 and 4-byte texels, (1, 2) is read from byte (2 * 6 + 1) * 4 = 52 past
      // the source offset. Texels are placed one at a time, since neighbours in a row are not
      // always adjacent in the twiddled layout.
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          memcpy(to.get() + toOffset + twiddledOffset(x, y, w, h) * bytes,
                 from.get() + fromOffset + (uint64_t(y) * row + x) * bytes, bytes);
      // Comes after the full copy, so it inverts what was just written. An entry listed twice is
      // inverted twice and ends up correct.
      for (const auto& c : corrupt) {
        unsigned char* texel = to.get() + toOffset + twiddledOffset(c.first, c.second, w, h) * bytes;
        for (uint32_t b = 0; b < bytes; ++b) texel[b] = static_cast<unsigned char>(~texel[b]);
      }
      logLine(format("transfer done=%llu corrupted=%zu", number, corrupt.size()));
    };
    if (s.cfg.transferSync) {
      copy();
    } else {
      // Context 0 and an empty dependency set: the transfer waits for nothing and is not held even
      // when kicks are unordered.
      fence = queueKick(s, Kick{nextSerial(s, "kick"), 0, {}, {}, false, copy});
    }
    *phUpdateFence = fence;
  }
  // Written for refused commands too, and reads the route word in either case, so the command must
  // be readable up to byte 452.
  logLine(format("ZYNQueueTransfer transfer=%llu transfercontext=%u width=%u height=%u rowlength=%u format=%u "
                 "source=%u destination=%u route=0x%x fence=%d name=%s result=%u",
                 number, ctx->second->serial, src.width, src.height, src.rowLength, src.format,
                 src.allocation ? src.allocation->serial : 0, dst.allocation ? dst.allocation->serial : 0,
                 readU32(cmd + 448), fence, quoted(pszUpdateFenceName).c_str(), result));
  return result;
}

}  // extern "C"
