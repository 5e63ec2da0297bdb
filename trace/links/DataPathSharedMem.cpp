/*
 * Runs the shared memory link between a client and the performance server. The server's acceptor
 * offers a connection number in a rendezvous object; a client claims it by writing 0 there,
 * creates the buffers and mutexes named after that number and sends a greeting, and a later poll
 * on the server opens the same objects. From then on DataSendBytes on one side fills the ring that
 * DataReceiveData empties on the other: the mutexes decide when a whole buffer changes hands, the
 * two offset words show the progress inside it. A peer that stalls or stores impossible offsets
 * breaks the link.
 */
#include "DataPathSharedMem.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MOXTime.h"

// The mutex is built in place at the start of a mapping of kSharedMemMutexSize bytes, so a larger
// pthread_mutex_t would run past the agreed length.
static_assert(sizeof(pthread_mutex_t) <= kSharedMemMutexSize, "mutex object too small");

namespace {

// Sent by the client first and echoed by the server.
constexpr char kGreeting[kSharedMemGreetingSize] = {'H', 'E', 'L', 'L', 'O'};

// Byte positions of the two header words. The reader advances the first and the writer the second;
// the reader sets both back to 0 when it gives the buffer back.
constexpr uint32_t kReadOffsetAt = 0;
constexpr uint32_t kWriteOffsetAt = 4;

// The other process reads these words without the lock: each store releases the bytes it
// covers, each load acquires them.
uint32_t loadWord(const char* data, uint32_t at) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(data + at), __ATOMIC_ACQUIRE);
}

void storeWord(char* data, uint32_t at, uint32_t value) {
  __atomic_store_n(reinterpret_cast<uint32_t*>(data + at), value, __ATOMIC_RELEASE);
}

bool elapsedBeyondLimit(uint32_t sinceUS) {
  return MOXTimeGetUS(nullptr) - sinceUS > kDataPathWaitLimitMS * 1000u;
}

}  // namespace

// Base "/MOXPerfServerVsAppLib", number 7, letter "U", index 1 and suffix 'd' give
// "/MOXPerfServerVsAppLib7U1d"; the mutex of that buffer ends in 'm' instead. Client and server
// build the names separately, so a change here must reach both.
void bufMakeName(char (&out)[kSharedMemNameSize], const char* baseName, uint32_t number,
                 const char* letter, uint32_t index, char suffix) {
  snprintf(out, sizeof out, "%.501s%u%.1s%u%c", baseName ? baseName : "", number,
           letter ? letter : "", index % 10, suffix);
}

// Fills mem and mapped only when every step has worked. A failure closes, unmaps and, for a
// created object, unlinks what was made so far, so the caller has nothing to clean up.
bool bufOpenOrCreateMem(CSharedMem& mem, char*& mapped, bool create, const char* name,
                        uint32_t length) {
  if (!name || length == 0) return false;
  int fd;
  if (create) {
    // O_EXCL refuses a name that exists, so a leftover object is unlinked first. A process that
    // still maps the old object keeps it but no longer shares it with those who open the name
    // later.
    if (shm_unlink(name) == 0) puts("Cleaned up after previous run.");
    // ftruncate fills the new object with zeros, so both offset words start at 0 without being
    // written. The fchmod is needed because the umask can strip bits from the mode given here.
    fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    // Readable and writable for every user: the server and its clients need not share one.
    if (fchmod(fd, 0666) != 0 || ftruncate(fd, length) != 0) {
      close(fd);
      shm_unlink(name);
      return false;
    }
  } else {
    fd = shm_open(name, O_RDWR, 0600);
    if (fd < 0) return false;
    // The peer decides the object's size: mapping past its end would fault on first touch.
    struct stat st;
    if (fchmod(fd, 0666) != 0 || fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(length)) {
      close(fd);
      return false;
    }
  }
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Callers build the name in a stack buffer, while bufDestMem and unlinkObjects need it later,
  // hence the copy.
  char* copy = p != MAP_FAILED ? strdup(name) : nullptr;
  if (!copy) {
    if (p != MAP_FAILED) munmap(p, length);
    close(fd);
    if (create) shm_unlink(name);
    return false;
  }
  mem.name = copy;
  mem.owner = create;
  mem.fd = fd;
  mem.length = length;
  mapped = static_cast<char*>(p);
  return true;
}

// Only the creator unlinks the name. The record returns to its closed state, but mapped is passed
// by value, so the caller has to null its own pointer.
void bufDestMem(CSharedMem& mem, char* mapped) {
  if (mapped) munmap(mapped, mem.length);
  if (mem.fd != -1) close(mem.fd);
  if (mem.owner && mem.name) shm_unlink(mem.name);
  free(mem.name);
  mem = CSharedMem();
}

bool bufOpenOrCreateMutex(CMutex& mutex, bool create, const char* name) {
  char* mapped = nullptr;
  if (!bufOpenOrCreateMem(mutex.mem, mapped, create, name, kSharedMemMutexSize)) return false;
  pthread_mutex_t* m = reinterpret_cast<pthread_mutex_t*>(mapped);
  // Only the creator initialises the mutex: doing it again from the opening side would wipe out a
  // lock the peer may already hold.
  if (create) {
    bool ok = false;
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
      pthread_mutexattr_t attr;
      if (pthread_mutexattr_init(&attr) != 0) continue;
      // Without the process-shared attribute, a lock taken in one process need not keep the other
      // out.
      ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
           pthread_mutex_init(m, &attr) == 0;
      pthread_mutexattr_destroy(&attr);
    }
    if (!ok) {
      bufDestMem(mutex.mem, mapped);
      return false;
    }
  }
  mutex.mutex = m;
  mutex.held = false;
  return true;
}

// The mutex lives inside the mapping, so it must be destroyed before bufDestMem unmaps it. A side
// that only opened it leaves it intact for the creator.
void bufDestMutex(CMutex& mutex) {
  if (mutex.mem.owner && mutex.mutex) pthread_mutex_destroy(mutex.mutex);
  bufDestMem(mutex.mem, reinterpret_cast<char*>(mutex.mutex));
  mutex.mutex = nullptr;
  mutex.held = false;
}

// Opens the data object, then its mutex object. If the second fails the first is released again,
// so a buffer is either complete or closed.
bool bufOpenOrCreate(CSharedMemBuf& buf, uint32_t length, bool create, const char* baseName,
                     uint32_t number, const char* letter, uint32_t index) {
  if (!baseName) return false;
  char name[kSharedMemNameSize];
  bufMakeName(name, baseName, number, letter, index, 'd');
  if (!bufOpenOrCreateMem(buf.mem, buf.data, create, name, length)) return false;
  bufMakeName(name, baseName, number, letter, index, 'm');
  if (!bufOpenOrCreateMutex(buf.mutex, create, name)) {
    bufDestMem(buf.mem, buf.data);
    buf.data = nullptr;
    return false;
  }
  return true;
}

// Does not unlock: a held mutex has to be released with bufUnlockMutex before this call, as
// destroyAll does.
void bufDest(CSharedMemBuf& buf) {
  bufDestMem(buf.mem, buf.data);
  buf.data = nullptr;
  bufDestMutex(buf.mutex);
}

bool bufLockMutex(CMutex& mutex, bool wait) {
  if (!mutex.mutex) return false;
  if (!wait) {
    if (pthread_mutex_trylock(mutex.mutex) != 0) return false;
    mutex.held = true;
    return true;
  }
  // A peer that died or stopped while holding the mutex never releases it (the mutexes
  // are not robust): give up after the wait limit and let the caller report a broken link.
  const uint32_t start = MOXTimeGetUS(nullptr);
  for (;;) {
    // pthread_mutex_timedlock takes an absolute CLOCK_REALTIME time, so each round computes a new
    // one. The nanoseconds must stay below 1,000,000,000: 999,500,000 plus 1 ms is 1,000,500,000,
    // which becomes 500,000 in the next second.
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_nsec -= 1000000000;
      ++deadline.tv_sec;
    }
    const int rc = pthread_mutex_timedlock(mutex.mutex, &deadline);
    if (rc == 0) {
      mutex.held = true;
      return true;
    }
    if ((rc != ETIMEDOUT && rc != EINVAL) || elapsedBeyondLimit(start)) return false;
  }
}

// Returns true for a mutex this process does not hold, so cleanup can call it on every buffer
// without knowing which are locked.
bool bufUnlockMutex(CMutex& mutex) {
  if (!mutex.mutex || !mutex.held) return true;
  if (pthread_mutex_unlock(mutex.mutex) != 0) return false;
  mutex.held = false;
  return true;
}

CDataPathSharedMem::CDataPathSharedMem(SToPrintf* log) : CDataPath(log) {}

CDataPathSharedMem::~CDataPathSharedMem() { destroyAll(); }

// Releases all held mutexes before the first object goes: destroying a locked mutex is undefined,
// and a peer waiting for one would have to sit out its wait limit.
void CDataPathSharedMem::destroyAll() {
  for (SSharedMemGroup* group : {&m_up, &m_down})
    for (CSharedMemBuf& buf : group->buffers) bufUnlockMutex(buf.mutex);
  for (SSharedMemGroup* group : {&m_up, &m_down}) {
    for (CSharedMemBuf& buf : group->buffers) bufDest(buf);
    group->current = 0;
  }
}

// With owner cleared, destroyAll neither unlinks names nor destroys mutexes; with held cleared, it
// does not unlock them.
void CDataPathSharedMem::abandon() {
  for (SSharedMemGroup* group : {&m_up, &m_down}) {
    for (CSharedMemBuf& buf : group->buffers) {
      buf.mem.owner = false;
      buf.mutex.mem.owner = false;
      buf.mutex.held = false;
    }
  }
  destroyAll();
  m_broken = true;
}

void CDataPathSharedMem::unlinkObjects() {
  // Only the names this connection's records were opened under, built from the base name and
  // the connection number.
  for (SSharedMemGroup* group : {&m_up, &m_down}) {
    for (CSharedMemBuf& buf : group->buffers) {
      if (buf.mem.name) shm_unlink(buf.mem.name);
      if (buf.mutex.mem.name) shm_unlink(buf.mutex.mem.name);
    }
  }
}

void CDataPathSharedMem::breakLink() {
  ToPrintf(m_pLog, "Connection error\n");
  m_broken = true;
}

// Up is the direction in which the client sends and down the one in which the server sends, so the
// two open methods point m_pSend and m_pReceive at opposite groups.
bool CDataPathSharedMem::DataOpenClient(const char* baseName) {
  m_pSend = &m_up;
  m_pReceive = &m_down;
  m_pBaseName = baseName;
  m_handshakeState = 0;
  return true;
}

bool CDataPathSharedMem::DataOpenServer(const char* baseName, uint32_t connection) {
  m_pSend = &m_down;
  m_pReceive = &m_up;
  m_pBaseName = baseName;
  m_connection = connection;
  return bufOpenOrCreateAll(false);
}

bool CDataPathSharedMem::bufOpenOrCreateAll(bool create) {
  // A second attempt must not leak (or leave behind) the objects of a first.
  destroyAll();
  m_broken = false;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!bufOpenOrCreate(m_up.buffers[i], kSharedMemBufferSize, create, m_pBaseName, m_connection,
                         "U", i) ||
        !bufOpenOrCreate(m_down.buffers[i], kSharedMemBufferSize, create, m_pBaseName,
                         m_connection, "D", i)) {
      ToPrintf(m_pLog, "Mem %s error.\n", create ? "create" : "open");
      return false;
    }
  }
  m_up.current = 0;
  m_down.current = 0;
  // Each side locks the first buffer it will write and, as a reader, buffer 2, as if it had just
  // finished that one. The client takes U0 and D2, the server D0 and U2, so the tries do not
  // collide. A writer going round the ring is thereby stopped at buffer 2 until the reader has
  // finished buffer 0.
  if (!bufLockMutex(m_pSend->buffers[0].mutex, false)) return false;
  return bufLockMutex(m_pReceive->buffers[2].mutex, false);
}

// State 0 claims a number and creates the connection, state 1 waits for the server's echo. A
// failure in state 0 leaves the state unchanged, so another call starts over with a new claim.
uint32_t CDataPathSharedMem::DataOpenClientTryAccept() {
  if (m_handshakeState == 0) {
    if (!m_pSend) return kDataPathFailed;
    CSharedMemBuf rendezvous;
    if (!bufOpenOrCreate(rendezvous, kSharedMemRendezvousSize, false, m_pBaseName, 0, "N", 0))
      return kDataPathFailed;
    if (!bufLockMutex(rendezvous.mutex, false)) {
      bufDest(rendezvous);
      return kDataPathFailed;
    }
    memcpy(&m_connection, rendezvous.data, sizeof m_connection);
    // Marks the number as taken. The rendezvous mutex stays held until the buffers exist and
    // contain the greeting, so the server, which reads this 0 under the same mutex, finds them
    // ready.
    const uint32_t claimed = 0;
    memcpy(rendezvous.data, &claimed, sizeof claimed);
    if (m_connection != 0 &&
        (!bufOpenOrCreateAll(true) || !DataSendBytes(kGreeting, sizeof kGreeting))) {
      // The claimed number stays unused; the server's open of it fails and it moves on.
      destroyAll();
      m_connection = 0;
    }
    bufUnlockMutex(rendezvous.mutex);
    bufDest(rendezvous);
    // Here 0 means either that the server has made no new offer since the last claim or that the
    // setup above failed.
    if (m_connection == 0) return kDataPathFailed;
    m_handshakeState = 1;
    return kDataPathPending;
  }
  if (m_handshakeState != 1) return kDataPathFailed;
  char answer[sizeof kGreeting];
  const uint32_t result = DataReceiveBytes(answer, sizeof answer);
  if (result != kDataPathDone) return result;
  if (memcmp(answer, kGreeting, sizeof kGreeting) == 0) return kDataPathDone;
  ToPrintf(m_pLog, "Connection error\n");
  return kDataPathFailed;
}

// False covers both a greeting that has not arrived yet and one that is wrong; only the second is
// logged here.
bool CDataPathSharedMem::DataOpenServerTryAccept() {
  char hello[sizeof kGreeting];
  if (DataReceiveBytes(hello, sizeof hello) != kDataPathDone) return false;
  if (memcmp(hello, kGreeting, sizeof kGreeting) != 0) {
    ToPrintf(m_pLog, "Connection error\n");
    return false;
  }
  return DataSendBytes(kGreeting, sizeof kGreeting);
}

// Nothing is held back: DataSendBytes has already published its bytes in shared memory when it
// returns.
bool CDataPathSharedMem::DataSendFlush() { return true; }

// Moves to the next buffer only when more bytes need room. With the write offset at 32,758, five
// bytes are split: two fill the buffer up to 32,760 and three go to the start of the next. A
// failure inside the loop also breaks the link, since part of the data may already be out.
bool CDataPathSharedMem::DataSendBytes(const char* bytes, uint32_t count) {
  if (count == 0) return true;
  if (m_broken || !m_pSend || !bytes) return false;
  while (count > 0) {
    CSharedMemBuf* buf = &m_pSend->buffers[m_pSend->current];
    uint32_t writeOffset = loadWord(buf->data, kWriteOffsetAt);
    // The reader can scribble on this word; never write outside the payload.
    if (writeOffset > kSharedMemPayloadSize) {
      breakLink();
      return false;
    }
    if (writeOffset == kSharedMemPayloadSize) {
      // Unlocking hands the full buffer to the reader. It happens only when a later byte needs
      // room, so a buffer filled exactly to its end stays locked until then.
      if (!bufUnlockMutex(buf->mutex)) {
        breakLink();
        return false;
      }
      m_pSend->current = (m_pSend->current + 1) % 3;
      buf = &m_pSend->buffers[m_pSend->current];
      // The reader zeroes both words before it unlocks a buffer, so any other value means that the
      // two sides are out of step.
      if (!bufLockMutex(buf->mutex, true) || loadWord(buf->data, kReadOffsetAt) != 0 ||
          loadWord(buf->data, kWriteOffsetAt) != 0) {
        breakLink();
        return false;
      }
      writeOffset = 0;
    }
    const uint32_t n = std::min(count, kSharedMemPayloadSize - writeOffset);
    // The copy must come before the new write offset, because the reader takes every byte below
    // that offset as valid.
    memcpy(buf->data + kSharedMemHeaderSize + writeOffset, bytes, n);
    storeWord(buf->data, kWriteOffsetAt, writeOffset + n);
    m_bytesSent += n;
    bytes += n;
    count -= n;
  }
  return true;
}

// With received set, this takes what one buffer holds, up to count, and returns. With received
// null it is an exact read: pending if no byte is there yet, but once some are copied it stays
// until all have come or the link breaks.
uint32_t CDataPathSharedMem::DataReceiveData(char* dst, uint32_t count, uint32_t* received) {
  if (received) *received = 0;
  if (m_broken || !m_pReceive) return kDataPathFailed;
  uint32_t copied = 0;
  uint32_t lastProgress = MOXTimeGetUS(nullptr);
  for (;;) {
    const uint32_t current = m_pReceive->current;
    CSharedMemBuf& buf = m_pReceive->buffers[current];
    const uint32_t readOffset = loadWord(buf.data, kReadOffsetAt);
    const uint32_t writeOffset = loadWord(buf.data, kWriteOffsetAt);
    // Both words live in memory the writer can scribble on: out-of-order offsets mean a
    // broken link, never a copy outside the payload.
    if (readOffset > writeOffset || writeOffset > kSharedMemPayloadSize) {
      breakLink();
      return kDataPathFailed;
    }
    if (readOffset == kSharedMemPayloadSize) {
      const bool wait = !received && copied > 0;
      // Getting this mutex proves that the writer has left the full buffer. Then the buffer
      // finished before it, held until now, is cleared and unlocked, in that order, as the writer
      // checks for zeros once it has the lock. Only an exact read that has already taken bytes
      // waits here.
      if (bufLockMutex(buf.mutex, wait)) {
        CSharedMemBuf& previous = m_pReceive->buffers[(current + 2) % 3];
        storeWord(previous.data, kReadOffsetAt, 0);
        storeWord(previous.data, kWriteOffsetAt, 0);
        if (!bufUnlockMutex(previous.mutex)) {
          breakLink();
          return kDataPathFailed;
        }
        m_pReceive->current = (current + 1) % 3;
        continue;
      }
      if (wait) {
        // The writer kept a full buffer past the wait limit: dead or stuck.
        breakLink();
        return kDataPathFailed;
      }
    }
    // A buffer read to its end but still locked by the writer gets here with both offsets at
    // 32,760, so nothing is available.
    const uint32_t available = writeOffset - readOffset;
    if (copied == 0 && available == 0) return kDataPathPending;
    const uint32_t n = std::min(available, count - copied);
    memcpy(dst + copied, buf.data + kSharedMemHeaderSize + readOffset, n);
    storeWord(buf.data, kReadOffsetAt, readOffset + n);
    m_bytesReceived += n;
    copied += n;
    if (received) {
      *received = copied;
      return copied > 0 ? kDataPathDone : kDataPathPending;
    }
    if (copied == count) return kDataPathDone;
    // The limit counts from the last bytes received, not from the start of the read, so a long
    // transfer may exceed it as long as it keeps moving.
    if (n != 0) {
      lastProgress = MOXTimeGetUS(nullptr);
    } else if (elapsedBeyondLimit(lastProgress)) {
      // An exact read whose remaining bytes never come.
      breakLink();
      return kDataPathFailed;
    } else {
      sched_yield();
    }
  }
}

CDataPathHerdSharedMem2::CDataPathHerdSharedMem2(SToPrintf* log) : m_pLog(log) {}

bool CDataPathHerdSharedMem2::initialise(const char* baseName) {
  if (!baseName || !*baseName) return false;
  bufDest(m_rendezvous);
  if (!bufOpenOrCreate(m_rendezvous, kSharedMemRendezvousSize, true, baseName, 0, "N", 0))
    return false;
  // A client that gets in before the number is written reads 0 and fails its attempt.
  if (!bufLockMutex(m_rendezvous.mutex, true)) return false;
  ++m_lastOffered;
  memcpy(m_rendezvous.data, &m_lastOffered, sizeof m_lastOffered);
  bufUnlockMutex(m_rendezvous.mutex);
  return true;
}

CDataPath* CDataPathHerdSharedMem2::poll() {
  if (!m_rendezvous.data || !bufLockMutex(m_rendezvous.mutex, false)) return nullptr;
  uint32_t offered;
  memcpy(&offered, m_rendezvous.data, sizeof offered);
  if (offered != 0) {
    bufUnlockMutex(m_rendezvous.mutex);
    return nullptr;
  }
  // A claimed offer is the last one made: with m_lastOffered at 5, connection 5 is opened below
  // and 6 is offered at once.
  const uint32_t claimed = m_lastOffered;
  m_lastOffered = claimed + 1;
  memcpy(m_rendezvous.data, &m_lastOffered, sizeof m_lastOffered);
  bufUnlockMutex(m_rendezvous.mutex);
  // Number 0 stands for a claimed offer and cannot name a connection. After 4,294,967,295 the
  // offer wraps to 0, and the poll after that ends here, having replaced it with 1.
  if (claimed == 0) return nullptr;
  ToPrintf(m_pLog, "\nConnection attempt on %u\n", claimed);
  CDataPathSharedMem* path = new CDataPathSharedMem(m_pLog);
  if (!path->DataOpenServer(kSharedMemBaseName, claimed)) {
    delete path;
    return nullptr;
  }
  // The caller owns the path. Its buffers are open, but the greeting is still to be exchanged
  // through DataOpenServerTryAccept.
  return path;
}

void CDataPathHerdSharedMem2::shutdown() {
  bufUnlockMutex(m_rendezvous.mutex);
  bufDest(m_rendezvous);
}
