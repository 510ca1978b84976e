#include "match/match_loops.h"

#include "board/match_screen.h"
#include "computer/targeting.h"
#include "console/screen_buffer.h"
#include "console/console.h"
#include "dialogues/player_setup.h"
#include "dialogues/review.h"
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

// The machine's turn; in line mode each of its shots is a line ("Maquina: C4: Tocado!!!").
void MachineTurn(ComputerRecord& computer, PlayerRecord& player) {
  ConsoleSay("Turno de la Maquina", LineKind::kTurn);
  ComputerTurn(computer, player, [&player](int row, int column, ShotResult result) {
    const ShotOutcome outcome{result, ShipClassOfHit(At(player.board, row, column))};
    const std::string line =
        "Maquina: " + CellName(row, column) + ": " + ShotAnswerText(outcome, player.shipsAfloat);
    ConsoleSay(line, LineKind::kRival);
    NoteRivalShot(player.board, line);
  });
}

// One match against the machine, from set-up to the result; records the player's win. False
// when a dialogue was cancelled.
bool PlayOneMatchAgainstMachine(PlayerRecord& player, ComputerRecord& computer) {
  if (!SetUpPlayer(player, 0)) return false;
  SetUpComputer(computer);
  do {
    if (!PlayerTurn(player, computer.board, computer.shipsAfloat)) return false;
    if (computer.shipsAfloat > 0) MachineTurn(computer, player);
  } while (player.shipsAfloat > 0 && computer.shipsAfloat > 0);
  if (computer.shipsAfloat == 0) {
    const bool dismissed = ShowPlayerBeatsMachine();
    RecordScore(player.name, player.shotsFired);  // won, whether or not the box was read
    return dismissed;
  }
  return ShowMachineBeatsPlayer();  // a defeat is never recorded
}

// The hand-over screen after the turn of player `finished`; in line mode the boards are not
// reviewed while the players change places.
bool HandOver(std::uint8_t finished) {
  ReviewHandOver();
  return HandOverTurn(finished);
}

// One match between two players, from set-up to the result; records the winner's shots. False
// when a dialogue was cancelled.
bool PlayOneMatchBetweenPlayers(PlayerRecord& first, PlayerRecord& second) {
  ShowPlayerNumber("1");
  if (!SetUpPlayer(first, 1)) return false;
  ShowPlayerNumber("2");
  if (!SetUpPlayer(second, 2)) return false;
  ShowPlayerNumber("1");
  do {
    if (!PlayerTurn(first, second.board, second.shipsAfloat, 1)) return false;
    // The turn that sinks the last ship goes straight to the result, with no hand-over.
    if (second.shipsAfloat > 0) {
      if (!HandOver(1) || !PlayerTurn(second, first.board, first.shipsAfloat, 2)) return false;
      if (first.shipsAfloat > 0 && !HandOver(2)) return false;
    }
  } while (first.shipsAfloat > 0 && second.shipsAfloat > 0);
  const bool firstWon = second.shipsAfloat == 0;
  const PlayerRecord& winner = firstWon ? first : second;
  const bool dismissed = ShowPlayerBeatsPlayer(firstWon ? 1 : 2);
  RecordScore(winner.name, winner.shotsFired);
  return dismissed;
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
    if (!PlayOneMatchAgainstMachine(player, computer)) return;
  } while (AskPlayAgain(1) == 'S');  // nothing, when cancelled, ends it as "N" does
}

void PlayTwoPlayerMatch() {
  SeedRandomFromClock();  // once per call, not once per match
  DrawMatchScreen();
  PlayerRecord first;
  PlayerRecord second;
  const MatchViewScope view(&first, &second, nullptr);
  do {
    if (!PlayOneMatchBetweenPlayers(first, second)) return;
  } while (AskPlayAgain(2) == 'S');  // nothing, when cancelled, ends it as "N" does
}
