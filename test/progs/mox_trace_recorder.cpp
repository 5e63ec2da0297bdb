// Stands in for the API recorders: makes calls the way a recorder does (current call id,
// per-call decision, a CTraceBlock with real call ids while saving, frame boundaries at the
// swap) so that tests can read the trace it leaves. Run in a directory holding
// "moxtraceconfig.json". Scenarios (first argument):
//   calls              one frame of assorted records, then one call of the next frame
//   frames N           N frames of glClearColor(frame), glDrawArrays, eglSwapBuffers
//   threads T R        T threads record R records each at the same time
//   crash              a segmentation fault inside a recorded glDrawArrays
//   fork               glFinish, fork; the child records glFlush, the parent then glClear
//   fsize LIMIT BYTES [same]
//                      file-size limit LIMIT, SIGXFSZ ignored, then records of BYTES data
//                      (each preceded by a thread-switch record, unless "same") until well
//                      past the limit,
//                      then the swap and the call that would write the footer
//   kill DELAY_US BYTES
//                      two threads record glBufferData calls of BYTES data (thread t's data is
//                      block "threadT", its second value the call's number) until the process
//                      kills itself with SIGKILL DELAY_US microseconds after the start
// Lines printed: "tid=N" per recording thread, "block NAME size=N crc=X" per data block.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "trace/core/OSFuncs.h"
#include "trace/core/TraceBlock.h"
#include "trace/core/TraceConfig.h"
#include "trace/core/TraceRecordManager.h"

namespace {

constexpr unsigned short kEglSwapBuffers = 1022;
constexpr unsigned short kGlBufferData = 2013;
constexpr unsigned short kGlBufferSubData = 2014;
constexpr unsigned short kGlClearColor = 2017;
constexpr unsigned short kGlDrawArrays = 2041;
constexpr unsigned short kGlClear = 2016;
constexpr unsigned short kGlFinish = 2045;
constexpr unsigned short kGlFlush = 2046;
constexpr unsigned short kGlTexImage2D = 2106;
constexpr unsigned short kGlUniform1i = 2114;
constexpr unsigned short kGlUniform4fv = 2125;

// One API call as a recorder makes it; fill runs only when the call is saved.
template <typename Fill>
bool recordCall(unsigned short id, Fill fill) {
  CTraceRecordManager::Instance()->setCurrentCallId(id);
  CTraceConfig::SFunctionConfig config;
  CTraceConfig::getFunctionConfig(id, config, nullptr);
  if (!config.saving) return false;
  CTraceBlock block(id);
  fill(block);
  return true;
}

void swapBuffers() {
  recordCall(kEglSwapBuffers, [](CTraceBlock& b) {
    b.AppendValue(uint32_t(0x3000));
    b.AppendValue(uint32_t(1));
    b.AppendValue(uint64_t(0x1234));  // display
    b.AppendValue(uint64_t(0x5678));  // surface
  });
  CTraceConfig::performedSwapBuffer();
}

// A data reference as the recorders write it: pointer, byte count, then the bytes.
void appendDataRef(CTraceBlock& b, const void* p, uint32_t n, bool compress) {
  b.AppendValue(uint64_t(reinterpret_cast<uintptr_t>(p)));
  b.AppendValue(n);
  b.AppendData(n, p, compress);
}

void printBlock(const char* name, const std::vector<unsigned char>& data) {
  printf("block %s size=%zu crc=%08lx\n", name, data.size(), crc32(0, data.data(), static_cast<uInt>(data.size())));
}

std::vector<unsigned char> compressible(size_t n) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i / 64) % 7);
  return v;
}

std::vector<unsigned char> noise(size_t n, uint32_t seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<unsigned char>(seed >> 24);
  }
  return v;
}

void printTid() { printf("tid=%" PRIu64 "\n", OS::getThreadId()); }

int scenarioCalls() {
  printTid();
  const std::vector<unsigned char> buffer = compressible(65536);
  const std::vector<unsigned char> pixels = noise(3 * 1024 * 1024, 7);
  const float colour[4] = {1.0f, 0.5f, 0.25f, 0.0f};
  printBlock("buffer", buffer);
  printBlock("pixels", pixels);

  recordCall(kGlClearColor, [&](CTraceBlock& b) {
    b.AppendValue(uint32_t(0));
    for (float c : colour) b.AppendValue(c);
  });
  recordCall(kGlFinish, [](CTraceBlock&) {});
  recordCall(kGlBufferData, [&](CTraceBlock& b) {
    b.AppendValue(uint32_t(0));
    b.AppendValue(uint32_t(0x8892));  // GL_ARRAY_BUFFER
    b.AppendValue(uint64_t(buffer.size()));
    b.AppendValue(uint64_t(reinterpret_cast<uintptr_t>(buffer.data())));
    b.AppendValue(uint32_t(0x88E4));  // GL_STATIC_DRAW
    appendDataRef(b, buffer.data(), static_cast<uint32_t>(buffer.size()), true);
  });
  recordCall(kGlTexImage2D, [&](CTraceBlock& b) {
    b.AppendValue(uint32_t(0));
    b.AppendValue(uint32_t(0x0DE1));  // GL_TEXTURE_2D
    b.AppendValue(uint32_t(1024));
    b.AppendValue(uint32_t(768));
    appendDataRef(b, pixels.data(), static_cast<uint32_t>(pixels.size()), true);
    b.AppendValue(uint32_t(0xABCD));  // a value after the block
  });
  recordCall(kGlBufferSubData, [&](CTraceBlock& b) {
    b.AppendValue(uint32_t(0));
    appendDataRef(b, nullptr, 100, true);
  });
  recordCall(kGlUniform4fv, [&](CTraceBlock& b) {
    b.AppendValue(uint32_t(0));
    b.AppendValue(int32_t(3));
    appendDataRef(b, colour, sizeof colour, false);
  });
  swapBuffers();
  // Frame 1 is after the window: this call only closes the trace with the footer.
  recordCall(kGlClearColor, [](CTraceBlock& b) { b.AppendValue(uint32_t(0)); });
  printf("calls done\n");
  return 0;
}

int scenarioFrames(int frames) {
  for (int f = 0; f < frames; ++f) {
    recordCall(kGlClearColor, [&](CTraceBlock& b) {
      b.AppendValue(uint32_t(0));
      b.AppendValue(static_cast<float>(f));
      b.AppendValue(0.0f);
      b.AppendValue(0.0f);
      b.AppendValue(1.0f);
    });
    recordCall(kGlDrawArrays, [&](CTraceBlock& b) {
      b.AppendValue(uint32_t(0));
      b.AppendValue(uint32_t(4));  // GL_TRIANGLES
      b.AppendValue(int32_t(0));
      b.AppendValue(int32_t(3));
    });
    swapBuffers();
  }
  printf("frames done\n");
  return 0;
}

int scenarioThreads(int threads, int records) {
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      printf("thread %d tid=%" PRIu64 "\n", t, OS::getThreadId());
      ++ready;
      while (ready.load() < threads) std::this_thread::yield();
      std::vector<unsigned char> data(256);
      for (int r = 0; r < records; ++r) {
        std::memset(data.data(), (t * 31 + r) & 0xFF, data.size());
        recordCall(kGlUniform1i, [&](CTraceBlock& b) {
          b.AppendValue(uint32_t(t));
          std::this_thread::yield();  // invite another thread into the middle of the record
          b.AppendValue(uint32_t(r));
          appendDataRef(b, data.data(), static_cast<uint32_t>(data.size()), true);
          std::this_thread::yield();
          b.AppendValue(uint32_t(0xEEEE0000u | unsigned(t)));
        });
      }
    });
  }
  for (auto& th : pool) th.join();
  printf("threads done\n");
  return 0;
}

// Read through a volatile address so the compiler cannot turn the fault into a trap of its own.
volatile uintptr_t g_nowhere = 0;

int scenarioCrash() {
  recordCall(kGlDrawArrays, [](CTraceBlock& b) {
    b.AppendValue(uint32_t(0));
    b.AppendValue(int32_t(*reinterpret_cast<volatile int*>(g_nowhere)));
  });
  printf("crash survived\n");
  return 0;
}

int scenarioFork() {
  printTid();
  recordCall(kGlFinish, [](CTraceBlock&) {});
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    printf("child ");
    printTid();
    recordCall(kGlFlush, [](CTraceBlock&) {});
    return 0;
  }
  int status = 0;
  waitpid(child, &status, 0);
  recordCall(kGlClear, [](CTraceBlock&) {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int scenarioFileSize(unsigned long limit, unsigned bytes, bool forceSwitch) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit rl{limit, limit};
  if (setrlimit(RLIMIT_FSIZE, &rl) != 0) {
    perror("setrlimit");
    return 3;
  }
  const std::vector<unsigned char> data = noise(bytes, 99);
  int calls = 0;
  for (unsigned long written = 0; written < 3 * limit; written += bytes, ++calls) {
    CTraceBlock::m_overRideFirstProc = forceSwitch;
    recordCall(kGlBufferData, [&](CTraceBlock& b) {
      b.AppendValue(uint32_t(0));
      b.AppendValue(uint32_t(calls));
      appendDataRef(b, data.data(), bytes, true);
    });
  }
  // Close the frame: the next call would write the footer into a healthy file.
  swapBuffers();
  recordCall(kGlClearColor, [](CTraceBlock& b) { b.AppendValue(uint32_t(0)); });
  printf("carried on after %d calls\n", calls);
  return 0;
}

int scenarioKill(unsigned delayUs, unsigned bytes) {
  const std::vector<unsigned char> data[2] = {noise(bytes, 1), noise(bytes, 2)};
  printBlock("thread0", data[0]);
  printBlock("thread1", data[1]);
  std::vector<std::thread> pool;
  std::atomic<unsigned> committed{0};
  for (uint32_t t = 0; t < 2; ++t) {
    pool.emplace_back([t, bytes, &data, &committed] {
      for (uint32_t call = 0;; ++call) {
        recordCall(kGlBufferData, [&](CTraceBlock& b) {
          b.AppendValue(t);
          b.AppendValue(call);
          appendDataRef(b, data[t].data(), bytes, false);
        });
        ++committed;
      }
    });
  }
  // The delay counts from the first committed records, so a slow start on a busy machine cannot
  // leave the file without a whole record.
  while (committed < 2) usleep(100);
  usleep(delayUs);
  kill(getpid(), SIGKILL);
  for (auto& th : pool) th.join();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string scenario = argc > 1 ? argv[1] : "";
  CTraceConfig::getData();
  if (scenario == "calls") return scenarioCalls();
  if (scenario == "frames" && argc > 2) return scenarioFrames(atoi(argv[2]));
  if (scenario == "threads" && argc > 3) return scenarioThreads(atoi(argv[2]), atoi(argv[3]));
  if (scenario == "crash") return scenarioCrash();
  if (scenario == "fork") return scenarioFork();
  if (scenario == "kill" && argc > 3) return scenarioKill(strtoul(argv[2], nullptr, 10), strtoul(argv[3], nullptr, 10));
  if (scenario == "fsize" && argc > 3)
    return scenarioFileSize(strtoul(argv[2], nullptr, 10), atoi(argv[3]), !(argc > 4 && std::string(argv[4]) == "same"));
  fprintf(stderr, "unknown scenario\n");
  return 2;
}
