// A TCP proxy on 127.0.0.1 that cuts the link on command, as a network that fails does: the
// joiner connects to it, and it connects each connection on to the host's port and forwards both
// ways. A line "cut SECONDS" (a fraction allowed) on its standard input resets every connection
// (a close with no lingering sends RST both ways) and stops listening, so that new connections
// are refused, for that long; then it listens on the same port again. A line "stall > SECONDS"
// holds the joiner's bytes for that long ("stall < SECONDS" the host's), on every connection and
// on new ones, while the other way flows: a network that stalls one way. It ends when its
// standard input does.
//
//   link_cutter HOST_PORT [--trace] [--keep FILE]
//
// With --keep, every byte forwarded either way is appended to FILE, for a look at what the path
// could read.
//
// Its standard output says what happens, one line each, with the time of the system's monotonic
// clock in milliseconds (to the microsecond): "port P" first (where it listens), then "cut MS",
// "open MS", "linked MS", and with --trace each whole frame forwarded: "frame MS DIR BYTES KIND
// SEQ", DIR ">" for the joiner's frames, "<" for the host's, KIND the payload's first byte and SEQ
// the sequence number a record shows in the clear (0 for any other frame).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "net/descriptor.h"

namespace {

// The system's monotonic clock in milliseconds, to the microsecond.
double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The address 127.0.0.1:`port`.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Listens on 127.0.0.1:`port` (0: any free port); no descriptor when that fails.
Descriptor Listen(std::uint16_t port) {
  Descriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = Loopback(port);
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.Get(), 8) != 0) {
    fd.Reset();
  }
  return fd;
}

// The local port a socket is bound to.
std::uint16_t PortOf(const Descriptor& fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Closes a connection with a reset rather than in order.
void Abort(Descriptor& fd) {
  const linger abort{1, 0};
  setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  fd.Reset();
}

// One connection of the joiner's and the one made for it to the host.
struct Pair {
  Descriptor ends[2];      // 0: the joiner's, 1: the host's
  std::string partial[2];  // bytes from each end that make no whole frame yet
};

struct Cutter {
  std::uint16_t hostPort = 0;
  std::uint16_t port = 0;
  bool trace = false;
  Descriptor listener;
  std::vector<Pair> pairs;
  double reopenMs = 0;   // while cut: when to listen again
  double stalledUntilMs[2] = {0, 0};  // bytes from the joiner's end (0), the host's (1), held
  std::FILE* keep = nullptr;          // every byte forwarded, for --keep
  std::string commands;  // standard input read that makes no whole line yet
};

// Tells what happened, at once: the test reads it as it comes.
void Say(const char* what, double ms) {
  std::printf("%s %.3f\n", what, ms);
  std::fflush(stdout);
}

// Takes a waiting connection and connects it on to the host; both reset when the host refuses.
void TakeConnection(Cutter& cutter) {
  Descriptor joiner(accept4(cutter.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!joiner.IsOpen()) return;
  Descriptor host(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(cutter.hostPort);
  if (connect(host.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Abort(joiner);
    return;
  }
  Pair pair;
  pair.ends[0] = std::move(joiner);
  pair.ends[1] = std::move(host);
  cutter.pairs.push_back(std::move(pair));
  Say("linked", NowMs());
}

// Notes the whole frames among the bytes forwarded from end `from`.
void TraceFrames(Pair& pair, int from, const char* data, std::size_t size) {
  std::string& partial = pair.partial[from];
  partial.append(data, size);
  while (partial.size() >= 3) {
    const std::size_t length =
        static_cast<std::uint8_t>(partial[0]) << 8 | static_cast<std::uint8_t>(partial[1]);
    if (partial.size() < 2 + length) break;
    const int kind = static_cast<std::uint8_t>(partial[2]);
    unsigned long long seq = 0;
    for (std::size_t i = 0; kind == 5 && i < 8 && 3 + i < partial.size(); ++i) {
      seq = seq << 8 | static_cast<std::uint8_t>(partial[3 + i]);
    }
    std::printf("frame %.3f %c %zu %d %llu\n", NowMs(), from == 0 ? '>' : '<', length + 2, kind,
                seq);
    partial.erase(0, 2 + length);
  }
  std::fflush(stdout);
}

enum class Flow : std::uint8_t { kOpen, kClosed, kBroken };

// Forwards what end `from` of the pair has sent: still open, closed in order, or broken.
Flow Forward(Cutter& cutter, Pair& pair, int from) {
  char buffer[4096];
  const ssize_t count = read(pair.ends[from].Get(), buffer, sizeof buffer);
  if (count == 0) return Flow::kClosed;
  if (count < 0) return Flow::kBroken;
  if (cutter.trace) TraceFrames(pair, from, buffer, static_cast<std::size_t>(count));
  if (cutter.keep != nullptr) {
    std::fwrite(buffer, 1, static_cast<std::size_t>(count), cutter.keep);
    std::fflush(cutter.keep);
  }
  for (ssize_t sent = 0; sent < count;) {
    const ssize_t written =
        write(pair.ends[1 - from].Get(), buffer + sent, static_cast<std::size_t>(count - sent));
    if (written <= 0) return Flow::kBroken;
    sent += written;
  }
  return Flow::kOpen;
}

// Resets every connection and stops listening for `seconds`.
void Cut(Cutter& cutter, double seconds) {
  for (Pair& pair : cutter.pairs) {
    Abort(pair.ends[0]);
    Abort(pair.ends[1]);
  }
  cutter.pairs.clear();
  cutter.listener.Reset();
  cutter.reopenMs = NowMs() + seconds * 1000.0;
  Say("cut", NowMs());
}

// Reads what has come on standard input and carries out each whole command line; false once the
// input has ended.
bool TakeCommands(Cutter& cutter) {
  char buffer[256];
  const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count <= 0) return false;
  cutter.commands.append(buffer, static_cast<std::size_t>(count));
  for (std::size_t end; (end = cutter.commands.find('\n')) != std::string::npos;
       cutter.commands.erase(0, end + 1)) {
    const std::string line = cutter.commands.substr(0, end);
    double seconds = 0;
    char way = 0;
    if (std::sscanf(line.c_str(), "cut %lf", &seconds) == 1 && seconds >= 0 && seconds <= 3600) {
      Cut(cutter, seconds);
    } else if (std::sscanf(line.c_str(), "stall %c %lf", &way, &seconds) == 2 &&
               (way == '>' || way == '<') && seconds >= 0 && seconds <= 3600) {
      cutter.stalledUntilMs[way == '>' ? 0 : 1] = NowMs() + seconds * 1000.0;
      Say(way == '>' ? "stall>" : "stall<", NowMs());
    } else {
      std::fprintf(stderr, "link_cutter: unknown command: %s\n", line.c_str());
    }
  }
  if (cutter.commands.size() > 1024) cutter.commands.clear();  // no line: nothing to keep
  return true;
}

// One round: waits for something to do, up to the moment to listen again, and does it.
bool ServeOnce(Cutter& cutter) {
  std::vector<pollfd> polled = {{STDIN_FILENO, POLLIN, 0}};
  if (cutter.listener.IsOpen()) polled.push_back({cutter.listener.Get(), POLLIN, 0});
  // A stalled end is not read: its bytes wait in the system's buffers.
  const double now = NowMs();
  const bool stalled[2] = {now < cutter.stalledUntilMs[0], now < cutter.stalledUntilMs[1]};
  for (const Pair& pair : cutter.pairs) {
    polled.push_back({stalled[0] ? -1 : pair.ends[0].Get(), POLLIN, 0});
    polled.push_back({stalled[1] ? -1 : pair.ends[1].Get(), POLLIN, 0});
  }
  double left = cutter.listener.IsOpen() ? -1 : std::max(0.0, cutter.reopenMs - now);
  for (int from = 0; from < 2; ++from) {
    if (stalled[from]) {
      const double until = cutter.stalledUntilMs[from] - now;
      left = left < 0 ? until : std::min(left, until);
    }
  }
  // Nothing timed: wait for bytes or a command (rounded up, a wait of -1 would become 0 and spin).
  const int waitMs = left < 0 ? -1 : static_cast<int>(left + 0.999);
  if (poll(polled.data(), polled.size(), waitMs) < 0 && errno != EINTR) {
    return false;
  }
  if (!cutter.listener.IsOpen() && NowMs() >= cutter.reopenMs) {
    cutter.listener = Listen(cutter.port);
    if (!cutter.listener.IsOpen()) return false;
    Say("open", NowMs());
    return true;
  }
  if (polled[0].revents != 0 && !TakeCommands(cutter)) return false;
  if (polled[0].revents != 0) return true;  // the descriptors polled may be gone with a cut
  std::size_t at = 1;
  const std::size_t polledPairs = cutter.pairs.size();  // one taken now was not polled
  if (cutter.listener.IsOpen() && (polled[at++].revents & POLLIN) != 0) TakeConnection(cutter);
  for (std::size_t i = 0; i < polledPairs; ++i, at += 2) {
    Pair& pair = cutter.pairs[i];
    Flow flow = Flow::kOpen;
    for (int from = 0; from < 2 && flow == Flow::kOpen; ++from) {
      if (polled[at + from].revents != 0) flow = Forward(cutter, pair, from);
    }
    // One end went: the other is told the same way (closed in order, or reset).
    for (Descriptor& end : pair.ends) {
      if (flow == Flow::kBroken) Abort(end);
      if (flow == Flow::kClosed) end.Reset();
    }
  }
  std::erase_if(cutter.pairs, [](const Pair& pair) { return !pair.ends[0].IsOpen(); });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long hostPort = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (hostPort <= 0 || hostPort > 65535) {
    std::fprintf(stderr, "usage: link_cutter HOST_PORT [--trace] [--keep FILE]\n");
    return 2;
  }
  Cutter cutter;
  cutter.hostPort = static_cast<std::uint16_t>(hostPort);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) cutter.trace = true;
    if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
      cutter.keep = std::fopen(argv[++i], "ab");
      if (cutter.keep == nullptr) {
        std::perror("link_cutter: --keep");
        return 1;
      }
    }
  }
  cutter.listener = Listen(0);
  if (!cutter.listener.IsOpen()) {
    std::perror("link_cutter: listen");
    return 1;
  }
  cutter.port = PortOf(cutter.listener);
  std::printf("port %u\n", cutter.port);
  std::fflush(stdout);
  while (ServeOnce(cutter)) {
  }
  return 0;
}
