#include "match/match_loops.h"

#include "board/match_screen.h"
#include "computer/targeting.h"
#include "console/screen_buffer.h"
#include "dialogues/player_setup.h"
#include "dialogues/shot_turn.h"
#include "match/message_screens.h"
#include "rules/fleet_model.h"
#include "rules/placement.h"
#include "rules/random.h"
#include "scores/high_scores.h"

namespace {

MatchView currentMatch{};  // the records of the running loop

// Shows a loop's records through CurrentMatch for as long as the loop runs. The view is cleared
// by the destructor, so a test that unwinds out of a loop leaves no pointer behind.
struct MatchViewScope {
  MatchViewScope(const PlayerRecord* first, const PlayerRecord* second,
                 const ComputerRecord* computer) {
    currentMatch = MatchView{{first, second}, computer};
  }
  ~MatchViewScope() { currentMatch = MatchView{}; }
  MatchViewScope(const MatchViewScope&) = delete;
  MatchViewScope& operator=(const MatchViewScope&) = delete;
};

// One match against the machine, from set-up to the result; records the player's win.
void PlayOneMatchAgainstMachine(PlayerRecord& player, ComputerRecord& computer) {
  SetUpPlayer(player, 0);
  SetUpComputer(computer);
  do {
    PlayerTurn(player, computer.board, computer.shipsAfloat);
    if (computer.shipsAfloat > 0) ComputerTurn(computer, player);
  } while (player.shipsAfloat > 0 && computer.shipsAfloat > 0);
  if (computer.shipsAfloat == 0) {
    ShowPlayerBeatsMachine();
    RecordScore(player.name, player.shotsFired);
  } else {
    ShowMachineBeatsPlayer();  // a defeat is never recorded
  }
}

// One match between two players, from set-up to the result; records the winner's shots.
void PlayOneMatchBetweenPlayers(PlayerRecord& first, PlayerRecord& second) {
  ShowPlayerNumber("1");
  SetUpPlayer(first, 1);
  ShowPlayerNumber("2");
  SetUpPlayer(second, 2);
  ShowPlayerNumber("1");
  do {
    PlayerTurn(first, second.board, second.shipsAfloat);
    // The turn that sinks the last ship goes straight to the result, with no hand-over.
    if (second.shipsAfloat > 0) {
      HandOverTurn(1);
      PlayerTurn(second, first.board, first.shipsAfloat);
      if (first.shipsAfloat > 0) HandOverTurn(2);
    }
  } while (first.shipsAfloat > 0 && second.shipsAfloat > 0);
  const bool firstWon = second.shipsAfloat == 0;
  const PlayerRecord& winner = firstWon ? first : second;
  ShowPlayerBeatsPlayer(firstWon ? 1 : 2);
  RecordScore(winner.name, winner.shotsFired);
}

}  // namespace

const MatchView& CurrentMatch() { return currentMatch; }

void PlayOnePlayerMatch() {
  SeedRandomFromClock();  // once per call, not once per match
  DrawMatchScreen();
  // No player number in a one-player match: the box's top line runs on after "Jugador".
  HidePlayerNumber();
  PlayerRecord player;
  ComputerRecord computer;
  const MatchViewScope view(&player, nullptr, &computer);
  do {
    PlayOneMatchAgainstMachine(player, computer);
  } while (AskPlayAgain(1) != 'N');
}

void PlayTwoPlayerMatch() {
  SeedRandomFromClock();  // once per call, not once per match
  DrawMatchScreen();
  PlayerRecord first;
  PlayerRecord second;
  const MatchViewScope view(&first, &second, nullptr);
  do {
    PlayOneMatchBetweenPlayers(first, second);
  } while (AskPlayAgain(2) != 'N');
}
