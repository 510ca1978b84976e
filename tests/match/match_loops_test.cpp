#include "match/match_loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/main_menu.h"
#include "rules/placement.h"
#include "rules/random.h"
#include "scores/high_scores.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/fleet_keys.h"
#include "tests/support/screen_test.h"

namespace {

const std::string kInvertedQuestionMark = "\xA8";  // opens every question

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The cells of a board that hold `wanted` ship cells (true) or water (false), A1 to J10.
std::vector<std::string> CellsOf(const Board& board, bool ships) {
  std::vector<std::string> cells;
  for (int row = 1; row <= kBoardSize; ++row)
    for (int column = 1; column <= kBoardSize; ++column)
      if (IsShipCell(At(board, row, column)) == ships)
        cells.push_back(std::string(1, static_cast<char>('A' + row - 1)) + std::to_string(column));
  return cells;
}

// The machine's fleet that SetUpComputer places right after SeedRandom(seed).
Board MachineFleet(std::uint64_t seed) {
  SeedRandom(seed);
  ComputerRecord computer;
  SetUpComputer(computer);
  return computer.board;
}

// Board blocks on the console that show a shot (light blue water or a light red hit).
int ShotMarksOnConsole() {
  int marks = 0;
  for (int y = 1; y <= kBoardSize; ++y)
    for (int x = 1; x <= kBoardSize; ++x)
      for (int column : {3 * x + 5, 3 * x + 41}) {
        const int foreground = ConsoleCellAt(column, 3 * y + 4).foreground;
        marks += foreground == 9 || foreground == 12;
      }
  return marks;
}

// Shots that the first player's own board has taken so far (the machine's, in a one-player
// match), read from the running loop's records: the machine's turns show nothing on screen.
int ShotsReceived() {
  const PlayerRecord* player = CurrentMatch().players[0];
  int shots = 0;
  if (player != nullptr)
    for (const auto& row : player->board.cells)
      shots += std::count_if(row.begin(), row.end(), IsAlreadyShot);
  return shots;
}

// One coordinate question of a turn, as the console showed it.
struct ShotSeen {
  std::string name;    // in the player box, trailing blanks removed
  std::string number;  // columns 17-18 of the box title
  int numberColor;     // foreground * 16 + background of column 17
  std::string count;   // the shot count at (22, 44)
  int marks;           // ShotMarksOnConsole
  int received = 0;    // ShotsReceived
};

// Plays a match loop the way a player would: at every wait it reads the console, notes what it
// saw as a short token, and types the answer that the screen asks for.
class MatchLoopsTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Reset();
    keys.onPresent = [this](const ConsoleModel&, long) { React(); };
  }
  void TearDown() override {
    keys.onPresent = nullptr;
    scratch_.reset();
    ScreenTest::TearDown();
  }

  // Runs a loop to its end; a failure when the driver was left without an answer.
  void Play(void (*loop)()) {
    try {
      loop();
    } catch (const ScriptExhausted&) {
      ADD_FAILURE() << "no answer for the screen after: " << (tokens.empty() ? "" : tokens.back())
                    << "\nrow 49: " << ConsoleText(1, 49, 80)
                    << "\nrow 50: " << ConsoleText(1, 50, 80);
    }
  }

  // The table in "Puntos.dat" now.
  HighScoreTable FileTable() {
    const Bytes bytes = ReadBytes(kHighScoreFileName);
    EXPECT_EQ(bytes.size(), kHighScoreFileBytes);
    HighScoreBytes record{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
    return DecodeHighScores(record);
  }
  bool FileUnchanged() const { return ReadBytes(kHighScoreFileName) == freshFile_; }

  // Forgets the player's plan and what was seen, in a new directory with a new "Puntos.dat".
  void Reset() {
    names.clear();
    seeds.clear();
    aims.clear();
    againAnswers.clear();
    tokens.clear();
    shots.clear();
    answers.clear();
    handOvers.clear();
    receivedAtResult = -1;
    nameQuestions_ = 0;
    againAsked_ = 0;
    fired_.clear();
    scratch_.reset();
    scratch_ = std::make_unique<ScratchDirectory>();
    LoadHighScores();  // the placeholder table
    freshFile_ = ReadBytes(kHighScoreFileName);
  }

  // What the player types.
  std::vector<std::string> names;                        // at the name questions, in turn
  std::vector<std::uint64_t> seeds;                      // reseed at name question i, if given
  std::map<std::string, std::vector<std::string>> aims;  // each name's shots, in order
  std::string againAnswers;                              // at the play-again questions

  // What the player saw.
  std::vector<std::string> tokens;
  std::vector<ShotSeen> shots;
  std::vector<std::string> answers;  // the answers on row 50 after each accepted shot or refusal
  std::vector<std::pair<std::string, std::string>> handOvers;  // rows 24 and 25
  int receivedAtResult = -1;  // ShotsReceived when the result screen showed

 private:
  void React() {
    if (tokens.size() > 2000) return;  // a runaway loop ends with ScriptExhausted
    const std::string row21 = ConsoleText(20, 21, 40);
    const std::string row24 = ConsoleText(1, 24, 80);
    const std::string row49 = ConsoleText(1, 49, 80);
    const std::string row50 = Trimmed(ConsoleText(1, 50, 80));
    if (StartsWith(row50, "Meta su nombre jugador")) {
      const char kind = row50[23] == '(' ? '0' : row50[23];
      tokens.push_back(std::string("name ") + kind + " " +
                       static_cast<char>(GetCell(17, 40) & 0xFF));
      const std::size_t asked = nameQuestions_++;
      if (asked < seeds.size()) SeedRandom(seeds[asked]);
      keys.Type((asked < names.size() ? names[asked] : "?") + "\r");
    } else if (StartsWith(row50, kInvertedQuestionMark + "Desea colocar")) {
      tokens.push_back("A/M");
      keys.Type("M");  // every fleet by hand: ManualFleetKeys at the first class question
    } else if (StartsWith(row50, kInvertedQuestionMark + "Indique el barco")) {
      tokens.push_back(std::string("place ") + static_cast<char>(ConsoleCellAt(17, 40).character));
      keys.Type(ManualFleetKeys());
    } else if (StartsWith(row49, "Meta las coordenadas") && row50.empty()) {
      ShotSeen seen{Trimmed(ConsoleText(9, 42, 16)), ConsoleText(17, 40, 2),
                    ConsoleCellAt(17, 40).foreground * 16 + ConsoleCellAt(17, 40).background,
                    ConsoleText(22, 44, 3), ShotMarksOnConsole()};
      seen.received = ShotsReceived();
      tokens.push_back("shot " + seen.name);
      std::vector<std::string>& aim = aims[seen.name];
      std::size_t& fired = fired_[seen.name];
      shots.push_back(std::move(seen));
      if (fired < aim.size()) keys.Type(aim[fired++] + "\r");
    } else if (StartsWith(row49, "Meta las coordenadas")) {
      answers.push_back(row50);
      keys.Type(" ");
    } else if (row24.find("por favor deje el turno") != std::string::npos) {
      tokens.push_back(std::string("hand over ") + row24[24] + " " +
                       static_cast<char>(GetCell(17, 40) & 0xFF));
      handOvers.push_back({Trimmed(row24), Trimmed(ConsoleText(1, 25, 80))});
      keys.Type(" ");
    } else if (row24.find("has vencido") != std::string::npos ||
               row24.find("derrotado") != std::string::npos) {
      tokens.push_back("result " + Trimmed(row24.substr(row24.find('*'))));
      receivedAtResult = ShotsReceived();
      keys.Type(" ");
    } else if (row21.find("jugar otra partida") != std::string::npos) {
      tokens.push_back("again?");
      if (againAsked_ < againAnswers.size()) keys.Type(againAnswers.substr(againAsked_++, 1));
    } else {
      tokens.push_back("unknown screen");
    }
  }

  std::unique_ptr<ScratchDirectory> scratch_;
  Bytes freshFile_;
  std::size_t nameQuestions_ = 0;
  std::size_t againAsked_ = 0;
  std::map<std::string, std::size_t> fired_;
};

// The tokens of `shots` coordinate questions of one player.
void AddTurn(std::vector<std::string>& expected, const std::string& name, int shots) {
  for (int i = 0; i < shots; ++i) expected.push_back("shot " + name);
}

// The box title shows 1 while player 1 sets up, 2 while player 2 does.
const std::vector<std::string> kTwoPlayerSetUp = {"name 1 1", "A/M", "place 1",
                                                  "name 2 2", "A/M", "place 2"};

TEST_F(MatchLoopsTest, TwoPlayerMatchIsPlayedToTheEndAndRecordsTheWinner) {
  // The winner fires at the loser's 20 ship cells (seven turns, the last one of two shots);
  // the loser fires only at water.
  for (int winner : {1, 2}) {
    SCOPED_TRACE(winner);
    Reset();
    names = {"Ana", "Beto"};
    const std::string winnerName = names[winner - 1];
    const std::string loserName = names[2 - winner];
    aims[winnerName] = CellsOf(ManualFleetBoard(), true);
    aims[loserName] = CellsOf(ManualFleetBoard(), false);
    againAnswers = "N";
    Play(&PlayTwoPlayerMatch);

    std::vector<std::string> expected = kTwoPlayerSetUp;
    const int turns = winner == 1 ? 13 : 14;  // the winner's seventh turn
    for (int turn = 1; turn <= turns; ++turn) {
      const bool first = turn % 2 == 1;
      const bool last = turn == turns;
      AddTurn(expected, first ? "Ana" : "Beto", last ? 2 : 3);
      if (!last) expected.push_back(first ? "hand over 1 2" : "hand over 2 1");
    }
    expected.push_back(winner == 1 ? "result *   Jugador 1, has vencido a Jugador 2   *"
                                   : "result *   Jugador 2, has vencido a Jugador 1   *");
    expected.push_back("again?");
    EXPECT_EQ(tokens, expected);

    // The box title names the shooter at every shot, in light cyan.
    for (const ShotSeen& shot : shots) {
      EXPECT_EQ(shot.number, std::string(shot.name == "Ana" ? "1" : "2") + " ") << shot.count;
      EXPECT_EQ(shot.numberColor, MakeColor(11, 0));
    }
    ASSERT_FALSE(handOvers.empty());
    EXPECT_EQ(handOvers[0].first,
              "            *   Jugador 1, por favor deje el turno a Jugador 2   *");
    EXPECT_EQ(handOvers[0].second,
              "            *    Jugador 2, pulse una tecla cuando este listo    *");
    EXPECT_EQ(handOvers[1].first,
              "            *   Jugador 2, por favor deje el turno a Jugador 1   *");
    EXPECT_EQ(answers.back(), "Lancha hundida!!! Quedan 0 Barcos...");

    // The score is the winner's 20 shots; the loser's count is not recorded.
    const HighScoreTable table = FileTable();
    EXPECT_EQ(EntryName(table.entries[0]), winnerName);
    EXPECT_EQ(table.entries[0].shots, 20);
    EXPECT_EQ(EntryName(table.entries[1]), "Nadie todavia");
  }
}

// The player fires at water first and then at every ship cell. With no water the last ship
// sinks with the second shot of the seventh turn; with two, with the first shot of the eighth,
// and the match ends there: no second shot asked, no machine turn after it.
TEST_F(MatchLoopsTest, OnePlayerMatchWonRecordsThePlayersShots) {
  constexpr std::uint64_t kSeed = 7;
  for (int water : {0, 2}) {
    SCOPED_TRACE(water);
    Reset();
    names = {"Eva"};
    seeds = {kSeed};
    const Board fleet = MachineFleet(kSeed);
    std::vector<std::string> aim = CellsOf(fleet, false);
    aim.resize(static_cast<std::size_t>(water));
    for (const std::string& cell : CellsOf(fleet, true)) aim.push_back(cell);
    aims["Eva"] = aim;
    againAnswers = "N";
    Play(&PlayOnePlayerMatch);

    const int fired = 20 + water;
    std::vector<std::string> expected = {"name 0 \xC4", "A/M", "place \xC4"};
    AddTurn(expected, "Eva", fired);
    expected.push_back("result *   Jugador, has vencido a la Maquina   *");
    expected.push_back("again?");
    EXPECT_EQ(tokens, expected);
    // No player number in a one-player match: the box's top line runs on.
    for (const ShotSeen& shot : shots) {
      EXPECT_EQ(shot.number, "\xC4\xC4");
      EXPECT_EQ(shot.numberColor, MakeColor(10, 0));
    }
    ASSERT_EQ(shots.size(), static_cast<std::size_t>(fired));
    EXPECT_EQ(shots[0].count, "  0");
    // Three machine shots after each of the player's whole turns, none after the last one.
    const int machineShots = 3 * ((fired - 1) / 3);
    EXPECT_EQ(shots.back().received, machineShots);
    EXPECT_EQ(receivedAtResult, machineShots);
    EXPECT_TRUE(answers.back().ends_with(" hundida!!! Quedan 0 Barcos...") ||
                answers.back().ends_with(" hundido!!! Quedan 0 Barcos..."))
        << answers.back();
    const HighScoreTable table = FileTable();
    EXPECT_EQ(EntryName(table.entries[0]), "Eva");
    EXPECT_EQ(table.entries[0].shots, fired);
  }
}

TEST_F(MatchLoopsTest, OnePlayerMatchLostRecordsNothing) {
  constexpr std::uint64_t kSeed = 11;
  names = {"Eva"};
  seeds = {kSeed};
  aims["Eva"] = CellsOf(MachineFleet(kSeed), false);  // water only: the machine wins
  againAnswers = "N";
  Play(&PlayOnePlayerMatch);

  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(tokens[tokens.size() - 2], "result *   Jugador, has sido derrotado por la Maquina   *");
  EXPECT_EQ(tokens.back(), "again?");
  // The player's whole turns, then the machine's last turn straight after a player's turn.
  EXPECT_EQ(shots.size() % 3, 0u);
  EXPECT_GE(shots.size(), 21u);  // the machine needs at least seven turns for 20 cells
  EXPECT_EQ(answers.back(), "Agua...");
  EXPECT_TRUE(FileUnchanged());
}

TEST_F(MatchLoopsTest, PlayingAgainAsksTheNamesAgainAndStartsFromFreshFleets) {
  // One player: two matches, the machine's fleet drawn afresh for each.
  names = {"Eva", "Luis"};
  seeds = {7, 8};
  aims["Eva"] = CellsOf(MachineFleet(7), true);
  aims["Luis"] = CellsOf(MachineFleet(8), true);
  againAnswers = "SN";
  Play(&PlayOnePlayerMatch);

  std::vector<std::string> expected;
  for (const char* name : {"Eva", "Luis"}) {
    for (const char* token : {"name 0 \xC4", "A/M", "place \xC4"}) expected.push_back(token);
    AddTurn(expected, name, 20);
    expected.push_back("result *   Jugador, has vencido a la Maquina   *");
    expected.push_back("again?");
  }
  EXPECT_EQ(tokens, expected);
  ASSERT_EQ(shots.size(), 40u);
  // The second match starts at 0 shots, with no shot of the first match on either board.
  EXPECT_EQ(shots[20].name, "Luis");
  EXPECT_EQ(shots[20].count, "  0");
  EXPECT_EQ(shots[20].marks, 0);
  EXPECT_GT(shots[19].marks, 0);
  const HighScoreTable table = FileTable();
  EXPECT_EQ(EntryName(table.entries[0]), "Luis");  // a tie goes above
  EXPECT_EQ(EntryName(table.entries[1]), "Eva");
}

TEST_F(MatchLoopsTest, TwoPlayersPlayingAgainTypeBothNamesAgain) {
  names = {"Ana", "Beto", "Carla", "Dani"};
  aims["Ana"] = CellsOf(ManualFleetBoard(), true);
  aims["Beto"] = CellsOf(ManualFleetBoard(), false);
  aims["Carla"] = CellsOf(ManualFleetBoard(), false);
  aims["Dani"] = CellsOf(ManualFleetBoard(), true);
  againAnswers = "sn";
  Play(&PlayTwoPlayerMatch);

  const auto setUps = std::count(tokens.begin(), tokens.end(), "name 1 1") +
                      std::count(tokens.begin(), tokens.end(), "name 2 2");
  EXPECT_EQ(setUps, 4);
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "again?"), 2);
  EXPECT_NE(
      std::find(tokens.begin(), tokens.end(), "result *   Jugador 2, has vencido a Jugador 1   *"),
      tokens.end());
  const auto second = std::find_if(shots.begin(), shots.end(),
                                   [](const ShotSeen& shot) { return shot.name == "Carla"; });
  ASSERT_NE(second, shots.end());
  EXPECT_EQ(second->count, "  0");
  EXPECT_EQ(second->number, "1 ");
  EXPECT_EQ(second->marks, 0);
  const HighScoreTable table = FileTable();
  EXPECT_EQ(EntryName(table.entries[0]), "Dani");
  EXPECT_EQ(EntryName(table.entries[1]), "Ana");
}

TEST_F(MatchLoopsTest, TheMenuComesBackWithTheMatchItemHighlighted) {
  const struct {
    MenuSelection item;
    const char* text;
    int column;
    int row;
  } cases[] = {{1, " 1 Jugador  ", 35, 17}, {2, " 2 Jugadores  ", 34, 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.item));
    Reset();
    if (c.item == 1) {
      names = {"Eva"};
      seeds = {7};
      aims["Eva"] = CellsOf(MachineFleet(7), true);
    } else {
      names = {"Ana", "Beto"};
      aims["Ana"] = CellsOf(ManualFleetBoard(), true);
      aims["Beto"] = CellsOf(ManualFleetBoard(), false);
    }
    againAnswers = "N";
    DrawTitleScreen(c.item);
    AnimateBorder();  // pattern A when the item is chosen
    MenuSelection selection = c.item;
    try {
      ActivateSelection(selection);
    } catch (const ScriptExhausted&) {
      ADD_FAILURE() << "the match did not end";
    }
    EXPECT_EQ(selection, c.item);
    EXPECT_CONSOLE(c.column, c.row, c.text, 14, 1);
    for (const MenuItem& item : kMenuItems) {
      if (item.value != c.item) {
        EXPECT_CONSOLE(item.column, item.row, item.text, 7, 1);
      }
    }
    // The border starts again with pattern B: a star in the corner, a blank beside it.
    EXPECT_CONSOLE(3, 3, "*", 12, 0);
    EXPECT_CONSOLE(4, 3, " ", 12, 0);
    EXPECT_CONSOLE(3, 4, " ", 12, 0);
    EXPECT_EQ(tokens.back(), "again?");
  }
}

}  // namespace
