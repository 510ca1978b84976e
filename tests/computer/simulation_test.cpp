// Whole games of the machine against random fleets, checking the rules of its aim on every shot.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "computer/targeting.h"
#include "rules/placement.h"
#include "rules/random.h"

namespace {

// Games to play; MARZA_SIM_GAMES lowers it for slow (sanitizer) builds.
int GamesToPlay() {
  const char* text = std::getenv("MARZA_SIM_GAMES");
  if (text != nullptr && std::atoi(text) > 0) return std::atoi(text);
  return 100000;
}

// The player's fleet as ships: which ship each cell belongs to, and how many cells of each are
// still unhit. Ships never touch, so the ship cells joined side by side are one ship.
struct Fleet {
  std::array<std::array<int, kBoardSize + 2>, kBoardSize + 2> shipAt{};  // 0 water, else 1-10
  std::array<int, kFleetShips + 1> length{};                             // cells of each ship
  std::array<int, kFleetShips + 1> unhit{};
  int damaged = 0;  // ships hit but not sunk
};

// Labels the ships of a freshly placed board.
Fleet FleetOf(const Board& board) {
  Fleet fleet;
  int ships = 0;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      if (!IsShipCell(At(board, row, column)) || fleet.shipAt[row][column] != 0) continue;
      int id = fleet.shipAt[row - 1][column];
      if (id == 0) id = fleet.shipAt[row][column - 1];
      if (id == 0) id = ++ships;
      fleet.shipAt[row][column] = id;
      ++fleet.length[id];
      ++fleet.unhit[id];
    }
  }
  return fleet;
}

// True when one of the up to eight cells around (row, column) holds a hit ship cell.
bool HasHitNeighbour(const Board& board, int row, int column) {
  for (int r = row - 1; r <= row + 1; ++r) {
    for (int c = column - 1; c <= column + 1; ++c) {
      if ((r != row || c != column) && r >= 1 && r <= kBoardSize && c >= 1 && c <= kBoardSize &&
          IsHitCell(At(board, r, c))) {
        return true;
      }
    }
  }
  return false;
}

// Finds the one cell that changed; false when none did, or more than one.
bool OneChange(const Board& before, const Board& after, int& row, int& column) {
  int changes = 0;
  for (int r = 1; r <= kBoardSize; ++r) {
    for (int c = 1; c <= kBoardSize; ++c) {
      if (At(before, r, c) != At(after, r, c)) {
        ++changes;
        row = r;
        column = c;
      }
    }
  }
  return changes == 1;
}

// Records a shot at (row, column) in the fleet; "" if it kept the rules, else what went wrong.
std::string CheckShot(Fleet& fleet, const Board& before, const PlayerRecord& player,
                      int afloatBefore, const ComputerRecord& computer, int row, int column) {
  const CellCode was = At(before, row, column);
  const CellCode now = At(player.board, row, column);
  if (IsAlreadyShot(was)) return "a cell was shot twice";
  if (now != (was == Cell::kWater ? Cell::kShotWater : was + Cell::kHitOffset)) {
    return "a shot wrote a wrong code";
  }
  const int id = fleet.shipAt[row][column];
  if (id == 0) return player.shipsAfloat == afloatBefore ? "" : "a miss sank a ship";
  const bool firstHit = fleet.unhit[id] == fleet.length[id];
  const bool sunk = --fleet.unhit[id] == 0;
  if (firstHit && !sunk) ++fleet.damaged;
  if (!firstHit && sunk) --fleet.damaged;
  if (sunk != (player.shipsAfloat == afloatBefore - 1)) return "ships afloat miscounted";
  if (!sunk && player.shipsAfloat != afloatBefore) return "ships afloat miscounted";
  if (sunk && computer.targetState != kHunting) return "a sink did not return to hunting";
  return "";
}

// What one game showed.
struct GameResult {
  std::string fault;  // "" when every shot kept the rules
  int shots = 0;
};

// Plays one game shot by shot, taking each step the way ComputerTurn does.
GameResult PlayShotByShot() {
  GameResult result;
  PlayerRecord player;
  player.shipsAfloat = kFleetShips;
  PlaceFleetAutomatically(player.board);
  Fleet fleet = FleetOf(player.board);
  ComputerRecord computer;
  computer.shipsAfloat = kFleetShips;
  while (player.shipsAfloat > 0) {
    if (result.shots == 100) return {"a game went past 100 shots", result.shots};
    bool fired = false;
    for (int step = 0; !fired; ++step) {
      // Every unusable target moves the state on; a shot needs at most six steps (13, 1, 2, 3,
      // 4, then the hunt).
      if (step == 6) return {"a shot took more than six steps", result.shots};
      const Board before = player.board;
      const int afloatBefore = player.shipsAfloat;
      const ComputerRecord aim = computer;
      if (aim.targetState == kHunting) {
        if (fleet.damaged != 0) return {"the hunt resumed with a ship damaged", result.shots};
        // The hunt draws until it finds a cell it accepts: there must be one.
        bool anyCandidate = false;
        for (int r = 1; r <= kBoardSize && !anyCandidate; ++r)
          for (int c = 1; c <= kBoardSize && !anyCandidate; ++c)
            anyCandidate = IsHuntCandidate(c, r, player);
        if (!anyCandidate) return {"the hunt has no cell to draw", result.shots};
        fired = HuntShot(computer, player);
        if (!fired) return {"the hunt did not fire", result.shots};
      } else {
        fired = ProbeShot(computer, player);
      }
      int row = 0;
      int column = 0;
      const bool changed = OneChange(before, player.board, row, column);
      if (!fired) {
        if (player.board.cells != before.cells) return {"a probe without a shot", result.shots};
        if (computer.targetState == aim.targetState) return {"a probe stalled", result.shots};
        continue;
      }
      if (!changed) return {"a step fired other than one shot", result.shots};
      ++result.shots;
      if (aim.targetState == kHunting && HasHitNeighbour(before, row, column)) {
        return {"a hunt shot next to a hit", result.shots};
      }
      if (aim.targetState != kHunting) {
        const bool inLine = (row == aim.anchorRow && std::abs(column - aim.anchorColumn) <= 3) ||
                            (column == aim.anchorColumn && std::abs(row - aim.anchorRow) <= 3);
        if (!inLine) return {"a probe left the anchor's lines", result.shots};
        const int id = fleet.shipAt[row][column];
        if (id != 0 && id != fleet.shipAt[aim.anchorRow][aim.anchorColumn]) {
          return {"a probe struck a second ship", result.shots};
        }
        if (computer.anchorRow != aim.anchorRow || computer.anchorColumn != aim.anchorColumn) {
          return {"probing moved the anchor", result.shots};
        }
      }
      std::string fault = CheckShot(fleet, before, player, afloatBefore, computer, row, column);
      if (!fault.empty()) return {fault, result.shots};
    }
  }
  return result;
}

TEST(SimulationTest, EveryShotKeepsTheRulesOfTheAim) {
  SeedRandom(20260101);
  const int games = GamesToPlay();
  int longest = 0;
  for (int game = 0; game < games; ++game) {
    const GameResult result = PlayShotByShot();
    ASSERT_EQ(result.fault, "") << "game " << game << ", shot " << result.shots;
    if (result.shots > longest) longest = result.shots;
  }
  EXPECT_LE(longest, 100);
}

TEST(SimulationTest, WholeTurnsFireThreeShotsUntilTheFleetIsGone) {
  SeedRandom(20260102);
  const int games = GamesToPlay() / 10 + 1;
  for (int game = 0; game < games; ++game) {
    PlayerRecord player;
    player.shipsAfloat = kFleetShips;
    PlaceFleetAutomatically(player.board);
    ComputerRecord computer;
    computer.shipsAfloat = kFleetShips;
    int turns = 0;
    int shotCells = 0;
    while (player.shipsAfloat > 0) {
      ASSERT_LT(turns, 34) << "game " << game << " took more than 100 shots";
      ++turns;
      const Board before = player.board;
      ComputerTurn(computer, player);
      int shots = 0;
      for (int r = 1; r <= kBoardSize; ++r) {
        for (int c = 1; c <= kBoardSize; ++c) {
          const CellCode was = At(before, r, c);
          const CellCode now = At(player.board, r, c);
          if (was == now) continue;
          ++shots;
          ASSERT_FALSE(IsAlreadyShot(was)) << "game " << game << ": a cell shot twice";
          ASSERT_EQ(now, was == Cell::kWater ? Cell::kShotWater : was + Cell::kHitOffset);
        }
      }
      shotCells += shots;
      if (player.shipsAfloat > 0) {
        ASSERT_EQ(shots, kComputerShotsPerTurn) << "game " << game << ", turn " << turns;
      } else {
        ASSERT_GE(shots, 1);
        ASSERT_LE(shots, kComputerShotsPerTurn);
      }
    }
    // The last turn's shots stop with the last ship: every ship cell is hit, and the last shot
    // of the game was a sink.
    int hitCells = 0;
    for (const auto& line : player.board.cells)
      for (CellCode code : line) hitCells += IsHitCell(code);
    ASSERT_EQ(hitCells, kFleetCells) << "game " << game;
    ASSERT_EQ(computer.targetState, kHunting);
    ASSERT_LE(shotCells, 100);
  }
}

}  // namespace
