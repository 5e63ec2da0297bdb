// Data paths over POSIX shared memory between an application (client) and the
// performance server, and the server's acceptor handing out connection numbers.
//
// Each direction of a connection is a ring of three buffer objects of 32 KiB (u32 read
// offset, u32 write offset, 32,760 payload bytes), each guarded by a process-shared mutex
// in an object of its own. The writer holds the mutex of the buffer it writes, the reader
// that of the buffer it finished last; a buffer changes hands only when full and read out.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "DataPath.h"

constexpr char kSharedMemBaseName[] = "/MOXPerfServerVsAppLib";
constexpr uint32_t kSharedMemBufferSize = 32768;
constexpr uint32_t kSharedMemHeaderSize = 8;  // read offset, write offset
constexpr uint32_t kSharedMemPayloadSize = kSharedMemBufferSize - kSharedMemHeaderSize;
constexpr uint32_t kSharedMemRendezvousSize = 256;
constexpr uint32_t kSharedMemMutexSize = 48;
constexpr uint32_t kSharedMemNameSize = 512;
// Both sides send the greeting first, so it takes the first bytes of each direction.
constexpr uint32_t kSharedMemGreetingSize = 5;

struct CSharedMem {
  char* name = nullptr;  // owned copy; null when closed
  bool owner = false;    // created here: unlinked at destruction
  int fd = -1;
  uint32_t length = 0;
};

struct CMutex {
  CSharedMem mem;
  pthread_mutex_t* mutex = nullptr;
  // Whether this process holds the mutex: a default mutex unlocked by a non-holder would
  // be released under the peer's feet, so only held mutexes are ever unlocked.
  bool held = false;
};

struct CSharedMemBuf {
  CSharedMem mem;
  char* data = nullptr;
  CMutex mutex;
};

struct SSharedMemGroup {
  CSharedMemBuf buffers[3];
  uint32_t current = 0;
};

// Builds "<base><number><letter><index % 10><d|m>" (base cut at 501 characters).
void bufMakeName(char (&out)[kSharedMemNameSize], const char* baseName, uint32_t number,
                 const char* letter, uint32_t index, char suffix);
bool bufOpenOrCreateMem(CSharedMem& mem, char*& mapped, bool create, const char* name,
                        uint32_t length);
void bufDestMem(CSharedMem& mem, char* mapped);
bool bufOpenOrCreateMutex(CMutex& mutex, bool create, const char* name);
void bufDestMutex(CMutex& mutex);
bool bufOpenOrCreate(CSharedMemBuf& buf, uint32_t length, bool create, const char* baseName,
                     uint32_t number, const char* letter, uint32_t index);
void bufDest(CSharedMemBuf& buf);
// Without wait one try; with wait, 1 ms timed attempts for at most kDataPathWaitLimitMS.
bool bufLockMutex(CMutex& mutex, bool wait);
bool bufUnlockMutex(CMutex& mutex);

class CDataPathSharedMem : public CDataPath {
 public:
  explicit CDataPathSharedMem(SToPrintf* log);
  ~CDataPathSharedMem() override;

  bool DataOpenServerTryAccept() override;
  uint32_t DataOpenClientTryAccept() override;
  bool DataSendBytes(const char* bytes, uint32_t count) override;
  bool DataSendFlush() override;
  uint32_t DataReceiveData(char* dst, uint32_t count, uint32_t* received) override;
  // Server side: opens the buffers the client of `connection` created.
  virtual bool DataOpenServer(const char* baseName, uint32_t connection);
  // Client side: only remembers the base name; DataOpenClientTryAccept does the rest.
  // The name is kept by pointer and must outlive the path.
  virtual bool DataOpenClient(const char* baseName);

  uint32_t connection() const { return m_connection; }
  // Releases this process's mappings and descriptors only: for a path inherited over fork,
  // whose objects and held mutexes belong to the parent's connection.
  void abandon();
  // Removes the names of this connection's objects (the mappings stay until destruction): for
  // the server when the client that created them is gone and nobody else will.
  void unlinkObjects();

 private:
  bool bufOpenOrCreateAll(bool create);
  void destroyAll();
  // Marks the link unusable: every later send or receive fails at once.
  void breakLink();

  const char* m_pBaseName = nullptr;
  SSharedMemGroup m_up;
  SSharedMemGroup m_down;
  SSharedMemGroup* m_pSend = nullptr;
  SSharedMemGroup* m_pReceive = nullptr;
  uint32_t m_connection = 0;
  uint32_t m_handshakeState = 0;
  bool m_broken = false;
};

class CDataPathHerdSharedMem2 : public CDataPathHerd {
 public:
  explicit CDataPathHerdSharedMem2(SToPrintf* log);
  // Does not shut down: the owner calls shutdown().
  ~CDataPathHerdSharedMem2() override {}

  // Creates the rendezvous objects (removing stale ones) and offers connection 1.
  bool initialise(const char* baseName);
  void shutdown() override;
  CDataPath* poll() override;

 private:
  SToPrintf* m_pLog;
  CSharedMemBuf m_rendezvous;
  uint32_t m_lastOffered = 0;
};
