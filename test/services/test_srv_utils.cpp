// The driver-services test utilities in this process, against the stand-in libzek_um. Checks that
// fail abort, so every check runs in a forked child whose output is read back.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "ChildProcess.h"
#include "ZekLog.h"
#include "srv_unittest_utils.h"

namespace {

// The defaults describe a child that neither exited nor was killed. If the pipe cannot be made,
// they come back unchanged and satisfy neither the exit code 0 nor the SIGABRT that the tests look
// for.
struct Forked {
  std::string out;
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
};

// Runs body in a child whose descriptor 1 is a pipe, collects what it prints until the pipe
// closes, then reaps it. Changes body makes to memory stay in the child, so output and exit status
// are the only results.
Forked runForked(const std::function<void()>& body) {
  Forked r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  // Text still buffered here would be copied into the child by fork and flushed into the pipe,
  // where it would look like output of body.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    body();
    // _exit does not flush stdio, so without this the text body printed could be lost. _exit
    // itself keeps the child from running the exit handlers and the remaining tests of the parent.
    fflush(stdout);
    _exit(0);
  }
  // The parent's copy of the write end has to go before the read loop: while it is open, read
  // never reports the end of the pipe and the loop hangs.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Reaped after the pipe is drained. Waiting first could deadlock, because a child that fills the
  // pipe blocks until somebody reads.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

// Goes into a regular expression unescaped, which works because it holds no character with a
// special meaning there. A dot or a plus in a new path would need escaping.
const char* const kUtilsPath = "unittests/services/common/libsrvut/wexal/srv_unittest_utils";

TEST(SutuChecks, PrintTheirVerdictAndAbortOnFailure) {
  static const unsigned char kSet[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB};
  // Positions 0 to 4 match 0xAB, so a length of 5 passes. At length 8 the report must name
  // position 5 with 0x12 and say nothing of the second difference, 0x34 at position 7.
  static const unsigned char kDiffers[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0x12, 0xAB, 0x34};
  static int object;
  struct Case {
    const char* name;
    std::function<void()> pass;
    const char* passOut;
    std::function<void()> fail;
    const char* failOut;
  };
  // The quiet variants differ from their plain counterparts in the passing case, where they print
  // nothing; on failure they still print. The outputs are compared exactly, including the leading
  // space.
  const Case cases[] = {
      {"sutu_fail_if_errorI", [] { sutu_fail_if_errorI(MOXSRV_OK); }, " OK\n",
       [] { sutu_fail_if_errorI(MOXSRV_ERROR_TIMEOUT); }, " FAIL - MOXSRV_ERROR_TIMEOUT(9)\n"},
      {"sutu_fail_if_error_quietI", [] { sutu_fail_if_error_quietI(MOXSRV_OK); }, "",
       [] { sutu_fail_if_error_quietI(MOXSRV_ERROR_INVALID_PARAMS); }, " FAIL - MOXSRV_ERROR_INVALID_PARAMS(3)\n"},
      {"sutu_fail_if_nullI", [] { sutu_fail_if_nullI(&object); }, " OK\n", [] { sutu_fail_if_nullI(nullptr); },
       " FAIL - Resource not allocated/found - pointer null ((nil))\n"},
      {"sutu_fail_if_error_intI", [] { sutu_fail_if_error_intI(0); }, " OK\n", [] { sutu_fail_if_error_intI(-5); },
       " FAIL - -5\n"},
      {"sutu_fail_if_error_int_quietI", [] { sutu_fail_if_error_int_quietI(0); }, "",
       [] { sutu_fail_if_error_int_quietI(7); }, " FAIL - 7\n"},
      {"sutu_fail_if_no_errorI", [] { sutu_fail_if_no_errorI(MOXSRV_ERROR_TIMEOUT); }, " OK - MOXSRV_ERROR_TIMEOUT(9)\n",
       [] { sutu_fail_if_no_errorI(MOXSRV_OK); }, " FAIL - expected error code.\n"},
      {"sutu_fail_if_no_error_quietI", [] { sutu_fail_if_no_error_quietI(189); }, "",
       [] { sutu_fail_if_no_error_quietI(MOXSRV_OK); }, " FAIL - expected error code.\n"},
      {"sutu_fail_if_error_not_equalI", [] { sutu_fail_if_error_not_equalI(9, 9); }, " OK\n",
       [] { sutu_fail_if_error_not_equalI(MOXSRV_OK, MOXSRV_ERROR_TIMEOUT); },
       " FAIL - expected error code MOXSRV_ERROR_TIMEOUT - got MOXSRV_OK.\n"},
      {"sutu_fail_if_error_not_equal_quietI",
       [] {
         // A gtest check would record its failure in the child, where it is lost. Printing instead
         // breaks the comparison with the empty passOut in the parent.
         if (sutu_fail_if_error_not_equal_quietI(3, 3) != 3) printf("wrong result\n");
       },
       "", [] { sutu_fail_if_error_not_equal_quietI(3, 189); },
       " FAIL - expected error code MOXSRV_ERROR_INVALID_CONNECTION - got MOXSRV_ERROR_INVALID_PARAMS.\n"},
      {"sutu_fail_if_mem_not_set_quietI", [] { sutu_fail_if_mem_not_set_quietI(kSet, 8, 0xAB); }, "",
       [] { sutu_fail_if_mem_not_set_quietI(kDiffers, 8, 0xAB); },
       " FAIL - bytes 0x12 on position 5 differs from the pattern 0xab\n"},
      {"sutu_fail_if_mem_not_setI", [] { sutu_fail_if_mem_not_setI(kDiffers, 5, 0xAB); }, " OK\n",
       [] { sutu_fail_if_mem_not_setI(kSet, 8, 0x00); },
       " FAIL - bytes 0xab on position 0 differs from the pattern 0x00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forked pass = runForked(c.pass);
    EXPECT_TRUE(pass.exited);
    EXPECT_EQ(0, pass.exitCode);
    EXPECT_EQ(c.passOut, pass.out);

    Forked fail = runForked(c.fail);
    // The child must die by abort. A check that merely returned would let the child exit with 0
    // and leave signal at 0.
    EXPECT_EQ(SIGABRT, fail.signal);
    // The source line number is left open as [0-9]+, so edits to the utilities do not break the
    // test. The function name and the path must match exactly.
    std::regex exitLine(std::string("^") + c.name + ": " + kUtilsPath + ":[0-9]+ ERROR EXIT\n$");
    // rfind with position 0 tests for a prefix. It is an ASSERT because the substr below throws if
    // the output is shorter than failOut.
    ASSERT_EQ(0u, fail.out.rfind(c.failOut, 0)) << fail.out;
    EXPECT_TRUE(std::regex_match(fail.out.substr(strlen(c.failOut)), exitLine)) << fail.out;
  }
}

TEST(SutuStats, WelfordMeanAndVariance) {
  struct Case {
    std::vector<double> samples;
    double mean;
    double variance;
  };
  // The variance divides by n - 1. For {1, 2, 3, 4} the squared distances from 2.5 add up to 5,
  // which gives 5 / 3. With no sample or one sample it is defined as 0, so nothing is divided by
  // zero.
  const Case cases[] = {
      {{}, 0.0, 0.0},
      {{5.5}, 5.5, 0.0},
      {{2, 4}, 3.0, 2.0},
      {{1, 2, 3, 4}, 2.5, 5.0 / 3.0},
      // Large offsets keep their precision (the naive sum of squares would not).
      {{1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}, 1e9 + 10, 30.0},
  };
  for (const Case& c : cases) {
    // Starts from arbitrary values, so a field that sutu_stats_clear forgets would spoil the
    // count, the mean or the variance.
    sutu_stats s{99, 1, 2, 3, 4};
    sutu_stats_clear(&s);
    for (double x : c.samples) sutu_stats_add(&s, x);
    EXPECT_EQ(c.samples.size(), sutu_stats_count(&s));
    EXPECT_DOUBLE_EQ(c.mean, sutu_stats_mean(&s));
    EXPECT_NEAR(c.variance, sutu_stats_variance(&s), 1e-9);
  }
}

// Standard input becomes a pseudo-terminal's other end; the test types into its master.
TEST(SutuKeyPressed, SeesAKeyTypedIntoATerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  // Descriptor 0 belongs to the whole test process, so the original is kept and put back at the
  // end for the tests that follow.
  int savedStdin = dup(0);
  ASSERT_EQ(0, dup2(slave, 0) < 0 ? -1 : 0);

  EXPECT_FALSE(sutu_key_pressed('q'));  // nothing typed
  // No newline follows the key. A terminal in line mode holds input back until the line ends, so
  // the call finds the key only if it leaves that mode itself, which is why the settings are
  // checked afterwards.
  ASSERT_EQ(1, write(master, "q", 1));
  // Gives the terminal layer time to pass the byte from the master to the other end.
  usleep(20000);
  EXPECT_TRUE(sutu_key_pressed('q'));
  EXPECT_FALSE(sutu_key_pressed('q'));  // the key was taken
  ASSERT_EQ(1, write(master, "x", 1));
  usleep(20000);
  EXPECT_FALSE(sutu_key_pressed('q'));  // another key
  termios after;
  ASSERT_EQ(0, tcgetattr(0, &after));
  EXPECT_TRUE(after.c_lflag & ICANON);  // the terminal's settings are restored
  EXPECT_TRUE(after.c_lflag & ECHO);

  dup2(savedStdin, 0);
  close(savedStdin);
  close(slave);
  close(master);
}

TEST(SutuTime, MillisecondsOfTheWallClock) {
  uint32_t before = 0, after = 0;
  sutu_time_ms(&before);
  usleep(30000);
  sutu_time_ms(&after);
  // Unsigned subtraction stays right when the 32-bit counter wraps in between: from 0xFFFFFFF0 to
  // 0x0000000E it gives 30.
  uint32_t elapsed = after - before;
  // One millisecond of slack below the 30 slept. The upper bound is wide because a busy machine
  // may wake the process late.
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 5000u);
}

// The traced fence operations on the stand-in, with every client event enabled.
class TracedFence : public ::testing::Test {
 protected:
  // The environment is set before the first driver call, so it already applies to the connection.
  // Each later object needs the ones made before it.
  void SetUp() override {
    setenv("ZEK_UM_LOG", m_dir.file("zek.log").c_str(), 1);
    setenv("ZEK_UM_EVENT_FILTER", "0x70", 1);
    ASSERT_EQ(MOXSRV_OK, MOXSRVConnectionCreateDevice(&m_conn, -1, 0));
    ASSERT_EQ(MOXSRV_OK, MOXSRVCreateDeviceMemContext(m_conn, &m_mem));
    ASSERT_EQ(MOXSRV_OK, ZYNCreateKickSyncContext(m_conn, m_mem, 0, 0x53, &m_kick));
    ASSERT_EQ(MOXSRV_OK, MOXSRVDevVarContextCreate(m_conn, &m_dvc));
    ASSERT_EQ(MOXSRV_OK, MOXSRVDevVarAllocI(m_dvc, &m_dv, 0, "t"));
  }
  // Releases in the reverse order of SetUp, the connection last, and clears the variables so that
  // later tests do not inherit them.
  void TearDown() override {
    MOXSRVDevVarFree(m_dv);
    MOXSRVDevVarContextDestroy(m_dvc);
    ZYNDestroyKickSyncContext(m_conn, m_kick);
    MOXSRVReleaseDeviceMemContext(m_mem);
    MOXSRVDisconnect(m_conn);
    unsetenv("ZEK_UM_LOG");
    unsetenv("ZEK_UM_EVENT_FILTER");
  }
  // Submits one update that sets m_dv to value, with no fence to wait for, and returns the fence
  // of that work. It uses EXPECT because gtest's ASSERT macros need a function that returns void.
  MOXSRV_FENCE kick(uint32_t value) {
    ZYN_KICKSYNC_COMMAND cmd{};
    cmd.ui32NumDevVars = 1;
    cmd.asDevVarUpdates[0] = {m_dv, value};
    cmd.iCheckFence = MOXSRV_NO_FENCE;
    MOXSRV_FENCE f = MOXSRV_NO_FENCE;
    EXPECT_EQ(MOXSRV_OK, ZYNKickSync(m_conn, m_kick, &cmd, &f, "k", 0));
    return f;
  }
  // Rebuilds the packets from the log as word lists, with the event number in front of the
  // payload: {5, 2, pid, ua} is event 5 with the payload 2, pid, ua.
  std::vector<std::vector<uint32_t>> packets() {
    std::vector<std::vector<uint32_t>> out;
    for (const zektest::LogLine& l : zektest::linesOf(zektest::parseLog(m_dir.read("zek.log")), "MOXSRVWriteClientEvent")) {
      std::vector<uint32_t> p = zektest::payloadWords(l["bytes"]);
      p.insert(p.begin(), static_cast<uint32_t>(std::stoul(l["event"])));
      out.push_back(p);
    }
    return out;
  }
  void clearLog() { m_dir.write("zek.log", ""); }

  moxtest::TempDir m_dir;
  MOXSRV_CONNECTION m_conn = nullptr;
  MOXSRV_DEVMEMCONTEXT m_mem = nullptr;
  ZYN_KICKSYNC_CONTEXT m_kick = nullptr;
  MOXSRV_DEVVAR_CONTEXT m_dvc = nullptr;
  MOXSRV_DEVVAR m_dv = nullptr;
};

TEST_F(TracedFence, PacketsDescribeWaitDestroyAndAccumulate) {
  const uint32_t pid = static_cast<uint32_t>(getpid());
  MOXSRV_FENCE a = kick(1);
  MOXSRV_FENCE b = kick(2);
  // Drops what the set-up and the two kicks logged, so packets() sees the calls under test alone.
  clearLog();

  MOXSRV_FENCE merged = MOXSRV_NO_FENCE;
  ASSERT_EQ(MOXSRV_OK, traced_fence_accumulate(m_conn, a, b, "acc", &merged));
  ASSERT_NE(MOXSRV_NO_FENCE, merged);
  ASSERT_EQ(MOXSRV_OK, traced_fence_wait(m_conn, merged, 1234));
  // 2 is the value of the second kick: once the wait on the merged fence returns, the work behind
  // b has finished too.
  EXPECT_EQ(2u, MOXSRVDevVarGet(m_dv));
  ASSERT_EQ(MOXSRV_OK, traced_fence_destroy(m_conn, merged));

  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b), um = static_cast<uint32_t>(merged);
  // The event 5 packets for a and b come from the accumulate call, which uses up its inputs, so
  // the test destroys only merged. A wait writes two packets: 0 with the timeout when it starts,
  // then 1 with the outcome, 2 for success.
  const std::vector<std::vector<uint32_t>> expected = {
      {4, 4, 0, pid, ua, ub, um, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {5, 2, pid, ua},
      {5, 2, pid, ub},
      {6, 0, pid, um, 1234},
      {6, 1, pid, um, 2},
      {5, 2, pid, um},
  };
  EXPECT_EQ(expected, packets());
}

TEST_F(TracedFence, NoPacketsWhereNothingHappensToAFence) {
  MOXSRV_FENCE a = kick(7);
  ASSERT_EQ(MOXSRV_OK, traced_fence_wait(m_conn, a, MOXSRV_WAIT_FOREVER));
  clearLog();

  EXPECT_EQ(MOXSRV_OK, traced_fence_wait(m_conn, MOXSRV_NO_FENCE, 10));
  // A value that is not the expected result, so the comparison below proves that the call wrote to
  // out.
  MOXSRV_FENCE out = 99;
  // Merging a fence with itself, or with no fence, hands back the same handle instead of a new
  // one. That is why a is destroyed just once, at the end.
  EXPECT_EQ(MOXSRV_OK, traced_fence_accumulate(m_conn, a, a, "self", &out));
  EXPECT_EQ(a, out);
  EXPECT_EQ(MOXSRV_OK, traced_fence_accumulate(m_conn, MOXSRV_NO_FENCE, a, "first", &out));
  EXPECT_EQ(a, out);
  EXPECT_EQ(MOXSRV_OK, traced_fence_destroy(m_conn, MOXSRV_NO_FENCE));
  EXPECT_TRUE(packets().empty());

  // A failed destroy writes nothing either; a failed wait says so (outcome 3).
  EXPECT_NE(MOXSRV_OK, traced_fence_destroy(m_conn, 4242));
  EXPECT_TRUE(packets().empty());
  EXPECT_EQ(MOXSRV_ERROR_INVALID_PARAMS, traced_fence_wait(m_conn, 4242, 5));
  const uint32_t pid = static_cast<uint32_t>(getpid());
  const std::vector<std::vector<uint32_t>> expected = {{6, 0, pid, 4242, 5}, {6, 1, pid, 4242, 3}};
  EXPECT_EQ(expected, packets());
  traced_fence_destroy(m_conn, a);
}

TEST(SutuConnect, ConnectsAndReleasesWhatItCreated) {
  moxtest::TempDir dir;
  setenv("ZEK_UM_LOG", dir.file("zek.log").c_str(), 1);
  // The variable is set before the fork, so the child inherits the log path. runForked returns
  // after the child has ended, so the parent can then clear it and read the log.
  Forked verbose = runForked([] {
    MOXSRV_CONNECTION c = nullptr;
    MOXSRV_DEVMEMCONTEXT m = nullptr;
    // Not 0 at the start, so the printed "flag 0" shows that sutu_connect stored a value.
    int flag = 5;
    sutu_connect(1, &c, &m, &flag);
    printf("flag %d\n", flag);
    sutu_disconnect(1, c, m);
  });
  unsetenv("ZEK_UM_LOG");
  EXPECT_EQ(0, verbose.exitCode);
  EXPECT_EQ(
      "Call MOXSRVConnectionCreateDevice with a valid argument:\n"
      "Connecting to first (0) default mox device OK\n"
      "Attempt to create device memory context:\n OK\n"
      "flag 0\n"
      "Destroy Device Memory Context\n"
      "Disconnect from services:\n OK\n",
      verbose.out);
  std::vector<zektest::LogLine> log = zektest::parseLog(dir.read("zek.log"));
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ("MOXSRVConnectionCreateDevice", log[0].call);
  EXPECT_EQ("MOXSRVCreateDeviceMemContext", log[1].call);
  EXPECT_EQ("MOXSRVReleaseDeviceMemContext", log[2].call);
  EXPECT_EQ("MOXSRVDisconnect", log[3].call);
  // The count is taken at the disconnect: 0 means that the memory context was released first.
  EXPECT_EQ("0", log[3]["memcontexts"]);
}

}  // namespace
