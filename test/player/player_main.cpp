// mox_player TRACE: replays the trace on the machine's EGL and OpenGL ES driver (run it with
// EGL_PLATFORM=surfaceless) and prints, one line each:
//   swap FRAME hash HASH size WxH     after every swap: the colour buffer's hash
//   unknown NAME COUNT                a call the player cannot play, and how often it came
//   problem TEXT                      a record that did not decode as its call's layout
//   cut TEXT                          the trace ends inside a record: where (replayed up to it)
//   unknown calls N                   last: the number of calls it could not play
// Exit code 0 when every whole record of the trace was played (a trace cut inside its last
// record included); 1 when the trace cannot be read, EGL gives the replay no display, context or
// surface (said on stderr), or a record was not played (an unknown call or a problem).
#include <cstdio>

#include "Player.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mox_player TRACE\n");
    return 2;
  }
  moxtest::TraceReader trace;
  if (!trace.load(argv[1], moxtest::TraceReader::ECut::kAccept)) {
    fprintf(stderr, "mox_player: %s\n", trace.error().c_str());
    return 1;
  }
  moxplay::CPlayer player;
  const moxplay::SPlayResult r = player.play(trace);
  for (const moxplay::SFrame& f : r.frames)
    printf("swap %u hash %08x size %dx%d\n", f.frame, f.hash, f.width, f.height);
  for (const auto& kv : r.unknown) printf("unknown %s %d\n", kv.first.c_str(), kv.second);
  for (const std::string& p : r.problems) printf("problem %s\n", p.c_str());
  if (!r.cut.empty()) printf("cut %s\n", r.cut.c_str());
  printf("unknown calls %d\n", r.unknownCount);
  fflush(stdout);
  if (!r.ok) {
    fprintf(stderr, "mox_player: cannot play the trace: %s\n", r.error.c_str());
    return 1;
  }
  return r.everyRecordPlayed() ? 0 : 1;
}
