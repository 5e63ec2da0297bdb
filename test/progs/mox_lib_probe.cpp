// Loads libMOXTrace.so with dlopen (path in argv[1]) and reports, without linking against it,
// what it did at load: its host paths, and whether it opened "moxtraceconfig.json" in the
// working directory. With "call" as argv[2] it then asks for the mode, which reads the file.
#include <dlfcn.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The string class keeps its characters right after its vtable pointer.
struct StringLayout {
  void* vtable;
  const char* chars;
};

bool configOpened(int fd) {
  bool opened = false;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      if (ev->len && strcmp(ev->name, "moxtraceconfig.json") == 0) opened = true;
      p += sizeof(inotify_event) + ev->len;
    }
  }
  return opened;
}

const char* path(void* lib, const char* symbol) {
  auto* s = static_cast<StringLayout*>(dlsym(lib, symbol));
  if (!s) return "<missing symbol>";
  return s->chars ? s->chars : "<null>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int fd = inotify_init1(IN_NONBLOCK);
  if (fd < 0 || inotify_add_watch(fd, ".", IN_OPEN) < 0) return 3;

  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("probe: dlopen failed: %s\n", dlerror());
    return 4;
  }
  printf("probe: egl=%s\n", path(lib, "_ZN12CTraceConfig16m_hostlibEGLPathE"));
  printf("probe: es1=%s\n", path(lib, "_ZN12CTraceConfig19m_hostlibGLESv1PathE"));
  printf("probe: es2=%s\n", path(lib, "_ZN12CTraceConfig19m_hostlibGLESv2PathE"));
  printf("probe: cl=%s\n", path(lib, "_ZN12CTraceConfig15m_hostlibCLPathE"));
  printf("probe: config opened at load=%d\n", configOpened(fd));
  fflush(stdout);

  if (argc > 2 && strcmp(argv[2], "call") == 0) {
    auto getMode = reinterpret_cast<int (*)()>(dlsym(lib, "_ZN12CTraceConfig7getModeEv"));
    if (!getMode) return 5;
    int mode = getMode();
    fflush(stdout);
    printf("probe: mode=%d\n", mode);
    printf("probe: config opened by call=%d\n", configOpened(fd));
  }
  dlclose(lib);
  printf("probe: unloaded\n");
  return 0;
}
