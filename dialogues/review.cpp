#include "dialogues/review.h"

#include <array>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "console/console.h"

namespace {

// The names of the classes, indexed by class number (index 0 unused), as the help page calls them.
constexpr std::string_view kClassNames[] = {"", "Lancha", "Fragata", "Crucero", "Porta-aviones"};
constexpr std::string_view kClassPlurals[] = {"", "Lanchas", "Fragatas", "Cruceros",
                                              "Porta-aviones"};
// The opening of the sunk message, indexed by the ship's class.
constexpr std::string_view kSunkOpening[] = {
    "",
    "Lancha hundida!!! Quedan ",
    "Fragata hundida!!! Quedan ",
    "Crucero hundido!!! Quedan ",
    "Porta-aviones hundido!!! Quedan ",
};

constexpr std::string_view kNoMatch = "No hay partida en curso.";
constexpr std::string_view kHandOver = "Los tableros no se repasan en el cambio de turno.";
constexpr std::size_t kRecentShots = 6;  // a turn of each side
constexpr int kCellsPerLine = 5;      // half a row or a column
constexpr std::size_t kShotsPerLine = 6;  // two turns: "J10 hundido" six times fits a line

// clang-format off
constexpr std::string_view kHelpLines[] = {
    "Ordenes de repaso, en cualquier pregunta: / y una letra, luego Intro.",
    "/r repite la ultima linea; /u dice los ultimos disparos.",
    "/d B o /d 3: la fila B o la columna 3 de sus disparos.",
    "/p B o /p 3: la fila B o la columna 3 de su propio tablero.",
    "/f su flota; /e los barcos enemigos hundidos y los que quedan.",
    "/n los disparos hechos; /a esta lista.",
};
// clang-format on

struct ShotNote {
  std::uint8_t row;
  std::uint8_t column;
  ShotOutcome outcome;
};

// The shots fired at one target, found by the address of the target's view: two players of one
// match shoot at two boards. The address is only compared, never read through.
struct ShotLog {
  const Board* target;
  std::vector<ShotNote> shots;
};

struct ReviewState {
  bool inMatch = false;
  bool handOver = false;  // between the turns of two players at one keyboard: no board shown
  Board own{};    // the player's own ships and the shots received
  Board shots{};  // the shots at the rival and what they hit
  const Board* target = nullptr;
  std::vector<ShotLog> logs;
  std::deque<std::string> recent;  // the latest shot lines of both sides, oldest first
};

ReviewState review;

std::vector<ShotNote>& LogFor(const Board* target) {
  for (ShotLog& log : review.logs)
    if (log.target == target) return log.shots;
  review.logs.push_back({target, {}});
  return review.logs.back().shots;
}

void Remember(const std::string& line) {
  review.recent.push_back(line);
  if (review.recent.size() > kRecentShots) review.recent.pop_front();
}

bool AnyShot(const Board& board) {
  for (const auto& row : board.cells)
    for (CellCode code : row)
      if (IsAlreadyShot(code)) return true;
  return false;
}

// A cell of the shots board in a word.
std::string_view ShotWord(CellCode code) {
  if (code == Cell::kShotWater) return "agua";
  return IsHitCell(code) ? "tocado" : "nada";
}

// A cell of the own board in a word.
std::string_view OwnWord(CellCode code) {
  if (code == Cell::kShotWater) return "agua";
  if (IsHitCell(code)) return "tocado";
  return IsShipCell(code) ? "barco" : "nada";
}

// "/d B", "/p 3": one row or one column of a board, cell by cell, in two lines of five cells
// that each name the row or column and the board: a whole line of "tocado" would run past what
// a braille display or a listener takes in at once. False when the argument names neither.
bool SayLineOfBoard(const Board& board, bool own, std::string_view argument) {
  while (!argument.empty() && argument.front() == ' ') argument.remove_prefix(1);
  while (!argument.empty() && argument.back() == ' ') argument.remove_suffix(1);
  if (argument.empty()) return false;
  const std::string_view boardName = own ? " propia: " : " de disparos: ";
  const char letter = static_cast<char>(argument.front() & ~0x20);
  int row = 0;     // the row told, or 0
  int column = 0;  // the column told, or 0
  if (argument.size() == 1 && letter >= 'A' && letter <= 'J') {
    row = letter - 'A' + 1;
  } else {
    for (char digit : argument) {
      if (digit < '0' || digit > '9' || column > kBoardSize) return false;
      column = column * 10 + (digit - '0');
    }
    if (column < 1 || column > kBoardSize) return false;
  }
  const std::string opening = (row > 0 ? "fila " + std::string(1, letter)
                                       : "columna " + std::to_string(column)) +
                              std::string(boardName);
  for (int first = 1; first <= kBoardSize; first += kCellsPerLine) {
    std::string line = opening;
    for (int i = first; i < first + kCellsPerLine && i <= kBoardSize; ++i) {
      const CellCode code = row > 0 ? At(board, row, i) : At(board, i, column);
      line += (i > first ? ", " : "") +
              (row > 0 ? std::to_string(i) : std::string(1, static_cast<char>('A' + i - 1))) +
              " " + std::string(own ? OwnWord(code) : ShotWord(code));
    }
    ConsoleSay(line);
  }
  return true;
}

// The ship whose first cell (top or left) is (row, column), read back from the codes.
ShipPlacement ShipAt(const Board& board, int row, int column) {
  CellCode code = At(board, row, column);
  if (IsHitCell(code)) code = static_cast<CellCode>(code - Cell::kHitOffset);
  const bool vertical = code > PortaAviones;
  ShipPlacement ship;
  ship.row = static_cast<std::uint8_t>(row);
  ship.column = static_cast<std::uint8_t>(column);
  ship.orientation = vertical ? kVertical : kHorizontal;
  ship.length = static_cast<std::uint8_t>(vertical ? code - Cell::kVerticalOffset : code);
  return ship;
}

bool HoldsShip(const Board& board, int row, int column) {
  const CellCode code = At(board, row, column);
  return IsShipCell(code) || IsHitCell(code);
}

// "/f": every ship of the own fleet, row by row from A1; a line of its own when none is placed
// yet, so that the command is never answered with silence.
void SayFleet(const Board& board) {
  std::array<std::array<bool, kBoardSize>, kBoardSize> told{};
  bool any = false;
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      if (told[row - 1][column - 1] || !HoldsShip(board, row, column)) continue;
      const ShipPlacement ship = ShipAt(board, row, column);
      for (int i = 0; i < ship.length; ++i) {
        const int r = ship.orientation == kVertical ? row + i : row;
        const int c = ship.orientation == kVertical ? column : column + i;
        if (r <= kBoardSize && c <= kBoardSize) told[r - 1][c - 1] = true;
      }
      ConsoleSay(ShipText(board, ship));
      any = true;
    }
  }
  if (!any) ConsoleSay("Ningun barco colocado todavia.");
}

// "/e": the rival's ships sunk so far, by class, and those still afloat.
void SayEnemyShips() {
  std::array<int, 5> sunk{};
  for (const ShotNote& note : LogFor(review.target))
    if (note.outcome.result == ShotResult::kSunk && note.outcome.shipClass >= Lancha &&
        note.outcome.shipClass <= PortaAviones)
      ++sunk[static_cast<std::size_t>(note.outcome.shipClass)];
  auto list = [](const std::array<int, 5>& counts) {
    std::string text;
    for (int length = PortaAviones; length >= Lancha; --length) {
      const int count = counts[static_cast<std::size_t>(length)];
      if (count == 0) continue;
      text += (text.empty() ? "" : ", ") + std::to_string(count) + " " +
              std::string(count == 1 ? kClassNames[length] : kClassPlurals[length]);
    }
    return text.empty() ? std::string("ninguno") : text;
  };
  std::array<int, 5> left{};
  for (std::size_t length = Lancha; length <= PortaAviones; ++length)
    left[length] = kShipsPerClass[length] - sunk[length];
  ConsoleSay("Barcos enemigos hundidos: " + list(sunk) + ".");
  ConsoleSay("Barcos enemigos que quedan: " + list(left) + ".");
}

// "/n": every shot fired so far with its answer, six to a line.
void SayShotsFired() {
  const std::vector<ShotNote>& shots = LogFor(review.target);
  ConsoleSay("Disparos hechos: " + std::to_string(shots.size()) + ".");
  std::string line;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const ShotNote& note = shots[i];
    const std::string_view word = note.outcome.result == ShotResult::kMiss  ? "agua"
                                  : note.outcome.result == ShotResult::kHit ? "tocado"
                                                                             : "hundido";
    line += (line.empty() ? "" : ", ") + CellName(note.row, note.column) + " " + std::string(word);
    if ((i + 1) % kShotsPerLine == 0 || i + 1 == shots.size()) {
      ConsoleSay(line);
      line.clear();
    }
  }
}

}  // namespace

std::string CellName(int row, int column) {
  return std::string(1, static_cast<char>('A' + row - 1)) + std::to_string(column);
}

std::string ShotAnswerText(const ShotOutcome& outcome, int shipsAfloat) {
  switch (outcome.result) {
    case ShotResult::kMiss:
      return "Agua...";
    case ShotResult::kHit:
      return "Tocado!!!";
    case ShotResult::kSunk:
      break;
  }
  const int shipClass =
      outcome.shipClass >= Lancha && outcome.shipClass <= PortaAviones ? outcome.shipClass : 1;
  return std::string(kSunkOpening[shipClass]) + std::to_string(shipsAfloat) + " Barcos...";
}

std::string ShipText(const Board& board, const ShipPlacement& ship) {
  std::string cells;
  bool allHit = true;
  for (int i = 0; i < ship.length; ++i) {
    const int row = ship.orientation == kVertical ? ship.row + i : ship.row;
    const int column = ship.orientation == kVertical ? ship.column : ship.column + i;
    if (row > kBoardSize || column > kBoardSize) break;
    const bool hit = IsHitCell(At(board, row, column));
    allHit = allHit && hit;
    cells += (i > 0 ? ", " : "") + CellName(row, column) + (hit ? " tocado" : " sano");
  }
  const int shipClass = ship.length >= Lancha && ship.length <= PortaAviones ? ship.length : 1;
  const std::string name(kClassNames[shipClass]);
  if (!allHit) return name + ": " + cells;
  std::string bare;
  for (int i = 0; i < ship.length; ++i) {
    const int row = ship.orientation == kVertical ? ship.row + i : ship.row;
    const int column = ship.orientation == kVertical ? ship.column : ship.column + i;
    bare += (i > 0 ? ", " : "") + CellName(row, column);
  }
  return name + (ship.length == Lancha || ship.length == Fragata ? " hundida: " : " hundido: ") +
         bare;
}

void ReviewNewMatch() { review = ReviewState{}; }

void ReviewTurn(const Board& own, const Board& targetView) {
  review.inMatch = true;
  review.handOver = false;
  review.own = own;
  review.shots = targetView;
  review.target = &targetView;
  // A view with no shot on it is a new match's: its old log goes.
  if (!AnyShot(targetView)) LogFor(&targetView).clear();
}

void ReviewHandOver() { review.handOver = true; }

void ReviewOwnBoard(const Board& own) {
  review.inMatch = true;
  review.handOver = false;
  review.own = own;
}

void NoteShot(const Board& targetView, int row, int column, const ShotOutcome& outcome,
              const std::string& line) {
  review.shots = targetView;
  review.target = &targetView;
  LogFor(&targetView).push_back(
      {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column), outcome});
  Remember(line);
}

void NoteRivalShot(const Board& own, const std::string& line) {
  review.own = own;
  Remember(line);
}

void SayReviewHelp() {
  for (std::string_view line : kHelpLines) ConsoleSay(line);
}

void AnswerReviewCommand(std::string_view command) {
  const char letter = command.empty() ? 'a' : static_cast<char>(command.front() | 0x20);
  const std::string_view argument = command.substr(command.empty() ? 0 : 1);
  const bool needsMatch = letter == 'u' || letter == 'd' || letter == 'p' || letter == 'f' ||
                          letter == 'e' || letter == 'n';
  if (needsMatch && !review.inMatch) {
    ConsoleSay(kNoMatch);
    return;
  }
  // The boards kept are still those of the player who is leaving the keyboard.
  if (needsMatch && letter != 'u' && review.handOver) {
    ConsoleSay(kHandOver);
    return;
  }
  const bool takesArgument = letter == 'd' || letter == 'p';
  bool known = takesArgument || argument.empty();
  switch (known ? letter : '?') {
    case 'u':
      if (review.recent.empty()) ConsoleSay("Disparos hechos: 0.");
      for (const std::string& line : review.recent) ConsoleSay(line);
      break;
    case 'd':
      known = SayLineOfBoard(review.shots, false, argument);
      break;
    case 'p':
      known = SayLineOfBoard(review.own, true, argument);
      break;
    case 'f':
      SayFleet(review.own);
      break;
    case 'e':
      SayEnemyShips();
      break;
    case 'n':
      SayShotsFired();
      break;
    default:
      known = false;
  }
  if (!known) SayReviewHelp();
}
