#include "dialogues/player_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/match_screen.h"
#include "rules/placement.h"
#include "rules/random.h"
#include "tests/support/board_cells.h"
#include "tests/support/fleet_keys.h"
#include "tests/support/screen_test.h"

namespace {

// clang-format off
constexpr std::string_view kPlacementQuestion =
    "\xA8" "Desea colocar los barcos Automaticamente o Manualmente (A/M)? ";
constexpr std::string_view kClassQuestion =
    "\xA8" "Indique el barco a poner: 1-Lanchas/2-Fragata/3-Cruceros/4-Porta-Aviones? ";
// clang-format on
constexpr std::uint64_t kSeed = 20240517;

const std::string kUpArrow("\0\x48", 2);  // an extended key: 0, then scan code 72

// The fleet PlaceFleetAutomatically draws on an empty board right after seeding with kSeed.
Board SeededFleet() {
  SeedRandom(kSeed);
  Board board;
  PlaceFleetAutomatically(board);
  return board;
}

bool SameBoard(const Board& a, const Board& b) { return a.cells == b.cells; }

class PlayerSetUpTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    keys.onPresent = [this](const ConsoleModel& model, long) {
      seen.push_back({ConsoleText(1, 50, kConsoleColumns), model.cursorColumn, model.cursorRow,
                      ConsoleRowBlank(49)});
    };
  }

  // Types each answer once set-up waits for it; true when set-up returned, false when it was
  // still waiting for a key at the end of the script.
  bool Run(const std::vector<std::string>& answers, std::uint8_t kind = 0) {
    long at = keys.NowMs();
    for (const std::string& answer : answers) keys.TypeAt(++at, answer);
    try {
      SetUpPlayer(player, kind);
    } catch (const ScriptExhausted&) {
      return false;
    }
    return true;
  }

  struct Seen {
    std::string row50;
    int cursorColumn;
    int cursorRow;
    bool row49Blank;
  };
  std::vector<Seen> seen;  // the prompt row and the cursor at every wait for a key
  PlayerRecord player;
};

TEST_F(PlayerSetUpTest, NameQuestionByKind) {
  struct Case {
    std::uint8_t kind;
    std::string_view question;
  };
  const Case cases[] = {
      {0, "Meta su nombre jugador (maximo 16 caracteres): "},
      {1, "Meta su nombre jugador 1 (maximo 16 caracteres): "},
      {2, "Meta su nombre jugador 2 (maximo 16 caracteres): "},
      {3, ""},  // no question, but the name is still read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    ConsoleGoto(1, 20);
    ConsoleWrite("pantalla anterior");
    seen.clear();
    EXPECT_FALSE(Run({}, c.kind));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_CONSOLE(1, 50, c.question, 10, 0);
    EXPECT_TRUE(ConsoleHas(static_cast<int>(c.question.size()) + 1, 50,
                           std::string(kConsoleColumns - c.question.size(), ' '), 10, 0));
    EXPECT_EQ(seen[0].cursorColumn, static_cast<int>(c.question.size()) + 1);
    EXPECT_EQ(seen[0].cursorRow, 50);
    EXPECT_TRUE(ConsoleRowBlank(20)) << "the screen was not cleared";
    EXPECT_EQ(ConsoleState().foreground, 10);
  }
}

TEST_F(PlayerSetUpTest, NameIsKeptAsTypedUpToSixteenCharacters) {
  struct Case {
    const char* name;
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {"twenty characters", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
      {"Enter at once", "", ""},
      {"blanks and case kept", "  aBc 1 ", "  aBc 1 "},
      {"exactly sixteen", "Bartolome Esteba", "Bartolome Esteba"},
      // Typed UTF-8 reaches the console as one code page 437 code per character.
      {"n with tilde and accents",
       "Ib\xA0\xA4"
       "ez Mu\xA4oz",
       "Ib\xA0\xA4"
       "ez Mu\xA4oz"},
      {"seventeen \xA4", std::string(17, '\xA4'), std::string(16, '\xA4')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedRandom(kSeed);
    EXPECT_TRUE(Run({c.typed + "\r", "A"}));
    EXPECT_EQ(player.name, c.stored);
  }
}

TEST_F(PlayerSetUpTest, PlacementQuestionTakesOnlyAOrM) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // at the A/M question
    bool manual;
  };
  const Case cases[] = {
      {"A", {"A"}, false},
      {"a", {"a"}, false},
      {"M", {"M"}, true},
      {"m", {"m"}, true},
      {"other keys first", {"1", "\r", kUpArrow, "x", " ", "a"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    player = PlayerRecord{};
    SeedRandom(kSeed);
    std::vector<std::string> answers = {"Ana\r"};
    answers.insert(answers.end(), c.answers.begin(), c.answers.end());
    EXPECT_EQ(Run(answers), !c.manual) << "manual placement waits for its first key";
    ASSERT_EQ(seen.size(), answers.size() + (c.manual ? 1 : 0));
    for (std::size_t i = 1; i <= c.answers.size(); ++i) {
      EXPECT_EQ(seen[i].row50, std::string(kPlacementQuestion) + std::string(17, ' ')) << i;
      EXPECT_EQ(seen[i].cursorColumn, 64) << i;
      EXPECT_EQ(seen[i].cursorRow, 50) << i;
      EXPECT_TRUE(seen[i].row49Blank) << "the typed name is still on the screen";
    }
    if (c.manual) {
      EXPECT_EQ(seen.back().row50.substr(0, kClassQuestion.size()), kClassQuestion)
          << "manual placement did not start";
    } else {
      EXPECT_TRUE(SameBoard(player.board, SeededFleet()));
      // The question stays on the console until the caller's next screen.
      EXPECT_CONSOLE(1, 50, kPlacementQuestion, 10, 0);
    }
  }
  EXPECT_EQ(kPlacementQuestion.size(), 63u);
}

TEST_F(PlayerSetUpTest, UsedRecordComesOutFresh) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    Board fleet;
  };
  const Case cases[] = {
      {"automatic", {"Nuevo\r", "a"}, SeededFleet()},
      {"manual", {"Nuevo\r", "m", ManualFleetKeys()}, ManualFleetBoard()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record of a finished match: every cell shot at, the fleet sunk.
    player.name = "Jugador anterior";
    player.shotsFired = 57;
    player.shipsAfloat = 0;
    player.board = BoardOf("*=9 A1=11 C3=14 C4=14 C5=14 C6=14");
    SeedRandom(kSeed);
    EXPECT_TRUE(Run(c.answers));
    EXPECT_EQ(player.name, "Nuevo");
    EXPECT_EQ(player.shotsFired, 0);
    EXPECT_EQ(player.shipsAfloat, 10);
    EXPECT_TRUE(SameBoard(player.board, c.fleet)) << "the board holds more than the new fleet";
  }
}

TEST_F(PlayerSetUpTest, NameWithTildeIsShownOnTheMatchScreenAsTyped) {
  DrawMatchScreen();
  PutText("Bartolome Esteba", MakeColor(10, 0), 9, 42);  // the last match's name
  const std::string munoz = "Mu\xA4oz";                  // "Muñoz" in code page 437
  EXPECT_TRUE(Run({munoz + "\r", "M", ManualFleetKeys()}, 1));
  EXPECT_EQ(player.name.size(), 5u);
  EXPECT_EQ(player.name, munoz);
  EXPECT_BUFFER(9, 42, munoz + std::string(11, ' '), MakeColor(10, 0));
  EXPECT_CONSOLE(9, 42, munoz + std::string(11, ' '), 10, 0);
  EXPECT_CONSOLE(7, 42, "\xB3", 10, 0);  // the box's edges untouched
  EXPECT_CONSOLE(26, 42, "\xB3", 10, 0);
}

}  // namespace
