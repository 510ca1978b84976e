#include "match/network_match.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"
#include "dialogues/player_setup.h"
#include "dialogues/review.h"
#include "dialogues/shot_turn.h"
#include "match/message_screens.h"
#include "match/network_session.h"
#include "net/fair_play.h"
#include "net/protocol.h"
#include "rules/fleet_model.h"
#include "rules/random.h"
#include "rules/shot_rule.h"
#include "scores/high_scores.h"

namespace {

// The last line of a box that ends the network's part, and of one that ends a match unrecorded.
constexpr std::string_view kBackToMenu = "Pulse una tecla para volver al menu.";
constexpr std::string_view kNotRecordedBack =
    "Esta partida no se anota. Pulse una tecla para volver al menu.";

// The reason for a cheating verdict, indexed by FairPlayVerdict.
constexpr std::string_view kCheatTexts[] = {
    "",
    "Su flota no es la que prometio al empezar.",
    "Su flota no cumple las reglas del juego.",
    "Mintio al contestar uno de tus disparos.",
};

// The rival's name as the waiting screen says it: "Jugador 2 (Bea)".
std::string RivalLabel(const NetworkSession& session, std::string_view name) {
  return (session.host ? "Jugador 2 (" : "Jugador 1 (") + std::string(name.substr(0, kNameLength)) +
         ")";
}

// Writes RivalLabel, the name drawn as glyphs.
void WriteRival(const NetworkSession& session, std::string_view name) {
  ConsoleWrite(session.host ? "Jugador 2 (" : "Jugador 1 (");
  ConsoleWriteGlyphs(name.substr(0, kNameLength));  // untrusted bytes: never obeyed
  ConsoleWrite(")");
}

// What the rival knows of this player's match, and this player of the rival's.
struct MatchState {
  PlayerRecord me;
  std::string rivalName;
  Digest rivalCommitment{};
  Board rivalView;                   // the shots at the rival and what they hit
  std::uint8_t rivalAfloat = kFleetShips;
  std::vector<AnsweredShot> shots;   // every shot at the rival with its answer, in order
};

// One turn of this player: the ordinary shot turn, each shot answered over the link.
bool ShootingTurn(NetworkSession& session, MatchState& state) {
  const bool played = PlayerTurnFiring(
      state.me, state.rivalView, state.rivalAfloat,
      [&](int row, int column) -> std::optional<ShotOutcome> {
        if (!Send(session, ShotMessage(row, column))) return std::nullopt;
        WriteStatus(kAnswerRow, "Esperando la respuesta del rival...");
        const std::optional<Message> answer =
            Expect(session, {MessageKind::kWater, MessageKind::kHit, MessageKind::kSunk});
        if (!answer) return std::nullopt;
        state.shots.push_back({static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column),
                               {answer->kind, answer->shipClass}});
        if (!AnswersStillFitAFleet(state.shots)) {
          FailSession(session, Fault::kAnswersDoNotFit);
          return std::nullopt;
        }
        CellCode& cell = At(state.rivalView, row, column);
        if (answer->kind == MessageKind::kWater) {
          cell = Cell::kShotWater;
          return ShotOutcome{ShotResult::kMiss, 0};
        }
        cell = Cell::kLancha + Cell::kHitOffset;  // any hit code: the shots board shows it red
        if (answer->kind == MessageKind::kHit) return ShotOutcome{ShotResult::kHit, 0};
        --state.rivalAfloat;
        return ShotOutcome{ShotResult::kSunk, answer->shipClass};
      },
      [&] { return SessionOver(session); });
  return played && !SessionOver(session);
}

// Shows the match screen of this player with the rival's shots landing on the own board.
void ShowDefence(const MatchState& state) {
  ShowPlayerName(state.me.name);
  DrawOwnBoard(state.me.board);
  DrawShotsBoard(state.rivalView);
  ShowShotCount(state.me.shotsFired);
  FlushScreen();
}

// One turn of the rival: up to three shots, each answered from the own fleet as it comes. Row 49
// says whose turn it is and where the last shot fell, row 50 what it did. The answer to its last
// shot stays until the player has pressed a key, when the own turn begins.
bool DefendingTurn(NetworkSession& session, MatchState& state) {
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  std::string lastShot;
  for (int shot = 1; shot <= kShotsPerTurn && state.me.shipsAfloat > 0; ++shot) {
    ShowDefence(state);
    WriteStatus(kQuestionRow, "Turno de ");
    WriteRival(session, state.rivalName);
    ConsoleWrite(lastShot.empty() ? ": esperando su disparo " : ": disparo sobre " + lastShot +
                                                                    "; esperando el ");
    ConsoleWriteNumber(shot);
    ConsoleWrite(" de 3...");
    if (shot == 1) ConsoleSay("Turno de " + RivalLabel(session, state.rivalName), LineKind::kTurn);
    const std::optional<Message> message = Expect(session, {MessageKind::kShot});
    if (!message) return false;
    if (IsAlreadyShot(At(state.me.board, message->row, message->column))) {
      FailSession(session, Fault::kRepeatedShot);
      return false;
    }
    const ShotAnswer answer = AnswerShot(state.me.board, message->row, message->column);
    if (answer.kind == MessageKind::kSunk) --state.me.shipsAfloat;
    Message reply = OfKind(answer.kind);
    reply.shipClass = answer.shipClass;
    if (!Send(session, reply)) return false;
    lastShot = CellName(message->row, message->column);
    const ShotResult result = answer.kind == MessageKind::kWater ? ShotResult::kMiss
                              : answer.kind == MessageKind::kHit ? ShotResult::kHit
                                                                 : ShotResult::kSunk;
    WriteShotAnswer({result, answer.shipClass}, state.me.shipsAfloat);
    ConsoleWrite(" (");
    ConsoleWrite(lastShot);
    ConsoleWrite(")");
    ConsoleClearLineEnd();
    const std::string line = RivalLabel(session, state.rivalName) + ": " + lastShot + ": " +
                             ShotAnswerText({result, answer.shipClass}, state.me.shipsAfloat);
    ConsoleSay(line, LineKind::kRival);
    NoteRivalShot(state.me.board, line);
  }
  ShowDefence(state);  // the last shot of the turn on the board before the own turn begins
  if (state.me.shipsAfloat == 0) return true;  // the result screen comes next
  WriteStatus(kQuestionRow, "Fin del turno de ");
  WriteRival(session, state.rivalName);
  ConsoleWrite(". Pulse una tecla.");
  ConsoleSay("Fin del turno de " + RivalLabel(session, state.rivalName) + ". Pulse una tecla.");
  ConsoleDropTypedKeys();
  return WaitForKey() && !SessionOver(session);
}

// The generator that places a fleet automatically starts from the same state in every program:
// the rival must not be able to foresee that fleet, so each match draws its seed afresh.
void SeedFromCryptographicSource() {
  const Digest drawn = NewSalt();
  std::uint64_t seed = 0;
  std::memcpy(&seed, drawn.data(), sizeof seed);
  SeedRandom(seed);
}

enum class MatchEnd : std::uint8_t { kPlayed, kCheated, kFault, kUnchecked };

// One match from set-up to the result: both sides place at once, commit, take turns, reveal and
// check. Records this player's win when the rival played fair.
MatchEnd PlayOneMatch(NetworkSession& session, MatchState& state) {
  state = MatchState{};
  ShowPlayerNumber(session.host ? "1" : "2");
  SeedFromCryptographicSource();
  if (!SetUpPlayer(state.me, 0)) return MatchEnd::kFault;
  const Digest salt = NewSalt();
  const Board fleet = FleetOf(state.me.board);
  Message name = OfKind(MessageKind::kName);
  name.name = state.me.name;
  Message commit = OfKind(MessageKind::kCommit);
  commit.digest = CommitToFleet(fleet, salt);
  if (!Send(session, name) || !Send(session, commit)) return MatchEnd::kFault;
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  ShowDefence(state);  // the own fleet, as it stands, while the rival places
  WriteStatus(kAnswerRow, "Esperando a que el rival coloque su flota...");
  const std::optional<Message> rivalName = Expect(session, {MessageKind::kName});
  if (!rivalName) return MatchEnd::kFault;
  const std::optional<Message> rivalCommit = Expect(session, {MessageKind::kCommit});
  if (!rivalCommit) return MatchEnd::kFault;
  state.rivalName = rivalName->name;
  state.rivalCommitment = rivalCommit->digest;

  bool myTurn = session.host;  // player 1 shoots first
  while (state.me.shipsAfloat > 0 && state.rivalAfloat > 0) {
    const bool played = myTurn ? ShootingTurn(session, state) : DefendingTurn(session, state);
    if (!played) return MatchEnd::kFault;
    myTurn = !myTurn;
  }

  Message reveal = OfKind(MessageKind::kReveal);
  reveal.digest = salt;
  reveal.fleet = fleet;
  if (!Send(session, reveal)) return MatchEnd::kFault;
  WriteStatus(kAnswerRow, "Esperando la flota del rival para comprobar sus respuestas...");
  const std::optional<Message> rivalReveal = Expect(session, {MessageKind::kReveal});
  // A win whose answers cannot be checked is not recorded: a rival that leaves before showing
  // its fleet could otherwise hand out wins it made up.
  if (!rivalReveal) return state.rivalAfloat == 0 ? MatchEnd::kUnchecked : MatchEnd::kFault;
  const FairPlayVerdict verdict =
      CheckRival(state.rivalCommitment, rivalReveal->fleet, rivalReveal->digest, state.shots);
  if (verdict != FairPlayVerdict::kFair) {
    CloseSession(session);  // nobody plays on with a cheat: BYE in place of AGAIN
    ConsoleDropTypedKeys();
    ShowMessageBox({"EL PROGRAMA DEL RIVAL HA HECHO TRAMPA", kCheatTexts[static_cast<int>(verdict)],
                    kNotRecordedBack});
    return MatchEnd::kCheated;
  }
  // The match is over and checked: its result is shown even if the rival goes meanwhile, and the
  // play-again question that follows says so.
  const bool won = state.rivalAfloat == 0;
  session.holdCancel = true;
  ConsoleAllowWaits();
  ConsoleDropTypedKeys();
  ShowPlayerBeatsPlayer(won == session.host ? 1 : 2);
  session.holdCancel = false;
  if (won) RecordScore(state.me.name, state.me.shotsFired);
  return MatchEnd::kPlayed;
}

// Asks this player and the rival whether to play again; true only when both want to.
bool BothPlayAgain(NetworkSession& session) {
  ConsoleDropTypedKeys();
  const std::optional<std::uint8_t> answer = AskPlayAgain(2);
  const bool yes = answer == 'S';
  if (!answer || !Send(session, AgainMessage(yes))) return false;
  WriteStatus(kAnswerRow, "Esperando la respuesta del rival...");
  const std::optional<Message> rivals = Expect(session, {MessageKind::kAgain});
  if (!rivals) return false;
  if (!yes || !rivals->yes) session.leaving = true;  // the rival's BYE that follows is no fault
  if (yes && !rivals->yes) {
    CloseSession(session);
    ConsoleDropTypedKeys();
    ShowMessageBox({"El rival no quiere jugar otra partida.", kBackToMenu});
  }
  return yes && rivals->yes;
}

// Tells the player why the matches ended, once the session is closed; a key typed before the box
// came is no answer to it.
void ShowEnd(Fault fault, MatchEnd end) {
  ConsoleDropTypedKeys();
  if (end == MatchEnd::kUnchecked) {
    ShowMessageBox({"Has hundido toda su flota, pero el rival se ha ido sin ensenar la suya.",
                    "Sin ella no se pueden comprobar sus respuestas: esta victoria no se anota.",
                    kBackToMenu});
  } else if (fault == Fault::kAnswersDoNotFit) {
    ShowMessageBox({"EL PROGRAMA DEL RIVAL HA HECHO TRAMPA", FaultText(fault), kNotRecordedBack});
  } else if (fault != Fault::kNone) {
    // A fault at the play-again question comes after a match that was played out (and recorded).
    ShowMessageBox({FaultText(fault), end == MatchEnd::kPlayed ? kBackToMenu : kNotRecordedBack});
  }
}

}  // namespace

void PlayNetworkMatch(const NetworkPlan& plan) {
  std::optional<Joined> joined = plan.host ? WaitForRival(plan) : JoinRival(plan);
  if (!joined) return;
  NetworkSession session;
  StartSession(session, std::move(*joined), plan);
  {
    const SessionWatch serving(session);
    DrawMatchScreen();
    MatchState state;
    MatchEnd end = MatchEnd::kPlayed;
    for (;;) {
      end = PlayOneMatch(session, state);
      if (end != MatchEnd::kPlayed || !BothPlayAgain(session)) break;
    }
    // The rival is let go at once, not when the player has read the box; nothing more is heard.
    const Fault fault = session.fault;
    CloseSession(session);
    if (end != MatchEnd::kCheated) ShowEnd(fault, end);
  }
}
