#include "dialogues/manual_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/match_screen.h"
#include "tests/support/board_cells.h"
#include "tests/support/fleet_keys.h"
#include "tests/support/screen_test.h"

namespace {

// The questions and messages as they read on screen, trailing blanks left out.
// clang-format off
constexpr std::string_view kClass =
    "\xA8" "Indique el barco a poner: 1-Lanchas/2-Fragata/3-Cruceros/4-Porta-Aviones?";
constexpr std::string_view kNoneLeft = "No quedan de ese tipo de barcos, pruebe con otro tipo...";
constexpr std::string_view kOrientation = "\xA8" "Lo va a poner en Horizontal o Vertical (H/V)?";
constexpr std::string_view kCoordinate = "Meta las coordenadas (Ejemplo: A10):";
constexpr std::string_view kTouching = "No se puede colocar ningun barco pegado a otro!!!";
constexpr std::string_view kConfirm = "\xA8" "Esta seguro de poner ese barco ahi (S/N)?";
constexpr std::string_view kStartAgain =
    "No caben los barcos que faltan: se empieza de nuevo con el tablero vacio...";
// clang-format on

const std::string kUpArrow("\0\x48", 2);  // an extended key: 0, then scan code 72

// A ship from its first cell written as on the board ("E3" is row E, column 3).
ShipPlacement Ship(const std::string& cell, std::uint8_t orientation, std::uint8_t length) {
  const auto [row, column] = CellAt(cell);
  return {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column), orientation, length};
}

// Console row text without its trailing blanks.
std::string RowText(int row) {
  std::string text = ConsoleText(1, row, kConsoleColumns);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The board as ten rows of codes ('.' water), so that a failed comparison reads like a board.
std::string Picture(const Board& board) {
  std::string picture;
  for (int row = 1; row <= kBoardSize; ++row) {
    picture += '\n';
    for (int column = 1; column <= kBoardSize; ++column) {
      const CellCode code = At(board, row, column);
      picture += code == Cell::kWater ? std::string(".") : std::to_string(code);
    }
  }
  return picture;
}
#define EXPECT_BOARD(actual, expected) EXPECT_EQ(Picture(actual), Picture(expected))

// True when the left frame on the console shows `shown`: ships dark grey, everything else black.
bool OwnBoardShows(const Board& shown) {
  for (int row = 1; row <= kBoardSize; ++row)
    for (int column = 1; column <= kBoardSize; ++column) {
      const int foreground = IsShipCell(At(shown, row, column)) ? 8 : 0;
      const ConsoleCell& cell = ConsoleCellAt(3 * column + 5, 3 * row + 4);
      if (cell.character != 219 || cell.foreground != foreground) return false;
    }
  return true;
}

// The number of board cells the left frame on the console shows as unhit ships.
int ShipCellsShown() {
  int count = 0;
  for (int row = 1; row <= kBoardSize; ++row)
    for (int column = 1; column <= kBoardSize; ++column)
      count += ConsoleCellAt(3 * column + 5, 3 * row + 4).foreground == 8;
  return count;
}

// One exchange of the dialogue: what the console asks while it waits, and the keys then typed
// (delivered together, as one answer).
struct Turn {
  std::string_view asks;
  std::string answer;
};

// The four turns that place one ship and confirm it.
std::vector<Turn> PlaceShip(char shipClass, char orientation, const std::string& cell) {
  return {{kClass, std::string(1, shipClass)},
          {kOrientation, std::string(1, orientation)},
          {kCoordinate, cell + "\r"},
          {kConfirm, "S"}};
}

std::vector<Turn> operator+(std::vector<Turn> first, const std::vector<Turn>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class ManualPlacementTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    keys.onPresent = [this](const ConsoleModel&, long) {
      seen.push_back({RowText(49), RowText(50), ShipCellsShown()});
    };
  }

  // Plays the dialogue on `board`, typing each answer once the dialogue waits for it, and
  // expects each turn's question on screen at that moment. Gives what the dialogue asks after
  // the last answer, or "returned" when placement ended.
  std::string Play(const std::vector<Turn>& turns, std::string_view name = "Ana") {
    long at = keys.NowMs();
    for (const Turn& turn : turns) keys.TypeAt(++at, turn.answer);
    bool returned = true;
    try {
      PlaceFleetManually(board, name);
    } catch (const ScriptExhausted&) {
      returned = false;
    }
    for (std::size_t i = 0; i < turns.size(); ++i) {
      if (i >= seen.size()) {
        ADD_FAILURE() << "the dialogue stopped waiting before turn " << i;
        break;
      }
      EXPECT_EQ(Asked(i), turns[i].asks)
          << "turn " << i << ", answered with \"" << turns[i].answer << "\"";
    }
    if (returned) return "returned";
    return seen.size() > turns.size() ? Asked(turns.size()) : "";
  }

  // The question on screen at wait i: row 50, or the coordinate question on row 49.
  std::string Asked(std::size_t i) const {
    return seen[i].row50.empty() ? seen[i].row49 : seen[i].row50;
  }

  struct Seen {
    std::string row49;
    std::string row50;
    int shipCells;  // board cells shown as ships in the left frame
  };
  std::vector<Seen> seen;  // the two dialogue rows at every wait for a key
  Board board;
};

TEST_F(ManualPlacementTest, StartShowsNameNoShotsAndAnEmptyBoard) {
  // What the left frame and the player box held before: another player's fleet and name.
  DrawOwnBoard(ManualFleetBoard());
  PutText("Bartolome Esteba", MakeColor(10, 0), 9, 42);
  PutText("123", MakeColor(10, 0), 22, 44);

  EXPECT_EQ(Play({}, "Ana"), kClass);

  EXPECT_BUFFER(9, 42, "Ana" + std::string(13, ' '), MakeColor(10, 0));
  EXPECT_BUFFER(22, 44, "  0", MakeColor(10, 0));
  EXPECT_CONSOLE(9, 42, "Ana" + std::string(13, ' '), 10, 0);
  EXPECT_CONSOLE(22, 44, "  0", 10, 0);
  EXPECT_TRUE(OwnBoardShows(Board{})) << "the earlier fleet is still in the left frame";
  EXPECT_CONSOLE(1, 50, std::string(kClass) + " ", 14, 0);
  EXPECT_EQ(ConsoleState().foreground, 14);
}

TEST_F(ManualPlacementTest, ClassQuestionTakesOnlyAClassWithShipsLeft) {
  const std::vector<Turn> turns =
      std::vector<Turn>{{kClass, "5"},
                        {kNoneLeft, "4"},  // the key that clears the message chooses nothing
                        {kClass, "q"},
                        {kNoneLeft, " "},
                        {kClass, "\r"},
                        {kNoneLeft, "1"},
                        // The 0 is refused and the scan code clears the message at once.
                        {kClass, kUpArrow},
                        // An arrow's 0 clears the message, and its scan code is refused.
                        {kClass, "9"},
                        {kNoneLeft, kUpArrow},
                        {kNoneLeft, "2"}} +
      PlaceShip('1', 'H', "A1") + PlaceShip('1', 'H', "A3") + PlaceShip('1', 'H', "A5") +
      PlaceShip('1', 'H', "A7") + std::vector<Turn>{{kClass, "1"}, {kNoneLeft, "x"}};
  EXPECT_EQ(Play(turns), kClass);
  EXPECT_BOARD(board, BoardOf("A1=1 A3=1 A5=1 A7=1"));
}

TEST_F(ManualPlacementTest, ShipRunningOffTheBoardIsPulledBackSilently) {
  struct Case {
    const char* name;
    std::vector<Turn> turns;
    const char* typed;  // the coordinate still shown on row 49 at the confirmation
    Board placed;
  };
  const Case cases[] = {
      {"horizontal at A9, the arrow's scan code taken as H",
       {{kClass, "4"},
        {kOrientation, "x"},
        {kOrientation, kUpArrow},
        {kCoordinate, "A9\r"},
        {kConfirm, "S"}},
       "A9",
       BoardOf("A7=4 A8=4 A9=4 A10=4")},
      {"vertical at J1, typed in lower case",
       {{kClass, "4"},
        {kOrientation, "1"},
        {kOrientation, "v"},
        {kCoordinate, "j1\r"},
        {kConfirm, "s"}},
       "j1",
       BoardOf("G1=8 H1=8 I1=8 J1=8")},
      {"Crucero vertical at I5",
       {{kClass, "3"}, {kOrientation, "V"}, {kCoordinate, "I5\r"}, {kConfirm, "S"}},
       "I5",
       BoardOf("H5=7 I5=7 J5=7")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    board = Board{};
    EXPECT_EQ(Play(c.turns), kClass);
    EXPECT_BOARD(board, c.placed);
    ASSERT_GE(seen.size(), c.turns.size());
    const Seen& confirming = seen[c.turns.size() - 1];
    EXPECT_EQ(confirming.row49, std::string(kCoordinate) + " " + c.typed);
  }
}

TEST_F(ManualPlacementTest, LanchaNextToAShipIsRefusedAndTheClassStays) {
  const std::vector<Turn> turns =
      PlaceShip('3', 'H', "E3") +  // forbids rows D to F, columns 2 to 6
      std::vector<Turn>{
          {kClass, "1"},         {kOrientation, "H"},
          {kCoordinate, "D6\r"}, {kTouching, "1"},       // discarded: the class cannot change here
          {kOrientation, "V"},   {kCoordinate, "F2\r"},  // diagonal neighbour of E3
          {kTouching, "x"},      {kOrientation, "H"},
          {kCoordinate, "E4\r"},  // on the Crucero itself
          {kTouching, " "},      {kOrientation, "H"},
          {kCoordinate, "G4\r"}, {kConfirm, "S"}};
  EXPECT_EQ(Play(turns), kClass);
  EXPECT_BOARD(board, BoardOf("E3=3 E4=3 E5=3 G4=1"));
}

TEST_F(ManualPlacementTest, DecliningChangesNothing) {
  const std::vector<Turn> turns =
      PlaceShip('1', 'H', "A1") + std::vector<Turn>{{kClass, "4"},
                                                    {kOrientation, "H"},
                                                    {kCoordinate, "C1\r"},
                                                    {kConfirm, "x"},
                                                    {kConfirm, "n"}};
  EXPECT_EQ(Play(turns), kClass);
  EXPECT_BOARD(board, BoardOf("A1=1"));
  // Nothing was drawn or flushed: the declined ship's coordinate is still on row 49.
  EXPECT_EQ(seen.back().row49, std::string(kCoordinate) + " C1");

  // The declined ship leaves no trace: its place and its class are free for the next ships.
  seen.clear();
  board = Board{};
  const std::vector<Turn> again = turns + PlaceShip('1', 'H', "C2") + PlaceShip('4', 'H', "E1");
  EXPECT_EQ(Play(again), kClass);
  EXPECT_BOARD(board, BoardOf("A1=1 C2=1 E1=4 E2=4 E3=4 E4=4"));
}

TEST_F(ManualPlacementTest, TenthShipReturnsAtOnceWithTheFleetDrawn) {
  keys.Type(ManualFleetKeys());
  PlaceFleetManually(board, "Ana");
  EXPECT_BOARD(board, ManualFleetBoard());
  EXPECT_EQ(keys.PendingCodes(), 0u);
  EXPECT_TRUE(OwnBoardShows(ManualFleetBoard()));
  EXPECT_TRUE(ConsoleRowBlank(49)) << "the last coordinate question was not repainted";
  EXPECT_EQ(ConsoleState().foreground, 14);
}

// Nine ships that leave no four clear cells in a line, and the Lancha among them whose
// absence does not change that.
//   A ..........   D 3.........   G ..........
//   B ...2...1..   E 3.......1.   H ........3.
//   C ...2.1....   F 3..22.....   I .1..22..3.   (I2: the last Lancha)
//                                 J ........3.
const std::vector<ShipPlacement> kNoRoomForPortaAviones = {
    Ship("F4", kHorizontal, 2), Ship("C6", kHorizontal, 1), Ship("D1", kVertical, 3),
    Ship("I5", kHorizontal, 2), Ship("H9", kVertical, 3),   Ship("E9", kHorizontal, 1),
    Ship("B8", kVertical, 1),   Ship("B4", kVertical, 2),   Ship("I2", kVertical, 1)};

// Eight of the nine ships leave the PortaAviones no room while a Lancha is still to place: the
// layout starts again at once, without asking for the Lancha first.
TEST_F(ManualPlacementTest, AClassWithNoRoomLeftStartsAgainAtOnce) {
  std::string eightShips;
  for (std::size_t i = 0; i + 1 < kNoRoomForPortaAviones.size(); ++i) {
    const ShipPlacement& ship = kNoRoomForPortaAviones[i];
    eightShips +=
        ShipKeys(static_cast<char>('0' + ship.length), ship.orientation == kVertical ? 'V' : 'H',
                 CellName(ship.row, ship.column));
  }
  const std::vector<Turn> turns = {
      {kClass, eightShips}, {kStartAgain, "x"}, {kClass, ManualFleetKeys()}};
  EXPECT_EQ(Play(turns), "returned");
  // The board was emptied and the counters reset: the whole fleet went on again.
  EXPECT_BOARD(board, ManualFleetBoard());
  // The player sees the eight ships with the message, and an empty board once it is dismissed.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1].shipCells, 15);
  EXPECT_EQ(seen[2].shipCells, 0);
}

TEST(HasClearPositionTest, FindsAPlaceAnywhereOnTheBoardOrNone) {
  // Eight ships that leave the PortaAviones only row J, columns 7 to 10.
  const std::vector<ShipPlacement> onlyBottomEdge = {
      Ship("C10", kVertical, 2),  Ship("I4", kHorizontal, 2), Ship("D2", kVertical, 3),
      Ship("B1", kVertical, 1),   Ship("A6", kHorizontal, 2), Ship("G6", kHorizontal, 3),
      Ship("D4", kHorizontal, 1), Ship("H10", kVertical, 1)};
  // Nine ships that leave it only column 10, rows G to J.
  const std::vector<ShipPlacement> onlyRightEdge = {
      Ship("G4", kHorizontal, 1), Ship("E7", kHorizontal, 1), Ship("H6", kHorizontal, 1),
      Ship("D10", kVertical, 2),  Ship("B4", kVertical, 3),   Ship("I1", kHorizontal, 2),
      Ship("A6", kHorizontal, 2), Ship("D2", kVertical, 1),   Ship("J6", kHorizontal, 3)};
  const std::vector<ShipPlacement> withoutLastLancha(kNoRoomForPortaAviones.begin(),
                                                     kNoRoomForPortaAviones.end() - 1);
  std::vector<ShipPlacement> bottomEdgeTaken = onlyBottomEdge;
  bottomEdgeTaken.push_back(Ship("J8", kHorizontal, 1));

  struct Case {
    const char* name;
    std::vector<ShipPlacement> earlier;
    int length;
    bool fits;
  };
  const Case cases[] = {
      {"empty board, PortaAviones", {}, 4, true},
      {"empty board, Lancha", {}, 1, true},
      {"nine ships in the way of the PortaAviones", kNoRoomForPortaAviones, 4, false},
      {"the same nine leave room for a Crucero", kNoRoomForPortaAviones, 3, true},
      {"eight of them still leave none", withoutLastLancha, 4, false},
      {"last start along the bottom row", onlyBottomEdge, 4, true},
      {"last start down the right column", onlyRightEdge, 4, true},
      {"bottom row taken too", bottomEdgeTaken, 4, false},
  };
  for (const Case& c : cases) {
    ShipList list{};
    for (std::size_t i = 0; i < c.earlier.size(); ++i) list[i] = c.earlier[i];
    const int n = static_cast<int>(c.earlier.size()) + 1;
    EXPECT_EQ(HasClearPosition(list, n, c.length), c.fits) << c.name;
  }
}

}  // namespace
