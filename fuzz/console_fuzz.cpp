// The emulated console under arbitrary writes: the input is a little program of console
// operations with any arguments, and the model is checked after every one of them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_buffer.h"
#include "console/scripted_backend.h"
#include "fuzz/console_checks.h"

namespace {

enum class Operation : std::uint8_t {
  kGoto,
  kSetForeground,
  kSetBackground,
  kSetColor,
  kWrite,
  kWriteLine,
  kWriteNumber,
  kClearLineEnd,
  kClear,
  kSetMode,
  kMaxValue = kSetMode,  // the last operation, for FuzzedDataProvider::ConsumeEnum
};

// A screen coordinate: mostly near the screen, sometimes any int at all.
int Coordinate(FuzzedDataProvider& data) {
  return data.ConsumeBool() ? data.ConsumeIntegralInRange(-1, kConsoleMaxRows + kConsoleColumns)
                            : data.ConsumeIntegral<int>();
}

// Whether the console takes `c` as bell, backspace, line feed or carriage return.
bool IsControl(char c) { return c == 7 || c == 8 || c == 10 || c == 13; }

// Checks a plain text write (no control codes) that cannot have scrolled: the cells from where
// the cursor stood hold the text in the current colours, and the cursor stands after it.
void CheckPlainWrite(std::string_view text, int column, int row) {
  if (std::any_of(text.begin(), text.end(), IsControl)) return;
  const ConsoleModel& model = ConsoleState();
  const int start = (row - 1) * kConsoleColumns + (column - 1);
  const int end = start + static_cast<int>(text.size());
  // Writing the last cell of the last row scrolls at once.
  if (end >= model.rows * kConsoleColumns) return;
  Require(ConsoleText(column, row, static_cast<int>(text.size())) == text,
          "written text is on the screen");
  for (int at = start; at < end; ++at) {
    const ConsoleCell& cell = model.cells[static_cast<std::size_t>(at)];
    Require(cell.foreground == model.foreground && cell.background == model.background,
            "written text is in the current colours");
  }
  Require(model.cursorColumn == end % kConsoleColumns + 1 &&
              model.cursorRow == end / kConsoleColumns + 1,
          "the cursor stands after the text");
}

// True when the console row `row` holds blanks in the current colours from `column` on.
bool BlankFrom(int column, int row) {
  const ConsoleModel& model = ConsoleState();
  for (; column <= kConsoleColumns; ++column) {
    const ConsoleCell& cell =
        model.cells[static_cast<std::size_t>((row - 1) * kConsoleColumns + column - 1)];
    if (cell.character != ' ' || cell.foreground != model.foreground ||
        cell.background != model.background) {
      return false;
    }
  }
  return true;
}

// Runs one operation drawn from the input and checks what it promises.
void RunOperation(FuzzedDataProvider& data, int& bells) {
  const ConsoleModel& model = ConsoleState();
  const int column = model.cursorColumn;
  const int row = model.cursorRow;
  const Operation operation = data.ConsumeEnum<Operation>();
  switch (operation) {
    case Operation::kGoto: {
      const int toColumn = Coordinate(data);
      const int toRow = Coordinate(data);
      ConsoleGoto(toColumn, toRow);
      const bool inside =
          toColumn >= 1 && toColumn <= kConsoleColumns && toRow >= 1 && toRow <= model.rows;
      Require(model.cursorColumn == (inside ? toColumn : column) &&
                  model.cursorRow == (inside ? toRow : row),
              "Goto moves inside the screen and ignores anything else");
      break;
    }
    case Operation::kSetForeground:
      ConsoleSetForeground(data.ConsumeIntegral<int>());
      break;
    case Operation::kSetBackground:
      ConsoleSetBackground(data.ConsumeIntegral<int>());
      break;
    case Operation::kSetColor:
      SetColor(data.ConsumeIntegral<ColorCode>());
      break;
    case Operation::kWrite:
    case Operation::kWriteLine: {
      const bool line = operation == Operation::kWriteLine;
      const std::string text = data.ConsumeRandomLengthString(200);
      bells += static_cast<int>(std::count(text.begin(), text.end(), '\a'));
      if (line) {
        ConsoleWriteLine(text);
      } else {
        ConsoleWrite(text);
        CheckPlainWrite(text, column, row);
      }
      break;
    }
    case Operation::kWriteNumber: {
      const long value = data.ConsumeIntegral<long>();
      const int width = data.ConsumeIntegralInRange(-4, 2 * kConsoleColumns);
      ConsoleWriteNumber(value, width);
      char expected[2 * kConsoleColumns + 32];
      std::snprintf(expected, sizeof expected, "%*ld", std::max(width, 0), value);
      CheckPlainWrite(expected, column, row);
      break;
    }
    case Operation::kClearLineEnd:
      ConsoleClearLineEnd();
      Require(BlankFrom(column, row), "ClearLineEnd blanks the rest of the row");
      Require(model.cursorColumn == column && model.cursorRow == row,
              "ClearLineEnd leaves the cursor");
      break;
    case Operation::kClear: {
      ConsoleClear();
      bool blank = true;
      for (int r = 1; r <= model.rows; ++r) blank = blank && BlankFrom(1, r);
      Require(blank, "Clear blanks every row of the mode");
      Require(model.cursorColumn == 1 && model.cursorRow == 1, "Clear homes the cursor");
      break;
    }
    case Operation::kSetMode: {
      CheckConsole();  // a mode switch blanks all 50 rows: look at the cells before it does
      const int rows = data.ConsumeBool() ? kGameRows : kStartupRows;
      ConsoleSetMode(rows);
      Require(model.rows == rows, "SetMode switches the rows");
      Require(
          model.foreground == model.startForeground && model.background == model.startBackground,
          "SetMode brings back the start-up colours");
      Require(model.cursorColumn == 1 && model.cursorRow == 1, "SetMode homes the cursor");
      break;
    }
  }
}

}  // namespace

// Runs the input as a program of console operations on a fresh console.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  ScriptedBackend keys;
  ConsoleAttach(&keys);
  int bells = 0;
  while (data.remaining_bytes() > 0) {
    RunOperation(data, bells);
    CheckConsoleState();
  }
  CheckConsole();
  Require(keys.Bells() == bells, "every bell code rings once");
  ConsoleAttach(nullptr);
  return 0;
}
