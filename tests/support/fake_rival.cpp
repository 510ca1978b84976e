/*
 * Plays the other side of a match over a real loopback connection, keeping to the rules or
 * departing from them at one scripted point. JoinAsFakeRival and HostAsFakeRival each carry out
 * their half of the handshake, start the session from the link's resume secret and pass the peer
 * to PlayFakeRival, whose returned string tells how the match ended. During play, outgoing
 * messages are numbered and incoming ones checked against the same session, so it must exist
 * before the first numbered message. Resume moves that session and the sealed channel to a new
 * connection.
 */
#include "tests/support/fake_rival.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "net/fair_play.h"
#include "net/handshake.h"
#include "rules/placement.h"

namespace {

// Waits for what `take` gives; nothing when the link fails or stays silent for 10 seconds.
template <typename Taken>
std::optional<Taken> WaitOnLink(Link& link, std::optional<Taken> (*take)(Link&)) {
  // The deadline is set once, so traffic that yields nothing to take does not extend it.
  const long end = MonotonicMs() + 10000;
  for (;;) {
    ServiceLink(link);
    // Taking comes before the fault check, so an item that arrived just before the link failed is
    // still delivered.
    if (std::optional<Taken> taken = take(link)) return taken;
    if (link.fault != LinkFault::kNone || MonotonicMs() > end) return std::nullopt;
    pollfd in{link.fd.Get(), POLLIN, 0};
    // The floor of 1 ms matters: a timeout of 0 would spin, and a negative one would make poll
    // wait without limit.
    poll(&in, 1, std::max(1, MillisecondsToNextDuty(link)));
  }
}

// The next message on a link.
std::optional<Message> NextOnLink(Link& link) { return WaitOnLink(link, TakeMessage); }

// The next frame of the exchange or the resume.
std::optional<Payload> NextFrame(Link& link) { return WaitOnLink(link, TakeFrame); }

// The rival's next message in order, repeats dropped; nothing on a failure or a gap.
std::optional<Message> Next(FakePeer& peer) {
  for (;;) {
    std::optional<Message> message = NextOnLink(peer.link);
    // Kinds outside the numbering skip the session check and go to the caller as they are.
    if (!message || !IsSequenced(message->kind)) return message;
    const Arrival arrival = AcceptMessage(peer.session, *message);
    if (arrival == Arrival::kGap) return std::nullopt;
    // The link's count follows the session after a repeat as well as after a new message; a repeat
    // then goes round the loop again.
    peer.link.acknowledged = peer.session.received;
    if (arrival == Arrival::kNext) return message;
  }
}

// A message of another kind is used up and reported as nothing, so the caller cannot tell it from
// a dead link.
std::optional<Message> NextOf(FakePeer& peer, MessageKind kind) {
  std::optional<Message> message = Next(peer);
  if (message && message->kind != kind) return std::nullopt;
  return message;
}

// Numbers a message and sends it.
bool Say(FakePeer& peer, Message message) {
  // The message is a copy, so a caller can say the same one twice and have each numbered on its
  // own. One that cannot be numbered is not sent.
  return NumberMessage(peer.session, message) && SendMessage(peer.link, message);
}

// Breaks the link with a reset, as a network that fails does.
void ResetLink(Link& link) {
  // Linger switched on with a time of zero makes the close drop unsent data and send a reset
  // instead of an orderly end.
  const linger abort{1, 0};
  setsockopt(link.fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  link.fd.Reset();
}

// After a reset: as the joiner connects again and resumes, as the host takes the resume on its
// port; then sends again what the other side has not received. False when that fails.
bool Resume(FakePeer& peer, const LinkLimits& limits) {
  // The channel has to be taken out first, because opening the new link overwrites peer.link.
  Channel channel = std::move(peer.link.channel);
  // A negative listener marks the joiner, which has to call again; the host waits on its port.
  if (peer.listener < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ConnectAttempt attempt = ConnectToLoopback(peer.port);
    if (attempt.status != ConnectStatus::kConnected) return false;
    peer.link = OpenLink(std::move(attempt.fd), limits);
    const Digest nonce = NewSalt();
    // The nonce is new for each attempt, and the same one goes to TakeResumed with the answer.
    SendFrame(peer.link, ResumePayload(ResumeRequest(peer.session, nonce)));
    const std::optional<Payload> frame = NextFrame(peer.link);
    const std::optional<Message> answer = frame ? ReadResumePayload(*frame) : std::nullopt;
    if (!answer || !TakeResumed(peer.session, nonce, *answer)) return false;
  } else {
    pollfd in{peer.listener, POLLIN, 0};
    if (poll(&in, 1, 10000) <= 0) return false;
    peer.link = OpenLink(Descriptor(AcceptConnection(peer.listener)), limits);
    const std::optional<Payload> frame = NextFrame(peer.link);
    const std::optional<Message> resume = frame ? ReadResumePayload(*frame) : std::nullopt;
    const std::optional<Message> answer =
        resume ? AnswerResume(peer.session, *resume) : std::nullopt;
    if (!answer || !SendFrame(peer.link, ResumePayload(*answer))) return false;
  }
  // The resume frames travel before the channel is back in place. Only then are the received count
  // restored on the new link and the unread messages sent again.
  SealLink(peer.link, std::move(channel));
  peer.link.acknowledged = peer.session.received;
  return SendUnread(peer.link);
}

// Sits on the link without a word until the other side gives up on it.
std::string StaySilent(Link& link) {
  char buffer[512];
  for (;;) {
    pollfd in{link.fd.Get(), POLLIN, 0};
    poll(&in, 1, 1000);
    // Reading directly, without ServiceLink, means nothing is sent back; the bytes are thrown away
    // until the other side closes or the read fails.
    if (read(link.fd.Get(), buffer, sizeof buffer) <= 0) return "given up";
  }
}

// Keeps the link alive for a while without a move, as a slow player's program does.
void Think(Link& link, int milliseconds) {
  const long end = MonotonicMs() + milliseconds;
  for (long now = MonotonicMs(); now < end && link.fault == LinkFault::kNone; now = MonotonicMs()) {
    pollfd in{link.fd.Get(), POLLIN, 0};
    // The extra millisecond wakes the loop just after a duty falls due: with 40 ms left and a duty
    // in 5, it waits 6. Messages that arrive meanwhile are not taken here.
    poll(&in, 1, static_cast<int>(std::min<long>(end - now, MillisecondsToNextDuty(link) + 1)));
    ServiceLink(link);
  }
}

void Raw(Link& link, const std::string& bytes) {
  // The fault makes the next wait on the link end at once instead of lasting its 10 seconds.
  if (write(link.fd.Get(), bytes.data(), bytes.size()) < 0) link.fault = LinkFault::kSendFailed;
}

// A line that is no message, sealed as the rival's own program would seal it.
void SealedGarbage(Link& link, const std::string& line) {
  // The peer's own channel seals the line, so the record itself is valid and only its content is
  // wrong.
  const std::optional<Payload> record = SealOnChannel(link.channel, RecordType::kLine, line);
  if (!record || !SendFrame(link, *record)) link.fault = LinkFault::kSendFailed;
}

// The cells it fires at, in order: every cell, row by row.
std::pair<int, int> ShotNumber(int n) { return {n / kBoardSize + 1, n % kBoardSize + 1}; }

}  // namespace

// These are the cells of FakeRivalFleet, ship by ship in the same order, so a change to one table
// must be made in the other.
const char* const kFakeRivalShips[kFleetCells] = {"A1", "A2", "A3",  "A4", "A6", "B6", "C6",
                                                  "A8", "A9", "A10", "C1", "D1", "C3", "C4",
                                                  "C8", "C9", "F1",  "F3", "F5", "J10"};

Board FakeRivalFleet() {
  Board fleet;
  // Each entry is row, column, orientation and length: {1, 6, kVertical, 3} covers A6, B6 and C6.
  // No two ships touch, not even at a corner.
  for (const ShipPlacement& ship : std::initializer_list<ShipPlacement>{{1, 1, kHorizontal, 4},
                                                                        {1, 6, kVertical, 3},
                                                                        {1, 8, kHorizontal, 3},
                                                                        {3, 1, kVertical, 2},
                                                                        {3, 3, kHorizontal, 2},
                                                                        {3, 8, kHorizontal, 2},
                                                                        {6, 1, kHorizontal, 1},
                                                                        {6, 3, kHorizontal, 1},
                                                                        {6, 5, kHorizontal, 1},
                                                                        {10, 10, kHorizontal, 1}}) {
    WriteShip(fleet, ship);
  }
  return fleet;
}

std::string PlayFakeRival(FakePeer& peer, const FakeRivalScript& script) {
  // Resume assigns into peer.link, so this reference stays good on the new connection.
  Link& link = peer.link;
  // A scripted fleet that breaks the placement rules is replaced by the built-in one.
  Board fleet = FleetObeysRules(script.fleet) ? script.fleet : FakeRivalFleet();
  const Misstep misstep = script.misstep;
  const Digest salt = NewSalt();
  if (misstep == Misstep::kLeaveAtSetUp) return "left at set-up";
  Message name = OfKind(MessageKind::kName);
  name.name = script.name;
  Message commit = OfKind(MessageKind::kCommit);
  // The reveal at the end must carry this same fleet and salt, or it would not match the
  // commitment.
  commit.digest = CommitToFleet(fleet, salt);
  Say(peer, name);
  Say(peer, commit);
  if (!NextOf(peer, MessageKind::kName) || !NextOf(peer, MessageKind::kCommit)) {
    return "no set-up";
  }
  if (misstep == Misstep::kGoSilent) return StaySilent(link);
  Descriptor unnoticed;  // kResumeUnnoticed: the old connection, kept open to the end

  int myAfloat = kFleetShips;
  int rivalAfloat = kFleetShips;
  int shotsFired = 0;
  int answers = 0;
  bool lied = false;
  bool myTurn = script.shootsFirst;
  while (myAfloat > 0 && rivalAfloat > 0) {
    // A turn is three shots, cut short as soon as either fleet is gone.
    for (int shot = 0; shot < 3 && myAfloat > 0 && rivalAfloat > 0; ++shot) {
      if (myTurn) {
        if (shotsFired == 0 && misstep == Misstep::kGarbage) SealedGarbage(link, "DISPARO A1");
        if (shotsFired == 0 && misstep == Misstep::kOverlong) Raw(link, std::string(300, 'S'));
        if (shotsFired == 0 && misstep == Misstep::kThinkLong)
          Think(link, 3 * link.limits.silenceMs);
        // The repeat fires at A1 again as the second shot. The count still rises, so the third
        // shot goes to A3 and A2 is passed over.
        const int n = misstep == Misstep::kRepeatShot && shotsFired == 1 ? 0 : shotsFired;
        // On ten columns, n = 23 gives row 3, column 4, which is C4.
        const auto [row, column] = ShotNumber(n);
        ++shotsFired;
        if (!Say(peer, ShotMessage(row, column))) return "send failed";
        const std::optional<Message> answer = Next(peer);
        if (!answer) return "no answer";
        if (answer->kind == MessageKind::kSunk) --rivalAfloat;
        continue;
      }
      // Testing answers == 0 ties these missteps to the rival's first shot.
      if (answers == 0 && misstep == Misstep::kLeaveMidTurn) return "left mid-turn";
      if (answers == 0 && misstep == Misstep::kSayBye) {
        Say(peer, OfKind(MessageKind::kBye));
        return "said bye";
      }
      // This shot goes out while it is the rival's turn, before the rival's own shot is read.
      if (answers == 0 && misstep == Misstep::kOutOfOrder) Say(peer, ShotMessage(5, 5));
      const std::optional<Message> shotAt = NextOf(peer, MessageKind::kShot);
      if (!shotAt) return "no shot";
      ShotAnswer answer = AnswerShot(fleet, shotAt->row, shotAt->column);
      // Counted from the true answer, before any lie, so the end of the match does not depend on
      // what the rival is told.
      if (answer.kind == MessageKind::kSunk) --myAfloat;
      if (misstep == Misstep::kLie && !lied && answer.kind == MessageKind::kSunk) {
        // Only the first sinking is misreported. The fleet itself is unchanged, so the later
        // reveal contradicts the answer.
        answer.shipClass = answer.shipClass == Lancha ? Fragata : Lancha;
        lied = true;
      }
      if (misstep == Misstep::kAlwaysWater) answer = {MessageKind::kWater, 0};
      Message reply = OfKind(answer.kind);
      reply.shipClass = answer.shipClass;
      Say(peer, reply);
      if (answers == 0 && misstep == Misstep::kRepeatAnswer) Say(peer, reply);
      if (answers == 0 && misstep == Misstep::kLeaveAfterAnswer) return "left after an answer";
      if (answers == 0 && misstep == Misstep::kDropForGood) {
        ResetLink(link);
        return "dropped";
      }
      if (answers == 0 && misstep == Misstep::kResumeUnnoticed) {
        // Moving the descriptor out keeps the old connection open, so the other side sees neither
        // an end nor a reset. It must happen before Resume replaces the link.
        unnoticed = std::move(link.fd);
        if (!Resume(peer, script.limits)) return "no resume";
      }
      if (answers == 0 && misstep == Misstep::kDropAndResume) {
        ResetLink(link);
        if (!Resume(peer, script.limits)) return "no resume";
      }
      ++answers;
    }
    myTurn = !myTurn;
  }
  Message reveal = OfKind(MessageKind::kReveal);
  reveal.digest = salt;
  reveal.fleet = FleetOf(fleet);
  Say(peer, reveal);
  const std::optional<Message> theirs = NextOf(peer, MessageKind::kReveal);
  if (!theirs) return "no reveal";
  // Filled before the next early exit, so a test that leaves at that point still gets the rival's
  // fleet; earlier returns leave it untouched.
  if (script.revealed != nullptr) *script.revealed = theirs->fleet;
  if (misstep == Misstep::kLeaveAtAgain) return "left at again";
  Say(peer, AgainMessage(script.playAgain));
  if (!NextOf(peer, MessageKind::kAgain)) return "no again";
  return "done";
}

ConnectAttempt StartConnectByName(const std::string& host, std::uint16_t port) {
  Lookup lookup = StartLookup(host, port);
  pollfd answered{LookupFd(lookup), POLLIN, 0};
  // The result is not needed: FinishLookup is called after an answer or after 5 seconds alike. The
  // attempt returned may still be in progress.
  poll(&answered, 1, 5000);
  return FinishLookup(lookup);
}

int ListenOnLoopback(int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one. The caller owns the returned descriptor; -1
  // means that binding or listening failed.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

ConnectAttempt ConnectToLoopback(std::uint16_t port) {
  ConnectAttempt attempt = StartConnectByName("127.0.0.1", port);
  if (attempt.status == ConnectStatus::kInProgress) {
    pollfd out{attempt.fd.Get(), POLLOUT, 0};
    // A pending connect shows its outcome by becoming writable; a poll result of 0 or less is
    // passed on as true.
    FinishConnect(attempt, poll(&out, 1, 5000) <= 0);
  }
  return attempt;
}

std::string JoinAsFakeRival(std::uint16_t port, const std::string& code,
                            const FakeRivalScript& script) {
  ConnectAttempt attempt = ConnectToLoopback(port);
  if (attempt.status != ConnectStatus::kConnected) return "no connection";
  FakePeer peer{OpenLink(std::move(attempt.fd), script.limits), {}, -1, port};
  const std::optional<Payload> offer = NextFrame(peer.link);
  if (!offer) return "no offer";
  std::optional<JoinerExchange> joining = AnswerOnLink(peer.link, code, *offer);
  if (!joining) return "no offer";
  const std::optional<Payload> reply = NextFrame(peer.link);
  if (!reply || TakeReply(peer.link, *joining, *reply) != ConfirmCheck::kConfirmed) {
    return "refused";
  }
  // The welcome is read without the session, which does not exist yet, so it takes no number.
  const std::optional<Message> welcome = NextOnLink(peer.link);
  if (!welcome || welcome->kind != MessageKind::kWelcome) return "refused";
  peer.session = NewSession(ResumeSecret(peer.link));
  if (script.knockAgain) {
    // Another program on the port once the match is on, even one that answers the offer it
    // never got: heard, and closed without an answer.
    ConnectAttempt second = ConnectToLoopback(port);
    if (second.status == ConnectStatus::kConnected) {
      Link other = OpenLink(std::move(second.fd), script.limits);
      SendFrame(other, *offer);
      // Passing needs both no frame and a closed link; silence until the deadline also counts as
      // failure.
      if (NextFrame(other) || other.fault != LinkFault::kClosed) {
        return "a second connection was heard";
      }
    }
  }
  std::string end = PlayFakeRival(peer, script);
  EndInOrder(peer.link.fd);  // a program that ends closes in order, whatever it left unread
  return end;
}

std::string HostAsFakeRival(int listener, const FakeRivalScript& script, const std::string& code) {
  pollfd in{listener, POLLIN, 0};
  if (poll(&in, 1, 10000) <= 0) return "nobody came";
  // Keeping the listener in the peer marks it as the host and lets Resume accept the rival again;
  // it is not closed here.
  FakePeer peer{OpenLink(Descriptor(AcceptConnection(listener)), script.limits), {}, listener, 0};
  const HostExchange exchange = OfferOnLink(peer.link, code);
  const std::optional<Payload> answer = NextFrame(peer.link);
  if (!answer || JudgeAnswer(peer.link, exchange, *answer) != Judgement::kAccepted) {
    return "no answer";
  }
  Message welcome = OfKind(MessageKind::kWelcome);
  welcome.digest = NewSalt();
  peer.session = NewSession(ResumeSecret(peer.link));
  // Sent without Say, so it takes no number, just as the joiner expects.
  SendMessage(peer.link, welcome);
  std::string end = PlayFakeRival(peer, script);
  EndInOrder(peer.link.fd);  // a program that ends closes in order, whatever it left unread
  return end;
}
