/*
 * Checks that IsSunk, given the cell just hit, reports a ship as sunk exactly when no unhit cell
 * of it is left. The first test generates ships of each length along edges, in corners and in open
 * water, and fires at them cell by cell. The second uses hand-written boards to pin down where the
 * scan must stop. In both, the hit is already on the board when IsSunk is called.
 */
#include "rules/sink_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "tests/support/board_cells.h"

namespace {

TEST(IsSunkTest, EveryShipSinksWithItsLastHitInAnyOrder) {
  struct Start {
    int row;
    int column;
  };
  for (int length = 1; length <= 4; ++length) {
    for (const bool vertical : {false, true}) {
      // Starts run from 1 to this value on a board of 10: length 4 gives 7, so the ship fills 7 to
      // 10.
      const int last = 11 - length;  // last start along the ship
      // Against each edge and corner, and out in open water.
      const std::vector<Start> starts =
          vertical ? std::vector<Start>{{1, 1}, {last, 10}, {1, 10}, {last, 1}, {4, 5}}
                   : std::vector<Start>{{1, 1}, {10, last}, {1, last}, {10, 1}, {5, 4}};
      const CellCode code = ShipCode(length, vertical);
      for (const Start& start : starts) {
        std::vector<int> order(static_cast<std::size_t>(length));
        // Ascending order is required: next_permutation stops after the last ordering, so any
        // other start would skip some.
        std::iota(order.begin(), order.end(), 0);
        do {  // all 24 orders for the PortaAviones
          // Rebuilt for each order, because the previous pass left every cell hit.
          Board board;
          for (int k = 0; k < length; ++k) {
            At(board, start.row + (vertical ? k : 0), start.column + (vertical ? 0 : k)) = code;
          }
          for (int i = 0; i < length; ++i) {
            const int row = start.row + (vertical ? order[i] : 0);
            const int column = start.column + (vertical ? 0 : order[i]);
            At(board, row, column) = static_cast<CellCode>(code + Cell::kHitOffset);
            EXPECT_EQ(IsSunk(row, column, board), i == length - 1)
                << "code " << int{code} << " from " << CellName(start.row, start.column) << ", hit "
                << i + 1 << " at " << CellName(row, column);
          }
        } while (std::next_permutation(order.begin(), order.end()));
      }
    }
  }
}

TEST(IsSunkTest, ScanStopsAtWaterAndReachesNoFurtherThanTheShip) {
  struct Case {
    const char* name;
    const char* board;
    const char* hit;  // the cell just hit
    bool sunk;
  };
  // With C1=12 hit, a Fragata reaches only C2, so the unhit C3=2 is ignored. With B1=16 hit, C1=6
  // is within reach and still unhit, so the answer is false.
  const Case cases[] = {
      {"Fragata sunk beside a whole Crucero", "C1=12 C2=12 C4=3 C5=3 C6=3", "C2", true},
      {"Crucero sunk beside a whole Fragata", "C1=2 C2=2 C4=13 C5=13 C6=13", "C4", true},
      {"Crucero not sunk beside a whole Fragata", "C1=2 C2=2 C4=13 C5=3 C6=13", "C4", false},
      {"shot water between ships", "C1=2 C2=2 C3=9 C4=13 C5=13 C6=13", "C4", true},
      {"shot water between ships in a column", "A5=6 B5=6 C5=9 D5=17 E5=17 F5=17", "D5", true},
      {"two ships in one column", "A5=16 B5=16 D5=7 E5=7 F5=7", "B5", true},
      {"vertical ship not sunk", "D5=17 E5=7 F5=17", "F5", false},
      // Boards no fleet produces, to show how far the scan looks.
      {"Fragata looks one cell each way", "C1=12 C2=12 C3=2", "C1", true},
      {"vertical Fragata sees its reach", "A1=16 B1=16 C1=6", "B1", false},
      {"row scan counts only horizontal codes", "C3=13 C4=13 C5=13 C6=7 C2=8", "C4", true},
      {"column scan counts only vertical codes", "D3=17 E3=17 F3=17 G3=3", "E3", true},
  };
  for (const Case& c : cases) {
    const auto [row, column] = CellAt(c.hit);
    EXPECT_EQ(IsSunk(row, column, BoardOf(c.board)), c.sunk) << c.name;
  }
}

}  // namespace
