// Runs a program in a child process and collects what it printed and how it ended.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace moxtest {

struct ChildResult {
  std::string out;      // standard output
  std::string err;      // standard error
  int exitCode = -1;    // valid when exited
  int signal = 0;       // non-zero when killed by a signal
  bool exited = false;
  bool timedOut = false;
};

struct ChildOptions {
  std::string cwd;                               // empty: inherit
  std::map<std::string, std::string> setEnv;     // variables to set
  std::vector<std::string> unsetEnv;             // variables to remove
  int timeoutSeconds = 60;
  std::string argv0;                             // non-empty: argv[0] differs from the path run
  // Runs in the child just before exec (after the environment and directory are set). It may
  // only make system calls; on failure it writes to standard error and calls _exit itself.
  std::function<void()> inChild;
};

// argv[0] is the program path.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& opts = {});

// A fresh directory under TMPDIR (or /tmp), removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  // Writes a file inside the directory (binary-safe).
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string m_path;
};

// Links in `dir` that offer each wrapper library of `wrapperDir` under its development name and
// its soname ("libEGL.so" and "libEGL.so.1", "libGLESv2.so" and "libGLESv2.so.2"), for programs
// that open the libraries by their development names; false when a link cannot be made.
bool linkWrapperNames(const TempDir& dir, const std::string& wrapperDir);

// Directory holding the running test executable.
std::string selfDir();

// Absolute path of a system library as the dynamic loader finds it for this process (empty when
// it does not load), so that no test names a directory of this machine.
std::string systemLibrary(const char* soname);

}  // namespace moxtest
