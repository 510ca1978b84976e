#include "net/connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/support/fake_rival.h"

namespace {

// A link over one end of a socket pair; the test writes and reads the other end raw.
struct LinkPair {
  explicit LinkPair(const LinkLimits& limits = {}) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    link = OpenLink(Descriptor(fds[0]), limits);
    peer = fds[1];
  }
  ~LinkPair() {
    if (peer >= 0) close(peer);
  }
  void Write(const std::string& bytes) const {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Read() const {
    char buffer[512];
    const ssize_t count = read(peer, buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
  }
  Link link;
  int peer = -1;
};

TEST(Connection, WholeMessagesReachTheInboxAndKeepAlivesDoNot) {
  LinkPair pair;
  pair.Write("1 SHOT A");
  ServiceLink(pair.link);
  EXPECT_TRUE(pair.link.inbox.empty());
  pair.Write("1\nPING 7\n2 HIT\n");
  ServiceLink(pair.link);
  EXPECT_EQ(pair.link.fault, LinkFault::kNone);
  ASSERT_EQ(pair.link.inbox.size(), 2u);
  EXPECT_EQ(TakeMessage(pair.link)->kind, MessageKind::kShot);
  EXPECT_EQ(TakeMessage(pair.link)->kind, MessageKind::kHit);
  EXPECT_FALSE(TakeMessage(pair.link));
  EXPECT_EQ(pair.link.rivalAcknowledged, 7u);  // what the keep-alive acknowledged is kept
  Message shot = ShotMessage(3, 7);
  shot.sequence = 5;
  ASSERT_TRUE(SendMessage(pair.link, shot));
  EXPECT_EQ(pair.Read(), "5 SHOT C7\n");
}

TEST(Connection, ABrokenRuleOrAClosedLinkIsAFault) {
  struct Case {
    std::string bytes;
    bool closePeer;
    LinkFault fault;
    std::size_t inbox;  // messages read before the fault, still to be taken
  };
  const Case cases[] = {
      {"", true, LinkFault::kClosed, 0},
      {"1 AGAIN NO\n2 BYE\n", true, LinkFault::kClosed, 2},
      {std::string(300, 'x'), false, LinkFault::kOverlong, 0},
      {"1 HIT\n" + std::string(256, 'x') + "\n", false, LinkFault::kOverlong, 1},
      {"1 HIT\nhello\n", false, LinkFault::kMalformed, 1},
      {"1 HIT\r\n", false, LinkFault::kMalformed, 0},
      {std::string("PING 0\n\0\n", 9), false, LinkFault::kMalformed, 0},
      {"1 HIT\n2 HIT\n3 HIT\n4 HIT\n5 HIT\n6 HIT\n7 HIT\n8 HIT\n9 HIT\n", false,
       LinkFault::kFlooded, 8},
  };
  for (const Case& c : cases) {
    LinkPair pair;
    if (!c.bytes.empty()) pair.Write(c.bytes);
    if (c.closePeer) {
      close(pair.peer);
      pair.peer = -1;
    }
    ServiceLink(pair.link);
    EXPECT_EQ(pair.link.fault, c.fault) << c.bytes;
    EXPECT_EQ(pair.link.inbox.size(), c.inbox) << c.bytes;
    EXPECT_FALSE(SendMessage(pair.link, OfKind(MessageKind::kPing)));
    // A rival that broke a rule, and is still there, is told BYE as the link closes.
    CloseLink(pair.link, 9);
    if (!c.closePeer) {
      EXPECT_EQ(pair.Read(), "9 BYE\n") << c.bytes;
    }
  }
}

TEST(Connection, ASendToARivalWhoseEndIsShutSaysTheRivalIsGone) {
  LinkPair pair;
  close(pair.peer);
  pair.peer = -1;
  EXPECT_FALSE(SendMessage(pair.link, ShotMessage(1, 1)));  // before its closing is read
  EXPECT_EQ(pair.link.fault, LinkFault::kClosed);
  EXPECT_FALSE(LinkDropped(pair.link.fault));
}

// A reset on the way (no orderly closing before it) is the network's doing: the link dropped.
TEST(Connection, AResetIsADropAndNotTheRivalGone) {
  const Descriptor listener(ListenOnPort(0));
  ConnectAttempt attempt = ConnectToLoopback(LocalPort(listener.Get()));
  ASSERT_EQ(attempt.status, ConnectStatus::kConnected);
  Link link = OpenLink(std::move(attempt.fd));
  const int peer = AcceptConnection(listener.Get());
  ASSERT_GE(peer, 0);
  const linger abort{1, 0};
  ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
  close(peer);  // with a zero linger: a reset in place of the closing
  pollfd in{link.fd.Get(), POLLIN, 0};
  poll(&in, 1, 2000);
  ServiceLink(link);
  EXPECT_EQ(link.fault, LinkFault::kReset);
  EXPECT_TRUE(LinkDropped(link.fault));
}

TEST(Connection, KeepAlivesGoOutAndSilenceIsGivenUp) {
  LinkLimits limits;
  limits.keepAliveMs = 20;
  limits.silenceMs = 60;
  LinkPair pair(limits);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ServiceLink(pair.link);
  EXPECT_EQ(pair.Read(), "PING 0\n");
  EXPECT_EQ(pair.link.fault, LinkFault::kNone);
  EXPECT_LE(MillisecondsToNextDuty(pair.link), 20);
  pair.Write("PING 0\n");  // the rival's keep-alive puts the limit off
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ServiceLink(pair.link);
  EXPECT_EQ(pair.link.fault, LinkFault::kNone);
  std::this_thread::sleep_for(std::chrono::milliseconds(70));
  ServiceLink(pair.link);
  EXPECT_EQ(pair.link.fault, LinkFault::kSilent);
}

TEST(Connection, ARivalThatNeverStopsSendingIsReadABitAtATimeAndCountsAsFlooding) {
  LinkPair pair;
  std::string pings;
  for (int i = 0; i < 4000; ++i) pings += "PING 0\n";
  pair.Write(pings);
  ServiceLink(pair.link);  // returns with bytes still waiting: the keyboard is heard meanwhile
  EXPECT_EQ(pair.link.fault, LinkFault::kFlooded);
  pollfd in{pair.link.fd.Get(), POLLIN, 0};
  EXPECT_EQ(poll(&in, 1, 0), 1);
  // The keep-alives of a link that stalled for a while, all at once, are no flood.
  LinkPair stalled;
  stalled.Write("PING 0\nPING 0\nPING 0\nPING 0\nPING 0\nPING 0\n");
  ServiceLink(stalled.link);
  EXPECT_EQ(stalled.link.fault, LinkFault::kNone);
}

// Waits for a connection in progress to end, one address after another.
ConnectStatus WaitForOutcome(ConnectAttempt attempt, int& fd) {
  while (attempt.status == ConnectStatus::kInProgress) {
    pollfd out{attempt.fd.Get(), POLLOUT, 0};
    FinishConnect(attempt, poll(&out, 1, 2000) <= 0);
  }
  fd = attempt.fd.Release();
  return attempt.status;
}

// Connects to a loopback port and waits for the outcome.
ConnectStatus ConnectAndWait(const std::string& host, std::uint16_t port, int& fd) {
  return WaitForOutcome(StartConnectByName(host, port), fd);
}

PeerAddress Loopback(std::uint16_t port) {
  PeerAddress peer;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::memcpy(&peer.address, &address, sizeof address);
  peer.length = sizeof address;
  return peer;
}

TEST(Connection, TheHostTakesIPv4AndIPv6OnOnePortAndAClosedPortRefuses) {
  const int listener = ListenOnPort(0);
  ASSERT_GE(listener, 0);
  const std::uint16_t port = LocalPort(listener);
  ASSERT_NE(port, 0);
  for (const char* host : {"127.0.0.1", "::1", "localhost"}) {
    int fd = -1;
    ASSERT_EQ(ConnectAndWait(host, port, fd), ConnectStatus::kConnected) << host;
    pollfd in{listener, POLLIN, 0};
    poll(&in, 1, 2000);
    const int accepted = AcceptConnection(listener);
    EXPECT_GE(accepted, 0) << host;
    close(accepted);
    close(fd);
  }
  EXPECT_EQ(AcceptConnection(listener), -1);  // none waits
  close(listener);
  int fd = -1;
  EXPECT_EQ(ConnectAndWait("127.0.0.1", port, fd), ConnectStatus::kRefused);
  EXPECT_EQ(StartConnectByName("no-such-host.invalid", port).status, ConnectStatus::kNoSuchHost);
}

TEST(Connection, EachAddressOfANameIsTriedInTurnAndARefusalIsTheAnswerWhenAllFail) {
  const int listener = ListenOnPort(0);
  ASSERT_GE(listener, 0);
  const std::uint16_t open = LocalPort(listener);
  const int spare = ListenOnPort(0);  // a port known to be free once closed
  const std::uint16_t closed = LocalPort(spare);
  close(spare);
  int fd = -1;
  EXPECT_EQ(WaitForOutcome(StartConnectTo({Loopback(closed), Loopback(open)}), fd),
            ConnectStatus::kConnected);
  close(fd);
  EXPECT_EQ(WaitForOutcome(StartConnectTo({Loopback(closed), Loopback(closed)}), fd),
            ConnectStatus::kRefused);
  EXPECT_EQ(fd, -1);
  // An address whose time is up gives way to the next; the time-out is kept as the answer only
  // when nothing says more.
  ConnectAttempt attempt = StartConnectTo({Loopback(open), Loopback(closed)});
  if (attempt.status == ConnectStatus::kInProgress) {
    FinishConnect(attempt, true);
    EXPECT_EQ(WaitForOutcome(std::move(attempt), fd), ConnectStatus::kRefused);
  }  // otherwise this system connected on the spot: there was no time to run out
  EXPECT_EQ(StartConnectTo({}).status, ConnectStatus::kFailed);
  close(listener);
}

TEST(Connection, ANameLookedUpOnItsOwnThreadConnectsOrSaysWhyNot) {
  const int listener = ListenOnPort(0);
  ASSERT_GE(listener, 0);
  const std::uint16_t port = LocalPort(listener);
  const auto lookUp = [](const std::string& host, std::uint16_t onPort) {
    Lookup lookup = StartLookup(host, onPort);
    pollfd answered{LookupFd(lookup), POLLIN, 0};
    EXPECT_EQ(poll(&answered, 1, 5000), 1) << host;
    return FinishLookup(lookup);
  };
  int fd = -1;
  EXPECT_EQ(WaitForOutcome(lookUp("localhost", port), fd), ConnectStatus::kConnected);
  close(fd);
  EXPECT_EQ(lookUp("no-such-host.invalid", port).status, ConnectStatus::kNoSuchHost);
  // Given up at once, the lookup's thread still finishes on its own.
  for (int i = 0; i < 8; ++i) {
    Lookup abandoned = StartLookup("localhost", port);
    AbandonLookup(abandoned);
    EXPECT_EQ(LookupFd(abandoned), -1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  close(listener);
}

}  // namespace
