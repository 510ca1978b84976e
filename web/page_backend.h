// The console backend for a web page (Emscripten): the console drawn as the window edition draws
// it (the VGA font and palette of window/window_render.h) into one canvas, keys from the page's
// keyboard events, the high-score file kept in the browser's storage, and a plain end page when
// the program ends. Waits give the page back to the browser (Asyncify), so it never freezes, and
// nothing runs while nothing changes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/console_backend.h"
#include "window/window_render.h"

// The folder, kept in the browser's storage, that the program works in (where "Puntos.dat" is).
inline constexpr char kPageDataFolder[] = "/datos";

// Loads libsodium's build into the page, once, for a match through a relay, the page saying so
// meanwhile; true when it is ready. The game waits for it without redrawing.
bool PageLoadSodium();

class PageBackend : public ConsoleBackend {
 public:
  // Hands the page what it draws from and makes the data folder the working folder. There is one
  // per program.
  static PageBackend* Start();

  void Present(const ConsoleModel& model) override;
  void Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) override;
  // The network's descriptors are the page's sockets (WebSockets) and pipes: the wait also ends
  // when one is ready, the page waking it at each event of a socket.
  void PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey, int fd,
                    short events) override;
  void Bell() override;
  void Restore() override;

  // With the page's screen-reader mode on (?lector), the game is also said as lines in the page's
  // live log (web/lector.js), and a text field takes the keys.
  bool PresentsLines() const override { return lines_; }
  void Say(std::string_view text, LineKind kind) override;
  void Ask(std::string_view text) override;
  void Echo(std::uint8_t code) override;

 private:
  PageBackend() = default;
  bool TakeKeys(std::deque<std::uint8_t>& keys);  // true: a code came
  void KeepDataFiles();  // has the browser store the data folder again when a file changed

  ShownScreen shown_;
  bool lines_ = false;  // the screen-reader mode, read from the page at the start
  bool restored_ = false;
  std::string stored_;  // the data folder's names and bytes when the page last stored it
};
