// The socket routes against peers written here, on loopback of the test's own namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "trace/links/DataRouteSockets.h"

namespace {

// Drives the socket routes from the far end with raw sockets, in one thread: a test plays the
// client against a listening herd, or listens itself for a route that connects out. Answers from a
// route are awaited in counted loops, so one that keeps saying kRouteNothing ends in a failed
// expectation. The TCP cases share one port, so each has to give it up before the next can listen.
// The broadcast case uses its own port and checks both what the receiver reports and the raw
// datagram.
constexpr uint16_t kPort = 40123;

// A plain blocking IPv4 listener of the test on loopback.
int listenOn(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  // The cases reuse one port in quick succession, so bind must tolerate connections of an earlier
  // case that are still in TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int connectTo(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the handshake as soon as the listener has room in its backlog, so this
  // returns before anyone accepts. That is what lets one thread connect first and poll the herd
  // afterwards.
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The listener's route for one test connection.
std::unique_ptr<CDataRouteSockets> acceptOne(CDataRouteHerdSockets& herd, int* peer) {
  *peer = connectTo(kPort);
  // Stays null if 100 polls yield nothing, which is also the outcome when the connect failed and
  // *peer is -1. The caller owns the peer descriptor and closes it.
  std::unique_ptr<CDataRouteSockets> route;
  for (int i = 0; i < 100 && !route; ++i) route.reset(herd.poll());
  return route;
}

// Despite the name this is a single successful receive: it repeats only while the route has
// nothing, and hands back the first other answer, be it data, closed or failed.
int receiveAll(CDataRouteSockets& route, char* buffer, uint32_t size, uint32_t* got) {
  int r = kRouteNothing;
  for (int i = 0; i < 100 && r == kRouteNothing; ++i) r = route.DataReceiveData(buffer, size, got);
  return r;
}

TEST(Routes, ListenerHandsOutConnectionsAndSeesClosedPeers) {
  CDataRouteHerdSockets herd;
  ASSERT_TRUE(herd.initialise(kPort));
  EXPECT_EQ(herd.poll(), nullptr) << "no connection is pending";

  int peer = -1;
  std::unique_ptr<CDataRouteSockets> route = acceptOne(herd, &peer);
  ASSERT_TRUE(route);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(route->ClientConnected());

  // Both directions, directly.
  ASSERT_TRUE(route->DataSendData("abc", 3));
  char in[8] = {};
  ASSERT_EQ(recv(peer, in, sizeof in, 0), 3);
  EXPECT_EQ(std::string(in, 3), "abc");
  ASSERT_EQ(send(peer, "wxyz", 4, 0), 4);
  char buffer[16];
  uint32_t got = 0;
  ASSERT_EQ(receiveAll(*route, buffer, sizeof buffer, &got), kRouteData);
  // The received bytes carry no terminator, so the string is built from the count.
  EXPECT_EQ(std::string(buffer, got), "wxyz");
  // The counters are seen from the route: "abc" went out (3), "wxyz" came in (4).
  EXPECT_EQ(route->bytesSent(), 3u);
  EXPECT_EQ(route->bytesReceived(), 4u);

  close(peer);
  EXPECT_EQ(receiveAll(*route, buffer, sizeof buffer, &got), kRouteClosed);
  // The count was 4 after the previous receive, so a zero here shows that a closed peer resets it.
  EXPECT_EQ(got, 0u);

  herd.shutdown();
  EXPECT_EQ(herd.poll(), nullptr) << "a shut listener hands out nothing";
  // The accepted route is still alive at this point, so the port must be free to listen on again
  // even with a connection of the old listener around.
  CDataRouteHerdSockets second;
  EXPECT_TRUE(second.initialise(kPort)) << "shutdown gives the port back";
  second.shutdown();
}

TEST(Routes, ListenerRefusesATakenPort) {
  CDataRouteHerdSockets first, second;
  ASSERT_TRUE(first.initialise(kPort));
  EXPECT_FALSE(second.initialise(kPort));
  // A herd whose initialise failed must still accept a poll and answer null.
  EXPECT_EQ(second.poll(), nullptr);
  first.shutdown();
}

TEST(Routes, SendFailsWhenThePeerStopsReading) {
  CDataRouteHerdSockets herd;
  ASSERT_TRUE(herd.initialise(kPort));
  int peer = -1;
  std::unique_ptr<CDataRouteSockets> route = acceptOne(herd, &peer);
  ASSERT_TRUE(route);
  // 65536 bytes a block; 4096 blocks make 256 MiB, meant to be far more than the socket buffers
  // hold, so the loop ends by a failed send and not by its bound.
  const std::string block(1 << 16, 'x');
  bool failed = false;
  // The socket buffers fill; then the route waits its 200 ms and gives up.
  for (int i = 0; i < 4096 && !failed; ++i) failed = !route->DataSendData(block.data(), block.size());
  EXPECT_TRUE(failed);
  close(peer);
  route.reset();
  herd.shutdown();
}

TEST(Routes, ClientConnectionAndCaches) {
  const int listener = listenOn(kPort);
  ASSERT_GE(listener, 0);
  CDataRouteSockets client;
  ASSERT_TRUE(client.DataOpenClient("127.0.0.1", kPort));
  int state = kRouteNothing;
  // 200 tries with 5 ms between them give the connection about a second.
  for (int i = 0; i < 200 && state == kRouteNothing; ++i) {
    state = client.DataOpenClientTryAccept();
    if (state == kRouteNothing) usleep(5000);
  }
  ASSERT_EQ(state, kRouteData);
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  // Cached sends: more than one cache-full, split unevenly, delivered in order and whole.
  std::string sent;
  // The repeating alphabet makes lost or swapped pieces visible: the second send starts at index
  // 3000, which is 'k' (3000 % 26 = 10).
  for (int i = 0; i < 10000; ++i) sent += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(client.DataSendBytes(sent.data(), 3000, false));
  // After this call nothing may remain in the cache, since the loop below only reads and would
  // block waiting for the rest.
  ASSERT_TRUE(client.DataSendBytes(sent.data() + 3000, 7000, true));
  std::string arrived;
  char buffer[4096];
  while (arrived.size() < sent.size()) {
    // TCP keeps no message borders, so one recv may return any part of the 10000 bytes and the
    // pieces are joined until the size is reached.
    const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    arrived.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(arrived, sent);

  // Cached receives: a request for more than is held answers "nothing" and delivers nothing
  // (without a count); with a count, what is held is delivered.
  char out[8192] = {};
  EXPECT_EQ(client.DataReceiveBytes(out, 5000, nullptr), kRouteFailed) << "larger than the cache";
  ASSERT_EQ(send(peer, "12345678", 8, 0), 8);
  pollfd p{peer, POLLOUT, 0};
  poll(&p, 1, 100);
  int r = kRouteNothing;
  // Takes 3 of the 8 bytes and leaves "45678" held for the next two requests.
  for (int i = 0; i < 50 && r == kRouteNothing; ++i) r = client.DataReceiveBytes(out, 3, nullptr);
  ASSERT_EQ(r, kRouteData);
  EXPECT_EQ(std::string(out, 3), "123");
  EXPECT_EQ(client.DataReceiveBytes(out, 10, nullptr), kRouteNothing) << "5 held, 10 asked";
  uint32_t got = 0;
  ASSERT_EQ(client.DataReceiveBytes(out, 10, &got), kRouteData);
  // All five bytes are still there, so the refused request for 10 consumed none of them.
  EXPECT_EQ(std::string(out, got), "45678");

  close(peer);
  close(listener);
}

TEST(Routes, ClientConnectionToNoListenerFails) {
  CDataRouteSockets client;
  // The result is not checked, because a refusal may show here or only in a later attempt.
  client.DataOpenClient("127.0.0.1", kPort);
  int state = kRouteNothing;
  for (int i = 0; i < 200 && state == kRouteNothing; ++i) {
    state = client.DataOpenClientTryAccept();
    if (state == kRouteNothing) usleep(5000);
  }
  // Refused at once, or found failed by the next attempt's check.
  EXPECT_NE(state, kRouteData);
}

TEST(Routes, BroadcastArrivesAsFiveBytes) {
  CDataRouteSocketsBroadcastClient receiver;
  // The receiver comes first: a datagram sent before its socket is bound would be lost.
  ASSERT_TRUE(receiver.initialise());
  CDataRouteSocketsBroadcastServer sender;
  ASSERT_TRUE(sender.initialise());
  char buffer[64];
  char full[32];
  EXPECT_FALSE(receiver.poll(buffer, sizeof buffer, full, sizeof full)) << "nothing sent yet";
  sender.broadcast();
  bool got = false;
  for (int i = 0; i < 100 && !got; ++i) got = receiver.poll(buffer, sizeof buffer, full, sizeof full);
  ASSERT_TRUE(got);
  // The comparison needs a terminated string, so poll has to add the terminator that the datagram
  // lacks.
  EXPECT_STREQ(buffer, "hello");
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, full, &parsed), 1) << full;

  // A short address buffer gets the address cut and terminated.
  sender.broadcast();
  char address[5];
  got = false;
  for (int i = 0; i < 100 && !got; ++i) got = receiver.poll(buffer, sizeof buffer, address, sizeof address);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(address), std::string(full).substr(0, 4));
  // Frees the broadcast port, which the raw socket below binds for itself.
  receiver.shutdown();

  // The datagram is exactly five bytes, without terminator (its real length, not a cut one).
  const int raw = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kBroadcastPort);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(raw, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  sender.broadcast();
  pollfd p{raw, POLLIN, 0};
  // Waits at most 2 s, so a lost datagram fails the test instead of blocking the recv.
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  char datagram[64];
  EXPECT_EQ(recv(raw, datagram, sizeof datagram, MSG_TRUNC), 5);
  EXPECT_EQ(std::string(datagram, 5), "hello");
  close(raw);
  sender.shutdown();
}

}  // namespace
