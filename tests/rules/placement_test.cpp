#include "rules/placement.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "rules/random.h"

namespace {

// A ship from its first cell written as on the board ("E3" is row E, column 3).
ShipPlacement Ship(const std::string& cell, std::uint8_t orientation, std::uint8_t length) {
  return {static_cast<std::uint8_t>(cell[0] - 'A' + 1),
          static_cast<std::uint8_t>(std::stoi(cell.substr(1))), orientation, length};
}

struct ClearCase {
  const char* name;
  std::vector<ShipPlacement> ships;  // the last one is tested against all before it
  bool clear;
};

TEST(IsPlacementClearTest, RefusesTouchingAndAcceptsOneCellApart) {
  const ShipPlacement cruceroE3 = Ship("E3", kHorizontal, 3);  // box rows D-F, columns 2-6
  const ShipPlacement portaA1 = Ship("A1", kHorizontal, 4);    // box runs into row and column 0
  const ShipPlacement portaDownA1 = Ship("A1", kVertical, 4);
  const ClearCase cases[] = {
      {"first ship", {Ship("J10", kHorizontal, 1)}, true},
      {"Lanchas side by side", {Ship("B2", kHorizontal, 1), Ship("B3", kHorizontal, 1)}, false},
      {"Lanchas one above the other",
       {Ship("B2", kHorizontal, 1), Ship("C2", kVertical, 1)},
       false},
      {"Lanchas on diagonal neighbours",
       {Ship("B2", kHorizontal, 1), Ship("C3", kHorizontal, 1)},
       false},
      {"same cell", {Ship("B2", kHorizontal, 1), Ship("B2", kHorizontal, 1)}, false},
      {"one water cell between", {Ship("B2", kHorizontal, 1), Ship("B4", kHorizontal, 1)}, true},
      {"Lancha at D7 beside Crucero E3-E5", {cruceroE3, Ship("D7", kHorizontal, 1)}, true},
      {"Lancha at G4 below Crucero E3-E5", {cruceroE3, Ship("G4", kHorizontal, 1)}, true},
      {"Lancha at D6 touches Crucero's end", {cruceroE3, Ship("D6", kHorizontal, 1)}, false},
      {"Lancha at F2 touches Crucero's start", {cruceroE3, Ship("F2", kHorizontal, 1)}, false},
      {"vertical Fragata ending above the box", {cruceroE3, Ship("B4", kVertical, 2)}, true},
      {"vertical Fragata reaching the box", {cruceroE3, Ship("C4", kVertical, 2)}, false},
      {"Fragata beside row A ship's end", {portaA1, Ship("B5", kHorizontal, 2)}, false},
      {"Fragata clear of row A ship", {portaA1, Ship("A6", kHorizontal, 2)}, true},
      {"Lancha below column 1 ship", {portaDownA1, Ship("E1", kHorizontal, 1)}, false},
      {"Lancha clear of column 1 ship", {portaDownA1, Ship("F1", kHorizontal, 1)}, true},
      {"Lancha two columns from column 1 ship", {portaDownA1, Ship("D3", kHorizontal, 1)}, true},
      {"touching the first of several ships",
       {Ship("A1", kHorizontal, 1), Ship("J10", kHorizontal, 1), Ship("B2", kHorizontal, 1)},
       false},
  };
  for (const ClearCase& c : cases) {
    ShipList list{};
    for (std::size_t i = 0; i < c.ships.size(); ++i) list[i] = c.ships[i];
    EXPECT_EQ(IsPlacementClear(list, static_cast<int>(c.ships.size())), c.clear) << c.name;
  }
}

TEST(IsPlacementClearTest, FirstShipIsAlwaysClear) {
  ShipList list{};
  list.fill(Ship("C3", kVertical, 4));  // later entries hold leftovers of an earlier run
  EXPECT_TRUE(IsPlacementClear(list, 1));
}

// One ship found on a board: its code, first cell and cell count.
struct FoundShip {
  CellCode code;
  int row;
  int column;
  int cells;
};

// Checks that the board holds exactly a fleet: 80 water cells and ten straight ships of the
// right classes and codes that do not touch, not even at a corner. Fills `ships` if given.
::testing::AssertionResult HoldsFleet(const Board& board, std::vector<FoundShip>* ships) {
  // Ships never touch, so each group of ship cells joined in any of the eight directions must
  // be one ship: one code, one straight run of the code's length.
  std::array<std::array<bool, kBoardSize>, kBoardSize> seen{};
  std::map<int, int> perLength;
  int water = 0;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      const CellCode code = At(board, row, column);
      if (code == Cell::kWater) {
        ++water;
        continue;
      }
      if (!IsShipCell(code) || code == 5) {
        return ::testing::AssertionFailure()
               << "code " << int{code} << " at " << row << "," << column;
      }
      if (seen[row - 1][column - 1]) continue;
      std::vector<std::pair<int, int>> group, stack = {{row, column}};
      seen[row - 1][column - 1] = true;
      while (!stack.empty()) {
        auto [r, c] = stack.back();
        stack.pop_back();
        group.push_back({r, c});
        for (int nr = r - 1; nr <= r + 1; ++nr) {
          for (int nc = c - 1; nc <= c + 1; ++nc) {
            if (nr < 1 || nr > kBoardSize || nc < 1 || nc > kBoardSize) continue;
            if (seen[nr - 1][nc - 1] || At(board, nr, nc) == Cell::kWater) continue;
            seen[nr - 1][nc - 1] = true;
            stack.push_back({nr, nc});
          }
        }
      }
      const bool vertical = code >= 6;
      const int length = vertical ? code - 4 : code;
      // The scan runs row by row, so (row, column) is the ship's first cell.
      for (int k = 0; k < length; ++k) {
        const int r = vertical ? row + k : row;
        const int c = vertical ? column : column + k;
        if (r > kBoardSize || c > kBoardSize || At(board, r, c) != code) {
          return ::testing::AssertionFailure()
                 << "broken ship of code " << int{code} << " at " << row << "," << column;
        }
      }
      if (static_cast<int>(group.size()) != length) {
        return ::testing::AssertionFailure() << "ships touch near " << row << "," << column;
      }
      ++perLength[length];
      if (ships != nullptr) ships->push_back({code, row, column, length});
    }
  }
  const std::map<int, int> fleet = {{1, 4}, {2, 3}, {3, 2}, {4, 1}};
  if (perLength != fleet) return ::testing::AssertionFailure() << "wrong mix of ship classes";
  if (water != 80) return ::testing::AssertionFailure() << water << " water cells";
  return ::testing::AssertionSuccess();
}

TEST(PlaceFleetAutomaticallyTest, EveryFleetIsCompleteApartAndReachesEveryStart) {
  // (code, first row, first column) seen over all fleets: every start the draws allow must
  // come up, so a range one too short shows.
  std::set<std::tuple<int, int, int>> starts;
  for (std::uint64_t seed = 1; seed <= 2000; ++seed) {
    SeedRandom(seed);
    Board board;
    PlaceFleetAutomatically(board);
    std::vector<FoundShip> ships;
    ASSERT_TRUE(HoldsFleet(board, &ships)) << "seed " << seed;
    for (const FoundShip& ship : ships) starts.insert({ship.code, ship.row, ship.column});
  }
  for (int code : {1, 2, 3, 4, 6, 7, 8}) {
    const bool vertical = code >= 6;
    const int length = vertical ? code - 4 : code;
    const int lastRow = vertical ? 11 - length : 10;
    const int lastColumn = vertical ? 10 : 11 - length;
    int count = 0;
    for (const auto& [c, row, column] : starts) {
      if (c != code) continue;
      ++count;
      EXPECT_LE(row, lastRow) << "code " << code;
      EXPECT_LE(column, lastColumn) << "code " << code;
    }
    // Each allowed start comes up many times in 2000 fleets.
    EXPECT_EQ(count, lastRow * lastColumn) << "code " << code;
  }
}

TEST(PlaceFleetAutomaticallyTest, DrawsInTheDocumentedOrder) {
  // Orientation (not for Lanchas), then the coordinate fixed along the ship (1-10), then the
  // start along it (1 to 11 - length); a refused ship is drawn again whole.
  const int lengths[kFleetShips] = {4, 3, 3, 2, 2, 2, 1, 1, 1, 1};
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    SeedRandom(seed);
    Board expected;
    ShipList list{};
    for (int n = 1; n <= kFleetShips; ++n) {
      const int length = lengths[n - 1];
      ShipPlacement& ship = list[n - 1];
      do {
        ship.length = static_cast<std::uint8_t>(length);
        ship.orientation = length > 1 ? static_cast<std::uint8_t>(RandomBelow(2)) : kHorizontal;
        const auto fixed = static_cast<std::uint8_t>(RandomBelow(10) + 1);
        const auto along = static_cast<std::uint8_t>(RandomBelow(11 - length) + 1);
        ship.row = ship.orientation == kVertical ? along : fixed;
        ship.column = ship.orientation == kVertical ? fixed : along;
      } while (!IsPlacementClear(list, n));
      WriteShip(expected, ship);
    }
    SeedRandom(seed);
    Board placed;
    PlaceFleetAutomatically(placed);
    EXPECT_EQ(placed.cells, expected.cells) << "seed " << seed;
  }
}

TEST(SetUpComputerTest, ResetsAUsedRecordWithAFreshFleet) {
  ComputerRecord computer;
  computer.shipsAfloat = 0;
  computer.targetState = 23;
  computer.anchorColumn = 7;
  computer.anchorRow = 9;
  for (auto& row : computer.board.cells) row.fill(Cell::kShotWater);
  At(computer.board, 4, 4) = 18;
  SeedRandom(7);
  SetUpComputer(computer);
  EXPECT_EQ(computer.shipsAfloat, 10);
  EXPECT_EQ(computer.targetState, 0);
  EXPECT_EQ(computer.anchorColumn, 0);
  EXPECT_EQ(computer.anchorRow, 0);
  EXPECT_TRUE(HoldsFleet(computer.board, nullptr));
}

}  // namespace
