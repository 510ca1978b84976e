#include "net/fair_play.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/board_cells.h"
#include "tests/support/fleet_keys.h"

namespace {

// Fires every shot at a copy of the fleet and keeps the honest answers.
std::vector<AnsweredShot> HonestAnswers(const Board& fleet,
                                        const std::vector<std::string>& cells) {
  Board target = fleet;
  std::vector<AnsweredShot> shots;
  for (const std::string& name : cells) {
    const auto [row, column] = CellAt(name);
    shots.push_back({static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column),
                     AnswerShot(target, row, column)});
  }
  return shots;
}

// Every cell of the fleet of ManualFleetBoard, and some water.
const std::vector<std::string> kShots = {"A1", "A2", "A3", "A4", "A5", "A6", "B6", "A8", "A9",
                                         "A10", "C1", "D1", "C3", "C4", "C6", "C8", "C9", "F1",
                                         "F3", "F5", "J10", "J1"};

TEST(FairPlay, AnswersComeFromTheFleet) {
  Board fleet = ManualFleetBoard();
  const std::vector<AnsweredShot> shots = HonestAnswers(fleet, kShots);
  EXPECT_EQ(shots[0].answer.kind, MessageKind::kHit);
  EXPECT_EQ(shots[3].answer.kind, MessageKind::kSunk);
  EXPECT_EQ(shots[3].answer.shipClass, PortaAviones);
  EXPECT_EQ(shots[4].answer.kind, MessageKind::kWater);
  EXPECT_EQ(shots[6].answer.kind, MessageKind::kHit);  // the vertical Crucero A6-C6 holds on
  EXPECT_EQ(shots[14].answer.kind, MessageKind::kSunk);
  EXPECT_EQ(shots[14].answer.shipClass, Crucero);
  EXPECT_EQ(shots[21].answer.kind, MessageKind::kWater);
}

TEST(FairPlay, AnswersThatFitNoFleetAreCaughtAtOnce) {
  const auto answers = [](int waters, int hits, int sinks) {
    std::vector<AnsweredShot> shots;
    shots.reserve(static_cast<std::size_t>(waters + hits));
    for (int i = 0; i < waters; ++i) shots.push_back({1, 1, {MessageKind::kWater, 0}});
    for (int i = 0; i < hits; ++i) {
      shots.push_back({1, 1, i < sinks ? ShotAnswer{MessageKind::kSunk, Lancha}
                                       : ShotAnswer{MessageKind::kHit, 0}});
    }
    return shots;
  };
  struct Case {
    int waters, hits, sinks;
    bool fits;
  };
  const Case cases[] = {
      {0, 0, 0, true},   {80, 19, 9, true}, {80, 20, 10, true},
      {81, 0, 0, false},  // more water than a fleet leaves
      {0, 21, 10, false},  // more hits than ships have cells
      {0, 20, 9, false},   // every ship cell hit and a ship still afloat
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnswersStillFitAFleet(answers(c.waters, c.hits, c.sinks)), c.fits)
        << c.waters << " waters, " << c.hits << " hits, " << c.sinks << " sinks";
  }
  // The honest answers to a whole fleet always fit.
  EXPECT_TRUE(AnswersStillFitAFleet(HonestAnswers(ManualFleetBoard(), kShots)));
}

TEST(FairPlay, TheEndCheckCatchesEveryKindOfCheat) {
  const Board fleet = ManualFleetBoard();
  const Digest salt = NewSalt();
  const Digest commitment = CommitToFleet(fleet, salt);
  const std::vector<AnsweredShot> honest = HonestAnswers(fleet, kShots);

  std::vector<AnsweredShot> waterForHit = honest;
  waterForHit[0].answer = {MessageKind::kWater, 0};
  std::vector<AnsweredShot> wrongClass = honest;
  wrongClass[3].answer.shipClass = Crucero;
  std::vector<AnsweredShot> hitForSunk = honest;
  hitForSunk[3].answer = {MessageKind::kHit, 0};
  Digest otherSalt = salt;
  otherSalt[0] ^= 1;
  Board moved = fleet;  // a Lancha moved after the commitment
  At(moved, 10, 10) = 0;
  At(moved, 8, 10) = 1;
  // Touching fleets committed to honestly: the rules are checked, not only the hash.
  Board touching = fleet;
  At(touching, 10, 10) = 0;
  At(touching, 7, 1) = 1;  // right below the Lancha at F1
  Board corner = fleet;
  At(corner, 10, 10) = 0;
  At(corner, 7, 2) = 1;  // touches F1 and F3 at a corner
  Board nineShips = fleet;
  At(nineShips, 10, 10) = 0;
  Board elevenShips = fleet;
  At(elevenShips, 8, 8) = 1;
  Board wrongClasses = fleet;  // a Lancha turned into a Fragata, one Fragata too many
  At(wrongClasses, 10, 9) = 2;
  At(wrongClasses, 10, 10) = 2;
  Board offTheEdge = fleet;  // a horizontal Crucero whose code runs past column 10
  At(offTheEdge, 10, 10) = 3;
  Board mixedCodes = fleet;  // a PortaAviones whose last cell says vertical
  At(mixedCodes, 1, 4) = 8;

  struct Case {
    const char* what;
    Board fleet;
    Digest salt;
    bool recommit;  // commit to this fleet (a cheat in the rules, not in the hash)
    std::vector<AnsweredShot> shots;
    FairPlayVerdict verdict;
  };
  const Case cases[] = {
      {"an honest match", fleet, salt, false, honest, FairPlayVerdict::kFair},
      {"no shots at all", fleet, salt, false, {}, FairPlayVerdict::kFair},
      {"water for a hit", fleet, salt, false, waterForHit, FairPlayVerdict::kAnswerLied},
      {"the wrong class sunk", fleet, salt, false, wrongClass, FairPlayVerdict::kAnswerLied},
      {"a hit for a sink", fleet, salt, false, hitForSunk, FairPlayVerdict::kAnswerLied},
      {"a wrong salt", fleet, otherSalt, false, honest, FairPlayVerdict::kCommitmentBroken},
      {"a ship moved", moved, salt, false, honest, FairPlayVerdict::kCommitmentBroken},
      {"ships side by side", touching, salt, true, {}, FairPlayVerdict::kFleetBreaksRules},
      {"ships touching at a corner", corner, salt, true, {}, FairPlayVerdict::kFleetBreaksRules},
      {"nine ships", nineShips, salt, true, {}, FairPlayVerdict::kFleetBreaksRules},
      {"eleven ships", elevenShips, salt, true, {}, FairPlayVerdict::kFleetBreaksRules},
      {"wrong classes", wrongClasses, salt, true, {}, FairPlayVerdict::kFleetBreaksRules},
      {"a ship off the edge", offTheEdge, salt, true, {}, FairPlayVerdict::kFleetBreaksRules},
      {"mixed codes", mixedCodes, salt, true, {}, FairPlayVerdict::kFleetBreaksRules},
  };
  for (const Case& c : cases) {
    const Digest committed = c.recommit ? CommitToFleet(c.fleet, c.salt) : commitment;
    EXPECT_EQ(CheckRival(committed, c.fleet, c.salt, c.shots), c.verdict) << c.what;
  }
}

TEST(FairPlay, TheCommitmentIsOfTheFleetAsPlaced) {
  const Board fleet = ManualFleetBoard();
  const Digest salt = NewSalt();
  Board shotAt = fleet;
  AnswerShot(shotAt, 1, 1);
  AnswerShot(shotAt, 10, 1);
  EXPECT_EQ(FleetOf(shotAt).cells, fleet.cells);
  EXPECT_EQ(CommitToFleet(FleetOf(shotAt), salt), CommitToFleet(fleet, salt));
  EXPECT_NE(NewSalt(), NewSalt());
  // The all-water board with a zero salt is 132 zero bytes, whose SHA-256 is well known.
  const Digest zero = CommitToFleet(Board{}, Digest{});
  EXPECT_EQ(zero[0], 0x11);
  EXPECT_EQ(zero[1], 0x5b);
  EXPECT_EQ(zero[31], 0xa5);
}

}  // namespace
