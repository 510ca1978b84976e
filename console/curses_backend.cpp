// The curses backend: the console mirrored onto the user's terminal.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1  // the wide-character curses calls
#endif

#include "console/curses_backend.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/end_program.h"

namespace {

constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // black, blue, green, cyan, red, ...
constexpr std::uint8_t kFullBlock = 219;

constexpr std::string_view kNoTerminal =
    "marzabelquintor: hace falta un terminal; la entrada o la salida no es un terminal.\n";

// Set by the signal handlers, acted on by Pump: a handler does nothing else.
volatile std::sig_atomic_t gBreakSignal = 0;     // SIGINT: the keyboard break
volatile std::sig_atomic_t gEndSignal = 0;       // SIGTERM or SIGHUP: its number
volatile std::sig_atomic_t gResizeSignal = 0;    // SIGWINCH
volatile std::sig_atomic_t gStopSignal = 0;      // SIGTSTP
volatile std::sig_atomic_t gContinueSignal = 0;  // SIGCONT after a stop we did not ask for

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};

extern "C" void OnSignal(int signalNumber) {
  switch (signalNumber) {
    case SIGINT:
      gBreakSignal = 1;
      break;
    case SIGTERM:
    case SIGHUP:
      gEndSignal = signalNumber;
      break;
    case SIGWINCH:
      gResizeSignal = 1;
      break;
    case SIGTSTP:
      gStopSignal = 1;
      break;
    case SIGCONT:
      gContinueSignal = 1;
      break;
    default:
      break;
  }
}

// Installs the flag-setting handler for every signal the backend handles. Curses installs its
// own handlers only where none is set, so this must come before the terminal is set up.
void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // writes to the terminal go on; poll still wakes up
  for (int signalNumber : kHandledSignals) {
    sigaction(signalNumber, &action, nullptr);
  }
}

sigset_t HandledSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kHandledSignals) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

// What a crash handler can still do for the terminal, prepared while the game runs: the bytes
// that leave the alternate screen, show the cursor and reset the colours, and the terminal modes
// found at start-up. Only async-signal-safe calls use them.
struct CrashRestore {
  int fd = -1;       // where the bytes go
  int modesFd = -1;  // the terminal whose modes are put back
  termios modes{};
  bool haveModes = false;
  char sequence[256] = {};
  std::size_t length = 0;
};
CrashRestore gCrashRestore;
volatile std::sig_atomic_t gCrashArmed = 0;

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};

// A crash: give the terminal back as far as possible, then die of the same signal.
extern "C" void OnCrash(int signalNumber) {
  if (gCrashArmed) {
    gCrashArmed = 0;
    if (gCrashRestore.length > 0) {
      ssize_t ignored = write(gCrashRestore.fd, gCrashRestore.sequence, gCrashRestore.length);
      (void)ignored;
    }
    if (gCrashRestore.haveModes) {
      tcsetattr(gCrashRestore.modesFd, TCSADRAIN, &gCrashRestore.modes);
    }
  }
  // The handler was reset to the default on entry, so this ends the process.
  raise(signalNumber);
}

void AppendCrashBytes(std::string_view bytes) {
  if (gCrashRestore.length + bytes.size() > sizeof gCrashRestore.sequence) return;
  std::memcpy(gCrashRestore.sequence + gCrashRestore.length, bytes.data(), bytes.size());
  gCrashRestore.length += bytes.size();
}

void AppendCapability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  AppendCrashBytes(value);
}

// Arms the crash handlers once the terminal is set up.
void InstallCrashHandlers(int fd, int modesFd, const termios* modes) {
  gCrashRestore.fd = fd;
  gCrashRestore.modesFd = modesFd;
  if (modes != nullptr) {
    gCrashRestore.modes = *modes;
    gCrashRestore.haveModes = true;
  }
  for (const char* name : {"sgr0", "cnorm", "rmcup"}) AppendCapability(name);
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signalNumber : kCrashSignals) sigaction(signalNumber, &action, nullptr);
  gCrashArmed = 1;
}

bool AnySignalFlagged() {
  return gBreakSignal || gEndSignal || gResizeSignal || gStopSignal || gContinueSignal;
}

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The xterm window operations that report the text area's size and set it, in characters.
constexpr std::string_view kAskSize = "\x1b[18t";
constexpr int kSizeAnswerMs = 200;  // how long a terminal has to report its size
constexpr int kResizeMs = 300;      // and to take the size it was asked for

std::string SetSizeSequence(int rows, int columns) {
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

// Reads a positive number of up to four digits at `text[at]`, moving `at` past it.
bool ReadSide(std::string_view text, std::size_t& at, int& side) {
  side = 0;
  std::size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 4) {
    side = side * 10 + (text[at++] - '0');
  }
  return at > start && side > 0;
}

// Takes the answer to kAskSize, "CSI 8 ; rows ; columns t", out of the bytes read so far.
bool TakeSizeAnswer(std::string& bytes, int& rows, int& columns) {
  for (std::size_t found = bytes.find("\x1b[8;"); found != std::string::npos;
       found = bytes.find("\x1b[8;", found + 1)) {
    std::size_t at = found + 4;
    if (ReadSide(bytes, at, rows) && at < bytes.size() && bytes[at++] == ';' &&
        ReadSide(bytes, at, columns) && at < bytes.size() && bytes[at] == 't') {
      bytes.erase(found, at + 1 - found);
      return true;
    }
  }
  return false;
}

// Waits up to kSizeAnswerMs for the terminal's answer to kAskSize. Whatever else arrives
// meanwhile, such as a key typed at once, is left in `typed`.
bool ReadSizeAnswer(int fd, int& rows, int& columns, std::string& typed) {
  const long deadline = NowMs() + kSizeAnswerMs;
  for (long now = NowMs(); now < deadline && typed.size() < 256; now = NowMs()) {
    pollfd input{fd, POLLIN, 0};
    int ready = poll(&input, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    char buffer[64];
    ssize_t count = ready > 0 ? read(fd, buffer, sizeof buffer) : 0;
    if (count <= 0) return false;
    typed.append(buffer, static_cast<std::size_t>(count));
    if (TakeSizeAnswer(typed, rows, columns)) return true;
  }
  return false;
}

// Sleeps until the window-size signal arrives, or for `milliseconds` at most.
void WaitForResizeSignal(int milliseconds) {
  const sigset_t handled = HandledSignalSet();
  const long deadline = NowMs() + milliseconds;
  for (long now = NowMs(); now < deadline && !gResizeSignal; now = NowMs()) {
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handled, &before);
    if (!gResizeSignal) {
      const long left = deadline - now;
      timespec wait{left / 1000, (left % 1000) * 1000000};
      ppoll(nullptr, 0, &wait, &before);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
}

// The colour pair that draws `colors`: pair 0 (the terminal's own default colours) is never
// used for a cell, since those need not be light grey on black.
short PairFor(const TerminalColors& colors, bool sixteenColors) {
  int perBackground = sixteenColors ? 16 : 8;
  int pair = 1 + colors.background * perBackground + colors.foreground;
  if (pair >= COLOR_PAIRS) {
    // With 8 colours the Linux console has 63 pairs and misses the last one, light grey on
    // light grey (white text, since bold): the text is drawn black instead.
    pair = 1 + colors.background * perBackground + (colors.background == 0 ? 7 : 0);
  }
  return static_cast<short>(pair < COLOR_PAIRS ? pair : 0);
}

void InitPairs(bool sixteenColors) {
  int foregrounds = sixteenColors ? 16 : 8;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      int pair = 1 + background * foregrounds + foreground;
      if (pair < COLOR_PAIRS) {
        init_pair(static_cast<short>(pair), static_cast<short>(foreground),
                  static_cast<short>(background));
      }
    }
  }
}

// Splits `text` at blanks into lines of at most `width` characters (a longer word is cut).
std::vector<std::string> WrapText(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    std::string word = text.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    while (static_cast<int>(line.size()) > width) {
      lines.push_back(line.substr(0, width));
      line.erase(0, width);
    }
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

int AnsiColor(int pcColor) { return kAnsiOfPc[pcColor & 7] + (pcColor & 8); }

TerminalColors ColorsFor(int foreground, int background, bool sixteenColors) {
  TerminalColors colors{AnsiColor(foreground & 15), AnsiColor(background & 7), false};
  if (!sixteenColors) {
    colors.bold = (foreground & 8) != 0;
    colors.foreground &= 7;
  }
  return colors;
}

CursesBackend* CursesBackend::Start(const CursesOptions& options) {
  static CursesBackend backend;
  static bool started = false;
  if (started) {
    return &backend;
  }
  std::FILE* output = options.output != nullptr ? options.output : stdout;
  if (options.requireTerminal && (!isatty(options.inputFd) || !isatty(fileno(output)))) {
    EndProgram(1, kNoTerminal);
  }
  // Only the character type follows the user's locale: numbers are always written plainly.
  std::setlocale(LC_CTYPE, "");
  backend.utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  backend.inputFd_ = options.inputFd;
  backend.outputFd_ = fileno(output);
  InstallSignalHandlers();

  termios startModes{};
  bool haveStartModes = tcgetattr(options.inputFd, &startModes) == 0;
  std::FILE* input = options.inputFd == 0 ? stdin : fdopen(options.inputFd, "r");
  const char* type = options.terminalType != nullptr ? options.terminalType : getenv("TERM");
  if (input == nullptr || newterm(options.terminalType, output, input) == nullptr) {
    if (type == nullptr || *type == '\0') {
      EndProgram(1, "marzabelquintor: falta la variable TERM, que nombra el tipo de terminal.\n");
    }
    EndProgram(1, "marzabelquintor: el tipo de terminal \"" + PrintableForReport(type) +
                      "\" es desconocido.\n");
  }
  // A terminal that cannot put the cursor on a given cell (TERM=dumb, a printing terminal) would
  // show every screen piled up on its last line.
  const char* move = tigetstr("cup");
  if (move == nullptr || move == reinterpret_cast<char*>(-1)) {
    endwin();
    EndProgram(1, "marzabelquintor: el tipo de terminal \"" +
                      PrintableForReport(type != nullptr ? type : "") +
                      "\" no puede llevar el cursor a una casilla de la pantalla.\n");
  }
  started = true;
  InstallCrashHandlers(backend.outputFd_, options.inputFd, haveStartModes ? &startModes : nullptr);
  // Raw mode: Ctrl+C and Ctrl+Z arrive as bytes like every other key, Ctrl+S does not freeze
  // the output, and nothing is echoed. Keys are decoded from the bytes, not by curses.
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  curs_set(1);
  if (has_colors()) {
    start_color();
    backend.sixteenColors_ = COLORS >= 16 && COLOR_PAIRS > 128;
    InitPairs(backend.sixteenColors_);
  } else {
    backend.colors_ = false;
  }
  if (options.columns > 0 && options.rows > 0) {
    backend.fixedSize_ = true;
    resizeterm(options.rows, options.columns);
  } else if (options.requestSize) {
    backend.RequestSize();
  }
  if (backend.colors_) {
    // Around a console smaller than the window the screen is black, as on a PC.
    bkgdset(' ' |
            COLOR_PAIR(PairFor(ColorsFor(7, 0, backend.sixteenColors_), backend.sixteenColors_)));
  }
  // Until curses has once left the screen and come back it flushes its output after every
  // cursor move, so an update of scattered cells took one write per cell; one round trip
  // before anything is drawn makes it send each update in one write.
  endwin();
  refresh();
  return &backend;
}

bool CursesBackend::TooSmall(int rows) const { return COLS < kConsoleColumns || LINES < rows; }

void CursesBackend::ShowSizeNotice(int rows) {
  std::string size = "La ventana mide " + std::to_string(COLS) + " x " + std::to_string(LINES) +
                     "; Marzabelquintor necesita al menos " + std::to_string(kConsoleColumns) +
                     " x " + std::to_string(rows) + ".";
  std::vector<std::string> lines = WrapText(size, COLS);
  for (const std::string& line : WrapText("Agrande la ventana para seguir jugando.", COLS)) {
    lines.push_back(line);
  }
  attrset(colors_ ? COLOR_PAIR(PairFor(ColorsFor(7, 0, sixteenColors_), sixteenColors_)) : 0);
  clear();
  int top = std::max(0, (LINES - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < LINES; ++i) {
    int left = std::max(0, (COLS - static_cast<int>(lines[i].size())) / 2);
    mvaddnstr(top + static_cast<int>(i), left, lines[i].c_str(), COLS - left);
  }
  curs_set(0);
  refresh();
  noticeShown_ = true;
  shownValid_ = false;
}

void CursesBackend::DrawCell(int column, int row, const ConsoleCell& cell) {
  int y = originRow_ + row - 1;
  int x = originColumn_ + column - 1;
  TerminalColors colors = ColorsFor(cell.foreground, cell.background, sixteenColors_);
  attr_t attributes = colors.bold ? A_BOLD : A_NORMAL;
  short pair = 0;
  if (colors_) {
    pair = PairFor(colors, sixteenColors_);
  } else {
    attributes = (colors.background != 0 ? A_REVERSE : A_NORMAL) |
                 ((cell.foreground & 8) != 0 ? A_BOLD : A_NORMAL);
  }
  const Cp437Glyph& glyph = GlyphFor(cell.character);
  if (utf8_) {
    wchar_t text[2] = {static_cast<wchar_t>(glyph.unicode), L'\0'};
    cchar_t wide;
    setcchar(&wide, text, attributes, pair, nullptr);
    mvadd_wch(y, x, &wide);
  } else if (cell.character == kFullBlock && !colors.bold) {
    // Without Unicode a full block is a blank whose background is the block's colour.
    mvaddch(y, x, ' ' | attributes | A_REVERSE | COLOR_PAIR(pair));
  } else if (cell.character == kFullBlock) {
    // With 8 colours bold brightens only the foreground, so a bright block drawn as a blank
    // would lose its brightness: a dark grey ship would vanish into black water. It is the
    // terminal's own block instead, or "#" where its line-drawing set has none.
    mvaddch(y, x, NCURSES_ACS('0') | attributes | COLOR_PAIR(pair));
  } else if (glyph.lineDrawing != 0) {
    mvaddch(y, x, NCURSES_ACS(glyph.lineDrawing) | attributes | COLOR_PAIR(pair));
  } else {
    mvaddch(y, x,
            static_cast<chtype>(static_cast<unsigned char>(glyph.ascii)) | attributes |
                COLOR_PAIR(pair));
  }
}

void CursesBackend::Present(const ConsoleModel& model) {
  lastModel_ = &model;
  if (restored_) {
    return;
  }
  if (TooSmall(model.rows)) {
    if (!noticeShown_) {
      ShowSizeNotice(model.rows);
    }
    return;
  }
  if (noticeShown_ || !shownValid_ || shownRows_ != model.rows) {
    // A new size, a new mode or a screen we no longer trust: everything is drawn again.
    originColumn_ = (COLS - kConsoleColumns) / 2;
    originRow_ = (LINES - model.rows) / 2;
    clear();
    curs_set(1);
    noticeShown_ = false;
    shownValid_ = false;
    shownRows_ = model.rows;
  }
  for (int row = 1; row <= model.rows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      std::size_t index = static_cast<std::size_t>((row - 1) * kConsoleColumns + column - 1);
      const ConsoleCell& cell = model.cells[index];
      ConsoleCell& shown = shown_[index];
      if (shownValid_ && cell.character == shown.character && cell.foreground == shown.foreground &&
          cell.background == shown.background) {
        continue;
      }
      DrawCell(column, row, cell);
      shown = cell;
    }
  }
  shownValid_ = true;
  move(originRow_ + model.cursorRow - 1, originColumn_ + model.cursorColumn - 1);
  refresh();
}

void CursesBackend::Repaint() {
  shownValid_ = false;
  noticeShown_ = false;
  clear();
  if (lastModel_ != nullptr) {
    Present(*lastModel_);
  } else {
    refresh();
  }
}

void CursesBackend::TakeTerminalSize() {
  winsize size{};
  if (!fixedSize_ && ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
}

void CursesBackend::Resize() {
  TakeTerminalSize();
  Repaint();
}

// Only a terminal that reports its size is asked to change it: one that keeps quiet would most
// likely ignore the request, or show it as text. The terminal is in raw mode by now, so the
// answer is neither echoed nor taken for keys.
void CursesBackend::RequestSize() {
  if (!TooSmall(kConsoleMaxRows)) return;
  int rows = 0;
  int columns = 0;
  WriteAll(outputFd_, kAskSize);
  if (!ReadSizeAnswer(inputFd_, rows, columns, typedAhead_)) return;
  givenBackRows_ = rows;
  givenBackColumns_ = columns;
  AppendCrashBytes(SetSizeSequence(rows, columns));
  // A side that is already large enough stays as it is.
  WriteAll(outputFd_,
           SetSizeSequence(std::max(rows, kConsoleMaxRows), std::max(columns, kConsoleColumns)));
  // The first screen is drawn at the new size rather than as the notice for a moment.
  WaitForResizeSignal(kResizeMs);
  if (gResizeSignal) {
    gResizeSignal = 0;
    TakeTerminalSize();
  }
}

void CursesBackend::Suspend() {
  endwin();  // the shell gets its terminal back: cooked mode, main screen, cursor shown
  struct sigaction stop {};
  struct sigaction ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigset_t before;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, &before);
  raise(SIGTSTP);  // the process stops here until the shell continues it
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  gStopSignal = 0;
  gContinueSignal = 0;
  reset_prog_mode();
  Resize();  // the window may have changed meanwhile
}

void CursesBackend::HandleSignals() {
  if (gBreakSignal) {
    EndProgram(255, "^C\n");
  }
  if (gEndSignal) {
    EndProgram(128 + gEndSignal);
  }
  if (gStopSignal) {
    gStopSignal = 0;
    Suspend();
  }
  if (gContinueSignal) {
    // Stopped by someone else (SIGSTOP): the shell may have put its own modes back.
    gContinueSignal = 0;
    reset_prog_mode();
    Resize();
  }
  if (gResizeSignal) {
    gResizeSignal = 0;
    Resize();
  }
}

void CursesBackend::Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) {
  PumpWatching(keys, milliseconds, untilKey, -1, 0);
}

void CursesBackend::PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey,
                                 int fd, short events) {
  const long start = NowMs();
  const sigset_t handled = HandledSignalSet();
  bool gotKey = false;
  bool watchReady = false;
  for (;;) {
    HandleSignals();
    long now = NowMs();
    if ((untilKey && gotKey) || watchReady || (milliseconds > 0 && now - start >= milliseconds)) {
      return;
    }
    int timeout =
        milliseconds < 0 ? -1 : static_cast<int>(std::max(0L, start + milliseconds - now));
    int escapeWait = DecoderWaitMs(decoder_, now);
    if (escapeWait >= 0 && (timeout < 0 || escapeWait < timeout)) {
      timeout = escapeWait;
    }
    if (!typedAhead_.empty()) {
      timeout = 0;  // what came in with the size answer is taken first
    }
    // The signals stay blocked from the check of the flags until ppoll waits, so that one
    // arriving in between wakes the wait instead of being noticed only after it.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handled, &before);
    if (AnySignalFlagged()) {
      sigprocmask(SIG_SETMASK, &before, nullptr);
      continue;
    }
    pollfd watched[2] = {{inputFd_, POLLIN, 0}, {fd, events, 0}};
    timespec wait{timeout / 1000, static_cast<long>(timeout % 1000) * 1000000};
    int ready = ppoll(watched, fd >= 0 ? 2 : 1, timeout < 0 ? nullptr : &wait, &before);
    int pollError = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (ready < 0 && pollError != EINTR) {
      EndProgram(128 + SIGHUP);  // the terminal is gone
    }
    watchReady = ready > 0 && fd >= 0 && watched[1].revents != 0;
    char buffer[256];
    std::string_view bytes;
    std::string typed;
    if (!typedAhead_.empty()) {
      typed.swap(typedAhead_);
      bytes = typed;
    } else if (ready > 0 && watched[0].revents != 0) {
      ssize_t count = read(inputFd_, buffer, sizeof buffer);
      if (count > 0) {
        bytes = std::string_view(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        EndProgram(128 + SIGHUP);  // end of input: the terminal hung up
      }
    }
    now = NowMs();
    DecodedKeys decoded = DecodeBytes(decoder_, bytes, now);
    if (decoded.keyboardBreak) {
      EndProgram(255, "^C\n");
    }
    // Keys typed while the window is too small are dropped: the player cannot see the game.
    if (!noticeShown_ && !decoded.codes.empty()) {
      keys.insert(keys.end(), decoded.codes.begin(), decoded.codes.end());
      gotKey = true;
    }
    if (decoded.suspend) {
      Suspend();
    }
    if (milliseconds == 0) {
      return;  // only a look
    }
  }
}

void CursesBackend::Bell() {
  if (!restored_) {
    beep();
  }
}

void CursesBackend::Restore() {
  if (restored_) {
    return;
  }
  restored_ = true;
  gCrashArmed = 0;
  if (!isendwin()) {
    curs_set(1);
    endwin();
  }
  // The size is given back only if it changed: the terminal may have ignored the request.
  winsize size{};
  if (givenBackRows_ > 0 && (ioctl(outputFd_, TIOCGWINSZ, &size) != 0 ||
                             size.ws_row != givenBackRows_ || size.ws_col != givenBackColumns_)) {
    WriteAll(outputFd_, SetSizeSequence(givenBackRows_, givenBackColumns_));
  }
}
