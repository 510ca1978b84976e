// The bytes a TCP peer sends, arbitrary: written to one end of a socket pair and read by a link
// as the host reads a connection before the exchange (one frame at a time, nothing piling up)
// and as a sealed link reads the match (nothing opens without the key, the inbox stays bounded).
// Whatever comes, the link notes a fault or keeps within its limits, and never crashes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/connection.h"

namespace {

// A link over one end of a fresh socket pair, the bytes written to the other end and closed.
Link Fed(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
  const std::size_t fed = std::min<std::size_t>(size, 64 * 1024);
  if (fed > 0 && write(fds[1], data, fed) != static_cast<ssize_t>(fed)) std::abort();
  close(fds[1]);
  return OpenLink(Descriptor(fds[0]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Link before = Fed(data, size);
  for (int i = 0; i < 4 && before.fault == LinkFault::kNone; ++i) ServiceLink(before);
  if (before.frames.size() > 1 || !before.inbox.empty()) std::abort();
  for (const Payload& frame : before.frames) {
    if (frame.empty() || frame.size() > kMaxPayloadBytes) std::abort();
  }

  Link sealed = Fed(data, size);
  SealState keys;
  keys.side = Side::kHost;
  keys.receiveKey.fill(3);
  SealLink(sealed, OpenChannel(keys));
  for (int i = 0; i < 4 && sealed.fault == LinkFault::kNone; ++i) ServiceLink(sealed);
  // Nobody without the key seals a record that opens: no message, and only the faults of a
  // stream others wrote (a broken or closed connection, a frame too long).
  if (!sealed.inbox.empty() || sealed.fault == LinkFault::kMalformed ||
      sealed.fault == LinkFault::kFlooded) {
    std::abort();
  }
  return 0;
}
