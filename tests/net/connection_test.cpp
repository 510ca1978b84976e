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

// The two sides' keys after an exchange of the test's own.
SealState KeysOf(Side side) {
  CpaceKey isk{};
  isk.fill(42);
  return KeysFor(side, isk);
}

// A frame as the wire carries it.
std::string Framed(const Payload& payload) {
  std::string frame{static_cast<char>(payload.size() >> 8), static_cast<char>(payload.size())};
  frame.append(payload.begin(), payload.end());
  return frame;
}

// A sealed link over one end of a socket pair; the test is the rival at the other end, sealing
// and opening with the rival's keys, or writing raw bytes.
struct LinkPair {
  explicit LinkPair(const LinkLimits& limits = {}) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    link = OpenLink(Descriptor(fds[0]), limits);
    SealLink(link, OpenChannel(KeysOf(Side::kHost)));
    rival = OpenChannel(KeysOf(Side::kJoiner));
    peer = fds[1];
  }
  ~LinkPair() {
    if (peer >= 0) close(peer);
  }
  void Write(const std::string& bytes) const {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The rival's records, one for each line given (lines end with a line feed).
  std::string Sealed(const std::string& lines, RecordType type = RecordType::kLine) {
    std::string frames;
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = lines.find('\n', at);
      frames += Framed(*SealOnChannel(rival, type, lines.substr(at, end - at)));
      at = end + 1;
    }
    return frames;
  }
  void WriteLines(const std::string& lines) { Write(Sealed(lines)); }
  // What the link sent, opened: its lines, each with a line feed.
  std::string Read() {
    char buffer[4096];
    const ssize_t count = read(peer, buffer, sizeof buffer);
    std::string bytes = count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : "";
    raw = bytes;
    std::string lines;
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
      const std::size_t size =
          static_cast<std::uint8_t>(bytes[at]) << 8 | static_cast<std::uint8_t>(bytes[at + 1]);
      const Payload payload(bytes.begin() + static_cast<long>(at) + 2,
                            bytes.begin() + static_cast<long>(at + 2 + size));
      for (const OpenedRecord& record : OpenOnChannel(rival, payload).records) {
        lines += record.line + "\n";
      }
      at += 2 + size;
    }
    return lines;
  }
  Link link;
  Channel rival;
  int peer = -1;
  std::string raw;  // the bytes Read() read last
};

TEST(Connection, WholeMessagesReachTheInboxAndKeepAlivesDoNot) {
  LinkPair pair;
  const std::string frames = pair.Sealed("1 SHOT A1\nPING 7\n2 HIT\n");
  pair.Write(frames.substr(0, 5));  // a frame in part
  ServiceLink(pair.link);
  EXPECT_TRUE(pair.link.inbox.empty());
  pair.Write(frames.substr(5));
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

// Nothing on the wire is in the clear, and what is sent is kept until the rival has read it.
TEST(Connection, RecordsAreSealedAndKeptUntilRead) {
  LinkPair pair;
  Message shot = ShotMessage(3, 7);
  shot.sequence = 5;
  ASSERT_TRUE(SendMessage(pair.link, shot));
  EXPECT_EQ(pair.Read(), "5 SHOT C7\n");
  EXPECT_EQ(pair.raw.find("SHOT"), std::string::npos);
  EXPECT_EQ(pair.link.channel.unread.size(), 1u);
  pair.WriteLines("1 WATER\n");  // its record says it has read ours
  ServiceLink(pair.link);
  EXPECT_TRUE(pair.link.channel.unread.empty());
}

// What others put on the path: a replay is dropped, a forgery or a reordered stream breaks the
// connection (to be resumed), never the match; a truncated stream waits for the rest.
TEST(Connection, AReplayIsDroppedAndAForgeryBreaksTheConnection) {
  {
    LinkPair pair;
    const std::string first = pair.Sealed("1 HIT\n");
    pair.Write(first + first);  // the same record twice
    ServiceLink(pair.link);
    EXPECT_EQ(pair.link.fault, LinkFault::kNone);
    EXPECT_EQ(pair.link.inbox.size(), 1u);
  }
  {
    LinkPair pair;
    std::string forged = pair.Sealed("1 HIT\n");
    forged.back() ^= 1;
    pair.Write(forged);
    ServiceLink(pair.link);
    EXPECT_EQ(pair.link.fault, LinkFault::kReset);
    EXPECT_TRUE(LinkDropped(pair.link.fault));
    EXPECT_TRUE(pair.link.inbox.empty());
  }
  {
    LinkPair pair;
    const std::string first = pair.Sealed("1 HIT\n");
    const std::string second = pair.Sealed("2 WATER\n");
    pair.Write(second + first);  // out of order: held, then handed on in order
    ServiceLink(pair.link);
    ASSERT_EQ(pair.link.inbox.size(), 2u);
    EXPECT_EQ(TakeMessage(pair.link)->kind, MessageKind::kHit);
  }
  {
    LinkPair pair;
    const std::string frames = pair.Sealed("1 HIT\n");
    pair.Write(frames.substr(0, frames.size() - 1));
    close(pair.peer);
    pair.peer = -1;
    ServiceLink(pair.link);
    EXPECT_EQ(pair.link.fault, LinkFault::kClosed);
    EXPECT_TRUE(pair.link.inbox.empty());
  }
  {
    // The rival's word that it gives the connection up: a drop, to be resumed.
    LinkPair pair;
    pair.Write(Framed(ReconnectNotice(pair.rival.keys)));
    ServiceLink(pair.link);
    EXPECT_EQ(pair.link.fault, LinkFault::kReset);
  }
}

TEST(Connection, ABrokenRuleOrAClosedLinkIsAFault) {
  struct Case {
    std::string lines;  // sealed by the rival
    std::string raw;    // then written as they are
    bool closePeer;
    LinkFault fault;
    std::size_t inbox;  // messages read before the fault, still to be taken
  };
  const Case cases[] = {
      {"", "", true, LinkFault::kClosed, 0},
      {"1 AGAIN NO\n2 BYE\n", "", true, LinkFault::kClosed, 2},
      {"", std::string(300, 'x'), false, LinkFault::kOverlong, 0},
      {"1 HIT\n", std::string("\0\0", 2), false, LinkFault::kOverlong, 1},
      {"1 HIT\nhello\n", "", false, LinkFault::kMalformed, 1},
      {"1 HIT\n2 HIT\n3 HIT\n4 HIT\n5 HIT\n6 HIT\n7 HIT\n8 HIT\n9 HIT\n", "", false,
       LinkFault::kFlooded, 8},
  };
  for (const Case& c : cases) {
    LinkPair pair;
    pair.Write(pair.Sealed(c.lines) + c.raw);
    if (c.closePeer) {
      close(pair.peer);
      pair.peer = -1;
    }
    ServiceLink(pair.link);
    EXPECT_EQ(pair.link.fault, c.fault) << c.lines;
    EXPECT_EQ(pair.link.inbox.size(), c.inbox) << c.lines;
    EXPECT_FALSE(SendMessage(pair.link, OfKind(MessageKind::kPing)));
    // A rival that broke a rule, and is still there, is told BYE as the link closes.
    CloseLink(pair.link, 9);
    if (!c.closePeer) {
      EXPECT_EQ(pair.Read(), "9 BYE\n") << c.lines;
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

// Makes the link's last sending and hearing `ms` older, as if that much time had passed with
// nothing on the wire: the limits are judged on those two moments alone, so no test sleeps on a
// clock that a loaded machine would overrun.
void Age(Link& link, long ms) {
  link.lastSentMs -= ms;
  link.lastHeardMs -= ms;
}

TEST(Connection, KeepAlivesGoOutAndSilenceIsGivenUp) {
  LinkLimits limits;
  limits.keepAliveMs = 20;
  limits.silenceMs = 60;
  LinkPair pair(limits);
  Age(pair.link, 30);
  ServiceLink(pair.link);
  EXPECT_EQ(pair.Read(), "PING 0\n");
  EXPECT_EQ(pair.link.fault, LinkFault::kNone);
  EXPECT_LE(MillisecondsToNextDuty(pair.link), 20);
  pair.WriteLines("PING 0\n");  // the rival's keep-alive puts the limit off
  Age(pair.link, 40);            // 70 ms since the link opened, past the silence limit
  ServiceLink(pair.link);
  EXPECT_EQ(pair.link.fault, LinkFault::kNone);
  Age(pair.link, 70);
  ServiceLink(pair.link);
  EXPECT_EQ(pair.link.fault, LinkFault::kSilent);
}

TEST(Connection, ARivalThatNeverStopsSendingIsReadABitAtATimeAndCountsAsFlooding) {
  LinkPair pair;
  std::string pings;
  for (int i = 0; i < 200; ++i) pings += "PING 0\n";
  pair.WriteLines(pings);
  ServiceLink(pair.link);  // returns with bytes still waiting: the keyboard is heard meanwhile
  EXPECT_EQ(pair.link.fault, LinkFault::kFlooded);
  pollfd in{pair.link.fd.Get(), POLLIN, 0};
  EXPECT_EQ(poll(&in, 1, 0), 1);
  // The keep-alives of a link that stalled for a while, all at once, are no flood.
  LinkPair stalled;
  stalled.WriteLines("PING 0\nPING 0\nPING 0\nPING 0\nPING 0\nPING 0\n");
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
