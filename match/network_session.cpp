#include "match/network_session.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "console/screen_buffer.h"
#include "net/fair_play.h"

namespace {

constexpr int kNoticeRow = 38;  // and 39: rows no screen of a match uses
constexpr ColorCode kNoticeColor = MakeColor(14, 0);
constexpr int kWatchIntervalMs = 1000;  // the notice's seconds, and the joiner's retries
constexpr long kSilentGraceMs = 1000;   // then a silent one gives its place to one that waits

// True while the rival's answer to the play-again question waits to be taken: its leaving after
// it ends no match.
bool AgainWaiting(const NetworkSession& session) {
  return std::any_of(session.inbox.begin(), session.inbox.end(),
                     [](const Message& m) { return m.kind == MessageKind::kAgain; });
}

// Notes how the rival's side ended; it ends the match once nothing it said before still counts.
void EndRivalSide(NetworkSession& session, Fault fault) {
  if (session.fault == Fault::kNone && !session.leaving) session.fault = fault;
}

// Writes a line of the notice straight on the console, the dialogue's cursor and colours kept.
void WriteNoticeRows(std::string_view first, std::string_view second, ColorCode color) {
  const ConsoleModel& console = ConsoleState();
  const int foreground = console.foreground;
  const int background = console.background;
  const int column = console.cursorColumn;
  const int row = console.cursorRow;
  SetColor(color);
  ConsoleGoto(1, kNoticeRow);
  ConsoleWrite(first);
  ConsoleClearLineEnd();
  ConsoleGoto(1, kNoticeRow + 1);
  ConsoleWrite(second);
  ConsoleClearLineEnd();
  ConsoleSetForeground(foreground);
  ConsoleSetBackground(background);
  ConsoleGoto(column, row);
}

bool noticeSaid = false;  // line mode has said the notice of this drop (its seconds go unsaid)

// Draws the notice of a lost link with the seconds left, each time the console is about to wait
// (a screen drawn meanwhile may have cleared it).
void DrawNotice(const NetworkSession& session, long leftMs) {
  const long seconds = (leftMs + 999) / 1000;
  const std::string left = seconds == 1 ? "queda 1 segundo." : "quedan " + std::to_string(seconds) + " segundos.";
  const std::string second = (session.host || session.overRelay ? "Esperando a que vuelva: "
                                                                 : "Volviendo a conectar: ") +
                             left;
  WriteNoticeRows("Aviso: se ha perdido la conexion con el rival.", second, kNoticeColor);
  if (noticeSaid) return;
  noticeSaid = true;
  ConsoleSay("Aviso: se ha perdido la conexion con el rival.", LineKind::kRival);
  ConsoleSay(second);
}

void ClearNotice() {
  WriteNoticeRows("", "", MakeColor(0, 0));
  noticeSaid = false;
}

// Takes one message of the rival's in order: repeats dropped, a gap or a message of the join in
// mid-match a fault, the rival's BYE its leaving. False once nothing more is to be taken.
bool TakeArrival(NetworkSession& session, const Message& message) {
  if (!IsSequenced(message.kind)) {
    EndRivalSide(session, Fault::kOutOfOrder);
    return false;
  }
  const Arrival arrival = AcceptMessage(session.record, message);
  if (arrival == Arrival::kRepeat) return true;
  if (arrival == Arrival::kGap) {
    EndRivalSide(session, Fault::kOutOfOrder);
    return false;
  }
  if (message.kind == MessageKind::kBye) {
    session.byeRead = true;
    EndRivalSide(session, Fault::kLeft);
    return false;
  }
  if (session.inbox.size() >= session.limits.inboxLimit) {
    EndRivalSide(session, Fault::kFlooded);
    return false;
  }
  session.inbox.push_back(message);
  return true;
}

// Forgets what the rival says it has received; an acknowledgement of more than was sent is a fault.
void TakeAcknowledgement(NetworkSession& session, std::uint32_t ack) {
  if (!Acknowledge(session.record, ack)) EndRivalSide(session, Fault::kOutOfOrder);
}

// Moves what the link has read into the session's inbox.
void TakeArrivals(NetworkSession& session) {
  Link& link = session.link;
  while (std::optional<Message> message = TakeMessage(link)) {
    if (!TakeArrival(session, *message)) return;
  }
  link.acknowledged = session.record.received;
  TakeAcknowledgement(session, link.rivalAcknowledged);
}

// The line of a message as the broker carries it: without its line feed.
std::string RelayLine(const Message& message) {
  std::string line = FormatMessage(message);
  line.pop_back();
  return line;
}

// Through a broker: the lines opened, the acknowledgements sent every keep-alive, and the link
// lost while the rival is unheard (the relay reaches the broker again and sends again what the
// rival lacks by itself), given up when the relay gives up.
void ServeRelay(NetworkSession& session, long now) {
  if (!session.overRelay) return;
  RelayLink& relay = session.relay;
  ServiceRelay(relay);
  while (const std::optional<std::string> line = TakeRelayLine(relay)) {
    const std::optional<Message> message = ParseMessage(*line);
    if (!message) return EndRivalSide(session, Fault::kMalformed);
    if (message->kind == MessageKind::kPing) {
      TakeAcknowledgement(session, message->ack);
    } else if (!TakeArrival(session, *message)) {
      return;
    }
  }
  if (now - session.lastPingMs >= session.limits.keepAliveMs) {
    Message ping = OfKind(MessageKind::kPing);
    ping.ack = session.record.received;
    if (SendRelayLine(relay, RelayLine(ping))) session.lastPingMs = now;
  }
  // The rival gone, or flooding with records of its own, is said as it is; any other fault is
  // the broker or the rival not back in time.
  const Fault fault = FaultOf(RelayFaultOf(relay));
  if (fault == Fault::kClosed || fault == Fault::kFlooded) return EndRivalSide(session, fault);
  if (fault != Fault::kNone) return EndRivalSide(session, Fault::kNotBack);
  if (RelayDropped(relay)) {
    DropLink(session.record, now);
  } else if (session.record.phase == SessionPhase::kDropped) {
    session.record.phase = SessionPhase::kLinked;
    ClearNotice();
  }
}

// A resumed connection takes over the session, and its channel: what the rival has not read goes
// again, the very ciphertext it was.
void Relinked(NetworkSession& session, Link link) {
  session.link = std::move(link);
  SealLink(session.link, std::move(session.channel));
  session.link.acknowledged = session.record.received;
  SendUnread(session.link);
  TakeArrivals(session);  // what came with the resume, read with it, wakes no wait of its own
  ClearNotice();
}

// Reads the link that carries the session; a drop through the network's fault starts the wait
// for a resume, any other fault ends the match.
void ServeLink(NetworkSession& session, long now) {
  if (!session.link.fd.IsOpen()) return;
  ServiceLink(session.link);
  TakeArrivals(session);
  const LinkFault fault = session.link.fault;
  if (fault == LinkFault::kNone || session.byeRead) return;
  if (LinkDropped(fault) && !session.leaving) {
    // Never an orderly close, which says this program ends: the rival is told to connect again,
    // and the connection is reset.
    GiveUpLink(session.link);
    session.channel = std::move(session.link.channel);
    DropLink(session.record, now);
    return;
  }
  EndRivalSide(session, FaultOf(fault));
}

// The host's port during a match: connections are taken and heard, and only the resume that
// proves the session's secret replaces the link; anything else is closed unanswered.
void ServeKnocks(NetworkSession& session, long now) {
  if (!session.listener.IsOpen()) return;
  std::vector<Knock>& knocks = session.knocks;
  TakeKnocks(session.listener, knocks, session.limits, now);
  for (std::size_t i = 0; i < knocks.size();) {
    Knock& knock = knocks[i];
    ServiceLink(knock.link);
    const std::optional<Payload> frame = TakeFrame(knock.link);
    const std::optional<Message> first = frame ? ReadResumePayload(*frame) : std::nullopt;
    if (!frame) {
      const bool over = knock.link.fault != LinkFault::kNone ||
                        now - knock.cameMs >= session.limits.replyMs;
      if (over) knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i));
      else ++i;
      continue;
    }
    std::optional<Message> answer;
    if (first->kind == MessageKind::kResume && session.fault == Fault::kNone) {
      answer = AnswerResume(session.record, *first);
    }
    if (answer && SendFrame(knock.link, ResumePayload(*answer))) {
      Link resumed = std::move(knock.link);
      knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i));
      Relinked(session, std::move(resumed));
      continue;
    }
    knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// The joiner's way back: the host's name looked up, connected to, and RESUME sent, one attempt
// after another until the host answers or the time is up.
void ServeReconnect(NetworkSession& session, long now) {
  // A relay reaches its broker again by itself; over TCP only a lost link is sought again.
  if (session.host || session.overRelay || session.link.fd.IsOpen()) return;
  if (session.resuming) {
    Link& link = *session.resuming;
    ServiceLink(link);
    if (const std::optional<Payload> frame = TakeFrame(link)) {
      const std::optional<Message> answer = ReadResumePayload(*frame);
      Link resumed = std::move(link);
      session.resuming.reset();
      if (answer && TakeResumed(session.record, session.nonce, *answer)) {
        Relinked(session, std::move(resumed));
      }
      return;  // a host that does not prove the secret is not ours: try again later
    }
    if (link.fault != LinkFault::kNone || now >= session.tryEndsMs) session.resuming.reset();
    return;
  }
  if (session.attempt.status == ConnectStatus::kInProgress) {
    pollfd out{session.attempt.fd.Get(), POLLOUT, 0};
    const bool ready = poll(&out, 1, 0) > 0;
    if (!ready && now < session.tryEndsMs) return;
    FinishConnect(session.attempt, !ready);
    if (session.attempt.status != ConnectStatus::kConnected) return;
  }
  if (session.attempt.status == ConnectStatus::kConnected) {
    Link link = OpenLink(std::move(session.attempt.fd), session.limits);
    session.attempt = ConnectAttempt{};
    session.nonce = NewSalt();
    if (SendFrame(link, ResumePayload(ResumeRequest(session.record, session.nonce)))) {
      session.resuming = std::move(link);
    }
    return;
  }
  if (LookupFd(session.lookup) >= 0) {
    pollfd answered{LookupFd(session.lookup), POLLIN, 0};
    if (poll(&answered, 1, 0) > 0) {
      session.attempt = FinishLookup(session.lookup);
    } else if (now >= session.tryEndsMs) {
      AbandonLookup(session.lookup);
    }
    return;
  }
  if (now < session.nextTryMs) return;
  session.nextTryMs = now + session.record.limits.retryMs;
  session.tryEndsMs = now + session.limits.replyMs;
  session.lookup = StartLookup(session.target.host, session.target.port);
  if (LookupFd(session.lookup) < 0) session.attempt = FinishLookup(session.lookup);
}

// Puts every descriptor the session waits on into its wait set, which the console's waits watch.
void RebuildWaitSet(NetworkSession& session) {
  std::vector<std::pair<int, std::uint32_t>> wanted;
  if (session.link.fd.IsOpen()) wanted.emplace_back(session.link.fd.Get(), EPOLLIN);
  if (session.overRelay && RelayFd(session.relay) >= 0) {
    const short events = RelayEvents(session.relay);
    wanted.emplace_back(RelayFd(session.relay),
                        ((events & POLLIN) ? EPOLLIN : 0u) | ((events & POLLOUT) ? EPOLLOUT : 0u));
  }
  if (session.listener.IsOpen() && session.knocks.size() < kMaxKnocks) {
    wanted.emplace_back(session.listener.Get(), EPOLLIN);
  }
  for (const Knock& knock : session.knocks) wanted.emplace_back(knock.link.fd.Get(), EPOLLIN);
  if (session.resuming) wanted.emplace_back(session.resuming->fd.Get(), EPOLLIN);
  if (session.attempt.status == ConnectStatus::kInProgress) {
    wanted.emplace_back(session.attempt.fd.Get(), EPOLLOUT);
  }
  if (LookupFd(session.lookup) >= 0) wanted.emplace_back(LookupFd(session.lookup), EPOLLIN);
  // Made anew each time: a descriptor closed and another opened under the same number must not
  // keep the old one's place.
  session.waitSet.Reset(epoll_create1(EPOLL_CLOEXEC));
  for (const auto& [fd, events] : wanted) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(session.waitSet.Get(), EPOLL_CTL_ADD, fd, &event);
  }
  session.watch.fd = session.waitSet.Get();
  session.watch.events = POLLIN;
  session.watch.intervalMs = session.knocks.empty() ? kWatchIntervalMs : kKnockPollMs;
  if (session.link.fd.IsOpen()) {
    session.watch.intervalMs =
        std::clamp(MillisecondsToNextDuty(session.link) + 1, 1, session.watch.intervalMs);
  }
  if (session.overRelay) {
    session.watch.intervalMs =
        std::clamp(RelayMillisecondsToNextDuty(session.relay) + 1, 1, session.watch.intervalMs);
  }
}

}  // namespace

void TakeKnocks(const Descriptor& listener, std::vector<Knock>& knocks, const LinkLimits& limits,
                long nowMs) {
  if (knocks.size() == kMaxKnocks) {
    pollfd waiting{listener.Get(), POLLIN, 0};
    const auto silent = std::find_if(knocks.begin(), knocks.end(), [nowMs](Knock& knock) {
      if (knock.link.frames.empty()) ServiceLink(knock.link);  // what came meanwhile counts
      return knock.link.frames.empty() && nowMs - knock.cameMs >= kSilentGraceMs;
    });
    if (poll(&waiting, 1, 0) > 0 && silent != knocks.end()) knocks.erase(silent);
  }
  while (knocks.size() < kMaxKnocks) {
    const int fd = AcceptConnection(listener.Get());
    if (fd < 0) break;
    knocks.push_back({OpenLink(Descriptor(fd), limits), nowMs, std::nullopt});
  }
}

void WriteStatus(int row, std::string_view text) {
  SetColor(kNoticeColor);
  ConsoleGoto(1, row);
  ConsoleWrite(text);
  ConsoleClearLineEnd();
  // Line mode: a question (ending in ": ") is asked; a text the caller goes on writing (ending in
  // a blank) is said by the caller whole; any other is a line.
  if (text.ends_with(": "))
    ConsoleAsk(text);
  else if (!text.ends_with(' '))
    ConsoleSay(text);
}

namespace {

// The session through a broker that is under way, if any. When the program ends in mid-match (a
// key break, a signal, the confirmed exit), the system closes a TCP connection and the rival sees
// it at once; a broker would say nothing, and the rival would wait the minute for nothing.
NetworkSession* relayUnderWay = nullptr;

// At the program's end: tells the rival, sealed, that this program ends for good.
void CloseRelayUnderWay() {
  if (relayUnderWay != nullptr && relayUnderWay->overRelay) CloseRelay(relayUnderWay->relay);
  relayUnderWay = nullptr;
}

}  // namespace

void StartSession(NetworkSession& session, Joined joined, const NetworkPlan& plan) {
  session.host = plan.host;
  session.limits = plan.limits;
  session.link = std::move(joined.link);
  session.channel = Channel{};
  session.relay = std::move(joined.relay);
  session.overRelay = joined.overRelay;
  session.record = NewSession(joined.secret, plan.session);
  session.listener = std::move(joined.listener);
  if (!plan.relay) session.target = {plan.joinHost, plan.port};
  session.lastPingMs = MonotonicMs();
}

SessionWatch::SessionWatch(NetworkSession& session) {
  session.watch.onWake = [&session] { ServeSession(session); };
  RebuildWaitSet(session);
  ConsoleSetWatch(&session.watch);
  static const bool closedAtEnd = std::atexit(CloseRelayUnderWay) == 0;
  if (closedAtEnd && session.overRelay) relayUnderWay = &session;
}

SessionWatch::~SessionWatch() {
  ConsoleSetWatch(nullptr);
  relayUnderWay = nullptr;
}

void ServeSession(NetworkSession& session) {
  if (session.fault != Fault::kNone) {
    if (!session.holdCancel) ConsoleCancelWaits();
    return;
  }
  const long now = MonotonicMs();
  ServeLink(session, now);
  ServeRelay(session, now);
  ServeKnocks(session, now);
  ServeReconnect(session, now);
  if (session.record.phase != SessionPhase::kLinked && !session.link.fd.IsOpen()) {
    const long left = ResumeTimeLeft(session.record, now);
    if (left == 0) {
      EndRivalSide(session, Fault::kNotBack);
    } else if (session.fault == Fault::kNone) {
      DrawNotice(session, left);
    }
  }
  // The rival's answer to the play-again question still counts when it left right after it.
  if (session.fault != Fault::kNone && AgainWaiting(session)) {
    session.leaving = true;
    session.fault = Fault::kNone;
  }
  RebuildWaitSet(session);
  if (session.fault != Fault::kNone && !session.holdCancel) ConsoleCancelWaits();
}

bool Send(NetworkSession& session, Message message) {
  if (session.fault != Fault::kNone) return false;
  if (!NumberMessage(session.record, message)) {
    session.fault = Fault::kSendFailed;
    return false;
  }
  // While the link is lost the message is sealed on the channel kept for the resume.
  if (session.link.fd.IsOpen()) {
    SendMessage(session.link, message);
  } else if (!session.overRelay) {
    std::string line = FormatMessage(message);
    line.pop_back();
    if (!SealOnChannel(session.channel, RecordType::kLine, line)) {
      session.fault = Fault::kSendFailed;
      return false;
    }
  }
  if (session.overRelay) SendRelayLine(session.relay, RelayLine(message));
  return true;
}

std::optional<Message> Receive(NetworkSession& session) {
  for (;;) {
    ServeSession(session);
    if (!session.inbox.empty()) {
      Message message = session.inbox.front();
      session.inbox.pop_front();
      return message;
    }
    if (session.fault != Fault::kNone || session.leaving) {
      if (session.fault == Fault::kNone) session.fault = Fault::kClosed;
      return std::nullopt;
    }
    ConsoleWaitFor(session.watch.fd, POLLIN, session.watch.intervalMs);
    ConsoleDropTypedKeys();  // keys typed while the rival plays are no answer to what comes next
  }
}

std::optional<Message> Expect(NetworkSession& session, std::initializer_list<MessageKind> kinds) {
  std::optional<Message> message = Receive(session);
  if (!message) return std::nullopt;
  for (MessageKind kind : kinds)
    if (message->kind == kind) return message;
  FailSession(session, Fault::kOutOfOrder);
  return std::nullopt;
}

bool SessionOver(NetworkSession& session) {
  ServeSession(session);
  return session.fault != Fault::kNone;
}

void FailSession(NetworkSession& session, Fault fault) {
  if (session.fault == Fault::kNone) session.fault = fault;
  ConsoleCancelWaits();
}

void CloseSession(NetworkSession& session) {
  const Fault fault = session.fault;
  const bool rivalGone = fault == Fault::kClosed || fault == Fault::kLeft ||
                         fault == Fault::kNotBack || fault == Fault::kSilent ||
                         fault == Fault::kSendFailed ||
                         fault == Fault::kReset || session.byeRead;
  if (session.link.fd.IsOpen()) {
    Message bye = OfKind(MessageKind::kBye);
    if (!rivalGone && NumberMessage(session.record, bye)) {
      CloseLink(session.link, bye.sequence);
    } else {
      EndInOrder(session.link.fd);
    }
  }
  if (session.overRelay) {
    Message bye = OfKind(MessageKind::kBye);
    if (!rivalGone && NumberMessage(session.record, bye)) {
      SendRelayLine(session.relay, RelayLine(bye));
    }
    CloseRelay(session.relay);
    session.overRelay = false;
  }
  if (session.record.phase == SessionPhase::kDropped) ClearNotice();
  session.knocks.clear();
  session.listener.Reset();
  session.resuming.reset();
  AbandonLookup(session.lookup);
  session.attempt = ConnectAttempt{};
  session.watch.fd = -1;
  session.watch.onWake = nullptr;
  ConsoleAllowWaits();
}
