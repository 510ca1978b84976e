#include "computer/targeting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/random.h"
#include "tests/support/board_cells.h"
#include "tests/support/screen_test.h"

namespace {

// The cells whose codes differ between two boards, as names ("E5").
std::vector<std::string> ChangedCells(const Board& before, const Board& after) {
  std::vector<std::string> changed;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      if (At(before, row, column) != At(after, row, column)) {
        changed.push_back(CellName(row, column));
      }
    }
  }
  return changed;
}

// The anchor as a cell name, "-" while unset.
std::string AnchorName(const ComputerRecord& computer) {
  if (computer.anchorRow == 0) return "-";
  return CellName(computer.anchorRow, computer.anchorColumn);
}

// Sets the anchor from a cell name; "-" leaves it unset.
void SetAnchor(ComputerRecord& computer, const std::string& cell) {
  if (cell == "-") return;
  const auto [row, column] = CellAt(cell);
  computer.anchorRow = static_cast<std::uint8_t>(row);
  computer.anchorColumn = static_cast<std::uint8_t>(column);
}

// One step of the machine's aim: the step of `state` runs once against `board`.
struct StepCase {
  TargetState state;
  const char* anchor;       // "-" for unset
  const char* board;        // cells that are not water (see BoardOf)
  const char* fired;        // the cell shot at, "" for no shot, "C3|D3" for either
  TargetState next;         // targetState afterwards
  bool sinks;               // the player's ships afloat drop by one
  const char* anchorAfter;  // nullptr: unchanged
};

// Around anchor E5 unless the case needs an edge. A hit ship cell is its code + 10.
const StepCase kStepCases[] = {
    // Hunting; "*=9" leaves only the cells given as possible targets.
    {0, "-", "*=9 C3=0", "C3", 0, false, nullptr},
    {0, "-", "*=9 C3=1", "C3", 0, true, nullptr},   // a Lancha sinks at once, no anchor
    {0, "G7", "*=9 H2=1", "H2", 0, true, nullptr},  // the old anchor stays
    {0, "-", "*=9 C3=6 D3=6", "C3|D3", 1, false, "fired"},
    // State 1: (x, y - 1).
    {1, "E5", "E5=18 F5=8 G5=8 H5=8", "D5", 2, false, nullptr},
    {1, "E5", "E5=18 D5=8 F5=8 G5=8", "D5", 11, false, nullptr},
    {1, "E5", "E5=16 D5=6", "D5", 0, true, nullptr},
    {1, "A5", "A5=18 B5=8 C5=8 D5=8", "", 2, false, nullptr},
    {1, "E5", "E5=18 D5=9 F5=8 G5=8 H5=8", "", 2, false, nullptr},
    // State 11: (x, y - 2).
    {11, "E5", "E5=18 D5=18 F5=8 G5=8", "C5", 3, false, nullptr},
    {11, "E5", "E5=18 D5=18 C5=8 F5=8", "C5", 21, false, nullptr},
    {11, "E5", "E5=17 D5=17 C5=7", "C5", 0, true, nullptr},
    {11, "B5", "B5=18 A5=18 C5=8 D5=8", "", 3, false, nullptr},
    // State 21: (x, y - 3). A hit there that does not sink needs a ship longer than any.
    {21, "E5", "E5=18 D5=18 C5=18 F5=8", "B5", 3, false, nullptr},
    {21, "E5", "E5=18 D5=18 C5=18 B5=8 A5=8", "B5", 21, false, nullptr},
    {21, "E5", "E5=18 D5=18 C5=18 B5=8", "B5", 0, true, nullptr},
    {21, "E5", "E5=18 D5=18 C5=18 B5=9 F5=8", "", 3, false, nullptr},
    // State 2: (x + 1, y).
    {2, "E5", "E5=14 E4=4", "E6", 3, false, nullptr},
    {2, "E5", "E5=14 E6=4 E7=4", "E6", 12, false, nullptr},
    {2, "E10", "E10=14 E9=4", "", 3, false, nullptr},
    // State 12: (x + 2, y).
    {12, "E5", "E5=14 E6=14 E4=4", "E7", 4, false, nullptr},
    {12, "E5", "E5=14 E6=14 E7=4 E4=4", "E7", 22, false, nullptr},
    {12, "E5", "E5=14 E6=14 E7=9 E4=4", "", 4, false, nullptr},
    // State 22: (x + 3, y).
    {22, "E5", "E5=14 E6=14 E7=14 E4=4", "E8", 4, false, nullptr},
    {22, "E5", "E5=14 E6=14 E7=14 E8=4 E9=4", "E8", 22, false, nullptr},
    {22, "E8", "E8=14 E9=14 E10=14 E7=4", "", 4, false, nullptr},
    // State 3: (x, y + 1).
    {3, "E5", "E5=18 D5=8", "F5", 4, false, nullptr},
    {3, "E5", "E5=18 F5=8 G5=8", "F5", 13, false, nullptr},
    {3, "J5", "J5=18 I5=8", "", 4, false, nullptr},
    // State 13: (x, y + 2).
    {13, "E5", "E5=18 F5=18 D5=8", "G5", 1, false, nullptr},
    {13, "E5", "E5=18 F5=18 G5=8 D5=8", "G5", 23, false, nullptr},
    {13, "E5", "E5=18 F5=18 G5=9 D5=8", "", 1, false, nullptr},
    // State 23: (x, y + 3).
    {23, "E5", "E5=18 F5=18 G5=18 D5=8", "H5", 1, false, nullptr},
    {23, "E5", "E5=18 F5=18 G5=18 H5=8", "H5", 0, true, nullptr},
    {23, "H5", "H5=18 I5=18 J5=18 G5=8", "", 1, false, nullptr},
    // State 4: (x - 1, y); after the fourth direction the machine hunts again.
    {4, "E5", "E5=14 E6=4", "E4", 0, false, nullptr},
    {4, "E5", "E5=14 E4=4 E3=4", "E4", 14, false, nullptr},
    {4, "E5", "E5=12 E4=2", "E4", 0, true, nullptr},
    {4, "E1", "E1=14 E2=4", "", 0, false, nullptr},
    // State 14: (x - 2, y).
    {14, "E5", "E5=14 E4=14 E6=4", "E3", 2, false, nullptr},
    {14, "E5", "E5=14 E4=14 E3=4 E2=4", "E3", 24, false, nullptr},
    {14, "E5", "E5=14 E4=14 E3=9 E6=4", "", 2, false, nullptr},
    // State 24: (x - 3, y).
    {24, "E5", "E5=14 E4=14 E3=14 E6=4", "E2", 2, false, nullptr},
    {24, "E5", "E5=14 E4=14 E3=14 E2=4", "E2", 0, true, nullptr},
    {24, "D3", "D3=14 D2=14 D1=14 D4=4", "", 2, false, nullptr},
};

TEST(TargetingTest, EachStateFiresWhereTheTableSaysAndMovesOn) {
  SeedRandom(1);
  for (const StepCase& c : kStepCases) {
    const std::string label =
        "state " + std::to_string(c.state) + " anchor " + c.anchor + " on " + c.board;
    ComputerRecord computer;
    computer.targetState = c.state;
    SetAnchor(computer, c.anchor);
    PlayerRecord player;
    player.shipsAfloat = 5;
    player.board = BoardOf(c.board);
    const Board before = player.board;

    const bool fired = c.state == 0 ? HuntShot(computer, player) : ProbeShot(computer, player);

    const std::vector<std::string> changed = ChangedCells(before, player.board);
    const std::string expected = c.fired;
    EXPECT_EQ(fired, !expected.empty()) << label;
    if (expected.empty()) {
      EXPECT_TRUE(changed.empty()) << label;
    } else {
      ASSERT_EQ(changed.size(), 1u) << label;
      EXPECT_NE(("|" + expected + "|").find("|" + changed[0] + "|"), std::string::npos)
          << label << " fired at " << changed[0];
      const auto [row, column] = CellAt(changed[0]);
      const CellCode was = At(before, row, column);
      EXPECT_EQ(At(player.board, row, column), was == 0 ? 9 : was + 10) << label;
    }
    EXPECT_EQ(computer.targetState, c.next) << label;
    EXPECT_EQ(player.shipsAfloat, c.sinks ? 4 : 5) << label;
    const std::string anchorAfter = c.anchorAfter == nullptr ? c.anchor
                                    : changed.empty()        ? "?"
                                                             : changed[0];
    EXPECT_EQ(AnchorName(computer), anchorAfter) << label;
  }
}

TEST(TargetingTest, HuntRefusesShotCellsAndNeighboursOfHits) {
  struct Case {
    const char* board;
    const char* cell;
    bool accepted;
  };
  const Case cases[] = {
      {"", "E5", true},
      {"E5=9", "E5", false},        // shot water
      {"E5=14", "E5", false},       // hit ship cell
      {"E5=9", "E6", true},         // shot water nearby does not matter
      {"E5=4 E6=4", "E7", true},    // nor an unhit ship
      {"E5=4 E6=4", "E5", true},    // a ship cell not shot is a target
      {"C3=13 C4=3", "C4", false},  // a cell of a damaged ship next to its hit
      {"", "A1", true},             // corners and edges: only the cells that exist
      {"", "J10", true},
      {"B2=11", "A1", false},
      {"I9=11", "J10", false},
      {"C3=11", "A1", true},
      {"A5=9 B5=9 B6=9", "A6", true},
      {"B7=16", "A6", false},
  };
  for (const Case& c : cases) {
    PlayerRecord player;
    player.board = BoardOf(c.board);
    const auto [row, column] = CellAt(c.cell);
    EXPECT_EQ(IsHuntCandidate(column, row, player), c.accepted) << c.cell << " on " << c.board;
  }
  // A hit in any of the eight neighbouring cells rules out E5.
  for (int dr = -1; dr <= 1; ++dr) {
    for (int dc = -1; dc <= 1; ++dc) {
      if (dr == 0 && dc == 0) continue;
      PlayerRecord player;
      At(player.board, 5 + dr, 5 + dc) = 17;
      EXPECT_FALSE(IsHuntCandidate(5, 5, player)) << "hit at " << CellName(5 + dr, 5 + dc);
    }
  }
}

TEST(TargetingTest, HuntDrawsTheRowBeforeTheColumn) {
  // On open water the first cell drawn is taken, so the draws show in the cell fired at.
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SeedRandom(seed);
    const int row = RandomBelow(10) + 1;
    const int column = RandomBelow(10) + 1;
    SeedRandom(seed);
    ComputerRecord computer;
    PlayerRecord player;
    player.shipsAfloat = 1;
    ASSERT_TRUE(HuntShot(computer, player));
    EXPECT_EQ(At(player.board, row, column), Cell::kShotWater) << "seed " << seed;
  }
}

// Whole turns from a given aim: the cells shot, the aim and the ships left afterwards.
struct TurnCase {
  const char* name;
  const char* board;
  int shipsAfloat;
  TargetState state;
  const char* anchor;
  int turns;
  const char* boardAfter;
  TargetState stateAfter;
  int shipsAfloatAfter;
};

const TurnCase kTurnCases[] = {
    // PortaAviones in column 3, rows E-H, first hit at F: E hit (11), D water (3), G hit (13);
    // the next turn's first shot sinks it at H and, that being the last ship, ends the turn.
    {"vertical PortaAviones, first turn", "E3=8 F3=18 G3=8 H3=8", 1, 1, "F3", 1,
     "E3=18 F3=18 G3=18 H3=8 D3=9", 13, 1},
    {"vertical PortaAviones, over two turns", "E3=8 F3=18 G3=8 H3=8", 1, 1, "F3", 2,
     "E3=18 F3=18 G3=18 H3=18 D3=9", 0, 0},
    // Crucero in row E, columns 4-6, first hit at 6: water above, to the right and below, then
    // column 5 (14) and column 4, sunk.
    {"horizontal Crucero, first turn", "E4=3 E5=3 E6=13", 1, 1, "E6", 1,
     "E4=3 E5=3 E6=13 D6=9 E7=9 F6=9", 4, 1},
    {"horizontal Crucero, over two turns", "E4=3 E5=3 E6=13", 1, 1, "E6", 2,
     "E4=13 E5=13 E6=13 D6=9 E7=9 F6=9", 0, 0},
    // Off-board targets cost no shot: above and right of A10 are skipped.
    {"anchor in a corner", "A8=3 A9=3 A10=13", 1, 1, "A10", 1, "A8=13 A9=13 A10=13 B10=9", 0, 0},
    // Cells already shot cost no shot either; after the sink the third shot hunts and finds
    // the one cell left, a Lancha.
    {"targets already shot, then a hunt", "*=9 J4=3 J5=3 J6=13 A1=1", 2, 1, "J6", 1,
     "*=9 J4=13 J5=13 J6=13 A1=11", 0, 0},
    {"no ships left: no shot", "E5=1", 0, 0, "-", 1, "E5=1", 0, 0},
};

TEST(ComputerTurnTest, ProbesCarryOverTurnsAndStopWhenTheFleetIsGone) {
  SeedRandom(1);
  for (const TurnCase& c : kTurnCases) {
    ComputerRecord computer;
    computer.shipsAfloat = 10;
    computer.targetState = c.state;
    SetAnchor(computer, c.anchor);
    PlayerRecord player;
    player.shipsAfloat = static_cast<std::uint8_t>(c.shipsAfloat);
    player.board = BoardOf(c.board);
    for (int turn = 0; turn < c.turns; ++turn) ComputerTurn(computer, player);
    EXPECT_EQ(ChangedCells(BoardOf(c.boardAfter), player.board), std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(computer.targetState, c.stateAfter) << c.name;
    EXPECT_EQ(AnchorName(computer), c.anchor) << c.name;  // probing never moves the anchor
    EXPECT_EQ(player.shipsAfloat, c.shipsAfloatAfter) << c.name;
    EXPECT_EQ(computer.shipsAfloat, 10) << c.name;
  }
}

class ComputerTurnScreenTest : public ScreenTest {};

TEST_F(ComputerTurnScreenTest, LeavesTheConsoleAloneAndWaitsForNoKey) {
  ConsoleGoto(1, 50);
  ConsoleWrite("Agua...");
  keys.Type("x");
  const ConsoleModel before = ConsoleState();
  const int presents = keys.Presents();
  SeedRandom(3);
  ComputerRecord computer;
  computer.shipsAfloat = 10;
  PlayerRecord player;
  player.shipsAfloat = 1;
  player.board = BoardOf("C3=4 C4=4 C5=4 C6=4");
  for (int turn = 0; turn < 40 && player.shipsAfloat > 0; ++turn) ComputerTurn(computer, player);
  EXPECT_EQ(player.shipsAfloat, 0);
  const ConsoleModel& after = ConsoleState();
  for (std::size_t i = 0; i < before.cells.size(); ++i) {
    ASSERT_EQ(after.cells[i].character, before.cells[i].character) << "cell " << i;
    ASSERT_EQ(after.cells[i].foreground, before.cells[i].foreground) << "cell " << i;
    ASSERT_EQ(after.cells[i].background, before.cells[i].background) << "cell " << i;
  }
  EXPECT_EQ(after.cursorColumn, before.cursorColumn);
  EXPECT_EQ(after.cursorRow, before.cursorRow);
  EXPECT_EQ(after.foreground, before.foreground);
  EXPECT_EQ(keys.Presents(), presents);
  EXPECT_EQ(keys.PendingCodes() + after.keys.size(), 1u);  // the typed key is still unread
}

}  // namespace
