/*
 * Runs screen code against scripted keys and reads back what it drew, either from the ScreenBuffer
 * or from the console's own cells. SetUp installs an exit hook that throws, and RunToEnd catches
 * that exception, so a test can go on after the code under test ends the program. The text checks
 * stop at the first cell that differs and report it with its whole row. Columns count from 1.
 */
#include "tests/support/screen_test.h"

#include "console/end_program.h"

namespace {
[[noreturn]] void ThrowProgramEnded(int status) { throw ProgramEnded{status}; }
}  // namespace

void ScreenTest::SetUp() {
  ConsoleAttach(&keys);
  SetExitHook(&ThrowProgramEnded);
  EnterGameMode();
}

// `keys` dies with the fixture, so the console must let go of it here.
void ScreenTest::TearDown() {
  ConsoleAttach(nullptr);
  SetExitHook(nullptr);
}

std::string BufferText(int column, int row, int length) {
  std::string text;
  // The low byte of a cell is the character and the rest its colour: 0x1F41 is 'A' in colour 0x1F.
  for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(GetCell(column + i, row) & 0xFF));
  return text;
}

std::string ConsoleText(int column, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text.push_back(static_cast<char>(ConsoleCellAt(column + i, row).character));
  return text;
}

::testing::AssertionResult BufferHas(int column, int row, std::string_view text, ColorCode color) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    int at = column + static_cast<int>(i);
    CellValue cell = GetCell(at, row);
    // Where char is signed, code 0xA4 in `text` would be -92 and never equal the cell's 164, hence
    // the cast.
    if ((cell & 0xFF) != static_cast<std::uint8_t>(text[i]) || (cell >> 8) != color)
      return ::testing::AssertionFailure()
             << "buffer (" << at << ", " << row << ") holds code " << (cell & 0xFF)
             << " in colour " << (cell >> 8) << ", expected code "
             << int(static_cast<std::uint8_t>(text[i])) << " in colour " << int(color)
             << "; the row reads \"" << BufferText(1, row, kScreenColumns) << "\"";
  }
  // An empty `text` succeeds without looking at a cell.
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ConsoleHas(int column, int row, std::string_view text, int foreground,
                                      int background) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    int at = column + static_cast<int>(i);
    const ConsoleCell& cell = ConsoleCellAt(at, row);
    if (cell.character != static_cast<std::uint8_t>(text[i]) || cell.foreground != foreground ||
        cell.background != background)
      return ::testing::AssertionFailure()
             << "console (" << at << ", " << row << ") holds code " << int(cell.character)
             << " in " << int(cell.foreground) << " on " << int(cell.background)
             << ", expected code " << int(static_cast<std::uint8_t>(text[i])) << " in "
             << foreground << " on " << background << "; the row reads \""
             << ConsoleText(1, row, kConsoleColumns) << "\"";
  }
  return ::testing::AssertionSuccess();
}

bool ConsoleRowBlank(int row) {
  for (int column = 1; column <= kConsoleColumns; ++column)
    if (ConsoleCellAt(column, row).character != ' ') return false;
  return true;
}

int RunToEnd(const std::function<void()>& body) {
  // Only ProgramEnded is caught; a failure of another kind goes on to the caller.
  try {
    body();
  } catch (const ProgramEnded& ended) {
    return ended.status;
  }
  return -1;
}
