// The emulated text console: an in-memory model of a PC text screen of 80 columns and 25 or
// 50 rows, its cursor and colours, and the keyboard queue. A backend mirrors it onto a real
// terminal (or a test script) whenever the program waits.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

class ConsoleBackend;

inline constexpr int kConsoleColumns = 80;
inline constexpr int kConsoleMaxRows = 50;
inline constexpr int kStartupRows = 25;             // the console's mode at start-up and at the end
inline constexpr int kGameRows = 50;                // the game mode
inline constexpr std::size_t kReadLineLimit = 126;  // characters ConsoleReadLine accepts

// Key codes of the PC keyboard that the screens test.
namespace Key {
inline constexpr std::uint8_t kExtended = 0;  // first code of an extended key
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEscape = 27;
// Scan codes, the second code of an extended key.
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kF1 = 59;  // F1-F10 are 59-68
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
}  // namespace Key

struct ConsoleCell {
  std::uint8_t character;   // code page 437 code
  std::uint8_t foreground;  // 0-15
  std::uint8_t background;  // 0-7
};

struct ConsoleModel {
  std::array<ConsoleCell, kConsoleMaxRows * kConsoleColumns> cells;  // row by row
  int rows = kStartupRows;      // 25 or 50: the rows of the current mode
  int cursorColumn = 1;         // 1-80
  int cursorRow = 1;            // 1-rows
  std::uint8_t foreground = 7;  // current colours, used by every write
  std::uint8_t background = 0;
  std::uint8_t startForeground = 7;  // the colours at start-up, restored by a mode switch
  std::uint8_t startBackground = 0;
  std::deque<std::uint8_t> keys;  // typed key codes not yet read (0 + scan code when extended)
};

// Connects the console to a backend and resets the model to its start-up state (80 x 25, light
// grey on black, empty keyboard, waits allowed). The backend must outlive its use; nullptr
// detaches.
void ConsoleAttach(ConsoleBackend* backend);
// The model, for backends and tests.
const ConsoleModel& ConsoleState();
// The cell at (column, row) of the console, for tests and backends.
const ConsoleCell& ConsoleCellAt(int column, int row);

// Switches to 80 x `rows` (25 or 50): clears the screen, cursor to (1, 1), start-up colours.
void ConsoleSetMode(int rows);
// Fills the screen with blanks in the current colours; cursor to (1, 1).
void ConsoleClear();
// Fills the cursor's row from the cursor to column 80 with blanks; the cursor stays.
void ConsoleClearLineEnd();
// Moves the cursor; a position outside the screen is ignored.
void ConsoleGoto(int column, int row);
void ConsoleSetForeground(int color);  // 0-15
void ConsoleSetBackground(int color);  // keeps the low three bits
// Writes code page 437 text at the cursor and advances it: wrap after column 80, scroll on a
// line feed or wrap on the last row; 7, 8, 10 and 13 are bell, backspace, line feed and
// carriage return, every other code is drawn as its glyph.
void ConsoleWrite(std::string_view text);
// Writes every code of the text as its glyph, control codes included: for text read from a file,
// which must not move the cursor or ring the bell.
void ConsoleWriteGlyphs(std::string_view text);
// Writes a number in decimal, right-aligned with blanks in `width` columns (0: no padding).
void ConsoleWriteNumber(long value, int width = 0);
// ConsoleWrite of the text, then a carriage return and a line feed.
void ConsoleWriteLine(std::string_view text = {});
// Reads a line at the cursor with echo (Backspace erases one, Esc the whole line, Enter ends
// it with CR LF); up to 126 characters are taken and the first `maxLength` are returned. While
// the waits are cancelled it returns an empty line at once (the echo stays, no CR LF): callers
// tell it from an empty reply by ConsoleCancelled().
std::string ConsoleReadLine(std::size_t maxLength);
// Waits for a key and returns one code without echo; an extended key gives 0, then its scan
// code at the next call. While the waits are cancelled it returns Esc (27) at once and takes
// nothing from the queue.
std::uint8_t ConsoleReadKey();
// True when a key is queued for ConsoleReadKey to take; false while the waits are cancelled.
bool ConsoleKeyWaiting();
// Waits the given number of milliseconds; keys typed meanwhile stay queued. Returns at once
// while the waits are cancelled.
void ConsoleDelay(int milliseconds);
// Drops every key typed and not yet read, the queue's and those the backend already holds;
// the keyboard break still ends the program.
void ConsoleDropTypedKeys();

// From now on every key wait, line read, delay and ConsoleWaitFor returns at once, cancelled,
// until ConsoleAllowWaits: the way a match that ends from outside ends the dialogue under way.
// A watch's onWake may call it; the wait it runs before then returns at once too.
void ConsoleCancelWaits();
// Lets the waits wait again, once the cancelled dialogues have returned.
void ConsoleAllowWaits();
// True between ConsoleCancelWaits and ConsoleAllowWaits.
bool ConsoleCancelled();

// A descriptor that every wait for a key also watches (a network link), so that one thread
// serves the keyboard and the link: `onWake` runs before every such wait, when the descriptor is
// ready for `events`, and at least every `intervalMs` while no key comes. It may change the record:
// fd -1 leaves only the interval, no `onWake` stops it.
struct ConsoleWatch {
  int fd = -1;
  short events = 0;      // poll flags
  int intervalMs = 1000;
  std::function<void()> onWake;
};
// Installs the watch (nullptr: none); the record must outlive its use.
void ConsoleSetWatch(ConsoleWatch* watch);
// Waits up to `milliseconds`, returning early once `fd` is ready for `events`; the screen is
// shown first, the keyboard break and window changes work, and keys typed meanwhile stay queued.
// Returns at once while the waits are cancelled.
void ConsoleWaitFor(int fd, short events, int milliseconds);
// Gives the real terminal back (used by the one function that ends the program).
void ConsoleRestore();

// What the game says, for a backend that presents it as lines of text (a screen reader's
// terminal, speech) rather than as the screens: the full-screen backends ignore every call below,
// so the screens say their texts through them besides drawing them.
enum class LineKind : std::uint8_t {
  kText,   // anything a screen says
  kTurn,   // the first line of a turn: the speech of the turn before is cut off
  kRival,  // a shot of the rival or the machine on the player's own fleet
  kEnd,    // the end of a match
};
// True when the backend presents lines: the dialogues then skip the waits that only give the
// eye time to read a screen.
bool ConsoleLineMode();
// Says one line of code page 437 text. The same line twice in a row, with no question between,
// is said once: a screen redrawn by a wait says nothing new.
void ConsoleSay(std::string_view text, LineKind kind = LineKind::kText);
// Says a question: its line stays open, and the reply typed after it shows there.
void ConsoleAsk(std::string_view text);
// The text of a line of a box drawn with asterisks, as line mode says it: the frame and the blanks
// around the text cut off; empty for a border or a blank row.
std::string_view BoxText(std::string_view line);
// Shows a typed key after the open question (an answer key read without echo by the dialogue).
void ConsoleEcho(std::uint8_t code);

// The review commands of line mode: at any question, a "/" typed before anything else starts a
// command line (Enter ends it, Esc drops it), answered with lines of its own before the question
// is asked again. "/r" repeats the last line the game said; every other command goes to the
// handler, which says the answer (and what the commands are, for one it does not know).
using ConsoleReview = std::function<void(std::string_view command)>;
// Installs the handler (nullptr: none); the function must outlive its use.
void ConsoleSetReview(const ConsoleReview* review);
