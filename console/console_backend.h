// The one seam between the emulated console and something real: the user's terminal or a test.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

struct ConsoleModel;
enum class LineKind : std::uint8_t;

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Shows the model as it is now; the console calls it whenever the program is about to wait.
  virtual void Present(const ConsoleModel& model) = 0;
  // Appends the codes of typed keys to `keys`. Waits up to `milliseconds` (0: only looks,
  // negative: without limit); with `untilKey` it returns as soon as a code has arrived,
  // otherwise only when the time is up.
  virtual void Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) = 0;
  // Pump that also returns as soon as descriptor `fd` is ready for `events` (poll flags): a
  // network link the wait watches. A backend that cannot watch it just pumps.
  virtual void PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey,
                            int fd, short events) {
    (void)fd;
    (void)events;
    Pump(keys, milliseconds, untilKey);
  }
  // Rings the bell (code 7).
  virtual void Bell() {}
  // Gives the device back as it was found; called once, just before the program ends.
  virtual void Restore() {}

  // A backend that presents the game as lines: true, and the three calls below act. The
  // full-screen backends show only the model and keep these defaults.
  virtual bool PresentsLines() const { return false; }
  // One line of code page 437 text.
  virtual void Say(std::string_view text, LineKind kind) {
    (void)text;
    (void)kind;
  }
  // A question, its line left open for the reply.
  virtual void Ask(std::string_view text) { (void)text; }
  // A typed code shown after the question: a character, 8 (one erased) or 13 (the line ends).
  virtual void Echo(std::uint8_t code) { (void)code; }
};
