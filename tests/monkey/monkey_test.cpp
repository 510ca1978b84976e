// The monkey: the whole program, from the title screen through every menu item, set-up, manual
// placement, matches and play-again, played by random keys. A console backend makes up the next
// key whenever the program waits: it reads the question the console shows and, mostly, types a
// sensible answer (a fresh cell, A or M, H or V, S or N, a class digit, a name), otherwise junk
// (any byte, extended keys, Esc, Backspace, long lines). At every wait it checks what must always
// hold: the codes on the boards, the no-touching rule, the ships afloat, the shot counts, the
// order of the high-score table and the 288 bytes of "Puntos.dat".
//
// MARZA_MONKEY_SEED replays a seed (otherwise one is drawn and printed); MARZA_MONKEY_KEYS sets
// the number of keys (20,000 by default).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/console_backend.h"
#include "console/end_program.h"
#include "dialogues/answer_keys.h"
#include "frontend/main_menu.h"
#include "frontend/title_screen.h"
#include "match/match_loops.h"
#include "rules/fleet_model.h"
#include "rules/random.h"
#include "scores/high_scores.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/screen_test.h"

namespace {

constexpr std::uint64_t kDefaultKeys = 20000;
constexpr int kMaxShots = 100;                     // a board has 100 cells to shoot at
constexpr int kStallSeconds = 10;                  // this long without a wait: the program hangs
constexpr int kMaxIdleWaits = 1000;                // waits in a row without a key read: a hang
constexpr int kMaxKeysWithoutProgress = 5000;      // keys typed without any step forward: stuck
constexpr std::uint64_t kMaxWindDownKeys = 50000;  // keys after the budget to reach Salir and S
constexpr double kSensible = 0.85;                 // chance of a sensible answer to a question

// ---------------------------------------------------------------------------------------------
// What a board tells about its fleet.

struct BoardSurvey {
  std::string fault;           // the first broken rule, empty when the board is sound
  std::array<int, 5> ships{};  // ships of each class, by class number (index 0 unused)
  int afloat = 0;              // ships with a cell not hit yet
  int shipCells = 0;           // cells of ships, hit or not
  int shotCells = 0;           // shot water and hit ship cells
};

// The cell as it is typed: "A10".
std::string CellName(int row, int column) {
  return std::string(1, static_cast<char>('A' + row - 1)) + std::to_string(column);
}

// The code a cell held before it was hit.
int UnhitCode(CellCode code) { return code > Cell::kHitOffset ? code - Cell::kHitOffset : code; }

// True when (row, column) lies on the board and holds a ship cell, hit or not.
bool ShipAt(const Board& board, int row, int column) {
  if (row < 1 || row > kBoardSize || column < 1 || column > kBoardSize) return false;
  const int code = UnhitCode(At(board, row, column));
  return code >= 1 && code <= 8;
}

// Checks the codes, the shape and length of every ship and the no-touching rule, and counts the
// ships by class and the ships afloat.
BoardSurvey SurveyBoard(const Board& board) {
  BoardSurvey survey;
  auto fail = [&survey](const std::string& text) {
    if (survey.fault.empty()) survey.fault = text;
  };
  for (int row = 1; row <= kBoardSize; ++row) {
    for (int column = 1; column <= kBoardSize; ++column) {
      const CellCode code = At(board, row, column);
      if (code == Cell::kHitOffset || code > 18) {
        fail("cell " + CellName(row, column) + " holds code " + std::to_string(code));
        continue;
      }
      survey.shotCells += IsAlreadyShot(code);
      if (!ShipAt(board, row, column)) continue;
      ++survey.shipCells;
      const int unhit = UnhitCode(code);
      const bool horizontal = unhit >= 2 && unhit <= 4;
      const bool vertical = unhit >= 6 && unhit <= 8;
      if (!horizontal && !vertical && unhit != Cell::kLancha) {
        fail("cell " + CellName(row, column) + " holds code " + std::to_string(code) +
             ", which no ship has");
        continue;
      }
      // Only the same ship may go on beside a cell, and only along its own direction.
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          if ((dr == 0 && dc == 0) || !ShipAt(board, row + dr, column + dc)) continue;
          const bool sameShip = UnhitCode(At(board, row + dr, column + dc)) == unhit &&
                                ((dr == 0 && horizontal) || (dc == 0 && vertical));
          if (!sameShip)
            fail("ships touch at " + CellName(row, column) + " and " +
                 CellName(row + dr, column + dc));
        }
      }
      // Each ship is counted at its first cell, the leftmost or topmost.
      const int dr = vertical ? 1 : 0;
      const int dc = horizontal ? 1 : 0;
      if (unhit != Cell::kLancha && ShipAt(board, row - dr, column - dc)) continue;
      const int length = horizontal ? unhit : vertical ? unhit - Cell::kVerticalOffset : 1;
      int cells = 1;
      bool anyUnhit = code == unhit;
      while (unhit != Cell::kLancha && ShipAt(board, row + cells * dr, column + cells * dc) &&
             UnhitCode(At(board, row + cells * dr, column + cells * dc)) == unhit) {
        anyUnhit |= At(board, row + cells * dr, column + cells * dc) == unhit;
        ++cells;
      }
      if (cells != length)
        fail("the ship from " + CellName(row, column) + " has " + std::to_string(cells) +
             " cells, its code says " + std::to_string(length));
      ++survey.ships[static_cast<std::size_t>(length)];
      survey.afloat += anyUnhit;
    }
  }
  return survey;
}

// The first broken rule of one side, or empty. A side being set up may hold part of a fleet (or
// the last match's); any other side holds a whole fleet, or nothing before its first set-up.
std::string CheckSide(const std::string& side, const BoardSurvey& survey, int shipsAfloat,
                      bool settingUp) {
  if (!survey.fault.empty()) return side + ": " + survey.fault;
  if (settingUp) {
    for (int length = Lancha; length <= PortaAviones; ++length)
      if (survey.ships[length] > kShipsPerClass[length])
        return side + ": " + std::to_string(survey.ships[length]) + " ships of class " +
               std::to_string(length);
    return {};
  }
  if (survey.shipCells == 0 && survey.shotCells == 0 && shipsAfloat == 0) return {};
  if (survey.ships != kShipsPerClass)
    return side + ": the fleet is not whole (" + std::to_string(survey.ships[1]) + " Lanchas, " +
           std::to_string(survey.ships[2]) + " Fragatas, " + std::to_string(survey.ships[3]) +
           " Cruceros, " + std::to_string(survey.ships[4]) + " Porta-aviones)";
  if (survey.afloat != shipsAfloat)
    return side + ": " + std::to_string(survey.afloat) + " ships afloat on the board, the record " +
           "says " + std::to_string(shipsAfloat);
  return {};
}

// True when two tables hold the same bytes, filler included.
bool SameTable(const HighScoreTable& a, const HighScoreTable& b) {
  return EncodeHighScores(a) == EncodeHighScores(b);
}

// The first broken rule of the high-score table and its file, or empty.
std::string CheckHighScores() {
  for (int i = 1; i < kHighScoreCount; ++i)
    if (highScores.entries[i].shots < highScores.entries[i - 1].shots)
      return "the high-score table is out of order at position " + std::to_string(i + 1);
  const int descriptor = open(kHighScoreFileName, O_RDONLY);
  if (descriptor < 0) return "\"Puntos.dat\" cannot be opened";
  HighScoreBytes bytes{};
  struct stat status {};
  const auto expected = static_cast<long>(kHighScoreFileBytes);
  const bool sized = fstat(descriptor, &status) == 0 && status.st_size == expected;
  const bool read = ::read(descriptor, bytes.data(), bytes.size()) == expected;
  close(descriptor);
  if (!sized || !read)
    return "\"Puntos.dat\" holds " + std::to_string(status.st_size) + " bytes, not 288";
  if (!SameTable(DecodeHighScores(bytes), highScores))
    return "\"Puntos.dat\" does not load as the table in memory";
  return {};
}

using CellPosition = std::pair<int, int>;  // (row, column)

// The first cells from which a ship of `length` lies on `board` clear of every ship.
std::vector<CellPosition> ClearStartsOn(const Board& board, int length, bool vertical) {
  std::vector<CellPosition> starts;
  const int lastRow = vertical ? kBoardSize + 1 - length : kBoardSize;
  const int lastColumn = vertical ? kBoardSize : kBoardSize + 1 - length;
  for (int row = 1; row <= lastRow; ++row)
    for (int column = 1; column <= lastColumn; ++column) {
      bool clear = true;
      const int bottom = vertical ? row + length : row + 1;
      const int right = vertical ? column + 1 : column + length;
      for (int r = row - 1; r <= bottom && clear; ++r)
        for (int c = column - 1; c <= right && clear; ++c) clear = !ShipAt(board, r, c);
      if (clear) starts.push_back({row, column});
    }
  return starts;
}

// The start among `starts` that leaves the Porta-aviones the fewest places: a player who
// crowds the board until the last ships no longer fit.
CellPosition CrowdingStart(const Board& board, const std::vector<CellPosition>& starts, int length,
                           bool vertical) {
  CellPosition best = starts.front();
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (const CellPosition& start : starts) {
    Board trial = board;
    for (int i = 0; i < length; ++i)
      At(trial, start.first + (vertical ? i : 0), start.second + (vertical ? 0 : i)) = 1;
    const std::size_t places = ClearStartsOn(trial, PortaAviones, false).size() +
                               ClearStartsOn(trial, PortaAviones, true).size();
    if (places < fewest) {
      fewest = places;
      best = start;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// The player.

// What the console asks for when the program waits.
enum class Screen : std::uint8_t {
  kUnknown,
  kMenu,
  kName,
  kPlacementChoice,  // A or M
  kClass,
  kOrientation,
  kPlacementCell,
  kConfirm,
  kShot,
  kNotice,  // an answer, refusal or complaint on row 50, waiting for any key
  kHandOver,
  kResult,
  kAgain,
  kExit,
  kHelp,
  kCredits,
  kScores,
};

struct MonkeyStats {
  std::uint64_t keys = 0;       // key presses typed (an extended key is one)
  std::uint64_t waits = 0;      // times the program waited for a key, each one checked
  std::array<int, 6> visits{};  // menu items run, in menu order
  int exitRefused = 0;          // Salir answered N
  int programRuns = 0;          // runs of the menu left through Salir and S
  int onePlayerWon = 0;         // matches played to the end
  int onePlayerLost = 0;
  int twoPlayer = 0;
  int manualFleets = 0;                            // set-ups that went into manual placement
  int startAgain = 0;                              // manual placements that had to start again
  long shots = 0;                                  // shots fired by the players of finished matches
  std::uint64_t digest = 14695981039346656037ull;  // of every code typed
};

struct MonkeyFailure {
  std::string what;
};

using KeyPress = std::string;  // the codes of one key press: one, or 0 and a scan code

constexpr MenuSelection kRing[] = {1, 2, 3, 4, 5, kExitItem};

class Monkey : public ConsoleBackend {
 public:
  Monkey(std::uint64_t seed, std::uint64_t budget) : random_(seed), budget_(budget) {}

  const MonkeyStats& Stats() const { return stats_; }
  bool BudgetUsed() const { return stats_.keys >= budget_; }
  void CountProgramRun() { ++stats_.programRuns; }
  std::int64_t LastWaitNs() const { return lastWaitNs_.load(); }
  // A fresh program start: nothing of the last run's screens is remembered.
  void Restart() {
    previous_ = Screen::kUnknown;
    refusedExit_ = false;
    plan_.clear();
    idleWaits_ = 0;
    appended_ = 0;
    consumed_ = 0;
  }
  [[noreturn]] void Fail(const std::string& what) const;

  void Present(const ConsoleModel&) override {}
  void Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) override;

 private:
  // Reading the console.
  Screen Recognize();
  int HighlightedItem() const;  // index in kRing, -1 when none
  // Keeping track of where the program is, and the checks tied to a screen.
  void Follow(Screen screen);
  void CheckResult();
  void CheckInvariants(Screen screen);
  // Choosing keys.
  void PlanFor(Screen screen);
  KeyPress MenuKey();
  KeyPress JunkKey();
  std::string JunkLine();
  std::string NameLine();
  std::string CellLine(int row, int column);
  std::string ShotLine();
  std::string PlacementCellLine();
  KeyPress ClassKey();
  KeyPress OrientationKey();
  KeyPress Answer(char yes, char no, double yesChance);
  const Board* SetUpBoard() const;
  std::vector<CellPosition> ClearStarts(int length, bool vertical) const;
  bool Sensible() { return BudgetUsed() || Chance(kSensible); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }
  void Type(std::deque<std::uint8_t>& keys, const KeyPress& key);

  std::mt19937_64 random_;
  std::uint64_t budget_;
  MonkeyStats stats_;
  std::atomic<std::int64_t> lastWaitNs_{0};  // read by the watchdog thread

  std::deque<KeyPress> plan_;  // keys still to type for the question on screen
  bool planIsLine_ = false;    // the plan is one line ending in Enter: ReadLine takes all of it
  Screen planScreen_ = Screen::kUnknown;
  Screen previous_ = Screen::kUnknown;
  std::string row49_, row50_;

  int nameKind_ = 0;               // 0 one player, 1 or 2: the last name question
  int settingUp_ = -1;             // the player (0 or 1) whose fleet is being set up, -1 none
  bool placingShip_ = false;       // between the orientation and the confirm question
  bool playing_ = false;           // from the first shot to the next set-up
  int pendingClass_ = 1;           // the class digit typed last at the class question
  bool pendingVertical_ = false;   // the orientation answered last
  bool crowding_ = false;          // this fleet is laid so that the last ships may not fit
  std::array<double, 2> cheat_{};  // chance that a player aims at a ship it cannot see
  int menuTarget_ = -1;            // index in kRing of the item the monkey is heading for
  std::vector<int> round_;         // the items still to visit in this round
  bool chose_ = false;             // Enter was typed on the highlighted item at the last menu pass
  bool refusedExit_ = false;       // Salir has been answered N in this run of the program
  std::optional<HighScoreTable> expectedTable_;  // after the result being shown
  int shipCells_ = -1, shotCells_ = -1;          // over all boards, to see progress

  std::uint64_t appended_ = 0, consumed_ = 0;  // codes handed over, codes read
  int idleWaits_ = 0;
  std::uint64_t keysWithoutProgress_ = 0;
  std::deque<std::uint8_t> lastCodes_;  // the last codes typed, for the report
};

// Ends the run with `what` and the last keys and the console that led to it.
void Monkey::Fail(const std::string& what) const {
  std::string report = what + "\n  after " + std::to_string(stats_.keys) + " keys; row 49: \"" +
                       ConsoleText(1, 49, 80) + "\"\n  row 50: \"" + ConsoleText(1, 50, 80) +
                       "\"\n  last codes:";
  for (std::uint8_t code : lastCodes_) report += " " + std::to_string(code);
  report += "\n  the console:";
  for (int row = 1; row <= ConsoleState().rows; ++row)
    if (!ConsoleRowBlank(row))
      report += "\n  " + std::to_string(row) + ": " + ConsoleText(1, row, 80);
  throw MonkeyFailure{report};
}

// The program waits: notes the keys read, checks everything and types the next key.
void Monkey::Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool) {
  lastWaitNs_ = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::uint64_t consumed = appended_ - keys.size();
  if (consumed != consumed_) {
    consumed_ = consumed;
    idleWaits_ = 0;
  } else if (++idleWaits_ > kMaxIdleWaits) {
    Fail("the program waits again and again without reading a key (a hang)");
  }
  if (milliseconds == 0) return;  // it only looks
  ++stats_.waits;
  // Only the menu waits for a time; a line being typed is read to its Enter whatever it shows.
  Screen screen = Screen::kMenu;
  if (milliseconds < 0) screen = !plan_.empty() && planIsLine_ ? planScreen_ : Recognize();
  if (screen == Screen::kUnknown) Fail("the program waits on a screen the monkey does not know");
  if (plan_.empty() || planScreen_ != screen) Follow(screen);
  CheckInvariants(screen);
  if (!keys.empty()) return;  // the scan code of an extended key is still to be read
  if (plan_.empty() || planScreen_ != screen) PlanFor(screen);
  Type(keys, plan_.front());
  plan_.pop_front();
  previous_ = screen;
}

// Hands one key to the program and counts it.
void Monkey::Type(std::deque<std::uint8_t>& keys, const KeyPress& key) {
  for (char c : key) {
    const auto code = static_cast<std::uint8_t>(c);
    keys.push_back(code);
    stats_.digest = (stats_.digest ^ code) * 1099511628211ull;
    lastCodes_.push_back(code);
    if (lastCodes_.size() > 60) lastCodes_.pop_front();
  }
  appended_ += key.size();
  ++stats_.keys;
  if (++keysWithoutProgress_ > kMaxKeysWithoutProgress)
    Fail(std::to_string(kMaxKeysWithoutProgress) + " keys without a step forward (stuck)");
  if (stats_.keys > budget_ + kMaxWindDownKeys)
    Fail("the run did not come back to the menu and out through Salir after its keys");
}

// Tells from the console which question or page the program waits on.
Screen Monkey::Recognize() {
  row49_ = ConsoleText(1, 49, kConsoleColumns);
  row50_ = ConsoleText(1, 50, kConsoleColumns);
  auto starts = [](const std::string& row, std::string_view text) {
    return row.compare(0, text.size(), text) == 0;
  };
  auto has = [](const std::string& row, std::string_view text) {
    return row.find(text) != std::string::npos;
  };
  // The pages first: their rows hold player names, which could read like anything.
  if (has(ConsoleText(1, 15, kConsoleColumns), "*   Las mejores puntuaciones   *"))
    return Screen::kScores;
  if (has(ConsoleText(1, 4, kConsoleColumns), "*   Ayuda de Marzabelquintor   *"))
    return Screen::kHelp;
  if (has(ConsoleText(1, 4, kConsoleColumns), "*   Marzabelquintor version 1.0   *"))
    return Screen::kCredits;
  // The menu waits for a key only when a lone 0 was left queued (a page closed by an extended
  // key whose scan code is 0): it reads the code after it as a scan code.
  if (ConsoleText(35, 17, 12) == " 1 Jugador  " && ConsoleText(37, 30, 8) == " Salir  ")
    return Screen::kMenu;
  if (starts(row50_, "Meta su nombre jugador")) return Screen::kName;
  if (starts(row50_,
             "\xA8"
             "Desea colocar los barcos"))
    return Screen::kPlacementChoice;
  if (starts(row50_,
             "\xA8"
             "Indique el barco a poner"))
    return Screen::kClass;
  if (starts(row50_,
             "\xA8"
             "Lo va a poner en Horizontal"))
    return Screen::kOrientation;
  if (starts(row50_,
             "\xA8"
             "Esta seguro de poner ese barco"))
    return Screen::kConfirm;
  for (std::string_view notice :
       {"No quedan de ese tipo", "No caben los barcos", "No se puede colocar",
        "Ya has disparado sobre: ", "Agua...", "Tocado!!!"})
    if (starts(row50_, notice)) return Screen::kNotice;
  if (has(row50_, " hundid") && has(row50_, "!!! Quedan ")) return Screen::kNotice;
  if (has(row50_, " es una coordenada erronea...")) return Screen::kNotice;
  if (starts(row49_, "Meta las coordenadas (Ejemplo: A10): ") && ConsoleRowBlank(50))
    return placingShip_ ? Screen::kPlacementCell : Screen::kShot;
  const std::string row21 = ConsoleText(1, 21, kConsoleColumns);
  const std::string row24 = ConsoleText(1, 24, kConsoleColumns);
  if (has(row24, ", por favor deje el turno a Jugador ")) return Screen::kHandOver;
  if (has(row24, ", has vencido a ") || has(row24, ", has sido derrotado por la Maquina"))
    return Screen::kResult;
  if (has(row21, "jugar otra partida mas?")) return Screen::kAgain;
  if (has(row21, "Estas seguro de que quieres salir del programa?")) return Screen::kExit;
  return Screen::kUnknown;
}

// The menu item shown highlighted (yellow), as an index in kRing; -1 when none is.
int Monkey::HighlightedItem() const {
  for (int i = 0; i < 6; ++i)
    for (const MenuItem& item : kMenuItems)
      if (item.value == kRing[i] && ConsoleCellAt(item.column, item.row).foreground == 14) return i;
  return -1;
}

// Keeps track of where the program is (set-up, placement, play) as the screens come, counts
// the visits and results, and checks what a screen must follow from.
void Monkey::Follow(Screen screen) {
  const bool fromMenu = previous_ == Screen::kMenu && screen != Screen::kMenu;
  auto visit = [&](int index) {
    if (fromMenu) ++stats_.visits[static_cast<std::size_t>(index)];
  };
  if (chose_ && screen == Screen::kMenu && previous_ == Screen::kMenu)
    Fail("Enter on a menu item did not run it");
  chose_ = false;
  switch (screen) {
    case Screen::kMenu:
      settingUp_ = -1;
      playing_ = false;
      placingShip_ = false;
      if (previous_ == Screen::kExit) {
        ++stats_.exitRefused;
        refusedExit_ = true;
      }
      return;
    case Screen::kName:
      nameKind_ = row50_[23] == '(' ? 0 : row50_[23] - '0';
      settingUp_ = -1;
      playing_ = false;
      // The loops seed from the clock; seeding here makes the whole run follow the monkey's seed.
      SeedRandom(random_());
      cheat_[nameKind_ == 2 ? 1 : 0] = Pick(std::vector<double>{0, 0.1, 0.2, 0.35, 0.6});
      visit(nameKind_ == 0 ? 0 : 1);
      if (fromMenu && nameKind_ == 2) Fail("the menu went on to the second player's name");
      return;
    case Screen::kPlacementChoice:
      settingUp_ = nameKind_ == 2 ? 1 : 0;
      crowding_ = !BudgetUsed() && Chance(0.3);
      break;
    case Screen::kClass:
      placingShip_ = false;
      if (previous_ == Screen::kPlacementChoice) ++stats_.manualFleets;
      break;
    case Screen::kOrientation:
      placingShip_ = true;
      break;
    case Screen::kConfirm:
      placingShip_ = false;
      break;
    case Screen::kShot:
      settingUp_ = -1;
      playing_ = true;
      break;
    case Screen::kNotice:
      if (row50_.starts_with("No caben los barcos") && previous_ != Screen::kNotice) {
        ++stats_.startAgain;
        crowding_ = false;  // the next try lays the fleet as it comes
      }
      break;
    case Screen::kResult:
      if (previous_ != Screen::kResult) CheckResult();
      break;
    case Screen::kAgain:
      if (previous_ == Screen::kResult && expectedTable_ && !SameTable(*expectedTable_, highScores))
        Fail("the result was not recorded as the winner's shots (or a defeat was recorded)");
      expectedTable_.reset();
      break;
    case Screen::kScores:
      visit(2);
      return;
    case Screen::kHelp:
      visit(3);
      return;
    case Screen::kCredits:
      visit(4);
      return;
    case Screen::kExit:
      visit(5);
      return;
    default:
      break;
  }
  if (fromMenu) Fail("the menu went on to an unexpected screen");
}

// The result shown must be the one the records tell, and it is recorded as the winner's shots.
void Monkey::CheckResult() {
  const MatchView& view = CurrentMatch();
  const std::string row24 = ConsoleText(1, 24, kConsoleColumns);
  HighScoreTable expected = highScores;
  if (view.computer != nullptr && view.players[0] != nullptr) {
    const PlayerRecord& player = *view.players[0];
    const bool won = row24.find("has vencido a la Maquina") != std::string::npos;
    if (won != (view.computer->shipsAfloat == 0) || (player.shipsAfloat == 0) == won)
      Fail("the result does not match the ships afloat");
    if (won) InsertScore(expected, player.name, player.shotsFired);
    ++(won ? stats_.onePlayerWon : stats_.onePlayerLost);
    stats_.shots += player.shotsFired;
  } else if (view.players[0] != nullptr && view.players[1] != nullptr) {
    const bool firstWon = row24.find("Jugador 1, has vencido a Jugador 2") != std::string::npos;
    const PlayerRecord& winner = *view.players[firstWon ? 0 : 1];
    const PlayerRecord& loser = *view.players[firstWon ? 1 : 0];
    if (loser.shipsAfloat != 0 || winner.shipsAfloat == 0)
      Fail("the result does not match the ships afloat");
    InsertScore(expected, winner.name, winner.shotsFired);
    ++stats_.twoPlayer;
    stats_.shots += winner.shotsFired + loser.shotsFired;
  } else {
    Fail("a result is shown while no match runs");
  }
  expectedTable_ = expected;
}

// Checks the records of the running match, the high-score table and its file, and notes
// whether the game has moved on.
void Monkey::CheckInvariants(Screen screen) {
  const MatchView& view = CurrentMatch();
  const bool inMatch = view.players[0] != nullptr;
  if (screen == Screen::kMenu && (inMatch || view.players[1] || view.computer))
    Fail("the menu shows while the records of a match are still in view");
  if (screen != Screen::kMenu && screen != Screen::kHelp && screen != Screen::kCredits &&
      screen != Screen::kScores && screen != Screen::kExit && !inMatch)
    Fail("a match screen shows while no match runs");
  std::array<BoardSurvey, 3> surveys;  // player 1, player 2, machine
  int shipCells = 0;
  int shotCells = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const PlayerRecord* player = view.players[i];
    if (player == nullptr) continue;
    surveys[i] = SurveyBoard(player->board);
    const std::string fault = CheckSide("player " + std::to_string(i + 1), surveys[i],
                                        player->shipsAfloat, settingUp_ == static_cast<int>(i));
    if (!fault.empty()) Fail(fault);
    if (player->shotsFired > kMaxShots)
      Fail("player " + std::to_string(i + 1) + " has fired " + std::to_string(player->shotsFired) +
           " shots");
    shipCells += surveys[i].shipCells;
    shotCells += surveys[i].shotCells;
  }
  if (view.computer != nullptr) {
    surveys[2] = SurveyBoard(view.computer->board);
    const std::string fault = CheckSide("machine", surveys[2], view.computer->shipsAfloat, false);
    if (!fault.empty()) Fail(fault);
    shipCells += surveys[2].shipCells;
    shotCells += surveys[2].shotCells;
  }
  // While a match is played, each player's count is the shots on the board it fires at.
  if (playing_ && inMatch) {
    const BoardSurvey& firstTarget = view.computer != nullptr ? surveys[2] : surveys[1];
    if (view.players[0]->shotsFired != firstTarget.shotCells ||
        (view.players[1] != nullptr && view.players[1]->shotsFired != surveys[0].shotCells))
      Fail("a shot count differs from the shots on the board it was fired at");
  }
  const std::string scores = CheckHighScores();
  if (!scores.empty()) Fail(scores);

  // Progress: a new kind of screen (other than the questions of a turn or a placement), a shot,
  // or a ship placed.
  const bool milestone = screen != previous_ && screen != Screen::kMenu &&
                         screen != Screen::kShot && screen != Screen::kNotice &&
                         screen != Screen::kPlacementCell && screen != Screen::kClass &&
                         screen != Screen::kOrientation && screen != Screen::kConfirm;
  if (milestone || shipCells != shipCells_ || shotCells != shotCells_) keysWithoutProgress_ = 0;
  shipCells_ = shipCells;
  shotCells_ = shotCells;
}

// Chooses the keys that answer the screen: one key, or a whole line for a line question.
void Monkey::PlanFor(Screen screen) {
  plan_.clear();
  planScreen_ = screen;
  planIsLine_ = false;
  auto line = [this](const std::string& codes) {
    // One key per code, except that 0 and the code after it are one extended key.
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] == 0 && i + 1 < codes.size()) {
        plan_.push_back(codes.substr(i, 2));
        ++i;
      } else {
        plan_.push_back(codes.substr(i, 1));
      }
    }
    planIsLine_ = true;
  };
  switch (screen) {
    case Screen::kMenu:
      plan_.push_back(MenuKey());
      break;
    case Screen::kName:
      line(BudgetUsed() ? std::string("Fin\r") : Sensible() ? NameLine() : JunkLine());
      break;
    case Screen::kPlacementChoice: {
      const double automatic = BudgetUsed() ? 1.0 : 0.65;
      plan_.push_back(Sensible() ? Answer('A', 'M', automatic) : JunkKey());
      break;
    }
    case Screen::kClass:
      plan_.push_back(ClassKey());
      break;
    case Screen::kOrientation:
      plan_.push_back(OrientationKey());
      break;
    case Screen::kPlacementCell:
      line(PlacementCellLine());
      break;
    case Screen::kConfirm:
      plan_.push_back(Sensible() ? Answer('S', 'N', BudgetUsed() ? 1.0 : 0.9) : JunkKey());
      break;
    case Screen::kShot:
      line(ShotLine());
      break;
    case Screen::kAgain:
      plan_.push_back(Sensible() ? Answer('S', 'N', BudgetUsed() ? 0.0 : 0.3) : JunkKey());
      break;
    case Screen::kExit: {
      // First N, as a player who changes their mind; then S or N.
      const double leave = BudgetUsed() ? 1.0 : refusedExit_ ? 0.5 : 0.0;
      plan_.push_back(Sensible() ? Answer('S', 'N', leave) : JunkKey());
      break;
    }
    default:  // a page or a message that waits for any key
      plan_.push_back(Chance(0.6) ? KeyPress(Chance(0.5) ? " " : "\r") : JunkKey());
      break;
  }
}

// Mostly heads for an item (Salir once the keys are used) and chooses it; sometimes junk.
KeyPress Monkey::MenuKey() {
  if (!BudgetUsed() && Chance(0.2)) return JunkKey();
  if (BudgetUsed()) menuTarget_ = 5;
  if (menuTarget_ < 0) {
    // Every item once per round, in a random order, so that a short run reaches them all.
    if (round_.empty()) {
      round_ = {0, 1, 2, 3, 4, 5};
      std::shuffle(round_.begin(), round_.end(), random_);
    }
    menuTarget_ = round_.back();
    round_.pop_back();
  }
  const int current = HighlightedItem();
  if (current == menuTarget_) {
    menuTarget_ = -1;
    chose_ = true;
    return "\r";
  }
  const bool down = current < 0 || (menuTarget_ - current + 6) % 6 <= 3;
  return KeyPress{'\0', static_cast<char>(down ? ::Key::kDown : ::Key::kUp)};
}

// Any key at all: a byte, an extended key, Esc, Backspace, Enter, Tab, a letter.
KeyPress Monkey::JunkKey() {
  static constexpr std::uint8_t kScanCodes[] = {
      ::Key::kUp,  ::Key::kDown,   ::Key::kLeft,     ::Key::kRight,  ::Key::kHome,
      ::Key::kEnd, ::Key::kPageUp, ::Key::kPageDown, ::Key::kInsert, ::Key::kDelete,
      ::Key::kF1,  ::Key::kF1 + 4, ::Key::kF1 + 9,   ::Key::kF11,    ::Key::kF12};
  auto code = [](int value) { return static_cast<char>(value); };
  switch (Below(10)) {
    case 0:
    case 1: {
      const int byte = Below(256);
      return byte == 0 ? KeyPress{'\0', code(Below(256))} : KeyPress(1, code(byte));
    }
    case 2:
    case 3:
      return KeyPress{'\0', code(kScanCodes[Below(static_cast<int>(std::size(kScanCodes)))])};
    case 4:
      return KeyPress{'\0', code(Below(256))};
    case 5:
      return KeyPress(1, code(::Key::kEscape));
    case 6:
      return KeyPress(1, code(::Key::kBackspace));
    case 7:
      return KeyPress(1, code(::Key::kEnter));
    case 8:
      return KeyPress(1, code(Chance(0.5) ? ::Key::kTab : ' '));
    default:
      return KeyPress(1, code(32 + Below(95)));
  }
}

// A line of junk keys ending with Enter: mostly short, now and then far longer than any reply.
std::string Monkey::JunkLine() {
  const int roll = Below(100);
  const int length = roll < 80 ? Below(11) : roll < 95 ? 10 + Below(51) : 100 + Below(201);
  std::string codes;
  for (int i = 0; i < length; ++i) {
    KeyPress key = JunkKey();
    if (key == "\r") key = "x";  // only the last key ends the line
    codes += key;
  }
  return codes + "\r";
}

// A name as a player types it: letters, accents, blanks, now and then a correction.
std::string Monkey::NameLine() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz  "
      "\xA4\xA5\xA0\x82\xA1\xA2\xA3\x81";  // ñ Ñ á é í ó ú ü
  std::string name;
  const int length = Chance(0.1) ? Below(25) : 3 + Below(8);
  for (int i = 0; i < length; ++i) {
    name += kLetters[static_cast<std::size_t>(Below(static_cast<int>(kLetters.size())))];
    if (Chance(0.05)) name += "q\b";
  }
  if (Chance(0.05)) name = "borrado" + std::string(1, ::Key::kEscape) + name;
  return name + "\r";
}

// The cell typed as a player might: upper or lower case, a leading zero, "$" and hexadecimal, a
// sign, letters after the third that are cut off, a correction.
std::string Monkey::CellLine(int row, int column) {
  std::string letter(1, static_cast<char>((Chance(0.25) ? 'a' : 'A') + row - 1));
  const std::string number = std::to_string(column);
  std::string reply;
  switch (Below(12)) {
    case 0:
      reply = letter + (column < 10 ? "0" + number : number);
      break;
    case 1:
      reply = letter + "$" + (column < 10 ? number : std::string(Chance(0.5) ? "A" : "a"));
      break;
    case 2:
      reply = letter + (column < 10 ? "+" + number : number);
      break;
    case 3:
      reply = letter + (column < 10 ? "0" + number : number) + "zz";
      break;
    case 4:
      reply = "K\b" + letter + number;
      break;
    case 5:
      reply = "J77" + std::string(1, ::Key::kEscape) + letter + number;
      break;
    default:
      reply = letter + number;
  }
  return reply + "\r";
}

// Mostly a fresh cell of the shots board as the console shows it, after a hit often one beside
// it; with the player's cheat chance a ship it cannot see; now and then a cell shot already.
std::string Monkey::ShotLine() {
  if (!Sensible())
    return Chance(0.5) ? JunkLine() : CellLine(1 + Below(kBoardSize), 1 + Below(kBoardSize));
  std::vector<CellPosition> fresh, shot, nearHits;
  auto foreground = [](int row, int column) {
    return ConsoleCellAt(3 * column + 41, 3 * row + 4).foreground;
  };
  for (int row = 1; row <= kBoardSize; ++row)
    for (int column = 1; column <= kBoardSize; ++column) {
      const int seen = foreground(row, column);
      (seen == 9 || seen == 12 ? shot : fresh).push_back({row, column});
    }
  for (const auto& [row, column] : shot) {
    if (foreground(row, column) != 12) continue;
    for (const auto& [dr, dc] : {CellPosition{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
      const int r = row + dr, c = column + dc;
      if (r >= 1 && r <= kBoardSize && c >= 1 && c <= kBoardSize && foreground(r, c) != 9 &&
          foreground(r, c) != 12)
        nearHits.push_back({r, c});
    }
  }
  // In a two-player match the box title names the shooter: player 1 fires at player 2's board.
  const MatchView& view = CurrentMatch();
  const bool second = ConsoleCellAt(17, 40).character == '2';
  const Board* target = view.computer != nullptr ? &view.computer->board
                        : view.players[second ? 0 : 1] != nullptr
                            ? &view.players[second ? 0 : 1]->board
                            : nullptr;
  std::vector<CellPosition> ships;
  if (target != nullptr)
    for (const auto& [row, column] : fresh)
      if (IsShipCell(At(*target, row, column))) ships.push_back({row, column});
  CellPosition aim = fresh.empty() ? CellPosition{1, 1} : Pick(fresh);
  const double cheat = BudgetUsed() ? 1.0 : cheat_[second ? 1 : 0];
  if (!ships.empty() && Chance(cheat))
    aim = Pick(ships);
  else if (!nearHits.empty() && Chance(0.7))
    aim = Pick(nearHits);
  else if (!shot.empty() && Chance(0.03))
    aim = Pick(shot);
  return CellLine(aim.first, aim.second);
}

// The board of the player being set up, nullptr when none is.
const Board* Monkey::SetUpBoard() const {
  const MatchView& view = CurrentMatch();
  if (settingUp_ < 0 || view.players[settingUp_] == nullptr) return nullptr;
  return &view.players[settingUp_]->board;
}

// The clear first cells on the board being set up.
std::vector<CellPosition> Monkey::ClearStarts(int length, bool vertical) const {
  const Board* board = SetUpBoard();
  if (board == nullptr) return {};
  return ClearStartsOn(*board, length, vertical);
}

// A class that has ships left and room on the board, mostly; its digit is remembered.
KeyPress Monkey::ClassKey() {
  KeyPress key = JunkKey();
  const Board* board = SetUpBoard();
  if (Sensible() && board != nullptr) {
    const BoardSurvey survey = SurveyBoard(*board);
    std::vector<int> classes;
    for (int length = Lancha; length <= PortaAviones; ++length)
      if (survey.ships[length] < kShipsPerClass[length] &&
          (!ClearStarts(length, false).empty() || !ClearStarts(length, true).empty()))
        classes.push_back(length);
    // A crowding player lays the small ships first, the Porta-aviones last.
    if (!classes.empty())
      key = KeyPress(1, static_cast<char>('0' + (crowding_ ? classes.front() : Pick(classes))));
  }
  if (key.size() == 1 && key[0] >= '1' && key[0] <= '4') pendingClass_ = key[0] - '0';
  return key;
}

// An orientation in which the class has room, mostly; the answer taken is remembered.
KeyPress Monkey::OrientationKey() {
  KeyPress key = JunkKey();
  if (Sensible()) {
    const bool across = !ClearStarts(pendingClass_, false).empty();
    const bool down = !ClearStarts(pendingClass_, true).empty();
    const char choice = across == down ? (Chance(0.5) ? 'H' : 'V') : across ? 'H' : 'V';
    key = KeyPress(1, static_cast<char>(choice + (Chance(0.25) ? 'a' - 'A' : 0)));
  }
  // The question takes the first code that is H or V, the scan code of an extended key too.
  for (char c : key) {
    const std::uint8_t answer = UpperCase(static_cast<std::uint8_t>(c));
    if (answer == 'H' || answer == 'V') {
      pendingVertical_ = answer == 'V';
      break;
    }
  }
  return key;
}

// Mostly a cell from which the ship lies clear; otherwise any cell or junk.
std::string Monkey::PlacementCellLine() {
  if (Sensible()) {
    const std::vector<CellPosition> starts = ClearStarts(pendingClass_, pendingVertical_);
    const Board* board = SetUpBoard();
    if (!starts.empty()) {
      const CellPosition start =
          crowding_ && board != nullptr && SurveyBoard(*board).ships[PortaAviones] == 0
              ? CrowdingStart(*board, starts, pendingClass_, pendingVertical_)
              : Pick(starts);
      return CellLine(start.first, start.second);
    }
  }
  return Chance(0.5) ? JunkLine() : CellLine(1 + Below(kBoardSize), 1 + Below(kBoardSize));
}

// One of two answers, in either case.
KeyPress Monkey::Answer(char yes, char no, double yesChance) {
  const char answer = Chance(yesChance) ? yes : no;
  return KeyPress(1, static_cast<char>(Chance(0.25) ? answer - 'A' + 'a' : answer));
}

// ---------------------------------------------------------------------------------------------
// A run.

struct MonkeyOptions {
  std::uint64_t seed;
  std::uint64_t keys;
};

// The number in the environment variable, or `fallback` when it is not set.
std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// The seed and the keys of this run: from the environment, or a fresh seed and the default.
MonkeyOptions OptionsFromEnvironment() {
  return {EnvironmentNumber("MARZA_MONKEY_SEED", std::random_device{}()),
          EnvironmentNumber("MARZA_MONKEY_KEYS", kDefaultKeys)};
}

// The command that plays the same run again.
std::string RerunCommand(const MonkeyOptions& options) {
  return "MARZA_MONKEY_SEED=" + std::to_string(options.seed) +
         " MARZA_MONKEY_KEYS=" + std::to_string(options.keys) +
         " monkey_tests --gtest_filter=Monkey.PlaysTheWholeProgramWithRandomKeys";
}

// The exit hook: a program end becomes an exception the run catches.
[[noreturn]] void ThrowProgramEnded(int status) { throw ProgramEnded{status}; }

// A thread that ends the test process when the program stops waiting for keys (a loop that
// never reads one) or the run takes far longer than its keys allow.
class Watchdog {
 public:
  Watchdog(const Monkey& monkey, const MonkeyOptions& options)
      : thread_([this, &monkey, options] { Watch(monkey, options); }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  void Watch(const Monkey& monkey, const MonkeyOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto limit = std::chrono::seconds(120) + std::chrono::milliseconds(options.keys);
    while (!done_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto now = Clock::now();
      const auto lastWait = Clock::time_point(Clock::duration(monkey.LastWaitNs()));
      const char* what = nullptr;
      if (monkey.LastWaitNs() != 0 && now - lastWait > std::chrono::seconds(kStallSeconds))
        what = "the program has not waited for a key for 10 s (a hang)";
      else if (now - start > limit)
        what = "the run has taken far longer than its keys allow (a hang)";
      if (what != nullptr) {
        std::fprintf(stderr, "monkey: %s\nrerun: %s\n", what, RerunCommand(options).c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
  }
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct MonkeyReport {
  MonkeyStats stats;
  std::string failure;  // empty when every check held
  double seconds = 0;
};

// Plays the program again and again, each time from start-up to Salir and S, until the keys are
// used; a fresh "Puntos.dat" in a scratch directory at the start.
MonkeyReport RunMonkey(const MonkeyOptions& options) {
  MonkeyReport report;
  const auto start = std::chrono::steady_clock::now();
  ScratchDirectory scratch;
  Monkey monkey(options.seed, options.keys);
  SetExitHook(&ThrowProgramEnded);
  try {
    Watchdog watchdog(monkey, options);
    std::optional<HighScoreTable> lastTable;
    do {
      ConsoleAttach(&monkey);  // a fresh program: the start-up console, the table loaded again
      monkey.Restart();
      highScores = HighScoreTable{};
      LoadHighScores();
      if (lastTable && !SameTable(*lastTable, highScores))
        monkey.Fail("the table loaded at start-up is not the one the last run left");
      MainMenu();
      if (ConsoleState().rows != kStartupRows)
        monkey.Fail("the menu was left without going back to 80 x 25");
      monkey.CountProgramRun();
      lastTable = highScores;
    } while (!monkey.BudgetUsed());
  } catch (const MonkeyFailure& failure) {
    report.failure = failure.what;
  } catch (const ProgramEnded& ended) {
    report.failure = "the program ended with status " + std::to_string(ended.status) + " after " +
                     std::to_string(monkey.Stats().keys) + " keys";
  }
  ConsoleAttach(nullptr);
  SetExitHook(nullptr);
  report.stats = monkey.Stats();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

// The counts of a run in one line.
std::string Summary(const MonkeyReport& report) {
  const MonkeyStats& s = report.stats;
  char text[600];
  std::snprintf(text, sizeof text,
                "%llu keys in %.1f s (%llu waits checked); matches to the end: %d one-player "
                "won, %d one-player lost, %d two-player (%ld shots); menu: 1 Jugador %d, "
                "2 Jugadores %d, Puntuaciones %d, Ayuda %d, Creditos %d, Salir %d (N %d, S %d); "
                "manual fleets %d, started again %d",
                static_cast<unsigned long long>(s.keys), report.seconds,
                static_cast<unsigned long long>(s.waits), s.onePlayerWon, s.onePlayerLost,
                s.twoPlayer, s.shots, s.visits[0], s.visits[1], s.visits[2], s.visits[3],
                s.visits[4], s.visits[5], s.exitRefused, s.programRuns, s.manualFleets,
                s.startAgain);
  return text;
}

TEST(Monkey, PlaysTheWholeProgramWithRandomKeys) {
  const MonkeyOptions options = OptionsFromEnvironment();
  std::printf("monkey: seed %llu, %llu keys\n", static_cast<unsigned long long>(options.seed),
              static_cast<unsigned long long>(options.keys));
  const MonkeyReport report = RunMonkey(options);
  std::printf("monkey: %s\n", Summary(report).c_str());
  ASSERT_EQ(report.failure, "") << "seed " << options.seed << "\nrerun: " << RerunCommand(options);
  // Each part of the program was reached: a blind monkey would pass every check.
  const MonkeyStats& s = report.stats;
  if (options.keys >= kDefaultKeys) {
    for (int visits : s.visits) EXPECT_GT(visits, 0) << Summary(report);
    EXPECT_GT(s.onePlayerWon + s.onePlayerLost, 0) << Summary(report);
    EXPECT_GT(s.twoPlayer, 0) << Summary(report);
    EXPECT_GT(s.manualFleets, 0) << Summary(report);
    EXPECT_GT(s.exitRefused, 0) << Summary(report);
  }
  EXPECT_GT(s.programRuns, 0) << Summary(report);
}

TEST(Monkey, TheSameSeedPlaysTheSameGame) {
  const MonkeyOptions options{OptionsFromEnvironment().seed, 3000};
  const MonkeyReport first = RunMonkey(options);
  const MonkeyReport second = RunMonkey(options);
  ASSERT_EQ(first.failure, "") << RerunCommand(options);
  EXPECT_EQ(first.stats.digest, second.stats.digest) << "seed " << options.seed;
  EXPECT_EQ(first.stats.keys, second.stats.keys);
  EXPECT_EQ(Summary({first.stats, "", 0}), Summary({second.stats, "", 0}));
}

// The monkey's own board check must see each broken rule, or it would pass anything.
TEST(Monkey, BoardSurveyFindsBrokenFleets) {
  // A sound fleet ('.' water), then changes that each break one rule.
  constexpr std::array<const char*, kBoardSize> kSound = {
      "4444.7.333", ".....7....", "6.22.7.22.", "6.........", "..........",
      "1.1.1.....", "..........", "..........", "..........", ".........1"};
  const struct {
    int row, column;  // the cell changed
    CellCode code;
    const char* fault;  // the start of the fault found, "" for none
  } cases[] = {
      {1, 1, 14, ""},                         // a hit on the Porta-aviones
      {5, 10, 9, ""},                         // shot water
      {5, 10, 10, "cell E10 holds code 10"},  // no code 10
      {8, 8, 19, "cell H8 holds code 19"},
      {8, 8, 5, "cell H8 holds code 5, which no ship has"},
      {2, 1, 1, "ships touch at A1 and B1"},      // a Lancha under the Porta-aviones
      {5, 2, 1, "ships touch at D1 and E2"},      // diagonal to the Fragata
      {1, 5, 4, "the ship from A1 has 5 cells"},  // five cells of code 4
      {1, 7, 3, "ships touch at A6 and A7"},      // the Crucero rows touch the vertical one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CellName(c.row, c.column) + " = " + std::to_string(c.code));
    Board board;
    for (int row = 1; row <= kBoardSize; ++row)
      for (int column = 1; column <= kBoardSize; ++column) {
        const char picture = kSound[row - 1][column - 1];
        At(board, row, column) = picture == '.' ? Cell::kWater : picture - '0';
      }
    At(board, c.row, c.column) = c.code;
    const BoardSurvey survey = SurveyBoard(board);
    EXPECT_TRUE(survey.fault.starts_with(c.fault)) << survey.fault;
    if (*c.fault == '\0') {
      EXPECT_EQ(survey.fault, "");
    }
  }
  // Ships afloat must match the record, and a whole fleet is needed once set-up is over.
  Board board;
  At(board, 1, 1) = 1;
  BoardSurvey survey = SurveyBoard(board);
  EXPECT_EQ(CheckSide("s", survey, 1, true), "");
  EXPECT_NE(CheckSide("s", survey, 1, false), "");
  for (int row = 1; row <= kBoardSize; ++row)
    for (int column = 1; column <= kBoardSize; ++column)
      At(board, row, column) =
          kSound[row - 1][column - 1] == '.' ? Cell::kWater : kSound[row - 1][column - 1] - '0';
  At(board, 10, 10) = 11;  // the last Lancha sunk
  survey = SurveyBoard(board);
  EXPECT_EQ(survey.afloat, 9);
  EXPECT_EQ(CheckSide("s", survey, 9, false), "");
  EXPECT_EQ(CheckSide("s", survey, 10, false),
            "s: 9 ships afloat on the board, the record says 10");
}

}  // namespace
