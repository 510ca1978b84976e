// The network protocol under arbitrary bytes from a peer: the bytes are cut into lines as the link
// cuts them, every line is parsed, and every message that parses must format back to the very
// line it came from and fit the line limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string received(reinterpret_cast<const char*>(data), size);
  std::string line;
  for (;;) {
    const LineCut cut = TakeLine(received, line);
    if (cut == LineCut::kOverlong && received.size() < kMaxLineBytes) std::abort();
    if (cut != LineCut::kLine) break;
    if (line.size() >= kMaxLineBytes) std::abort();
    const std::optional<Message> message = ParseMessage(line);
    if (!message) continue;
    const std::string formatted = FormatMessage(*message);
    if (formatted != line + "\n" || formatted.size() > kMaxLineBytes) std::abort();
  }
  return 0;
}
