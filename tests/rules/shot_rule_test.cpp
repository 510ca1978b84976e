#include "rules/shot_rule.h"

#include <gtest/gtest.h>

#include "tests/support/board_cells.h"

namespace {

// One shot on a small board: a vertical Crucero at B2-D2 with B2 already hit, a Lancha at F6,
// a horizontal Fragata at H3-H4 with H4 hit.
TEST(FireShotTest, TurnsTheCellAndTellsWhatItDid) {
  struct Case {
    const char* cell;
    ShotResult result;
    CellCode after;
    int afloatAfter;  // from 5
  };
  const Case cases[] = {
      {"A1", ShotResult::kMiss, 9, 5},   // water becomes water shot at
      {"C2", ShotResult::kHit, 17, 5},   // 7 + 10, D2 still unhit
      {"F6", ShotResult::kSunk, 11, 4},  // a Lancha sinks with its one hit
      {"H3", ShotResult::kSunk, 12, 4},  // the Fragata's last cell
  };
  for (const Case& c : cases) {
    Board board = BoardOf("B2=17 C2=7 D2=7 F6=1 H3=2 H4=12");
    std::uint8_t afloat = 5;
    const auto [row, column] = CellAt(c.cell);
    EXPECT_EQ(FireShot(board, afloat, row, column), c.result) << c.cell;
    EXPECT_EQ(At(board, row, column), c.after) << c.cell;
    EXPECT_EQ(afloat, c.afloatAfter) << c.cell;
  }
}

TEST(FireShotTest, ACruceroSinksOnlyWithItsThirdHit) {
  Board board = BoardOf("B2=7 C2=7 D2=7");
  std::uint8_t afloat = 1;
  EXPECT_EQ(FireShot(board, afloat, 3, 2), ShotResult::kHit);
  EXPECT_EQ(FireShot(board, afloat, 2, 2), ShotResult::kHit);
  EXPECT_EQ(FireShot(board, afloat, 4, 2), ShotResult::kSunk);
  EXPECT_EQ(afloat, 0);
}

TEST(ShipClassOfHitTest, GivesTheLengthInEitherOrientation) {
  const std::pair<CellCode, int> cases[] = {{11, 1}, {12, 2}, {13, 3}, {14, 4},
                                            {16, 2}, {17, 3}, {18, 4}};
  for (const auto& [code, length] : cases) EXPECT_EQ(ShipClassOfHit(code), length) << int{code};
}

}  // namespace
