/*
 * Starts programs for tests, gathers their output under a time limit, and provides the temporary
 * folders and library paths those tests work with. A run goes through fork, set-up in the child
 * and exec, while the parent drains two pipes until both close or time runs out, then reaps the
 * child. Failures come back as values rather than exceptions: a default result, an empty path or
 * false.
 */
#include "ChildProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace moxtest {

// The monotonic clock keeps a change of the system time from stretching or cutting a timeout.
static double nowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& opts) {
  ChildResult r;
  int outPipe[2], errPipe[2];
  // When there is nothing to run or a pipe cannot be made, the result keeps its defaults: not
  // exited, exit code -1, signal 0.
  if (argv.empty() || pipe(outPipe) != 0 || pipe(errPipe) != 0) return r;
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The originals are closed once duplicated, so the program started holds the pipes only as its
    // standard output and error.
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    for (const auto& name : opts.unsetEnv) unsetenv(name.c_str());
    for (const auto& kv : opts.setEnv) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    if (opts.inChild) opts.inChild();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The path to run is taken before argv0 may replace args[0], so the program can see another
    // name than the file it was started from.
    const char* path = argv[0].c_str();
    if (!opts.argv0.empty()) args[0] = const_cast<char*>(opts.argv0.c_str());
    execv(path, args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // The parent must drop its own write ends, or the reads below would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  const double deadline = nowSeconds() + opts.timeoutSeconds;
  char buf[65536];
  while (open > 0) {
    int left = static_cast<int>((deadline - nowSeconds()) * 1000);
    // After the kill, waitpid below still collects the child, so a timed-out run normally reports
    // SIGKILL as its signal too.
    if (left <= 0) {
      r.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, left);
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe with no data left may report only POLLHUP, so that must lead to a read as
      // well; the read returns 0 and retires the pipe. poll skips entries whose descriptor is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/moxtest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp replaces the X characters in place, hence the writable copy. On failure m_path stays
  // empty, which callers can test and the destructor relies on.
  if (mkdtemp(buf.data())) m_path = buf.data();
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  std::string cmd = "rm -rf '" + m_path + "'";
  if (system(cmd.c_str()) != 0) {
    // Best effort; a leftover temp directory is harmless.
  }
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream f(file(name), std::ios::binary);
  f << content;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TempDir::exists(const std::string& name) const {
  struct stat st;
  // stat follows links, so a link whose target is missing counts as not existing.
  return stat(file(name).c_str(), &st) == 0;
}

bool linkWrapperNames(const TempDir& dir, const std::string& wrapperDir) {
  const std::pair<const char*, const char*> names[] = {{"libEGL.so", "libEGL.so.1"},
                                                       {"libEGL.so.1", "libEGL.so.1"},
                                                       {"libGLESv2.so", "libGLESv2.so.2"},
                                                       {"libGLESv2.so.2", "libGLESv2.so.2"}};
  for (const auto& n : names) {
    // symlink does not replace an existing name, so a second call on the same folder returns
    // false.
    if (symlink((wrapperDir + "/" + n.second).c_str(), dir.file(n.first).c_str()) != 0) return false;
  }
  return true;
}

std::string selfDir() {
  char buf[PATH_MAX];
  // readlink does not terminate its result; the byte held back leaves room for the terminator.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

std::string systemLibrary(const char* soname) {
  void* h = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!h) return std::string();
  link_map* map = nullptr;
  std::string path;
  // The path is copied while the library is still open, as the link map belongs to the loader and
  // may go with dlclose.
  if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
  dlclose(h);
  return path;
}

}  // namespace moxtest
