// An application that publishes to the performance server through the in-application client:
// a library of two items, two counters and marks. Whenever the GUI changes an item it prints
// "changed INDEX DATA", marks "changed INDEX=DATA" and sends a processing interval and counter
// values. It ends, shutting its client down, once the file "done" exists in the folder given
// as its argument (or after 60 s), and prints "end".
#include <unistd.h>

#include <cstdio>
#include <string>

#include "trace/links/MOXTime.h"
#include "trace/links/TQBComms.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string done = std::string(argv[1]) + "/done";
  STQBCommsData* h = qplInitialise("qplapp", 6);
  if (!h) return 2;
  uint32_t flag = 0;
  qplWaitForConnection(&h, &flag, 1, 20000);
  printf("connected %u\n", flag);
  fflush(stdout);
  char exposure[] = "0.5";
  char mode[] = "fast";
  const STQBCommsLibraryItem items[2] = {{"exposure", 8, 1, exposure, 3}, {"mode", 4, 2, mode, 4}};
  const STQBCommsCounter counters[2] = {{"frames", 6}, {"drops", 5}};
  uint32_t values[2] = {1, 2};
  if (!qplLibraryCreate(h, items, 2) || !qplCountersCreate(h, counters, 2) || !qplCountersUpdate(h, values) ||
      !qplSendMark(h, "ready", 5))
    printf("publishing failed\n");
  const uint32_t start = MOXTimeGetMS();
  while (access(done.c_str(), F_OK) != 0 && MOXTimeGetMS() - start < 60000) {
    uint32_t index = 0, length = 0;
    const char* data = nullptr;
    if (qplLibraryDirtyGetFirst(h, &index, &length, &data)) {
      const std::string value(data, length);
      printf("changed %u %s\n", index, value.c_str());
      fflush(stdout);
      const std::string text = "changed " + std::to_string(index) + "=" + value;
      values[0] += 1;
      qplSendMark(h, text.data(), uint32_t(text.size()));
      qplSendProcessingBegin(h, "work", 4, 7);
      qplSendProcessingEnd(h);
      qplCountersUpdate(h, values);
    }
    qplSendFlush(h);
    usleep(1000);
  }
  qplShutdown(h);
  printf("end\n");
  return 0;
}
