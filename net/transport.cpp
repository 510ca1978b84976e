#include "net/transport.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "net/clock.h"
#include "net/fair_play.h"

namespace {

constexpr long kSilentGraceMs = 1000;  // then a silent knock gives its place to one that waits

// The line of a message as the broker carries it: without its line feed.
std::string RelayLine(const Message& message) {
  std::string line = FormatMessage(message);
  line.pop_back();
  return line;
}

// Moves what the TCP link has opened into `arrived`, and after it what the rival's keep-alives
// acknowledge.
void MoveArrivals(Transport& t) {
  while (std::optional<Message> message = TakeMessage(t.link)) t.arrived.push_back(*message);
  Message ack = OfKind(MessageKind::kPing);
  ack.ack = t.link.rivalAcknowledged;
  t.arrived.push_back(ack);
}

// A resumed connection takes over the session, and its channel: what the rival has not read goes
// again, the very ciphertext it was. An old connection still held (the rival saw the path die
// first) gives up its channel and is reset.
void Relinked(Transport& t, const SessionRecord& session, Link link) {
  if (t.link.fd.IsOpen()) {
    t.channel = std::move(t.link.channel);
    ResetConnection(t.link.fd);
  }
  t.link = std::move(link);
  SealLink(t.link, std::move(t.channel));
  t.link.acknowledged = session.received;
  SendUnread(t.link);
  MoveArrivals(t);  // what came with the resume, read with it
}

// Reads the link that carries the session; a drop through the network's fault is given up and
// waited on to be resumed. Any other fault is left for TransportLinkFault to say.
void ServeLink(Transport& t, SessionRecord& session, bool ending, long now) {
  if (!t.link.fd.IsOpen()) return;
  t.link.acknowledged = session.received;
  ServiceLink(t.link);
  MoveArrivals(t);
  if (ending || !LinkDropped(t.link.fault)) return;
  // Never an orderly close, which says this program ends: the rival is told to connect again,
  // and the connection is reset.
  GiveUpLink(t.link);
  t.channel = std::move(t.link.channel);
  DropLink(session, now);
}

// The host's port during a match: connections are taken and heard, and only the resume that
// proves the session's secret replaces the link; anything else is closed unanswered.
void ServeKnocks(Transport& t, SessionRecord& session, long now) {
  if (!t.listener.IsOpen()) return;
  // A link that ended the match through the rival's fault is not resumed.
  const bool over = t.link.fd.IsOpen() && t.link.fault != LinkFault::kNone;
  std::vector<Knock>& knocks = t.knocks;
  TakeKnocks(t.listener, knocks, t.limits, now);
  for (std::size_t i = 0; i < knocks.size();) {
    Knock& knock = knocks[i];
    ServiceLink(knock.link);
    const std::optional<Payload> frame = TakeFrame(knock.link);
    const std::optional<Message> first = frame ? ReadResumePayload(*frame) : std::nullopt;
    if (!frame) {
      const bool gone =
          knock.link.fault != LinkFault::kNone || now - knock.cameMs >= t.limits.replyMs;
      if (gone)
        knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i));
      else
        ++i;
      continue;
    }
    std::optional<Message> answer;
    if (first && first->kind == MessageKind::kResume && !over) {
      answer = AnswerResume(session, *first);
    }
    if (answer && SendFrame(knock.link, ResumePayload(*answer))) {
      Link resumed = std::move(knock.link);
      knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i));
      Relinked(t, session, std::move(resumed));
      continue;
    }
    knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// The joiner's way back: the host's name looked up, connected to, and RESUME sent, one attempt
// after another until the host answers or the time is up.
void ServeReconnect(Transport& t, SessionRecord& session, long now) {
  if (t.host || t.link.fd.IsOpen()) return;
  if (t.resuming) {
    Link& link = *t.resuming;
    ServiceLink(link);
    if (const std::optional<Payload> frame = TakeFrame(link)) {
      const std::optional<Message> answer = ReadResumePayload(*frame);
      Link resumed = std::move(link);
      t.resuming.reset();
      if (answer && TakeResumed(session, t.nonce, *answer)) {
        Relinked(t, session, std::move(resumed));
      }
      return;  // a host that does not prove the secret is not ours: try again later
    }
    if (link.fault != LinkFault::kNone || now >= t.tryEndsMs) t.resuming.reset();
    return;
  }
  if (t.attempt.status == ConnectStatus::kInProgress) {
    pollfd out{t.attempt.fd.Get(), POLLOUT, 0};
    const bool ready = poll(&out, 1, 0) > 0;
    if (!ready && now < t.tryEndsMs) return;
    FinishConnect(t.attempt, !ready);
    if (t.attempt.status != ConnectStatus::kConnected) return;
  }
  if (t.attempt.status == ConnectStatus::kConnected) {
    Link link = OpenLink(std::move(t.attempt.fd), t.limits);
    t.attempt = ConnectAttempt{};
    t.nonce = NewSalt();
    if (SendFrame(link, ResumePayload(ResumeRequest(session, t.nonce)))) {
      t.resuming = std::move(link);
    }
    return;
  }
  if (LookupFd(t.lookup) >= 0) {
    pollfd answered{LookupFd(t.lookup), POLLIN, 0};
    if (poll(&answered, 1, 0) > 0) {
      t.attempt = FinishLookup(t.lookup);
    } else if (now >= t.tryEndsMs) {
      AbandonLookup(t.lookup);
    }
    return;
  }
  if (now < t.nextTryMs) return;
  t.nextTryMs = now + session.limits.retryMs;
  t.tryEndsMs = now + t.limits.replyMs;
  t.lookup = StartLookup(t.target.host, t.target.port);
  if (LookupFd(t.lookup) < 0) t.attempt = FinishLookup(t.lookup);
}

// Through a broker: the lines opened, the acknowledgements sent every keep-alive, and the link
// lost while the rival is unheard (the relay reaches the broker again and sends again what the
// rival lacks by itself).
void ServeRelay(Transport& t, SessionRecord& session, long now) {
  RelayLink& relay = t.relay;
  ServiceRelay(relay);
  while (const std::optional<std::string> line = TakeRelayLine(relay)) {
    const std::optional<Message> message = ParseMessage(*line);
    if (!message) {
      t.lineFault = LinkFault::kMalformed;
      return;
    }
    t.arrived.push_back(*message);
  }
  if (now - t.lastPingMs >= t.limits.keepAliveMs) {
    Message ping = OfKind(MessageKind::kPing);
    ping.ack = session.received;
    if (SendRelayLine(relay, RelayLine(ping))) t.lastPingMs = now;
  }
  if (RelayFaultOf(relay) != RelayFault::kNone) return;
  if (RelayDropped(relay)) {
    DropLink(session, now);
  } else if (session.phase == SessionPhase::kDropped) {
    session.phase = SessionPhase::kLinked;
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

Transport TcpTransport(Link link, Descriptor listener, JoinTarget target, bool host) {
  Transport t;
  t.kind = TransportKind::kTcp;
  t.host = host;
  t.limits = link.limits;
  t.link = std::move(link);
  t.listener = std::move(listener);
  t.target = std::move(target);
  return t;
}

Transport RelayTransport(RelayLink relay, bool host, const LinkLimits& limits) {
  Transport t;
  t.kind = TransportKind::kRelay;
  t.host = host;
  t.limits = limits;
  t.relay = std::move(relay);
  t.lastPingMs = MonotonicMs();
  return t;
}

void ServiceTransport(Transport& transport, SessionRecord& session, bool ending, long nowMs) {
  if (transport.closed) return;
  if (transport.kind == TransportKind::kRelay) return ServeRelay(transport, session, nowMs);
  ServeLink(transport, session, ending, nowMs);
  ServeKnocks(transport, session, nowMs);
  ServeReconnect(transport, session, nowMs);
}

bool SendOnTransport(Transport& transport, const Message& message) {
  if (transport.kind == TransportKind::kRelay) {
    SendRelayLine(transport.relay, RelayLine(message));
    return true;
  }
  if (transport.link.fd.IsOpen()) {
    SendMessage(transport.link, message);
    return true;
  }
  // While the link is lost the message is sealed on the channel kept for the resume.
  return SealOnChannel(transport.channel, RecordType::kLine, RelayLine(message)).has_value();
}

bool TransportLinked(const Transport& transport) {
  return transport.kind == TransportKind::kRelay ? !RelayDropped(transport.relay)
                                                 : transport.link.fd.IsOpen();
}

bool TransportReconnects(const Transport& transport) {
  return transport.kind == TransportKind::kTcp && !transport.host;
}

LinkFault TransportLinkFault(const Transport& transport) {
  if (transport.kind == TransportKind::kRelay) return transport.lineFault;
  return transport.link.fd.IsOpen() ? transport.link.fault : LinkFault::kNone;
}

RelayFault TransportRelayFault(const Transport& transport) {
  return transport.kind == TransportKind::kRelay && !transport.closed
             ? RelayFaultOf(transport.relay)
             : RelayFault::kNone;
}

std::vector<TransportWait> TransportWaits(const Transport& transport) {
  std::vector<TransportWait> waits;
  if (transport.closed) return waits;
  if (transport.kind == TransportKind::kRelay) {
    if (RelayFd(transport.relay) >= 0) {
      waits.push_back({RelayFd(transport.relay), RelayEvents(transport.relay)});
    }
    return waits;
  }
  if (transport.link.fd.IsOpen()) waits.push_back({transport.link.fd.Get(), POLLIN});
  if (transport.listener.IsOpen() && transport.knocks.size() < kMaxKnocks) {
    waits.push_back({transport.listener.Get(), POLLIN});
  }
  for (const Knock& knock : transport.knocks) waits.push_back({knock.link.fd.Get(), POLLIN});
  if (transport.resuming) waits.push_back({transport.resuming->fd.Get(), POLLIN});
  if (transport.attempt.status == ConnectStatus::kInProgress) {
    waits.push_back({transport.attempt.fd.Get(), POLLOUT});
  }
  if (LookupFd(transport.lookup) >= 0) waits.push_back({LookupFd(transport.lookup), POLLIN});
  return waits;
}

int TransportMillisecondsToNextDuty(const Transport& transport) {
  if (transport.closed) return INT_MAX;
  if (transport.kind == TransportKind::kRelay) {
    return RelayMillisecondsToNextDuty(transport.relay) + 1;
  }
  int duty = transport.knocks.empty() ? INT_MAX : kKnockPollMs;
  if (transport.link.fd.IsOpen()) duty = std::min(duty, MillisecondsToNextDuty(transport.link) + 1);
  return duty;
}

void CloseTransport(Transport& transport, const Message* bye) {
  if (transport.closed) return;
  transport.closed = true;
  if (transport.kind == TransportKind::kRelay) {
    if (bye != nullptr) SendRelayLine(transport.relay, RelayLine(*bye));
    CloseRelay(transport.relay);
    return;
  }
  if (transport.link.fd.IsOpen()) {
    if (bye != nullptr) {
      CloseLink(transport.link, bye->sequence);
    } else {
      EndInOrder(transport.link.fd);
    }
  }
  transport.knocks.clear();
  transport.listener.Reset();
  transport.resuming.reset();
  AbandonLookup(transport.lookup);
  transport.attempt = ConnectAttempt{};
}

void EndTransportAtExit(Transport& transport) {
  if (transport.kind == TransportKind::kRelay && !transport.closed) {
    transport.closed = true;
    CloseRelay(transport.relay);
  }
}
