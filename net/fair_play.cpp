/*
 * Hashes a board together with a salt, answers shots by firing them at a board, and checks a
 * revealed board against both the hash and the answers. CheckRival reuses CommitToFleet and
 * AnswerShot, the same functions that produce a commitment and its answers, so an honest reveal
 * gives identical results. Nothing is kept between calls: the caller holds the boards, the salt
 * and the list of shots, and that list must stay in firing order.
 */
#include "net/fair_play.h"

#include <sodium.h>

#include "rules/placement.h"
#include "rules/shot_rule.h"

namespace {

// Reads the ships off a board row by row, each from its first cell (the leftmost or topmost).
// False when a ship runs off the board or the fleet has more than ten ships.
bool ReadShips(const Board& fleet, ShipList& list, int& count) {
  Board seen;  // 1 where a cell has been taken into a ship
  count = 0;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      const CellCode code = At(fleet, row, column);
      if (!IsShipCell(code) || At(seen, row, column) != 0) continue;
      // Tested before the ship is stored, so an eleventh ship ends the reading and count never
      // passes kFleetShips.
      if (count == kFleetShips) return false;
      ShipPlacement ship;
      ship.row = static_cast<std::uint8_t>(row);
      ship.column = static_cast<std::uint8_t>(column);
      const bool vertical = code > PortaAviones;
      ship.orientation = vertical ? kVertical : kHorizontal;
      ship.length = static_cast<std::uint8_t>(vertical ? code - Cell::kVerticalOffset : code);
      // The length comes from the first cell's code alone; the cells covered here are marked
      // without comparing their codes. FleetObeysRules finds a mismatch when it rebuilds the
      // board.
      for (int k = 0; k < ship.length; ++k) {
        const int r = vertical ? row + k : row;
        const int c = vertical ? column : column + k;
        if (r > kBoardSize || c > kBoardSize) return false;
        At(seen, r, c) = 1;
      }
      list[static_cast<std::size_t>(count++)] = ship;
    }
  }
  return true;
}

}  // namespace

Digest NewSalt() {
  // Idempotent; on failure randombytes_buf still draws from the system's source.
  [[maybe_unused]] const int started = sodium_init();
  Digest salt;
  randombytes_buf(salt.data(), salt.size());
  return salt;
}

Board FleetOf(const Board& board) {
  Board fleet = board;
  for (auto& row : fleet.cells) {
    for (CellCode& code : row) {
      if (code == Cell::kShotWater) code = Cell::kWater;
      if (IsHitCell(code)) code = static_cast<CellCode>(code - Cell::kHitOffset);
    }
  }
  return fleet;
}

// The board goes first, then the salt, both of fixed size, so 100 + 32 bytes need no separator. A
// board with shots on it hashes differently, hence FleetOf first.
Digest CommitToFleet(const Board& fleet, const Digest& salt) {
  std::array<std::uint8_t, kBoardSize * kBoardSize + kDigestBytes> input{};
  std::size_t i = 0;
  for (const auto& row : fleet.cells)
    for (CellCode code : row) input[i++] = code;
  for (std::uint8_t byte : salt) input[i++] = byte;
  Digest digest;
  crypto_hash_sha256(digest.data(), input.data(), input.size());
  return digest;
}

// Marks the shot on `fleet`, so later answers depend on earlier ones: a ship counts as sunk only
// once its other cells are hit.
ShotAnswer AnswerShot(Board& fleet, int row, int column) {
  std::uint8_t afloat = kFleetShips;  // the count is the caller's to keep
  switch (FireShot(fleet, afloat, row, column)) {
    case ShotResult::kMiss:
      return {MessageKind::kWater, 0};
    case ShotResult::kHit:
      return {MessageKind::kHit, 0};
    case ShotResult::kSunk:
      break;
  }
  // FireShot has already turned the cell into a hit code, which is why the class is read with
  // ShipClassOfHit.
  return {MessageKind::kSunk, static_cast<std::uint8_t>(ShipClassOfHit(At(fleet, row, column)))};
}

bool FleetObeysRules(const Board& fleet) {
  ShipList list{};
  int count = 0;
  if (!ReadShips(fleet, list, count) || count != kFleetShips) return false;
  std::array<int, 5> perClass{};
  Board rebuilt;
  for (int n = 1; n <= kFleetShips; ++n) {
    const ShipPlacement& ship = list[static_cast<std::size_t>(n - 1)];
    // IsPlacementClear takes the ship's number counted from 1, while the list is indexed from 0.
    if (!IsPlacementClear(list, n)) return false;
    ++perClass[ship.length];
    WriteShip(rebuilt, ship);
  }
  // The ships read must give back every cell: a stray or mixed code shows up here.
  return perClass == kShipsPerClass && rebuilt.cells == fleet.cells;
}

FairPlayVerdict CheckRival(const Digest& commitment, const Board& fleet, const Digest& salt,
                           const std::vector<AnsweredShot>& shots) {
  // The commitment comes first: until it matches, the board shown need not be the one committed
  // to. The rules come next, so the replay runs on a legal fleet.
  if (CommitToFleet(fleet, salt) != commitment) return FairPlayVerdict::kCommitmentBroken;
  if (!FleetObeysRules(fleet)) return FairPlayVerdict::kFleetBreaksRules;
  Board replay = fleet;
  for (const AnsweredShot& shot : shots) {
    // AnswerShot needs an unshot cell, so a cell listed twice ends the check here.
    if (IsAlreadyShot(At(replay, shot.row, shot.column))) return FairPlayVerdict::kAnswerLied;
    const ShotAnswer truth = AnswerShot(replay, shot.row, shot.column);
    if (truth.kind != shot.answer.kind || truth.shipClass != shot.answer.shipClass) {
      return FairPlayVerdict::kAnswerLied;
    }
  }
  return FairPlayVerdict::kFair;
}

bool AnswersStillFitAFleet(const std::vector<AnsweredShot>& shots) {
  int waters = 0;
  int hits = 0;
  int sinks = 0;
  for (const AnsweredShot& shot : shots) {
    if (shot.answer.kind == MessageKind::kWater) {
      ++waters;
    } else {
      // A sinking shot is also a hit. With 20 hits and 9 sinkings the answers no longer fit; with
      // 19 hits the sinkings are not yet judged.
      ++hits;
      if (shot.answer.kind == MessageKind::kSunk) ++sinks;
    }
  }
  constexpr int kWaterCells = kBoardSize * kBoardSize - kFleetCells;
  return waters <= kWaterCells && hits <= kFleetCells && (hits < kFleetCells || sinks == kFleetShips);
}
