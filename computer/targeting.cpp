#include "computer/targeting.h"

#include <array>
#include <cassert>

#include "rules/random.h"
#include "rules/shot_rule.h"

namespace {

// What the machine does in one probing state. Directions: 1 towards row A, 2 towards column
// 10, 3 towards row J, 4 towards column 1; the tens give the distance from the anchor less one.
struct ProbeRule {
  TargetState state;     // the state this row serves
  int columnOffset;      // target column minus the anchor column
  int rowOffset;         // target row minus the anchor row
  TargetState unusable;  // next state when the target is off the board or shot: no shot fired
  TargetState water;     // next state after a miss
  TargetState hit;       // next state after a hit that does not sink (a sink always gives 0)
};

// A hit moves one cell further the same way. Water or an unusable cell turns to the next
// direction at distance 1, and back to distance 1 on the other side of the anchor from farther
// out, since the ship must go on there. After the fourth direction the machine hunts again.
// clang-format off
constexpr std::array<ProbeRule, 12> kProbeTable = {{
    // state  column, row   unusable  water  hit
    {1,        0, -1,       2,        2,     11},
    {11,       0, -2,       3,        3,     21},
    {21,       0, -3,       3,        3,     21},
    {2,       +1,  0,       3,        3,     12},
    {12,      +2,  0,       4,        4,     22},
    {22,      +3,  0,       4,        4,     22},
    {3,        0, +1,       4,        4,     13},
    {13,       0, +2,       1,        1,     23},
    {23,       0, +3,       1,        1,     23},
    {4,       -1,  0,       0,        0,     14},
    {14,      -2,  0,       2,        2,     24},
    {24,      -3,  0,       2,        2,     24},
}};
// clang-format on

// The table's row for a probing state, or nullptr for a value no row serves.
constexpr const ProbeRule* FindProbeRule(TargetState state) {
  for (const ProbeRule& rule : kProbeTable) {
    if (rule.state == state) return &rule;
  }
  return nullptr;
}

// True when every state the table moves to is hunting or served by a row.
constexpr bool TableIsClosed() {
  for (const ProbeRule& rule : kProbeTable) {
    for (TargetState next : {rule.unusable, rule.water, rule.hit}) {
      if (next != kHunting && FindProbeRule(next) == nullptr) return false;
    }
  }
  return true;
}
static_assert(TableIsClosed());

// Fires at a cell not yet shot; a sink sends the machine back to hunting, leaving the anchor as
// it was.
ShotResult FireAt(ComputerRecord& computer, PlayerRecord& player, int row, int column) {
  const ShotResult result = FireShot(player.board, player.shipsAfloat, row, column);
  if (result == ShotResult::kSunk) computer.targetState = kHunting;
  return result;
}

// True when (row, column) is one of the board's cells.
bool InsideBoard(int row, int column) {
  return row >= 1 && row <= kBoardSize && column >= 1 && column <= kBoardSize;
}

// Runs the step of the current state once; true when it fired a shot.
bool TakeStep(ComputerRecord& computer, PlayerRecord& player) {
  if (computer.targetState == kHunting) return HuntShot(computer, player);
  return ProbeShot(computer, player);
}

}  // namespace

void ComputerTurn(ComputerRecord& computer, PlayerRecord& player, const ShotWatcher& onShot) {
  for (int shot = 0; shot < kComputerShotsPerTurn; ++shot) {
    if (player.shipsAfloat == 0) continue;
    const Board before = player.board;
    const std::uint8_t afloat = player.shipsAfloat;
    // An unusable probe target costs no shot, so the same shot goes to the next state.
    while (!TakeStep(computer, player)) {
    }
    if (!onShot) continue;
    // The one cell the step fired at is the one that changed.
    for (int row = 1; row <= kBoardSize; ++row) {
      for (int column = 1; column <= kBoardSize; ++column) {
        const CellCode code = At(player.board, row, column);
        if (code == At(before, row, column)) continue;
        onShot(row, column,
               player.shipsAfloat < afloat ? ShotResult::kSunk
               : code == Cell::kShotWater  ? ShotResult::kMiss
                                           : ShotResult::kHit);
      }
    }
  }
}

bool HuntShot(ComputerRecord& computer, PlayerRecord& player) {
  // No bound on the draws: while the player has ships afloat, some ship is untouched (every hit
  // ship gets sunk before the hunt resumes), and its cells have no hit neighbours.
  int row = 0;
  int column = 0;
  do {
    row = RandomBelow(kBoardSize) + 1;
    column = RandomBelow(kBoardSize) + 1;
  } while (!IsHuntCandidate(column, row, player));
  if (FireAt(computer, player, row, column) == ShotResult::kHit) {
    computer.targetState = 1;
    computer.anchorColumn = static_cast<std::uint8_t>(column);
    computer.anchorRow = static_cast<std::uint8_t>(row);
  }
  return true;
}

bool ProbeShot(ComputerRecord& computer, PlayerRecord& player) {
  const ProbeRule* rule = FindProbeRule(computer.targetState);
  assert(rule != nullptr);
  if (rule == nullptr) {  // a value no state has: hunt rather than stall
    computer.targetState = kHunting;
    return false;
  }
  const int row = computer.anchorRow + rule->rowOffset;
  const int column = computer.anchorColumn + rule->columnOffset;
  if (!InsideBoard(row, column) || IsAlreadyShot(At(player.board, row, column))) {
    computer.targetState = rule->unusable;
    return false;
  }
  switch (FireAt(computer, player, row, column)) {
    case ShotResult::kMiss:
      computer.targetState = rule->water;
      break;
    case ShotResult::kHit:
      computer.targetState = rule->hit;
      break;
    case ShotResult::kSunk:
      break;  // FireAt has set hunting
  }
  return true;
}

bool IsHuntCandidate(int column, int row, const PlayerRecord& player) {
  if (IsAlreadyShot(At(player.board, row, column))) return false;
  for (int r = row - 1; r <= row + 1; ++r) {
    for (int c = column - 1; c <= column + 1; ++c) {
      if ((r != row || c != column) && InsideBoard(r, c) && IsHitCell(At(player.board, r, c))) {
        return false;
      }
    }
  }
  return true;
}
