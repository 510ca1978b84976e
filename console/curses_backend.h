// The console backend for the user's terminal, over ncursesw: it sets the terminal up and gives
// it back, shows the console's cells as code page 437 glyphs in PC colours, keeps the terminal's
// cursor at the console's, turns typed bytes into PC key codes, and copes with small windows,
// resizes, Ctrl+Z and the signals that end the program. Curses itself stays out of this header.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "console/console.h"
#include "console/console_backend.h"
#include "console/key_decoder.h"

// The ANSI colour number (0-15) of a PC colour number (0-15): the same eight hues in another
// order, the bright ones eight further on.
int AnsiColor(int pcColor);

struct TerminalColors {
  int foreground;  // ANSI colour number to draw the text in
  int background;  // ANSI colour number 0-7
  bool bold;       // with only 8 colours a bright foreground is drawn bold in its base colour
};

// How a PC foreground (0-15) and background (0-15, of which the low three bits show) are drawn
// on a terminal with 16 colours or with only 8.
TerminalColors ColorsFor(int foreground, int background, bool sixteenColors);

// Where the terminal comes from; the defaults are the user's terminal.
struct CursesOptions {
  int inputFd = 0;                     // where typed bytes are read
  std::FILE* output = nullptr;         // where the screen is written (nullptr: stdout)
  const char* terminalType = nullptr;  // the terminfo name (nullptr: $TERM)
  int columns = 0;                     // a fixed size in place of the terminal's (0: ask it)
  int rows = 0;
  bool requireTerminal = true;  // end the program when input or output is not a terminal
  bool requestSize = false;     // ask a terminal smaller than 80 x 50 to grow, and give its
                                // size back at the end
};

class CursesBackend : public ConsoleBackend {
 public:
  // Takes over the terminal. When input or output is not a terminal, or the terminal type is
  // unknown, the program ends with a one-line message and status 1. There is one per process.
  static CursesBackend* Start(const CursesOptions& options = {});

  void Present(const ConsoleModel& model) override;
  void Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) override;
  void PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey, int fd,
                    short events) override;
  void Bell() override;
  void Restore() override;

 private:
  CursesBackend() = default;
  bool TooSmall(int rows) const;  // the window cannot show `rows` rows of 80 columns
  void ShowSizeNotice(int rows);  // replaces the console with the notice
  void DrawCell(int column, int row, const ConsoleCell& cell);
  void HandleSignals();     // the work that the signal handlers only flagged
  void Resize();            // takes the terminal's new size and repaints
  void Suspend();           // Ctrl+Z: gives the terminal back and stops for real
  void Repaint();           // draws the last model again from scratch
  void TakeTerminalSize();  // tells curses the terminal's size, unless the size is fixed
  void RequestSize();       // the request to grow, where the terminal answers size queries

  int inputFd_ = 0;
  int outputFd_ = 1;
  bool fixedSize_ = false;     // the size came from the options, not from the terminal
  bool utf8_ = true;           // the locale can show Unicode glyphs
  bool sixteenColors_ = true;  // bright colours are their own colours, not bold
  bool colors_ = true;         // the terminal has colours at all
  bool restored_ = false;
  KeyDecoder decoder_;
  const ConsoleModel* lastModel_ = nullptr;  // the model last presented, for repaints
  std::array<ConsoleCell, kConsoleMaxRows * kConsoleColumns> shown_{};  // what the terminal shows
  bool shownValid_ = false;   // false: the next Present repaints every cell
  int shownRows_ = 0;         // the console rows `shown_` holds
  bool noticeShown_ = false;  // the too-small notice is on the terminal
  int originColumn_ = 0;      // terminal column and row of console cell (1, 1), from 0
  int originRow_ = 0;
  int givenBackRows_ = 0;  // the size the terminal had before the request to grow (0: none)
  int givenBackColumns_ = 0;
  std::string typedAhead_;  // bytes that came in with the answer to the size query
};
