// Runs the Wayland demos as the tests need them: a compositor of the test's own (the test
// compositor or the system's headless one) on a socket of its own in a private runtime folder,
// and the demo in a mount namespace where "/usr/share/mox/shaders/" holds the shader files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace wws {

// One saved frame: RGBA rows top to bottom.
struct SFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool load(const std::string& path);
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// What the test compositor logged of one committed window frame.
struct SCommit {
  int frame = -1, width = 0, height = 0;
  std::string format, opaque;
};

struct SCompositorSetup {
  std::string script;          // script text (empty: none)
  std::string fullscreenSize;  // "WxH" answered to set_fullscreen (empty: no answer)
  std::vector<std::string> switches;  // e.g. "--no-shell"
};

// A compositor in the background; stopped (and waited for) by stop() or the destructor.
class Compositor {
 public:
  Compositor();
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // The test compositor; false with error() set when it did not come up. savedFrames ("N,M,...")
  // keeps only those window frames, for long runs.
  bool startTest(const SCompositorSetup& setup, const std::string& savedFrames = "");
  // The system's compositor, headless.
  bool startSystem();
  // Ends the compositor; what it logged is complete afterwards.
  void stop();

  const std::string& error() const { return m_error; }
  const std::string& runtimeDir() const { return m_runtime.path(); }
  const std::string& socket() const { return m_socket; }
  std::string log() const;
  std::vector<SCommit> commits() const;
  SFrame frame(int number) const;
  SFrame cursorFrame(int number) const;

 private:
  bool launch(const std::vector<std::string>& argv, bool waitForReady);
  moxtest::TempDir m_runtime;  // XDG_RUNTIME_DIR, mode 0700
  moxtest::TempDir m_files;    // log, frames, script, output
  std::string m_socket;
  pid_t m_pid = -1;
  std::string m_error;
};

enum class EShaders { installed, missing };

struct SDemoRun {
  moxtest::ChildResult child;
  std::string namespaceError;  // non-empty when the demo's namespace could not be made
};

// Runs a demo against the compositor with the six shader files (or an empty folder) at
// "/usr/share/mox/shaders/". opts may add environment and a working folder.
SDemoRun runDemo(const std::string& program, const std::vector<std::string>& args, const Compositor& compositor,
                 EShaders shaders = EShaders::installed, moxtest::ChildOptions opts = {});

// Runs a program that needs no shader files against the compositor, in no namespace of its own.
moxtest::ChildResult runProgram(const std::string& program, const std::vector<std::string>& args,
                                const Compositor& compositor, moxtest::ChildOptions opts = {});

std::string describe(const moxtest::ChildResult& r);

// The lines of a text, and how many of them start with prefix.
std::vector<std::string> lines(const std::string& text);
int countLines(const std::string& text, const std::string& prefix);

}  // namespace wws
