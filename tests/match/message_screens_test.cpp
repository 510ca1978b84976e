/*
 * Runs the result, hand-over and play-again screens and compares what they leave on the console,
 * in the buffer and in the key queue. These calls wait for a key, so each test queues its keys
 * before the call. The boxes appear on the console only, while the buffer keeps the match drawing;
 * the exception is the player number, which a hand-over writes to the buffer. Keys left over after
 * a call show how many codes the screen took.
 */
#include "match/message_screens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/screen_test.h"

namespace {

using MessageScreensTest = ScreenTest;

std::string Stars(int width) { return std::string(width, '*'); }
// An empty box row: Frame(41) is a star, 39 blanks and a star. The width must be at least 2, since
// a negative count would turn into a huge size and throw.
std::string Frame(int width) { return "*" + std::string(width - 2, ' ') + "*"; }

// A screen that waits for one key, and the box it must leave on the console.
struct BoxCase {
  const char* name;
  // Takes no arguments, so that screens with and without a player number fit in one table.
  std::function<void()> show;
  int left;
  int top;
  std::vector<std::string> lines;  // from row `top` down
};

// Each width is the message plus a star and three blanks on both sides: the 33 characters of the
// first message give 41. The hand-over boxes have two message lines and so end at row 27, not 26.
const BoxCase kBoxCases[] = {
    {"PlayerBeatsMachine", [] { ShowPlayerBeatsMachine(); }, 19, 22,
     {Stars(41), Frame(41), "*   Jugador, has vencido a la Maquina   *", Frame(41), Stars(41)}},
    {"MachineBeatsPlayer", [] { ShowMachineBeatsPlayer(); }, 15, 22,
     {Stars(50), Frame(50), "*   Jugador, has sido derrotado por la Maquina   *", Frame(50),
      Stars(50)}},
    {"PlayerOneBeatsPlayerTwo", [] { ShowPlayerBeatsPlayer(1); }, 19, 22,
     {Stars(42), Frame(42), "*   Jugador 1, has vencido a Jugador 2   *", Frame(42), Stars(42)}},
    {"PlayerTwoBeatsPlayerOne", [] { ShowPlayerBeatsPlayer(2); }, 19, 22,
     {Stars(42), Frame(42), "*   Jugador 2, has vencido a Jugador 1   *", Frame(42), Stars(42)}},
    {"HandOverFromOne", [] { HandOverTurn(1); }, 13, 22,
     {Stars(54), Frame(54), "*   Jugador 1, por favor deje el turno a Jugador 2   *",
      "*    Jugador 2, pulse una tecla cuando este listo    *", Frame(54), Stars(54)}},
    {"HandOverFromTwo", [] { HandOverTurn(2); }, 13, 22,
     {Stars(54), Frame(54), "*   Jugador 2, por favor deje el turno a Jugador 1   *",
      "*    Jugador 1, pulse una tecla cuando este listo    *", Frame(54), Stars(54)}},
};

// Something lasting in the buffer, to see that the screens leave it alone.
void DrawSomethingLasting() {
  // Goes to the buffer only; it reaches the console when a test flushes.
  PutText("Tablero de Barcos", MakeColor(11, 0), 8, 3);
  PutText(" Jugador   ", MakeColor(11, 0), 8, 40);
}

TEST_F(MessageScreensTest, ResultAndHandOverBoxesAreYellowOnBlueOverBlackAndTakeOneKey) {
  for (const BoxCase& box : kBoxCases) {
    SCOPED_TRACE(box.name);
    // The cases share one buffer, so each starts from a cleared one.
    ClearBuffer();
    DrawSomethingLasting();
    PutText("garbage on the console", MakeColor(7, 0), 1, 1);
    // Puts the garbage on the console, so that the blank rows checked below prove the screen
    // cleared it.
    FlushScreen();
    // An extended key: the screen reads only its first code.
    keys.TypeExtended(Key::kUp);
    box.show();
    int row = box.top;
    for (const std::string& line : box.lines) {
      // Checks the table itself: a line of another width would make the columns tested below
      // wrong.
      ASSERT_EQ(line.size(), box.lines.front().size()) << "row " << row;
      EXPECT_CONSOLE(box.left, row, line, 14, 1);
      // Blue only under the box's own characters.
      EXPECT_CONSOLE(1, row, std::string(box.left - 1, ' '), 14, 0);
      // The first column after the box, 19 + 41 = 60 for the first case.
      EXPECT_CONSOLE(box.left + static_cast<int>(line.size()), row, " ", 14, 0);
      ++row;
    }
    EXPECT_TRUE(ConsoleRowBlank(box.top - 1));
    // The loop has moved row past the last line, so this is the row just below the box.
    EXPECT_TRUE(ConsoleRowBlank(row));
    EXPECT_TRUE(ConsoleRowBlank(1));
    EXPECT_EQ(ConsoleCellAt(1, 1).background, 0);
    EXPECT_EQ(ConsoleState().cursorColumn, 1);
    EXPECT_EQ(ConsoleState().cursorRow, 50);
    // An extended key queues a 0 and then its code. The screen took the 0, so the code must still
    // be here; reading it also empties the queue for the next case.
    EXPECT_EQ(ConsoleReadKey(), Key::kUp);
    EXPECT_BUFFER(8, 3, "Tablero de Barcos", MakeColor(11, 0));
  }
}

// Takes the number of the player who has finished and expects the other one in the box title. The
// third case repeats the first, to show that the digit is replaced on every hand-over.
TEST_F(MessageScreensTest, HandOverNamesTheNextPlayerInThePlayerBox) {
  const struct {
    std::uint8_t finished;
    const char* next;
  } cases[] = {{1, "2"}, {2, "1"}, {1, "2"}};
  // Drawn once, since a hand-over changes only the columns from 16 on and " Jugador" in columns 8
  // to 15 must survive all three.
  DrawSomethingLasting();
  for (const auto& c : cases) {
    keys.Type(" ");
    HandOverTurn(c.finished);
    EXPECT_BUFFER(8, 40, " Jugador", MakeColor(11, 0));
    // The digit lands in column 17 with a blank on each side.
    EXPECT_BUFFER(16, 40, std::string(" ") + c.next + " ", MakeColor(11, 0));
    // The number appears only in the buffer, until the next flush.
    EXPECT_TRUE(ConsoleRowBlank(40));
  }
}

TEST_F(MessageScreensTest, PlayAgainBoxIsYellowOnBlackWithTheRightWording) {
  const struct {
    // Only 1 gets the singular "Quieres"; 7 shows that any other count takes the plural wording.
    std::uint8_t players;
    const char* question;
  } cases[] = {
      {1, "*   \xA8" "Quieres jugar otra partida mas?   *"},
      {2, "*   \xA8" "Quieren jugar otra partida mas?   *"},
      {7, "*   \xA8" "Quieren jugar otra partida mas?   *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.players));
    DrawSomethingLasting();
    keys.Type("s");
    EXPECT_EQ(AskPlayAgain(c.players), 'S');
    // Each of these rows is 40 wide like the question box above: from column 20 on, the "Si" box
    // covers columns 23 to 32 and the "No" box columns 47 to 56.
    const std::string edges = "   **********              **********   ";
    const std::string sides = "   *        *              *        *   ";
    const struct {
      int row;
      std::string text;
    } rows[] = {
        {19, Stars(40)}, {20, Frame(40)}, {21, c.question}, {22, Frame(40)}, {23, Stars(40)},
        {25, edges},     {26, sides},     {27, "   *   Si   *              *   No   *   "},
        {28, sides},     {29, edges},
    };
    for (const auto& r : rows) {
      ASSERT_EQ(r.text.size(), 40u) << r.row;
      EXPECT_CONSOLE(20, r.row, r.text, 14, 0);
    }
    EXPECT_TRUE(ConsoleRowBlank(18));
    // The blank row between the question box and the two answer boxes.
    EXPECT_TRUE(ConsoleRowBlank(24));
    EXPECT_TRUE(ConsoleRowBlank(30));
    EXPECT_BUFFER(8, 3, "Tablero de Barcos", MakeColor(11, 0));
  }
}

TEST_F(MessageScreensTest, PlayAgainIgnoresEveryKeyButSAndN) {
  const struct {
    const char* typed;
    std::uint8_t answer;
  } cases[] = {
      {"s", 'S'}, {"S", 'S'}, {"n", 'N'}, {"N", 'N'},
      {"Y1\r\x1b yn", 'N'},  // Enter, Esc, a digit, a blank and "Y" leave the question up
      {"\xA4" "\xA8" "s", 'S'},  // only a-z are upper-cased
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    keys.Type(c.typed);
    // Queued behind the answer, so reading it back below proves that the question stopped at the
    // first valid key, and leaves nothing for the next case.
    keys.Type("x");  // a key after the answer stays unread
    EXPECT_EQ(AskPlayAgain(1), c.answer);
    EXPECT_EQ(ConsoleState().cursorColumn, 1);
    EXPECT_EQ(ConsoleState().cursorRow, 50);
    EXPECT_EQ(ConsoleReadKey(), 'x');
  }
}

TEST_F(MessageScreensTest, PlayAgainTestsTheSecondCodeOfAnExtendedKeyLikeAnyOther) {
  // The 0 is ignored, Up's scan code 72 ("H") too, and a scan code of 78 reads as "N".
  keys.TypeExtended(Key::kUp);
  // The queue now holds 0, 72, 0, 78: three codes are passed over and the fourth answers.
  keys.TypeExtended('N');
  EXPECT_EQ(AskPlayAgain(2), 'N');
  // An empty queue shows that all four codes were read one by one.
  EXPECT_EQ(ConsoleState().keys.size(), 0u);
}

}  // namespace
