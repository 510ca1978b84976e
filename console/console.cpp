#include "console/console.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "console/console_backend.h"

namespace {

ConsoleModel model;
ConsoleBackend* backend = nullptr;
ConsoleWatch* watch = nullptr;  // what the key waits also watch
bool cancelled = false;         // every wait returns at once, until ConsoleAllowWaits
// What line mode keeps of what it said: the last line (for "/r"), the question waiting for its
// reply, whether a reply has been started after it, and whether a command line is being read.
std::string lastLine;
std::string openQuestion;
bool askedSinceLastLine = false;
bool replyStarted = false;
bool readingCommand = false;
const ConsoleReview* review = nullptr;
// Pumps a drop of typed keys takes at most: a paste bigger than this many reads of the
// backend's buffer is cut short rather than drained for as long as it goes on.
constexpr int kDropPumps = 16;

ConsoleCell& CellAt(int column, int row) {
  return model.cells[static_cast<std::size_t>((row - 1) * kConsoleColumns + (column - 1))];
}

ConsoleCell Blank() { return ConsoleCell{' ', model.foreground, model.background}; }

void FillRows(int firstRow, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row)
    for (int column = 1; column <= kConsoleColumns; ++column) CellAt(column, row) = Blank();
}

// Moves every row up by one; the new last row is blank in the current colours.
void ScrollUp() {
  auto rowStart = model.cells.begin();
  std::copy(rowStart + kConsoleColumns, rowStart + model.rows * kConsoleColumns, rowStart);
  FillRows(model.rows, model.rows);
}

void LineFeed() {
  if (model.cursorRow == model.rows)
    ScrollUp();
  else
    ++model.cursorRow;
}

// Draws the code as its glyph at the cursor and advances it.
void WriteGlyph(std::uint8_t code) {
  CellAt(model.cursorColumn, model.cursorRow) =
      ConsoleCell{code, model.foreground, model.background};
  // The wrap happens as soon as column 80 is written, so writing the last cell of the last row
  // scrolls at once.
  if (++model.cursorColumn > kConsoleColumns) {
    model.cursorColumn = 1;
    LineFeed();
  }
}

void WriteCode(std::uint8_t code) {
  switch (code) {
    case 7:
      if (backend) backend->Bell();
      return;
    case 8:
      if (model.cursorColumn > 1) --model.cursorColumn;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      model.cursorColumn = 1;
      return;
    default:
      WriteGlyph(code);
  }
}

// Moves the cursor one cell back, to the end of the row above at the start of a row.
void StepBack() {
  if (model.cursorColumn > 1) {
    --model.cursorColumn;
  } else if (model.cursorRow > 1) {
    model.cursorColumn = kConsoleColumns;
    --model.cursorRow;
  }
}

// Erases the last echoed character of a line being read.
void EraseEcho() {
  StepBack();
  CellAt(model.cursorColumn, model.cursorRow) = Blank();
}

bool PresentsLines() { return backend != nullptr && backend->PresentsLines(); }

// Shows a typed code after the open question, in line mode.
void Echo(std::uint8_t code) {
  if (PresentsLines()) backend->Echo(code);
}

// Reads a review command after its "/" and answers it; the open question is asked again after
// the answer, and what the game said last stays the last line.
void RunReviewCommand() {
  readingCommand = true;
  Echo('/');
  const std::string command = ConsoleReadLine(kReadLineLimit);
  readingCommand = false;
  if (cancelled) return;
  const std::string question = openQuestion;
  const std::string said = lastLine;
  if (command == "r" || command == "R") {
    if (!said.empty()) backend->Say(said, LineKind::kText);
  } else if (review != nullptr && *review && !command.empty()) {
    (*review)(command);
  }
  lastLine = said;
  openQuestion = question;
  askedSinceLastLine = true;
  replyStarted = false;
  if (!question.empty()) backend->Ask(question);
}

// Fills the queue from the backend, waiting as the Pump contract says.
void Pump(int milliseconds, bool untilKey) {
  if (!backend) return;
  if (milliseconds != 0) backend->Present(model);
  backend->Pump(model.keys, milliseconds, untilKey);
}

}  // namespace

void ConsoleAttach(ConsoleBackend* newBackend) {
  backend = newBackend;
  model = ConsoleModel{};
  cancelled = false;
  lastLine.clear();
  openQuestion.clear();
  askedSinceLastLine = false;
  replyStarted = false;
  readingCommand = false;
  FillRows(1, kConsoleMaxRows);
}

const ConsoleModel& ConsoleState() { return model; }

const ConsoleCell& ConsoleCellAt(int column, int row) { return CellAt(column, row); }

void ConsoleSetMode(int rows) {
  assert(rows == kStartupRows || rows == kGameRows);
  model.rows = rows == kGameRows ? kGameRows : kStartupRows;
  model.foreground = model.startForeground;
  model.background = model.startBackground;
  FillRows(1, kConsoleMaxRows);
  model.cursorColumn = 1;
  model.cursorRow = 1;
}

void ConsoleClear() {
  FillRows(1, model.rows);
  model.cursorColumn = 1;
  model.cursorRow = 1;
}

void ConsoleClearLineEnd() {
  for (int column = model.cursorColumn; column <= kConsoleColumns; ++column)
    CellAt(column, model.cursorRow) = Blank();
}

void ConsoleGoto(int column, int row) {
  if (column < 1 || column > kConsoleColumns || row < 1 || row > model.rows) return;
  model.cursorColumn = column;
  model.cursorRow = row;
}

void ConsoleSetForeground(int color) { model.foreground = static_cast<std::uint8_t>(color & 15); }

void ConsoleSetBackground(int color) { model.background = static_cast<std::uint8_t>(color & 7); }

void ConsoleWrite(std::string_view text) {
  for (char c : text) WriteCode(static_cast<std::uint8_t>(c));
}

void ConsoleWriteGlyphs(std::string_view text) {
  for (char c : text) WriteGlyph(static_cast<std::uint8_t>(c));
}

void ConsoleWriteNumber(long value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  ConsoleWrite(digits);
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\r\n");
}

std::string ConsoleReadLine(std::size_t maxLength) {
  std::string line;
  for (;;) {
    std::uint8_t code = ConsoleReadKey();
    if (cancelled) return {};
    if (code == Key::kExtended) {
      ConsoleReadKey();  // the scan code of an extended key: ignored with it
    } else if (code == Key::kEnter) {
      ConsoleWrite("\r\n");
      Echo(Key::kEnter);
      break;
    } else if (code == Key::kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        EraseEcho();
        Echo(Key::kBackspace);
      }
    } else if (code == Key::kEscape) {
      for (; !line.empty(); line.pop_back()) {
        EraseEcho();
        Echo(Key::kBackspace);
      }
    } else if (code >= 32 && line.size() < kReadLineLimit) {
      line.push_back(static_cast<char>(code));
      WriteGlyph(code);
      Echo(code);
    }
    if (!readingCommand) replyStarted = !line.empty();
  }
  if (!readingCommand) {
    replyStarted = false;
    openQuestion.clear();
  }
  if (line.size() > maxLength) line.resize(maxLength);
  return line;
}

namespace {

// Waits for a key and takes its code, as ConsoleReadKey does without the review commands.
std::uint8_t TakeKey() {
  while (!cancelled && model.keys.empty()) {
    if (backend && watch && watch->onWake) {
      watch->onWake();
      if (cancelled) break;  // the wake that ends the match: no wait after it
      backend->Present(model);
      backend->PumpWatching(model.keys, watch->intervalMs, true, watch->fd, watch->events);
      continue;
    }
    Pump(-1, true);
    // Without a backend there is no keyboard: the program would wait for ever.
    assert(backend);
    if (!backend) return Key::kEnter;
  }
  if (cancelled) return Key::kEscape;
  std::uint8_t code = model.keys.front();
  model.keys.pop_front();
  return code;
}

}  // namespace

std::uint8_t ConsoleReadKey() {
  for (;;) {
    const std::uint8_t code = TakeKey();
    // In line mode a "/" that starts the reply to a question is a review command, not a key.
    if (code != '/' || cancelled || readingCommand || replyStarted || !PresentsLines()) return code;
    RunReviewCommand();
  }
}

bool ConsoleKeyWaiting() {
  if (cancelled) return false;
  if (model.keys.empty()) Pump(0, false);
  return !model.keys.empty();
}

void ConsoleDelay(int milliseconds) {
  if (milliseconds > 0 && !cancelled) Pump(milliseconds, false);
}

void ConsoleDropTypedKeys() {
  // Only looks, so nothing waits; the backend still acts on a keyboard break among the keys.
  for (int pump = 0; pump < kDropPumps; ++pump) {
    model.keys.clear();
    Pump(0, false);
    if (model.keys.empty()) return;
  }
  model.keys.clear();
}

void ConsoleCancelWaits() { cancelled = true; }

void ConsoleAllowWaits() { cancelled = false; }

bool ConsoleCancelled() { return cancelled; }

void ConsoleSetWatch(ConsoleWatch* newWatch) { watch = newWatch; }

void ConsoleWaitFor(int fd, short events, int milliseconds) {
  if (!backend || milliseconds <= 0 || cancelled) return;
  backend->Present(model);
  backend->PumpWatching(model.keys, milliseconds, false, fd, events);
}

void ConsoleRestore() {
  if (backend) backend->Restore();
}

bool ConsoleLineMode() { return PresentsLines(); }

void ConsoleSay(std::string_view text, LineKind kind) {
  if (!PresentsLines() || (text == lastLine && !askedSinceLastLine)) return;
  lastLine = std::string(text);
  askedSinceLastLine = false;
  openQuestion.clear();
  backend->Say(text, kind);
}

void ConsoleAsk(std::string_view text) {
  if (!PresentsLines()) return;
  openQuestion = std::string(text);
  askedSinceLastLine = true;
  replyStarted = false;
  backend->Ask(text);
}

void ConsoleEcho(std::uint8_t code) { Echo(code); }

std::string_view BoxText(std::string_view line) {
  const std::size_t first = line.find_first_not_of("* ");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of("* ") + 1 - first);
}

void ConsoleSetReview(const ConsoleReview* newReview) { review = newReview; }
