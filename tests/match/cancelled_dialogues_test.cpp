// Every dialogue of a match, cancelled while it waits for a key: it must come back at once, say
// it was cancelled, and leave nothing half done that it could be taken to have done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "dialogues/coordinate_entry.h"
#include "dialogues/player_setup.h"
#include "dialogues/shot_turn.h"
#include "match/match_loops.h"
#include "match/message_screens.h"
#include "rules/fleet_model.h"
#include "tests/support/board_cells.h"
#include "tests/support/fleet_keys.h"
#include "tests/support/screen_test.h"

namespace {

constexpr const char* kTarget = "B2=9 C3=1";  // B2 already shot at, a Lancha on C3

// What the dialogues work on, each field set to something a dialogue would change.
struct Records {
  PlayerRecord player{"Viejo", 7, 4, ManualFleetBoard()};  // an earlier match's player
  Board target = BoardOf(kTarget);
  std::uint8_t targetAfloat = 10;
  std::uint8_t row = 0;
  std::uint8_t column = 0;
};

bool AllWater(const Board& board) { return board.cells == Board{}.cells; }

struct Case {
  const char* name;
  std::string typed;              // the keys before the wait that is cancelled
  bool (*run)(Records&);          // the dialogue; true when it says it is done
  void (*check)(const Records&);  // what it must have left, or nullptr
};

// Names the case in gtest's messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

void CoordinateUntouched(const Records& r) {
  EXPECT_EQ(r.row, 0);
  EXPECT_EQ(r.column, 0);
}
void NothingPlaced(const Records& r) { EXPECT_TRUE(AllWater(r.player.board)); }
void NameKeptAndNothingPlaced(const Records& r) {
  EXPECT_EQ(r.player.name, "Viejo");
  EXPECT_EQ(r.player.shotsFired, 7);
  EXPECT_TRUE(AllWater(r.player.board));
}
void NameTakenAndNothingPlaced(const Records& r) {
  EXPECT_EQ(r.player.name, "Ana");
  EXPECT_TRUE(AllWater(r.player.board));
}
void NoShotFired(const Records& r) {
  EXPECT_EQ(r.player.shotsFired, 7);
  EXPECT_EQ(r.target.cells, BoardOf(kTarget).cells);
  EXPECT_EQ(r.targetAfloat, 10);
}
void OneShotFired(const Records& r) {
  EXPECT_EQ(r.player.shotsFired, 8);
  EXPECT_EQ(At(r.target, 3, 3), Cell::kLancha + Cell::kHitOffset);
  EXPECT_EQ(r.targetAfloat, 9);
}

bool AskCoordinate(Records& r) { return ReadCoordinate(r.row, r.column); }
bool SetUpThePlayer(Records& r) { return SetUpPlayer(r.player, 0); }
bool OneTurn(Records& r) { return PlayerTurn(r.player, r.target, r.targetAfloat); }

const Case kCases[] = {
    {"CoordinateQuestion", "A", AskCoordinate, CoordinateUntouched},
    {"CoordinateComplaint", "Z9\r", AskCoordinate, CoordinateUntouched},
    {"NameQuestion", "An", SetUpThePlayer, NameKeptAndNothingPlaced},
    {"AutomaticOrManualQuestion", "Ana\rx", SetUpThePlayer, NameTakenAndNothingPlaced},
    {"PlacementClassQuestion", "Ana\rM" + ShipKeys('4', 'H', "A1") + ShipKeys('3', 'V', "A6"),
     SetUpThePlayer, NothingPlaced},
    {"PlacementCoordinate", "Ana\rM" + ShipKeys('1', 'H', "A1") + "2V", SetUpThePlayer,
     NothingPlaced},
    {"PlacementConfirmation", "Ana\rM" + ShipKeys('1', 'H', "A1") + "2VC1\r", SetUpThePlayer,
     NothingPlaced},
    {"PlacementRefusal", "Ana\rM" + ShipKeys('1', 'H', "A1") + "1HA2\r", SetUpThePlayer,
     NothingPlaced},
    {"ShotQuestion", "", OneTurn, NoShotFired},
    {"ShotAlreadyFiredRefusal", "B2\r", OneTurn, NoShotFired},
    {"ShotAnswer", "C3\r", OneTurn, OneShotFired},
    {"MessageBox", "", [](Records&) { return ShowMessageBox({"El rival se ha ido."}); }, nullptr},
    {"ResultBox", "", [](Records&) { return ShowPlayerBeatsPlayer(1); }, nullptr},
    {"HandOver", "", [](Records&) { return HandOverTurn(1); }, nullptr},
    {"PlayAgainQuestion", "x", [](Records&) { return AskPlayAgain(2).has_value(); }, nullptr},
    // The loop has no answer to give: that it comes back at all is the point.
    {"TwoPlayerMatchLoop", "Ana\rABea\rA",
     [](Records&) {
       PlayTwoPlayerMatch();
       return false;
     },
     nullptr},
};

// The watch cancels the waits as soon as the dialogue waits for a key the script does not hold,
// the moment a rival's departure would be noticed; a wait after that would end the script.
class CancelledDialogueTest : public ScreenTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A dialogue that loops while cancelled would never come back: the alarm ends the test
    // program rather than leave it hanging.
    alarm(10);
    watch.onWake = [this] {
      if (keys.PendingCodes() > 0 || ConsoleCancelled()) return;
      ConsoleCancelWaits();
      presentsAtCancel = keys.Presents();
    };
    ConsoleSetWatch(&watch);
  }
  void TearDown() override {
    ConsoleSetWatch(nullptr);
    alarm(0);
    ScreenTest::TearDown();
  }

  ConsoleWatch watch;
  int presentsAtCancel = -1;
  Records records;
};

// The test's name for a case of the table.
std::string CaseName(const ::testing::TestParamInfo<Case>& tested) { return tested.param.name; }

TEST_P(CancelledDialogueTest, ComesBackAtOnceWithNothingHalfDone) {
  const Case& c = GetParam();
  keys.Type(c.typed);
  const bool done = c.run(records);
  ASSERT_TRUE(ConsoleCancelled()) << "the dialogue ended before it waited for a key";
  EXPECT_FALSE(done);
  EXPECT_EQ(keys.Presents(), presentsAtCancel) << "it waited again after the cancel";
  if (c.check) c.check(records);
}

INSTANTIATE_TEST_SUITE_P(EveryWait, CancelledDialogueTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
