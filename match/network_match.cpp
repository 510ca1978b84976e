#include "match/network_match.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/player_setup.h"
#include "dialogues/shot_turn.h"
#include "match/message_screens.h"
#include "net/fair_play.h"
#include "net/protocol.h"
#include "rules/fleet_model.h"
#include "rules/random.h"
#include "scores/high_scores.h"

namespace {

constexpr int kNoticeRow = 38;  // and 39: rows no screen of a match uses
constexpr int kStatusRow = 49;
constexpr int kPromptRow = 50;
constexpr int kShotsPerTurn = 3;
constexpr int kWrongCodesPerCode = 5;  // then the host draws a new code
constexpr int kWatchIntervalMs = 1000;
constexpr ColorCode kStatusColor = MakeColor(14, 0);

// Why a match over the network stopped before its end.
enum class Fault : std::uint8_t {
  kNone,
  kClosed,
  kSilent,
  kOverlong,
  kMalformed,
  kFlooded,
  kSendFailed,
  kOutOfOrder,
  kRepeatedShot,
  kLeft,
  kAnswersDoNotFit,
};

// What the player is told about each fault, indexed by Fault.
constexpr std::string_view kFaultTexts[] = {
    "",
    "El rival se ha desconectado.",
    "El rival no da senales de vida desde hace demasiado tiempo.",
    "El programa del rival ha enviado un mensaje demasiado largo.",
    "El programa del rival ha enviado un mensaje que no es valido.",
    "El programa del rival ha enviado demasiados mensajes seguidos.",
    "No se ha podido enviar al rival: la conexion se ha roto.",
    "El programa del rival ha enviado un mensaje fuera de orden.",
    "El programa del rival ha disparado sobre una casilla ya disparada.",
    "El rival ha abandonado la partida.",
    "Sus respuestas no caben en ninguna flota.",
};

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

Fault FaultOf(LinkFault fault) {
  switch (fault) {
    case LinkFault::kNone:
      return Fault::kNone;
    case LinkFault::kClosed:
      return Fault::kClosed;
    case LinkFault::kSilent:
      return Fault::kSilent;
    case LinkFault::kOverlong:
      return Fault::kOverlong;
    case LinkFault::kMalformed:
      return Fault::kMalformed;
    case LinkFault::kFlooded:
      return Fault::kFlooded;
    case LinkFault::kSendFailed:
      return Fault::kSendFailed;
  }
  return Fault::kClosed;
}

// One connection's matches: the link, the first fault, and the watch that serves the link while
// a dialogue waits for keys.
struct Session {
  Link link;
  bool host = false;
  Fault fault = Fault::kNone;
  ConsoleWatch watch;
  Fault noticed = Fault::kNone;  // the fault told on rows 38 and 39 while a dialogue goes on
};

// True when the rival's BYE is among the messages read and not yet taken, unless its answer to
// the play-again question came first: a rival that said no and went has not left a match.
bool ByeWaiting(const Link& link) {
  for (const Message& message : link.inbox) {
    if (message.kind == MessageKind::kAgain) return false;
    if (message.kind == MessageKind::kBye) return true;
  }
  return false;
}

// Says on rows 38 and 39, which no screen of a match uses, that the rival is gone, while the
// player is still in a dialogue that cannot be cut short (placing the fleet, say); the match ends
// with it.
void ShowFaultNotice(Fault fault) {
  const std::string notice = "Aviso: " + std::string(kFaultTexts[static_cast<int>(fault)]);
  const std::string_view next = "La partida acaba en cuanto termine lo que esta haciendo.";
  PutText(notice, kStatusColor, 1, kNoticeRow);
  PutText(next, kStatusColor, 1, kNoticeRow + 1);
  // Straight on the console too, the dialogue's cursor and colours left as they were.
  const ConsoleModel& console = ConsoleState();
  const int foreground = console.foreground;
  const int background = console.background;
  const int column = console.cursorColumn;
  const int row = console.cursorRow;
  SetColor(kStatusColor);
  ConsoleGoto(1, kNoticeRow);
  ConsoleWrite(notice);
  ConsoleGoto(1, kNoticeRow + 1);
  ConsoleWrite(next);
  ConsoleSetForeground(foreground);
  ConsoleSetBackground(background);
  ConsoleGoto(column, row);
}

// True while the notice is on the console (a dialogue that clears the screen takes it away).
bool FaultNoticeShown(Fault fault) {
  const std::string_view text = kFaultTexts[static_cast<int>(fault)];
  const int column = static_cast<int>(std::string_view("Aviso: ").size()) + 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const ConsoleCell& cell = ConsoleCellAt(column + static_cast<int>(i), kNoticeRow);
    if (cell.character != static_cast<std::uint8_t>(text[i])) return false;
  }
  return true;
}

// Takes the notice away again, if it is up, for the box that ends the match.
void ClearFaultNotice(Session& session) {
  if (session.noticed == Fault::kNone) return;
  session.noticed = Fault::kNone;
  const std::string blank(kConsoleColumns, ' ');
  for (int row = kNoticeRow; row <= kNoticeRow + 1; ++row) {
    PutText(blank, MakeColor(0, 0), 1, row);
    SetColor(MakeColor(0, 0));
    ConsoleGoto(1, row);
    ConsoleClearLineEnd();
  }
}

// Serves the link from every key wait for as long as the session lives, and tells the player
// at once when the rival goes.
struct WatchScope {
  explicit WatchScope(Session& session) {
    session.watch.fd = session.link.fd;
    session.watch.events = POLLIN;
    session.watch.intervalMs = kWatchIntervalMs;
    session.watch.onWake = [&session] {
      if (session.watch.fd >= 0) {
        ServiceLink(session.link);
        const bool left = ByeWaiting(session.link);
        if (session.link.fault == LinkFault::kNone && !left) return;
        session.watch.fd = -1;  // nothing more to hear
        session.noticed = left ? Fault::kLeft : FaultOf(session.link.fault);
      }
      // Shown again wherever a dialogue cleared the screen before it waits for a key.
      if (session.noticed != Fault::kNone && !FaultNoticeShown(session.noticed)) {
        ShowFaultNotice(session.noticed);
      }
    };
    ConsoleSetWatch(&session.watch);
  }
  ~WatchScope() { ConsoleSetWatch(nullptr); }
  WatchScope(const WatchScope&) = delete;
  WatchScope& operator=(const WatchScope&) = delete;
};

// Writes a line of the waiting screens in yellow, the rest of the row cleared.
void WriteStatus(int row, std::string_view text) {
  SetColor(kStatusColor);
  ConsoleGoto(1, row);
  ConsoleWrite(text);
  ConsoleClearLineEnd();
}

// The rival's name as the waiting screen says it: "Jugador 2 (Bea)", the name drawn as glyphs.
void WriteRival(const Session& session, std::string_view name) {
  ConsoleWrite(session.host ? "Jugador 2 (" : "Jugador 1 (");
  ConsoleWriteGlyphs(name.substr(0, kNameLength));  // untrusted bytes: never obeyed
  ConsoleWrite(")");
}

bool Send(Session& session, const Message& message) {
  if (session.fault != Fault::kNone) return false;
  if (SendMessage(session.link, message)) return true;
  session.fault = FaultOf(session.link.fault);
  return false;
}

// Waits for the rival's next message, the screen shown and the keyboard break working. A BYE or a
// broken link is a fault; a message the link read before it broke still comes first.
std::optional<Message> Receive(Session& session) {
  for (;;) {
    if (session.fault != Fault::kNone) return std::nullopt;
    if (std::optional<Message> message = TakeMessage(session.link)) {
      if (message->kind != MessageKind::kBye) return message;
      session.fault = Fault::kLeft;
      return std::nullopt;
    }
    if (session.link.fault != LinkFault::kNone) {
      session.fault = FaultOf(session.link.fault);
      return std::nullopt;
    }
    ConsoleWaitFor(session.link.fd, POLLIN, std::max(1, MillisecondsToNextDuty(session.link)));
    ServiceLink(session.link);
  }
}

// True once the rival is known to be gone (its BYE read, or the link broken); the fault is kept
// for the box that ends the match.
bool RivalGone(Session& session) {
  ServiceLink(session.link);
  if (session.fault == Fault::kNone && ByeWaiting(session.link)) session.fault = Fault::kLeft;
  if (session.fault == Fault::kNone && session.link.fault != LinkFault::kNone) {
    session.fault = FaultOf(session.link.fault);
  }
  return session.fault != Fault::kNone;
}

// The rival's next message, which must be of one of the kinds given.
std::optional<Message> Expect(Session& session, std::initializer_list<MessageKind> kinds) {
  std::optional<Message> message = Receive(session);
  if (!message) return std::nullopt;
  for (MessageKind kind : kinds)
    if (message->kind == kind) return message;
  session.fault = Fault::kOutOfOrder;
  return std::nullopt;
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
bool ShootingTurn(Session& session, MatchState& state) {
  return PlayerTurnFiring(
      state.me, state.rivalView, state.rivalAfloat,
      [&](int row, int column) -> std::optional<ShotOutcome> {
        if (!Send(session, ShotMessage(row, column))) return std::nullopt;
        WriteStatus(kPromptRow, "Esperando la respuesta del rival...");
        const std::optional<Message> answer =
            Expect(session, {MessageKind::kWater, MessageKind::kHit, MessageKind::kSunk});
        if (!answer) return std::nullopt;
        state.shots.push_back({static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column),
                               {answer->kind, answer->shipClass}});
        if (!AnswersStillFitAFleet(state.shots)) {
          session.fault = Fault::kAnswersDoNotFit;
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
      [&] { return RivalGone(session); });
}

// Shows the match screen of this player with the rival's shots landing on the own board.
void ShowDefence(const MatchState& state) {
  ShowPlayerName(state.me.name);
  DrawOwnBoard(state.me.board);
  DrawShotsBoard(state.rivalView);
  ShowShotCount(state.me.shotsFired);
  FlushScreen();
}

// The cell's name as typed: "C7".
std::string CellName(int row, int column) {
  return std::string(1, static_cast<char>('A' + row - 1)) + std::to_string(column);
}

// One turn of the rival: up to three shots, each answered from the own fleet as it comes. Row 49
// says whose turn it is and where the last shot fell, row 50 what it did.
bool DefendingTurn(Session& session, MatchState& state) {
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  std::string lastShot;
  for (int shot = 1; shot <= kShotsPerTurn && state.me.shipsAfloat > 0; ++shot) {
    ShowDefence(state);
    WriteStatus(kStatusRow, "Turno de ");
    WriteRival(session, state.rivalName);
    ConsoleWrite(lastShot.empty() ? ": esperando su disparo " : ": disparo sobre " + lastShot +
                                                                    "; esperando el ");
    ConsoleWriteNumber(shot);
    ConsoleWrite(" de 3...");
    const std::optional<Message> message = Expect(session, {MessageKind::kShot});
    if (!message) return false;
    if (IsAlreadyShot(At(state.me.board, message->row, message->column))) {
      session.fault = Fault::kRepeatedShot;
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
  }
  ShowDefence(state);  // the last shot of the turn on the board before the own turn begins
  return true;
}

// The generator that places a fleet automatically starts from the same state in every program:
// the rival must not be able to foresee that fleet, so each match draws its seed afresh.
void SeedFromCryptographicSource() {
  const Digest drawn = NewSalt();
  std::uint64_t seed = 0;
  std::memcpy(&seed, drawn.data(), sizeof seed);
  SeedRandom(seed);
}

enum class MatchEnd : std::uint8_t { kPlayed, kCheated, kFault };

// One match from set-up to the result: both sides place at once, commit, take turns, reveal and
// check. Records this player's win when the rival played fair.
MatchEnd PlayOneMatch(Session& session, MatchState& state) {
  state = MatchState{};
  ShowPlayerNumber(session.host ? "1" : "2");
  SeedFromCryptographicSource();
  SetUpPlayer(state.me, 0);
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
  WriteStatus(kPromptRow, "Esperando a que el rival coloque su flota...");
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
  WriteStatus(kPromptRow, "Esperando la flota del rival para comprobar sus respuestas...");
  const std::optional<Message> rivalReveal = Expect(session, {MessageKind::kReveal});
  if (!rivalReveal) return MatchEnd::kFault;
  const FairPlayVerdict verdict =
      CheckRival(state.rivalCommitment, rivalReveal->fleet, rivalReveal->digest, state.shots);
  if (verdict != FairPlayVerdict::kFair) {
    ClearFaultNotice(session);  // a rival gone after its reveal: the verdict is what counts
    ShowMessageBox({"EL PROGRAMA DEL RIVAL HA HECHO TRAMPA", kCheatTexts[static_cast<int>(verdict)],
                    kNotRecordedBack});
    return MatchEnd::kCheated;
  }
  const bool won = state.rivalAfloat == 0;
  ShowPlayerBeatsPlayer(won == session.host ? 1 : 2);
  if (won) RecordScore(state.me.name, state.me.shotsFired);
  return MatchEnd::kPlayed;
}

// Asks this player and the rival whether to play again; true only when both want to.
bool BothPlayAgain(Session& session) {
  const bool yes = AskPlayAgain(2) == 'S';
  if (!Send(session, AgainMessage(yes))) return false;
  WriteStatus(kPromptRow, "Esperando la respuesta del rival...");
  const std::optional<Message> answer = Expect(session, {MessageKind::kAgain});
  if (!answer) return false;
  if (!yes || !answer->yes) session.watch.fd = -1;  // the rival's BYE that follows is no fault
  if (yes && !answer->yes) {
    ClearFaultNotice(session);  // its leaving after the answer is no fault
    ShowMessageBox({"El rival no quiere jugar otra partida.", kBackToMenu});
  }
  return yes && answer->yes;
}

// Plays matches on a link until the players stop, the rival cheats or something fails.
void PlayOnLink(Session& session) {
  const WatchScope serving(session);
  DrawMatchScreen();
  MatchState state;
  MatchEnd end = MatchEnd::kPlayed;
  for (;;) {
    end = PlayOneMatch(session, state);
    if (end != MatchEnd::kPlayed || !BothPlayAgain(session)) break;
  }
  // The rival is let go at once, not when the player has read the box; nothing more is heard.
  session.watch.fd = -1;
  CloseLink(session.link);
  ClearFaultNotice(session);
  if (session.fault != Fault::kNone) {
    // A fault at the play-again question comes after a match that was played out (and recorded).
    if (session.fault == Fault::kAnswersDoNotFit) {
      ShowMessageBox({"EL PROGRAMA DEL RIVAL HA HECHO TRAMPA",
                      kFaultTexts[static_cast<int>(session.fault)], kNotRecordedBack});
      return;
    }
    ShowMessageBox({kFaultTexts[static_cast<int>(session.fault)],
                    end == MatchEnd::kPlayed ? kBackToMenu : kNotRecordedBack});
  }
}

// Drops the keys typed while the screen waited for something else; Esc among them is noted.
bool EscapeTyped() {
  bool escape = false;
  while (ConsoleKeyWaiting()) escape = ConsoleReadKey() == Key::kEscape || escape;
  return escape;
}

// `renewed`: the code was drawn anew after too many wrong ones, and the screen says so.
void DrawHostScreen(std::uint16_t port, const std::string& code, int wrongCodes, bool renewed) {
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  const std::string portLine = "Esperando a un rival en el puerto " + std::to_string(port) + ".";
  const std::string codeLine = "Codigo de la partida: " + code;
  const std::string wrongLine =
      wrongCodes == 0 ? std::string()
                      : "Codigos equivocados: " + std::to_string(wrongCodes) + " de " +
                            std::to_string(kWrongCodesPerCode) + ".";
  SetColor(MakeColor(14, 1));
  const int left = 16;
  const std::string renewedLine =
      renewed ? "Codigo nuevo tras " + std::to_string(kWrongCodesPerCode) + " codigos equivocados."
              : std::string();
  const std::string_view lines[] = {portLine,  "", "Diga este codigo a su rival:", codeLine,
                                    renewedLine, wrongLine, "Esc: volver al menu."};
  const std::string stars(50, '*');
  ConsoleGoto(left, 19);
  ConsoleWrite(stars);
  int row = 20;
  for (std::string_view line : lines) {
    std::string text = "*   " + std::string(line);
    text.resize(stars.size() - 1, ' ');
    ConsoleGoto(left, row++);
    ConsoleWrite(text + "*");
  }
  ConsoleGoto(left, row);
  ConsoleWrite(stars);
  ConsoleGoto(1, kPromptRow);
}

// The first line of a new connection, within the reply limit; nothing if none comes.
std::optional<Message> FirstLine(Link& link) {
  const long deadline = MonotonicMs() + link.limits.replyMs;
  for (;;) {
    ServiceLink(link);
    if (std::optional<Message> message = TakeMessage(link)) return message;
    const long left = deadline - MonotonicMs();
    if (link.fault != LinkFault::kNone || left <= 0) return std::nullopt;
    ConsoleWaitFor(link.fd, POLLIN, static_cast<int>(left));
  }
}

// Listens on the plan's port: the socket, or -1 after saying why not.
int Listen(const NetworkPlan& plan) {
  const int listener = ListenOnPort(plan.port);
  if (listener < 0) {
    const std::string port = std::to_string(plan.port);
    ShowMessageBox({"No se puede esperar a un rival en el puerto " + port + ":",
                    errno == EADDRINUSE ? "otro programa ya lo esta usando."
                    : errno == EACCES   ? "no hay permiso para usarlo."
                                        : "el sistema no lo permite.",
                    kBackToMenu});
  }
  return listener;
}

// A connection to the host that has not been answered yet: its first line once it has come,
// and until when it may come.
struct Knock {
  Link link;
  long deadline = 0;
  std::optional<Message> hello;
  long cameMs = 0;
};

constexpr std::size_t kMaxKnocks = 4;  // connections heard at once; more wait in the system's queue
constexpr int kKnockPollMs = 50;       // how often the connections being heard are looked at
constexpr long kSilentGraceMs = 1000;  // then a silent one gives its place to one that waits

// Reads a connection's first line, if it has come and was not read yet.
void Hear(Knock& knock) {
  if (knock.hello) return;
  ServiceLink(knock.link);
  knock.hello = TakeMessage(knock.link);
}

// True when a connection waits in the system's queue to be taken.
bool ConnectionWaiting(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  return poll(&waiting, 1, 0) > 0;
}

// Waits for a rival with the right match code and welcomes it; none when the player gives up.
// Several connections are heard at once, so that silent ones cannot keep the rival out, and wrong
// codes are answered one at a time with a pause between them, so that guessing the code takes
// days, not minutes.
std::optional<Link> WaitForRival(const NetworkPlan& plan) {
  int listener = Listen(plan);
  if (listener < 0) return std::nullopt;
  std::string code = NewMatchCode();
  int wrongCodes = 0;
  bool renewed = false;
  long nextWrongAnswerMs = 0;
  std::vector<Knock> knocks;
  const auto drop = [&knocks](std::size_t i) {
    close(knocks[i].link.fd);
    knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    DrawHostScreen(plan.port, code, wrongCodes, renewed);
    // The port is watched only while there is room: a queue of connections that cannot be taken
    // yet would end every wait at once.
    ConsoleWaitFor(knocks.size() < kMaxKnocks ? listener : -1, POLLIN,
                   knocks.empty() ? kWatchIntervalMs : kKnockPollMs);
    if (EscapeTyped()) break;
    if (knocks.size() == kMaxKnocks && ConnectionWaiting(listener)) {
      // The one silent longest, past a round trip's grace, makes room: strangers that hold every
      // place and say nothing then keep the rival waiting a second, not the whole reply limit.
      const auto silent = std::find_if(knocks.begin(), knocks.end(), [](Knock& knock) {
        Hear(knock);  // what came during the last wait counts
        return !knock.hello && MonotonicMs() - knock.cameMs >= kSilentGraceMs;
      });
      if (silent != knocks.end()) drop(static_cast<std::size_t>(silent - knocks.begin()));
    }
    if (knocks.size() < kMaxKnocks) {
      const int fd = AcceptConnection(listener);
      const long now = MonotonicMs();
      if (fd >= 0) {
        knocks.push_back({OpenLink(fd, plan.limits), now + plan.limits.replyMs, std::nullopt, now});
      }
    }
    for (std::size_t i = 0; i < knocks.size();) {
      Knock& knock = knocks[i];
      Hear(knock);
      const long now = MonotonicMs();
      if (!knock.hello) {
        // Garbage, a hang-up or silence past the limit: closed with no answer.
        if (knock.link.fault != LinkFault::kNone || now >= knock.deadline) {
          drop(i);
        } else {
          ++i;
        }
        continue;
      }
      const Message hello = *knock.hello;
      if (hello.kind != MessageKind::kHello) {
        drop(i);
      } else if (hello.version != kProtocolVersion) {
        SendMessage(knock.link, OfKind(MessageKind::kVersion));
        drop(i);
      } else if (hello.code == code) {
        // The port is shut before the welcome goes out: from then on the system refuses any other
        // connection, one that knocks as soon as this rival is in included.
        close(listener);
        Link link = knock.link;
        knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i));
        for (const Knock& other : knocks) close(other.link.fd);
        knocks.clear();
        if (SendMessage(link, OfKind(MessageKind::kWelcome))) return link;
        close(link.fd);
        listener = Listen(plan);  // the rival went at once: wait for another
        if (listener < 0) return std::nullopt;
        break;
      } else if (now < nextWrongAnswerMs) {
        ++i;  // a wrong code waits for its turn to be answered
      } else {
        SendMessage(knock.link, OfKind(MessageKind::kWrongCode));
        drop(i);
        nextWrongAnswerMs = now + plan.limits.wrongCodePauseMs;
        if (++wrongCodes == kWrongCodesPerCode) {
          code = NewMatchCode();
          wrongCodes = 0;
          renewed = true;
        }
      }
    }
  }
  for (const Knock& knock : knocks) close(knock.link.fd);
  close(listener);
  return std::nullopt;
}

constexpr std::string_view kConnectTexts[] = {
    "",
    "",
    "no existe ningun anfitrion con ese nombre.",
    "el anfitrion ha rechazado la conexion.",
    "el anfitrion no contesta: se agoto el tiempo de espera.",
    "la red no lo permite (sin ruta o sin conexion).",
    "el servidor de nombres no ha contestado a tiempo."};

// Waits, the keyboard heard, until `fd` is ready for `events` or the clock reaches `until`; true
// when it is ready.
bool WaitUntilReady(int fd, short events, long until) {
  for (;;) {
    pollfd ready{fd, events, 0};
    if (poll(&ready, 1, 0) > 0) return true;
    const long left = until - MonotonicMs();
    if (left <= 0) return false;
    ConsoleWaitFor(fd, events, static_cast<int>(left));
  }
}

// Connects to the host within the reply limit: the descriptor, or -1 after saying why not. A name
// with several addresses (IPv6 and IPv4, say) has them tried in turn, each given an equal share of
// the time left, so that one that never answers leaves time for the next.
int Connect(const NetworkPlan& plan) {
  const long deadline = MonotonicMs() + plan.limits.replyMs;
  // The name is looked up on a thread of its own, the keyboard heard meanwhile (Ctrl+C ends the
  // program, as anywhere), within the same limit.
  Lookup lookup = StartLookup(plan.joinHost, plan.port);
  ConnectAttempt attempt;
  if (LookupFd(lookup) >= 0 && !WaitUntilReady(LookupFd(lookup), POLLIN, deadline)) {
    AbandonLookup(lookup);
    attempt.status = ConnectStatus::kLookupTimedOut;
  } else {
    attempt = FinishLookup(lookup);
  }
  const auto shareEnd = [&] {
    const long now = MonotonicMs();
    return now + (deadline - now) / static_cast<long>(attempt.untried.size() + 1);
  };
  while (attempt.status == ConnectStatus::kInProgress) {
    FinishConnect(attempt, !WaitUntilReady(attempt.fd, POLLOUT, shareEnd()));
  }
  if (attempt.status == ConnectStatus::kConnected) return attempt.fd;
  ShowMessageBox({"No se pudo conectar con el anfitrion:",
                  kConnectTexts[static_cast<int>(attempt.status)], kBackToMenu});
  return -1;
}

// True when the text is the six digits of a match code.
bool IsMatchCode(std::string_view text) {
  return text.size() == kMatchCodeDigits &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Asks for the match code and joins with it until the host welcomes this program; none when the
// player gives up (an empty code) or the connection fails.
std::optional<Link> JoinRival(const NetworkPlan& plan) {
  for (;;) {
    SetColor(MakeColor(0, 0));
    ConsoleClear();
    WriteStatus(kPromptRow, "Meta el codigo de la partida (6 cifras; nada: volver al menu): ");
    const std::string code = ConsoleReadLine(kMatchCodeDigits + 1);
    if (code.empty()) return std::nullopt;
    if (!IsMatchCode(code)) {
      WriteStatus(kPromptRow, "El codigo son 6 cifras, como 483920. Pulse una tecla.");
      ConsoleReadKey();
      continue;
    }
    WriteStatus(kPromptRow, "Conectando con ");
    ConsoleWriteGlyphs(plan.joinHost);
    ConsoleWrite("...");
    const int fd = Connect(plan);
    if (fd < 0) return std::nullopt;
    Link link = OpenLink(fd, plan.limits);
    Message hello = OfKind(MessageKind::kHello);
    hello.code = code;
    SendMessage(link, hello);
    const std::optional<Message> reply = FirstLine(link);
    if (reply && reply->kind == MessageKind::kWelcome && reply->version == kProtocolVersion) {
      return link;
    }
    close(fd);
    if (reply && reply->kind == MessageKind::kWrongCode) {
      WriteStatus(kPromptRow, "Codigo equivocado: el anfitrion no lo reconoce. Pulse una tecla.");
      ConsoleReadKey();
      continue;
    }
    const std::string silent = "El anfitrion no ha contestado en " +
                               std::to_string(plan.limits.replyMs / 1000) + " segundos.";
    const bool otherVersion =
        reply && (reply->kind == MessageKind::kVersion || reply->kind == MessageKind::kWelcome);
    ShowMessageBox({otherVersion ? "El anfitrion usa otra version del juego."
                    : link.fault == LinkFault::kClosed
                        ? "El anfitrion ha cortado la conexion sin contestar."
                    : !reply && link.fault == LinkFault::kNone
                        ? std::string_view(silent)
                        : "El anfitrion no ha contestado como se esperaba.",
                    kBackToMenu});
    return std::nullopt;
  }
}

}  // namespace

void PlayNetworkMatch(const NetworkPlan& plan) {
  const std::optional<Link> link = plan.host ? WaitForRival(plan) : JoinRival(plan);
  if (!link) return;
  Session session;
  session.link = *link;
  session.host = plan.host;
  PlayOnLink(session);
}
