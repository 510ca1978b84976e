#include "tests/support/fake_rival.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "net/fair_play.h"
#include "rules/placement.h"

namespace {

// Waits for the next message; nothing when the link fails or the wait passes its limit.
std::optional<Message> Next(Link& link) {
  for (;;) {
    ServiceLink(link);
    if (std::optional<Message> message = TakeMessage(link)) return message;
    if (link.fault != LinkFault::kNone) return std::nullopt;
    pollfd in{link.fd, POLLIN, 0};
    poll(&in, 1, std::max(1, MillisecondsToNextDuty(link)));
  }
}

std::optional<Message> NextOf(Link& link, MessageKind kind) {
  std::optional<Message> message = Next(link);
  if (message && message->kind != kind) return std::nullopt;
  return message;
}

// Sits on the link without a word until the other side gives up on it.
std::string StaySilent(Link& link) {
  char buffer[512];
  for (;;) {
    pollfd in{link.fd, POLLIN, 0};
    poll(&in, 1, 1000);
    if (read(link.fd, buffer, sizeof buffer) == 0) return "given up";
  }
}

// Keeps the link alive for a while without a move, as a slow player's program does.
void Think(Link& link, int milliseconds) {
  const long end = MonotonicMs() + milliseconds;
  for (long now = MonotonicMs(); now < end && link.fault == LinkFault::kNone; now = MonotonicMs()) {
    pollfd in{link.fd, POLLIN, 0};
    poll(&in, 1, static_cast<int>(std::min<long>(end - now, MillisecondsToNextDuty(link) + 1)));
    ServiceLink(link);
  }
}

void Raw(Link& link, const std::string& bytes) {
  if (write(link.fd, bytes.data(), bytes.size()) < 0) link.fault = LinkFault::kSendFailed;
}

// The cells it fires at, in order: every cell, row by row.
std::pair<int, int> ShotNumber(int n) { return {n / kBoardSize + 1, n % kBoardSize + 1}; }

}  // namespace

const char* const kFakeRivalShips[kFleetCells] = {"A1", "A2", "A3", "A4", "A6", "B6", "C6",
                                                  "A8", "A9", "A10", "C1", "D1", "C3", "C4",
                                                  "C8", "C9", "F1", "F3", "F5", "J10"};

Board FakeRivalFleet() {
  Board fleet;
  for (const ShipPlacement& ship : std::initializer_list<ShipPlacement>{
           {1, 1, kHorizontal, 4}, {1, 6, kVertical, 3}, {1, 8, kHorizontal, 3},
           {3, 1, kVertical, 2}, {3, 3, kHorizontal, 2}, {3, 8, kHorizontal, 2},
           {6, 1, kHorizontal, 1}, {6, 3, kHorizontal, 1}, {6, 5, kHorizontal, 1},
           {10, 10, kHorizontal, 1}}) {
    WriteShip(fleet, ship);
  }
  return fleet;
}

std::string PlayFakeRival(Link& link, const FakeRivalScript& script) {
  Board fleet = FleetObeysRules(script.fleet) ? script.fleet : FakeRivalFleet();
  const Misstep misstep = script.misstep;
  const Digest salt = NewSalt();
  if (misstep == Misstep::kLeaveAtSetUp) return "left at set-up";
  Message name = OfKind(MessageKind::kName);
  name.name = script.name;
  Message commit = OfKind(MessageKind::kCommit);
  commit.digest = CommitToFleet(fleet, salt);
  SendMessage(link, name);
  SendMessage(link, commit);
  if (!NextOf(link, MessageKind::kName) || !NextOf(link, MessageKind::kCommit)) {
    return "no set-up";
  }
  if (misstep == Misstep::kGoSilent) return StaySilent(link);

  int myAfloat = kFleetShips;
  int rivalAfloat = kFleetShips;
  int shotsFired = 0;
  int answers = 0;
  bool lied = false;
  bool myTurn = script.shootsFirst;
  while (myAfloat > 0 && rivalAfloat > 0) {
    for (int shot = 0; shot < 3 && myAfloat > 0 && rivalAfloat > 0; ++shot) {
      if (myTurn) {
        if (shotsFired == 0 && misstep == Misstep::kGarbage) Raw(link, "DISPARO A1\n");
        if (shotsFired == 0 && misstep == Misstep::kOverlong) Raw(link, std::string(300, 'S'));
        if (shotsFired == 0 && misstep == Misstep::kThinkLong) Think(link, 3 * link.limits.silenceMs);
        const int n = misstep == Misstep::kRepeatShot && shotsFired == 1 ? 0 : shotsFired;
        const auto [row, column] = ShotNumber(n);
        ++shotsFired;
        if (!SendMessage(link, ShotMessage(row, column))) return "send failed";
        const std::optional<Message> answer = Next(link);
        if (!answer) return "no answer";
        if (answer->kind == MessageKind::kSunk) --rivalAfloat;
        continue;
      }
      if (answers == 0 && misstep == Misstep::kLeaveMidTurn) return "left mid-turn";
      if (answers == 0 && misstep == Misstep::kSayBye) {
        SendMessage(link, OfKind(MessageKind::kBye));
        return "said bye";
      }
      if (answers == 0 && misstep == Misstep::kOutOfOrder) SendMessage(link, ShotMessage(5, 5));
      const std::optional<Message> shotAt = NextOf(link, MessageKind::kShot);
      if (!shotAt) return "no shot";
      ShotAnswer answer = AnswerShot(fleet, shotAt->row, shotAt->column);
      if (answer.kind == MessageKind::kSunk) --myAfloat;
      if (misstep == Misstep::kLie && !lied && answer.kind == MessageKind::kSunk) {
        answer.shipClass = answer.shipClass == Lancha ? Fragata : Lancha;
        lied = true;
      }
      if (misstep == Misstep::kAlwaysWater) answer = {MessageKind::kWater, 0};
      Message reply = OfKind(answer.kind);
      reply.shipClass = answer.shipClass;
      SendMessage(link, reply);
      if (answers == 0 && misstep == Misstep::kRepeatAnswer) SendMessage(link, reply);
      if (answers == 0 && misstep == Misstep::kLeaveAfterAnswer) return "left after an answer";
      ++answers;
    }
    myTurn = !myTurn;
  }
  Message reveal = OfKind(MessageKind::kReveal);
  reveal.digest = salt;
  reveal.fleet = FleetOf(fleet);
  SendMessage(link, reveal);
  const std::optional<Message> theirs = NextOf(link, MessageKind::kReveal);
  if (!theirs) return "no reveal";
  if (script.revealed != nullptr) *script.revealed = theirs->fleet;
  if (misstep == Misstep::kLeaveAtAgain) return "left at again";
  SendMessage(link, AgainMessage(script.playAgain));
  if (!NextOf(link, MessageKind::kAgain)) return "no again";
  return "done";
}

ConnectAttempt StartConnectByName(const std::string& host, std::uint16_t port) {
  Lookup lookup = StartLookup(host, port);
  pollfd answered{LookupFd(lookup), POLLIN, 0};
  poll(&answered, 1, 5000);
  return FinishLookup(lookup);
}

ConnectAttempt ConnectToLoopback(std::uint16_t port) {
  ConnectAttempt attempt = StartConnectByName("127.0.0.1", port);
  if (attempt.status == ConnectStatus::kInProgress) {
    pollfd out{attempt.fd, POLLOUT, 0};
    FinishConnect(attempt, poll(&out, 1, 5000) <= 0);
  }
  return attempt;
}

std::string JoinAsFakeRival(std::uint16_t port, const std::string& code,
                            const FakeRivalScript& script) {
  const ConnectAttempt attempt = ConnectToLoopback(port);
  if (attempt.status != ConnectStatus::kConnected) return "no connection";
  Link link = OpenLink(attempt.fd, script.limits);
  Message hello = OfKind(MessageKind::kHello);
  hello.code = code;
  SendMessage(link, hello);
  std::string end = "refused";
  if (NextOf(link, MessageKind::kWelcome)) {
    const ConnectAttempt second = script.knockAgain ? ConnectToLoopback(port) : ConnectAttempt{};
    if (second.status == ConnectStatus::kConnected) close(second.fd);
    end = script.knockAgain && second.status != ConnectStatus::kRefused
              ? "a second connection was not refused"
              : PlayFakeRival(link, script);
  }
  close(link.fd);
  return end;
}

std::string HostAsFakeRival(int listener, const FakeRivalScript& script) {
  pollfd in{listener, POLLIN, 0};
  if (poll(&in, 1, 10000) <= 0) return "nobody came";
  Link link = OpenLink(AcceptConnection(listener), script.limits);
  std::string end = "no hello";
  if (NextOf(link, MessageKind::kHello)) {
    SendMessage(link, OfKind(MessageKind::kWelcome));
    end = PlayFakeRival(link, script);
  }
  close(link.fd);
  return end;
}
