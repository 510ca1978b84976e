/*
 * Supports tests that compare the screen with expected text, either in the ScreenBuffer or on the
 * attached console. The fixture attaches its scripted backend, installs an exit hook that throws,
 * and then enters game mode. The checkers stop at the first wrong cell and report its position,
 * what it holds and the whole row. RunToEnd is the other half of the hook: it catches the
 * exception and turns it into a status.
 */
#include "tests/support/screen_test.h"

#include <algorithm>

#include "console/end_program.h"

namespace {
[[noreturn]] void ThrowProgramEnded(int status) { throw ProgramEnded{status}; }
}  // namespace

void ScreenTest::SetUp() {
  ConsoleAttach(&keys);
  SetExitHook(&ThrowProgramEnded);
  EnterGameMode();
}

void ScreenTest::TearDown() {
  // The backend is a member of the fixture and dies after TearDown, so the console lets go of it
  // here.
  ConsoleAttach(nullptr);
  SetExitHook(nullptr);
}

std::string BufferText(int column, int row, int length) {
  std::string text;
  // A buffer cell packs the character code in its low byte and the colour above it; only the code
  // is kept.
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
    // The cast matters where char is signed: a text byte of 200 would otherwise compare as -56 and
    // never match its cell.
    if ((cell & 0xFF) != static_cast<std::uint8_t>(text[i]) || (cell >> 8) != color)
      return ::testing::AssertionFailure()
             << "buffer (" << at << ", " << row << ") holds code " << (cell & 0xFF)
             << " in colour " << (cell >> 8) << ", expected code "
             << int(static_cast<std::uint8_t>(text[i])) << " in colour " << int(color)
             << "; the row reads \"" << BufferText(1, row, kScreenColumns) << "\"";
  }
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

namespace {

std::string Trimmed(std::string text) {
  // For a string of blanks the search gives npos, and npos + 1 wraps to 0, so everything is
  // erased. The min then keeps the second erase at length 0.
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

}  // namespace

::testing::AssertionResult ConsoleBoxIsWhole(std::vector<std::string>& inside) {
  inside.clear();
  int top = 1;
  while (top <= kBufferRows && ConsoleRowBlank(top)) ++top;
  if (top > kBufferRows) return ::testing::AssertionFailure() << "no box on the console";
  const std::string first = ConsoleText(1, top, kConsoleColumns);
  // String indexes start at 0 and console columns at 1: a first asterisk at index 9 means column
  // 10.
  const int left = static_cast<int>(first.find_first_not_of(' ')) + 1;
  const int right = static_cast<int>(first.find_last_not_of(' ')) + 1;
  const int width = right - left + 1;
  const std::string stars(static_cast<std::size_t>(width), '*');
  // Comparing with a full run of asterisks also catches gaps in the top row. The minimum width of
  // 4 keeps the border and blank positions read below distinct.
  if (width < 4 || ConsoleText(left, top, width) != stars)
    return ::testing::AssertionFailure()
           << "row " << top << " is no box's top: \"" << first << "\"";
  int bottom = top + 1;
  for (; bottom <= kBufferRows; ++bottom) {
    const std::string row = ConsoleText(left, bottom, width);
    // This comes before the frame check, which a closing row would fail for having an asterisk
    // where a blank is due.
    if (row == stars) break;
    if (row.front() != '*' || row.back() != '*' || row[1] != ' ' || row[row.size() - 2] != ' ')
      return ::testing::AssertionFailure()
             << "row " << bottom << " is not framed by \"* \" and \" *\" at columns " << left
             << " and " << right << ": \"" << ConsoleText(1, bottom, kConsoleColumns) << "\"";
    inside.push_back(Trimmed(row.substr(1, row.size() - 2)));
  }
  // The loop ran past the last row without meeting a closing one; `inside` still holds the rows
  // gathered so far.
  if (bottom > kBufferRows) return ::testing::AssertionFailure() << "the box has no bottom row";
  // A second pass over the same rows checks colour within the box and emptiness outside it. The
  // colour of blanks outside is not checked.
  for (int row = 1; row <= kBufferRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      const ConsoleCell& cell = ConsoleCellAt(column, row);
      const bool inBox = row >= top && row <= bottom && column >= left && column <= right;
      if (inBox && (cell.foreground != 14 || cell.background != 1))
        return ::testing::AssertionFailure()
               << "(" << column << ", " << row << ") is in " << int(cell.foreground) << " on "
               << int(cell.background) << ", not 14 on 1";
      if (!inBox && cell.character != ' ')
        return ::testing::AssertionFailure()
               << "(" << column << ", " << row << ") outside the box holds code "
               << int(cell.character) << "; the row reads \""
               << ConsoleText(1, row, kConsoleColumns) << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

bool ConsoleRowBlank(int row) {
  for (int column = 1; column <= kConsoleColumns; ++column)
    if (ConsoleCellAt(column, row).character != ' ') return false;
  return true;
}

int RunToEnd(const std::function<void()>& body) {
  try {
    // Only ProgramEnded is caught; another exception passes through to the caller.
    body();
  } catch (const ProgramEnded& ended) {
    return ended.status;
  }
  return -1;
}
