#include "net/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#ifndef __EMSCRIPTEN__
#include <sys/eventfd.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

namespace {

constexpr int kBacklog = 4;
constexpr int kSendWaitMs = 2000;  // how long a full send buffer may hold up one line
constexpr int kReadsPerService = 16;  // buffers read at most by one ServiceLink
constexpr std::size_t kUnsealedBytesLimit = 1024;  // bytes kept before the exchange is done

void MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Shots and answers are single small lines: they go out at once, not after Nagle's wait.
void SendPromptly(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int BindAndListen(int family, std::uint16_t port) {
  const int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int one = 1;
  const int zero = 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int bound = -1;
  if (family == AF_INET6) {
    // Both families on one socket: IPv4 peers arrive as mapped addresses.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (bound != 0 || listen(fd, kBacklog) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  MakeNonBlocking(fd);
  return fd;
}

ConnectStatus StatusOfError(int error) {
  switch (error) {
    case ECONNREFUSED:
      return ConnectStatus::kRefused;
    case ETIMEDOUT:
      return ConnectStatus::kTimedOut;
    default:
      return ConnectStatus::kFailed;
  }
}

// The addresses a name or an address gives for a stream connection, in the system's order; none,
// with the reason in `failure`, when the lookup fails.
std::deque<PeerAddress> Resolve(const std::string& host, std::uint16_t port,
                                ConnectStatus& failure) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  std::deque<PeerAddress> addresses;
  if (lookup != 0 || found == nullptr) {
    failure =
        lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL || lookup == EAI_AGAIN
            ? ConnectStatus::kNoSuchHost
            : ConnectStatus::kFailed;
    return addresses;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    PeerAddress peer;
    std::memcpy(&peer.address, a->ai_addr, a->ai_addrlen);
    peer.length = a->ai_addrlen;
    addresses.push_back(peer);
  }
  freeaddrinfo(found);
  if (addresses.empty()) failure = ConnectStatus::kFailed;
  return addresses;
}

// Keeps the answer that says most about the host: it refused (it is there, nothing listens),
// then it did not answer in time, then anything else.
void NoteFailure(ConnectAttempt& attempt, ConnectStatus status) {
  const auto rank = [](ConnectStatus s) {
    return s == ConnectStatus::kRefused ? 2 : s == ConnectStatus::kTimedOut ? 1 : 0;
  };
  if (rank(status) > rank(attempt.failure)) attempt.failure = status;
}

// Starts a connection to the untried addresses in turn until one is connected or in progress;
// with none left the attempt carries the most telling failure.
void TryNextAddress(ConnectAttempt& attempt) {
  while (!attempt.untried.empty()) {
    const PeerAddress peer = attempt.untried.front();
    attempt.untried.pop_front();
    const int fd = socket(peer.address.ss_family, SOCK_STREAM, 0);
    if (fd < 0) {
      NoteFailure(attempt, ConnectStatus::kFailed);
      continue;
    }
    MakeNonBlocking(fd);
    SendPromptly(fd);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.length) == 0;
    if (connected || errno == EINPROGRESS) {
      attempt.status = connected ? ConnectStatus::kConnected : ConnectStatus::kInProgress;
      attempt.fd.Reset(fd);
      return;
    }
    NoteFailure(attempt, StatusOfError(errno));
    close(fd);
  }
  attempt.status = attempt.failure;
  attempt.fd.Reset();
}

// A reset that comes after the rival's closing (its program died, and a PING of ours met its
// closed end) is reported as EPIPE: the rival is gone. A reset without it is the network's.
LinkFault FaultOfError(int error) {
  return error == EPIPE ? LinkFault::kClosed : LinkFault::kReset;
}

void Fail(Link& link, LinkFault fault) {
  if (link.fault == LinkFault::kNone) link.fault = fault;
}

// Takes one record's message: a PING's acknowledgement noted, anything else into the inbox.
void TakeLine(Link& link, const std::string& line, long now) {
  const std::optional<Message> message = ParseMessage(line);
  if (!message) return Fail(link, LinkFault::kMalformed);
  if (message->kind == MessageKind::kPing) {
    // One comes every few seconds, a few at once after the link stalled; a rival that sends them
    // without pause would keep this program busy for ever.
    if (now - link.pingSecondMs >= 1000) {
      link.pingSecondMs = now;
      link.pingsThisSecond = 0;
    }
    if (++link.pingsThisSecond > link.limits.pingsPerSecond) return Fail(link, LinkFault::kFlooded);
    link.rivalAcknowledged = std::max(link.rivalAcknowledged, message->ack);
    return;
  }
  if (link.inbox.size() >= link.limits.inboxLimit) return Fail(link, LinkFault::kFlooded);
  link.inbox.push_back(*message);
}

// Takes one whole frame: kept for the exchange, or opened on the channel.
void TakeFrameBytes(Link& link, Payload payload, long now) {
  if (!link.sealed) {
    if (link.frames.size() >= link.limits.inboxLimit) return Fail(link, LinkFault::kFlooded);
    link.frames.push_back(std::move(payload));
    return;
  }
  if (IsReconnectNotice(link.channel.keys, payload)) return Fail(link, LinkFault::kReset);
  const ChannelArrival arrival = OpenOnChannel(link.channel, payload);
  if (!arrival.opened) {
    // A record sent again after a resume is dropped; anything else was put on the path by
    // someone who is not the rival: this connection can no longer be trusted.
    if (!arrival.repeat) Fail(link, LinkFault::kReset);
    return;
  }
  const LinkFault before = link.fault;
  for (const OpenedRecord& record : arrival.records) {
    if (link.fault != before) return;
    switch (record.type) {
      case RecordType::kLine:
        TakeLine(link, record.line, now);
        break;
      case RecordType::kClosing:
        return Fail(link, LinkFault::kClosed);
      case RecordType::kKeepAlive:
      case RecordType::kResend:
        break;
    }
  }
}

// Takes the whole frames out of the bytes received: all of them once the link is sealed, one at a
// time before (what follows the exchange's last frame is opened once the link is sealed).
void TakeFrames(Link& link, long now) {
  // What came before the rival closed the link still counts.
  const LinkFault before = link.fault;
  std::size_t at = 0;
  while (link.fault == before && (link.sealed || link.frames.empty()) &&
         link.received.size() - at >= 2) {
    const std::size_t size = static_cast<std::uint8_t>(link.received[at]) << 8 |
                             static_cast<std::uint8_t>(link.received[at + 1]);
    if (size == 0 || size > kMaxPayloadBytes) return Fail(link, LinkFault::kOverlong);
    if (link.received.size() - at - 2 < size) break;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(link.received.data() + at + 2);
    TakeFrameBytes(link, Payload(bytes, bytes + size), now);
    at += 2 + size;
  }
  link.received.erase(0, at);
}

// Reads what the socket holds, up to a bound, and whole frames out of it. The bound keeps a rival
// that never stops sending from holding the program away from its keyboard.
void ReadArrivals(Link& link, long now) {
  char buffer[512];
  for (int reads = 0; reads < kReadsPerService;) {
    const ssize_t count = recv(link.fd.Get(), buffer, sizeof buffer, 0);
    if (count == 0) return Fail(link, LinkFault::kClosed);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Fail(link, FaultOfError(errno));
      return;
    }
    ++reads;
    link.lastHeardMs = now;
    link.received.append(buffer, static_cast<std::size_t>(count));
    TakeFrames(link, now);
    // Before the exchange the two sides speak in turn, a frame each: nothing else piles up.
    if (!link.sealed && link.received.size() > kUnsealedBytesLimit) {
      return Fail(link, LinkFault::kFlooded);
    }
    if (link.fault != LinkFault::kNone) return;
  }
}

// Writes all the bytes, waiting a little for a full send buffer; false (and a fault) when the
// link broke.
bool WriteAll(Link& link, const std::uint8_t* data, std::size_t size) {
  if (link.fault != LinkFault::kNone || !link.fd.IsOpen()) return false;
  std::size_t sent = 0;
  int error = 0;
  while (sent < size) {
    const ssize_t count = send(link.fd.Get(), data + sent, size - sent, MSG_NOSIGNAL);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{link.fd.Get(), POLLOUT, 0};
      if (poll(&out, 1, kSendWaitMs) <= 0) break;
    } else {
      error = count < 0 ? errno : 0;
      break;
    }
  }
  if (sent < size) {
    // A rival whose end is shut is gone, just as when its closing is read first.
    Fail(link, error == EPIPE || error == ECONNRESET ? FaultOfError(error) : LinkFault::kSendFailed);
    return false;
  }
  link.lastSentMs = MonotonicMs();
  return true;
}

}  // namespace

void EndInOrder(Descriptor& fd) {
  if (!fd.IsOpen()) return;
  // The closing goes out first: a rival's line that came meanwhile, still unread at the close,
  // would make it a reset, which the rival takes for the network's fault, not for our leaving.
  shutdown(fd.Get(), SHUT_WR);
  char buffer[512];
  for (int reads = 0; reads < kReadsPerService && recv(fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0;
       ++reads) {
  }
  fd.Reset();
}

bool LinkDropped(LinkFault fault) {
  return fault == LinkFault::kReset || fault == LinkFault::kSilent ||
         fault == LinkFault::kSendFailed;
}

long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int ListenOnPort(std::uint16_t port) {
  const int fd = BindAndListen(AF_INET6, port);
  if (fd >= 0) return fd;
  // No IPv6 on this system (or not for this port): IPv4 alone.
  return BindAndListen(AF_INET, port);
}

std::uint16_t LocalPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

int AcceptConnection(int listenFd) {
  const int fd = accept(listenFd, nullptr, nullptr);
  if (fd < 0) return -1;
  MakeNonBlocking(fd);
  SendPromptly(fd);
  return fd;
}

// What the lookup's thread hands over; it lives as long as either side holds it.
struct LookupState {
  int fd = -1;  // an eventfd: written once the answer is in
  std::atomic<bool> done{false};
  std::deque<PeerAddress> addresses;
  ConnectStatus failure = ConnectStatus::kFailed;
  ~LookupState() {
    if (fd >= 0) close(fd);
  }
};

Lookup StartLookup(const std::string& host, std::uint16_t port) {
  auto state = std::make_shared<LookupState>();
#ifdef __EMSCRIPTEN__
  // The page has no threads, and its lookup never waits (its socket is a WebSocket to the
  // address the page was given): the answer is in at once, and a byte in a pipe says so.
  int ends[2];
  if (pipe(ends) != 0) return {};
  const char one = 1;
  [[maybe_unused]] const ssize_t written = write(ends[1], &one, 1);
  close(ends[1]);
  state->fd = ends[0];
  state->addresses = Resolve(host, port, state->failure);
  state->done.store(true, std::memory_order_release);
  return {state};
#else
  state->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->fd < 0) return {};
  std::thread([state, host, port] {
    state->addresses = Resolve(host, port, state->failure);
    state->done.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(state->fd, &one, sizeof one);
  }).detach();
  return {state};
#endif
}

int LookupFd(const Lookup& lookup) { return lookup.state != nullptr ? lookup.state->fd : -1; }

std::deque<PeerAddress> TakeLookupAddresses(Lookup& lookup, ConnectStatus& failure) {
  failure = ConnectStatus::kFailed;
  std::deque<PeerAddress> addresses;
  // No thread could be started, or it has not answered yet: kFailed.
  if (lookup.state != nullptr && lookup.state->done.load(std::memory_order_acquire)) {
    addresses = std::move(lookup.state->addresses);
    failure = lookup.state->failure;
  }
  AbandonLookup(lookup);
  return addresses;
}

ConnectAttempt FinishLookup(Lookup& lookup) {
  ConnectAttempt attempt;
  std::deque<PeerAddress> addresses = TakeLookupAddresses(lookup, attempt.status);
  if (addresses.empty()) return attempt;
  return StartConnectTo(std::move(addresses));
}

void AbandonLookup(Lookup& lookup) { lookup.state.reset(); }

ConnectAttempt StartConnectTo(std::deque<PeerAddress> addresses) {
  ConnectAttempt attempt;
  attempt.untried = std::move(addresses);
  TryNextAddress(attempt);
  return attempt;
}

void FinishConnect(ConnectAttempt& attempt, bool timeIsUp) {
  int error = ETIMEDOUT;
  if (!timeIsUp) {
    socklen_t length = sizeof error;
    if (getsockopt(attempt.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
      attempt.status = ConnectStatus::kConnected;
      return;
    }
  }
  attempt.fd.Reset();
  NoteFailure(attempt, StatusOfError(error));
  TryNextAddress(attempt);
}

Link OpenLink(Descriptor fd, const LinkLimits& limits) {
  Link link;
  link.fd = std::move(fd);
  link.limits = limits;
  link.lastHeardMs = link.lastSentMs = MonotonicMs();
  return link;
}

void ServiceLink(Link& link) {
  if (link.fault != LinkFault::kNone || !link.fd.IsOpen()) return;
  const long now = MonotonicMs();
  ReadArrivals(link, now);
  if (link.fault != LinkFault::kNone) return;
  if (now - link.lastHeardMs > link.limits.silenceMs) return Fail(link, LinkFault::kSilent);
  if (link.sealed && now - link.lastSentMs >= link.limits.keepAliveMs) {
    Message ping = OfKind(MessageKind::kPing);
    ping.ack = link.acknowledged;
    SendMessage(link, ping);
  }
}

void SealLink(Link& link, Channel channel) {
  link.channel = std::move(channel);
  link.sealed = true;
  link.frames.clear();
  TakeFrames(link, MonotonicMs());  // records that came with the exchange's last frame
}

bool SendFrame(Link& link, const Payload& payload) {
  if (payload.empty() || payload.size() > kMaxPayloadBytes) return false;
  Payload frame{static_cast<std::uint8_t>(payload.size() >> 8),
                static_cast<std::uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return WriteAll(link, frame.data(), frame.size());
}

bool SendMessage(Link& link, const Message& message) {
  if (link.fault != LinkFault::kNone || !link.fd.IsOpen() || !link.sealed) return false;
  std::string line = FormatMessage(message);
  line.pop_back();  // a record holds the line without its line feed
  const std::optional<Payload> record = SealOnChannel(link.channel, RecordType::kLine, line);
  if (!record) {
    Fail(link, LinkFault::kSendFailed);  // the rival has left too much unread
    return false;
  }
  return SendFrame(link, *record);
}

std::optional<Payload> TakeFrame(Link& link) {
  if (link.frames.empty()) return std::nullopt;
  Payload frame = std::move(link.frames.front());
  link.frames.pop_front();
  return frame;
}

bool SendUnread(Link& link) {
  for (const Payload& record : link.channel.unread) {
    if (!SendFrame(link, record)) return false;
  }
  return true;
}

void ResetConnection(Descriptor& fd) {
  if (!fd.IsOpen()) return;
  const linger abort{1, 0};
  setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  fd.Reset();
}

void GiveUpLink(Link& link) {
  if (link.sealed && link.fd.IsOpen() && link.fault != LinkFault::kClosed &&
      link.fault != LinkFault::kReset) {
    link.fault = LinkFault::kNone;
    SendFrame(link, ReconnectNotice(link.channel.keys));
  }
  ResetConnection(link.fd);
}

std::optional<Message> TakeMessage(Link& link) {
  if (link.inbox.empty()) return std::nullopt;
  Message message = link.inbox.front();
  link.inbox.pop_front();
  return message;
}

int MillisecondsToNextDuty(const Link& link) {
  const long now = MonotonicMs();
  const long ping = link.lastSentMs + link.limits.keepAliveMs - now;
  const long silence = link.lastHeardMs + link.limits.silenceMs + 1 - now;
  return static_cast<int>(std::clamp(std::min(ping, silence), 0L, 60000L));
}

void CloseLink(Link& link, std::uint32_t byeSequence) {
  if (!link.fd.IsOpen()) return;
  // A rival that broke the rules is told so with a BYE as well, if its end still reads; one that
  // is gone is not waited for.
  if (link.fault != LinkFault::kClosed && link.fault != LinkFault::kReset &&
      link.fault != LinkFault::kSendFailed) {
    link.fault = LinkFault::kNone;
    Message bye = OfKind(MessageKind::kBye);
    bye.sequence = byeSequence;
    SendMessage(link, bye);
  }
  EndInOrder(link.fd);
}
