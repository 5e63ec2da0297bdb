// zyn_kicksync_test run as a child process against the stand-in libzek_um: its output, its exit
// status and what the stand-in saw.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "ServiceRun.h"

namespace {

using namespace zektest;
using KickRun = zektest::ServiceRun;

KickRun runKickSync(const std::vector<std::string>& args, const Env& env = {}) {
  return zektest::runService(ZYN_KICKSYNC_TEST, "zyn_kicksync_test", args, env);
}

// endsWithErrorExit puts this into a regular expression unescaped, so a character with a special
// meaning there would change what matches.
const char* const kProgramPath = "unittests/services/external/zyn_kicksync_test/zyn_kicksync_test";

// Kick k's updates as "devvar:value,..." and its check fence.
std::vector<LogLine> kicks(const KickRun& r) { return zektest::linesOf(r.log, "ZYNKickSync"); }

// Each row is one command line. Besides the exit and the output, it fixes whether the program got
// as far as connecting to the driver: a refused option has to stop it before that point.
TEST(KickSyncOptions, CommandLines) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Env env;
    End end;
    std::vector<std::string> out;  // in this order
    // Set in the rows that end in Abort, where the output must close with this function's ERROR
    // EXIT line. Null skips that check.
    const char* errorExit;         // function named by the last line, if any
    bool connects;
  };
  const Case cases[] = {
      {"help stops before later arguments", {"-h", "-bogus"}, {}, End::Success,
       {"zyn_kicksync_test options:\n-v \t\tEnable verbose output\n-nc {n}\t\tNumber of contexts\n",
        "-nosync \t\tIf specified, each KickSync kick does not wait for the previous to signal completion\n"
        "Sutu Default Options:\n-device \tDevice selection param (0-15)\n"},
       nullptr, false},
      {"unknown option", {"-n", "1", "-bogus", "-h"}, {}, End::Failure, {"Unknown option -bogus\nUse -h for help\n"},
       nullptr, false},
      {"device out of range", {"-device", "3"}, {{"ZEK_UM_DEVICES", "2"}}, End::Failure,
       {"Device given out of range, 'moxdebug -devlist' to list devices.\n"}, nullptr, false},
      {"device without number", {"-device", "-v"}, {{"ZEK_UM_DEVICES", "2"}}, End::Failure,
       {"-device should provide a device number, in this case before: -v\n"}, nullptr, false},
      {"device not a number", {"-device", "x1"}, {{"ZEK_UM_DEVICES", "2"}}, End::Failure,
       {"No device ID given, 'moxdebug -devlist' to list devices.\n"}, nullptr, false},
      {"device number overflows", {"-device", "99999999999999999999999"}, {{"ZEK_UM_DEVICES", "2"}}, End::Failure,
       {"Invalid device ID given, 'moxdebug -devlist' to list devices.\n"}, nullptr, false},
      {"no devices", {"-device", "0"}, {{"ZEK_UM_DEVICES", "0"}}, End::Failure, {"Invalid number of devices: 0\n"},
       nullptr, false},
      {"too many devices", {"-device", "0"}, {{"ZEK_UM_DEVICES", "17"}}, End::Failure,
       {"Invalid number of devices: 17\n"}, nullptr, false},
      {"device count fails", {"-device", "0"}, {{"ZEK_UM_FAIL", "MOXSRVGetDevices:3"}}, End::Failure,
       {"MOXSRVGetDevices() failed (MOXSRV_ERROR_INVALID_PARAMS) in sutu_dev_select()\n"}, nullptr, false},
      {"device list fails", {"-device", "0"}, {{"ZEK_UM_FAIL", "MOXSRVGetDevices:189:2"}}, End::Failure,
       {"MOXSRVGetDevices() failed (MOXSRV_ERROR_INVALID_CONNECTION) in sutu_dev_select()\n"}, nullptr, false},
      {"digits up to the first other character", {"-device", "1x", "-n", "1"}, {{"ZEK_UM_DEVICES", "2"}}, End::Success,
       {"Connecting to mox device ID: 1 (11)\n", "Test successful\n"}, nullptr, true},
      {"default device", {"-n", "1"}, {}, End::Success, {"Connecting to first (0) default mox device"}, nullptr, true},
      {"first value zero", {"-val", "0"}, {}, End::Abort,
       {"Error: FirstUpdateValue of zero is not possible as dev var values initialise to zero\n"}, "ParseOptions",
       false},
      {"first value -1 reads as zero", {"-val", "-1"}, {}, End::Abort,
       {"Error: FirstUpdateValue of zero is not possible as dev var values initialise to zero\n"}, "ParseOptions",
       false},
      {"too many updates per command", {"-ndvcmd", "14"}, {}, End::Abort,
       {"Error: Num dev vars per command must be less than or equal to MOXSRV_MAX_DEV_VARS(13)\n"}, "ParseOptions",
       false},
      {"fewer dev vars than updates", {"-ndvctx", "2"}, {}, End::Abort,
       {"Error: Num dev vars per context (2) must be greater than or equal to num dev vars per command (3)\n"},
       "ParseOptions", false},
      {"value missing at the end", {"-n", "1", "-nc"}, {}, End::Abort,
       {"Failed to parse command line argument \"\" as unsigned integer\n"}, "GetUnsignedIntArg", false},
      {"value not a number", {"-nc", "two"}, {}, End::Abort,
       {"Failed to parse command line argument \"two\" as unsigned integer\n"}, "GetUnsignedIntArg", false},
      {"value beyond 32 bits", {"-n", "4294967296"}, {}, End::Abort,
       {"Failed to parse command line argument \"4294967296\" as unsigned integer\n"}, "GetUnsignedIntArg", false},
      {"many dev vars warn and run", {"-ndvctx", "40", "-n", "1"}, {}, End::Success,
       {"Warning: num dev vars per context(40) > MAX_SYNC_CHECKPOINTS_PER_FENCE-1(31)\n", "Num dev vars per context: 40\n",
        "Test successful\n"},
       nullptr, true},
      {"zero counts run once", {"-nc", "0", "-loop", "0", "-n", "0"}, {}, End::Success,
       {"Num contexts: 1\n", "Num loops: 1\n", "Num commands per loop: 1\n", "Loop 1 / 1", "Test successful\n"},
       nullptr, true},
      {"hexadecimal value", {"-val", "0x10", "-n", "1", "-wait", "7"}, {}, End::Success,
       {"Sync first value: 0x00000010\n", "Test successful\n"}, nullptr, true},
      {"no sync announced", {"-nosync", "-n", "1"}, {}, End::Success,
       {"No syncs between kicks (each KickSync does not wait for previous KickSync)\n", "Test successful\n"}, nullptr,
       true},
  };
  for (const Case& c : cases) {
    // The expectations do not stop the loop, so a failure needs the row's name to be told from the
    // others.
    SCOPED_TRACE(c.what);
    KickRun r = runKickSync(c.args, c.env);
    expectEnd(r, c.end);
    expectInOrder(r.child.out, c.out);
    if (c.errorExit) {
      EXPECT_TRUE(endsWithErrorExit(r.child.out, c.errorExit, kProgramPath)) << r.child.out;
    }
    // Compared both ways: a refused command line that still connects fails, and so does an
    // accepted one that never connects.
    EXPECT_EQ(c.connects, !zektest::linesOf(r.log, "MOXSRVConnectionCreateDevice").empty()) << r.logText;
  }
}

TEST(KickSyncOptions, HelpListsEveryOption) {
  KickRun r = runKickSync({"-h"});
  expectEnd(r, End::Success);
  std::vector<std::string> lines;
  // Two tabs before the help text mark the program's own options. The shared -device row has a
  // blank and a single tab there, so it does not match and is not counted.
  std::regex row("^(-[a-z]+) (\\{n\\})?\t\t.+$");
  size_t rows = 0;
  std::istringstream in(r.child.out);
  for (std::string l; std::getline(in, l);)
    if (std::regex_match(l, row)) ++rows;
  // The program's thirteen options, each on its own line with its help text.
  EXPECT_EQ(13u, rows) << r.child.out;
  // A row with this placeholder as its help text would still match the pattern above, so it has to
  // be ruled out separately.
  EXPECT_EQ(std::string::npos, r.child.out.find("No help message available"));
}

TEST(KickSyncRun, DefaultRunLeavesEveryDevVarAtItsLastValue) {
  KickRun r = runKickSync({});
  expectEnd(r, End::Success);
  // The pieces join into a single string, so the whole block must appear without a gap. The
  // connection message has no line break of its own, which is why the configuration heading
  // follows it directly.
  expectInOrder(r.child.out,
                {"Connecting to first (0) default mox device"
                 "zyn_kicksync_test test configuration:\nVerbose: N\nNum contexts: 2\nNum dev vars per context: 16\n"
                 "Num loops: 1\nSync first value: 0x00000001\nNum dev vars per command: 3\n"
                 "Num commands per loop: 32\nVerify every command: N\nDelay (ms): 0\nRandom: N\n"
                 "----------------------- Start -----------------------\n"
                 "----------------------- Loop 1 / 1 -----------------------\n"
                 "Initialising contexts\nSubmitting 32 commands, each with 3 dev var updates\n"
                 "All commands submitted\nVerifying all fences have been signalled\n"
                 "Verifying all dev vars have their expected final value\nReleasing contexts\nTest successful\n"
                 "----------------------- End -----------------------\n"});
  EXPECT_EQ(std::string::npos, r.child.out.find("Random seed"));

  // Later kicks overwrite earlier entries, so after the loop the map holds the final value per dev
  // var. From "1:1,2:2,3:3" it takes 1, 2 and 3 for dev vars 1, 2 and 3.
  std::map<std::string, std::string> lastSubmitted;
  std::vector<LogLine> ks = kicks(r);
  ASSERT_EQ(32u, ks.size());
  for (const LogLine& k : ks) {
    std::istringstream updates(k["updates"]);
    for (std::string u; std::getline(updates, u, ',');) {
      size_t colon = u.find(':');
      lastSubmitted[u.substr(0, colon)] = u.substr(colon + 1);
    }
    EXPECT_EQ("KickSyncKick complete", k["name"]);
    EXPECT_EQ("0", k["flags"]);
  }
  std::vector<LogLine> freed = zektest::linesOf(r.log, "MOXSRVDevVarFree");
  ASSERT_EQ(32u, freed.size());
  // A dev var that no kick updated would give an empty string here and so not match a logged
  // number.
  for (const LogLine& f : freed) EXPECT_EQ(lastSubmitted[f["devvar"]], f["value"]) << "dev var " << f["devvar"];
  for (const LogLine& a : zektest::linesOf(r.log, "MOXSRVDevVarAllocI")) EXPECT_EQ("kicksync_test", a["name"]);
  for (const LogLine& c : zektest::linesOf(r.log, "ZYNCreateKickSyncContext")) EXPECT_EQ("0x53", c["contextflags"]);

  // Everything the run created was released before it disconnected.
  std::vector<LogLine> bye = zektest::linesOf(r.log, "MOXSRVDisconnect");
  ASSERT_EQ(1u, bye.size());
  // A counter absent from the disconnect line reads as an empty string, not "0", so it fails here
  // as well.
  for (const char* kind : {"fences", "devvars", "devvarcontexts", "kickcontexts", "memcontexts", "events", "pending"})
    EXPECT_EQ("0", bye[0][kind]) << kind;
}

// One counter supplies the values for both contexts, while each context keeps its own place among
// its dev vars. The third kick returns to context 0 and so goes on with dev vars 4 to 6, but with
// values 7 to 9.
TEST(KickSyncRun, SequentialValuesGoRoundTheContexts) {
  KickRun r = runKickSync({"-nc", "2", "-ndvctx", "16", "-ndvcmd", "3", "-n", "3"});
  expectEnd(r, End::Success);
  std::vector<LogLine> ks = kicks(r);
  ASSERT_EQ(3u, ks.size());
  // Dev vars 1-16 belong to context 0, 17-32 to context 1.
  EXPECT_EQ("1:1,2:2,3:3", ks[0]["updates"]);
  EXPECT_EQ("17:4,18:5,19:6", ks[1]["updates"]);
  EXPECT_EQ("4:7,5:8,6:9", ks[2]["updates"]);
  EXPECT_EQ("1", ks[0]["kickcontext"]);
  EXPECT_EQ("2", ks[1]["kickcontext"]);
  EXPECT_EQ("1", ks[2]["kickcontext"]);
  // The first kick of a context waits for nothing; the next waits for what the context did so far.
  EXPECT_EQ("-1", ks[0]["check"]);
  EXPECT_EQ("-1", ks[1]["check"]);
  // Context 0 has made just one kick by now, so the fence accumulated for it is still that kick's
  // own.
  EXPECT_EQ(ks[0]["fence"], ks[2]["check"]);
}

// Two loops of 3 commands with 2 updates use twelve values from 16 on: 16 to 21 in the first loop,
// 22 to 27 in the second. With 4 dev vars, the third kick is already back at dev vars 1 and 2.
TEST(KickSyncRun, ValuesCarryAcrossLoopsAndStartAtTheFirstValue) {
  KickRun r = runKickSync({"-val", "0x10", "-nc", "1", "-ndvctx", "4", "-ndvcmd", "2", "-n", "3", "-loop", "2"});
  expectEnd(r, End::Success);
  std::vector<LogLine> ks = kicks(r);
  ASSERT_EQ(6u, ks.size());
  EXPECT_EQ("1:16,2:17", ks[0]["updates"]);
  EXPECT_EQ("3:18,4:19", ks[1]["updates"]);
  EXPECT_EQ("1:20,2:21", ks[2]["updates"]);
  // The second loop has fresh dev vars and goes on counting.
  EXPECT_EQ("5:22,6:23", ks[3]["updates"]);
  // The search moves on past each text it finds, so the second "Releasing contexts" must be a
  // separate one, printed after the second loop began.
  expectInOrder(r.child.out, {"Loop 1 / 2", "Releasing contexts", "Loop 2 / 2", "Releasing contexts", "Test successful"});
}

// Two runs with the same seed must submit identical updates, kick by kick. The first run's kicks
// are then checked for variety, so that a program that ignores -r does not pass merely by being
// repeatable.
TEST(KickSyncRun, RandomRunIsRepeatableBySeed) {
  const std::vector<std::string> args = {"-r", "-seed", "7", "-ver", "-nc", "3"};
  KickRun a = runKickSync(args);
  KickRun b = runKickSync(args);
  for (const KickRun* r : {&a, &b}) {
    expectEnd(*r, End::Success);
    expectInOrder(r->child.out, {"Random: Y\nRandom seed: 7\n", "Test successful\n"});
  }
  std::vector<LogLine> ka = kicks(a), kb = kicks(b);
  ASSERT_EQ(32u, ka.size());
  ASSERT_EQ(ka.size(), kb.size());
  std::set<std::string> contexts, sizes;
  for (size_t i = 0; i < ka.size(); ++i) {
    EXPECT_EQ(ka[i]["updates"], kb[i]["updates"]);
    contexts.insert(ka[i]["kickcontext"]);
    // The number of updates is the number of commas plus one: "1:1,2:2" counts as 2. A kick
    // without updates would count as 1 too.
    sizes.insert(std::to_string(std::count(ka[i]["updates"].begin(), ka[i]["updates"].end(), ',') + 1));
  }
  // Contexts and update counts are drawn, not walked in order.
  EXPECT_GT(contexts.size(), 1u);
  EXPECT_GT(sizes.size(), 1u);
  // 3 is the default number of updates per command, which the draw must not exceed.
  for (const std::string& s : sizes) EXPECT_LE(std::stoi(s), 3);
}

// Zero for both counts gets past the option check, which asks only that the dev vars per context
// are not fewer than the updates per command. The random choice then has nothing to pick from, and
// both kicks must still go out, with empty update lists.
TEST(KickSyncRun, RandomRunWithAnEmptyRangeDrawsNothing) {
  KickRun r = runKickSync({"-r", "-ndvcmd", "0", "-ndvctx", "0", "-n", "2"});
  expectEnd(r, End::Success);
  std::vector<LogLine> ks = kicks(r);
  ASSERT_EQ(2u, ks.size());
  for (const LogLine& k : ks) EXPECT_EQ("", k["updates"]);
}

// The delay between commands: the option's value, or drawn up to it; a drawn 0 waits not at all.
TEST(KickSyncRun, DelayBetweenCommands) {
  struct Case {
    std::vector<std::string> args;
    bool random;
  };
  const Case cases[] = {
      {{"-v", "-d", "3", "-n", "2", "-nc", "1"}, false},
      {{"-v", "-r", "-seed", "3", "-d", "2", "-n", "24", "-nc", "1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    KickRun r = runKickSync(c.args);
    expectEnd(r, End::Success);
    std::vector<std::string> announced, waited;
    std::regex line("Wait ([0-9]+) ms");
    // Collects the announced delays in output order, in milliseconds, to be matched one by one
    // with the waits in the log.
    for (std::sregex_iterator it(r.child.out.begin(), r.child.out.end(), line), end; it != end; ++it)
      announced.push_back((*it)[1]);
    // The log gives microseconds and the output milliseconds: 3000 becomes "3".
    for (const LogLine& w : zektest::linesOf(r.log, "MOXSRVWaitus")) waited.push_back(std::to_string(std::stoul(w["us"]) / 1000));
    std::vector<std::string> nonZero;
    for (const std::string& a : announced) {
      EXPECT_LE(std::stoi(a), c.random ? 2 : 3);
      if (a != "0") nonZero.push_back(a);
    }
    // One announcement per command, so 24 or 2, including those of a drawn 0.
    EXPECT_EQ(c.random ? 24u : 2u, announced.size());
    // Announced zeros are left out first, because they must not lead to a wait call. The rest must
    // agree with the logged waits in number, value and order.
    EXPECT_EQ(nonZero, waited);
    if (c.random) {
      std::set<std::string> distinct(announced.begin(), announced.end());
      EXPECT_EQ(3u, distinct.size());  // 0, 1 and 2 all drawn
    }
  }
}

// Kicks without a check fence may complete in any order: the check fence is what keeps one
// context's kicks in order.
TEST(KickSyncRun, CheckFencesKeepKicksInOrder) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    End end;
    const char* verdict;
  };
  const Case cases[] = {
      {{"-nosync"}, {}, End::Success, "Test successful\n"},
      {{"-nosync"}, {{"ZEK_UM_UNORDERED", "1"}}, End::Failure, "ERROR: *** Test failed ***\n"},
      {{}, {{"ZEK_UM_UNORDERED", "1"}}, End::Success, "Test successful\n"},
      {{"-nosync", "-ver"}, {{"ZEK_UM_UNORDERED", "1"}}, End::Success, "Test successful\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + testing::PrintToString(c.env));
    KickRun r = runKickSync(c.args, c.env);
    expectEnd(r, c.end);
    // The closing banner has to follow the verdict even when the run fails, so a failed check must
    // not cut the program short.
    expectInOrder(r.child.out, {c.verdict, "----------------------- End -----------------------\n"});
    bool nosync = std::find(c.args.begin(), c.args.end(), "-nosync") != c.args.end();
    for (const LogLine& k : kicks(r))
      if (nosync) {
        // Confirms that -nosync really removed the check fences; otherwise the successful rows
        // would prove nothing about running without them.
        EXPECT_EQ("-1", k["check"]);
      }
  }
}

// The 96 updates of a default run carry the values 1 to 96, so the dropped one is 96, or 0x60. It
// belongs to the last dev var of the second context, whose 16 kicks make 48 updates, three rounds
// of 16. The round before gave that dev var 65, the middle value of kick 22 (64, 65, 66), so 0x41
// is what remains in it.
TEST(KickSyncRun, LostUpdateFailsTheRun) {
  // The 96th update is the last one written to its dev var.
  KickRun r = runKickSync({"-v"}, {{"ZEK_UM_DROP_UPDATE", "96"}});
  expectEnd(r, End::Failure);
  EXPECT_EQ(1u, zektest::linesOf(r.log, "drop").size());
  expectInOrder(r.child.out, {"Context 2/2:\n  FW Addr    | Update Value | Current Value\n",
                              " 0x00000060   * 0x00000041 *\n", "ERROR: *** Test failed ***\n",
                              "----------------------- End -----------------------\n"});
  // The run still releases everything.
  EXPECT_EQ("0", zektest::linesOf(r.log, "MOXSRVDisconnect").at(0)["devvars"]);
}

// A single command with a single update leaves one dev var to wait for, whose required value is 1.
// The altered value reads as -2, so the wait can end only by its time-out. The clock starts 0x1000
// below the 32-bit limit, which makes it wrap during the wait.
TEST(KickSyncRun, DevVarThatNeverArrivesTimesOutAndFails) {
  // The stand-in's clock runs a thousand times faster and starts just before it wraps.
  KickRun r = runKickSync({"-ver", "-nc", "1", "-n", "1", "-ndvcmd", "1"},
                      {{"ZEK_UM_ALTER_UPDATE", "1"}, {"ZEK_UM_TIME_SCALE", "1000"}, {"ZEK_UM_CLOCK_START", "0xFFFFF000"}});
  expectEnd(r, End::Failure);
  expectInOrder(r.child.out,
                {"WaitForDevVars: ****** timeout ***** dev var failed to complete, actual value -2, required value 1\n",
                 "ERROR: *** Test failed ***\n"});
  // 30 s of that clock are 30 ms here, several of the stand-in's 10 ms event waits: a time-out
  // taken at once (a wrong wrap) waits once at most.
  EXPECT_GE(zektest::linesOf(r.log, "MOXSRVEventObjectWait").size(), 2u);
}

TEST(KickSyncRun, FenceTimeouts) {
  // Filter 0x40 lets through only the packets of event 6, the pair written around a fence wait, so
  // the packets can be picked by position below.
  const Env fast = {{"ZEK_UM_TIME_SCALE", "1000"}, {"ZEK_UM_EVENT_FILTER", "0x40"}};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* timeouts;
    End end;
    std::vector<std::string> out;
    // With -ver a command's wait gets 10000, and its retry 50000. If the retry succeeds, the final
    // wait adds another 10000; if not, the run aborts and the list ends there.
    std::vector<std::string> waits;  // time-outs the fence waits were given, in order
    // Two for each per-command wait that timed out: 2 when the retry succeeds, 4 when it does not.
    // A time-out in the final wait raises none.
    size_t clientEvents;
  };
  const Case cases[] = {
      {"final wait", {"-n", "1"}, "1", End::Abort, {"Verifying all fences have been signalled\n FAIL - MOXSRV_ERROR_TIMEOUT(9)\n"},
       {"10000"}, 0},
      {"per command, retry succeeds", {"-ver", "-n", "1", "-nc", "1"}, "1", End::Success,
       {"MOXSRVFenceWait timed out. Start ", ", End ", "Test successful\n"}, {"10000", "50000", "10000"}, 2},
      {"per command, retry times out", {"-ver", "-n", "1", "-nc", "1"}, "2", End::Abort,
       {"MOXSRVFenceWait timed out. Start ", "MOXSRVFenceWait retry timed out. FAIL - MOXSRV_ERROR_TIMEOUT(9)\n"},
       {"10000", "50000"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, so that one row's time-out count does not carry over to the next.
    Env env = fast;
    env["ZEK_UM_WAIT_TIMEOUT"] = c.timeouts;
    KickRun r = runKickSync(c.args, env);
    expectEnd(r, c.end);
    expectInOrder(r.child.out, c.out);
    if (c.end == End::Abort) {
      EXPECT_TRUE(endsWithErrorExit(r.child.out, "sutu_fail_if_error_quietI", kUtilsPath)) << r.child.out;
    }
    std::vector<std::string> waits;
    for (const LogLine& w : zektest::linesOf(r.log, "MOXSRVFenceWaitI")) waits.push_back(w["timeout"]);
    EXPECT_EQ(c.waits, waits);
    std::vector<LogLine> events = zektest::linesOf(r.log, "MOXSRVClientEvent");
    EXPECT_EQ(c.clientEvents, events.size());
    for (const LogLine& e : events) EXPECT_EQ("0", e["event"]);
    // The wait that timed out reports outcome 1 in its second packet.
    std::vector<LogLine> packets = zektest::linesOf(r.log, "MOXSRVWriteClientEvent");
    // The first packet opens the wait and the second closes it. Stopping here keeps packets[1]
    // from reading past the end.
    ASSERT_GE(packets.size(), 2u);
    std::vector<uint32_t> end = zektest::payloadWords(packets[1]["bytes"]);
    ASSERT_EQ(4u, end.size());
    // The leading word tells the closing packet, 1, from the opening one, 0. The last word is the
    // outcome: 1 here, against the 2 that ClientEventPackets expects of a wait that succeeds.
    EXPECT_EQ(1u, end[0]);
    EXPECT_EQ(1u, end[3]);
  }
}

// Every tested driver result stops the run at its first failure; the results of release calls are
// ignored.
TEST(KickSyncRun, FailedDriverCalls) {
  struct Case {
    const char* call;
    End end;
  };
  const Case cases[] = {
      {"MOXSRVConnectionCreateDevice", End::Abort},
      {"MOXSRVCreateDeviceMemContext", End::Abort},
      {"MOXSRVAcquireGlobalEventHandle", End::Abort},
      {"ZYNCreateKickSyncContext", End::Abort},
      {"MOXSRVDevVarContextCreate", End::Abort},
      {"MOXSRVDevVarAllocI", End::Abort},
      {"ZYNKickSync", End::Abort},
      {"MOXSRVFenceAccumulateI", End::Abort},
      {"MOXSRVFenceWaitI", End::Abort},
      {"MOXSRVDisconnect", End::Abort},
      {"MOXSRVDevVarFree", End::Success},
      {"MOXSRVDevVarContextDestroy", End::Success},
      {"ZYNDestroyKickSyncContext", End::Success},
      {"MOXSRVFenceDestroyI", End::Success},
      {"MOXSRVReleaseGlobalEventHandle", End::Success},
      {"MOXSRVReleaseDeviceMemContext", End::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    KickRun r = runKickSync({"-n", "2"}, {{"ZEK_UM_FAIL", std::string(c.call) + ":3"}});
    expectEnd(r, c.end);
    // Without this a row would prove nothing if the program never made the call, above all in the
    // rows that expect success.
    EXPECT_FALSE(zektest::linesOf(r.log, c.call).empty());
    if (c.end == End::Abort) {
      expectInOrder(r.child.out, {" FAIL - MOXSRV_ERROR_INVALID_PARAMS(3)\n"});
      EXPECT_TRUE(endsWithErrorExit(r.child.out, "sutu_fail_if_error_quietI", kUtilsPath)) << r.child.out;
      // Only the disconnect comes after the verdict.
      EXPECT_EQ(strcmp(c.call, "MOXSRVDisconnect") == 0, r.child.out.find("Test successful") != std::string::npos);
    } else {
      // A failed release must change neither the verdict nor the exit status.
      expectInOrder(r.child.out, {"Test successful\n"});
    }
  }
}

// Bit n of the filter enables event n: 0x10 is event 4, 0x20 is 5, 0x40 is 6, and 0x70 is the
// three together. Each row checks which packets are written, in what order and with which words.
TEST(KickSyncRun, ClientEventPackets) {
  struct Case {
    const char* filter;
    std::vector<uint32_t> events;
  };
  const Case cases[] = {
      {"0", {}},
      {"0x10", {4}},
      {"0x20", {5, 5, 5}},
      {"0x40", {6, 6}},
      {"0x8f", {}},  // other bits enable nothing of these
      {"0x70", {4, 5, 5, 6, 6, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // One context with two commands gives two kick fences and one fence merged from them, enough
    // for every payload in the table below.
    KickRun r = runKickSync({"-nc", "1", "-n", "2"}, {{"ZEK_UM_EVENT_FILTER", c.filter}});
    expectEnd(r, End::Success);
    std::vector<LogLine> ks = kicks(r);
    std::vector<LogLine> acc = zektest::linesOf(r.log, "MOXSRVFenceAccumulateI");
    ASSERT_EQ(2u, ks.size());
    ASSERT_EQ(2u, acc.size());
    const uint32_t pid = static_cast<uint32_t>(std::stoul(zektest::linesOf(r.log, "MOXSRVConnectionCreateDevice")[0]["pid"]));
    const uint32_t f1 = std::stoul(ks[0]["fence"]), f2 = std::stoul(ks[1]["fence"]), merged = std::stoul(acc[1]["fence"]);
    // The first accumulate starts from no fence and describes nothing.
    EXPECT_EQ("-1", acc[0]["a"]);
    EXPECT_EQ("AccumulatedKickSyncFence", acc[1]["name"]);
    // Expected payloads by event id, in the order that id's packets are written. Event 4 has one,
    // as the first accumulate describes nothing; event 5 has one for each kick fence and then one
    // for the merged fence; event 6 has the opening and closing packets of the final wait on the
    // merged fence.
    std::map<uint32_t, std::vector<std::vector<uint32_t>>> all = {
        {4, {{4, 0, pid, f1, f2, merged, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {5, {{2, pid, f1}, {2, pid, f2}, {2, pid, merged}}},
        {6, {{0, pid, merged, 10000}, {1, pid, merged, 2}}},
    };
    std::vector<uint32_t> events;
    std::map<uint32_t, size_t> seen;
    for (const LogLine& p : zektest::linesOf(r.log, "MOXSRVWriteClientEvent")) {
      uint32_t id = std::stoul(p["event"]);
      events.push_back(id);
      // Stops the test before the lookup below could run past the expected packets. An id not in
      // the table gets an empty list here and fails too.
      ASSERT_LT(seen[id], all[id].size());
      EXPECT_EQ(all[id][seen[id]++], zektest::payloadWords(p["bytes"])) << "event " << id;
      // A word is 4 bytes, so event 4 has 64, event 5 has 12 and event 6 has 16. The first payload
      // can stand for the others because those of one id are equally long.
      EXPECT_EQ(std::to_string(4 * all[id][0].size()), p["size"]);
    }
    // The loop above matches packets within one id only. This compares the order across ids, and
    // also catches packets that were never written.
    EXPECT_EQ(c.events, events);
  }
}

}  // namespace
