/*
 * Starts a compositor as a child process, points demos and programs at its socket, and turns the
 * files it leaves behind into frames and commit records. A Compositor owns two temporary folders:
 * one holds the socket, the other the log, script, frames and error output, and every reader works
 * from the second. The start methods build a command line and hand it to launch(), which returns
 * once the compositor can be used or has failed. Programs are then run through runDemo() or
 * runProgram(), and the log is complete only after stop().
 */
#include "WwsRun.h"

#include <fcntl.h>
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

#include "Namespaces.h"

namespace wws {

namespace {

// Monotonic, so a change of the system clock cannot stretch or cut short a deadline.
double nowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A separator at the end adds no empty part: "a|b|" gives two parts, and an empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The path is relative to the compositor's file folder. Numbers are padded to four digits, so
// frame 45 is frames/frame-0045.pam.
std::string frameName(const char* kind, int number) {
  char name[64];
  snprintf(name, sizeof name, "frames/%s-%04d.pam", kind, number);
  return name;
}

}  // namespace

// Reads a PAM file with four 8-bit channels. Width and height are set while the header is read, so
// after a failure they may hold values without matching pixels; callers replace the object then.
bool SFrame::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic, key;
  if (!(in >> magic) || magic != "P7") return false;
  int depth = 0, maxval = 0;
  // Header keys may come in any order. For a key not listed, such as TUPLTYPE, the rest of its
  // line is skipped so that its value is not taken for the next key.
  while (in >> key && key != "ENDHDR") {
    if (key == "WIDTH") in >> width;
    else if (key == "HEIGHT") in >> height;
    else if (key == "DEPTH") in >> depth;
    else if (key == "MAXVAL") in >> maxval;
    else in.ignore(256, '\n');
  }
  in.get();  // the line end after ENDHDR
  // Checked before the resize, so a damaged header cannot ask for more than 16384 * 16384 * 4
  // bytes, which is 1 GiB.
  if (key != "ENDHDR" || depth != 4 || maxval != 255 || width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return false;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  in.read(reinterpret_cast<char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
  // A file cut short fails here; bytes after the pixels are not looked at.
  return static_cast<size_t>(in.gcount()) == rgba.size();
}

Compositor::Compositor() {
  static int s_count = 0;
  // The process id keeps parallel test programs apart, the counter several compositors within one
  // program.
  m_socket = "mox-wws-" + std::to_string(getpid()) + "-" + std::to_string(++s_count);
  chmod(m_runtime.path().c_str(), 0700);
  mkdir(m_files.file("frames").c_str(), 0755);
}

Compositor::~Compositor() { stop(); }

// With waitForReady the compositor counts as up once it has printed "ready" and a line end,
// otherwise once its socket file exists. On failure m_error is set and no child is left running.
bool Compositor::launch(const std::vector<std::string>& argv, bool waitForReady) {
  if (m_runtime.path().empty() || m_files.path().empty()) {
    m_error = "no temporary folder";
    return false;
  }
  int ready[2];
  // Close-on-exec drops both pipe ends in the compositor. The copy that dup2 makes as descriptor 1
  // does not inherit the flag and stays open.
  if (pipe2(ready, O_CLOEXEC) != 0) {
    m_error = "no pipe";
    return false;
  }
  const std::string output = m_files.file("output");
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which stay alive until the child has called execvp.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    dup2(ready[1], 1);
    const int err = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    execvp(args[0], args.data());
    // Reached only when execvp failed. _exit skips the parent's exit handlers and buffered output,
    // which the child holds copies of.
    _exit(127);
  }
  // Without this the parent itself would keep the pipe open and never read its end.
  close(ready[1]);
  if (m_pid < 0) {
    close(ready[0]);
    m_error = "fork failed";
    return false;
  }
  const double deadline = nowSeconds() + 30;
  std::string said;
  const std::string socketPath = m_runtime.file(m_socket);
  bool up = false;
  bool open = true;  // the compositor's standard output
  while (!up && nowSeconds() < deadline) {
    pollfd p{ready[0], POLLIN, 0};
    if (!open) {
      // A pipe at its end makes poll return at once, so the loop sleeps instead of spinning.
      usleep(20000);
    } else if (poll(&p, 1, 20) > 0) {
      char buf[256];
      const ssize_t got = read(ready[0], buf, sizeof buf);
      if (got > 0) said.append(buf, static_cast<size_t>(got));
      else open = false;
    }
    struct stat st;
    // The output is collected in said, so a ready line split over two reads is still found.
    up = waitForReady ? said.find("ready\n") != std::string::npos : stat(socketPath.c_str(), &st) == 0;
    // This call also reaps the child. Clearing m_pid keeps stop() from signalling a process id
    // that may since belong to another process.
    if (!up && waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      break;
    }
  }
  close(ready[0]);
  if (!up) {
    m_error = "the compositor did not come up: " + argv[0] + "\n" + m_files.read("output");
    // Ends a compositor that is still running after the 30 seconds; does nothing if it has already
    // exited.
    stop();
  }
  return up;
}

bool Compositor::startTest(const SCompositorSetup& setup, const std::string& savedFrames) {
  std::vector<std::string> argv{MOX_WL_SHELL_COMPOSITOR, "--socket", m_socket, "--log", m_files.file("log"), "--frames",
                                m_files.file("frames")};
  if (!setup.script.empty()) {
    m_files.write("script", setup.script);
    argv.insert(argv.end(), {"--script", m_files.file("script")});
  }
  if (!setup.fullscreenSize.empty()) argv.insert(argv.end(), {"--fullscreen-size", setup.fullscreenSize});
  argv.insert(argv.end(), setup.switches.begin(), setup.switches.end());
  if (!savedFrames.empty()) argv.insert(argv.end(), {"--save-frames", savedFrames});
  return launch(argv, true);
}

bool Compositor::startSystem() {
  // Readiness is judged by the socket file here, not by a line on standard output.
  return launch({"weston", "--backend=headless-backend.so", "--socket=" + m_socket, "--no-config"}, false);
}

// May be called repeatedly, as the destructor does after an explicit stop. SIGTERM gives the
// compositor up to 20 seconds to finish its files; after that it is killed and reaped.
void Compositor::stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  const double deadline = nowSeconds() + 20;
  int status = 0;
  while (waitpid(m_pid, &status, WNOHANG) == 0) {
    if (nowSeconds() > deadline) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  m_pid = -1;
}

std::string Compositor::log() const { return m_files.read("log"); }

std::vector<SCommit> Compositor::commits() const {
  std::vector<SCommit> commits;
  for (const std::string& line : split(log(), '\n')) {
    SCommit c;
    char format[32] = "", opaque[128] = "";
    // Only lines that yield all five values count. The widths 31 and 127 leave room for the
    // terminating zero in the two buffers.
    if (sscanf(line.c_str(), "commit window frame=%d size=%dx%d format=%31s opaque=%127s", &c.frame, &c.width,
               &c.height, format, opaque) == 5) {
      c.format = format;
      c.opaque = opaque;
      commits.push_back(c);
    }
  }
  return commits;
}

SFrame Compositor::frame(int number) const {
  SFrame f;
  // A missing or unreadable file gives an empty frame of width 0, which tests check before they
  // call at().
  if (!f.load(m_files.file(frameName("frame", number)))) f = SFrame{};
  return f;
}

SFrame Compositor::cursorFrame(int number) const {
  SFrame f;
  if (!f.load(m_files.file(frameName("cursor", number)))) f = SFrame{};
  return f;
}

namespace {

// The compositor's socket for the child, and more time for a run on a loaded machine.
void connectTo(const Compositor& compositor, moxtest::ChildOptions& opts) {
  opts.setEnv["XDG_RUNTIME_DIR"] = compositor.runtimeDir();
  opts.setEnv["WAYLAND_DISPLAY"] = compositor.socket();
  // A Wayland client prefers WAYLAND_SOCKET to WAYLAND_DISPLAY, so an inherited one would lead it
  // to another compositor.
  opts.unsetEnv.push_back("WAYLAND_SOCKET");
  // Only a value of exactly 60 is raised; a caller's own limit, such as 240, is kept.
  if (opts.timeoutSeconds == 60) opts.timeoutSeconds = 120;
}

}  // namespace

SDemoRun runDemo(const std::string& program, const std::vector<std::string>& args, const Compositor& compositor,
                 EShaders shaders, moxtest::ChildOptions opts) {
  // The folder bound over the shader folder: the six files, or nothing.
  moxtest::TempDir shaderDir;
  // For EShaders::missing the folder stays empty but is bound all the same, which hides shader
  // files installed on the machine.
  if (shaders == EShaders::installed) {
    for (const std::string& path : split(MOX_WWS_SHADERS, '|')) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // Keeps the file name alone. For a path without a slash, rfind gives npos and npos + 1 is 0,
      // so the whole path is used.
      shaderDir.write(path.substr(path.rfind('/') + 1), text.str());
    }
  }
  moxtest::NamespaceLayout layout;
  layout.overlays = {"/usr/share"};
  layout.binds = {{shaderDir.path(), "/usr/share/mox/shaders"}};
  connectTo(compositor, opts);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  SDemoRun run;
  run.child = moxtest::runChildInNamespaces(argv, layout, opts);
  run.namespaceError = moxtest::namespaceFailure(run.child);
  return run;
}

moxtest::ChildResult runProgram(const std::string& program, const std::vector<std::string>& args,
                                const Compositor& compositor, moxtest::ChildOptions opts) {
  connectTo(compositor, opts);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return moxtest::runChild(argv, opts);
}

std::string describe(const moxtest::ChildResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.signal ? " signal " + std::to_string(r.signal) : "") +
         (r.timedOut ? " (timed out)" : "") + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Empty lines inside the text are kept, but a final line end adds none: "a\n\nb\n" gives three
// lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

int countLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  // A line shorter than the prefix compares unequal, so it is not counted.
  for (const std::string& l : lines(text)) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

}  // namespace wws
