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
  const std::string left =
      seconds == 1 ? "queda 1 segundo." : "quedan " + std::to_string(seconds) + " segundos.";
  const std::string second = (TransportReconnects(session.transport) ? "Volviendo a conectar: "
                                                                     : "Esperando a que vuelva: ") +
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

// Takes what the transport has read, in order: a PING is the rival's acknowledgement, any other
// message the next of the session's. What is left once the match is over stays unread.
void TakeArrivals(NetworkSession& session) {
  std::deque<Message>& arrived = session.transport.arrived;
  while (!arrived.empty()) {
    const Message message = arrived.front();
    arrived.pop_front();
    if (message.kind == MessageKind::kPing) {
      TakeAcknowledgement(session, message.ack);
    } else if (!TakeArrival(session, message)) {
      return;
    }
  }
}

// Puts every descriptor the session waits on into its wait set, which the console's waits watch.
void RebuildWaitSet(NetworkSession& session) {
  // Made anew each time: a descriptor closed and another opened under the same number must not
  // keep the old one's place.
  session.waitSet.Reset(epoll_create1(EPOLL_CLOEXEC));
  for (const TransportWait& wait : TransportWaits(session.transport)) {
    epoll_event event{};
    event.events =
        ((wait.events & POLLIN) ? EPOLLIN : 0u) | ((wait.events & POLLOUT) ? EPOLLOUT : 0u);
    event.data.fd = wait.fd;
    epoll_ctl(session.waitSet.Get(), EPOLL_CTL_ADD, wait.fd, &event);
  }
  session.watch.fd = session.waitSet.Get();
  session.watch.events = POLLIN;
  session.watch.intervalMs =
      std::clamp(TransportMillisecondsToNextDuty(session.transport), 1, kWatchIntervalMs);
}

}  // namespace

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

// The session under way, if any: when the program ends in mid-match (a key break, a signal, the
// confirmed exit), its transport tells the rival what it can.
NetworkSession* sessionUnderWay = nullptr;

void EndSessionUnderWay() {
  if (sessionUnderWay != nullptr) EndTransportAtExit(sessionUnderWay->transport);
  sessionUnderWay = nullptr;
}

}  // namespace

void StartSession(NetworkSession& session, Joined joined, const NetworkPlan& plan) {
  session.host = plan.host;
  session.limits = plan.limits;
  session.transport = std::move(joined.transport);
  session.record = NewSession(joined.secret, plan.session);
}

SessionWatch::SessionWatch(NetworkSession& session) {
  session.watch.onWake = [&session] { ServeSession(session); };
  RebuildWaitSet(session);
  ConsoleSetWatch(&session.watch);
  static const bool closedAtEnd = std::atexit(EndSessionUnderWay) == 0;
  if (closedAtEnd) sessionUnderWay = &session;
}

SessionWatch::~SessionWatch() {
  ConsoleSetWatch(nullptr);
  sessionUnderWay = nullptr;
}

void ServeSession(NetworkSession& session) {
  if (session.fault != Fault::kNone) {
    if (!session.holdCancel) ConsoleCancelWaits();
    return;
  }
  const long now = MonotonicMs();
  const bool wasDropped = session.record.phase == SessionPhase::kDropped;
  ServiceTransport(session.transport, session.record, session.leaving || session.byeRead, now);
  TakeArrivals(session);
  if (!session.byeRead) EndRivalSide(session, FaultOf(session.transport));
  if (wasDropped && session.record.phase == SessionPhase::kLinked) ClearNotice();
  if (session.record.phase != SessionPhase::kLinked && !TransportLinked(session.transport)) {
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
  if (!SendOnTransport(session.transport, message)) {
    session.fault = Fault::kSendFailed;
    return false;
  }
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
                         fault == Fault::kSendFailed || fault == Fault::kReset || session.byeRead;
  Message bye = OfKind(MessageKind::kBye);
  const bool byeNumbered = !rivalGone && NumberMessage(session.record, bye);
  CloseTransport(session.transport, byeNumbered ? &bye : nullptr);
  if (session.record.phase == SessionPhase::kDropped) ClearNotice();
  session.watch.fd = -1;
  session.watch.onWake = nullptr;
  ConsoleAllowWaits();
}
