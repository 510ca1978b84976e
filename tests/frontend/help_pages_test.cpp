/*
 * Runs the help and credits pages on a scripted console and checks their text, colours, blank rows
 * and how they hand the keyboard back. RunPage hooks the present callback to record each wait,
 * while the Expect helpers read the finished console afterwards. The later tests go through the
 * menu: a page reads just one code, so an arrow's second code stays queued and the menu acts on
 * it. Keys are queued before a page runs, since it returns only on a key.
 */
#include "frontend/help_pages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/author.h"
#include "frontend/main_menu.h"
#include "tests/support/screen_test.h"

namespace {

using HelpPagesTest = ScreenTest;
using PageFunction = void (*)();

constexpr std::size_t kMaxLineLength = 76;

// Console row `row` without its trailing blanks.
std::string RowText(int row) {
  std::string text = ConsoleText(1, row, kConsoleColumns);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::size_t Indent(const std::string& text) { return text.find_first_not_of(' '); }

// Expects every row in `written` to hold text and every other row of the console to be blank.
void ExpectWrittenRows(const std::set<int>& written) {
  // Fails in both directions: a listed row that is blank and an unlisted row that holds text.
  for (int row = 1; row <= kConsoleMaxRows; ++row)
    EXPECT_EQ(ConsoleRowBlank(row), written.count(row) == 0)
        << "row " << row << ": " << RowText(row);
}

// Expects the whole console in one colour.
void ExpectWholeConsoleIn(int foreground, int background) {
  for (int row = 1; row <= kConsoleMaxRows; ++row)
    for (int column = 1; column <= kConsoleColumns; ++column) {
      const ConsoleCell& cell = ConsoleCellAt(column, row);
      // ASSERT leaves this helper at the first wrong cell, which avoids a message for each further
      // one; the calling test goes on.
      ASSERT_TRUE(cell.foreground == foreground && cell.background == background)
          << "(" << column << ", " << row << ") is " << int(cell.foreground) << " on "
          << int(cell.background);
    }
}

struct Line {
  int column;
  int row;
  std::string text;
};

void ExpectLines(const std::vector<Line>& lines, int foreground, int background) {
  for (const Line& line : lines)
    EXPECT_CONSOLE(line.column, line.row, line.text, foreground, background);
}

std::vector<Line> Box(int column, int firstRow, const std::string& title) {
  // The title carries its own stars and sets the width: 32 characters give 32 stars, and sides of
  // a star, 30 blanks and a star. A title under 2 characters would make size() - 2 wrap.
  const std::string edge(title.size(), '*');
  const std::string side = "*" + std::string(title.size() - 2, ' ') + "*";
  return {{column, firstRow, edge},
          {column, firstRow + 1, side},
          {column, firstRow + 2, title},
          {column, firstRow + 3, side},
          {column, firstRow + 4, edge}};
}

// The help page's paragraphs whose wording is free: their rows, first to last.
struct Paragraph {
  int firstRow;
  int lastRow;
};
constexpr Paragraph kHelpParagraphs[] = {{9, 11}, {13, 17}, {26, 28}, {30, 34}, {40, 41}};

// Runs `page`, recording where the cursor stands at each present (each wait for a key).
std::vector<std::pair<int, int>> RunPage(ScriptedBackend& keys, PageFunction page) {
  std::vector<std::pair<int, int>> waits;
  keys.onPresent = [&](const ConsoleModel& model, long) {
    waits.emplace_back(model.cursorColumn, model.cursorRow);
  };
  page();
  // The callback holds a reference to the local waits, so it must be removed before that goes out
  // of scope.
  keys.onPresent = nullptr;
  return waits;
}

TEST_F(HelpPagesTest, HelpPageShowsItsBoxAndLinesInLightBlueWithoutScrolling) {
  // The key comes late, so the page has to present and wait once before it can close.
  keys.TypeAt(1000, "\r");
  const auto waits = RunPage(keys, &ShowHelp);
  EXPECT_EQ(waits, (std::vector<std::pair<int, int>>{{1, 50}}));

  std::vector<Line> lines = Box(24, 2, "*   Ayuda de Marzabelquintor   *");
  const std::vector<Line> quoted = {
      {1, 19, "      Hay cuatro tipos de barcos por jugador:"},
      {1, 21, "            - Porta-aviones: Ocupan cuatro casillas y solo se tiene uno."},
      {1, 22, "            - Cruceros:      Ocupan tres casillas y solo se tienen dos."},
      {1, 23, "            - Fragatas:      Ocupan dos casillas y solo se tienen tres."},
      {1, 24, "            - Lanchas:       Ocupan una casillas y solo se tienen cuatro."},
      {1, 36, "      -> Tiro al agua"},
      {1, 37, "      -> Tocado"},
      {1, 38, "      -> Hundido"},
      {1, 46, "   Un saludo"},
      {1, 47, "   " + std::string(kAuthorName)},
  };
  lines.insert(lines.end(), quoted.begin(), quoted.end());
  ExpectLines(lines, 9, 0);
  for (const Line& line : quoted) EXPECT_EQ(RowText(line.row), line.text);
  ExpectWholeConsoleIn(9, 0);

  std::set<int> written = {2, 3, 4, 5, 6, 19, 21, 22, 23, 24, 36, 37, 38, 44, 46, 47};
  for (Paragraph p : kHelpParagraphs)
    for (int row = p.firstRow; row <= p.lastRow; ++row) written.insert(row);
  ExpectWrittenRows(written);

  // A paragraph's first row starts in column 7 and its other rows in column 4.
  for (Paragraph p : kHelpParagraphs)
    for (int row = p.firstRow; row <= p.lastRow; ++row)
      EXPECT_EQ(Indent(RowText(row)), row == p.firstRow ? 6u : 3u) << RowText(row);
  EXPECT_EQ(RowText(34).back(), ':');
  EXPECT_EQ(Indent(RowText(44)), 3u);
  EXPECT_TRUE(RowText(44).ends_with(";)")) << RowText(44);
  for (int row = 1; row <= kConsoleMaxRows; ++row) {
    EXPECT_LE(RowText(row).size(), kMaxLineLength) << RowText(row);
    // Bytes from 0x80 up fail whether char is signed or not: they are either below the blank or
    // above the tilde.
    for (char c : RowText(row))
      EXPECT_TRUE(c >= ' ' && c <= '~') << "row " << row << " holds code " << int(c);
  }
}

TEST_F(HelpPagesTest, CreditsPageShowsItsBoxRolesAndOneCommalessSentenceInGreen) {
  keys.TypeAt(1000, "\r");
  const auto waits = RunPage(keys, &ShowCredits);
  EXPECT_EQ(waits, (std::vector<std::pair<int, int>>{{1, 50}}));

  const std::string author(kAuthorName);
  std::vector<Line> lines = Box(22, 2, "*   Marzabelquintor version 1.0   *");
  struct Role {
    int row;
    std::string label;  // from column 22
    std::string value;  // from column 36
  };
  // Each label is padded to 14 characters, so one starting in column 22 puts its value in column
  // 36.
  const Role roles[] = {
      {8, "Produccion:   ", author},  {9, "Programacion: ", author},
      {10, "Graficos:     ", author}, {11, "Sonido:       ", "En futuras versiones ;)"},
      {13, "Testeo:       ", author},
  };
  for (const Role& role : roles) {
    lines.push_back({22, role.row, role.label});
    lines.push_back({36, role.row, role.value});
    EXPECT_EQ(RowText(role.row), std::string(21, ' ') + role.label + role.value);
  }
  ExpectLines(lines, 2, 0);
  ExpectWholeConsoleIn(2, 0);
  ExpectWrittenRows({2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 42, 43, 44, 45, 46, 47, 48});

  std::string sentence;
  for (int row = 42; row <= 48; ++row) {
    const std::string text = RowText(row);
    EXPECT_LE(text.size(), kMaxLineLength) << text;
    if (row == 42)
      EXPECT_TRUE(text.starts_with(" NOTA:")) << text;
    else
      EXPECT_EQ(Indent(text), 7u) << text;
    // Row 42 loses its one leading blank and the others their 7, the width of " NOTA: ". Each row
    // adds one blank, so the joined text ends in a blank and its full stop sits at size() - 2.
    sentence += text.substr(Indent(text)) + " ";
  }
  EXPECT_EQ(sentence.find(','), std::string::npos) << sentence;
  EXPECT_NE(sentence.find(';'), std::string::npos) << sentence;
  EXPECT_NE(sentence.find('\xA4'), std::string::npos) << sentence;
  // One sentence: its only full stop ends it.
  EXPECT_EQ(sentence.find('.'), sentence.size() - 2) << sentence;
}

struct PageCase {
  const char* name;
  PageFunction page;
};
constexpr PageCase kPages[] = {{"help", &ShowHelp}, {"credits", &ShowCredits}};

TEST_F(HelpPagesTest, AnyKeyClosesEitherPageAndOnlyThatKeyIsRead) {
  for (const PageCase& page : kPages)
    for (std::string key : {"\r", "\x1b", "q", " "}) {
      // The time is relative to the scripted clock, which runs on from round to round. The z
      // behind the key must survive the page; reading it below also empties the queue for the next
      // round.
      keys.TypeAt(keys.NowMs() + 1000, key + "z");
      page.page();
      ASSERT_TRUE(ConsoleKeyWaiting()) << page.name << " after code " << int(key[0]);
      EXPECT_EQ(ConsoleReadKey(), 'z') << page.name << " after code " << int(key[0]);
      EXPECT_FALSE(ConsoleKeyWaiting());
    }
}

TEST_F(HelpPagesTest, AnArrowClosesEitherPageWithItsZeroAndLeavesItsScanCodeQueued) {
  for (const PageCase& page : kPages)
    for (std::uint8_t scanCode : {Key::kUp, Key::kDown}) {
      // An arrow arrives as two codes, a zero and then the scan code. The page takes the zero
      // alone, so the scan code is the next thing read.
      keys.TypeExtended(scanCode);
      page.page();
      ASSERT_TRUE(ConsoleKeyWaiting()) << page.name;
      EXPECT_EQ(ConsoleReadKey(), scanCode) << page.name;
      EXPECT_FALSE(ConsoleKeyWaiting());
    }
}

// The first cell of the title screen's rows that differs on the console from `before`, or an
// empty text when none does. Row 50 lies outside the title screen: a page may leave it cleared.
std::string FirstDifference(const ConsoleModel& before) {
  for (int row = 1; row <= kBufferRows; ++row)
    for (int column = 1; column <= kConsoleColumns; ++column) {
      // Cells are stored row by row: (1, 1) is index 0 and (1, 2) is index kConsoleColumns.
      const ConsoleCell& was = before.cells[(row - 1) * kConsoleColumns + column - 1];
      const ConsoleCell& is = ConsoleCellAt(column, row);
      if (was.character != is.character || was.foreground != is.foreground ||
          was.background != is.background)
        return "(" + std::to_string(column) + ", " + std::to_string(row) + ")";
    }
  return "";
}

TEST_F(HelpPagesTest, TheMenuShowsTheTitleScreenAgainUnchangedAfterEitherPage) {
  for (MenuSelection item : {MenuSelection{4}, MenuSelection{5}}) {
    DrawTitleScreen(item);
    FlushScreen();
    // A copy, not a reference, because the page is about to overwrite the live console.
    const ConsoleModel before = ConsoleState();
    keys.TypeAt(keys.NowMs() + 1000, std::string("\0H", 2));  // an Up arrow closes the page
    int pagePresents = 0;
    keys.onPresent = [&](const ConsoleModel&, long) {
      ++pagePresents;
      EXPECT_FALSE(FirstDifference(before).empty()) << "the page is not on the console";
    };
    MenuSelection selection = item;
    // Exactly one present may happen inside this call, while the page is up; the title must be
    // back on the console by the time it returns.
    ActivateSelection(selection);
    keys.onPresent = nullptr;
    EXPECT_EQ(pagePresents, 1);
    EXPECT_EQ(selection, item);
    EXPECT_EQ(FirstDifference(before), "") << "item " << int(item);
    EXPECT_EQ(ReadKeyCode(), Key::kUp);
  }
}

// What a present shows: "page" for the help page, otherwise the highlighted menu item's text
// ("" when none is highlighted or the title screen is not shown).
std::string Showing() {
  // 32 is the width of the box title, which starts in column 24 of row 4 (first row 2, plus 2).
  if (ConsoleText(24, 4, 32) == "*   Ayuda de Marzabelquintor   *") return "page";
  for (const MenuItem& item : kMenuItems)
    if (ConsoleHas(item.column, item.row, item.text, 14, 1)) return std::string(item.text);
  return "";
}

TEST_F(HelpPagesTest, AnUpArrowThatClosesTheHelpPageMovesTheMenuHighlightUp) {
  // The explicit length 2 keeps the leading zero, at which a plain C string would end.
  const std::string down("\0P", 2), up("\0H", 2);
  keys.Type(down + down + down + down + "\r");  // to " Ayuda  ", open the help page
  // Typed while the page waits: the Up arrow closes it, then Creditos, Salir and "S" leave.
  keys.TypeAt(60000, up + down + down + down + "\rS");
  std::vector<std::string> shown;
  keys.onPresent = [&](const ConsoleModel&, long) {
    // Keeps a present only when it differs from the one before, so repeated passes over an
    // unchanged screen count once. empty() is tested first because back() needs an element.
    if (shown.empty() || shown.back() != Showing()) shown.push_back(Showing());
  };
  EXPECT_EQ(RunToEnd(&MainMenu), -1);
  const std::vector<std::string> expected = {
      "",         " 1 Jugador  ",   " 2 Jugadores  ", " Puntuaciones ", " Ayuda  ", "page",
      " Ayuda  ", " Puntuaciones ", " Ayuda  ",       " Creditos ",     " Salir  ",
  };
  EXPECT_EQ(shown, expected);
}

}  // namespace
