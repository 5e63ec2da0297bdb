// Operating-system helpers: ids, the process name, the processor count rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "OSFuncs.h"

namespace {

// When started by the name tests below, this binary only prints its process name and ends,
// before any test runs.
struct SPrintNameMode {
  SPrintNameMode() {
    // This runs in the constructor of a global object, so before main and before gtest starts. A
    // normal run lacks the variable, returns here and goes on to the tests.
    if (!getenv("MOX_TEST_PRINT_PROCESS_NAME")) return;
    printf("NAME[%s]\n", OS::getProcessName().c_str());
    // _exit does not flush stdio buffers, so without this flush a name printed into a pipe could
    // be lost and the parent would read nothing.
    fflush(stdout);
    _exit(0);
  }
} s_printNameMode;

TEST(OSIds, ThreadAndProcessIds) {
  EXPECT_EQ(OS::getProcessId(), getpid());
  // The raw system call gives a second source for the id that does not go through OS.
  EXPECT_EQ(OS::getThreadId(), static_cast<uint64_t>(syscall(SYS_gettid)));
  uint64_t other = 0;
  std::thread t([&] { other = OS::getThreadId(); });
  // The join must come before the reads of other: it ends the thread and makes its write visible
  // here.
  t.join();
  EXPECT_NE(other, OS::getThreadId());
  EXPECT_NE(other, 0u);
}

// The ids are remembered per thread and per process; a forked child must see its own.
TEST(OSIds, ForkedChildSeesItsOwnIds) {
  // Both ids are read before the fork on purpose. Remembered values are then already filled in and
  // get copied into the child, which is the state in which a stale id would show.
  const uint64_t parentThread = OS::getThreadId();
  const pid_t parentPid = OS::getProcessId();
  pid_t pid = fork();
  // The child reports only through its exit status, since gtest results recorded in its copy of
  // the memory would never reach the parent. _exit also keeps it from running the remaining tests.
  if (pid == 0) {
    bool ok = OS::getThreadId() == static_cast<uint64_t>(syscall(SYS_gettid)) &&
              OS::getThreadId() != parentThread && OS::getProcessId() == getpid() &&
              OS::getProcessId() != parentPid;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's own lookup must not disturb what the parent remembers.
  EXPECT_EQ(parentThread, OS::getThreadId());
}

TEST(OSTemp, NativeTempDirectory) {
  // The starting text shows that the call replaces the old content instead of appending to it. The
  // expected path ends with a slash, so a file name can be added directly.
  std::string dir = "unchanged";
  OS::getNativeTempDirectory(dir);
  EXPECT_EQ(dir, "/tmp/");
}

TEST(OSProcessName, CommandFileRules) {
  moxtest::TempDir dir;
  // Contents with zero bytes need an explicit length, or std::string would stop at the first zero.
  // The args row has 11 name bytes, a zero, 6 bytes of --flag and a zero, 19 in all; only the part
  // before the first zero is expected back.
  struct SCase {
    const char* name;
    std::string content;
    std::string expected;
  } cases[] = {
      {"args", std::string("./bin/app:1\0--flag\0", 19), "./bin/app:1"},
      {"noargs", std::string("/usr/bin/app\0", 13), "/usr/bin/app"},
      {"empty", std::string(), ""},
      // No terminator within the bytes that are read: the name stops after 256 bytes.
      {"long", std::string(300, 'a'), std::string(256, 'a')},
      {"exact", std::string(256, 'b'), std::string(256, 'b')},
      {"longterminated", std::string(300, 'c') + std::string(1, '\0'), std::string(256, 'c')},
  };
  for (const SCase& c : cases) {
    dir.write(c.name, c.content);
    EXPECT_EQ(OS::readCommandName(dir.file(c.name).c_str()), c.expected) << c.name;
  }
  // A file that does not exist gives the same empty name as an empty file.
  EXPECT_EQ(OS::readCommandName(dir.file("missing").c_str()), "");
}

std::string selfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  // readlink writes no terminator, so the text is built from the returned length. A failed call
  // gives an empty string, which nameSeenByChild checks for.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs this binary through a link at relPath (inside dir) started as relPath.
std::string nameSeenByChild(const moxtest::TempDir& dir, const std::string& relPath) {
  std::string self = selfPath();
  // Failures come back as texts in angle brackets, so the caller's comparison fails and its
  // message shows which step went wrong.
  if (self.empty()) return "<no self>";
  // The link lets the same binary be started under a chosen name. Directories named in relPath
  // must exist already, so the callers create them first.
  if (symlink(self.c_str(), (dir.path() + "/" + relPath).c_str()) != 0) return "<no link>";
  moxtest::ChildOptions opts;
  opts.cwd = dir.path();
  opts.setEnv["MOX_TEST_PRINT_PROCESS_NAME"] = "1";
  moxtest::ChildResult r = moxtest::runChild({relPath}, opts);
  if (!r.exited || r.exitCode != 0) return "<child failed: " + r.err + ">";
  // The first NAME[ and the last ] before a newline are used, so a name that itself holds a
  // bracket stays whole. For NAME[./bin/app:1] open is 0 and close is 16, which gives 11
  // characters from index 5.
  size_t open = r.out.find("NAME[");
  size_t close = r.out.rfind("]\n");
  // The check on close keeps the unsigned subtraction below from wrapping around.
  if (open == std::string::npos || close == std::string::npos || close < open + 5) return "<bad output>";
  return r.out.substr(open + 5, close - open - 5);
}

TEST(OSProcessName, IsTheCommandAsStarted) {
  moxtest::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
  EXPECT_EQ(nameSeenByChild(dir, "./bin/app:1"), "./bin/app:1");
}

TEST(OSProcessName, LongCommandIsCutAt256Bytes) {
  moxtest::TempDir dir;
  // One path component may not be this long on common Linux file systems, so the length is spread
  // over nested directories: 2 + 120 + 1 + 120 + 1 + 60 = 304 bytes. The cut at 256 falls inside
  // the last part and leaves 12 of its letters.
  std::string a(120, 'd'), b(120, 'e');
  ASSERT_EQ(mkdir(dir.file(a).c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file(a + "/" + b).c_str(), 0755), 0);
  std::string rel = "./" + a + "/" + b + "/" + std::string(60, 'f');
  // With a shorter path substr would return all of it, and the comparison would pass without any
  // cut.
  ASSERT_GT(rel.size(), 256u);
  EXPECT_EQ(nameSeenByChild(dir, rel), rel.substr(0, 256));
}

TEST(OSCpuCount, CpuInfoLineRule) {
  // The rows together fix the rule: the word in any letter case at the very start, optional blanks
  // or tabs, a colon, one blank, at least one digit, then the end or a newline.
  struct SCase {
    const char* line;
    bool counts;
  } cases[] = {
      {"processor\t: 0\n", true},
      {"Processor\t: 3\n", true},
      {"PROCESSOR : 12\n", true},
      {"processor: 7\n", true},           // no blanks before the colon
      {"processor \t \t: 42\n", true},    // any run of blanks and tabs
      {"processor : 3", true},            // last line without a newline
      {"processor : 3x\n", false},
      {"processor : 3 \n", false},        // nothing may follow the digits
      {"processor : 3\r\n", false},
      {"processor :  3\n", false},        // exactly one blank after the colon
      {"processor :3\n", false},
      {"processor :\n", false},
      {"processor : \n", false},
      {"processors : 3\n", false},
      {" processor : 3\n", false},
      {"model name\t: ARMv8 Processor rev 4\n", false},
      {"", false},
  };
  for (const SCase& c : cases) EXPECT_EQ(OS::isCpuInfoProcessorLine(c.line), c.counts) << '"' << c.line << '"';
}

TEST(OSCpuCount, CountsProcessorLinesOfAFile) {
  moxtest::TempDir dir;
  struct SCase {
    const char* name;
    std::string content;
    uint32_t expected;
  } cases[] = {
      {"arm",
       "processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd\n\n"
       "processor\t: 1\nBogoMIPS\t: 48.00\n\nprocessor\t: 2\n\nprocessor\t: 3\n"
       "CPU implementer\t: 0x41\n",
       4},
      {"none", "Hardware\t: board\nRevision\t: 0000\n", 0},
      {"empty", "", 0},
      // A line longer than the 2,047-character line buffer does not upset the lines after it.
      {"longline", std::string(3000, 'x') + "\nprocessor\t: 0\n", 1},
  };
  for (const SCase& c : cases) {
    dir.write(c.name, c.content);
    FILE* f = fopen(dir.file(c.name).c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(OS::countCpuInfoProcessors(f), c.expected) << c.name;
    fclose(f);
  }
  // A null file counts as 0 processors, so the result of a failed fopen may be passed on.
  EXPECT_EQ(OS::countCpuInfoProcessors(nullptr), 0u);
}

TEST(OSCpuCount, CountsCpuDirectoryEntries) {
  moxtest::TempDir dir;
  // Only cpu followed by digits up to the end of the name counts. That leaves cpu0, cpu12 and the
  // file cpu3, so 3; cpu has no digits and cpu1a has a letter after them.
  const char* dirs[] = {"cpu0", "cpu12", "cpufreq", "cpuidle", "cpu", "cpu1a", "power"};
  for (const char* d : dirs) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0) << d;
  dir.write("online", "0-3\n");
  dir.write("cpu3", "");  // any entry kind counts by its name
  EXPECT_EQ(OS::countCpuDirectoryEntries((dir.path() + "/").c_str()), 3u);
  // A directory that cannot be opened counts as 0. This path has no final slash, while the one
  // above has one.
  EXPECT_EQ(OS::countCpuDirectoryEntries(dir.file("absent").c_str()), 0u);
}

TEST(OSCpuCount, IsTheLargestOfEverySource) {
  // The true count depends on the machine, so each source is checked only as a lower bound.
  uint32_t count = OS::getCPUCount();
  EXPECT_GE(count, 1u);
  // The comparison is signed because sysconf returns -1 on failure, which as an unsigned number
  // would exceed any count.
  EXPECT_GE(static_cast<long>(count), sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_GE(static_cast<long>(count), sysconf(_SC_NPROCESSORS_CONF));
  EXPECT_GE(count, OS::countCpuDirectoryEntries("/sys/devices/system/cpu/"));
  FILE* f = fopen("/proc/cpuinfo", "r");
  if (f) {
    EXPECT_GE(count, OS::countCpuInfoProcessors(f));
    fclose(f);
  }
}

}  // namespace
