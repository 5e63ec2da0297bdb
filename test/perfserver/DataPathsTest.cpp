// The server's file, TCP and UDP paths against peers written here, each test in network and
// mount namespaces of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PerfServerTestUtil.h"
#include "RecordingSink.h"
#include "ServerDataPaths.h"

namespace {

// The bytes of a stream that crosses the 16 KB write cache several times.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST(FilePath, WrittenStreamReadsBackAndThenEnds) {
  moxtest::TempDir dir;
  const std::string path = dir.file("stream.bin");
  const std::string bytes = Pattern(40000);
  TakeLinkLog();
  {
    CDataPathFILE out(nullptr);
    ASSERT_TRUE(out.DataOpenServer(path.c_str()));
    EXPECT_TRUE(out.DataOpenServerTryAccept());
    EXPECT_EQ(out.DataOpenClientTryAccept(), kDataPathDone);
    for (size_t at = 0; at < bytes.size(); at += 1000) ASSERT_TRUE(out.DataSendBytes(bytes.data() + at, 1000));
    // A writing path has nothing to read.
    char c;
    uint32_t got = 9;
    EXPECT_EQ(out.DataReceiveData(&c, 1, &got), kDataPathPending);
    EXPECT_EQ(got, 0u);
  }  // the last bytes are still in the write cache: closing the file writes them out
  EXPECT_EQ(TakeLinkLog(), "Writing to \"" + path + "\"\n");
  EXPECT_TRUE(dir.read("stream.bin") == bytes) << dir.read("stream.bin").size() << " bytes in the file";

  CDataPathFILE in(nullptr);
  ASSERT_TRUE(in.DataOpenClient(path.c_str()));
  EXPECT_EQ(TakeLinkLog(), "Reading from \"" + path + "\"\n");
  std::string back(bytes.size(), '\0');
  for (size_t at = 0; at < back.size(); at += 4000) {
    uint32_t got = 0;
    ASSERT_EQ(in.DataReceiveBytes(&back[at], 4000, &got), kDataPathDone);
    ASSERT_EQ(got, 4000u);
  }
  EXPECT_TRUE(back == bytes);
  EXPECT_EQ(in.bytesReceived(), bytes.size());
  char c;
  uint32_t got = 9;
  EXPECT_EQ(in.DataReceiveData(&c, 1, &got), kDataPathFailed);
  EXPECT_EQ(got, 0u);
  // The read side writes nothing.
  EXPECT_TRUE(in.DataSendBytes("xyz", 3));
  EXPECT_TRUE(in.DataSendFlush());
  EXPECT_TRUE(dir.read("stream.bin") == bytes) << dir.read("stream.bin").size() << " bytes in the file";
}

TEST(FilePath, FilesThatCannotBeOpened) {
  moxtest::TempDir dir;
  const std::string missing = dir.file("no/such/folder/out.bin");
  TakeLinkLog();
  CDataPathFILE out(nullptr);
  EXPECT_FALSE(out.DataOpenServer(missing.c_str()));
  EXPECT_EQ(TakeLinkLog(), "Failed to open \"" + missing + "\"\n");
  EXPECT_FALSE(out.DataSendBytes("x", 1) && out.DataSendFlush());
  CDataPathFILE in(nullptr);
  EXPECT_FALSE(in.DataOpenClient(missing.c_str()));
  EXPECT_EQ(TakeLinkLog(), "Failed to write data to FILE.\n");
}

// ---- TCP and UDP --------------------------------------------------------------------------------

class Sockets : public testing::Test {
 protected:
  void SetUp() override {
    moxtest::NamespaceLayout layout = perftest::PrivateLayout();
    PERFTEST_ENTER(layout);
    TakeLinkLog();
  }
  void TearDown() override {
    for (int fd : m_fds) close(fd);
  }

  int Track(int fd) {
    m_fds.push_back(fd);
    return fd;
  }

  // A listening socket of the test on an ephemeral loopback port.
  int Listen(uint16_t& port) {
    const int fd = Track(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
  }

  int Connect(uint16_t port) {
    const int fd = Track(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    return fd;
  }

  // Reads exactly n bytes (10 s at most).
  static std::string ReadExactly(int fd, size_t n) {
    std::string s;
    char buffer[4096];
    while (s.size() < n) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) break;
      const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - s.size()), 0);
      if (got <= 0) break;
      s.append(buffer, size_t(got));
    }
    return s;
  }

  // Receives exactly n bytes through the path's exact read (10 s at most).
  static std::string Receive(CDataPath& path, uint32_t n) {
    std::string s(n, '\0');
    for (int i = 0; i < 10000; ++i) {
      const uint32_t r = path.DataReceiveBytes(&s[0], n);
      if (r == kDataPathDone) return s;
      if (r == kDataPathFailed) break;
      usleep(1000);
    }
    return "<not received>";
  }

  // A connection of a test peer to a listener on 6520, as the listener hands it out; the log
  // is emptied.
  std::unique_ptr<CDataPath> Accepted(int& peer) {
    m_listener.reset(new CDataPathHerdSockets(nullptr));
    if (!m_listener->initialise(6520)) return nullptr;
    peer = Connect(6520);
    std::unique_ptr<CDataPath> link(m_listener->poll());
    TakeLinkLog();
    return link;
  }

  std::vector<int> m_fds;
  std::unique_ptr<CDataPathHerdSockets> m_listener;
};

TEST_F(Sockets, ListenerAnnouncesItselfAndHandsOutConnections) {
  CDataPathHerdSockets listener(nullptr);
  ASSERT_TRUE(listener.initialise(6520));
  EXPECT_EQ(TakeLinkLog(), std::string("This server is ") + perftest::kHostName + ":6520 (lo:127.0.0.1)...\n");

  // Nothing pending: null, silently.
  EXPECT_EQ(listener.poll(), nullptr);
  EXPECT_EQ(TakeLinkLog(), "");

  const int peer = Connect(6520);
  std::unique_ptr<CDataPath> link(listener.poll());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(TakeLinkLog(), "\nAccepted 127.0.0.1... ");
  EXPECT_TRUE(link->DataOpenServerTryAccept());

  // Both directions; the path's stream crosses its write cache.
  const std::string down = Pattern(50000);
  ASSERT_TRUE(link->DataSendBytes(down.data(), uint32_t(down.size())));
  ASSERT_TRUE(link->DataSendFlush());
  EXPECT_TRUE(ReadExactly(peer, down.size()) == down);
  EXPECT_EQ(link->bytesSent(), down.size());
  const std::string up = Pattern(3000);
  ASSERT_EQ(send(peer, up.data(), up.size(), 0), ssize_t(up.size()));
  EXPECT_TRUE(Receive(*link, uint32_t(up.size())) == up);

  // Nothing more: pending, not failed.
  char c;
  uint32_t got = 9;
  EXPECT_EQ(link->DataReceiveData(&c, 1, &got), kDataPathPending);
  EXPECT_EQ(got, 0u);

  // The peer goes: the next read fails and says so.
  close(peer);
  m_fds.erase(std::find(m_fds.begin(), m_fds.end(), peer));
  for (int i = 0; i < 1000 && link->DataReceiveData(&c, 1, &got) == kDataPathPending; ++i) usleep(1000);
  EXPECT_EQ(link->DataReceiveData(&c, 1, &got), kDataPathFailed);
  EXPECT_NE(TakeLinkLog().find("\nConnection closed.\n"), std::string::npos);
  listener.shutdown();
}

TEST_F(Sockets, PortsOutsideSixteenBitsUseTheLowBits) {
  CDataPathHerdSockets listener(nullptr);
  ASSERT_TRUE(listener.initialise(71056));
  EXPECT_EQ(TakeLinkLog(), std::string("This server is ") + perftest::kHostName + ":5520 (lo:127.0.0.1)...\n");
  Connect(5520);
  std::unique_ptr<CDataPath> link(listener.poll());
  EXPECT_NE(link, nullptr);
}

TEST_F(Sockets, SecondListenerOnAPortHeldByAnotherProcessFailsAtBind) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    CDataPathHerdSockets first(nullptr);
    const char ok = first.initialise(6520) ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  TakeLinkLog();
  CDataPathHerdSockets second(nullptr);
  EXPECT_FALSE(second.initialise(6520));
  const std::string log = TakeLinkLog();
  EXPECT_NE(log.find(")...\nError at bind(): Address already in use\n"), std::string::npos) << log;
  EXPECT_EQ(second.poll(), nullptr);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(Sockets, ClientRoleConnectsToAPeerAndIsRefusedWithoutOne) {
  uint16_t port = 0;
  const int server = Listen(port);
  CDataPathSockets link(nullptr, 0);
  ASSERT_TRUE(link.DataOpenClient("127.0.0.1", port));
  uint32_t state = kDataPathPending;
  for (int i = 0; i < 10000 && state == kDataPathPending; ++i) {
    state = link.DataOpenClientTryAccept();
    if (state == kDataPathPending) usleep(1000);
  }
  ASSERT_EQ(state, kDataPathDone);
  EXPECT_EQ(TakeLinkLog().find("(127.0.0.1)...\n"), 0u);
  const int peer = Track(accept(server, nullptr, nullptr));
  ASSERT_GE(peer, 0);
  const std::string bytes = Pattern(20000);
  ASSERT_TRUE(link.DataSendBytes(bytes.data(), uint32_t(bytes.size())));
  ASSERT_TRUE(link.DataSendFlush());
  EXPECT_TRUE(ReadExactly(peer, bytes.size()) == bytes);
  ASSERT_EQ(send(peer, "hello", 5, 0), 5);
  EXPECT_EQ(Receive(link, 5), "hello");

  // Nobody listens on the port any more: each refused attempt is dropped and made again, and
  // none of them counts as connected.
  close(server);
  m_fds.erase(std::find(m_fds.begin(), m_fds.end(), server));
  CDataPathSockets refused(nullptr, 0);
  ASSERT_TRUE(refused.DataOpenClient("127.0.0.1", port));
  TakeLinkLog();
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(refused.DataOpenClientTryAccept(), kDataPathPending);
    usleep(500);
  }
  const std::string log = TakeLinkLog();
  EXPECT_EQ(log.find("connection made."), std::string::npos);
  EXPECT_NE(log.find("(127.0.0.1)...\n"), log.rfind("(127.0.0.1)...\n")) << "attempts are made again";
}

TEST_F(Sockets, PeerThatStopsReadingFailsTheSendInsteadOfHoldingTheServer) {
  int peer = -1;
  std::unique_ptr<CDataPath> link = Accepted(peer);
  ASSERT_NE(link, nullptr);
  // Far more than both socket buffers hold; the peer reads none of it.
  const std::string chunk = Pattern(1 << 20);
  bool sent = true;
  for (int i = 0; i < 64 && sent; ++i)
    sent = link->DataSendBytes(chunk.data(), uint32_t(chunk.size())) && link->DataSendFlush();
  EXPECT_FALSE(sent);
  EXPECT_NE(TakeLinkLog().find("Error at send(): the peer took no data for 2000 ms\n"), std::string::npos);
  // The peer is still there, and what it got is a prefix of the stream.
  EXPECT_TRUE(ReadExactly(peer, 4096) == chunk.substr(0, 4096));
}

TEST_F(Sockets, ClosingAConnectionEndsItsSideAndDoesNotWaitForeverForThePeer) {
  int peer = -1;
  std::unique_ptr<CDataPath> link = Accepted(peer);
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(link->DataSendBytes("bye", 3) && link->DataSendFlush());
  // The peer keeps its side open and silent: deleting the link returns all the same.
  link.reset();
  EXPECT_EQ(ReadExactly(peer, 3), "bye");
  char c;
  EXPECT_EQ(recv(peer, &c, 1, 0), 0);  // the server's side is closed
}

TEST_F(Sockets, PresencePacketReachesTheBroadcastPort) {
  const int receiver = Track(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(6522);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  SUdpBroadcaster broadcaster;
  ASSERT_TRUE(broadcaster.BroadcastOpen());
  const std::string packet = "presence of perfhost";
  broadcaster.BroadcastSend(packet.data(), uint32_t(packet.size()));
  EXPECT_EQ(TakeLinkLog(), "");
  pollfd p{receiver, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  char buffer[256];
  const ssize_t got = recv(receiver, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, size_t(got > 0 ? got : 0)), packet);

  // A packet the network refuses is reported and the sender goes on.
  const std::string huge(70000, 'x');
  broadcaster.BroadcastSend(huge.data(), uint32_t(huge.size()));
  EXPECT_EQ(TakeLinkLog(), "\nsend error: Message too long\n");
  broadcaster.BroadcastSend(packet.data(), uint32_t(packet.size()));
  EXPECT_EQ(TakeLinkLog(), "");
  broadcaster.BroadcastClose();
  EXPECT_EQ(broadcaster.socket, nullptr);
}

}  // namespace
