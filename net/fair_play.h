// Play without trust: each side answers shots from its own fleet, commits to that fleet before
// the first shot, and reveals it at the end, when the other side checks commitment, fleet and
// every answer it was given.
#pragma once

#include <vector>

#include "net/protocol.h"
#include "rules/fleet_model.h"

// The answer to one shot, as the wire carries it.
struct ShotAnswer {
  MessageKind kind = MessageKind::kWater;  // kWater, kHit or kSunk
  std::uint8_t shipClass = 0;              // kSunk: the class of the ship sunk
};

// One shot fired at the rival and the answer it gave.
struct AnsweredShot {
  std::uint8_t row;     // 1-10
  std::uint8_t column;  // 1-10
  ShotAnswer answer;
};

enum class FairPlayVerdict : std::uint8_t {
  kFair,
  kCommitmentBroken,  // the revealed fleet and salt do not give the commitment
  kFleetBreaksRules,  // not ten ships of the right classes, or ships that touch
  kAnswerLied,        // an answer does not agree with the revealed fleet
};

// A fresh 32-byte salt from the system's cryptographic source.
Digest NewSalt();
// The fleet as placed: every shot taken off the cells (shot water is water again).
Board FleetOf(const Board& board);
// SHA-256 of the fleet's 100 cell codes (row by row, codes 0-8, shots taken off) and the salt.
Digest CommitToFleet(const Board& fleet, const Digest& salt);

// Fires at an unshot cell (code 0-8) of `fleet` and gives the answer the defending side sends.
ShotAnswer AnswerShot(Board& fleet, int row, int column);
// True when `fleet` holds ten ships of the rule's classes and counts, none touching another.
bool FleetObeysRules(const Board& fleet);
// True while the answers given so far still fit some fleet: at most 80 waters and 20 hits, and
// all ten ships sunk by the twentieth hit. A rival whose answers no longer fit is lying now, and
// waiting for the end would never come (a rival that answers water for ever).
bool AnswersStillFitAFleet(const std::vector<AnsweredShot>& shots);
// The end check of the rival's reveal against its commitment and the answers it gave, in order.
FairPlayVerdict CheckRival(const Digest& commitment, const Board& fleet, const Digest& salt,
                           const std::vector<AnsweredShot>& shots);
