#include "net/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

constexpr int kBacklog = 4;
constexpr int kSendWaitMs = 2000;  // how long a full send buffer may hold up one line
constexpr int kReadsPerService = 16;  // buffers read at most by one ServiceLink
constexpr std::size_t kUnsealedBytesLimit = 1024;  // bytes kept before the exchange is done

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
    Fail(link,
         error == EPIPE || error == ECONNRESET ? FaultOfError(error) : LinkFault::kSendFailed);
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
