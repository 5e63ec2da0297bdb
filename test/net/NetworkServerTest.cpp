// The remote-control server against the test viewer, on loopback of the test's own namespace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Viewer.h"
#include "trace/links/NetworkServer.h"

using moxtest::CViewer;
using moxtest::SViewerMessage;
using Commands = CNetworkServer::SNetCommands;

namespace {

// Runs a real CNetworkServer against a CViewer inside one process, so the server advances when a
// test calls CheckStatus and the viewer takes in bytes when it is pumped or waits. Tests that need
// a live connection mostly start from SConnected. Commands go from the viewer's bytes through
// CheckStatus into the returned flags, and the answers come back as entries in viewer.messages().
// Because that list grows for the whole connection, a test notes its size before acting and
// searches from there. The servers here share one port, so a second one cannot listen while the
// first still does.
constexpr uint16_t kPort = CNetworkServer::kPort;

// Polls until the server has a viewer (accepts happen at most once per second).
bool pollUntilConnected(CNetworkServer& server, CNetworkServer::SNetControl& state) {
  // 400 rounds of 10 ms give at least 4 seconds, enough for several of the once-per-second
  // accepts. The viewer is taken inside CheckStatus, so waiting without calling it would never
  // connect.
  for (int i = 0; i < 400; ++i) {
    if (server.CheckStatus(state).connected) return true;
    usleep(10000);
  }
  return false;
}

// Polls until the commands were read (at most once per second), or a protocol error.
Commands pollUntilRead(CNetworkServer& server, CNetworkServer::SNetControl& state) {
  // After a timeout the caller gets the flags of the last poll, so a command that never arrives
  // fails the caller's expectations instead of hanging the test.
  Commands c;
  for (int i = 0; i < 400; ++i) {
    c = server.CheckStatus(state);
    // sendFileRequested is not in this list because a fetch also sets stopRequested, which ends
    // the loop. A command that sets none of these flags would run into the timeout.
    if (c.protocolError || c.startRequested || c.stopRequested || c.resumeRequested || c.pauseRequested) return c;
    usleep(10000);
  }
  return c;
}

// The constructor cannot assert, so it leaves the outcome in `ready`, and a test must check that
// before using the members. The && chain stops at the first failing step: no viewer connects
// unless the server listens.
struct SConnected {
  CNetworkServer server;
  CViewer viewer;
  CNetworkServer::SNetControl state;
  bool ready = false;
  SConnected() {
    ready = server.InitializeServer() && viewer.connect(kPort, 3000) && pollUntilConnected(server, state);
  }
  // The destructor body runs before the members are destroyed, so the viewer hangs up while the
  // server still exists.
  ~SConnected() { viewer.close(); }
};

// Short pumps take in acknowledgements still on their way, then the payloads from index `from` on
// are joined in arrival order. Two commands acknowledged separately therefore read as one string
// such as "@B".
std::string acksAfter(CViewer& viewer, size_t from) {
  for (int i = 0; i < 5; ++i) viewer.pump(40);
  std::string acks;
  for (size_t i = from; i < viewer.messages().size(); ++i)
    if (viewer.messages()[i].command == '!') acks += viewer.messages()[i].payload;
  return acks;
}

TEST(NetworkServer, CommandsAreAcknowledgedAndReported) {
  SConnected s;
  ASSERT_TRUE(s.ready);
  struct SCase {
    std::string bytes;
    std::string acks;
    bool start, stop, resume, pause, sendFile, protocolError;
  };
  // The header is kept apart from the command letter because a hex escape takes in every hex digit
  // after it: written in one literal, "\x44A" would not be 0x44 followed by 'A'.
  const std::string h("\x08\x44", 2);
  // The flags stand in the order start, stop, resume, pause, sendFile, protocolError. 'E' is
  // acknowledged as "C" and sets nothing, while 'F' implies a stop and is acknowledged as "AF".
  // Two commands in one send are both reported by one poll. After a wrong first byte or the
  // unknown 'Z', the valid '@' behind it is dropped without an acknowledgement.
  const SCase cases[] = {
      {h + "@", "@", true, false, false, false, false, false},
      {h + "A", "A", false, true, false, false, false, false},
      {h + "B", "B", false, false, true, false, false, false},
      {h + "C", "C", false, false, false, true, false, false},
      {h + "E", "C", false, false, false, false, false, false},
      {h + "F", "AF", false, true, false, false, true, false},
      {h + "@" + h + "B", "@B", true, false, true, false, false, false},
      {std::string(1, '\0') + h + "@", "", false, false, false, false, false, true},
      {h + "Z" + h + "@", "", false, false, false, false, false, true},
  };
  // The cases share one connection, so the order matters: the last row also shows that the server
  // still reads commands after the protocol error of the row before it.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.acks);
    const size_t from = s.viewer.messages().size();
    ASSERT_TRUE(s.viewer.send(c.bytes));
    Commands got;
    // Index 2 is the command byte after the two header bytes. In the row with the leading zero it
    // is 0x44, which is not 'E', so that row still takes the normal path.
    if (c.bytes.substr(2, 1) == "E") {
      // Changes nothing: wait for its acknowledgement instead of a flag.
      for (int i = 0; i < 300 && s.viewer.waitForCommand('!', 10, from) < 0; ++i) got = s.server.CheckStatus(s.state);
    } else {
      got = pollUntilRead(s.server, s.state);
    }
    EXPECT_EQ(acksAfter(s.viewer, from), c.acks);
    EXPECT_EQ(got.startRequested, c.start);
    EXPECT_EQ(got.stopRequested, c.stop);
    EXPECT_EQ(got.resumeRequested, c.resume);
    EXPECT_EQ(got.pauseRequested, c.pause);
    EXPECT_EQ(got.sendFileRequested, c.sendFile);
    EXPECT_EQ(got.protocolError, c.protocolError);
    EXPECT_TRUE(got.connected);
    EXPECT_EQ(s.server.receivedLength(), 0u) << "nothing is left over";
  }
  EXPECT_EQ(s.viewer.error(), "") << s.viewer.describe();
}

TEST(NetworkServer, CommandsSplitAcrossReads) {
  CNetworkServer server;
  Commands c;
  const char stream[] = "\x08\x44\x40\x08\x44\x41\x08";
  // The pieces are 08, then 44 40 08, then 44 41 08. A lone 08 is no error and is kept; the second
  // piece completes the start and leaves another 08, which the third turns into the stop. `c`
  // collects flags over the calls, so it is not reset between them.
  ASSERT_TRUE(server.ParseReceived(stream, 1, c));
  ASSERT_TRUE(server.ParseReceived(stream + 1, 3, c));
  EXPECT_TRUE(c.startRequested);
  EXPECT_FALSE(c.stopRequested);
  ASSERT_TRUE(server.ParseReceived(stream + 4, 3, c));
  EXPECT_TRUE(c.stopRequested);
  EXPECT_EQ(server.receivedLength(), 1u) << "the start of the next command waits";
  // The 08 kept from the last piece is followed by 45 instead of 44. The parse fails and empties
  // the buffer, including the 40 behind the wrong byte.
  EXPECT_FALSE(server.ParseReceived("\x45\x40", 2, c)) << "a wrong header ends the parse";
  EXPECT_TRUE(c.protocolError);
  EXPECT_EQ(server.receivedLength(), 0u);
}

TEST(NetworkServer, StatusAtMostOncePerSecondAndPaused) {
  SConnected s;
  ASSERT_TRUE(s.ready);
  // Not running gives the 'S' and recording gives the \x01 in the payload expected below.
  s.state.running = false;
  s.state.recording = true;
  const size_t from = s.viewer.messages().size();
  for (int i = 0; i < 250; ++i) {
    s.server.CheckStatus(s.state);
    usleep(10000);
  }
  // The viewer reads nothing during the polls, so the statuses are still waiting in the socket
  // here.
  s.viewer.pump(100);
  int statuses = 0;
  for (size_t i = from; i < s.viewer.messages().size(); ++i) {
    const SViewerMessage& m = s.viewer.messages()[i];
    if (m.command != '2') continue;
    ++statuses;
    EXPECT_EQ(m.payload, std::string("S\x01", 2));
  }
  // 250 polls over at least 2.5 seconds.
  EXPECT_GE(statuses, 1);
  // The integer arithmetic gives 1 + 2 + 1 = 4: one status due at once, one for each full second
  // of the 2.5, and one to spare.
  EXPECT_LE(statuses, 1 + 250 * 10 / 1000 + 1);
}

TEST(NetworkServer, TextMessagesAreFramedAndLongOnesCut) {
  SConnected s;
  ASSERT_TRUE(s.ready);
  // Takes in what was sent earlier, so that the bytes logged from logStart on begin with the first
  // text's header.
  s.viewer.pump(50);
  const size_t logStart = s.viewer.log().size();
  const std::string twenty = "twenty bytes of text";
  ASSERT_EQ(twenty.size(), 20u);
  s.server.SendNetworkMessage(CMOXTString(twenty.c_str()));
  std::string longText(70000, 'q');
  // The marks 97 characters apart make a shifted or wrongly joined payload differ from the
  // expected text.
  for (size_t i = 0; i < longText.size(); i += 97) longText[i] = 'x';
  s.server.SendNetworkMessage(CMOXTString(longText.c_str(), longText.size()));
  // The first text is exactly 20 bytes long, so asking for more than 20 finds the long one.
  const int last = s.viewer.waitFor([](const SViewerMessage& m) { return m.command == '3' && m.payload.size() > 20; }, 3000);
  ASSERT_GE(last, 0);
  // Header 08 44, command '3' (0x33), then the length in two bytes, low byte first: 14 00 is 20.
  const std::string expected = std::string("\x08\x44\x33\x14\x00", 5) + twenty;
  EXPECT_EQ(s.viewer.log().substr(logStart, expected.size()), expected);
  EXPECT_EQ(s.viewer.messages()[last].payload, longText.substr(0, 16000));
}

// Reads in a thread of its own until stopped, so that the server's sends never block.
struct SReader {
  CViewer& viewer;
  // Declared before `thread`, so it is initialised before the thread starts and reads it.
  std::atomic<bool> stop{false};
  std::thread thread;
  explicit SReader(CViewer& v) : viewer(v), thread([this] {
    while (!stop) viewer.pump(20);
  }) {}
  // The pause lets the reader take in the last bytes before it is told to stop. Until the join
  // returns, the viewer belongs to the thread and the test must not read its messages. Skipping
  // this call would end the process, since a joinable std::thread may not be destroyed.
  void finish() {
    usleep(200000);
    stop = true;
    thread.join();
  }
};

TEST(NetworkServer, DataMessagesFollowTheBufferSize) {
  struct SCase {
    int32_t bufferSize;
    size_t bytes;
    std::vector<size_t> sizes;
  };
  // 1000 bytes in pieces of 256 leave 232. A buffer size of 0 or above 65535 gives pieces of
  // 65535, the most a two-byte length can hold: 3 * 65535 = 196605, and 3395 remain.
  const SCase cases[] = {
      {256, 1000, {256, 256, 256, 232}},
      {0, 200000, {65535, 65535, 65535, 3395}},
      {100000, 200000, {65535, 65535, 65535, 3395}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.bufferSize);
    SConnected s;
    ASSERT_TRUE(s.ready);
    s.server.SetBufferSize(c.bufferSize);
    std::string bytes(c.bytes, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so exchanged 256-byte
    // pieces would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const size_t from = s.viewer.messages().size();
    SReader reader(s.viewer);
    // These are EXPECTs because a failing ASSERT would return before finish() has joined the
    // reader.
    EXPECT_TRUE(s.server.SendData(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_TRUE(s.server.SendDataFlush(true));
    reader.finish();
    std::vector<size_t> sizes;
    std::string data;
    for (size_t i = from; i < s.viewer.messages().size(); ++i)
      if (s.viewer.messages()[i].command == '1') {
        sizes.push_back(s.viewer.messages()[i].payload.size());
        data += s.viewer.messages()[i].payload;
      }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(data, bytes);
    EXPECT_EQ(s.viewer.error(), "");
  }
}

TEST(NetworkServer, AViewerThatStopsReadingIsGivenUp) {
  SConnected s;
  ASSERT_TRUE(s.ready);
  s.server.SetBufferSize(65536);
  const std::string block(1 << 20, 'z');
  bool ok = true;
  // The viewer is never pumped, so the socket buffers fill up. 64 blocks of 1 MiB are the upper
  // limit, and the loop ends at the first refused block.
  for (int i = 0; i < 64 && ok; ++i) ok = s.server.SendData(block.data(), static_cast<uint32_t>(block.size()));
  EXPECT_FALSE(ok) << "the queued data cannot go out";
  EXPECT_FALSE(s.server.SendDataFlush(true));
  // Nothing is queued any more after a flush, whatever was sent.
  EXPECT_TRUE(s.server.SendDataFlush(true));
}

TEST(NetworkServer, ANewViewerReplacesOneThatClosed) {
  SConnected s;
  ASSERT_TRUE(s.ready);
  s.viewer.close();
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    gone = !s.server.CheckStatus(s.state).connected;
    usleep(10000);
  }
  ASSERT_TRUE(gone) << "the next receive sees the viewer gone";
  CViewer second;
  // The same server takes the second viewer without another InitializeServer, so it must have gone
  // on listening.
  ASSERT_TRUE(second.connect(kPort, 3000));
  ASSERT_TRUE(pollUntilConnected(s.server, s.state));
  ASSERT_TRUE(second.command('@'));
  EXPECT_TRUE(pollUntilRead(s.server, s.state).startRequested);
  EXPECT_GE(second.waitForCommand('!', 2000), 0);
}

// The call that takes a viewer reads none of its commands and sends it nothing, even when a
// command already waits and a status is due: the caller's greeting must be its first message.
TEST(NetworkServer, ANewViewerHearsItsGreetingBeforeAnythingElse) {
  // Built by hand instead of with SConnected, because the command has to be waiting before the
  // first poll that can take the viewer.
  CNetworkServer server;
  CNetworkServer::SNetControl state;
  ASSERT_TRUE(server.InitializeServer());
  CViewer viewer;
  ASSERT_TRUE(viewer.connect(kPort, 3000));
  ASSERT_TRUE(viewer.command('@'));
  Commands got;
  // The loop ends with the very call that took the viewer, so `got` holds that call's flags and
  // not those of a later poll.
  for (int i = 0; i < 400 && !got.connected; ++i) {
    got = server.CheckStatus(state);
    if (!got.connected) usleep(10000);
  }
  ASSERT_TRUE(got.connected);
  EXPECT_FALSE(got.startRequested) << "a command read before the greeting";
  server.SendConnectionCommand();
  EXPECT_TRUE(pollUntilRead(server, state).startRequested);
  ASSERT_GE(viewer.waitForCommand('!', 2000), 0) << viewer.describe();
  EXPECT_EQ(viewer.messages()[0].command, ' ') << viewer.describe();
  EXPECT_EQ(viewer.messages()[0].payload, std::string(1, '\x01'));
  viewer.close();
}

TEST(NetworkServer, AFailedStartIsReportedAgain) {
  CNetworkServer holder;
  ASSERT_TRUE(holder.InitializeServer());
  CNetworkServer second;
  EXPECT_FALSE(second.InitializeServer());
  EXPECT_FALSE(second.InitializeServer()) << "a later call must not claim to listen";
}

// A forked child leaves the parent's viewer alone: no message of its own, no end of the
// connection when it exits, and its own start fails on the parent's port.
TEST(NetworkServer, AForkedChildDoesNotUseTheParentsServer) {
  // The shared instance is used because the forked child reaches the same object through
  // Instance(). Nothing here shuts it down, so a test added after this one in the same process
  // could not count on the port being free.
  CNetworkServer& server = *CNetworkServer::Instance();
  CNetworkServer::SNetControl state;
  ASSERT_TRUE(server.InitializeServer());
  CViewer viewer;
  ASSERT_TRUE(viewer.connect(kPort, 3000));
  ASSERT_TRUE(pollUntilConnected(server, state));
  viewer.pump(100);
  const size_t from = viewer.messages().size();

  const pid_t child = fork();
  if (child == 0) {
    // The child sends once with the state it inherited and once after its own failed start, since
    // neither may reach the parent's viewer. It leaves through exit(), not _exit(), so exit
    // handlers and static destructors run as well and must not end the connection.
    CNetworkServer* inherited = CNetworkServer::Instance();
    inherited->SendNetworkMessage(CMOXTString("from the child\n"));
    const bool listens = inherited->InitializeServer();
    inherited->SendNetworkMessage(CMOXTString("from the child\n"));
    exit(listens ? 2 : 0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  // The child is gone before the parent sends, so anything it had written would be ahead of the
  // parent's text. Once that text arrives, the search for the child's text is conclusive.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's start must fail on the parent's port";

  server.SendNetworkMessage(CMOXTString("from the parent\n"));
  ASSERT_GE(viewer.waitForText("from the parent", 2000, from), 0);
  EXPECT_FALSE(viewer.peerClosed());
  EXPECT_EQ(viewer.texts().find("from the child"), std::string::npos) << viewer.describe();
  viewer.close();
}

}  // namespace
