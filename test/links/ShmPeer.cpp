// The other process of the shared-memory tests. Each mode plays one side of a link and
// reports what it saw on standard output as "key=value" lines; exit code 0 means it
// finished its part (what it saw is for the test to judge).
//
//   serve <base> <conn> fill                       fill buffers 0 and 1, then one byte, then one more
//   serve <base> <conn> write-then-wait <n> <done> write n bytes, stay until <done> exists
//   serve <base> <conn> partial-block <done>       announce 100 bytes, send 10, stay until <done>
//   corrupt <object> <read> <write>                overwrite the offsets of a buffer object
//   e2e-client                                     a client of the fixed rendezvous name
//   race-client                                    connect, send the process id, wait for 144
//   herd-init                                      create and remove the fixed rendezvous
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DataPathHL.h"
#include "DataPathSharedMem.h"
#include "ShmTestUtil.h"

using namespace shmtest;

// The server prints data-path messages; so does this stand-in, for the tests to read.
void ToPrintf(SToPrintf*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

namespace {

void report(const char* key, long value) {
  printf("%s=%ld\n", key, value);
  fflush(stdout);
}

bool fileExists(const char* path) { return access(path, F_OK) == 0; }

void waitForFile(const char* path) { waitFor([&] { return fileExists(path); }, 20000); }

bool sendPattern(CDataPath& path, uint64_t start, uint32_t count) {
  const std::string bytes = pattern(start, count);
  return path.DataSendBytes(bytes.data(), count);
}

int serve(int argc, char** argv) {
  if (argc < 5) return 2;
  const char* base = argv[2];
  const uint32_t conn = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10));
  const std::string action = argv[4];
  CDataPathSharedMem path(nullptr);
  if (!path.DataOpenServer(base, conn)) return 2;
  if (!waitFor([&] { return path.DataOpenServerTryAccept(); }, 10000)) return 2;
  report("accepted", 1);
  if (action == "fill") {
    // Buffers 0 and 1 exactly (the greeting went first), then the first byte of buffer 2.
    const uint32_t two = 2 * kSharedMemPayloadSize - kSharedMemGreetingSize;
    report("fill", sendPattern(path, 0, two));
    const bool extra = sendPattern(path, two, 1);
    report("extra", extra);
    if (!extra) report("again", sendPattern(path, two, 1));
    return 0;
  }
  if (action == "write-then-wait" && argc >= 7) {
    report("wrote", sendPattern(path, 0, static_cast<uint32_t>(strtoul(argv[5], nullptr, 10))));
    waitForFile(argv[6]);
    return 0;
  }
  if (action == "partial-block" && argc >= 6) {
    report("wrote",
           DataPathSendBlockDescription(path, eRcMark, 100) && sendPattern(path, 0, 10));
    waitForFile(argv[5]);
    return 0;
  }
  return 2;
}

int corrupt(int argc, char** argv) {
  if (argc < 5) return 2;
  const int fd = shm_open(argv[2], O_RDWR, 0);
  if (fd < 0) return 2;
  void* p = mmap(nullptr, kSharedMemHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return 2;
  const uint32_t offsets[2] = {static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)),
                               static_cast<uint32_t>(strtoul(argv[4], nullptr, 0))};
  memcpy(p, offsets, sizeof offsets);
  munmap(p, kSharedMemHeaderSize);
  return 0;
}

// Connects to the fixed rendezvous; 0 on time-out.
bool connectClient(CDataPathSharedMem& path) {
  if (!path.DataOpenClient(kSharedMemBaseName)) return false;
  return waitFor([&] { return path.DataOpenClientTryAccept() == kDataPathDone; }, 10000);
}

bool sendRawWord(CDataPath& path, uint32_t value) {
  return path.DataSendBytes(reinterpret_cast<const char*>(&value), sizeof value);
}

int e2eClient() {
  CDataPathSharedMem path(nullptr);
  if (!connectClient(path)) return 2;
  report("pid", getpid());
  report("connection", path.connection());
  const char app[] = "peer-app";
  const char lib[] = "MOXScopeDeveloper v14.143";
  const std::string big = pattern(0, 200000);
  bool ok = sendRawWord(path, 14) && sendRawWord(path, static_cast<uint32_t>(getpid())) &&
            DataPathSend2String(path, eRcHelloReply, app, sizeof app - 1, lib, sizeof lib - 1) &&
            DataPathSend4uint(path, eRcProcessLoad, 1, 2, 3, 4) &&
            DataPathSend1uintNbytes(path, eRcCounterValues, 77, big.data(),
                                    static_cast<uint32_t>(big.size())) &&
            path.DataSendFlush();
  report("sent", ok);
  if (!ok) return 3;
  // The server asks for a hello, then changes item 3; the change is echoed back as a mark.
  uint32_t id = 0;
  std::string payload;
  if (!readBlock(path, id, payload, 10000) || id != eRcHelloRequest || !payload.empty()) return 3;
  if (!readBlock(path, id, payload, 10000) || id != eRcLibraryItemData) return 3;
  ok = DataPathSend1uintNbytes(path, eRcMark, 0, payload.data(),
                               static_cast<uint32_t>(payload.size())) &&
       DataPathSendBlockDescription(path, eRcClosed, 0);
  report("echoed", ok);
  return ok ? 0 : 3;
}

int raceClient() {
  CDataPathSharedMem path(nullptr);
  if (!connectClient(path)) return 2;
  report("connection", path.connection());
  if (!sendRawWord(path, static_cast<uint32_t>(getpid()))) return 3;
  uint32_t id = 0;
  std::string payload;
  return readBlock(path, id, payload, 10000) && id == eRcClosed ? 0 : 3;
}

int herdInit() {
  CDataPathHerdSharedMem2 herd(nullptr);
  report("initialised", herd.initialise(kSharedMemBaseName));
  herd.shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "serve") return serve(argc, argv);
  if (mode == "corrupt") return corrupt(argc, argv);
  if (mode == "e2e-client") return e2eClient();
  if (mode == "race-client") return raceClient();
  if (mode == "herd-init") return herdInit();
  return 2;
}
