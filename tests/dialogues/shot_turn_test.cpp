#include "dialogues/shot_turn.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/board_cells.h"
#include "tests/support/screen_test.h"

namespace {

// The console as it stood while the turn waited for a key.
struct Wait {
  std::string prompt;  // row 50, trailing blanks removed
  int foreground;      // of the first cell of row 50
  int background;
  std::string count;    // the shot count as shown at (22, 44)
  ConsoleModel screen;  // everything else
};

std::string Cells(const ConsoleModel& model, int column, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text.push_back(
        static_cast<char>(model.cells[(row - 1) * kConsoleColumns + column - 1 + i].character));
  return text;
}

const ConsoleCell& CellOf(const ConsoleModel& model, int column, int row) {
  return model.cells[(row - 1) * kConsoleColumns + column - 1];
}

// Types each step at its own moment, so that the turn waits (and the console is shown) between
// steps; every wait is kept: a question wait when row 50 is blank, an answer wait otherwise.
class ShotTurnTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    keys.onPresent = [this](const ConsoleModel& model, long) {
      std::string prompt = Cells(model, 1, 50, kConsoleColumns);
      prompt.erase(prompt.find_last_not_of(' ') + 1);
      const ConsoleCell& first = CellOf(model, 1, 50);
      Wait wait{prompt, first.foreground, first.background, Cells(model, 22, 44, 3), model};
      (prompt.empty() ? questions : answers).push_back(std::move(wait));
    };
  }

  void Step(std::string_view codes) { keys.TypeAt(++moment_ * 10, codes); }
  // A typed coordinate, then the key that dismisses the answer.
  void Shoot(std::string_view cell) {
    Step(std::string(cell) + "\r");
    Step(" ");
  }

  std::vector<std::string> AnswerTexts() const {
    std::vector<std::string> texts;
    for (const Wait& wait : answers) texts.push_back(wait.prompt);
    return texts;
  }

  std::vector<Wait> questions;
  std::vector<Wait> answers;

 private:
  long moment_ = 0;
};

// One ship of every class and orientation (not a real fleet: two PortaAviones).
constexpr const char* kTargetShips =
    "A1=1 "                                         // Lancha
    "C1=2 C2=2 E1=6 F1=6 "                          // Fragata, horizontal and vertical
    "A5=3 A6=3 A7=3 C9=7 D9=7 E9=7 "                // Crucero, horizontal and vertical
    "H2=4 H3=4 H4=4 H5=4 G10=8 H10=8 I10=8 J10=8";  // PortaAviones, both ways

struct Answer {
  const char* cell;
  const char* text;
  int foreground;
};

TEST_F(ShotTurnTest, AnswersWaterHitAndEverySinkWithTheShipsLeft) {
  const Answer script[] = {
      {"A1", "Lancha hundida!!! Quedan 9 Barcos...", 12},
      {"B1", "Agua...", 9},
      {"C1", "Tocado!!!", 12},
      {"c2", "Fragata hundida!!! Quedan 8 Barcos...", 12},
      {"E1", "Tocado!!!", 12},
      {"F1", "Fragata hundida!!! Quedan 7 Barcos...", 12},
      {"A6", "Tocado!!!", 12},
      {"A7", "Tocado!!!", 12},
      {"A5", "Crucero hundido!!! Quedan 6 Barcos...", 12},
      {"E9", "Tocado!!!", 12},
      {"C9", "Tocado!!!", 12},
      {"D9", "Crucero hundido!!! Quedan 5 Barcos...", 12},
      // Second, fourth, first, third cell.
      {"H3", "Tocado!!!", 12},
      {"H5", "Tocado!!!", 12},
      {"H2", "Tocado!!!", 12},
      {"H4", "Porta-aviones hundido!!! Quedan 4 Barcos...", 12},
      {"J10", "Tocado!!!", 12},
      {"G10", "Tocado!!!", 12},
      {"I10", "Tocado!!!", 12},
      {"H10", "Porta-aviones hundido!!! Quedan 3 Barcos...", 12},
      {"J1", "Agua...", 9},
  };
  for (const Answer& shot : script) Shoot(shot.cell);
  PlayerRecord shooter{"Ana", 0, 10, {}};
  Board target = BoardOf(kTargetShips);
  std::uint8_t afloat = 10;
  for (int turn = 0; turn < 7; ++turn) PlayerTurn(shooter, target, afloat);

  ASSERT_EQ(answers.size(), std::size(script));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(script[i].cell);
    EXPECT_EQ(answers[i].prompt, script[i].text);
    EXPECT_EQ(answers[i].foreground, script[i].foreground);
    EXPECT_EQ(answers[i].background, 0);
    // The shot count shown is the one from before the shot.
    EXPECT_EQ(questions[i].count, (i < 10 ? "  " : " ") + std::to_string(i));
    EXPECT_EQ(CellOf(questions[i].screen, 22, 44).foreground, 10);
  }
  EXPECT_EQ(shooter.shotsFired, 21);
  EXPECT_EQ(afloat, 3);
  EXPECT_EQ(At(target, 2, 1), Cell::kShotWater);
  EXPECT_EQ(At(target, 4, 9), 17);
  EXPECT_EQ(At(target, 8, 10), 18);
  EXPECT_EQ(keys.PendingCodes(), 0u);
}

TEST_F(ShotTurnTest, ShowsTheCountRightAlignedInThreeCharacters) {
  const struct {
    std::uint8_t before;
    const char* shown[3];
  } cases[] = {{0, {"  0", "  1", "  2"}}, {9, {"  9", " 10", " 11"}}, {98, {" 98", " 99", "100"}}};
  for (const auto& c : cases) {
    questions.clear();
    for (const char* cell : {"B2", "B3", "B4"}) Shoot(cell);
    PlayerRecord shooter{"Ana", c.before, 10, {}};
    Board target;
    std::uint8_t afloat = 10;
    PlayerTurn(shooter, target, afloat);
    ASSERT_EQ(questions.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(questions[i].count, c.shown[i]) << int(c.before);
    EXPECT_EQ(shooter.shotsFired, c.before + 3);
  }
}

TEST_F(ShotTurnTest, RefusesACellAlreadyShotWithoutCountingIt) {
  // D10 is water shot at, A1 a sunk Lancha, C3 a hit cell of a ship still afloat.
  PlayerRecord shooter{"Ana", 4, 10, {}};
  Board target = BoardOf("D10=9 A1=11 C3=12 C4=2");
  std::uint8_t afloat = 9;
  Shoot("D10");
  Shoot("a1");
  Shoot("C3");
  Shoot("B2");
  Shoot("C4");
  Shoot("B2");
  Shoot("B3");
  PlayerTurn(shooter, target, afloat);

  const struct {
    const char* text;
    int foreground;
  } expected[] = {
      {"Ya has disparado sobre: D10...", 14},
      {"Ya has disparado sobre: A1...", 14},
      {"Ya has disparado sobre: C3...", 14},
      {"Agua...", 9},
      {"Fragata hundida!!! Quedan 8 Barcos...", 12},
      {"Ya has disparado sobre: B2...", 14},
      {"Agua...", 9},
  };
  ASSERT_EQ(answers.size(), std::size(expected));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].prompt, expected[i].text);
    EXPECT_EQ(answers[i].foreground, expected[i].foreground);
    EXPECT_EQ(answers[i].background, 0);
  }
  // Asked again after each refusal, without a new count: only the accepted shots counted.
  EXPECT_EQ(questions[3].count, "  4");
  EXPECT_EQ(questions[4].count, "  5");
  EXPECT_EQ(questions[6].count, "  6");
  EXPECT_EQ(shooter.shotsFired, 7);
  EXPECT_EQ(At(target, 4, 10), Cell::kShotWater);
  EXPECT_EQ(At(target, 1, 1), 11);
  EXPECT_EQ(At(target, 3, 3), 12);
}

TEST_F(ShotTurnTest, SinkingTheLastShipEndsTheTurnAtOnce) {
  for (int shotsBefore : {0, 1}) {
    SCOPED_TRACE(shotsBefore);
    questions.clear();
    answers.clear();
    if (shotsBefore == 1) Shoot("A1");
    Shoot("E5");
    PlayerRecord shooter{"Ana", 0, 10, {}};
    Board target = BoardOf("E5=1");
    std::uint8_t afloat = 1;
    EXPECT_NO_THROW(PlayerTurn(shooter, target, afloat));
    EXPECT_EQ(answers.back().prompt, "Lancha hundida!!! Quedan 0 Barcos...");
    EXPECT_EQ(questions.size(), static_cast<std::size_t>(shotsBefore + 1));
    EXPECT_EQ(afloat, 0);
    EXPECT_EQ(shooter.shotsFired, shotsBefore + 1);
    EXPECT_EQ(keys.PendingCodes(), 0u);
  }
}

TEST_F(ShotTurnTest, DrawsBothBoardsAndTheNameBeforeEveryShot) {
  PutText("Bartolome Garcia", MakeColor(10, 0), 9, 42);  // the name of the previous turn
  PlayerRecord shooter{"Eva", 0, 10, BoardOf("A1=1 J10=13")};
  Board target = BoardOf("B2=1 B4=2 B5=2");
  std::uint8_t afloat = 2;
  Shoot("B4");
  Shoot("C3");
  Shoot("A1");
  PlayerTurn(shooter, target, afloat);

  ASSERT_EQ(questions.size(), 3u);
  const ConsoleModel& second = questions[1].screen;
  EXPECT_EQ(Cells(second, 9, 42, 16), "Eva" + std::string(13, ' '));
  EXPECT_EQ(CellOf(second, 9, 42).foreground, 10);
  EXPECT_EQ(CellOf(second, 24, 42).foreground, 10);
  // Own board (left frame): the shooter's unhit ship dark grey, its hit cell light red.
  EXPECT_EQ(CellOf(second, 8, 7).foreground, 8);
  EXPECT_EQ(CellOf(second, 35, 34).foreground, 12);
  // Shots board (right frame): the hit at B4 light red, the unhit ships black.
  EXPECT_EQ(CellOf(second, 3 * 4 + 41, 3 * 2 + 4).foreground, 12);
  EXPECT_EQ(CellOf(second, 3 * 2 + 41, 3 * 2 + 4).foreground, 0);
  EXPECT_EQ(CellOf(second, 3 * 5 + 41, 3 * 2 + 4).foreground, 0);
  // The water shot at C3 shows light blue at the third question.
  EXPECT_EQ(CellOf(questions[2].screen, 3 * 3 + 41, 3 * 3 + 4).foreground, 9);
  EXPECT_BUFFER(9, 42, "Eva" + std::string(13, ' '), MakeColor(10, 0));
}

}  // namespace
