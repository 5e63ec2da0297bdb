// A program under the trace viewer's control: draws frames on a headless EGL display (run with
// EGL_PLATFORM=surfaceless) through the library's egl:: and gles:: entry functions until a file
// "stop" appears in its folder (at most two minutes). With "threads=2" a second thread draws
// on a context of its own, and the file "drawing" appears once both threads have drawn a frame.
// When a file "fork" appears, it forks once: the child makes a few
// calls and leaves with exit(); the parent then makes the file "forked". Prints "done" at the end.
#include <EGL/egl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "trace/egl/Records.h"
#include "trace/gles2/Entry.h"

namespace {

std::atomic<bool> g_stop{false};
// With two threads, frames drawn by each; they keep in step so that every run of frames a viewer
// sees holds frames of both threads, however the machine schedules them.
std::atomic<int> g_frames[2];
bool g_lockstep = false;

bool exists(const char* name) { return access(name, F_OK) == 0; }

bool drawUntilStopped(void* display, void* config, bool mainThread) {
  const int surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  egl::bindAPI(EGL_OPENGL_ES_API);
  void* surface = egl::createPbufferSurface(display, config, surfaceAttribs);
  const int contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  void* context = egl::createContext(display, config, nullptr, contextAttribs);
  if (!surface || !context || !egl::makeCurrent(display, surface, surface, context)) {
    fprintf(stderr, "mox_net_app: no surface or context (0x%x)\n", static_cast<unsigned>(egl::getError()));
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool forked = false;
  for (int frame = 0; !g_stop && std::chrono::steady_clock::now() < end; ++frame) {
    gles::clearColor((frame % 10) / 10.0f, 0.5f, mainThread ? 0.0f : 1.0f, 1.0f);
    gles::clear(GL_COLOR_BUFFER_BIT);
    egl::swapBuffers(display, surface);
    usleep(10000);
    if (g_lockstep) {
      const int me = mainThread ? 0 : 1;
      const int done = ++g_frames[me];
      while (!g_stop && g_frames[1 - me] < done - 1 && std::chrono::steady_clock::now() < end) {
        if (mainThread && exists("stop")) g_stop = true;
        usleep(1000);
      }
      if (mainThread && done == 2) {
        // Both threads are current and drawing: a recording started from now on finds both.
        if (FILE* f = fopen("drawing", "w")) fclose(f);
      }
    }
    if (!mainThread) continue;
    if (exists("stop")) g_stop = true;
    if (!forked && exists("fork")) {
      forked = true;
      fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        gles::clear(GL_COLOR_BUFFER_BIT);
        gles::getError();
        exit(0);
      }
      if (child > 0) waitpid(child, nullptr, 0);
      if (FILE* f = fopen("forked", "w")) fclose(f);
    }
  }
  egl::makeCurrent(display, nullptr, nullptr, nullptr);
  egl::destroyContext(display, context);
  egl::destroySurface(display, surface);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool twoThreads = argc > 1 && strcmp(argv[1], "threads=2") == 0;
  void* display = egl::getDisplay(0);
  if (!display || !egl::initialize(display, nullptr, nullptr)) {
    fprintf(stderr, "mox_net_app: no display\n");
    return 1;
  }
  const int attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  void* config = nullptr;
  int n = 0;
  if (!egl::chooseConfig(display, attribs, &config, 1, &n) || n != 1) {
    fprintf(stderr, "mox_net_app: no configuration\n");
    return 1;
  }
  std::thread second;
  bool secondOk = true;
  g_lockstep = twoThreads;
  if (twoThreads) second = std::thread([&] { secondOk = drawUntilStopped(display, config, false); });
  bool ok = drawUntilStopped(display, config, true);
  g_stop = true;
  if (second.joinable()) second.join();
  ok = ok && secondOk;
  egl::terminate(display);
  printf("done\n");
  return ok ? 0 : 1;
}
