// The review commands of line mode on a fixed fleet with a few shots fired both ways.
#include "dialogues/review.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "dialogues/shot_turn.h"
#include "rules/placement.h"
#include "rules/shot_rule.h"
#include "tests/support/line_test.h"

namespace {

// Every test starts in the middle of a match: SetUp places both fleets, starts the match, hands
// over the boards, then fires and notes shots. Tests that need a clean slate call ReviewNewMatch
// again, which drops those boards and shots.
class ReviewTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    // Own fleet: a Crucero across A1-A3, a vertical Fragata C5-D5, a Lancha J10.
    for (const ShipPlacement& ship : {ShipPlacement{1, 1, kHorizontal, 3},
                                      ShipPlacement{3, 5, kVertical, 2},
                                      ShipPlacement{10, 10, kHorizontal, 1}})
      WriteShip(own, ship);
    // The rival's: a Lancha at B2 and a Fragata at E4-E5.
    WriteShip(rival, {2, 2, kHorizontal, 1});
    // Placements and shots give the row first, then the column, so {5, 4} is E4.
    WriteShip(rival, {5, 4, kHorizontal, 2});
    ReviewNewMatch();
    ReviewTurn(own, rival);
    // Counts the two ships placed above; sinking B2 takes it to 1, the "Quedan 1 Barcos" that "u"
    // must repeat.
    std::uint8_t rivalAfloat = 2;
    for (auto [row, column] : {std::pair{2, 2}, {2, 3}, {5, 4}}) {
      const ShotResult result = FireShot(rival, rivalAfloat, row, column);
      // The cell is read after FireShot, when it already holds the code of the hit.
      const ShotOutcome outcome{result, ShipClassOfHit(At(rival, row, column))};
      NoteShot(rival, row, column, outcome,
               CellName(row, column) + ": " + ShotAnswerText(outcome, rivalAfloat));
    }
    // Of these three shots only B1 is noted, so "u" tells just that one, while "p" and "f" also
    // show A2 and J10 from the board.
    std::uint8_t ownAfloat = 3;
    FireShot(own, ownAfloat, 1, 2);
    FireShot(own, ownAfloat, 10, 10);
    FireShot(own, ownAfloat, 2, 1);
    NoteRivalShot(own, "Maquina: B1: Agua...");
  }
  // The lines one command says.
  std::vector<std::string> Answer(std::string_view command) {
    // Lines() keeps growing during a test, so the size before the command marks where its own
    // answer begins.
    const std::size_t before = Lines().size();
    AnswerReviewCommand(command);
    std::vector<std::string> lines = Lines();
    return {lines.begin() + static_cast<long>(before), lines.end()};
  }
  Board own{};
  Board rival{};
};

using Said = std::vector<std::string>;

// The commands run one after another on the same match, so none may change what the next one says.
// "e" subtracts the sunk ships from a full fleet of ten rather than counting the rival's board:
// one Lancha of four is gone, so 3 remain, and the hit at E4 gives nothing away.
TEST_F(ReviewTest, EachCommandSaysWhatItNames) {
  const struct {
    const char* command;
    Said lines;
  } cases[] = {
      {"d B", {"fila B de disparos: 1 nada, 2 tocado, 3 agua, 4 nada, 5 nada",
               "fila B de disparos: 6 nada, 7 nada, 8 nada, 9 nada, 10 nada"}},
      {"D4", {"columna 4 de disparos: A nada, B nada, C nada, D nada, E tocado",
              "columna 4 de disparos: F nada, G nada, H nada, I nada, J nada"}},
      {"p a", {"fila A propia: 1 barco, 2 tocado, 3 barco, 4 nada, 5 nada",
               "fila A propia: 6 nada, 7 nada, 8 nada, 9 nada, 10 nada"}},
      {"p 1", {"columna 1 propia: A barco, B agua, C nada, D nada, E nada",
               "columna 1 propia: F nada, G nada, H nada, I nada, J nada"}},
      {"f", {"Crucero: A1 sano, A2 tocado, A3 sano", "Fragata: C5 sano, D5 sano",
             "Lancha hundida: J10"}},
      {"e", {"Barcos enemigos hundidos: 1 Lancha.",
             "Barcos enemigos que quedan: 1 Porta-aviones, 2 Cruceros, 3 Fragatas, 3 Lanchas."}},
      {"n", {"Disparos hechos: 3.", "B2 hundido, B3 agua, E4 tocado"}},
      {"u", {"B2: Lancha hundida!!! Quedan 1 Barcos...", "B3: Agua...", "E4: Tocado!!!",
             "Maquina: B1: Agua..."}},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(c.command), c.lines) << c.command;
}

TEST_F(ReviewTest, AnUnknownCommandOrArgumentGetsTheList) {
  // In order: no such command, a row past J, a column past 10, a missing argument, and an argument
  // where none is taken.
  for (const char* command : {"x", "d K", "p 11", "d", "f 3"}) {
    const Said lines = Answer(command);
    ASSERT_FALSE(lines.empty()) << command;
    EXPECT_EQ(lines.front().rfind("Ordenes de repaso", 0), 0u) << command;
  }
}

TEST_F(ReviewTest, ABoardFullOfHitsStillSaysEveryLineWithinAHundredCharacters) {
  // A whole fleet on row J and column 10 (and a Lancha at A1), every ship sunk: the longest
  // words on the longest row and column names, the longest shot words in "/n".
  Board full{};
  for (const ShipPlacement& ship :
       {ShipPlacement{10, 1, kHorizontal, 4}, ShipPlacement{10, 5, kHorizontal, 3},
        ShipPlacement{10, 8, kHorizontal, 2}, ShipPlacement{10, 10, kHorizontal, 1},
        ShipPlacement{1, 10, kVertical, 3}, ShipPlacement{4, 10, kVertical, 2},
        ShipPlacement{6, 10, kVertical, 2}, ShipPlacement{8, 10, kVertical, 1},
        ShipPlacement{9, 10, kVertical, 1}, ShipPlacement{1, 1, kHorizontal, 1}})
    WriteShip(full, ship);
  std::uint8_t afloat = 10;
  ReviewNewMatch();
  // One board serves as both the own board and the rival's, so "d" and "p" are both tested on it.
  ReviewTurn(full, full);
  for (int i = 1; i <= kBoardSize; ++i) {
    // Column 1 adds water at B1 to I1 to the hits. The three lines cross at J1 and J10, and those
    // repeats are skipped: 30 cells visited, 28 shots, the last of them sinking the tenth ship.
    for (auto [row, column] : {std::pair{10, i}, {i, 10}, {i, 1}}) {
      if (IsAlreadyShot(At(full, row, column))) continue;
      const ShotResult result = FireShot(full, afloat, row, column);
      const ShotOutcome outcome{result, ShipClassOfHit(At(full, row, column))};
      NoteShot(full, row, column, outcome, CellName(row, column) + ": " +
                                               ShotAnswerText(outcome, afloat));
    }
  }
  // The text is passed in ready made, so it can carry a two-digit count that no sinking in a fleet
  // of ten would leave.
  NoteRivalShot(full, "Maquina: J10: Porta-aviones hundido!!! Quedan 10 Barcos...");
  // Ten hit cells on one line would take 20 + 9 * 10 + 9 = 119 characters, hence two lines of
  // five. Cells of sunk ships are still called "tocado" here.
  EXPECT_EQ(Answer("d J"), (Said{"fila J de disparos: 1 tocado, 2 tocado, 3 tocado, 4 tocado, "
                                 "5 tocado",
                                 "fila J de disparos: 6 tocado, 7 tocado, 8 tocado, 9 tocado, "
                                 "10 tocado"}));
  EXPECT_EQ(Answer("p 10"), (Said{"columna 10 propia: A tocado, B tocado, C tocado, D tocado, "
                                  "E tocado",
                                  "columna 10 propia: F tocado, G tocado, H tocado, I tocado, "
                                  "J tocado"}));
  for (const char* command : {"d J", "d 10", "p J", "p 10", "f", "e", "n", "u", "a"}) {
    for (const std::string& line : Answer(command)) EXPECT_LE(line.size(), 100u) << line;
  }
}

TEST_F(ReviewTest, AtAHandOverTheBoardsOfThePlayerLeavingAreNotTold) {
  ReviewHandOver();
  // "d K" is refused like the valid commands instead of getting the list, so the hand-over takes
  // precedence over a bad argument.
  for (const char* command : {"f", "d B", "p 1", "e", "n", "d K"}) {
    ConsoleAsk("Jugador 2, pulse una tecla cuando este listo");  // as the hand-over waits
    EXPECT_EQ(Answer(command), Said{"Los tableros no se repasan en el cambio de turno."}) << command;
  }
  // The last shots stay available: three of the player's own and one of the rival's.
  EXPECT_EQ(Answer("u").size(), 4u);
  // The next turn's boards are told again.
  ReviewTurn(rival, own);
  // Ships come in board order, not those afloat first: the sunk Lancha at B2 precedes the hit
  // Fragata at E4.
  EXPECT_EQ(Answer("f").front(), "Lancha hundida: B2");
}

TEST_F(ReviewTest, AtOneKeyboardTheTurnAndTheLastShotsNameTheShooter) {
  ReviewNewMatch();
  PlayerRecord ana{"Ana", 0, 3, own};
  PlayerRecord nameless{"", 0, 2, rival};
  // Three shots for each player; the "/u" lines are answered at the coordinates question and use
  // up no shot.
  Type("f1\rf2\rf3\r/u\ra1\r/u\rj1\rj2\r");
  EndKeys();
  // The console is given a pointer, so the object is static and the pointer is set back to null
  // after the turns.
  static const ConsoleReview answer = AnswerReviewCommand;
  ConsoleSetReview(&answer);
  PlayerTurn(ana, nameless.board, nameless.shipsAfloat, 1);
  ReviewHandOver();
  PlayerTurn(nameless, ana.board, ana.shipsAfloat, 2);
  ConsoleSetReview(nullptr);
  const Said lines = Lines();
  // Starts at the answer to Ana's last shot. The match is on the whole line, so the later "Jugador
  // 1 (Ana): F3: Agua..." cannot be taken for it.
  const Said from(std::find(lines.begin(), lines.end(), "F3: Agua..."), lines.end());
  const std::string ask = "Meta las coordenadas (Ejemplo: A10): ";
  const Said expected = {
      "F3: Agua...",
      "Turno de Jugador 2",
      ask + "/u",
      "Jugador 1 (Ana): F1: Agua...",
      "Jugador 1 (Ana): F2: Agua...",
      "Jugador 1 (Ana): F3: Agua...",
      ask + "a1",
      "A1: Tocado!!!",
      ask + "/u",
      "Jugador 1 (Ana): F1: Agua...",
      "Jugador 1 (Ana): F2: Agua...",
      "Jugador 1 (Ana): F3: Agua...",
      "Jugador 2: A1: Tocado!!!",
      ask + "j1",
      "J1: Agua...",
      ask + "j2",
      "J2: Agua...",
  };
  EXPECT_EQ(from, expected);
  // Checked apart because this line comes before the part compared above; it is said once per
  // turn, not once per shot.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Turno de Jugador 1 (Ana)"), 1);
}

TEST_F(ReviewTest, BeforeAnyMatchTheBoardsAreNotThere) {
  ReviewNewMatch();
  EXPECT_EQ(Answer("f"), Said{"No hay partida en curso."});
  // The list of commands needs no match.
  EXPECT_EQ(Answer("a").size(), 6u);
  // A fleet being placed, no ship on it yet: still a line.
  ReviewOwnBoard(Board{});
  EXPECT_EQ(Answer("f"), Said{"Ningun barco colocado todavia."});
}

}  // namespace
